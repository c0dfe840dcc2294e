// The immediate-mode menu in a real window: layout in columns and rows, the
// hover rectangle with its inclusive edges, clicks, toggles, sliders and
// flags, windowed menus with their border, colours set after creation, the
// pointer, and controller 0 feeding Menu_Start.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"
#include "testwindow.h"
#include "twodraster.h"
#include "vorn/vorn-controller.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-spriteatlas.h"

static const uint32_t Background = 0x000000FFu;
static const color32 MenuBackground = 0x74569BFFu;
static const color32 MenuText = 0xD8BFD8FFu;
static const color32 MenuHighlight = 0xF7FFAEFFu;

class MenuTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(640, 480);
        TestWindow_Clear(Background);
    }
};

// Menus live as long as the program, like the library's own.
static Menu* defaultMenu()
{
    static Menu* menu = Menu_CreateDefault();
    return menu;
}

static void start(Menu* menu, int x, int y, int width, bool pressed, float cx, float cy)
{
    Menu_StartInput(menu, int16_t(x), int16_t(y), int16_t(width), pressed, pressed, Vector2{cx, cy});
}

TEST_F(MenuTest, DefaultMenuStyle)
{
    Menu* menu = defaultMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->font, DefaultFont_GetDefaultFont());
    EXPECT_EQ(menu->textHeight, 8.0f);
    EXPECT_FLOAT_EQ(menu->spacing, 1.1f);
    EXPECT_EQ(menu->backgroundColor, MenuBackground);
    EXPECT_EQ(menu->textColor, MenuText);
    EXPECT_EQ(menu->highlightColor, MenuHighlight);
    EXPECT_FALSE(menu->windowed);

    // A font without an atlas falls back to the built-in one.
    static Texture* bare = Texture_GenerateCheckerBoard();
    static Menu* fallback = nullptr;
    std::string log = CaptureStdout([&] { fallback = Menu_Create(bare, 2.0f, 1.0f); });
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->font, DefaultFont_GetDefaultFont());
    EXPECT_EQ(fallback->textHeight, 16.0f);
    EXPECT_NE(log.find("[Warning] "), std::string::npos);
}

// A default menu started at (10, 400) with width 200, then the text "Hi" and
// a button "OK": the region x 0 to 230, y 370 to 410 as it should look.
static TwoDCanvas textAndButton(color32 text, color32 buttonFill, color32 buttonText)
{
    TwoDCanvas want = TwoD_Filled(0, 370, 230, 40, Background);
    TwoD_StampGlyph(want, 'H', 10, 400, 0, text);
    TwoD_StampGlyph(want, 'i', 18, 400, 0, text);
    for (int y = 383; y < 391; y++)
        for (int x = 10; x < 210; x++)
            want.pixels[size_t(y - 370) * 230 + size_t(x)] = buttonFill;
    TwoD_StampGlyph(want, 'O', 10, 391, 0, buttonText);
    TwoD_StampGlyph(want, 'K', 18, 391, 0, buttonText);
    return want;
}

TEST_F(MenuTest, ColumnLayoutAndButtonPixels)
{
    Menu* menu = defaultMenu();
    start(menu, 10, 400, 200, false, 0, 0);
    Menu_Text(menu, "Hi");
    EXPECT_FLOAT_EQ(menu->y, 391.2f);
    EXPECT_FALSE(Menu_Button(menu, "OK"));
    EXPECT_FLOAT_EQ(menu->y, 383.2f);
    EXPECT_EQ(menu->x, 10.0f);

    EXPECT_EQ(TwoD_Compare(textAndButton(MenuText, MenuBackground, MenuText), TwoD_Read(0, 370, 230, 40)),
              "");
}

TEST_F(MenuTest, SetColorsRestylesTheItems)
{
    const color32 back = 0x102030FFu, text = 0x40C080FFu, light = 0xE0A020FFu;
    static Menu* menu = Menu_CreateDefault();
    Menu_SetColors(menu, back, text, light);
    Menu_SetColors(nullptr, back, text, light);
    EXPECT_EQ(menu->backgroundColor, back);
    EXPECT_EQ(menu->textColor, text);
    EXPECT_EQ(menu->highlightColor, light);

    // The text, then a hovered button: its fill and its highlighted label.
    start(menu, 10, 400, 200, false, 100, 387);
    Menu_Text(menu, "Hi");
    Menu_Button(menu, "OK");
    EXPECT_EQ(TwoD_Compare(textAndButton(text, back, light), TwoD_Read(0, 370, 230, 40)), "");
}

