// The example's native demo in a 640 by 480 window, with the example's
// assets and OpenAL Soft's wave writer: Example::Init, then Update and Draw
// frame by frame as a program's frame callback would run them, controller 0
// set by hand between frames. The tests share the one demo object and run in
// file order, the way its menus' windows keep their first positions.
#include <gtest/gtest.h>

#include "example.h"
#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-vectorfunctions.h"
#include "wavoutput.h"

#include <GL/gl.h>
#include <unistd.h>

#include <string>
#include <vector>

static const int W = 640;
static const int H = 480;
// The default palette as the demo and its menus use it.
static const uint32_t Clear = 0xD8BFD8FF;     // colour 5: clear colour, menu text and outlines
static const uint32_t MenuBack = 0x74569BFF;  // colour 1
static const uint32_t Highlight = 0xF7FFAEFF; // colour 3
static const uint32_t Lit = 0x96FBC7FF;       // colour 2: a held D-pad direction, a moved stick

static Example demo;
static std::string wavPath_;
static std::string initLog_;

struct Frame
{
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y * W + x)];
    }
    int count(uint32_t color, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                n += at(x, y) == color;
        return n;
    }
    int countOther(uint32_t color, int x0, int y0, int x1, int y1) const
    {
        return (x1 - x0 + 1) * (y1 - y0 + 1) - count(color, x0, y0, x1, y1);
    }
};

static Frame readFrame()
{
    Frame f;
    f.pixels = TestWindow_ReadFrame(W, H);
    return f;
}

// One frame as the platform runs it: the clock, the music refill, the clear
// and the demo; then the input edges are cleared and the buffers swapped.
static Frame frame()
{
    Platform_FrameStart();
    Audio_Update();
    vorn_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    demo.Update();
    demo.Draw();
    Frame f = readFrame();
    Platform_StartNextFrameControllers();
    TestWindow_Swap();
    return f;
}

// Whether the line with its top edge at `top` shows text as the menus draw
// it at x 10: their text colour over their window's.
static bool showsLine(const Frame& f, int top, const char* text)
{
    TestWindow_Clear(MenuBack);
    vorn_InitOrthoProjection();
    Texture_DrawText(DefaultFont_GetDefaultFont(), Clear, text, 10.0f, static_cast<float>(top), 8.0f);
    Frame expected = readFrame();
    for (int y = top - 8; y < top; y++)
        for (int x = 10; x < 250; x++)
            if (f.at(x, y) != expected.at(x, y))
                return false;
    return true;
}

static WiiController* pad()
{
    return Platform_GetController(0);
}

// Off the screen, so neither a panel nor the drawn pointer is in the way.
static void parkCursor()
{
    pad()->cursorPosition = Vector2{-100.0f, -100.0f};
}

// A press of A with the pointer at (x, y), window pixels from the bottom.
static void clickAt(int x, int y)
{
    pad()->cursorPosition = Vector2{static_cast<float>(x), static_cast<float>(y)};
    WiiController_SetButtonDown(pad(), ButtonA);
    frame();
    WiiController_SetButtonUp(pad(), ButtonA);
    frame();
}

struct Switch
{
    const char* label;
    bool Example::*member;
};

// The feature menu's toggle rows in order.
static const Switch toggles[] = {
    {"Sprites", &Example::showSprites},
    {"3D", &Example::show3D},
    {"Texture", &Example::showTexture},
    {"Camera", &Example::showCamera},
    {"Inputs", &Example::showInputs},
    {"Performance", &Example::showPerformance},
    {"Audio", &Example::showAudio},
    {"Log", &Example::showLog},
    {"AngelScript", &Example::showAngelScript},
};

static void allPanels(bool on)
{
    for (const Switch& s : toggles)
        demo.*s.member = on;
    demo.showRocket = on;
}

// The feature menu's window: top-left (476, 472), 128 wide; under its 8-pixel
// title bar and the "Toggle features" line, toggle row i has its top edge at
// 456 - 9 i (8 pixels high and one apart).
static int toggleTop(int row)
{
    return 456 - 9 * row;
}

