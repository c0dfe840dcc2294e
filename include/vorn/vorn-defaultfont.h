// vorn-defaultfont: the built-in 8 by 8 font (codes 32 to 159: printable
// ASCII, a dot at 127 and icons from 128), built once into a texture.
#pragma once
#include "vorn-texture.h"

enum IconSymbol
{
    IconDot = 127,
    IconArrowUp = 128,
    IconArrowDown = 129,
    IconArrowLeft = 130,
    IconPlay = 131,
    IconArrowRight = 132,
    IconRecord = 133,
    IconStop = 134,
    IconRewind = 135,
    IconFastForward = 136,
    IconHeart = 137,
    IconStar = 138,
    IconCheck = 139,
    IconCross = 140,
    IconCircle = 141,
    IconEject = 142,
    IconSquare = 143,
    IconDiamond = 144,
    IconNote = 145,
    IconPause = 146,
    IconSpeaker = 147,
    IconSmile = 148,
    IconPlus = 149,
    IconMinus = 150,
    IconHome = 151,
    IconButtonA = 152,
    IconButtonB = 153,
    IconButton1 = 154,
    IconButton2 = 155,
    IconPointerHead = 156,
    IconPointerBody = 157,
    IconPointerTail = 158,
    IconBlock = 159,
};

// 128 by 64 pixels, one byte each (nonzero is set), top row first.
extern const uint8_t (&header_data)[8192];

Texture* DefaultFont_GetDefaultFont(void);
Vector2 DefaultFont_GetTextureCoordinateGlyph(int16_t code);
RectF DefaultFont_GetUVRectIcon(const SpriteAtlas* atlas, IconSymbol icon);
void DefaultFont_DrawIcon(color32 color, IconSymbol icon, float x, float y, float size);
// Quarter turns are clockwise: with one turn the picture's top faces right.
void DefaultFont_DrawIconRotated(color32 color, uint32_t quarterTurns, IconSymbol icon, float x, float y,
                                 float size);