TEST_F(MenuTest, ButtonClicksOnlyWhenPressedInside)
{
    Menu* menu = defaultMenu();
    struct
    {
        float cx, cy;
        bool pressed, inside;
    } const cases[] = {
        {100, 395, true, true},  {210, 395, true, true},  {10, 392, true, true}, // right edge, bottom edge
        {100, 400, true, true},  {211, 395, true, false}, {9, 395, true, false}, // top edge; outside
        {100, 391, true, false}, {100, 401, true, false}, {100, 395, false, true},
    };
    for (auto k : cases)
    {
        SCOPED_TRACE(std::to_string(k.cx) + ", " + std::to_string(k.cy));
        start(menu, 10, 400, 200, k.pressed, k.cx, k.cy);
        EXPECT_EQ(Menu_Button(menu, "Go"), k.inside && k.pressed);
        start(menu, 10, 400, 200, k.pressed, k.cx, k.cy);
        EXPECT_EQ(Menu_IsCursorInside(menu, 200, 8), k.inside);
    }
}

TEST_F(MenuTest, TogglesFlipOncePerPress)
{
    Menu* menu = defaultMenu();
    bool on = false;
    const bool pressedFrames[] = {true, false, false, false, true, false};
    const bool after[] = {true, true, true, true, false, false};
    for (int frame = 0; frame < 6; frame++)
    {
        // A is held all along; only two frames see it go down.
        Menu_StartInput(menu, 10, 300, 100, pressedFrames[frame], true, Vector2{50, 296});
        EXPECT_EQ(Menu_Toggle(menu, "Sound", &on), pressedFrames[frame]) << frame;
        EXPECT_EQ(on, after[frame]) << frame;
        EXPECT_FLOAT_EQ(menu->y, 291.0f);
    }
    start(menu, 10, 300, 100, true, 50, 250);
    EXPECT_FALSE(Menu_Toggle(menu, "Sound", &on));
    EXPECT_FALSE(on);
}

TEST_F(MenuTest, ToggleBoxIsFilledWhenOnAndOutlinedWhenOff)
{
    // Twice the default size: the box is 12 by 12 at (12, 298), x 12 to 24
    // and y 286 to 298, so its middle and its edges are apart.
    static Menu* menu = Menu_Create(DefaultFont_GetDefaultFont(), 2.0f, 1.0f);
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on);
        TestWindow_Clear(Background);
        start(menu, 10, 300, 100, false, 0, 0);
        Menu_Toggle(menu, "S", &on);
        TwoDCanvas got = TwoD_Read(0, 280, 40, 24);
        EXPECT_EQ(TwoD_At(got, 18, 292), on ? MenuText : MenuBackground) << "the middle";
        int edge = 0;
        for (int x = 11; x <= 13; x++)
            edge += TwoD_At(got, x, 292) == MenuText;
        EXPECT_GE(edge, 1) << "the left edge";
        EXPECT_EQ(TwoD_At(got, 8, 292), Background) << "outside the item";
    }
}

