// The example program end to end, in a copy of the repository's scripts/
// and assets/: its first frame of the game (read back from the X server and
// compared with the colours of a few regions), arrow keys sent with xdotool
// that walk the player left, right, up and down to where the map ends, a
// rebuild when scripts/angel.cpp is rewritten, a broken script that leaves a
// cleared screen and a running program, the recovery when it is fixed, exit
// status 0 on Escape, also after a script call was stopped, and the sound
// device closed (its wave file finished) by Escape and by the script's
// program exit.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "clocks.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "wavoutput.h"

// Reads a window's pixels from the X server. Xlib is opened at run time:
// nothing else in the tests links it.
class WindowPicture
{
  public:
    WindowPicture()
    {
        library_ = dlopen("libX11.so.6", RTLD_NOW);
        if (library_ == nullptr)
            return;
        open_ = reinterpret_cast<Display* (*)(const char*)>(dlsym(library_, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(Display*)>(dlsym(library_, "XCloseDisplay"));
        getImage_ = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned,
                                                 unsigned long, int)>(dlsym(library_, "XGetImage"));
        getGeometry_ =
            reinterpret_cast<Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                        unsigned*, unsigned*)>(dlsym(library_, "XGetGeometry"));
        // A server busy with the last test's clients can refuse a connection
        // for a moment.
        for (int i = 0; open_ != nullptr && display_ == nullptr && i < 50; i++)
        {
            display_ = open_(nullptr);
            if (display_ == nullptr)
                sleepMs(100);
        }
    }
    ~WindowPicture()
    {
        release();
        if (display_ != nullptr)
            close_(display_);
    }
    bool ok() const
    {
        return display_ != nullptr && getImage_ != nullptr && getGeometry_ != nullptr;
    }
    // Takes a picture of the screen under the window; false when it cannot be
    // read. The window itself may reach past the screen's edge (a full-screen
    // window without a window manager sits at (1, 1)), which X refuses to read.
    bool grab(Window window)
    {
        release();
        Window root;
        int x, y;
        unsigned border, depth, rootWidth, rootHeight;
        if (!getGeometry_(display_, window, &root, &x_, &y_, &width_, &height_, &border, &depth) ||
            !getGeometry_(display_, root, &root, &x, &y, &rootWidth, &rootHeight, &border, &depth))
            return false;
        image_ = getImage_(display_, root, 0, 0, rootWidth, rootHeight, AllPlanes, ZPixmap);
        // The game's 640 by 480 field, letterboxed as the platform does it.
        scale_ = std::min(width_ / 640.0f, height_ / 480.0f);
        left_ = int((width_ - 640 * scale_) / 2);
        bottom_ = int((height_ - 480 * scale_) / 2);
        return image_ != nullptr;
    }
    // 0xRRGGBB at a point of the game's field (y up).
    uint32_t field(float fx, float fy) const
    {
        int x = x_ + left_ + int(fx * scale_);
        int row = y_ + int(height_) - 1 - (bottom_ + int(fy * scale_));
        if (x < 0 || row < 0 || x >= image_->width || row >= image_->height)
            return 0xFFFFFFFF; // off the screen: matches no colour test
        unsigned long p = XGetPixel(image_, x, row);
        return uint32_t(((p & image_->red_mask) >> 16 << 16) | (p & image_->green_mask) |
                        (p & image_->blue_mask));
    }
    // Mean x of the field rectangle's sample points whose colour passes;
    // -1 when none does.
    float meanX(float x0, float y0, float x1, float y1, const std::function<bool(uint32_t)>& test) const
    {
        float sum = 0;
        int hits = 0;
        for (float y = y0; y < y1; y += 2)
            for (float x = x0; x < x1; x += 2)
                if (test(field(x, y)))
                {
                    sum += x;
                    hits++;
                }
        return hits > 0 ? sum / float(hits) : -1.0f;
    }
    // Lowest and highest y of the field rectangle's sample points whose
    // colour passes; both -1 when none does.
    void spanY(float x0, float y0, float x1, float y1, const std::function<bool(uint32_t)>& test, float* low,
               float* high) const
    {
        *low = *high = -1.0f;
        for (float y = y0; y < y1; y += 2)
            for (float x = x0; x < x1; x += 2)
                if (test(field(x, y)))
                {
                    if (*low < 0.0f)
                        *low = y;
                    *high = y;
                }
    }
    // Grabs the window until its picture passes the test, for a generous
    // while: a busy machine can take long to put the next frame on the
    // screen. False when it never does.
    bool await(Window window, const std::function<bool()>& test, int seconds = 20)
    {
        for (int i = 0; i < seconds * 10; i++)
        {
            if (grab(window) && test())
                return true;
            sleepMs(100);
        }
        return false;
    }
    // Share of the field rectangle's sample points whose colour passes.
    float share(float x0, float y0, float x1, float y1, const std::function<bool(uint32_t)>& test) const
    {
        int hits = 0, all = 0;
        for (float y = y0; y < y1; y += 2)
            for (float x = x0; x < x1; x += 2, all++)
                hits += test(field(x, y));
        return float(hits) / float(all);
    }

