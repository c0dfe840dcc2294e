// The built-in font: its picture (the pointer pieces by their rule, a glyph
// for every printable character), text drawn pixel for pixel from that
// picture, codes without a cell, icons turned by quarter turns, and the GL
// state text leaves behind.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testwindow.h"
#include "twodraster.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-spriteatlas.h"

// Clear colour for every FontTest. Each pixel a glyph leaves unset must read back as exactly this
// value.
static const uint32_t Background = 0x203040FFu;

// Reads one texel of the font picture. The picture is 128 bytes wide and holds 16 cells of 8 by 8
// per row, with cell = code - 32. 'A' (65) is cell 33, which is row 2, column 1, so its texel (x,
// yTop) is byte (16 + yTop) * 128 + 8 + x. The 128 cells cover codes 32 to 159.
static bool pixelSet(int code, int x, int yTop)
{
    int cell = code - 32;
    return header_data[((cell / 16) * 8 + yTop) * 128 + (cell % 16) * 8 + x] != 0;
}

// Flattens a cell row by row into 64 characters, '#' for set and '.' for clear. substr(8, 8) is
// therefore the cell's second row.
static std::string cellBits(int code)
{
    std::string bits;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            bits += pixelSet(code, x, y) ? '#' : '.';
    return bits;
}

// Opens a 640 by 120 window and clears it before each test, so every read-back sees only that
// test's drawing.
class FontTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(640, 120);
        TestWindow_Clear(Background);
    }
};

TEST(FontPicture, PointerPiecesFollowTheirRules)
{
    for (int y = 0; y < 8; y++)
    {
        for (int x = 0; x < 8; x++)
        {
            EXPECT_EQ(pixelSet(156, x, y), x <= y) << x << ", " << y;
            int limit = y <= 4 ? 8 : 10 - y; // rows 5, 6, 7 end before 5, 4, 3
            EXPECT_EQ(pixelSet(157, x, y), x < limit) << x << ", " << y;
            // At row 7 the span of code 158 is x 1 to 6, at row 3 it is x 5 to 6, and rows 0 to 2
            // are empty.
            EXPECT_EQ(pixelSet(158, x, y), y >= 3 && 8 - y <= x && x <= 6) << x << ", " << y;
            EXPECT_EQ(pixelSet(127, x, y), (x == 3 || x == 4) && (y == 1 || y == 2)) << x << ", " << y;
        }
    }
}

// Covers every cell except space. insert() returns false in .second when the same bit pattern was
// already seen, so any two identical glyphs fail.
TEST(FontPicture, EveryPrintableCharacterHasItsOwnGlyph)
{
    std::set<std::string> seen;
    for (int code = 33; code <= 159; code++)
    {
        std::string bits = cellBits(code);
        int set = 0;
        for (char b : bits)
            set += b == '#';
        EXPECT_GE(set, 3) << "code " << code;
        EXPECT_TRUE(seen.insert(bits).second) << "code " << code << " repeats another glyph";
    }
    EXPECT_EQ(cellBits(' '), std::string(64, '.'));
    // The icons the example shows beside its sound states.
    EXPECT_EQ(cellBits(IconStop).substr(8, 8), ".######.");
    // Row 1 of each icon is enough to tell stop and pause apart.
    EXPECT_EQ(cellBits(IconPause).substr(8, 8), ".##..##.");
    EXPECT_TRUE(pixelSet(IconPlay, 1, 3) && pixelSet(IconPlay, 6, 3) && !pixelSet(IconPlay, 6, 0));
}

