// vorn-sprite: one atlas cell drawn as a coloured, textured quad, alone or
// inside a batch that binds the texture and opens the primitive once.
#include "vorn/vorn-sprite.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-spriteatlas.h"

#include <GL/gl.h>

// The quad of one cell, inside an open GL_QUADS primitive. An index without
// a cell adds no quad, but the colour is still set: callers rely on it being
// current after any sprite call.
static void spriteQuad(const SpriteAtlas* atlas, uint16_t index, float x, float y, color32 color, float scale)
{
    vorn_glColor32(color);
    if (!SpriteAtlas_HasEntry(atlas, index))
        return;
    float width = static_cast<float>(atlas->cellWidth) * scale;
    float height = static_cast<float>(atlas->cellHeight) * scale;
    Vector2 uv = SpriteAtlas_GetTextureCoordinateSprite(atlas, index);
    glTexCoord2f(uv.x, uv.y);
    glVertex2f(x, y - height);
    glTexCoord2f(uv.x + atlas->du, uv.y);
    glVertex2f(x + width, y - height);
    glTexCoord2f(uv.x + atlas->du, uv.y + atlas->dv);
    glVertex2f(x + width, y);
    glTexCoord2f(uv.x, uv.y + atlas->dv);
    glVertex2f(x, y);
}

void Texture_DrawSprite(const Texture* texture, uint16_t index, int16_t x, int16_t y, color32 color,
                        float scale)
{
    if (texture->atlas == nullptr)
        return;
    Texture_BeginSpriteBatch(texture);
    spriteQuad(texture->atlas, index, static_cast<float>(x), static_cast<float>(y), color, scale);
    Texture_EndSpriteBatch();
}

void Texture_BeginSpriteBatch(const Texture* texture)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    glBegin(GL_QUADS);
}

void Texture_DrawBatchedSprite(const Texture* texture, uint16_t index, int32_t x, int32_t y, color32 color,
                               float scale)
{
    if (texture->atlas == nullptr)
        return;
    spriteQuad(texture->atlas, index, static_cast<float>(x), static_cast<float>(y), color, scale);
}

void Texture_EndSpriteBatch(void)
{
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}
