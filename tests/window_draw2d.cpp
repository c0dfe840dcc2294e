// 2D shapes and sprites in a real window: filled rectangles and outlines
// where the top-left convention puts them, lines, the line width reset, and
// sprite cells of a small atlas made here, alone and batched.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "testwindow.h"
#include "twodraster.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-sprite.h"
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-vectorfunctions.h"

static const uint32_t Background = 0x102030FFu;

class Draw2D : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(320, 240);
        TestWindow_Clear(Background);
    }
};

static void expectCurrentColor(color32 color)
{
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(c[i], float((color >> (24 - 8 * i)) & 0xFF) / 255.0f) << i;
}

static TwoDCanvas withBox(TwoDCanvas canvas, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            canvas.pixels[size_t(y - canvas.y0) * size_t(canvas.width) + size_t(x - canvas.x0)] = rgb | 0xFF;
    return canvas;
}

TEST_F(Draw2D, FilledRectanglesHangFromTheirTopLeftCorner)
{
    vorn_DrawRectangle(10, 100, 20, 30, 0xFF8040FFu);
    expectCurrentColor(0xFF8040FFu);
    TwoDCanvas want = withBox(TwoD_Filled(0, 60, 50, 50, Background), 10, 70, 30, 100, 0xFF8040FFu);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(0, 60, 50, 50)), "");

    // A negative height extends above y; the vector form matches the plain
    // one, its size's x the width and y the height.
    TestWindow_Clear(Background);
    vorn_DrawRectangle(60, 100, 10, -15, 0x00FF00FFu);
    vorn_DrawRectangleV(Vector2New(75, 100), Vector2New(12, 5), 0x0000FFFFu);
    want = withBox(TwoD_Filled(50, 80, 50, 50, Background), 60, 100, 70, 115, 0x00FF00FFu);
    want = withBox(want, 75, 95, 87, 100, 0x0000FFFFu);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(50, 80, 50, 50)), "");
}

TEST_F(Draw2D, OutlinesAndLines)
{
    Platform_SetWindowNameAndAspect("test", ScreenAspect4x3);
    Platform_ResizeWindow(320, 240);
    TestWindow_Set2D(320, 240);
    Viewport viewport = vorn_GetViewport();
    ASSERT_EQ(viewport.width, 320);
    // The library's own projection, whose 0.375 shift puts lines on pixels.
    vorn_InitOrthoProjection();
    vorn_DrawRectangleLines(10, 100, 20, 30, 0xFFFFFFFFu);
    expectCurrentColor(0xFFFFFFFFu);
    TwoDCanvas got = TwoD_Read(0, 60, 50, 50);
    for (int y = 72; y <= 98; y++)
    {
        EXPECT_EQ(TwoD_At(got, 10, y), 0xFFFFFFFFu) << y;
        EXPECT_EQ(TwoD_At(got, 30, y), 0xFFFFFFFFu) << y;
        EXPECT_EQ(TwoD_At(got, 20, y), Background) << y;
        EXPECT_EQ(TwoD_At(got, 9, y), Background) << y;
        EXPECT_EQ(TwoD_At(got, 31, y), Background) << y;
    }
    for (int x = 12; x <= 28; x++)
    {
        EXPECT_EQ(TwoD_At(got, x, 100), 0xFFFFFFFFu) << x;
        EXPECT_EQ(TwoD_At(got, x, 70), 0xFFFFFFFFu) << x;
        EXPECT_EQ(TwoD_At(got, x, 85), Background) << x;
        EXPECT_EQ(TwoD_At(got, x, 101), Background) << x;
        EXPECT_EQ(TwoD_At(got, x, 69), Background) << x;
    }

    vorn_DrawLine(40, 50, 90, 50, 0xFF0000FFu);
    vorn_DrawLineV(Vector2New(100, 10), Vector2New(100, 40), 0x00FF00FFu);
    expectCurrentColor(0x00FF00FFu);
    for (int x = 41; x < 89; x++)
        EXPECT_EQ(TestWindow_ReadPixel(x, 50), 0xFF0000FFu) << x;
    EXPECT_EQ(TestWindow_ReadPixel(60, 51), Background);
    for (int y = 11; y < 39; y++)
        EXPECT_EQ(TestWindow_ReadPixel(100, y), 0x00FF00FFu) << y;

    glLineWidth(2.0f);
    vorn_DrawRectangleLinesEx(Vector2New(150, 100), Vector2New(30, 12), 3.0f, 0xFFFF00FFu);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(TestWindow_ReadPixel(160, 100), 0xFFFF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(160, 101), 0xFFFF00FFu) << "three pixels wide";
    EXPECT_EQ(TestWindow_ReadPixel(160, 99), 0xFFFF00FFu) << "three pixels wide";
    // 30 wide, 12 high: the right side at x 180, the bottom at y 88.
    EXPECT_EQ(TestWindow_ReadPixel(180, 94), 0xFFFF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(165, 88), 0xFFFF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(165, 94), Background);
    EXPECT_EQ(TestWindow_ReadPixel(162, 94), Background);
    TestWindow_Set2D(320, 240);
}