  private:
    void release()
    {
        if (image_ != nullptr)
            XDestroyImage(image_);
        image_ = nullptr;
    }
    void* library_ = nullptr;
    Display* (*open_)(const char*) = nullptr;
    int (*close_)(Display*) = nullptr;
    XImage* (*getImage_)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*getGeometry_)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                           unsigned*) = nullptr;
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    int x_ = 0, y_ = 0;
    unsigned width_ = 0, height_ = 0;
    float scale_ = 1;
    int left_ = 0, bottom_ = 0;
};

static int red(uint32_t c)
{
    return int(c >> 16) & 0xFF;
}
static int green(uint32_t c)
{
    return int(c >> 8) & 0xFF;
}
static int blue(uint32_t c)
{
    return int(c) & 0xFF;
}
static bool near(uint32_t c, uint32_t expected, int tolerance)
{
    return abs(red(c) - red(expected)) <= tolerance && abs(green(c) - green(expected)) <= tolerance &&
           abs(blue(c) - blue(expected)) <= tolerance;
}
static bool grassy(uint32_t c)
{
    return green(c) > red(c) + 30 && green(c) > blue(c) + 60;
}
static bool watery(uint32_t c)
{
    return blue(c) > red(c) + 80 && blue(c) > green(c) + 30;
}
static bool bricky(uint32_t c)
{
    return (red(c) > green(c) + 60 && red(c) > blue(c) + 60) || near(c, 0xD8CBB8, 4);
}
static bool black(uint32_t c)
{
    return c == 0;
}
static bool brok(uint32_t c)
{
    return near(c, 0x4FA3E0, 40);
}

// Brok's x on his row, from the field's left edge to the water: both stop
// him, so he is in it wherever a late key-up leaves him. No fruit of his
// colour grows there in the first round. -1 when he is not there.
static float brokX(const WindowPicture& screen)
{
    return screen.meanX(0, 185, 512, 215, brok);
}

// The lowest and highest y of Brok's picture in a strip of the field; both
// -1 when he is not there.
struct BrokSpan
{
    float low = -1.0f, high = -1.0f;
};
static BrokSpan brokSpan(const WindowPicture& screen, float x0, float y0, float x1, float y1)
{
    BrokSpan span;
    screen.spanY(x0, y0, x1, y1, brok, &span.low, &span.high);
    return span;
}