TEST_F(FontTest, AtlasOfTheBuiltInFont)
{
    Texture* font = DefaultFont_GetDefaultFont();
    ASSERT_NE(font, nullptr);
    // A second call must return the same texture, not build a new one.
    EXPECT_EQ(DefaultFont_GetDefaultFont(), font);
    EXPECT_EQ(font->width, 128);
    EXPECT_EQ(font->height, 64);
    EXPECT_EQ(font->format, ColorFormatGrayAlpha);
    SpriteAtlas* atlas = font->atlas;
    ASSERT_NE(atlas, nullptr);
    // 128 entries starting at code 32 match the 128 cells. du = 8/128 and dv = 8/64.
    EXPECT_EQ(atlas->uvCount, 128);
    EXPECT_EQ(atlas->firstCharacter, 32);
    EXPECT_FLOAT_EQ(atlas->du, 0.0625f);
    EXPECT_FLOAT_EQ(atlas->dv, 0.125f);
    EXPECT_FLOAT_EQ(atlas->aspect, 1.0f);
    Vector2 a = DefaultFont_GetTextureCoordinateGlyph('A');
    EXPECT_FLOAT_EQ(a.x, 0.0625f);
    // 0.625 equals 1 - 3 * 0.125, the lower edge of cell row 2 when v is counted upward from the
    // bottom of the picture.
    EXPECT_FLOAT_EQ(a.y, 0.625f);
    RectF icon = DefaultFont_GetUVRectIcon(atlas, IconPointerHead);
    // 0.75 is cell column 12. y 0 fits cell row 7 under the same upward count.
    EXPECT_FLOAT_EQ(icon.x, 0.75f);
    EXPECT_FLOAT_EQ(icon.y, 0.0f);
    EXPECT_FLOAT_EQ(icon.w, 0.0625f);
    // Codes 31, 160 and 200 lie outside 32..159 and must give an all-zero rectangle.
    for (int code : {31, 160, 200})
    {
        RectF none = DefaultFont_GetUVRectIcon(atlas, IconSymbol(code));
        EXPECT_EQ(none.x, 0.0f) << code;
        EXPECT_EQ(none.y, 0.0f) << code;
        EXPECT_EQ(none.w, 0.0f) << code;
        EXPECT_EQ(none.h, 0.0f) << code;
    }
}

TEST_F(FontTest, TextMatchesTheGlyphBitmaps)
{
    const char* text = "Hi, vorn!\n@{~}g";
    vorn_DrawText(text, 10, 100, 8, 0xFFCC00FFu);
    // Drawing text must switch off alpha test and texturing and unbind its texture.
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    TwoDCanvas want = TwoD_Filled(0, 70, 120, 40, Background);
    // The pen moves 8 pixels per character. A newline returns it to x 10 and drops the top by 8,
    // so "Hi, vorn!" ends at x 82 and "@{~}g" starts at top 92.
    int pen = 10, top = 100;
    for (const char* p = text; *p; p++)
    {
        if (*p == '\n')
        {
            pen = 10;
            top -= 8;
            continue;
        }
        TwoD_StampGlyph(want, uint8_t(*p), pen, top, 0, 0xFFCC00FFu);
        pen += 8;
    }
    // An empty string from TwoD_Compare means every pixel matched.
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(0, 70, 120, 40)), "");
}

TEST_F(FontTest, CodesWithoutACellStillAdvance)
{
    // A tab, two UTF-8 bytes and code 200 have no cell in the built-in font.
    vorn_DrawText("A\t\xC3\xA9Z\xC8Q", 10, 100, 8, 0xFFFFFFFFu);
    TwoDCanvas want = TwoD_Filled(0, 80, 100, 30, Background);
    TwoD_StampGlyph(want, 'A', 10, 100, 0, 0xFFFFFFFFu);
    // Each byte without a cell still advances 8 pixels: the tab takes x 18, the two UTF-8 bytes
    // take 26 and 34, Z is at 42, 0xC8 at 50 and Q at 58.
    TwoD_StampGlyph(want, 'Z', 42, 100, 0, 0xFFFFFFFFu);
    TwoD_StampGlyph(want, 'Q', 58, 100, 0, 0xFFFFFFFFu);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(0, 80, 100, 30)), "");
}