// A 32 by 16 sheet of two 16 by 16 cells: cell 0 (left) is red over green,
// cell 1 (right) has four quadrants: blue, white top; yellow, magenta bottom.
static Texture* sheet()
{
    static Texture* texture = nullptr;
    if (texture != nullptr)
        return texture;
    static uint8_t pixels[32 * 16 * 4];
    for (int y = 0; y < 16; y++) // y from the bottom row
        for (int x = 0; x < 32; x++)
        {
            uint32_t c;
            if (x < 16)
                c = y >= 8 ? 0xFF0000FFu : 0x00FF00FFu;
            else
                c = y >= 8 ? (x < 24 ? 0x0000FFFFu : 0xFFFFFFFFu) : (x < 24 ? 0xFFFF00FFu : 0xFF00FFFFu);
            for (int k = 0; k < 4; k++)
                pixels[(y * 32 + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
    texture = Texture_CreateFromArray(32, 16, pixels, GL_RGBA, GL_UNSIGNED_BYTE);
    SpriteAtlas_MapSimple(texture, 16, 16, 0);
    return texture;
}

static TwoDCanvas expectedCellOne(int x, int y, int size, uint32_t tint)
{
    TwoDCanvas want = TwoD_Filled(x - 4, y - size - 4, size + 8, size + 8, Background);
    int h = size / 2;
    uint32_t quad[4] = {0xFFFF00FFu, 0xFF00FFFFu, 0x0000FFFFu,
                        0xFFFFFFFFu}; // bottom-left, bottom-right, top...
    for (int i = 0; i < 4; i++)
    {
        uint32_t c = quad[i] & tint;
        want = withBox(want, x + (i % 2) * h, y - size + (i / 2) * h, x + (i % 2) * h + h,
                       y - size + (i / 2) * h + h, c);
    }
    return want;
}

TEST_F(Draw2D, SpriteCellsAloneAndBatched)
{
    Texture* texture = sheet();
    Texture_DrawSprite(texture, 1, 50, 100, 0xFFFFFFFFu, 2.0f);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    expectCurrentColor(0xFFFFFFFFu);
    EXPECT_EQ(TwoD_Compare(expectedCellOne(50, 100, 32, 0xFFFFFFFFu), TwoD_Read(46, 64, 40, 40)), "");

    // The colour tints the texels; a batch draws the same pixels.
    TestWindow_Clear(Background);
    Texture_BeginSpriteBatch(texture);
    Texture_DrawBatchedSprite(texture, 1, 150, 100, 0xFF0000FFu, 1.0f);
    Texture_DrawBatchedSprite(texture, 0, 200, 100, 0xFFFFFFFFu, 1.0f);
    Texture_DrawBatchedSprite(texture, 9, 250, 100, 0xFFFFFFFFu, 1.0f); // no such cell
    Texture_EndSpriteBatch();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(TwoD_Compare(expectedCellOne(150, 100, 16, 0xFF0000FFu), TwoD_Read(146, 80, 24, 24)), "");
    TwoDCanvas cellZero = withBox(TwoD_Filled(196, 80, 24, 24, Background), 200, 92, 216, 100, 0xFF0000FFu);
    cellZero = withBox(cellZero, 200, 84, 216, 92, 0x00FF00FFu);
    EXPECT_EQ(TwoD_Compare(cellZero, TwoD_Read(196, 80, 24, 24)), "");
    EXPECT_EQ(TwoD_Compare(TwoD_Filled(240, 70, 40, 40, Background), TwoD_Read(240, 70, 40, 40)), "");
}

TEST_F(Draw2D, SpritesThatDrawNothing)
{
    Texture* texture = sheet();
    Texture_DrawSprite(texture, 2, 50, 100, 0x20406080u, 1.0f); // past the last cell
    expectCurrentColor(0x20406080u);
    Texture_DrawSprite(texture, 1, 90, 100, 0xFFFFFFFFu, 0.0f); // no area
    EXPECT_EQ(TwoD_Compare(TwoD_Filled(40, 70, 80, 40, Background), TwoD_Read(40, 70, 80, 40)), "");

    // Without an atlas no GL call is made at all: the current colour and the
    // texture switch stay as they were.
    static Texture* bare = Texture_GenerateCheckerBoard();
    vorn_glColor32(0x4080BFFFu);
    glEnable(GL_TEXTURE_2D);
    Texture_DrawSprite(bare, 0, 50, 100, 0xFFFFFFFFu, 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glDisable(GL_TEXTURE_2D);
    expectCurrentColor(0x4080BFFFu);
}
