// vorn-spriteatlas: cutting textures into cells (whole grid or selective),
// cell lookups that never read outside the cell list, and text drawn with a
// font texture.
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-opengl_util.h"

#include <GL/gl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The path that check reports when a condition fails; the line number comes from each caller's
// __LINE__.
static const char* const SourcePath = "source/cross/vorn-spriteatlas.cpp";

// Reports a failed condition through AssertFunctionPrint with this file's path and the caller's
// line and message; nothing happens when ok holds.
static void check(bool ok, int32_t line, const char* message)
{
    if (!ok)
        AssertFunctionPrint(SourcePath, line, message);
}

static SpriteAtlas* newAtlas(void)
{
    // calloc zeroes the record, so a new atlas has no cell list, a count of 0 and firstCharacter
    // 0, and SpriteAtlas_HasEntry answers false until a cut is made.
    SpriteAtlas* atlas = static_cast<SpriteAtlas*>(calloc(1, sizeof(SpriteAtlas)));
    check(atlas != nullptr, __LINE__, "Out of memory when allocating a sprite atlas");
    // Text drawn before any binding gets glyphs as wide as they are tall, since DrawText
    // multiplies the size by this aspect.
    atlas->aspect = 1.0f;
    return atlas;
}

// Cell sizes, their texture-coordinate sizes and the aspect. The cell size
// is checked here, before the callers divide the texture size by it.
static void setCells(SpriteAtlas* atlas, const Texture* texture, int16_t cellWidth, int16_t cellHeight)
{
    check(cellWidth > 0 && cellHeight > 0, __LINE__, "Character dimensions not set");
    atlas->cellWidth = cellWidth;
    atlas->cellHeight = cellHeight;
    // du and dv are one cell's share of the texture: 8-pixel cells on a 128-pixel-wide texture
    // give du = 0.0625. The drawing code adds them to a cell's corner to reach the opposite
    // corner.
    atlas->du = static_cast<float>(cellWidth) / static_cast<float>(static_cast<int16_t>(texture->width));
    atlas->dv = static_cast<float>(cellHeight) / static_cast<float>(static_cast<int16_t>(texture->height));
    // Texture_DrawText makes each glyph this many times as wide as the text size.
    atlas->aspect = static_cast<float>(cellWidth) / static_cast<float>(cellHeight);
}

static int16_t rowsOf(const Texture* texture, int16_t cellHeight)
{
    // Integer division leaves out pixels that do not fill a whole cell: a 70-pixel-high texture
    // with 8-pixel cells has 8 rows and 6 unused pixel rows.
    return static_cast<int16_t>(static_cast<int16_t>(texture->height) / cellHeight);
}

static int16_t columnsOf(const Texture* texture, int16_t cellWidth)
{
    return static_cast<int16_t>(static_cast<int16_t>(texture->width) / cellWidth);
}

// A new cut may need more cells than the list was first made for (a rebind
// with smaller cells): the list then grows instead of being overrun.
static void reserveList(SpriteAtlas* atlas, int32_t count)
{
    // A list that is large enough is reused. Otherwise the old entries are dropped rather than
    // copied, since both cuts write every entry up to the new count.
    if (atlas->uvList != nullptr && count <= atlas->uvCount)
        return;
    vorn_FreeGeneralMemory(atlas->uvList);
    atlas->uvList =
        static_cast<Vector2*>(vorn_AllocateGeneralMemory(sizeof(Vector2) * static_cast<uint64_t>(count)));
    check(atlas->uvList != nullptr, __LINE__, "Out of memory when allocation font txcord list");
}

static Vector2 cellCorner(const SpriteAtlas* atlas, int32_t row, int32_t column, int16_t textureWidth,
                          int16_t textureHeight)
{
    // Row 0 lies at the top of the v range, because v counts down from textureHeight by whole
    // cells. With 8x8 cells on a 128x64 texture, row 0, column 2 gives u = 16 and v = 56, so the
    // corner is (0.125, 0.875).
    int32_t u = column * atlas->cellWidth;
    int32_t v = textureHeight - (row + 1) * atlas->cellHeight;
    return Vector2{static_cast<float>(u) / static_cast<float>(textureWidth),
                   static_cast<float>(v) / static_cast<float>(textureHeight)};
}

