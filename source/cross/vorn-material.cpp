// vorn-material: materials (name, colours, shininess, optional texture, type)
// and their application to the GL front-face material and texture state.
#include "vorn/vorn-material.h"
#include "vorn/vorn-color.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-texture.h"

#include <GL/gl.h>
#include <string.h>

static const float whiteSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
static const float blackEmissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Starts neutral: white diffuse and black emission, what Material_Reset sends.
static Material* newMaterial(void)
{
    Material* material = static_cast<Material*>(vorn_AllocateGraphicsMemory(sizeof(Material)));
    memset(material, 0, sizeof(*material));
    memcpy(material->diffuse, whiteSpecular, sizeof(material->diffuse));
    memcpy(material->emissive, blackEmissive, sizeof(material->emissive));
    return material;
}

Material* Material_Load(const char* name, Texture* texture, int32_t type)
{
    Material* material = newMaterial();
    material->name = Zstr_FromCString(name);
    material->texture = texture;
    material->type = type;
    material->shininess = 1.0f;
    return material;
}

Material* Material_CreateColor(color32 color, float shininess)
{
    Material* material = newMaterial();
    material->shininess = shininess;
    Color_HexToGLfloats(color, material->diffuse);
    Color_HexToGLfloats(color, material->emissive);
    material->type = MaterialTypePlain;
    return material;
}

// An untextured material switches texturing off, so that its mesh does not
// show whatever texture an earlier material left bound.
void Material_Apply(Material* material)
{
    if (material->texture != nullptr)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, material->texture->glName);
    }
    else
        glDisable(GL_TEXTURE_2D);
    if (!vorn_GetLightingEnabled())
        return;
    glMaterialfv(GL_FRONT, GL_SPECULAR, whiteSpecular);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material->diffuse);
    glMaterialf(GL_FRONT, GL_SHININESS, material->shininess);
    glMaterialfv(GL_FRONT, GL_EMISSION, material->emissive);
}

void Material_SetDiffuseColor(Material* material, color32 color)
{
    Color_HexToGLfloats(color, material->diffuse);
}

void Material_Reset(void)
{
    if (!vorn_GetLightingEnabled())
        return;
    glMaterialfv(GL_FRONT, GL_SPECULAR, whiteSpecular);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, whiteSpecular);
    glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
    glMaterialfv(GL_FRONT, GL_EMISSION, blackEmissive);
}

void Material_Free(Material* material)
{
    if (material != nullptr)
        vorn_FreeGraphicsMemory(material);
}
