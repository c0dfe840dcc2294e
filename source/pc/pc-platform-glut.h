// pc-platform-glut: the main-loop GLUT callbacks, reachable so that tests and
// benchmarks can step a frame without entering the GLUT main loop.
#pragma once
#include <stdint.h>

void OnGlutTimer(int32_t value);
void OnGlutDisplay(void);
void OnGlutReshape(int32_t width, int32_t height);
// The splash and hold-A gate's pair, installed in place of the main loop's.
void OnGlutTimer_UpdateSplash(int32_t value);
void OnGlutTimer_UpdateAHold(int32_t value);
void OnGlutRenderSplash(void);
void OnGlutRenderAHold(void);