class Demo : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        wavPath_ = WavOutput_UseWaveBackend("demo");
        TestWindow_Open(W, H);
        Platform_SetWindowNameAndAspect("demo", ScreenAspect4x3);
        Platform_ResizeWindow(W, H);
        initLog_ = CaptureStdout(
            []
            {
                Audio_Init(nullptr);
                AssetManager_Init();
                demo.Init();
            });
        parkCursor();
        // Draw sets the clear colour that the next frame clears with.
        frame();
    }
};

TEST_F(Demo, InitLoadsEverythingWithoutAnError)
{
    EXPECT_EQ(initLog_.find("[Error]"), std::string::npos) << initLog_;
    for (AssetHandle h : {demo.texture, demo.tileSheet, demo.fruitSheet, demo.fontTexture, demo.oggMusic,
                          demo.blipSound, demo.mp3Music})
        EXPECT_TRUE(Handle_IsValid(h)) << initLog_;
    EXPECT_EQ(vorn_GetInt(demo.tileSheet, SpriteWidth), 64);
    EXPECT_EQ(vorn_GetInt(demo.fruitSheet, SpriteHeight), 16);
    EXPECT_NE(demo.nearScene, nullptr);
    EXPECT_NE(demo.farScene, nullptr);
    EXPECT_EQ(demo.cameraDistance, 30.0f);
    EXPECT_EQ(demo.rotationSpeed.y, 1.0f);
    for (Menu* m : {demo.titleMenu, demo.cameraMenu, demo.controlsMenu, demo.performanceMenu, demo.audioMenu,
                    demo.logMenu, demo.rocketMenu, demo.angelMenu})
        ASSERT_NE(m, nullptr);
    EXPECT_STREQ(demo.titleMenu->title, "ORBA KIV");
    EXPECT_EQ(demo.cameraMenu->fontScale, 2.0f);
    EXPECT_EQ(demo.logMenu->width, 620.0f);
}

TEST_F(Demo, FeatureMenuStandsTopRightWithItsRows)
{
    allPanels(false);
    Frame f = frame();
    // The window, and nothing else on the screen.
    EXPECT_EQ(f.at(600, 300), MenuBack);
    EXPECT_EQ(f.at(540, 218), MenuBack);
    EXPECT_EQ(f.at(470, 300), Clear);
    EXPECT_EQ(f.at(540, 213), Clear);
    EXPECT_EQ(f.countOther(Clear, 0, 0, 470, H - 1), 0);
    // Title bar with "ORBA KIV" in the window's colour.
    EXPECT_EQ(f.at(590, 468), Highlight);
    EXPECT_GT(f.count(MenuBack, 478, 464, 541, 471), 20);
    EXPECT_EQ(f.count(MenuBack, 545, 464, 600, 471), 0);
    // "Toggle features".
    EXPECT_GT(f.count(Clear, 476, 456, 596, 463), 40);
    for (int row = 0; row < 9; row++)
    {
        SCOPED_TRACE(toggles[row].label);
        int top = toggleTop(row);
        // An empty box: its inside is the window's colour.
        EXPECT_EQ(f.at(479, top - 4), MenuBack);
        EXPECT_EQ(f.at(478, top - 3), Clear);
        // The label from x 488.
        EXPECT_GT(f.count(Clear, 488, top - 8, 600, top - 1), 8);
        EXPECT_EQ(f.count(Clear, 483, top - 8, 487, top - 1), 0);
    }
    // No tenth row: the rocket panel has no switch.
    EXPECT_EQ(f.count(Clear, 477, toggleTop(9) - 8, 600, toggleTop(9) - 1), 0);
}

