// vorn-splash: the splash screen's drawing: the logo's glyphs and layout, its
// colour sweep, the version and platform lines and the hold-A prompt.
#include "vorn/vorn-splash.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <math.h>

// One column of a stroke set: where its stroke starts and how long it is,
// both along the column's slanted axis from the band's top, in lineHeight
// units. The band is 24 units deep; the letters keep to the upper 16 so the
// version text fits under the last two.
typedef uint8_t Column[2];

struct StrokeSet
{
    const Column* columns;
    uint8_t count;
};

// A letter whose columns need more than one stroke is drawn as several
// stroke sets from the same x. An empty trailing column spaces the letters.
struct Letter
{
    StrokeSet sets[2];
    uint8_t setCount;
};

static const Column vColumns[] = {{0, 8}, {4, 8}, {10, 6}, {4, 8}, {0, 8}, {0, 0}};
static const Column oColumns[] = {{2, 12}, {0, 3}, {0, 3}, {2, 12}, {0, 0}};
static const Column oBottom[] = {{0, 0}, {13, 3}, {13, 3}};
static const Column rColumns[] = {{0, 16}, {0, 3}, {1, 3}, {0, 0}};
static const Column nColumns[] = {{0, 16}, {0, 3}, {0, 3}, {2, 14}};

static const Letter logo[4] = {
    {{{vColumns, 6}}, 1},
    {{{oColumns, 5}, {oBottom, 3}}, 2},
    {{{rColumns, 4}}, 1},
    {{{nColumns, 4}}, 1},
};

static const float MinimumDuration = 0.1f;

static float durationSeconds_ = 1.0f;
static bool customColors = false;
static color32 bgColor;
static color32 textDimColor;
static color32 textLightColor;
static float areaBottom;
static float areaTop;
static float lineWidth;
static float lineHeight;
static float animationProgress;
static float drawCounter_;
static bool logoColorGrey_;

void SetSplashScreenDurationSeconds(float factor)
{
    // Below zero the animation would run backwards and at zero the sweep
    // divides zero by zero: either way the splash would never end.
    if (!(factor > 0.0f))
    {
        Log_WarningF("Splash screen duration %f is not above 0, using %.1f\n", static_cast<double>(factor),
                     static_cast<double>(MinimumDuration));
        factor = MinimumDuration;
    }
    durationSeconds_ = factor;
}

void SetSplashScreenColors(color32 background, color32 dim, color32 light)
{
    bgColor = background;
    textDimColor = dim;
    textLightColor = light;
    customColors = true;
}

// A letter is as many columns wide as its widest stroke set.
static uint8_t letterColumns(const Letter& letter)
{
    uint8_t widest = 0;
    for (uint8_t s = 0; s < letter.setCount; s++)
        widest = letter.sets[s].count > widest ? letter.sets[s].count : widest;
    return widest;
}

static float logoColumns(void)
{
    float total = 0.0f;
    for (const Letter& letter : logo)
        total += static_cast<float>(letterColumns(letter));
    return total;
}

static Vector2 along(Vector2 point, Vector2 direction, float distance)
{
    return Vector2New(point.x + direction.x * distance, point.y + direction.y * distance);
}

// With animated set, only the first budget columns are drawn, the last of
// them as wide as the budget's fraction.
static float DrawLetter(float x, const Column* columns, uint8_t count, color32 color, float slant,
                        bool animated, float budget)
{
    glBegin(GL_QUADS);
    vorn_glColor32(color);
    if (!animated)
        budget = static_cast<float>(count);
    float c = x;
    for (uint8_t i = 0; i < count; i++)
    {
        if (budget > 0.0f)
        {
            float fill = clampF(budget, 0.0f, 1.0f);
            Vector2 top = Vector2New(c + slant, areaTop);
            Vector2 bottom = Vector2New(c, areaBottom);
            Vector2 d = Vector2New(bottom.x - top.x, bottom.y - top.y);
            float length = sqrtf(d.x * d.x + d.y * d.y);
            d = length > 0.0f ? Vector2New(d.x / length, d.y / length) : Vector2New(0.0f, 0.0f);
            Vector2 p1 = along(top, d, columns[i][0] * lineHeight);
            Vector2 p2 = along(p1, d, columns[i][1] * lineHeight);
            float w = fill * lineWidth;
            glVertex2f(p1.x, p1.y);
            glVertex2f(p2.x, p2.y);
            glVertex2f(p2.x + w, p2.y);
            glVertex2f(p1.x + w, p1.y);
            budget -= 1.0f;
        }
        // Neighbouring columns overlap by a pixel so no seam shows between them.
        c += lineWidth - 1.0f;
    }
    glEnd();
    return c - x;
}

