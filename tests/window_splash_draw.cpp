// Splash frames drawn into a 640 by 480 window and read back: the logo band,
// its lean, the colour sweep and its flip, the version lines, the hold prompt
// and its bar, the duration factor and the colours. The tests share the
// splash's animation state, which is never reset, and run in file order.
#include <gtest/gtest.h>

#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"

#include <GL/gl.h>
#include <math.h>

#include <vector>

static const int W = 640;
static const int H = 480;
static const uint32_t Background = 0x74569BFF;
static const uint32_t Light = 0xF7FFAEFF;
static const uint32_t Dim = 0xD8BFD8FF;

struct Frame
{
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y * W + x)];
    }
};

static Frame draw(bool showHoldA, float dt, float held, float* progress = nullptr)
{
    float p = DrawSplashScreen(showHoldA, dt, held);
    if (progress)
        *progress = p;
    Frame f;
    f.pixels = TestWindow_ReadFrame(W, H);
    return f;
}

static bool isLogo(uint32_t c)
{
    return c == Light || c == Dim;
}

static int countColor(const Frame& f, uint32_t color, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            n += f.at(x, y) == color;
    return n;
}

static int leftmostLogo(const Frame& f, int y)
{
    for (int x = 0; x < W; x++)
        if (isLogo(f.at(x, y)))
            return x;
    return -1;
}

static int rightmostLogo(const Frame& f, int y)
{
    for (int x = W - 1; x >= 0; x--)
        if (isLogo(f.at(x, y)))
            return x;
    return -1;
}

// The logo pixels of row y left of the first 30 % of its extent must all be
// `left`, those right of 70 % all `right`, and both parts must hold some.
static void expectSweepRow(const Frame& f, int y, uint32_t left, uint32_t right)
{
    int l = leftmostLogo(f, y), r = rightmostLogo(f, y);
    ASSERT_GE(l, 0);
    int leftCount = 0, rightCount = 0;
    for (int x = l; x <= r; x++)
    {
        uint32_t c = f.at(x, y);
        if (!isLogo(c))
            continue;
        if (x < l + (r - l) * 3 / 10)
        {
            EXPECT_EQ(c, left) << "x " << x << " y " << y;
            leftCount++;
        }
        else if (x > l + (r - l) * 7 / 10)
        {
            EXPECT_EQ(c, right) << "x " << x << " y " << y;
            rightCount++;
        }
    }
    EXPECT_GT(leftCount, 0);
    EXPECT_GT(rightCount, 0);
}

class SplashDraw : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        TestWindow_Open(W, H);
        // The splash lays itself out over the platform's viewport.
        Platform_SetWindowNameAndAspect("splash draw", ScreenAspect4x3);
    }
};

TEST_F(SplashDraw, LogoBandVersionLinesAndColourSweep)
{
    float p0 = 0.0f;
    Frame f = draw(false, 0.0f, 0.0f, &p0);
    EXPECT_EQ(p0, 0.0f);
    // Nothing outside the band from y 80 to 400 but the background.
    EXPECT_EQ(countColor(f, Background, 0, 0, W - 1, 78), W * 79);
    EXPECT_EQ(countColor(f, Background, 0, 402, W - 1, H - 1), W * (H - 402));
    // Before the first sweep the whole logo is dim; the text is light.
    int dim = countColor(f, Dim, 0, 80, W - 1, 400);
    EXPECT_GT(dim, 20000);
    EXPECT_EQ(countColor(f, Light, 0, 190, W - 1, 400), 0);
    // The version and platform lines: 16 pixels under the text line at y
    // 186.667, beside the second letter and under the last two.
    int text = countColor(f, Light, 0, 170, W - 1, 187);
    EXPECT_GT(text, 150);
    EXPECT_EQ(countColor(f, Light, 0, 80, W - 1, 169), 0);
    EXPECT_EQ(countColor(f, Light, 0, 170, 320, 187), 0);
    EXPECT_EQ(countColor(f, Light, 480, 170, W - 1, 187), 0);
    // Three quarters of the width, centred with its lean.
    int left = W, right = 0;
    for (int y = 80; y <= 400; y++)
    {
        int l = leftmostLogo(f, y), r = rightmostLogo(f, y);
        if (l >= 0)
            left = l < left ? l : left;
        right = r > right ? r : right;
    }
    EXPECT_GT(left, 40);
    EXPECT_LT(right, W - 40);
    EXPECT_GT(right - left, W / 2 + 100);
    // The strokes lean right: along the first column, x grows with y.
    int lean = leftmostLogo(f, 395) - leftmostLogo(f, 310);
    EXPECT_NEAR(lean, 75.79 * 85 / 320, 3.0);

    // Half a sweep: the left half of the logo light over the dim one.
    float p1 = 0.0f;
    f = draw(false, 0.5f, 0.0f, &p1);
    EXPECT_FLOAT_EQ(p1, 0.25f);
    expectSweepRow(f, 360, Light, Dim);
    expectSweepRow(f, 300, Light, Dim);

    // Past the end of the sweep the colours swap roles: the whole logo is
    // light and the dim one sweeps over it.
    f = draw(false, 0.6f, 0.0f);
    EXPECT_EQ(countColor(f, Dim, 0, 80, W - 1, 400), 0);
    EXPECT_EQ(countColor(f, Light, 0, 190, W - 1, 400), dim);
    float p2 = 0.0f;
    f = draw(false, 0.5f, 0.0f, &p2);
    EXPECT_FLOAT_EQ(p2, 0.8f);
    expectSweepRow(f, 360, Dim, Light);
}