TEST_F(MenuTest, SlidersSetFromThePointerAndClamp)
{
    Menu* menu = defaultMenu();
    struct
    {
        float cx;
        bool set;
        float value;
    } const cases[] = {
        {110, true, 5.0f}, {10, true, 0.0f}, {210, true, 10.0f}, {160, true, 7.5f}, {211, false, 3.0f}};
    for (auto k : cases)
    {
        SCOPED_TRACE(k.cx);
        float value = 3.0f;
        start(menu, 10, 300, 200, true, k.cx, 296);
        EXPECT_EQ(Menu_Slider(menu, "Volume", &value, 0.0f, 10.0f), k.set);
        EXPECT_FLOAT_EQ(value, k.value);
        EXPECT_FLOAT_EQ(menu->y, 292.0f);
    }
    // The label shows the value after a colon.
    TestWindow_Clear(Background);
    float value = 0;
    start(menu, 10, 300, 200, true, 110, 296);
    Menu_Slider(menu, "V", &value, 0.0f, 10.0f);
    TwoDCanvas got = TwoD_Read(0, 280, 300, 30);
    TwoDCanvas want = got;
    const char* label = "V:5.0000";
    for (int i = 0; label[i]; i++)
        TwoD_StampGlyph(want, label[i], 10 + 8 * i, 300, 0, MenuText);
    EXPECT_EQ(TwoD_Compare(want, got), "");
    // Fill up to the value (from x 10 to 110), in the hovered colour.
    EXPECT_EQ(TwoD_At(got, 105, 293), MenuBackground);
    EXPECT_EQ(TwoD_At(got, 150, 293), Background);

    // No width or no range: the frame only, the value untouched.
    float fixed = 4.0f;
    start(menu, 10, 300, 0, true, 10, 296);
    EXPECT_FALSE(Menu_Slider(menu, "W", &fixed, 0.0f, 10.0f));
    start(menu, 10, 300, 200, true, 110, 296);
    EXPECT_FALSE(Menu_Slider(menu, "R", &fixed, 2.0f, 2.0f));
    EXPECT_EQ(fixed, 4.0f);
}

TEST_F(MenuTest, RowsAndFlags)
{
    Menu* menu = defaultMenu();
    start(menu, 10, 300, 100, false, 0, 0);
    Menu_BeginRow(menu);
    Menu_Text(menu, "ab");
    EXPECT_EQ(menu->x, 26.0f);
    Menu_Button(menu, "x");
    EXPECT_EQ(menu->x, 126.0f);
    Menu_Icon(menu, IconStar, 0xFFFFFFFFu);
    EXPECT_EQ(menu->x, 134.0f);
    EXPECT_EQ(menu->y, 300.0f);
    Menu_EndRow(menu);
    EXPECT_FLOAT_EQ(menu->y, 291.2f);
    EXPECT_EQ(menu->x, 10.0f);
    EXPECT_EQ(menu->layout, MenuLayoutColumn);
    Menu_Skip(menu, 20);
    EXPECT_FLOAT_EQ(menu->y, 271.2f);

    // A row the last frame left open stays open into the next one.
    Menu_BeginRow(menu);
    Menu_Text(menu, "ab");
    start(menu, 10, 300, 100, false, 0, 0);
    EXPECT_EQ(menu->layout, MenuLayoutRow);
    Menu_Text(menu, "ab");
    EXPECT_EQ(menu->x, 26.0f);
    EXPECT_EQ(menu->y, 300.0f);
    Menu_EndRow(menu);

    // A flag centres its label: "ab" on a width of 100 starts 42 pixels in.
    TestWindow_Clear(Background);
    start(menu, 10, 300, 100, false, 0, 0);
    Menu_Flag(menu, "ab", false);
    EXPECT_FLOAT_EQ(menu->y, 292.0f);
    Menu_Flag(menu, "ab", true);
    TwoDCanvas want = TwoD_Filled(0, 270, 130, 40, Background);
    for (int y = 284; y < 300; y++)
        for (int x = 10; x < 110; x++)
            want.pixels[size_t(y - 270) * 130 + size_t(x)] = y >= 292 ? MenuBackground : MenuHighlight;
    TwoD_StampGlyph(want, 'a', 52, 300, 0, MenuText);
    TwoD_StampGlyph(want, 'b', 60, 300, 0, MenuText);
    TwoD_StampGlyph(want, 'a', 52, 292, 0, MenuBackground);
    TwoD_StampGlyph(want, 'b', 60, 292, 0, MenuBackground);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(0, 270, 130, 40)), "");
}

