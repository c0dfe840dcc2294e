// pc-platform: the letterboxing reshape, the gate's state, hold test and
// displays, and the merge of the input sources into the four controllers.
#include "pc-input-glut.h"
#include "pc-joystick.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"

#include <GL/gl.h>

static PlatformState* platformPC = Platform_GetSingleton();

// Every reshape letterboxes against the aspect mode's logical size, so the
// same window size always gives the same viewport. An unknown aspect mode
// leaves no logical size to scale: the viewport is then the whole window.
void Platform_ResizeWindow(int32_t width, int32_t height)
{
    // The pointer arrives in window pixels from the top: its conversion to
    // the viewport's pixels needs the window's height.
    platformPC->windowWidth = static_cast<int16_t>(width);
    platformPC->windowHeight = static_cast<int16_t>(height);
    if (platformPC->screenWidth <= 0 || platformPC->screenHeight <= 0)
    {
        glViewport(0, 0, width, height);
        platformPC->viewport = Viewport{0, 0, width, height};
        return;
    }
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    float sw = static_cast<float>(platformPC->screenWidth);
    float sh = static_cast<float>(platformPC->screenHeight);
    float sx = w / sw;
    float sy = h / sh;
    float scale = sx < sy ? sx : sy;
    float vw = scale * sw;
    float vh = scale * sh;
    int32_t x = vw < w ? static_cast<int32_t>((w - vw) * 0.5f) : 0;
    int32_t y = vh < h ? static_cast<int32_t>((h - vh) * 0.5f) : 0;
    Viewport viewport = {x, y, static_cast<int32_t>(vw), static_cast<int32_t>(vh)};
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    platformPC->viewport = viewport;
}

// Only the gate state: the clocks keep counting from GLUT's start.
void Platform_ResetTime(void)
{
    platformPC->exitTime = 0;
    platformPC->splashProgress = 0.0f;
    platformPC->aHoldSeconds = 0.0f;
}

bool Platform_IncreaseAHoldAndTest(void)
{
    if (WiiController_ButtonHeld(&platformPC->controllers[0], ButtonA))
    {
        platformPC->aHoldSeconds += Platform_GetDeltaTime();
        return platformPC->aHoldSeconds >= 1.0f;
    }
    platformPC->aHoldSeconds = 0.0f;
    return false;
}

// The tick reads the progress drawn here to decide the hand-over.
void Platform_RenderSplash(void)
{
    platformPC->splashProgress =
        DrawSplashScreen(platformPC->aHoldEnabled, Platform_GetDeltaTime(), platformPC->aHoldSeconds);
    Platform_RenderEnd();
}

// Draws nothing and clears nothing: only the input edges and the swap.
void Platform_RenderAHold(void)
{
    Platform_RenderEnd();
}

void Platform_InitControllers(void)
{
    InitPCInput();
    Joystick_Init();
    Joystick_ZeroInputs();
    for (int32_t i = 0; i < 4; i++)
    {
        WiiController* controller = &platformPC->controllers[i];
        WiiController_Init(controller, i);
        WiiController_ZeroAllInputs(controller);
        WiiController_StartFrame(controller);
    }
    WiiController* keyboardMouse = PCInput_GetController();
    WiiController_Init(keyboardMouse, 0);
    WiiController_ZeroAllInputs(keyboardMouse);
    WiiController_StartFrame(keyboardMouse);
    for (int32_t j = 0; j < 4; j++)
        platformPC->joystickController[j] = 0;
}

// Joystick 0 joins the keyboard and mouse on controller 0; every further
// joystick replaces the state of the controller it is mapped to. A joystick
// that went away during this read still hands over its cleared state once.
void Platform_ReadControllers(void)
{
    WiiController_ReplaceWith(&platformPC->controllers[0], PCInput_GetController());
    bool wasConnected[4];
    for (int32_t j = 0; j < 4; j++)
        wasConnected[j] = Joystick_IsConnected(j);
    Joystick_ReadInputs();
    int32_t first = 0;
    if (platformPC->joystickController[0] == 0 && wasConnected[0])
    {
        Joystick_AddToController(&platformPC->controllers[0], 0);
        first = 1;
    }
    for (int32_t j = first; j < 4; j++)
    {
        if (wasConnected[j])
            Joystick_ReplaceController(&platformPC->controllers[platformPC->joystickController[j]], j);
    }
}

void Platform_StartNextFrameControllers(void)
{
    WiiController_StartFrame(PCInput_GetController());
    Joystick_StartFrame();
    for (int32_t i = 0; i < 4; i++)
        WiiController_StartFrame(&platformPC->controllers[i]);
}

void Platform_MapJoystickToController(uint32_t joystick, uint32_t controller)
{
    if (joystick < 4 && controller < 4)
        platformPC->joystickController[joystick] = static_cast<int32_t>(controller);
}

bool Platform_IsControllerConnected(uint32_t controller)
{
    if (controller == 0)
        return true;
    if (controller > 3)
        return false;
    for (int32_t j = 0; j < 4; j++)
    {
        if (platformPC->joystickController[j] == static_cast<int32_t>(controller))
            return Joystick_IsConnected(j);
    }
    return false;
}
