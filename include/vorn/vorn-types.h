// vorn-types: the plain value records every module shares (vectors, the
// float rectangle, the matrix, packed colours) and typed asset handles.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <stdbool.h>

typedef uint32_t color32; // 0xRRGGBBAA

struct Vector2
{
    float x, y;
};
struct Vector3
{
    float x, y, z;
};
struct Vector4
{
    float x, y, z, w;
};

// x, y is the top-left corner in the 2D pixel convention (y grows upward).
struct RectF
{
    float x, y, w, h;
};

// Stored row by row: element (r, c) is m[r * 4 + c].
struct Matrix
{
    float m[16];
};

// Asset handle: type code in the upper 16 bits, table index in the lower 16.
typedef uint32_t AssetHandle;
typedef AssetHandle TextureHandle;
typedef AssetHandle SoundHandle;
typedef AssetHandle PaletteHandle;
typedef AssetHandle ImageHandle;
typedef AssetHandle SceneHandle;
typedef AssetHandle ModelHandle;

enum AssetType
{
    AssetTypeTexture = 1,
    AssetTypeSound = 2,
    AssetTypePalette = 3,
    AssetTypeImage = 4,
    AssetTypeScene = 5,
    AssetTypeModel = 6,
};

static const AssetHandle InvalidHandle = 0xDEAD0BEEu;

AssetHandle Handle_CreateTexture(uint16_t index);
AssetHandle Handle_CreateSound(uint16_t index);
AssetHandle Handle_CreatePalette(uint16_t index);
AssetHandle Handle_CreateImage(uint16_t index);
AssetHandle Handle_CreateScene(uint16_t index);
AssetHandle Handle_CreateModel(uint16_t index);
uint32_t Handle_Type(AssetHandle handle);
uint16_t Handle_Index(AssetHandle handle);
bool Handle_IsValid(AssetHandle handle);

RectF RectF_Create(float x, float y, float w, float h);
RectF Rect_CreateV2f(Vector2 position, Vector2 size);
