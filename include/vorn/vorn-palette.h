// vorn-palette: short lists of colours addressed by a wrapping 8-bit index:
// the built-in default and debug palettes, copies of colour arrays and
// palettes read from the bottom row of a PNG file.
#pragma once
#include "vorn-types.h"

struct Palette
{
    color32* colors;
    uint8_t colorCount; // 1 to 255
};

Palette* Palette_GetDefault(void);
Palette* Palette_GetDebug(void);
// A count outside 1..255 is refused with a log line and gives null.
Palette* Palette_Create(const color32* colors, uint32_t count);
Palette* Palette_CreateEmpty(int32_t count);
color32 Palette_GetColor(const Palette* palette, uint8_t index);
void Palette_SetColor(Palette* palette, uint8_t index, color32 color);
uint8_t Palette_GetColorAmount(const Palette* palette);
void Palette_Delete(Palette* palette);
// Null when the file cannot be read or is not 1 to 255 pixels wide.
Palette* Palette_FromPNG(const char* path);
