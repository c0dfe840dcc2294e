// Keyboard and pointer through the X server: a child runs vorn_InitSystem
// and drives itself with xdotool, one step at a time, each step waiting in
// the frame loop for what it sent to arrive; the parent checks the report.
// Shown here: the pointer meets the menu's arrow and widgets in windows of
// another shape than the picture, and keys let go whatever Shift or Caps
// Lock did while they were down.
#include <gtest/gtest.h>

#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-defaultfont.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"

#include <GL/freeglut.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

static const uint32_t White = 0xFFFFFFFFu;
static const color32 MenuBackground = 0x74569BFFu;
static const color32 MenuHighlight = 0xF7FFAEFFu;
static const int StepFrames = 600; // a step that sees nothing by then has failed

struct Step
{
    std::function<void()> start;
    std::function<bool()> done; // asked every frame after the start
    std::function<void()> report;
};

static std::vector<Step> steps_;
static size_t step_;
static bool started_;
static int waited_;
static std::string window_;

static void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

static void xdotool(const std::string& arguments)
{
    RunCommand("xdotool " + arguments);
}

static void runSteps()
{
    if (step_ == steps_.size())
    {
        report("done\n");
        vorn_DoProgramExit();
    }
    Step& step = steps_[step_];
    if (!started_)
    {
        step.start();
        started_ = true;
        waited_ = 0;
        return;
    }
    if (step.done())
        step.report();
    else if (++waited_ < StepFrames)
        return;
    else
        report("step %zu saw nothing\n", step_);
    step_++;
    started_ = false;
}

static Step findWindow(const char* title)
{
    return Step{[title]
                {
                    window_ = FindWindowId(title, 10);
                    glutPositionWindow(0, 0);
                    xdotool("windowfocus --sync " + window_);
                },
                [] { return true; }, [] {}};
}

static bool pressed(uint32_t button)
{
    return WiiController_ButtonPress(vorn_GetController(0), button);
}

static void initPlain() {}

// ---- The pointer

static Menu* menu_;
static bool toggle_;
static bool toggled_;

// The window's pixels as drawn, row 0 at the top as the pointer counts them.
struct Drawn
{
    int width, height;
    std::vector<uint32_t> pixels; // row 0 at the bottom, as GL reads them

    uint32_t at(int x, int y) const
    {
        return pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)];
    }
};

static int windowHeight()
{
    return glutGet(GLUT_WINDOW_HEIGHT);
}

static Drawn readDrawn()
{
    int width = glutGet(GLUT_WINDOW_WIDTH), height = windowHeight();
    return Drawn{width, height, TestWindow_ReadFrame(width, height)};
}

// The arrow's tip is its top-left white pixel; nothing else drawn is white.
static void reportArrow()
{
    Drawn drawn = readDrawn();
    for (int y = 0; y < drawn.height; y++)
        for (int x = 0; x < drawn.width; x++)
            if (drawn.at(x, y) == White)
            {
                report(" arrow %d %d\n", x, y);
                return;
            }
    report(" arrow none\n");
}

// The toggle's box as drawn, in either of its two fill colours.
static void findToggle(int* left, int* top, int* right, int* bottom)
{
    Drawn drawn = readDrawn();
    *left = *top = 1 << 20;
    *right = *bottom = -1;
    for (int y = 0; y < drawn.height; y++)
        for (int x = 0; x < drawn.width; x++)
        {
            uint32_t c = drawn.at(x, y);
            if (c != MenuBackground && c != MenuHighlight)
                continue;
            *left = x < *left ? x : *left;
            *right = x > *right ? x : *right;
            *top = y < *top ? y : *top;
            *bottom = y > *bottom ? y : *bottom;
        }
}

static void framePointer()
{
    glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
    vorn_glClear(GL_COLOR_BUFFER_BIT);
    vorn_InitOrthoProjection();
    // Near the right and the top of the picture, so that bars not taken off
    // the pointer put it beside the toggle.
    Menu_Start(menu_, 200, 300, 200);
    toggled_ = Menu_Toggle(menu_, "Toggle", &toggle_);
    Menu_DrawCursor(menu_);
    runSteps();
}

static bool viewportIs(const Viewport& v, int x, int y, int width, int height)
{
    return v.x == x && v.y == y && v.width == width && v.height == height;
}