static void checkGrid(const SpriteAtlas* atlas, int16_t rows, int16_t columns, int16_t textureWidth,
                      int16_t textureHeight)
{
    // These checks are shared by both cuts.
    check(atlas->cellWidth > 0 && atlas->cellHeight > 0, __LINE__, "Character dimensions not set");
    check(rows > 0 && columns > 0, __LINE__, "Rows and cpr at zero");
    check(textureWidth > 0 && textureHeight > 0, __LINE__, "Texture size is 0");
}

void SpriteAtlas_CreateTextureCoordList(SpriteAtlas* atlas, int16_t rows, int16_t columns,
                                        int16_t textureWidth, int16_t textureHeight)
{
    check(atlas != nullptr, __LINE__, "SpriteAtlas is null");
    checkGrid(atlas, rows, columns, textureWidth, textureHeight);
    // Entries run row by row, so entry r * columns + c is cell (r, c): with 16 columns, entry 17
    // is row 1, column 1. uvCount is set only after the list has been reserved for that count.
    int32_t count = static_cast<int32_t>(rows) * static_cast<int32_t>(columns);
    reserveList(atlas, count);
    atlas->uvCount = count;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0; c < columns; c++)
            atlas->uvList[r * columns + c] = cellCorner(atlas, r, c, textureWidth, textureHeight);
}

void SpriteAtlas_MapSimple(Texture* texture, int16_t cellWidth, int16_t cellHeight, int8_t firstCharacter)
{
    // This path is only for a texture without an atlas; a texture that is already mapped is recut
    // through SpriteAtlas_Bind.
    check(texture != nullptr, __LINE__, "SpriteAtlas_MapSimple got nullptr for texture\n");
    check(texture->atlas == nullptr, __LINE__, "SpriteAtlas_MapSimple Already mapped\n");
    texture->atlas = newAtlas();
    SpriteAtlas_Bind(texture, cellWidth, cellHeight, firstCharacter);
}

void SpriteAtlas_Bind(Texture* texture, int16_t cellWidth, int16_t cellHeight, int8_t firstCharacter)
{
    check(texture != nullptr && texture->atlas != nullptr, __LINE__,
          "SpriteAtlas_Bind needs a mapped texture");
    SpriteAtlas* atlas = texture->atlas;
    // Character code firstCharacter + k then maps to grid cell k, counted row by row from the
    // top-left cell.
    setCells(atlas, texture, cellWidth, cellHeight);
    atlas->firstCharacter = firstCharacter;
    SpriteAtlas_CreateTextureCoordList(atlas, rowsOf(texture, cellHeight), columnsOf(texture, cellWidth),
                                       static_cast<int16_t>(texture->width),
                                       static_cast<int16_t>(texture->height));
}

static bool listHolds(const char* characters, int8_t code)
{
    // A linear scan of the zero-terminated list that compares signed bytes, the same way the
    // caller builds the codes.
    for (size_t i = 0; characters[i] != 0; i++)
        if (static_cast<int8_t>(characters[i]) == code)
            return true;
    return false;
}