TEST_F(FontTest, ScaledTextAndAnAtlasFont)
{
    // Size 16: every texel is two by two pixels.
    Texture_DrawText(DefaultFont_GetDefaultFont(), 0xFFFFFFFFu, "R", 20, 100, 16);
    // Texel (x, y) counted from the top becomes the 2 by 2 block at x 20+2x and 20+2x+1, y 99-2y
    // and 98-2y. Window y grows upward.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            for (int d = 0; d < 4; d++)
                ASSERT_EQ(TestWindow_ReadPixel(20 + 2 * x + d % 2, 99 - 2 * y - d / 2),
                          pixelSet('R', x, y) ? 0xFFFFFFFFu : Background)
                    << x << ", " << y;

    // A font of aspect 0.5: cells 4 by 8 of a 2-cell picture, drawn at size 16
    // are 8 pixels wide each.
    uint8_t pixels[8 * 8 * 2];
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            pixels[(y * 8 + x) * 2] = 255;
            // Luminance is full everywhere. Alpha is full in columns 0 to 4, so cell 'a' (columns
            // 0 to 3) is solid and cell 'b' (columns 4 to 7) has only its first column set.
            pixels[(y * 8 + x) * 2 + 1] = x < 4 ? 255 : (x == 4 ? 255 : 0); // cell 1: one column
        }
    // Kept static so the texture is created once even when the test repeats, and the atlas check
    // below maps it only once.
    static Texture* narrow = Texture_CreateFromArray(8, 8, pixels, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE);
    if (narrow->atlas == nullptr)
        SpriteAtlas_MapSimple(narrow, 4, 8, 'a');
    TestWindow_Clear(Background);
    Texture_DrawText(narrow, 0x00FF00FFu, "ab", 100, 100, 16);
    // At size 16 and aspect 0.5 each glyph is 8 pixels wide. 'a' covers x 100 to 107, and 'b'
    // starts at 108, where its one texel column spans 2 pixels.
    for (int x = 100; x < 108; x++)
        EXPECT_EQ(TestWindow_ReadPixel(x, 90), 0x00FF00FFu) << x;
    EXPECT_EQ(TestWindow_ReadPixel(108, 90), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(109, 90), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(110, 90), Background);
    EXPECT_EQ(TestWindow_ReadPixel(116, 90), Background);

    // A line break moves down by the size (16), not by the glyph width (8):
    // a fills x 100 to 108, y 84 to 100; b's one column x 100 to 102, y 68 to 84.
    TestWindow_Clear(Background);
    Texture_DrawText(narrow, 0x00FF00FFu, "a\nb", 100, 100, 16);
    // The region x 96 to 112, y 60 to 104 holds both lines with margin.
    TwoDCanvas want = TwoD_Filled(96, 60, 16, 44, Background);
    for (int y = 68; y < 100; y++)
        for (int x = 100; x < (y >= 84 ? 108 : 102); x++)
            want.pixels[size_t(y - want.y0) * size_t(want.width) + size_t(x - want.x0)] = 0x00FF00FFu;
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(96, 60, 16, 44)), "");

    // A texture without an atlas draws nothing.
    static Texture* bare = Texture_GenerateCheckerBoard();
    TestWindow_Clear(Background);
    Texture_DrawText(bare, 0xFFFFFFFFu, "abc", 10, 100, 8);
    // An empty string must draw nothing either.
    Texture_DrawText(DefaultFont_GetDefaultFont(), 0xFFFFFFFFu, "", 10, 100, 8);
    EXPECT_EQ(TwoD_Compare(TwoD_Filled(0, 80, 60, 30, Background), TwoD_Read(0, 80, 60, 30)), "");
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(FontTest, TextShowsOnlyTexelsAboveTheAlphaThreshold)
{
    // One white 8 by 8 glyph whose columns run through alpha values on both
    // sides of 0.3, drawn one pixel a texel.
    const uint8_t alpha[8] = {0x00, 0x26, 0x40, 0x4A, 0x50, 0x60, 0x80, 0xFF};
    // Columns 0x4A (74/255, about 0.29) and below are hidden. 0x50 (80/255, about 0.31) and above
    // are shown.
    const bool shown[8] = {false, false, false, false, true, true, true, true};
    uint8_t pixels[8 * 8 * 2];
    // i % 8 is the column, so column x carries alpha[x] on every row.
    for (int i = 0; i < 64; i++)
    {
        pixels[i * 2] = 255;
        pixels[i * 2 + 1] = alpha[i % 8];
    }
    static Texture* faded = Texture_CreateFromArray(8, 8, pixels, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE);
    if (faded->atlas == nullptr)
        SpriteAtlas_MapSimple(faded, 8, 8, 'a');
    // At size 8 each texel is one pixel, and a glyph with top 100 covers y 92 to 99.
    Texture_DrawText(faded, 0xFF8000FFu, "a", 20, 100, 8);
    for (int x = 0; x < 8; x++)
        for (int y = 92; y < 100; y++)
            ASSERT_EQ(TestWindow_ReadPixel(20 + x, y), shown[x] ? 0xFF8000FFu : Background)
                << "alpha " << int(alpha[x]) << " at " << x << ", " << y;
}

