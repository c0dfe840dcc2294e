// vorn-splash: the start-up splash screen (the logo in slanted strokes with a
// sweeping colour change, the version and the platform name, and the hold-A
// prompt with its bar) and the platform's gate that shows it or waits for A.
#pragma once
#include "vorn-types.h"

// A factor on every animation step: the splash lasts about 2 / factor
// seconds. A factor of 0 or below would never end and is raised to a minimum.
void SetSplashScreenDurationSeconds(float factor);
// Replaces the default palette's colours from the next splash frame on.
void SetSplashScreenColors(color32 background, color32 dim, color32 light);
// Draws one frame and returns the progress: above 1 once the splash is over.
float DrawSplashScreen(bool showHoldA, float deltaSeconds, float heldSeconds);

extern "C"
{
    // Controller 0's A held adds this tick's delta; letting go starts again.
    // True once A has been held for a second.
    bool Platform_IncreaseAHoldAndTest(void);
    void Platform_RenderSplash(void);
    void Platform_RenderAHold(void);
}
