// Has init and frame but no quit.
int initCount = 0;
int frameCount = 0;
void angelscript_init()
{
    initCount++;
}
void angelscript_frame(float deltatime)
{
    frameCount++;
}
