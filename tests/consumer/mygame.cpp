// mygame: a square that the arrow keys move; Escape ends the game.
#include <vorn/vorn-draw2d.h>
#include <vorn/vorn-logger.h>
#include <vorn/vorn-opengl_util.h>
#include <vorn/vorn-platform.h>
#include <vorn/vorn-script-api.h>

#include <GL/gl.h>

// The engine calls frame once per frame, where the square's left edge x moves and is drawn; quit
// logs the frame count and final x.
static float x = 300;
static int frames = 0;

static void init(void) {}

static void frame(void)
{
    // Right minus left gives -1, 0 or 1, so x moves 200 units a second: at a delta of 0.016,
    // holding one arrow moves it 3.2.
    x += 200 * vorn_GetDeltaTime() * (vorn_IsButtonDown(0, ButtonRight) - vorn_IsButtonDown(0, ButtonLeft));
    vorn_glClear(GL_COLOR_BUFFER_BIT);
    vorn_InitOrthoProjection();
    vorn_DrawRectangle(x, 260, 40, 40, 0xFFCC00FF);
    frames++;
}

static void quit(void)
{
    Log_InfoF("%d frames played, the square at x %.0f\n", frames, x);
}

int main()
{
    vorn_InitSystem("my game", ScreenAspect4x3, init, frame, quit, 0);
}
