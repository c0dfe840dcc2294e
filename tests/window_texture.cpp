// Textures in a real window: quads land at x to x + w and y - h to y,
// upright, exact to the pixel with nearest filtering; PNG files upload the
// right way up; the checkerboard stands in for missing files; generated
// textures, modes, and uploads that ignore a script's pixel-store state.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "testwindow.h"
#include "twodpattern.h"
#include "twodraster.h"
#include "vorn/vorn-png.h"
#include "vorn/vorn-texture.h"

// Fixture for every test below: opens a 320 by 240 window and clears it to 0x000080FF, the
// background colour each pixel comparison expects outside the drawn area.
class TextureTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(320, 240);
        TestWindow_Clear(0x000080FFu);
    }
};

// Reads one GL integer state; the value starts at 0, so a query that writes nothing reads as 0.
static GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Binds the texture only for the query and then binds 0 again, so reading a parameter never leaves
// a texture bound for the binding checks that follow.
static GLint parameter(const Texture* texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Reads level 0 back as tightly packed bytes. Pack alignment 1 keeps rows unpadded: a 37-texel
// luminance row is 37 bytes, where alignment 4 would write 40 and overrun the vector. Pack
// alignment stays at 1 afterwards.
static std::vector<uint8_t> texels(const Texture* texture, GLenum format, int channels)
{
    std::vector<uint8_t> bytes(size_t(texture->width) * size_t(texture->height) * size_t(channels));
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// State each draw must leave behind: texturing off, no texture bound, and the current colour back
// to white, whose four components sum to exactly 4.
static void expectDrawStateReset()
{
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 4.0f);
}

// Four by two texels, bottom row first: the bottom row red, green, blue,
// white and the top row cyan, magenta, yellow, gray.
static const uint32_t quadColors[8] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF,
                                       0x00FFFFFF, 0xFF00FFFF, 0xFFFF00FF, 0x808080FF};

TEST_F(TextureTest, QuadCoversItsRectangleUprightAndExact)
{
    uint8_t pixels[8 * 4];
    // Splits each 0xRRGGBBAA colour into bytes in R, G, B, A order: shift 24 - 8c selects byte c
    // from the top, so 0xFF00FFFF gives FF, 00, FF, FF.
    for (int i = 0; i < 8; i++)
        for (int c = 0; c < 4; c++)
            pixels[i * 4 + c] = uint8_t(quadColors[i] >> (24 - 8 * c));
    Texture* texture = Texture_CreateFromArray(4, 2, pixels, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture->format, ColorFormatRGBA);
    EXPECT_EQ(texture->aspect, 1.0f);
    // A non-white current colour: the exact comparison below passes only if the draw does not tint
    // the texels with it.
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
    // Rectangle (40, 100, 40, 20) covers x 40 to 80 and y 80 to 100, so each of the 4 by 2 texels
    // fills a 10 by 10 block.
    Texture_DrawRectF(texture, RectF_Create(40, 100, 40, 20)); // 10 by 10 pixels per texel
    expectDrawStateReset();

    // The read area adds a 10-pixel margin on every side, so any spill outside the rectangle shows
    // up as a mismatch against the background.
    TwoDCanvas got = TwoD_Read(30, 70, 60, 40);
    TwoDCanvas want = TwoD_Filled(30, 70, 60, 40, 0x000080FFu);
    // Texel row 0 (the bottom row) lands at y 80 to 89. For example, pixel (65, 93) maps to index
    // (13 / 10) * 4 + 25 / 10 = 6, which is yellow.
    for (int y = 80; y < 100; y++)
        for (int x = 40; x < 80; x++)
            want.pixels[size_t(y - 70) * 60 + size_t(x - 30)] =
                quadColors[((y - 80) / 10) * 4 + (x - 40) / 10];
    // An empty report from TwoD_Compare means every pixel matched.
    EXPECT_EQ(TwoD_Compare(want, got), "");
    Texture_Destroy(texture);
}

