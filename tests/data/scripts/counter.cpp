// Counts the host's calls into it, so a test can read them back.
int initCount = 0;
int frameCount = 0;
int quitCount = 0;
float lastDelta = -1;
#if USE_ANGEL_AS_SCRIPT
int scriptBuild = 1;
#endif

void angelscript_init()
{
    initCount++;
}

void angelscript_frame(float deltatime)
{
    frameCount++;
    lastDelta = deltatime;
}

void angelscript_quit()
{
    quitCount++;
}