void SpriteAtlas_CreateTextureCoordListSelective(SpriteAtlas* atlas, int16_t rows, int16_t columns,
                                                 int16_t textureWidth, int16_t textureHeight,
                                                 const char* characters)
{
    check(atlas != nullptr, __LINE__, "SpriteAtlas is null");
    checkGrid(atlas, rows, columns, textureWidth, textureHeight);
    check(characters != nullptr && characters[0] != 0, __LINE__, "No characters given to BindSelective");
    size_t n = strlen(characters);
    int8_t first = static_cast<int8_t>(characters[0]);
    int8_t last = static_cast<int8_t>(characters[n - 1]);
    Log_InfoF("find between %d and %d: %d characters\n", first, last, static_cast<int32_t>(n));
    // The highest listed code bounds the list, so a list out of order cannot
    // make the walk below run past it.
    int8_t highest = first;
    for (size_t i = 0; i < n; i++)
        if (static_cast<int8_t>(characters[i]) > highest)
            highest = static_cast<int8_t>(characters[i]);
    // There is one entry for every code from the first listed up to the highest, whether listed or
    // not: for "AC" the count is 3, with entries for 'A', 'B' and 'C'.
    int32_t count = highest - first + 1;
    reserveList(atlas, count);
    atlas->uvCount = count;
    Log_InfoF("Creating coordinates: rows %d, cperRow %d, textureW %d, textrureH %d\n", rows, columns,
              textureWidth, textureHeight);
    check(atlas->firstCharacter >= 32, __LINE__, "First character must be space or bigger");

    // Codes that are not listed (and any entries left when the cells run out)
    // show cell (0, 0).
    Vector2 blank = cellCorner(atlas, 0, 0, textureWidth, textureHeight);
    for (int32_t i = 0; i < count; i++)
        atlas->uvList[i] = blank;
    int32_t cells = static_cast<int32_t>(rows) * static_cast<int32_t>(columns);
    int32_t cell = 0;
    size_t found = 0;
    // Cells are handed out in code order, not list order: for "AC", 'A' gets cell 0, 'B' keeps the
    // blank corner and 'C' gets cell 1. A listed code below the first character would fall before
    // entry 0, so it gets no entry.
    for (int32_t entry = 0; entry < count && cell < cells; entry++)
    {
        // The walk starts at atlas->firstCharacter, which SpriteAtlas_BindSelective sets to
        // characters[0], the same code that count is measured from.
        int8_t code = static_cast<int8_t>(atlas->firstCharacter + entry);
        if (listHolds(characters, code))
        {
            atlas->uvList[entry] =
                cellCorner(atlas, cell / columns, cell % columns, textureWidth, textureHeight);
            cell++;
            found++;
        }
        // The walk stops once every listed character has a cell. A list with a repeated character
        // never reaches n, so its walk ends at count or when the cells run out.
        if (found == n)
        {
            Log_InfoF("All %d characters found\n", static_cast<int32_t>(n));
            break;
        }
    }
}

void SpriteAtlas_MapSelective(Texture* texture, int16_t cellWidth, int16_t cellHeight, const char* characters)
{
    check(texture != nullptr, __LINE__, "SpriteAtlas_Load got nullptr for fontTexture\n");
    // A previous atlas is replaced, not freed: others may still point to it.
    texture->atlas = newAtlas();
    SpriteAtlas_BindSelective(texture, cellWidth, cellHeight, characters);
}

void SpriteAtlas_BindSelective(Texture* texture, int16_t cellWidth, int16_t cellHeight,
                               const char* characters)
{
    check(texture != nullptr && texture->atlas != nullptr, __LINE__,
          "SpriteAtlas_BindSelective needs a mapped texture");
    check(characters != nullptr, __LINE__, "No characters given to BindSelective");
    SpriteAtlas* atlas = texture->atlas;
    setCells(atlas, texture, cellWidth, cellHeight);
    // Codes are stored relative to the first listed character, and every lookup subtracts it.
    atlas->firstCharacter = static_cast<int8_t>(characters[0]);
    SpriteAtlas_CreateTextureCoordListSelective(
        atlas, rowsOf(texture, cellHeight), columnsOf(texture, cellWidth),
        static_cast<int16_t>(texture->width), static_cast<int16_t>(texture->height), characters);
}

// Points one entry at any cell, for example to place a glyph out of grid order. row and column are
// not checked against the texture.
void SpriteAtlas_CreateCoordinatesForGlyph(SpriteAtlas* atlas, uint32_t entry, uint32_t column, uint32_t row,
                                           int16_t textureWidth, int16_t textureHeight)
{
    // An entry at or beyond uvCount is logged and nothing is written; the unsigned type rules out
    // negative entries.
    if (entry >= static_cast<uint32_t>(atlas->uvCount))
    {
        Log_ErrorF("Sprite atlas has no entry %u\n", entry);
        return;
    }
    atlas->uvList[entry] = cellCorner(atlas, static_cast<int32_t>(row), static_cast<int32_t>(column),
                                      textureWidth, textureHeight);
}

SpriteAtlas* SpriteAtlas_Create(void)
{
    return newAtlas();
}

bool SpriteAtlas_HasEntry(const SpriteAtlas* atlas, int32_t code)
{
    // Sprite indices and character codes share this test. With firstCharacter 32, code 'A' (65) is
    // entry 33, and codes below 32 are refused; an atlas that was never cut refuses every code.
    int32_t entry = code - atlas->firstCharacter;
    return atlas->uvList != nullptr && entry >= 0 && entry < atlas->uvCount;
}

