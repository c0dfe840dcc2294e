// Divides by zero in init and, while divisor stays 0, in every frame.
int divisor = 0;
int frameCount = 0;
int quitCount = 0;
void angelscript_init()
{
    int x = 1 / divisor;
}
void angelscript_frame(float deltatime)
{
    frameCount++;
    int x = 1 / divisor;
}
void angelscript_quit()
{
    quitCount++;
    int x = 1 / divisor;
}
