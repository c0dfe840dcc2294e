// vorn-spriteatlas: cutting a texture into a grid of cells (the whole grid,
// or selectively for a font that holds only some characters), cell lookups
// and text drawn with a font texture.
#pragma once
#include "vorn-texture.h"

void SpriteAtlas_MapSimple(Texture* texture, int16_t cellWidth, int16_t cellHeight, int8_t firstCharacter);
void SpriteAtlas_Bind(Texture* texture, int16_t cellWidth, int16_t cellHeight, int8_t firstCharacter);
void SpriteAtlas_MapSelective(Texture* texture, int16_t cellWidth, int16_t cellHeight,
                              const char* characters);
void SpriteAtlas_BindSelective(Texture* texture, int16_t cellWidth, int16_t cellHeight,
                               const char* characters);
void SpriteAtlas_CreateTextureCoordList(SpriteAtlas* atlas, int16_t rows, int16_t columns,
                                        int16_t textureWidth, int16_t textureHeight);
void SpriteAtlas_CreateTextureCoordListSelective(SpriteAtlas* atlas, int16_t rows, int16_t columns,
                                                 int16_t textureWidth, int16_t textureHeight,
                                                 const char* characters);
void SpriteAtlas_CreateCoordinatesForGlyph(SpriteAtlas* atlas, uint32_t entry, uint32_t column, uint32_t row,
                                           int16_t textureWidth, int16_t textureHeight);
SpriteAtlas* SpriteAtlas_Create(void);

// Whether code has an entry in the cell list.
bool SpriteAtlas_HasEntry(const SpriteAtlas* atlas, int32_t code);
// A code without an entry gives (0, 0) and an empty rectangle.
Vector2 SpriteAtlas_GetTextureCoordinateChar(const SpriteAtlas* atlas, int32_t code);
Vector2 SpriteAtlas_GetTextureCoordinateSprite(const SpriteAtlas* atlas, int32_t index);
RectF SpriteAtlas_GetUVRect(const SpriteAtlas* atlas, int32_t index);

uint16_t Texture_GetSpriteWidth(const Texture* texture);
uint16_t Texture_GetSpriteHeight(const Texture* texture);
uint16_t Texture_GetCharacterWidth(const Texture* texture);
uint16_t Texture_GetCharacterHeight(const Texture* texture);

// Top-left corner of the first line at (x, y); lines are size pixels high.
void Texture_DrawText(const Texture* font, color32 color, const char* text, float x, float y, float size);
void Texture_DrawTextF(const Texture* font, color32 color, float x, float y, float size, const char* format,
                       ...) __attribute__((format(printf, 6, 7)));
