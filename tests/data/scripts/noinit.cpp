// Has frame and quit but no init.
int frameCount = 0;
void angelscript_frame(float deltatime)
{
    frameCount++;
}
void angelscript_quit()
{
}