TEST_F(MenuTest, WindowedMenuStaysWhereItStarted)
{
    static Menu* window = Menu_CreateWindowed(DefaultFont_GetDefaultFont(), 120, 60, "Win", 1.0f, 1.0f);
    ASSERT_NE(window, nullptr);
    EXPECT_LT(window->windowPosition.x, 0.0f);
    start(window, 50, 300, 999, false, 0, 0);
    EXPECT_EQ(window->x, 50.0f);
    EXPECT_EQ(window->y, 292.0f);
    EXPECT_EQ(window->width, 120.0f);
    start(window, 200, 100, 10, false, 0, 0);
    EXPECT_EQ(window->x, 50.0f);
    EXPECT_EQ(window->y, 292.0f);
    TwoDCanvas got = TwoD_Read(40, 230, 140, 80);
    EXPECT_EQ(TwoD_At(got, 100, 295), MenuHighlight) << "title bar";
    EXPECT_EQ(TwoD_At(got, 100, 260), MenuBackground) << "background";
    EXPECT_EQ(TwoD_At(got, 175, 260), Background) << "outside";
    // The border, one pixel wider and higher than the background: its left,
    // right and bottom edges in the text colour.
    int left = 0, right = 0, bottom = 0;
    for (int d = -2; d <= 2; d++)
    {
        left += TwoD_At(got, 50 + d, 260) == MenuText;
        right += TwoD_At(got, 170 + d, 260) == MenuText;
        bottom += TwoD_At(got, 100, 240 + d) == MenuText;
    }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(bottom, 1);
    TwoDCanvas title = TwoD_Read(52, 292, 24, 8);
    TwoDCanvas want = TwoD_Filled(52, 292, 24, 8, MenuHighlight);
    TwoD_StampGlyph(want, 'W', 52, 300, 0, MenuBackground);
    TwoD_StampGlyph(want, 'i', 60, 300, 0, MenuBackground);
    TwoD_StampGlyph(want, 'n', 68, 300, 0, MenuBackground);
    EXPECT_EQ(TwoD_Compare(want, title), "");
}

TEST_F(MenuTest, PointerWithItsShadow)
{
    Menu* menu = defaultMenu();
    start(menu, 0, 0, 0, false, 100, 200);
    TwoDCanvas want = TwoD_Filled(90, 170, 40, 40, 0x4040C0FFu);
    for (int pass = 0; pass < 2; pass++)
    {
        int x = pass == 0 ? 102 : 100, y = pass == 0 ? 198 : 200;
        uint32_t c = pass == 0 ? 0x000000FFu : 0xFFFFFFFFu;
        TwoD_StampGlyph(want, IconPointerHead, x, y, 0, c);
        TwoD_StampGlyph(want, IconPointerBody, x, y - 8, 0, c);
        TwoD_StampGlyph(want, IconPointerTail, x + 8, y - 7, 1, c);
    }
    TestWindow_Clear(0x4040C0FFu);
    Menu_DrawCursor(menu);
    EXPECT_EQ(TwoD_Compare(want, TwoD_Read(90, 170, 40, 40)), "");
    EXPECT_EQ(TestWindow_ReadPixel(100, 199), 0xFFFFFFFFu) << "the tip";
}

TEST_F(MenuTest, StartReadsControllerZero)
{
    Menu* menu = defaultMenu();
    WiiController* controller = Platform_GetController(0);
    WiiController_Init(controller, 0);
    controller->cursorPosition = Vector2{60, 396};
    WiiController_SetButtonDown(controller, ButtonA);
    Menu_Start(menu, 10, 400, 200);
    EXPECT_TRUE(menu->pressed);
    EXPECT_TRUE(menu->held);
    EXPECT_TRUE(Menu_Button(menu, "Go"));
    WiiController_StartFrame(controller); // A stays held but is no longer new
    Menu_Start(menu, 10, 400, 200);
    EXPECT_FALSE(Menu_Button(menu, "Go"));
    WiiController_SetButtonUp(controller, ButtonA);
    controller->cursorPosition = Vector2{1, 2};
    Menu_ReadDefaultInputs(menu);
    EXPECT_FALSE(menu->held);
    EXPECT_EQ(menu->cursorPosition.x, 1.0f);
    WiiController_Init(controller, 0);

    // Every function takes a null menu without harm.
    Menu_Start(nullptr, 0, 0, 0);
    Menu_Text(nullptr, "x");
    EXPECT_FALSE(Menu_Button(nullptr, "x"));
    bool b = false;
    EXPECT_FALSE(Menu_Toggle(nullptr, "x", &b));
    float f = 0;
    EXPECT_FALSE(Menu_Slider(nullptr, "x", &f, 0, 1));
    EXPECT_FALSE(Menu_IsCursorInside(nullptr, 1, 1));
    Menu_DrawCursor(nullptr);
}
