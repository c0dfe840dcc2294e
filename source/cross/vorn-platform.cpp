// vorn-platform: setters and getters of the platform record, the logical
// screen of each aspect mode and the clock arithmetic.
#include "vorn/vorn-platform.h"

void Platform_SetWindowNameAndAspect(const char* title, int32_t aspect)
{
    PlatformState* state = Platform_GetSingleton();
    state->windowName = title;
    state->windowWidth = 640;
    state->windowHeight = 480;
    state->screenAspect = aspect;
    if (aspect == ScreenAspectDefault || aspect == ScreenAspect16x9)
    {
        state->screenWidth = 854;
        state->screenHeight = 480;
        state->aspectRatio = 16.0f / 9.0f;
    }
    else if (aspect == ScreenAspect4x3)
    {
        state->screenWidth = 640;
        state->screenHeight = 480;
        state->aspectRatio = 4.0f / 3.0f;
    }
    state->viewport = Viewport{0, 0, state->screenWidth, state->screenHeight};
}

// Elapsed time counts from GLUT's own start, so startMs stays 0 and the first
// delta covers the whole start-up.
void Platform_UpdateDeltaTime(int32_t glutElapsedMs)
{
    PlatformState* state = Platform_GetSingleton();
    int32_t elapsed = glutElapsedMs - state->startMs;
    state->deltaMs = elapsed - state->elapsedMs;
    state->elapsedMs = elapsed;
}

float Platform_GetDeltaTime(void)
{
    return static_cast<float>(static_cast<uint32_t>(Platform_GetSingleton()->deltaMs)) / 1000.0f;
}

float Platform_GetElapsedSeconds(void)
{
    return static_cast<float>(static_cast<uint32_t>(Platform_GetSingleton()->elapsedMs)) / 1000.0f;
}

int32_t Platform_GetElapsedFrames(void)
{
    return Platform_GetSingleton()->elapsedFrames;
}

Viewport Platform_GetViewport(void)
{
    return Platform_GetSingleton()->viewport;
}

float Platform_GetAspectRatio(void)
{
    return Platform_GetSingleton()->aspectRatio;
}

WiiController* Platform_GetController(int32_t number)
{
    return &Platform_GetSingleton()->controllers[number];
}