// The example in its own working directory, with its log in a file.
class ExampleRun
{
  public:
    // With copy false the working directory is empty: no script, no assets.
    // With sound, OpenAL plays into a wave file there (wav_).
    explicit ExampleRun(bool copy = true, bool sound = false)
    {
        if (folder_.path.empty())
            return;
        dir_ = folder_.path;
        std::string source = VORN_SOURCE_DIR;
        if (copy && system(("cp -r " + source + "/scripts " + source + "/assets " + dir_).c_str()) != 0)
            return;
        log_ = dir_ + "/log.txt";
        wav_ = dir_ + "/sound.wav";
        fflush(stdout);
        pid_ = fork();
        if (pid_ == 0)
        {
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            if (chdir(dir_.c_str()) != 0)
                _exit(99);
            if (sound)
                WavOutput_UseWaveBackendAt(dir_ + "/sound");
            // The example's log is line-buffered, so it can be followed while it runs.
            std::string program = std::string(VORN_BINARY_DIR) + "/example";
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
    }
    ~ExampleRun()
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string log() const
    {
        return ReadFileText(log_);
    }
    bool running() const
    {
        return waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    // Waits until the log holds count copies of text.
    bool awaitLog(const std::string& text, int count, int seconds = 15) const
    {
        for (int i = 0; i < seconds * 20; i++)
        {
            if (CountOf(log(), text) >= count)
                return true;
            sleepMs(50);
        }
        return false;
    }
    // Rewrites the script in one write, as an editor's save does.
    void writeScript(const std::string& text) const
    {
        ASSERT_TRUE(WriteFileText(dir_ + "/scripts/angel.cpp", text));
    }
    // Exit status, or -1 when the program does not end in time.
    int awaitExit(int seconds)
    {
        for (int i = 0; i < seconds * 20; i++)
        {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            sleepMs(50);
        }
        return -1;
    }
    TempFolder folder_{"vorn-example-"};
    std::string dir_, log_, wav_;
    pid_t pid_ = -1;
};

// Holds a key until the picture shows Brok where the test wants him; false
// when he never gets there.
static bool walkUntil(WindowPicture& screen, Window window, const char* key,
                      const std::function<bool()>& there)
{
    RunCommand(std::string("xdotool keydown ") + key);
    bool arrived = screen.await(window, there);
    RunCommand(std::string("xdotool keyup ") + key);
    return arrived;
}

// Whether the picture has shown Brok in one place for a few grabs running
// and half a second, give or take the tolerance: walking against an edge, he
// bobs up and down by 1.5 px. A loaded machine may draw no new frame for a
// few grabs while he walks.
struct Stillness
{
    float tolerance = 0.5f;
    float lastX = -1.0f;
    int same = 0;
    double sinceMs = 0;
    bool still(float x)
    {
        same = x >= 0.0f && fabsf(x - lastX) < tolerance ? same + 1 : 0;
        lastX = x;
        if (same == 0)
            sinceMs = wallClockMs();
        return same >= 3 && wallClockMs() - sinceMs >= 500.0;
    }
};

// Waits until the picture shows Brok standing; where he is by that measure
// there, or -1.
static float stoppedAt(WindowPicture& screen, Window window, const std::function<float()>& where)
{
    Stillness stillness;
    bool stopped = screen.await(window, [&] { return stillness.still(where()); });
    return stopped ? stillness.lastX : -1.0f;
}

// The arrow keys walk Brok, and he stops where he is when the key is let
// go. Each key goes up only once the picture shows him where the test wants
// him, so that a busy machine that is slow to deliver a key or to draw
// cannot make a walk too short to see; how far he gets in that time is the
// machine's business, not the game's. Left after Right shows that Right
// went up: both held, he would not move. Left is held until he stands at
// the field's left edge, half of him still on the screen, so that a key-up
// however late cannot take him further; a new round shows from there.
static void expectWalksWhileAnArrowIsDown(WindowPicture& screen, Window window)
{
    float startX = brokX(screen);
    EXPECT_NEAR(startX, 300.0f, 6.0f);
    EXPECT_TRUE(walkUntil(screen, window, "Right", [&] { return brokX(screen) > startX + 20.0f; }))
        << brokX(screen);
    float rightX = stoppedAt(screen, window, [&] { return brokX(screen); });
    EXPECT_GT(rightX, startX + 20.0f);
    Stillness atEdge;
    EXPECT_TRUE(walkUntil(screen, window, "Left",
                          [&]
                          {
                              float x = brokX(screen);
                              return atEdge.still(x) && x < 24.0f;
                          }))
        << brokX(screen);
    float leftX = stoppedAt(screen, window, [&] { return brokX(screen); });
    EXPECT_GE(leftX, 0.0f);
    EXPECT_LT(leftX, 24.0f);
}

// Brok in the strip beside his middle when he stands at the left edge.
static BrokSpan edgeSpan(const WindowPicture& screen)
{
    return brokSpan(screen, 0, 0, 8, 440);
}

// From the left edge, where nothing stands in his way and no fruit reaches,
// Brok walks up and then down to where the map ends. Its top row ends at
// the HUD: he stops with his middle on its lower edge (y 440), his top half
// under it. Its bottom row reaches 8 px below the field: he stops with his
// middle there, his head still showing. Each key is held until he stands
// at the edge, so a late key-up cannot move him. His middle is read from
// his picture in the strip, against the same part of him at the start, when
// his middle was at y 200.
static void expectStopsWhereTheMapEnds(WindowPicture& screen, Window window, BrokSpan start)
{
    Stillness atTop{3.0f};
    EXPECT_TRUE(walkUntil(screen, window, "Up",
                          [&]
                          {
                              BrokSpan span = edgeSpan(screen);
                              return atTop.still(span.low) && span.high > 400.0f;
                          }))
        << edgeSpan(screen).low;
    float topLow = stoppedAt(screen, window, [&] { return edgeSpan(screen).low; });
    EXPECT_NEAR(topLow - start.low, 440.0f - 200.0f, 5.0f) << topLow;

    Stillness atBottom{3.0f};
    EXPECT_TRUE(walkUntil(screen, window, "Down",
                          [&]
                          {
                              BrokSpan span = edgeSpan(screen);
                              return atBottom.still(span.high) && span.low == 0.0f;
                          }))
        << edgeSpan(screen).high;
    float bottomHigh = stoppedAt(screen, window, [&] { return edgeSpan(screen).high; });
    EXPECT_NEAR(bottomHigh - start.high, -8.0f - 200.0f, 5.0f) << bottomHigh;
}

// Brok's x in a strip of the field's right part, from the last column
// before the water to the right edge; -1 when he is not there. Fruit never
// grows on the brick path, nor, in a round's first layout, in the strip
// under the HUD.
static float rightX(const WindowPicture& screen, float y0, float y1)
{
    return screen.meanX(448, y0, 640, y1, brok);
}

// Right is held until Brok stands at the field's right edge: his middle
// stops on the last column's right edge, so only the half of him behind it
// shows, its middle 7 to 10 px from the edge, as at the left edge. All of
// him showing, his right side at the edge, it would be 26 px from it. A map
// read past its last column lets him walk on off the screen, or, on the
// bottom row, fails with an exception every frame.
static void expectStopsAtTheRightEdge(WindowPicture& screen, Window window, const ExampleRun& example,
                                      float y0, float y1)
{
    int exceptions = CountOf(example.log(), "An exception");
    Stillness atEdge{3.0f};
    EXPECT_TRUE(walkUntil(screen, window, "Right",
                          [&]
                          {
                              float x = rightX(screen, y0, y1);
                              return atEdge.still(x) && x > 622.0f;
                          }))
        << rightX(screen, y0, y1);
    float x = stoppedAt(screen, window, [&] { return rightX(screen, y0, y1); });
    EXPECT_GT(x, 622.0f);
    EXPECT_EQ(CountOf(example.log(), "An exception"), exceptions) << example.log();
}

static const char* const Loaded = "Loaded AngelScipt file scripts/angel.cpp\n";
// How long an exit may take before the test gives up on it: a hang fails
// all the same, and a sanitizer build on a busy machine can take seconds.
static const int ExitSeconds = 60;

TEST(Example, PlaysReloadsSurvivesABrokenScriptAndEndsOnEscape)
{
    WindowPicture screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    ExampleRun example;
    ASSERT_GT(example.pid_, 0);
    std::string id = FindWindowId("vorn example project", 15);
    ASSERT_FALSE(id.empty()) << example.log();
    Window window = std::stoul(id);
    RunCommand("xdotool windowfocus --sync " + id);
    ASSERT_TRUE(example.awaitLog(Loaded, 1)) << example.log();
    // The script's init loads every asset and a busy machine can hold the
    // first full-screen frame back for a while: wait until the HUD is there.
    EXPECT_TRUE(screen.await(window, [&] { return near(screen.field(230, 470), 0x1E2A38, 2); }));
    sleepMs(200);
    std::string log = example.log();
    EXPECT_TRUE(Contains(log, "Texture assets/brok.png got handle 3\n")) << log;
    EXPECT_TRUE(Contains(log, "Texture assets/font8x16.png size is 128 96\n")) << log;
    EXPECT_FALSE(Contains(log, "[Error] \x1B[0mscripts")) << log;

    // The first frames: the HUD, its gold line, grass, water and the brick
    // path along the bottom, and Brok standing at (300, 200).
    ASSERT_TRUE(screen.grab(window));
    EXPECT_TRUE(near(screen.field(230, 470), 0x1E2A38, 2)) << std::hex << screen.field(230, 470);
    EXPECT_TRUE(near(screen.field(320, 441), 0xFFD24A, 2)) << std::hex << screen.field(320, 441);
    EXPECT_GT(screen.share(4, 380, 60, 436, grassy), 0.8f);
    EXPECT_GT(screen.share(516, 252, 572, 308, watery), 0.9f);
    EXPECT_GT(screen.share(4, 4, 636, 50, bricky), 0.9f);
    EXPECT_GT(screen.share(290, 192, 310, 212, brok), 0.3f);
    EXPECT_LT(screen.share(370, 192, 410, 212, brok), 0.05f);

    // Facing left at the edge, the strip beside his middle shows the part
    // of him that lies to the left of it at the start.
    BrokSpan start = brokSpan(screen, 292, 150, 302, 250);
    expectWalksWhileAnArrowIsDown(screen, window);
    expectStopsWhereTheMapEnds(screen, window, start);
    // From the bottom-left corner along the brick path, where nothing stands
    // in his way, to the bottom-right corner: his head shows in the strip.
    expectStopsAtTheRightEdge(screen, window, example, 0, 20);

    // Saving a changed script rebuilds it within a few frames.
    std::string original = ReadFileText(example.dir_ + "/scripts/angel.cpp");
    std::string changed = original;
    size_t at = changed.find("0x1E2A38FF");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 10, "0x8040C0FF");
    example.writeScript(changed);
    ASSERT_TRUE(example.awaitLog(Loaded, 2)) << example.log();
    EXPECT_TRUE(Contains(example.log(), "Dmon callback on scripts/angel.cpp\n")) << example.log();
    EXPECT_TRUE(screen.await(window, [&] { return near(screen.field(230, 470), 0x8040C0, 2); }))
        << std::hex << screen.field(230, 470);
    // The rerun init started a new round: Brok is back at the start.
    EXPECT_GT(screen.share(290, 192, 310, 212, brok), 0.3f);

    // A broken script: its error lines, no script running, a cleared screen.
    int errorsBefore = CountOf(example.log(), "[Error]");
    example.writeScript(original + "\nvoid broken( {\n");
    for (int i = 0; i < 300 && CountOf(example.log(), "[Error]") == errorsBefore; i++)
        sleepMs(50);
    EXPECT_TRUE(screen.await(window, [&] { return screen.share(0, 0, 640, 480, black) == 1.0f; }));
    log = example.log();
    EXPECT_TRUE(Contains(log, "angel.cpp:")) << log;
    EXPECT_EQ(CountOf(log, Loaded), 2) << log;
    ASSERT_TRUE(example.running());

    // Fixed again: the game is back.
    example.writeScript(original);
    ASSERT_TRUE(example.awaitLog(Loaded, 3)) << example.log();
    EXPECT_TRUE(screen.await(window, [&] { return near(screen.field(230, 470), 0x1E2A38, 2); }))
        << std::hex << screen.field(230, 470);
    EXPECT_GT(screen.share(516, 252, 572, 308, watery), 0.9f);

    // The new round starts him at (300, 200) again. The water to his right
    // stops him in the last column before it, the HUD above that, and the
    // top row then takes him to the top-right corner, his feet showing
    // under the HUD.
    Stillness atWater, atHud{3.0f};
    EXPECT_TRUE(walkUntil(screen, window, "Right",
                          [&]
                          {
                              float x = brokX(screen);
                              return atWater.still(x) && x > 480.0f;
                          }))
        << brokX(screen);
    EXPECT_TRUE(walkUntil(screen, window, "Up",
                          [&]
                          {
                              BrokSpan span = brokSpan(screen, 500, 0, 512, 440);
                              return atHud.still(span.low) && span.high > 400.0f;
                          }))
        << brokSpan(screen, 500, 0, 512, 440).low;
    expectStopsAtTheRightEdge(screen, window, example, 416, 440);

    RunCommand("xdotool key Escape");
    EXPECT_EQ(example.awaitExit(ExitSeconds), 0) << example.log();
}

TEST(Example, RunsWithoutAScriptUntilEscape)
{
    WindowPicture screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    ExampleRun example(false);
    ASSERT_GT(example.pid_, 0);
    std::string id = FindWindowId("vorn example project", 15);
    ASSERT_FALSE(id.empty()) << example.log();
    RunCommand("xdotool windowfocus --sync " + id);
    ASSERT_TRUE(example.awaitLog("Texture  size is 2 2\n", 1)) << example.log();
    sleepMs(300);
    std::string log = example.log();
    EXPECT_TRUE(Contains(log, "Failed to add scripts/angel.cpp to angel module")) << log;
    EXPECT_FALSE(Contains(log, Loaded)) << log;
    ASSERT_TRUE(example.running());
    ASSERT_TRUE(screen.grab(std::stoul(id)));
    EXPECT_EQ(screen.share(0, 0, 640, 480, black), 1.0f);
    RunCommand("xdotool key Escape");
    EXPECT_EQ(example.awaitExit(ExitSeconds), 0) << example.log();
}

// A save whose frame lets go of an object with a destructor that never
// returns: every frame is stopped and reported, and Escape still ends the
// game with status 0.
TEST(Example, EscapeEndsTheGameAfterAStoppedDestructor)
{
    ExampleRun example;
    ASSERT_GT(example.pid_, 0);
    std::string id = FindWindowId("vorn example project", 15);
    ASSERT_FALSE(id.empty()) << example.log();
    RunCommand("xdotool windowfocus --sync " + id);
    ASSERT_TRUE(example.awaitLog(Loaded, 1)) << example.log();
    example.writeScript("class Stuck { ~Stuck() { for (;;) {} } }\n"
                        "void angelscript_init() {}\n"
                        "void angelscript_frame(float deltatime) { Stuck stuck; }\n"
                        "void angelscript_quit() {}\n");
    ASSERT_TRUE(example.awaitLog("' was stopped after ", 1, ExitSeconds)) << example.log();
    ASSERT_TRUE(example.running());
    RunCommand("xdotool key Escape");
    EXPECT_EQ(example.awaitExit(ExitSeconds), 0) << example.log();
}

// Both exits shut audio down before the process ends: the wave writer then
// closes its file with the sizes in its header.
TEST(Example, BothExitsCloseTheSoundDevice)
{
    for (bool escape : {true, false})
    {
        SCOPED_TRACE(escape ? "Escape" : "vorn_DoProgramExit");
        ExampleRun example(true, true);
        ASSERT_GT(example.pid_, 0);
        std::string id = FindWindowId("vorn example project", 15);
        ASSERT_FALSE(id.empty()) << example.log();
        RunCommand("xdotool windowfocus --sync " + id);
        ASSERT_TRUE(example.awaitLog(Loaded, 1)) << example.log();
        sleepMs(300);
        if (escape)
            RunCommand("xdotool key Escape");
        else
            example.writeScript("void angelscript_init() {}\n"
                                "void angelscript_frame(float deltatime) { vorn_DoProgramExit(); }\n");
        EXPECT_EQ(example.awaitExit(ExitSeconds), 0) << example.log();
        EXPECT_TRUE(WavOutput_IsComplete(example.wav_)) << ReadFileText(example.wav_).size() << " bytes";
    }
}