Vector2 SpriteAtlas_GetTextureCoordinateChar(const SpriteAtlas* atlas, int32_t code)
{
    if (!SpriteAtlas_HasEntry(atlas, code))
        return Vector2{0.0f, 0.0f};
    return atlas->uvList[code - atlas->firstCharacter];
}

Vector2 SpriteAtlas_GetTextureCoordinateSprite(const SpriteAtlas* atlas, int32_t index)
{
    // Sprite indices are therefore offset by firstCharacter exactly as character codes are.
    return SpriteAtlas_GetTextureCoordinateChar(atlas, index);
}

RectF SpriteAtlas_GetUVRect(const SpriteAtlas* atlas, int32_t index)
{
    if (!SpriteAtlas_HasEntry(atlas, index))
        return RectF_Create(0.0f, 0.0f, 0.0f, 0.0f);
    Vector2 corner = SpriteAtlas_GetTextureCoordinateChar(atlas, index);
    return RectF_Create(corner.x, corner.y, atlas->du, atlas->dv);
}

// A texture without an atlas has no cells: 0 rather than a null read.
uint16_t Texture_GetSpriteWidth(const Texture* texture)
{
    return texture->atlas != nullptr ? static_cast<uint16_t>(texture->atlas->cellWidth) : 0;
}

uint16_t Texture_GetSpriteHeight(const Texture* texture)
{
    return texture->atlas != nullptr ? static_cast<uint16_t>(texture->atlas->cellHeight) : 0;
}

uint16_t Texture_GetCharacterWidth(const Texture* texture)
{
    // Glyph and sprite sizes are both the atlas's one cell size.
    return Texture_GetSpriteWidth(texture);
}

uint16_t Texture_GetCharacterHeight(const Texture* texture)
{
    return Texture_GetSpriteHeight(texture);
}

void Texture_DrawText(const Texture* font, color32 color, const char* text, float x, float y, float size)
{
    if (font == nullptr || font->atlas == nullptr || text == nullptr)
        return;
    const SpriteAtlas* atlas = font->atlas;
    // Glyphs are size tall and aspect times size wide: 8x16 cells (aspect 0.5) drawn at size 8
    // give quads 4 wide and 8 tall.
    float glyphWidth = atlas->aspect * size;
    float du = atlas->du;
    float dv = atlas->dv;
    // The alpha test alone hides the font's background, without blending.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.3f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->glName);
    glBegin(GL_QUADS);
    // The colour is set once, before any vertex, so this one colour applies to every glyph of the
    // string.
    vorn_glColor32(color);
    float pen = x;
    // y is the top of the first line, and each quad reaches down to top - size.
    float top = y;
    for (size_t i = 0; text[i] != 0; i++)
    {
        uint8_t code = static_cast<uint8_t>(text[i]);
        if (code == '\n')
        {
            // A newline moves down by one text size and returns the pen to the starting x.
            top -= size;
            pen = x;
            continue;
        }
        // Codes without a cell (tabs, UTF-8 bytes from scripts) still take
        // their place in the line.
        if (SpriteAtlas_HasEntry(atlas, code))
        {
            Vector2 uv = atlas->uvList[code - atlas->firstCharacter];
            glTexCoord2f(uv.x, uv.y);
            glVertex3f(pen, top - size, 0.0f);
            glTexCoord2f(uv.x + du, uv.y);
            glVertex3f(pen + glyphWidth, top - size, 0.0f);
            glTexCoord2f(uv.x + du, uv.y + dv);
            glVertex3f(pen + glyphWidth, top, 0.0f);
            glTexCoord2f(uv.x, uv.y + dv);
            glVertex3f(pen, top, 0.0f);
        }
        pen += glyphWidth;
    }
    glEnd();
    // On return the texture is unbound, and texturing and the alpha test are off, whatever their
    // state before the call.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
}

void Texture_DrawTextF(const Texture* font, color32 color, float x, float y, float size, const char* format,
                       ...)
{
    va_list args;
    va_start(args, format);
    char* buffer = vorn_BufferVPrintf(format, args);
    va_end(args);
    // A null buffer draws nothing, because Texture_DrawText returns at once when text is null.
    Texture_DrawText(font, color, buffer, x, y, size);
}
