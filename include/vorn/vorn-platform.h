// vorn-platform: the one platform record (window, logical screen, viewport,
// clocks, controllers, start flags), the system façade that applications and
// scripts call, and the platform functions behind it.
#pragma once
#include "vorn-controller.h"
#include "vorn-types.h"

enum PlatformFlags
{
    FlagHoldA = 1,
    FlagFullscreen = 2,
    FlagSplashScreen = 4,
    FlagNoHomeExit = 8,
};

enum ScreenAspect
{
    ScreenAspectDefault = 0,
    ScreenAspect16x9 = 1,
    ScreenAspect4x3 = 2,
};

// GL viewport in window pixels, origin bottom-left.
struct Viewport
{
    int32_t x, y, width, height;
};

struct PlatformState
{
    const char* windowName; // kept, not copied
    int16_t windowWidth; // the window's size: 640 by 480 until a reshape
    int16_t windowHeight;
    int16_t screenWidth; // logical screen of the aspect mode
    int16_t screenHeight;
    float aspectRatio;
    int32_t screenAspect;
    Viewport viewport;
    int32_t deltaMs;
    int32_t elapsedMs;
    int32_t elapsedFrames;
    int32_t startMs;
    WiiController controllers[4];
    int32_t joystickController[4]; // controller fed by each joystick slot
    int32_t exitTime;
    bool aHoldEnabled;
    float splashProgress;
    float aHoldSeconds;
    int32_t flags;
};

typedef void (*PlatformCallback)(void);

extern "C"
{
    // System façade.
    void vorn_InitSystem(const char* title, int32_t aspect, PlatformCallback init, PlatformCallback frame,
                         PlatformCallback quit, int32_t flags);
    WiiController* vorn_GetController(int32_t number);
    [[noreturn]] void vorn_DoProgramExit(void);
    Viewport vorn_GetViewport(void);
    int32_t vorn_GetScreenWidth(void);
    int32_t vorn_GetScreenHeight(void);
    float vorn_GetAspectRatio(void);
    float vorn_GetElapsedSeconds(void);
    int32_t vorn_GetElapsedFrames(void);
    float vorn_GetDeltaTime(void);

    // The record and the clock.
    void Platform_SetWindowNameAndAspect(const char* title, int32_t aspect);
    void Platform_UpdateDeltaTime(int32_t glutElapsedMs);
    float Platform_GetDeltaTime(void);
    float Platform_GetElapsedSeconds(void);
    int32_t Platform_GetElapsedFrames(void);
    Viewport Platform_GetViewport(void);
    float Platform_GetAspectRatio(void);
    WiiController* Platform_GetController(int32_t number);

    // The GLUT layer.
    void Platform_Init(const char* title, int32_t aspect, PlatformCallback init, PlatformCallback frame,
                       PlatformCallback quit, int32_t flags);
    PlatformState* Platform_GetSingleton(void);
    void Platform_SetFullscreen(int32_t on);
    [[noreturn]] void Platform_DoProgramExit(void);
    void Platform_RenderEnd(void);
    void Platform_FrameStart(void);
    void Platform_FrameEnd(void);
    void Platform_InitAudio(void);

    // Reshape and gate state.
    void Platform_ResizeWindow(int32_t width, int32_t height);
    void Platform_ResetTime(void);

    // Controllers and their input sources.
    void Platform_InitControllers(void);
    void Platform_ReadControllers(void);
    void Platform_StartNextFrameControllers(void);
    void Platform_MapJoystickToController(uint32_t joystick, uint32_t controller);
    bool Platform_IsControllerConnected(uint32_t controller);
}