// Returns the x where the text column begins, beside the second letter.
static float DrawLetters(float x, float slant, color32 color, bool animated, float budget)
{
    float textX = x;
    for (int32_t l = 0; l < 4; l++)
    {
        const Letter& letter = logo[l];
        float widest = 0.0f;
        for (uint8_t s = 0; s < letter.setCount; s++)
        {
            const StrokeSet& set = letter.sets[s];
            widest = maxF(widest, DrawLetter(x, set.columns, set.count, color, slant, animated, budget));
        }
        x += widest;
        budget -= static_cast<float>(letterColumns(letter));
        if (l == 1)
            textX = x + lineWidth;
    }
    return textX;
}

float DrawSplashScreen(bool showHoldA, float deltaSeconds, float heldSeconds)
{
    vorn_InitOrthoProjection();
    Texture* font = DefaultFont_GetDefaultFont();
    if (!customColors)
    {
        Palette* palette = Palette_GetDefault();
        bgColor = Palette_GetColor(palette, 1);
        textLightColor = Palette_GetColor(palette, 3);
        textDimColor = Palette_GetColor(palette, 5);
    }
    vorn_glClearColor32(bgColor);
    vorn_glClear(GL_COLOR_BUFFER_BIT);

    uint16_t width16 = static_cast<uint16_t>(vorn_GetScreenWidth());
    float w = static_cast<float>(width16);
    float h = static_cast<float>(static_cast<uint16_t>(vorn_GetScreenHeight()));
    float band = h / 6.0f * 4.0f;
    areaBottom = (h - band) * 0.5f;
    areaTop = band + areaBottom;
    float columns = logoColumns();
    lineWidth = 0.25f * w * 3.0f / columns;
    lineHeight = band / 3.0f * 0.125f;
    float textY = band / 3.0f + areaBottom;
    float slant = 3.0f * lineWidth;
    float startX = (w - (columns * lineWidth + 3.0f * lineWidth)) * 0.5f;

    float step = deltaSeconds * durationSeconds_;
    animationProgress += step;
    drawCounter_ += step;
    if (drawCounter_ > durationSeconds_)
    {
        drawCounter_ = 0.0f;
        logoColorGrey_ = !logoColorGrey_;
    }
    float sweep = drawCounter_ / durationSeconds_;

    color32 colorA = logoColorGrey_ ? textLightColor : textDimColor;
    color32 colorB = logoColorGrey_ ? textDimColor : textLightColor;
    float textX = DrawLetters(startX, slant, colorA, false, 0.0f);
    DrawLetters(startX, slant, colorB, true, sweep * columns);

    Texture_DrawText(font, textLightColor, "0.100.5-quillbrook", textX, textY, 8.0f);
    Texture_DrawText(font, textLightColor, "Linux", textX, textY - 8.0f, 8.0f);
    if (showHoldA)
    {
        float hx = static_cast<float>(width16 / 2 - 60);
        float hy = static_cast<float>(static_cast<int32_t>(areaBottom - 8.0f));
        Texture_DrawText(font, textLightColor, "Hold A to start", hx, hy, 8.0f);
        vorn_DrawRectangle(hx, hy - 16.0f, heldSeconds * 120.0f, 20.0f, textLightColor);
    }
    return animationProgress * 0.5f;
}