TEST_F(Demo, PressingAOnAToggleRowSwitchesItsPanel)
{
    allPanels(false);
    for (int row = 0; row < 9; row++)
    {
        SCOPED_TRACE(toggles[row].label);
        clickAt(540, toggleTop(row) - 4);
        for (int other = 0; other < 9; other++)
            EXPECT_EQ(demo.*toggles[other].member, other <= row) << toggles[other].label;
        // The row under the pointer is highlighted.
        Frame f = frame();
        EXPECT_EQ(f.at(590, toggleTop(row) - 4), Highlight);
        EXPECT_EQ(f.at(479, toggleTop(row) - 4), MenuBack); // a filled box in the inverted ink
    }
    EXPECT_FALSE(demo.showRocket);
    // A held A does not switch again: only the press does.
    pad()->cursorPosition = Vector2{540.0f, static_cast<float>(toggleTop(0) - 4)};
    WiiController_SetButtonDown(pad(), ButtonA);
    for (int i = 0; i < 5; i++)
        frame();
    WiiController_SetButtonUp(pad(), ButtonA);
    EXPECT_FALSE(demo.showSprites);
    clickAt(540, toggleTop(0) - 4);
    EXPECT_TRUE(demo.showSprites);
    parkCursor();
    Frame f = frame();
    for (int row = 0; row < 9; row++)
        EXPECT_EQ(f.at(479, toggleTop(row) - 4), Clear) << toggles[row].label;
}

TEST_F(Demo, EveryPanelOnRunsWithoutAnErrorLine)
{
    allPanels(true);
    parkCursor();
    Frame last;
    std::string log = CaptureStdout(
        [&]
        {
            for (int i = 0; i < 60; i++)
            {
                last = frame();
                usleep(5000);
            }
        });
    EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
    // The feature menu is drawn last, over every panel.
    EXPECT_EQ(last.at(600, 300), MenuBack);
    EXPECT_EQ(last.at(590, 468), Highlight);
    // The fruit sprites at the bottom left, under every window.
    EXPECT_GT(last.countOther(Clear, 0, 0, 9, 31), 20);
}

