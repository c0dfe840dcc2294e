// vorn-sprite: one cell of a texture's sprite atlas drawn as a coloured,
// textured quad, alone or inside a batch of quads of one texture.
#pragma once
#include "vorn-texture.h"

void Texture_DrawSprite(const Texture* texture, uint16_t index, int16_t x, int16_t y, color32 color,
                        float scale);
// Between begin and end nothing else may be drawn.
void Texture_BeginSpriteBatch(const Texture* texture);
void Texture_DrawBatchedSprite(const Texture* texture, uint16_t index, int32_t x, int32_t y, color32 color,
                               float scale);
void Texture_EndSpriteBatch(void);
