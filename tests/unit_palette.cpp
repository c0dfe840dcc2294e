// Palettes: the built-in ones, wrapping lookups, counts that do not fit, and
// palettes read from the bottom row of PNG pictures.
#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"
#include "twodpattern.h"
#include "vorn/vorn-palette.h"

// Joins VORN_TEST_DATA, the png folder and the file name into the path of a picture fixture.
static std::string fixture(const char* name)
{
    return std::string(VORN_TEST_DATA) + "/png/" + name;
}

// Packs pattern pixel (x, yTop) as 0xRRGGBBAA, with channel 0 in the top byte. Alpha comes from
// channel 3, or is 0xFF when alpha is false. yTop counts rows from the top of the picture.
static color32 patternColor(int x, int yTop, bool alpha)
{
    return (uint32_t(TwoD_PatternByte(x, yTop, 0)) << 24) | (uint32_t(TwoD_PatternByte(x, yTop, 1)) << 16) |
           (uint32_t(TwoD_PatternByte(x, yTop, 2)) << 8) | (alpha ? TwoD_PatternByte(x, yTop, 3) : 0xFFu);
}

TEST(Palette, BuiltInPalettesAndWrappingLookups)
{
    Palette* standard = Palette_GetDefault();
    Palette* debug = Palette_GetDebug();
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(debug, nullptr);
    // A second call gives back the same pointer, so each built-in palette is one shared object and
    // is not created again on each call.
    EXPECT_EQ(Palette_GetDefault(), standard);
    EXPECT_EQ(Palette_GetDebug(), debug);
    EXPECT_NE(standard, debug);
    EXPECT_EQ(Palette_GetColorAmount(standard), 8);
    EXPECT_EQ(Palette_GetColor(standard, 0), 0x484848FFu);
    EXPECT_EQ(Palette_GetColor(standard, 7), 0x7D7A76FFu);
    // The standard palette holds 8 colours, so index 9 reads slot 1 (9 % 8).
    EXPECT_EQ(Palette_GetColor(standard, 9), 0x74569BFFu);
    EXPECT_EQ(Palette_GetColor(debug, 0), 0x000000FFu);
    EXPECT_EQ(Palette_GetColor(debug, 4), 0xFF5555FFu);
    EXPECT_EQ(Palette_GetColor(debug, 255), 0xFFFFFFFFu);
}

TEST(Palette, CreatedPalettesCopyAndWrapWrites)
{
    color32 colors[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Palette* palette = Palette_Create(colors, 8);
    ASSERT_NE(palette, nullptr);
    colors[0] = 99; // the palette holds its own copy
    EXPECT_EQ(Palette_GetColor(palette, 0), 1u);
    // Writes wrap like reads: index 10 in an 8-colour palette lands in slot 2, the slot read back
    // on the next line.
    Palette_SetColor(palette, 10, 0xABCDEF01u);
    EXPECT_EQ(Palette_GetColor(palette, 2), 0xABCDEF01u);
    Palette_Delete(palette);

    Palette* empty = Palette_CreateEmpty(255);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Palette_GetColorAmount(empty), 255);
    Palette_SetColor(empty, 254, 7);
    EXPECT_EQ(Palette_GetColor(empty, 254), 7u);
    // With 255 colours, index 255 wraps to slot 0.
    EXPECT_EQ(Palette_GetColor(empty, 255), Palette_GetColor(empty, 0));
    Palette_Delete(empty);
    // Deleting null must be accepted without a crash.
    Palette_Delete(nullptr);
}

TEST(Palette, CountsThatDoNotFitAreRefused)
{
    // Static, so the 300 colours are zeroed and kept off the stack; only the counts matter here.
    static color32 many[300];
    for (int64_t count : {0, 256, 300, -1})
    {
        SCOPED_TRACE(count);
        // Both start as a non-null sentinel, so a null afterwards proves that the call itself
        // returned null.
        Palette* a = reinterpret_cast<Palette*>(1);
        Palette* b = reinterpret_cast<Palette*>(1);
        std::string log = CaptureStdout(
            [&]
            {
                // Palette_Create takes an unsigned count, so -1 is sent only to
                // Palette_CreateEmpty and a is set to null by hand.
                if (count >= 0)
                    a = Palette_Create(many, uint32_t(count));
                else
                    a = nullptr;
                b = Palette_CreateEmpty(int32_t(count));
            });
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        // Each refused count must log a line tagged "[Error] ".
        EXPECT_NE(log.find("[Error] "), std::string::npos);
    }
}

TEST(Palette, FromPictureBottomRow)
{
    Palette* rgb = Palette_FromPNG(fixture("palette4x1.png").c_str());
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(Palette_GetColorAmount(rgb), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Palette_GetColor(rgb, uint8_t(i)), patternColor(i, 0, false)) << i;
    Palette_Delete(rgb);

    // Two rows: the colours come from the bottom one, with their alpha.
    Palette* rgba = Palette_FromPNG(fixture("palette4x2rgba.png").c_str());
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(Palette_GetColorAmount(rgba), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Palette_GetColor(rgba, uint8_t(i)), patternColor(i, 1, true)) << i;
    Palette_Delete(rgba);

    Palette* gray = Palette_FromPNG(fixture("gray.png").c_str());
    ASSERT_NE(gray, nullptr);
    // gray.png is 5 by 3, so its bottom row is yTop 2. The one gray value fills red, green and
    // blue, and alpha is 0xFF.
    uint8_t g = TwoD_PatternByte(3, 2, 0);
    EXPECT_EQ(Palette_GetColor(gray, 3), (uint32_t(g) << 24) | (g << 16) | (g << 8) | 0xFFu);
    Palette_Delete(gray);

    Palette* widest = Palette_FromPNG(fixture("palette255.png").c_str());
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(Palette_GetColorAmount(widest), 255);
    EXPECT_EQ(Palette_GetColor(widest, 254), patternColor(254, 0, false));
    // 255 pixels is the widest accepted picture, and index 255 wraps back to the colour of pixel
    // 0.
    EXPECT_EQ(Palette_GetColor(widest, 255), patternColor(0, 0, false));
    Palette_Delete(widest);
}

TEST(Palette, UnusablePicturesGiveNull)
{
    Palette* tooWide = reinterpret_cast<Palette*>(1);
    // A picture 256 pixels wide has one colour more than a palette can hold, so it is refused with
    // a log that names its width.
    std::string log = CaptureStdout([&] { tooWide = Palette_FromPNG(fixture("palette256.png").c_str()); });
    EXPECT_EQ(tooWide, nullptr);
    EXPECT_NE(log.find("palette256.png is 256 pixels wide"), std::string::npos);

    Palette* missing = reinterpret_cast<Palette*>(1);
    log = CaptureStdout([&] { missing = Palette_FromPNG("tests/data/png/none.png"); });
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(log.find("Could not read PNG file tests/data/png/none.png: No such file or directory\n"),
              std::string::npos);
}
