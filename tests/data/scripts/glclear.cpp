// Clears the window from its frame function: red on odd frames, blue on even.
int frames = 0;

void angelscript_init()
{
    glDisable(GL_SCISSOR_TEST);
}

void angelscript_frame(float deltatime)
{
    frames++;
    if (frames % 2 == 1)
        glClearColor(1.0, 0.0, 0.0, 1.0);
    else
        glClearColor(0.0, 0.0, 1.0, 1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void angelscript_quit()
{
}
