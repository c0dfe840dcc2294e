// Helpers of the 2D drawing tests: a region of the window read back in one
// call, and an expected picture stamped from the built-in font's bitmap.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// Pixels of a window region, 0xRRGGBBAA with alpha forced to 0xFF; (0, 0) is
// the region's bottom-left pixel.
struct TwoDCanvas
{
    int x0, y0, width, height;
    std::vector<uint32_t> pixels;
};

TwoDCanvas TwoD_Read(int x0, int y0, int width, int height);
TwoDCanvas TwoD_Filled(int x0, int y0, int width, int height, uint32_t rgb);
uint32_t TwoD_At(const TwoDCanvas& canvas, int x, int y); // window coordinates
// Sets, in window coordinates, the set pixels of a built-in-font cell drawn
// 8 by 8 with its top-left corner at (left, top), turned clockwise.
void TwoD_StampGlyph(TwoDCanvas& canvas, int code, int left, int top, int quarterTurns, uint32_t rgb);
// "" when equal, else the first differing pixels.
std::string TwoD_Compare(const TwoDCanvas& want, const TwoDCanvas& got);