TEST_F(SplashDraw, HoldPromptAndBarGrowWithTheHeldTime)
{
    struct Case
    {
        bool showHoldA;
        float held;
        int barEnd; // one past the bar's last column; 0 without a bar
    };
    const Case cases[] = {{false, 0.5f, 0}, {true, 0.0f, 0}, {true, 0.5f, 320}, {true, 1.0f, 380}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.held);
        Frame f = draw(c.showHoldA, 0.0f, c.held);
        // "Hold A to start" from (260, 72), 8 pixels high, 15 glyphs.
        int prompt = countColor(f, Light, 260, 64, 379, 72);
        if (c.showHoldA)
            EXPECT_GT(prompt, 60);
        else
            EXPECT_EQ(prompt, 0);
        EXPECT_EQ(countColor(f, Light, 0, 60, 259, 79), 0);
        // The bar: top-left corner (260, 56), 20 pixels high, 120 wide per second.
        int bar = countColor(f, Light, 0, 36, W - 1, 56);
        EXPECT_EQ(bar, c.barEnd ? (c.barEnd - 260) * 20 : 0);
        if (c.barEnd)
        {
            EXPECT_EQ(f.at(260, 36), Light);
            EXPECT_EQ(f.at(c.barEnd - 1, 55), Light);
            EXPECT_EQ(f.at(c.barEnd, 46), Background);
            EXPECT_EQ(f.at(259, 46), Background);
            EXPECT_EQ(f.at(300, 35), Background);
            EXPECT_EQ(f.at(300, 57), Background);
        }
    }
}

TEST_F(SplashDraw, DurationFactorScalesTheStepsAndIsKeptAboveZero)
{
    struct Case
    {
        float factor;
        float used; // the factor the steps are scaled by
        bool warned;
    };
    const Case cases[] = {{2.0f, 2.0f, false}, {0.0f, 0.1f, true}, {-3.0f, 0.1f, true}, {NAN, 0.1f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        std::string out = CaptureStdout([&] { SetSplashScreenDurationSeconds(c.factor); });
        EXPECT_EQ(out.find("[Warning] ") != std::string::npos, c.warned) << out;
        float before = 0.0f, after = 0.0f;
        draw(false, 0.0f, 0.0f, &before);
        for (int i = 0; i < 10; i++)
        {
            Frame f = draw(false, 0.016f, 0.0f, &after);
            // The sweep stays a number: the logo is still drawn in its two colours.
            ASSERT_GT(countColor(f, Dim, 0, 190, W - 1, 400) + countColor(f, Light, 0, 190, W - 1, 400),
                      20000);
        }
        EXPECT_NEAR(after - before, 10 * 0.016f * c.used * 0.5f, 1e-4f);
    }
    SetSplashScreenDurationSeconds(1.0f);
}

// Last: the application's colours cannot be taken back.
TEST_F(SplashDraw, ColoursComeFromThePaletteUntilTheApplicationSetsThem)
{
    Palette* palette = Palette_GetDefault();
    Palette_SetColor(palette, 1, 0x102030FF);
    EXPECT_EQ(draw(false, 0.0f, 0.0f).at(5, 5), 0x102030FFu);
    Palette_SetColor(palette, 1, Background);
    EXPECT_EQ(draw(false, 0.0f, 0.0f).at(5, 5), Background);

    SetSplashScreenColors(0x000000FF, 0x0000FFFF, 0x00FF00FF);
    Palette_SetColor(palette, 1, 0x102030FF);
    Frame f = draw(true, 0.0f, 0.5f);
    Palette_SetColor(palette, 1, Background);
    EXPECT_EQ(f.at(5, 5), 0x000000FFu);
    EXPECT_EQ(f.at(300, 46), 0x00FF00FFu);
    EXPECT_EQ(countColor(f, Dim, 0, 0, W - 1, H - 1) + countColor(f, Light, 0, 0, W - 1, H - 1), 0);
    EXPECT_GT(countColor(f, 0x0000FFFF, 0, 190, W - 1, 400) + countColor(f, 0x00FF00FF, 0, 190, W - 1, 400),
              20000);
}
