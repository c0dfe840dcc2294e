// The example program's entry: a full-screen 4:3 window whose every frame is
// cleared and then handed to the script of the Example object, ended by Home
// (Escape).
#include "example.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"

#include <GL/gl.h>

static Example example;

// Runs inside the platform's start-up, before the first reshape: the size is
// still the logical screen's.
static void init(void)
{
    glViewport(0, 0, vorn_GetScreenWidth(), vorn_GetScreenHeight());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    example.AngelInit();
}

static void frame(void)
{
    vorn_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    example.AngelFrame();
}

static void quit(void)
{
    example.Quit();
}

int main()
{
    vorn_InitSystem("vorn example project", ScreenAspect4x3, init, frame, quit, FlagFullscreen);
    return 0;
}
