// vorn-png: PNG files decoded into memory with their rows stored bottom row
// first, ready for a GL upload, and the maps between channel counts and GL
// pixel formats.
#pragma once
#include "vorn-types.h"

struct PNGFile
{
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel; // equal to colorType
    int32_t colorType;     // channel count: 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
    uint8_t* texels;       // row 0 is the bottom row of the picture
};

PNGFile* PNG_ReadFile(const char* path);
void PNG_DeleteData(PNGFile* image);
const uint8_t* PNG_GetTexels(const PNGFile* image);
// Coordinates must lie inside the image; y counts up from the bottom row.
color32 PNG_GetRGBA(const PNGFile* image, int32_t x, int32_t y);
float PNG_GetGrayscale(const PNGFile* image, int32_t x, int32_t y);
uint32_t PNG_GetGLFormat(const PNGFile* image);
uint32_t PNG_GetGLInternalFormat(const PNGFile* image);
uint32_t PNG_PNGtoGLFormat(uint32_t channels);
uint32_t PNG_PNGtoGLInternalFormat(uint32_t channels);
uint32_t PNG_GLFormattoPNGFormat(uint32_t glFormat);
PNGFile* PNG_GenerateColorImage(color32 color);
