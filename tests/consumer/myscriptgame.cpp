// myscriptgame: the game logic lives in scripts/game.cpp, rebuilt whenever a
// script under scripts/ is saved; Escape ends the game.
#include <vorn/vorn-angelscript.h>
#include <vorn/vorn-opengl_util.h>
#include <vorn/vorn-platform.h>

#include <GL/gl.h>

static vorn_AngelScript* host;

static void init(void)
{
    host = vorn_InitAngelScript("scripts/game.cpp", "scripts", "game");
    vorn_RunAngelScriptInit(host);
}

static void frame(void)
{
    vorn_glClear(GL_COLOR_BUFFER_BIT);
    vorn_RunAngelScriptFrame(host, vorn_GetDeltaTime());
}

static void quit(void)
{
    vorn_RunAngelScriptQuit(host);
}

int main()
{
    vorn_InitSystem("my script game", ScreenAspect4x3, init, frame, quit, 0);
}
