// vorn-main: the system façade that applications and scripts call; every
// function forwards to the platform.
#include "vorn/vorn-platform.h"

// The title, aspect, three callbacks and flags go to Platform_Init unchanged. When each callback
// runs is decided there.
void vorn_InitSystem(const char* title, int32_t aspect, PlatformCallback init, PlatformCallback frame,
                     PlatformCallback quit, int32_t flags)
{
    Platform_Init(title, aspect, init, frame, quit, flags);
}

WiiController* vorn_GetController(int32_t number)
{
    // The controller number is passed on unchecked, so any range check belongs to
    // Platform_GetController.
    return Platform_GetController(number);
}

void vorn_DoProgramExit(void)
{
    Platform_DoProgramExit();
}

Viewport vorn_GetViewport(void)
{
    return Platform_GetViewport();
}

int32_t vorn_GetScreenWidth(void)
{
    // Width and height each fetch a whole viewport from the platform, so reading both costs two
    // calls. vorn_GetViewport gives both at once.
    return Platform_GetViewport().width;
}

int32_t vorn_GetScreenHeight(void)
{
    return Platform_GetViewport().height;
}

float vorn_GetAspectRatio(void)
{
    return Platform_GetAspectRatio();
}

float vorn_GetElapsedSeconds(void)
{
    return Platform_GetElapsedSeconds();
}

int32_t vorn_GetElapsedFrames(void)
{
    return Platform_GetElapsedFrames();
}

float vorn_GetDeltaTime(void)
{
    return Platform_GetDeltaTime();
}
