// Does not compile: the frame function lacks a semicolon.
int frameCount = 0;
void angelscript_init()
{
}
void angelscript_frame(float deltatime)
{
    frameCount++
}
void angelscript_quit()
{
}