TEST_F(TextureTest, PictureFromFileStandsUpright)
{
    Texture* texture = nullptr;
    // Captures stdout so the loader's size message can be checked.
    std::string log = CaptureStdout(
        [&]
        {
            texture = Texture_LoadFile((std::string(VORN_TEST_DATA) + "/png/rgb.png").c_str(),
                                       TextureFilterNearest);
        });
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(log.find("Loaded image to texture size 5 3\n"), std::string::npos);
    EXPECT_EQ(texture->width, 5);
    EXPECT_EQ(texture->height, 3);
    EXPECT_EQ(texture->format, ColorFormatRGB);
    EXPECT_FLOAT_EQ(texture->aspect, 5.0f / 3.0f);
    EXPECT_EQ(uint32_t(integer(GL_TEXTURE_BINDING_2D)), texture->glName) << "a new texture stays bound";

    // Drawn at (2, 10) scaled by 4: x 8 to 28, y 28 to 40, 4 pixels a texel.
    glPushMatrix();
    Texture_Draw(texture, 2, 10, 4);
    // m[0] of the modelview matrix is the x scale; the draw leaves 4 there, and the push and pop
    // keep that scale from reaching later draws.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 4.0f) << "the scale stays on the matrix";
    glPopMatrix();
    expectDrawStateReset();

    // Reads x 4 to 32 and y 24 to 44, a 4-pixel margin around the drawn 8 to 28 by 28 to 40.
    TwoDCanvas got = TwoD_Read(4, 24, 28, 20);
    TwoDCanvas want = TwoD_Filled(4, 24, 28, 20, 0x000080FFu);
    for (int y = 28; y < 40; y++)
        for (int x = 8; x < 28; x++)
        {
            // yTop counts texel rows from the picture's top: y 36 to 39 gives 0 and y 28 to 31
            // gives 2. The file's first row therefore has to appear highest in the window.
            int tx = (x - 8) / 4, yTop = (39 - y) / 4;
            want.pixels[size_t(y - 24) * 28 + size_t(x - 4)] =
                (uint32_t(TwoD_PatternByte(tx, yTop, 0)) << 24) |
                (uint32_t(TwoD_PatternByte(tx, yTop, 1)) << 16) |
                (uint32_t(TwoD_PatternByte(tx, yTop, 2)) << 8) | 0xFF;
        }
    EXPECT_EQ(TwoD_Compare(want, got), "");
    Texture_Destroy(texture);
}

TEST_F(TextureTest, MissingFileGivesTheCheckerboard)
{
    Texture* texture = nullptr;
    // The path does not exist, so the loader has to fall back and log why.
    std::string log =
        CaptureStdout([&] { texture = Texture_LoadFile("assets/none.png", TextureFilterLinear); });
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(log.find("Loading image assets/none.png\n"), std::string::npos);
    EXPECT_NE(log.find("Loading Png file assets/none.png\n"), std::string::npos);
    EXPECT_NE(log.find("Could not read PNG file assets/none.png: No such file or directory\n"),
              std::string::npos);
    // The fallback must not print the success line.
    EXPECT_EQ(log.find("Loaded image to texture size"), std::string::npos);
    EXPECT_EQ(texture->width, 8);
    EXPECT_EQ(texture->height, 8);
    EXPECT_EQ(texture->format, ColorFormatGrayAlpha);
    // A 16 by 16 rectangle at x 100 and y 100 to 116 gives 2 pixels per texel. The lower-left
    // pixel of each block is sampled, with even x + y expected white.
    Texture_DrawRectF(texture, RectF_Create(100, 116, 16, 16));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(TestWindow_ReadPixel(100 + 2 * x, 100 + 2 * y),
                      (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0x000000FFu)
                << x << ", " << y;
    Texture_Destroy(texture);
}

TEST_F(TextureTest, GeneratedTextures)
{
    // Expected texels are FF in the red position (i % 3 == 0) and 55 in green and blue.
    Texture* color = Texture_GenerateColorTexture(0xFF5555FFu);
    EXPECT_EQ(color->width, 2);
    EXPECT_EQ(color->format, ColorFormatRGB);
    std::vector<uint8_t> rgb = texels(color, GL_RGB, 3);
    for (size_t i = 0; i < rgb.size(); i++)
        EXPECT_EQ(rgb[i], i % 3 == 0 ? 0xFF : 0x55) << i;

    // Same size and seed must give identical bytes; a different seed must give different ones.
    Texture* a = Texture_GenerateNoiseTexture(37, 11, 1234);
    Texture* b = Texture_GenerateNoiseTexture(37, 11, 1234);
    Texture* c = Texture_GenerateNoiseTexture(37, 11, 99);
    EXPECT_EQ(a->format, ColorFormatGray);
    std::vector<uint8_t> na = texels(a, GL_LUMINANCE, 1), nb = texels(b, GL_LUMINANCE, 1),
                         nc = texels(c, GL_LUMINANCE, 1);
    EXPECT_EQ(na, nb);
    EXPECT_NE(na, nc);
    int distinct = 0;
    for (size_t i = 0; i < na.size(); i++)
    {
        EXPECT_LT(na[i], 255);
        // Counts neighbours that differ. There are 37 * 11 = 407 texels, so more than 300 allows
        // at most about 106 equal adjacent pairs.
        distinct += i > 0 && na[i] != na[i - 1];
    }
    EXPECT_GT(distinct, 300);

    uint8_t alpha[4] = {1, 2, 3, 4};
    // An alpha-only array is expected to come out as RGBA, and a luminance array as Gray.
    Texture* fromAlpha = Texture_CreateFromArray(2, 2, alpha, GL_ALPHA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(fromAlpha->format, ColorFormatRGBA);
    uint8_t gray[4] = {1, 2, 3, 4};
    Texture* fromGray = Texture_CreateFromArray(2, 2, gray, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    EXPECT_EQ(fromGray->format, ColorFormatGray);
    for (Texture* t : {color, a, b, c, fromAlpha, fromGray})
        Texture_Destroy(t);
}

TEST_F(TextureTest, FilterAndWrapModes)
{
    Texture* texture = Texture_GenerateCheckerBoard();
    // Mode-to-filter table: 9 is outside the modes and reads as linear, and the mipmap modes 2 to
    // 5 still report the plain nearest or linear filter for both min and mag.
    struct
    {
        uint32_t mode;
        GLint filter;
    } const filters[] = {{0, GL_NEAREST}, {1, GL_LINEAR},  {9, GL_LINEAR}, {2, GL_NEAREST},
                         {3, GL_LINEAR},  {4, GL_NEAREST}, {5, GL_LINEAR}};
    for (auto f : filters)
    {
        Texture_SetFilterMode(texture, f.mode);
        // Setting a mode must leave no texture bound.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), f.filter) << f.mode;
        EXPECT_EQ(parameter(texture, GL_TEXTURE_MAG_FILTER), f.filter) << f.mode;
    }
    struct
    {
        uint32_t mode;
        GLint wrap;
    } const wraps[] = {{1, GL_REPEAT}, {2, GL_MIRRORED_REPEAT}, {7, GL_CLAMP}, {0, GL_CLAMP}};
    for (auto w : wraps)
    {
        Texture_SetWrapMode(texture, w.mode);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_S), w.wrap) << w.mode;
        EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_T), w.wrap) << w.mode;
    }
    // A mipmapped mode must still draw the picture, not an incomplete texture.
    Texture_SetFilterMode(texture, TextureFilterNearestMipmapNearest);
    // 2 pixels per texel, so (200, 200) lies in texel (0, 0), white, and (202, 200) lies in texel
    // (1, 0), black.
    Texture_DrawRectF(texture, RectF_Create(200, 216, 16, 16));
    EXPECT_EQ(TestWindow_ReadPixel(200, 200), 0xFFFFFFFFu);
    EXPECT_EQ(TestWindow_ReadPixel(202, 200), 0x000000FFu);
    Texture_Destroy(texture);
}

