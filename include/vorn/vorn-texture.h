// vorn-texture: the Texture record (one GL texture with its size, pixel
// format and optional sprite atlas), textures from PNG files and pixel
// arrays, the stock textures, filter and wrap modes, whole-texture quads.
#pragma once
#include "vorn-png.h"
#include "vorn-types.h"
#include "vorn-util.h"

enum ColorFormat
{
    ColorFormatGray = 0,
    ColorFormatGrayAlpha = 1,
    ColorFormatRGB = 2,
    ColorFormatRGBA = 3,
};

// A grid of equal cells over a texture. Entry i of uvList is the bottom-left
// texture coordinate of the cell drawn for code firstCharacter + i.
struct SpriteAtlas
{
    Vector2* uvList;
    float du; // cell size in texture coordinates
    float dv;
    int16_t cellWidth; // pixels
    int16_t cellHeight;
    int8_t firstCharacter;
    int32_t uvCount; // 32 bits: a 2048 by 2048 sheet of 8 by 8 cells has 65536
    float aspect;    // cellWidth / cellHeight
};

struct Texture
{
    SpriteAtlas* atlas; // null until the texture is cut into cells
    float aspect;
    int32_t width;
    int32_t height;
    int32_t format; // ColorFormat
    uint32_t glName;
};

Texture* Texture_Create(void);
void Texture_Destroy(Texture* texture);
// Never null: a file that cannot be read gives the checkerboard.
Texture* Texture_LoadFile(const char* path, TextureFilterMode filter);
Texture* Texture_LoadPNG(const PNGFile* image, TextureFilterMode filter);
void Texture_SetGLName(Texture* texture, uint32_t glName, int32_t width, int32_t height, int32_t format);
Texture* Texture_CreateFromArray(uint32_t width, uint32_t height, const void* pixels, uint32_t glFormat,
                                 uint32_t glType);
// Uploads tightly packed pixels as a new GL texture (nearest filter, clamped)
// and leaves it bound; returns its name.
uint32_t PixelsToOpenGL(uint32_t width, uint32_t height, const void* pixels, uint32_t glFormat,
                        uint32_t glType);
Texture* Texture_GenerateCheckerBoard(void);
Texture* Texture_GenerateColorTexture(color32 color);
Texture* Texture_GenerateNoiseTexture(uint16_t width, uint16_t height, int32_t seed);
void Texture_SetFilterMode(Texture* texture, uint32_t mode);
void Texture_SetWrapMode(Texture* texture, uint32_t mode);
// Scales the current matrix by (scale, scale, 1) and leaves it so.
void Texture_Draw(const Texture* texture, float x, float y, float scale);
void Texture_DrawRectF(const Texture* texture, RectF rect);