// The viewport's top-left, centre and bottom-right pixels, counted from the
// window's top-left corner as the pointer is.
static void addPointerSteps(int width, int height)
{
    static GLint before[4];
    steps_.push_back(Step{[width, height]
                          {
                              glGetIntegerv(GL_VIEWPORT, before);
                              glutReshapeWindow(width, height);
                          },
                          []
                          {
                              Viewport v = vorn_GetViewport();
                              return !viewportIs(v, before[0], before[1], before[2], before[3]);
                          },
                          [width, height]
                          {
                              Viewport v = vorn_GetViewport();
                              report("window %d %d viewport %d %d %d %d\n", width, height, v.x, v.y, v.width,
                                     v.height);
                          }});
    for (int point = 0; point < 3; point++)
    {
        steps_.push_back(Step{[point]
                              {
                                  Viewport v = vorn_GetViewport();
                                  int top = windowHeight() - v.y - v.height;
                                  int x = v.x + (point == 0 ? 0 : point == 1 ? v.width / 2 : v.width - 1);
                                  int y = top + (point == 0 ? 0 : point == 1 ? v.height / 2 : v.height - 1);
                                  report("pointer %d %d", x, y);
                                  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " +
                                          std::to_string(y) + " key 1");
                              },
                              [] { return pressed(Button1); },
                              []
                              {
                                  Vector2 c = vorn_GetController(0)->cursorPosition;
                                  report(" cursor %.0f %.0f", c.x, c.y);
                                  reportArrow();
                              }});
    }
    steps_.push_back(Step{[]
                          {
                              int left, top, right, bottom;
                              findToggle(&left, &top, &right, &bottom);
                              int x = (left + right) / 2, y = (top + bottom) / 2;
                              report("toggle %d %d %d %d click %d %d\n", left, top, right, bottom, x, y);
                              xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " +
                                      std::to_string(y) + " click 1");
                          },
                          [] { return toggled_; }, [] { report("toggled %d\n", toggle_); }});
}

struct Shape
{
    int width, height;
    Viewport viewport;
};

