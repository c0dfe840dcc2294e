// vorn-material: how a mesh is coloured when drawn: an optional texture,
// fixed-function material colours for the front faces, and the type that
// selects matcap texture coordinates.
#pragma once
#include "vorn-dynamicarray.h"
#include "vorn-types.h"
#include "vorn-zstr.h"

struct Texture;

enum MaterialType
{
    MaterialTypePlain = 0,
    MaterialTypeMatcap = 1,
};

struct Material
{
    zstr name;
    float shininess;
    float emissive[4];
    float diffuse[4];
    Texture* texture; // not owned; may be null
    int32_t type;     // MaterialType
};

DYNAMIC_ARRAY_DECLARE(Material)

extern "C"
{
    Material* Material_Load(const char* name, Texture* texture, int32_t type);
    Material* Material_CreateColor(color32 color, float shininess);
    void Material_Apply(Material* material);
    void Material_SetDiffuseColor(Material* material, color32 color);
    void Material_Reset(void);
    void Material_Free(Material* material);
}