// Each panel alone: a window where the panel puts it, or its pictures.
TEST_F(Demo, EachPanelAloneDrawsWhereItBelongs)
{
    struct Case
    {
        bool Example::*member;
        int x0, y0, x1, y1; // a region that must hold the window's colour
        int textRows;       // top of a line that must hold text, 0 for none
    };
    const Case cases[] = {
        // 620 wide from x 10; its 33 lines run on below the window's bottom at y 32.
        {&Example::showLog, 610, 34, 628, 279, 280},     {&Example::showPerformance, 200, 408, 260, 420, 462},
        {&Example::showRocket, 200, 120, 260, 140, 462}, {&Example::showInputs, 120, 120, 134, 130, 462},
        {&Example::showAudio, 200, 220, 260, 240, 462},
    };
    for (const Case& c : cases)
    {
        allPanels(false);
        demo.*c.member = true;
        Frame f = frame();
        EXPECT_EQ(f.count(MenuBack, c.x0, c.y0, c.x1, c.y1), (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
        EXPECT_GT(f.count(Clear, 10, c.textRows - 8, 200, c.textRows - 1), 20);
    }

    // The log window at (10, 288) shows 33 saved lines back from the next
    // one to be written, oldest at the top: the last line written is the
    // second row from the bottom, and the last two rows fall below the
    // window's bottom edge at y 32.
    allPanels(false);
    demo.showLog = true;
    CaptureStdout(
        []
        {
            Log_Info("third from the end\n");
            Log_Info("second from the end\n");
            Log_Info("the end\n");
        });
    Frame logFrame = frame();
    EXPECT_TRUE(showsLine(logFrame, 280 - 8 * 29, "third from the end"));
    EXPECT_TRUE(showsLine(logFrame, 280 - 8 * 30, "second from the end"));

    // The AngelScript panel: an empty window 256 by 32 under its title.
    allPanels(false);
    demo.showAngelScript = true;
    Frame f = frame();
    EXPECT_EQ(f.count(MenuBack, 10, 440, 265, 461), 256 * 22);
    EXPECT_EQ(f.at(200, 436), Clear);

    // The texture, 128 by 32, centred on the screen.
    allPanels(false);
    demo.showTexture = true;
    f = frame();
    EXPECT_GT(f.countOther(Clear, 256, 224, 383, 255), 128 * 32 / 2);
    EXPECT_EQ(f.countOther(Clear, 0, 0, 250, 470), 0);
    EXPECT_EQ(f.countOther(Clear, 390, 0, 470, 470), 0);
    EXPECT_EQ(f.countOther(Clear, 256, 0, 383, 220), 0);

    // Sprites: four rows of four fruits at twice their size, bottom left, and
    // a column of four tiles at the right edge.
    allPanels(false);
    demo.showSprites = true;
    f = frame();
    for (int cell = 0; cell < 16; cell++)
    {
        int x = (cell % 4) * 32, y = (cell / 4) * 32;
        EXPECT_GT(f.countOther(Clear, x, y, x + 31, y + 31), 0) << "fruit " << cell;
    }
    for (int tile = 0; tile < 4; tile++)
    {
        int top = H - 1 - tile * 128;
        EXPECT_GT(f.countOther(Clear, 512, top > 127 ? top - 127 : 0, 639, top < 470 ? top : 470), 0)
            << "tile " << tile;
    }
    EXPECT_EQ(f.countOther(Clear, 130, 0, 470, 470), 0);
    EXPECT_EQ(f.countOther(Clear, 0, 130, 470, 470), 0);
}

TEST_F(Demo, ControlsPanelFlagsHeldButtons)
{
    allPanels(false);
    demo.showInputs = true;
    // Under the title and "Buttons": one 8-pixel flag row each for A, B,
    // plus, minus, 1, 2, Z and C.
    const WiiButtons buttons[] = {ButtonA, ButtonB, ButtonPlus, ButtonMinus,
                                  Button1, Button2, ButtonZ,    ButtonC};
    for (int i = 0; i < 8; i++)
    {
        SCOPED_TRACE(i);
        WiiController_SetButtonDown(pad(), buttons[i]);
        Frame f = frame();
        WiiController_SetButtonUp(pad(), buttons[i]);
        for (int row = 0; row < 8; row++)
            EXPECT_EQ(f.at(20, 449 - 8 * row), row == i ? Highlight : MenuBack) << row;
    }
}

// Scenes are drawn in 3D under the 2D panels; counts the pixels that differ
// from the clear colour around the screen's centre.
static int sceneCoverage(const Frame& f)
{
    return f.countOther(Clear, 160, 80, 470, 400);
}

TEST_F(Demo, ScenePairAndCameraButtons)
{
    allPanels(false);
    demo.show3D = true;
    demo.rotationSpeed = Vector3New(0.0f, 0.0f, 0.0f);
    int near30 = sceneCoverage(frame());
    EXPECT_GT(near30, 5000);
    EXPECT_EQ(demo.cameraDistance, 30.0f);

    // Camera window at (10, 470), text 16 pixels high: "Closer!" is the
    // first button under "Control camera", then "Away!", the rotations and
    // "Reset ".
    demo.showCamera = true;
    struct Press
    {
        int row;
        float distance;
        Vector3 speed;
    };
    const Press presses[] = {
        {1, 31.0f, {0, 0, 0}},  {1, 32.0f, {0, 0, 0}}, {0, 31.0f, {0, 0, 0}},  {2, 31.0f, {0, -1, 0}},
        {3, 31.0f, {0, 0, 0}},  {3, 31.0f, {0, 1, 0}}, {4, 31.0f, {-1, 1, 0}}, {5, 31.0f, {0, 1, 0}},
        {6, 31.0f, {0, 1, -1}}, {7, 31.0f, {0, 1, 0}}, {7, 31.0f, {0, 1, 1}},  {8, 31.0f, {0, 0, 0}},
    };
    for (const Press& p : presses)
    {
        SCOPED_TRACE(p.row);
        clickAt(50, 438 - 16 * p.row - 8);
        // Several frames later the button's change still holds.
        for (int i = 0; i < 3; i++)
            frame();
        EXPECT_EQ(demo.cameraDistance, p.distance);
        EXPECT_EQ(demo.rotationSpeed.x, p.speed.x);
        EXPECT_EQ(demo.rotationSpeed.y, p.speed.y);
        EXPECT_EQ(demo.rotationSpeed.z, p.speed.z);
    }
    parkCursor();
    demo.showCamera = false;
    demo.cameraDistance = 45.0f;
    int far45 = sceneCoverage(frame());
    EXPECT_LT(far45, near30 * 3 / 4);
    demo.cameraDistance = 30.0f;

    // A missing scene is skipped; its partner is still drawn.
    Scene* near = demo.nearScene;
    demo.nearScene = nullptr;
    int farOnly = sceneCoverage(frame());
    demo.nearScene = near;
    EXPECT_GT(farOnly, 0);
    EXPECT_LT(farOnly, near30);
    Scene* far = demo.farScene;
    demo.farScene = nullptr;
    int nearOnly = sceneCoverage(frame());
    demo.farScene = far;
    EXPECT_GT(nearOnly, 0);
    EXPECT_LT(nearOnly, near30);
    demo.rotationSpeed = Vector3New(0.0f, 1.0f, 0.0f);
}

TEST_F(Demo, StatusRowsShowTextAndIcon)
{
    struct Case
    {
        int state;
        bool text;
        uint32_t iconColor;
    };
    const Case cases[] = {{0, true, 0x55FF55FF}, {1, true, 0xFFFFFFFF},  {2, true, 0xFF5555FF},
                          {3, true, 0x000000FF}, {4, false, 0xFF5555FF}, {200, false, 0xFF5555FF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        TestWindow_Clear(MenuBack);
        vorn_InitOrthoProjection();
        Menu* m = demo.audioMenu;
        Menu_Start(m, 10, 470, 128);
        float top = m->y;
        TestWindow_Clear(MenuBack);
        demo.DrawSoundStatus(static_cast<vornAudioStateEnum>(c.state));
        Frame f = readFrame();
        float iconTop = c.text ? top - 8.0f : top;
        EXPECT_EQ(m->y, iconTop - 8.0f);
        int t = static_cast<int>(top);
        EXPECT_EQ(f.count(Clear, 10, t - 8, 200, t - 1) > 10, c.text);
        int it = static_cast<int>(iconTop);
        EXPECT_GT(f.count(c.iconColor, 10, it - 8, 17, it - 1), 0);
        TestWindow_Swap();
    }
}

TEST_F(Demo, DPadAndJoystickFollowControllerZero)
{
    struct Case
    {
        uint32_t held;
        Vector2 stick;
        uint32_t up, down, left, right; // the D-pad squares
        int stickX, stickY;             // where the stick's square is drawn
        uint32_t stickColor;
    };
    const uint32_t C = Clear, L = Lit;
    const Case cases[] = {
        {0, {0, 0}, C, C, C, C, 200, 292, C},
        {ButtonUp, {1, 0}, L, C, C, C, 208, 292, L},
        {ButtonLeft | ButtonDown, {0, -1}, C, L, L, C, 200, 300, L},
        {ButtonRight, {-1, 1}, C, C, C, L, 192, 284, L},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.held);
        WiiController* p = pad();
        p->heldButtons = c.held;
        p->nunchukJoystickDirection = c.stick;
        TestWindow_Clear(0x000000FF);
        vorn_InitOrthoProjection();
        DrawDPad(100, 300, 8);
        DrawJoystick(200, 300, 8);
        Frame f = readFrame();
        // Centre (104, 296); each square one size along its direction.
        EXPECT_EQ(f.at(103, 296), c.up);
        EXPECT_EQ(f.at(103, 280), c.down);
        EXPECT_EQ(f.at(95, 288), c.left);
        EXPECT_EQ(f.at(111, 288), c.right);
        EXPECT_EQ(f.at(103, 288), 0x000000FFu);
        // The outline spans x 192 to 216 and y 300 down to 276; at rest the
        // square sits in its middle third.
        EXPECT_EQ(f.count(Clear, 191, 288, 193, 288), 1);
        EXPECT_EQ(f.at(c.stickX + 3, c.stickY - 4), c.stickColor);
        if (c.stickColor == Lit)
        {
            EXPECT_EQ(f.count(Lit, 180, 260, 230, 320), 64);
        }
        TestWindow_Swap();
    }
    pad()->heldButtons = 0;
    pad()->nunchukJoystickDirection = Vector2{0, 0};
}

// The audio window at (10, 470), 8-pixel rows under its title: for each
// music "Play", "Pause" (while not paused), "Stop", the elapsed line, the
// status text and icon; the Mp3 first.
static int audioRowTop(int row)
{
    return 462 - 8 * row;
}

TEST_F(Demo, AudioPanelPlaysPausesAndStopsTheOgg)
{
    allPanels(false);
    demo.showAudio = true;
    frame();
    ASSERT_NE(vorn_GetInt(demo.oggMusic, SoundStatus), Playing);
    // Ogg rows follow the six Mp3 rows.
    clickAt(60, audioRowTop(6) - 4);
    EXPECT_EQ(vorn_GetInt(demo.oggMusic, SoundStatus), Playing);
    EXPECT_NE(vorn_GetInt(demo.mp3Music, SoundStatus), Playing);
    parkCursor();
    // Let the music play a while, refilled more often than frames would, so
    // that drawing every frame on a busy machine does not hold the wait up.
    for (int i = 0; i < 750 && vorn_GetInt(demo.oggMusic, SoundElapsedMs) <= 200; i++)
    {
        Audio_Update();
        usleep(4000);
    }
    EXPECT_GT(vorn_GetInt(demo.oggMusic, SoundElapsedMs), 200);
    Frame f = frame();
    // "Playing" and its green icon.
    EXPECT_GT(f.count(0x55FF55FF, 10, audioRowTop(11) - 8, 17, audioRowTop(11) - 1), 0);

    clickAt(60, audioRowTop(7) - 4);
    EXPECT_EQ(vorn_GetInt(demo.oggMusic, SoundStatus), Paused);
    parkCursor();
    f = frame();
    // The elapsed line in seconds with their fraction: paused, the position holds still.
    double seconds = vorn_GetInt(demo.oggMusic, SoundElapsedMs) / 1000.0;
    EXPECT_GT(seconds, 0.2);
    EXPECT_TRUE(showsLine(f, audioRowTop(8), vorn_BufferPrintf("Music elapsed: %.2f", seconds)));
    // Without its pause button the Ogg's rows move up one: the white pause
    // icon is in row 10.
    EXPECT_GT(f.count(0xFFFFFFFF, 10, audioRowTop(10) - 8, 17, audioRowTop(10) - 1), 0);
    EXPECT_EQ(f.count(0xFFFFFFFF, 10, audioRowTop(11) - 8, 17, audioRowTop(11) - 1), 0);
    // "Play Ogg" resumes it, and its pause button is back above "Stop Ogg".
    clickAt(60, audioRowTop(6) - 4);
    EXPECT_EQ(vorn_GetInt(demo.oggMusic, SoundStatus), Playing);
    clickAt(60, audioRowTop(8) - 4);
    EXPECT_EQ(vorn_GetInt(demo.oggMusic, SoundStatus), Stopped);

    // "Play Sound" under the two musics. The blip lasts 0.12 s of the
    // device's time, so a status read later than that tells nothing of the
    // click: a click the machine made that slow is made again. The bound
    // leaves the device a mixing period to spare.
    const int64_t InTimeNs = 100 * 1000 * 1000;
    int64_t clickNs = InTimeNs;
    for (int attempt = 0; attempt < 5 && clickNs >= InTimeNs; attempt++)
    {
        int64_t before = WavOutput_DeviceClockNs();
        clickAt(60, audioRowTop(12) - 4);
        int status = vorn_GetInt(demo.blipSound, SoundStatus);
        clickNs = WavOutput_DeviceClockNs() - before;
        if (clickNs < InTimeNs)
        {
            EXPECT_EQ(status, Playing);
        }
    }
    if (clickNs >= InTimeNs)
        printf("every click took the device %.0f ms or more: its status was not checked\n", clickNs / 1e6);
    for (int i = 0; i < 10; i++)
    {
        frame();
        usleep(16000);
    }

    // The music reached the device: the wave writer heard it.
    Audio_Deinit();
    WavData wav = WavOutput_Read(wavPath_);
    ASSERT_TRUE(wav.ok);
    EXPECT_GT(Wav_EndLoud(wav.samples, 1000) - Wav_FirstLoud(wav.samples, 1000), 44100u / 5);
}
