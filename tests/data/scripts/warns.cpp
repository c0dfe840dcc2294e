// Builds, with a warning for the unused variable of a narrowing kind.
void angelscript_init()
{
    int8 small = 1000;
}
void angelscript_frame(float deltatime)
{
}
void angelscript_quit()
{
}