TEST_F(FontTest, FormattedTextIsCutAt255Characters)
{
    // 300 characters at 2 pixels each would reach x 600 inside the 640-wide window, so cutting at
    // 255 leaves a visible gap.
    std::string blocks(300, char(IconBlock));
    Texture_DrawTextF(DefaultFont_GetDefaultFont(), 0xFFFFFFFFu, 0, 100, 2, "%s", blocks.c_str());
    // The last kept character, index 254, starts at x 508. Index 255 would start at 510, where
    // only the background is.
    EXPECT_EQ(TestWindow_ReadPixel(254 * 2, 99), 0xFFFFFFFFu);
    EXPECT_EQ(TestWindow_ReadPixel(255 * 2, 99), Background);
    EXPECT_EQ(TestWindow_ReadPixel(255 * 2 + 1, 99), Background);
}

TEST_F(FontTest, IconsTurnClockwise)
{
    // Five quarter turns is one full turn plus one, which also covers counts above 3.
    for (uint32_t turns : {0u, 1u, 2u, 3u, 5u})
    {
        SCOPED_TRACE(turns);
        TestWindow_Clear(Background);
        DefaultFont_DrawIconRotated(0xFF8000FFu, turns, IconPointerBody, 30, 60, 8);
        DefaultFont_DrawIconRotated(0x00FFFFFFu, turns, IconArrowRight, 50, 60, 8);
        TwoDCanvas want = TwoD_Filled(20, 40, 50, 30, Background);
        TwoD_StampGlyph(want, IconPointerBody, 30, 60, int(turns), 0xFF8000FFu);
        TwoD_StampGlyph(want, IconArrowRight, 50, 60, int(turns), 0x00FFFFFFu);
        EXPECT_EQ(TwoD_Compare(want, TwoD_Read(20, 40, 50, 30)), "");
    }
    TestWindow_Clear(Background);
    // The unrotated call must match a stamp with zero turns.
    DefaultFont_DrawIcon(0xFFFFFFFFu, IconPlay, 30, 60, 8);
    TwoDCanvas want = TwoD_Filled(20, 40, 30, 30, Background);
    TwoD_StampGlyph(want, IconPlay, 30, 60, 0, 0xFFFFFFFFu);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(20, 40, 30, 30)), "");
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // An icon without a cell draws nothing, but its colour is current after.
    TestWindow_Clear(Background);
    // Code 200 has no cell, but its colour must still be current afterwards.
    DefaultFont_DrawIconRotated(0x20406080u, 1, IconSymbol(200), 30, 60, 8);
    EXPECT_EQ(TwoD_Compare(TwoD_Filled(20, 40, 30, 30, Background), TwoD_Read(20, 40, 30, 30)), "");
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0x60 / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 0x80 / 255.0f);
}