TEST_F(TextureTest, LoadersUploadWithTheFilterAsked)
{
    struct
    {
        TextureFilterMode mode;
        GLint filter;
    } const cases[] = {{TextureFilterNearest, GL_NEAREST}, {TextureFilterLinear, GL_LINEAR}};
    for (auto k : cases)
    {
        // Labels any failure with the filter mode being tried.
        SCOPED_TRACE(k.mode);
        Texture* fromFile = nullptr;
        CaptureStdout(
            [&]
            { fromFile = Texture_LoadFile((std::string(VORN_TEST_DATA) + "/png/rgb.png").c_str(), k.mode); });
        // The test frees the generated image right after loading, so the texture must not depend
        // on it.
        PNGFile* image = PNG_GenerateColorImage(0x336699FFu);
        Texture* fromImage = Texture_LoadPNG(image, k.mode);
        PNG_DeleteData(image);
        free(image);
        for (const Texture* texture : {fromFile, fromImage})
        {
            EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), k.filter);
            EXPECT_EQ(parameter(texture, GL_TEXTURE_MAG_FILTER), k.filter);
        }
        Texture_Destroy(fromFile);
        Texture_Destroy(fromImage);
    }
}

TEST_F(TextureTest, UploadIgnoresTheCallersPixelStore)
{
    // Unpack state far from the defaults: if the upload honoured a row length of 1000 and 50
    // skipped rows, it would read well past the 27-byte array.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1000);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 50);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 7);
    uint8_t pixels[3 * 3 * 3];
    // Values i * 9 reach at most 234 and are all distinct, so any shuffle or skip shows in the
    // readback.
    for (int i = 0; i < 27; i++)
        pixels[i] = uint8_t(i * 9);
    Texture* texture = Texture_CreateFromArray(3, 3, pixels, GL_RGB, GL_UNSIGNED_BYTE);
    // The caller's unpack settings must survive the upload unchanged.
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 1000);
    EXPECT_EQ(integer(GL_UNPACK_SKIP_ROWS), 50);
    EXPECT_EQ(integer(GL_UNPACK_SKIP_PIXELS), 7);
    // Restores the GL defaults before the readback, which sets only the pack state.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<uint8_t> got = texels(texture, GL_RGB, 3);
    EXPECT_EQ(got, std::vector<uint8_t>(pixels, pixels + 27));
    Texture_Destroy(texture);
}

TEST_F(TextureTest, NullImageEndsTheProgram)
{
    // Runs the call in a child process, which is expected to end without a normal exit after
    // printing the assertion message.
    ChildResult child = RunInChild([] { Texture_LoadPNG(nullptr, TextureFilterNearest); }, "\n");
    EXPECT_FALSE(child.exited);
    EXPECT_NE(child.out.find("Assert failed! source/cross/vorn-texture.cpp:"), std::string::npos);
    EXPECT_NE(child.out.find("Texture_LoadPNG got nullptr for png\n"), std::string::npos);
}
