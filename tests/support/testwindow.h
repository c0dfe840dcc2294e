// A real GLUT window for tests that draw: opened once per process, with a
// 2D pixel projection (origin bottom-left) matching its size.
#pragma once
#include <stdint.h>

#include <vector>

// Calls glutInit on first use; needs an X display (tests run under Xvfb).
void TestWindow_Open(int width, int height);
void TestWindow_Set2D(int width, int height);
void TestWindow_Clear(uint32_t rgba);
// Reads the back buffer pixel at window coordinates (x, y), y up: 0xRRGGBBAA.
uint32_t TestWindow_ReadPixel(int x, int y);
void TestWindow_Swap(void);
// The whole back buffer, row 0 at the bottom, one 0xRRGGBBAA value a pixel.
std::vector<uint32_t> TestWindow_ReadFrame(int width, int height);