TEST(InputWindow, PointerMeetsArrowAndWidgetsInEveryWindowShape)
{
    const Shape shapes[] = {
        {1000, 480, {180, 0, 640, 480}}, // pillarboxed
        {640, 600, {0, 60, 640, 480}},   // letterboxed
        {960, 800, {0, 40, 960, 720}},   // letterboxed and scaled: the viewport's own pixels
    };
    ChildResult r = RunInChild(
        [&]
        {
            alarm(180);
            steps_.push_back(findWindow("input pointer"));
            for (const Shape& s : shapes)
                addPointerSteps(s.width, s.height);
            menu_ = Menu_Create(DefaultFont_GetDefaultFont(), 3.0f, 1.0f);
            vorn_InitSystem("input pointer", ScreenAspect4x3, initPlain, framePointer, nullptr, 0);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("done\n"), std::string::npos) << r.out;
    const char* at = r.out.c_str();
    bool on = false;
    for (const Shape& s : shapes)
    {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        Viewport v = s.viewport;
        std::string line =
            "window " + std::to_string(s.width) + " " + std::to_string(s.height) + " viewport ";
        at = strstr(at, line.c_str());
        ASSERT_NE(at, nullptr) << r.out;
        Viewport got;
        ASSERT_EQ(sscanf(at + line.size(), "%d %d %d %d", &got.x, &got.y, &got.width, &got.height), 4);
        ASSERT_TRUE(viewportIs(got, v.x, v.y, v.width, v.height)) << at;
        const int top = s.height - v.y - v.height;
        // Top-left, centre and bottom-right of the viewport: the cursor in its
        // own pixels with y up, and the arrow's tip on the pointer.
        const int want[3][4] = {{v.x, top, 0, v.height},
                                {v.x + v.width / 2, top + v.height / 2, v.width / 2, v.height / 2},
                                {v.x + v.width - 1, top + v.height - 1, v.width - 1, 1}};
        for (const auto& w : want)
        {
            at = strstr(at, "pointer ");
            ASSERT_NE(at, nullptr) << r.out;
            int px, py, cx, cy, ax, ay;
            ASSERT_EQ(sscanf(at, "pointer %d %d cursor %d %d arrow %d %d", &px, &py, &cx, &cy, &ax, &ay), 6)
                << at;
            EXPECT_EQ(px, w[0]);
            EXPECT_EQ(py, w[1]);
            EXPECT_EQ(cx, w[2]) << "pointer " << px << " " << py;
            EXPECT_EQ(cy, w[3]) << "pointer " << px << " " << py;
            EXPECT_EQ(ax, px) << "arrow beside the pointer";
            EXPECT_EQ(ay, py) << "arrow beside the pointer";
            at++;
        }
        // A click where the toggle is drawn switches it.
        at = strstr(at, "toggle ");
        ASSERT_NE(at, nullptr) << r.out;
        int left, boxTop, right, bottom;
        ASSERT_EQ(sscanf(at, "toggle %d %d %d %d", &left, &boxTop, &right, &bottom), 4) << at;
        EXPECT_EQ(left, v.x + 200) << at;
        EXPECT_EQ(bottom - boxTop + 1, 24) << at;
        on = !on;
        std::string toggled = "toggled " + std::to_string(on) + "\n";
        EXPECT_NE(strstr(at, toggled.c_str()), nullptr) << at;
    }
    EXPECT_EQ(r.out.find("saw nothing"), std::string::npos) << r.out;
}

// ---- Keys and Shift

// What the keyboard holds: the buttons by name, then the stick.
static void reportKeys(const char* label)
{
    const WiiController* c = vorn_GetController(0);
    const struct
    {
        uint32_t button;
        const char* name;
    } buttons[] = {{ButtonZ, "Z"},     {ButtonC, "C"}, {ButtonPlus, "+"},
                   {ButtonMinus, "-"}, {Button1, "1"}, {Button2, "2"}};
    std::string held;
    for (const auto& b : buttons)
        if (WiiController_ButtonHeld(c, b.button))
            held += std::string(" ") + b.name;
    report("%s: held%s x %.0f y %.0f\n", label, held.c_str(), c->nunchukJoystickDirection.x,
           c->nunchukJoystickDirection.y);
}

// Every sequence ends in a tap of the up arrow, which Shift does not change:
// once it is seen, all sent before it has arrived too.
static Step keyStep(const std::string& label, const std::string& sequence)
{
    return Step{[sequence] { xdotool(sequence + " key Up"); }, [] { return pressed(ButtonUp); },
                [label] { reportKeys(label.c_str()); }};
}

static void frameKeys()
{
    runSteps();
}

// Shift pressed or let go while a key is down changes the character GLUT
// gives: letters change case, '=' gives '+', '-' '_', '1' '!' and '2' '@'.
// Each key holds its button whichever character its down came as, is let
// go whichever its up came as, and Caps Lock changes letters alone.
TEST(InputWindow, KeysLetGoWhateverShiftOrCapsLockDid)
{
    // Each symbol key by its xdotool name, and the button it holds.
    const struct
    {
        const char *key, *button;
    } symbols[] = {{"equal", "+"}, {"minus", "-"}, {"1", "1"}, {"2", "2"}};
    // Shift pressed while the key is down, so that its up comes shifted;
    // Shift down first and let go while the key is down, so that its down
    // came shifted and its up comes plain; or Shift held throughout. The
    // key's name goes between.
    const struct
    {
        const char *name, *downBefore, *upBefore, *upAfter;
    } spellings[] = {
        {"plain then shift", "keydown ", "keydown Shift_L keyup ", " keyup Shift_L"},
        {"shift then plain", "keydown Shift_L keydown ", "keyup Shift_L keyup ", ""},
        {"shift throughout", "keydown Shift_L keydown ", "keyup ", " keyup Shift_L"},
    };
    ChildResult r = RunInChild(
        [&]
        {
            alarm(120);
            steps_.push_back(findWindow("input keys"));
            steps_.push_back(keyStep("z then shift", "keydown z keydown Shift_L keyup z keyup Shift_L"));
            steps_.push_back(keyStep("a then shift", "keydown a keydown Shift_L keyup a keyup Shift_L"));
            steps_.push_back(keyStep("shift then c w", "keydown Shift_L keydown c keydown w"));
            steps_.push_back(keyStep("shift let go first", "keyup Shift_L keyup c keyup w"));
            steps_.push_back(keyStep("caps lock down", "key Caps_Lock keydown z keydown d"));
            steps_.push_back(keyStep("caps lock up", "keyup z keyup d key Caps_Lock"));
            for (const auto& s : symbols)
                for (const auto& spelling : spellings)
                {
                    std::string label = std::string(s.key) + " " + spelling.name;
                    steps_.push_back(keyStep(label + " down", spelling.downBefore + std::string(s.key)));
                    steps_.push_back(
                        keyStep(label + " up", spelling.upBefore + std::string(s.key) + spelling.upAfter));
                }
            vorn_InitSystem("input keys", ScreenAspect4x3, initPlain, frameKeys, nullptr, 0);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    std::string want = "z then shift: held x 0 y 0\n"
                       "a then shift: held x 0 y 0\n"
                       "shift then c w: held C x 0 y -1\n"
                       "shift let go first: held x 0 y 0\n"
                       "caps lock down: held Z x 1 y 0\n"
                       "caps lock up: held x 0 y 0\n";
    for (const auto& s : symbols)
        for (const auto& spelling : spellings)
        {
            std::string label = std::string(s.key) + " " + spelling.name;
            want += label + " down: held " + s.button + " x 0 y 0\n";
            want += label + " up: held x 0 y 0\n";
        }
    want += "done\n";
    // The reports alone, in order: the library's own log lines are left out.
    std::string reports;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1)
    {
        end = r.out.find('\n', at);
        end = end == std::string::npos ? r.out.size() : end;
        std::string line = r.out.substr(at, end - at + 1);
        if (line.find(": held ") != std::string::npos || line == "done\n")
            reports += line;
    }
    EXPECT_EQ(reports, want) << r.out;
}
