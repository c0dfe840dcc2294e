// vorn-color: packing and unpacking of 0xRRGGBBAA colours.
#pragma once
#include "vorn-types.h"

struct ColorFloats
{
    float r, g, b, a;
};

color32 Color_Create4f(float r, float g, float b, float a);
color32 Color_Create4b(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
ColorFloats Color_HexToFloats(color32 color);
void Color_HexToGLfloats(color32 color, float* out4);
