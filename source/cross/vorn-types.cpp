// vorn-types: asset handles and rectangles.
#include "vorn/vorn-types.h"

// Packs the type into the upper 16 bits and the index into the lower 16, so type 3 with index 5
// gives 0x30005.
static AssetHandle makeHandle(uint32_t type, uint16_t index)
{
    return type * 0x10000u + index;
}

AssetHandle Handle_CreateTexture(uint16_t index)
{
    return makeHandle(AssetTypeTexture, index);
}

AssetHandle Handle_CreateSound(uint16_t index)
{
    return makeHandle(AssetTypeSound, index);
}

AssetHandle Handle_CreatePalette(uint16_t index)
{
    return makeHandle(AssetTypePalette, index);
}

AssetHandle Handle_CreateImage(uint16_t index)
{
    return makeHandle(AssetTypeImage, index);
}

AssetHandle Handle_CreateScene(uint16_t index)
{
    return makeHandle(AssetTypeScene, index);
}

AssetHandle Handle_CreateModel(uint16_t index)
{
    return makeHandle(AssetTypeModel, index);
}

uint32_t Handle_Type(AssetHandle handle)
{
    // Shifts the index away to get back the type makeHandle put in, so 0x30005 gives 3.
    return handle >> 16;
}

uint16_t Handle_Index(AssetHandle handle)
{
    // Keeps only the low 16 bits, the index, so 0x30005 gives 5.
    return static_cast<uint16_t>(handle & 0xFFFFu);
}

bool Handle_IsValid(AssetHandle handle)
{
    // Compares against InvalidHandle alone and does not check that the type is a known one.
    return handle != InvalidHandle;
}

RectF RectF_Create(float x, float y, float w, float h)
{
    RectF r = {x, y, w, h};
    return r;
}

RectF Rect_CreateV2f(Vector2 position, Vector2 size)
{
    // The position becomes x and y and the size becomes w and h.
    return RectF_Create(position.x, position.y, size.x, size.y);
}
