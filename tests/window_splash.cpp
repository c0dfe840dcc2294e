// The splash screen and the hold-A gate in front of the main loop: each start
// runs in a child process with its own GLUT window. Button A comes from the
// mouse's input source, pressed and released by GLUT timers at set times, or
// from the real pointer through xdotool; the first call of the application's
// frame callback tells when and how the gate handed over.
//
// The gate's timing is only measurable while the child gets the processor:
// a watcher thread in the child notes the longest time it was kept waiting,
// and a timed start in which that exceeded a few frames is run again.
#include <gtest/gtest.h>

#include "pc/pc-input-glut.h"
#include "testsupport.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"

#include <GL/freeglut.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

static std::atomic<int> worstStallMs_{0};

static int64_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sleeps 5 ms at a time; whatever a wake-up is late by, the whole process
// was most likely kept from running for as long.
static void watchStalls()
{
    for (;;)
    {
        int64_t before = nowMs();
        usleep(5000);
        int late = int(nowMs() - before - 5);
        if (late > worstStallMs_.load())
            worstStallMs_.store(late);
    }
}

// Ends a child that hangs instead of letting the test wait for ever, and
// starts measuring how long the child is kept waiting.
static void guard()
{
    alarm(30);
    std::thread(watchStalls).detach();
}

// A stall this long breaks the timing bounds below without any fault.
static const int MaxStallMs = 40;
static const int TimedAttempts = 5;

static bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

static int pressTickMs_;

// Notes the gate's clock at the press: the time of the last tick before it,
// from which the next tick counts A as held.
static void pressA(int)
{
    mouseKey(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    pressTickMs_ = Platform_GetSingleton()->elapsedMs;
}

static void releaseA(int)
{
    mouseKey(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
}

// A timer may run in the same pass as the tick, after it, and the display
// that follows clears the input edges before the next tick reads them. Until
// a tick sees it, Escape is pressed again every few milliseconds, as keys
// from the window system arrive between ticks.
static void pressEscape(int times)
{
    keyboardDown(27, 0, 0);
    if (times > 0)
        glutTimerFunc(5, pressEscape, times - 1);
}

static void printQuit()
{
    printf("quit\n");
}

static int gateStartMs_;

// The first pass of GLUT's loop, which can come well after the init callback
// while the window is being mapped.
static void markGateStart(int)
{
    gateStartMs_ = glutGet(GLUT_ELAPSED_TIME);
}

// Reports the first main-loop frame and ends the program.
static void frameReport()
{
    const PlatformState* p = Platform_GetSingleton();
    printf("main frame elapsed %.3f frames %d delta %.3f exit %d ms %d gate %d press %d stall %d\n",
           vorn_GetElapsedSeconds(), vorn_GetElapsedFrames(), vorn_GetDeltaTime(), p->exitTime, p->elapsedMs,
           gateStartMs_, pressTickMs_, worstStallMs_.load());
    vorn_DoProgramExit();
}

struct FirstFrame
{
    float elapsed;
    int frames;
    float delta;
    int exitTime;
    int elapsedMs;
    int gateStartMs; // first pass of GLUT's loop
    int pressTickMs; // the tick before the last press of A
    int stallMs;     // longest time the child was kept from running
};

static bool parseFirstFrame(const std::string& out, FirstFrame* f)
{
    const char* line = strstr(out.c_str(), "main frame");
    return line &&
           sscanf(line, "main frame elapsed %f frames %d delta %f exit %d ms %d gate %d press %d stall %d",
                  &f->elapsed, &f->frames, &f->delta, &f->exitTime, &f->elapsedMs, &f->gateStartMs,
                  &f->pressTickMs, &f->stallMs) == 8;
}

// Runs a timed start until one runs without a stall (a few times at most);
// the last run is the one checked.
static ChildResult runTimed(const std::function<void()>& body, FirstFrame* f)
{
    ChildResult r;
    for (int attempt = 0; attempt < TimedAttempts; attempt++)
    {
        r = RunInChild(body);
        if (!parseFirstFrame(r.out, f) || f->stallMs <= MaxStallMs)
            break;
    }
    return r;
}

static float factor_;

static void initWithFactor()
{
    SetSplashScreenDurationSeconds(factor_);
    glutTimerFunc(0, markGateStart, 0);
}

TEST(Splash, HandsOverToTheMainLoopByItself)
{
    struct Case
    {
        float factor;
        float earliest; // seconds since glutInit at the first main frame
        float latest;
    };
    // The factor speeds the whole animation up: about 2 / factor seconds.
    const Case cases[] = {{1.0f, 2.0f, 2.6f}, {2.0f, 1.0f, 1.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        factor_ = c.factor;
        FirstFrame f;
        ChildResult r = runTimed(
            []
            {
                guard();
                vorn_InitSystem("splash test", ScreenAspect4x3, initWithFactor, frameReport, printQuit,
                                FlagSplashScreen);
            },
            &f);
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0);
        ASSERT_TRUE(parseFirstFrame(r.out, &f)) << r.out;
        EXPECT_GE(f.elapsed, c.earliest) << r.out;
        EXPECT_LE(f.elapsed, c.latest) << r.out;
        // Every splash tick is counted; ticks are at least 16 ms apart.
        int gateMs = f.elapsedMs - f.gateStartMs;
        EXPECT_GE(f.frames, gateMs / 30) << r.out;
        EXPECT_LE(f.frames, gateMs / 16 + 2) << r.out;
        // The splash ticks advanced the clock: the first main-loop delta is one tick.
        EXPECT_LT(f.delta, 0.1f) << r.out;
        EXPECT_GT(f.exitTime, 0) << r.out;
        EXPECT_LE(f.exitTime, f.elapsedMs) << r.out;
        EXPECT_FALSE(contains(r.out, "Hold A")) << r.out;
        EXPECT_FALSE(contains(r.out, "quit")) << r.out;
    }
}

// Times in milliseconds after the first pass of GLUT's loop at which A goes
// down or up. Counted from there, not from the init callback: on a busy
// machine the window can take a good part of a second to be mapped, and a
// press due in that time would come late or together with the next one.
struct Presses
{
    int down1, up1, down2;
};
static Presses presses_;

static void armPresses(int)
{
    markGateStart(0);
    glutTimerFunc(presses_.down1, pressA, 0);
    if (presses_.up1 > 0)
        glutTimerFunc(presses_.up1, releaseA, 0);
    if (presses_.down2 > 0)
        glutTimerFunc(presses_.down2, pressA, 0);
}

static void initPresses()
{
    glutTimerFunc(0, armPresses, 0);
}

TEST(Splash, GateOpensAfterOneSecondOfAHeld)
{
    struct Case
    {
        int32_t flags;
        Presses presses;
    };
    const Case cases[] = {
        // A let go after 0.4 s: the count starts again at the second press.
        {FlagHoldA, {300, 700, 900}},
        {FlagHoldA, {300, 0, 0}},
        // Splash and gate together: the splash runs on past its two seconds
        // until A has been held long enough.
        {FlagHoldA | FlagSplashScreen, {2500, 0, 0}},
        {FlagHoldA | FlagSplashScreen, {300, 700, 900}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        SCOPED_TRACE(c.presses.down1);
        presses_ = c.presses;
        FirstFrame f;
        ChildResult r = runTimed(
            [&]
            {
                guard();
                vorn_InitSystem("gate test", ScreenAspect4x3, initPresses, frameReport, printQuit, c.flags);
            },
            &f);
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0);
        ASSERT_TRUE(parseFirstFrame(r.out, &f)) << r.out;
        // By the gate's own clock, however late the machine let the ticks
        // run: the hand-over tick is a full second after the tick the last
        // press followed, and the tick before it was not.
        int heldMs = f.exitTime - f.pressTickMs;
        int handOverDeltaMs = static_cast<int>(lroundf(f.delta * 1000.0f));
        EXPECT_GE(heldMs, 1000) << r.out;
        EXPECT_LE(heldMs - handOverDeltaMs, 1000) << r.out;
        // The presses came when they were due, counted from the first pass.
        float sinceGateStart = f.elapsed - static_cast<float>(f.gateStartMs) / 1000.0f;
        float lastPress =
            static_cast<float>(c.presses.down2 > 0 ? c.presses.down2 : c.presses.down1) / 1000.0f;
        EXPECT_GE(sinceGateStart, lastPress + 1.0f - 0.05f) << r.out;
        EXPECT_LE(sinceGateStart, lastPress + 1.0f + 0.15f) << r.out;
        EXPECT_LT(f.delta, 0.1f) << r.out;
        EXPECT_GE(f.frames, (f.elapsedMs - f.gateStartMs) / 30) << r.out;
        bool bareGate = c.flags == FlagHoldA;
        EXPECT_EQ(contains(r.out, "\n\n>> VORN INIT COMPLETE\n>> Hold A button to continue\n"), bareGate)
            << r.out;
    }
}

// A already held when the gate starts: the first tick's delta spans the slow
// start-up and passes the gate at once.
static void initHoldingASlowly()
{
    pressA(0);
    usleep(1100 * 1000);
}

TEST(Splash, AHeldThroughALongStartPassesAtTheFirstTick)
{
    for (int32_t flags : {int32_t(FlagHoldA), int32_t(FlagHoldA | FlagSplashScreen)})
    {
        SCOPED_TRACE(flags);
        ChildResult r = RunInChild(
            [&]
            {
                guard();
                vorn_InitSystem("gate test", ScreenAspect4x3, initHoldingASlowly, frameReport, printQuit,
                                flags);
            });
        ASSERT_TRUE(r.exited) << r.out << r.err;
        FirstFrame f;
        ASSERT_TRUE(parseFirstFrame(r.out, &f)) << r.out;
        EXPECT_GE(f.elapsed, 1.1f) << r.out;
        EXPECT_LE(f.frames, 2) << r.out;
        EXPECT_GE(f.delta, 1.1f) << r.out;
    }
}

static void initEscapeSoon()
{
    glutTimerFunc(300, pressEscape, 20);
    glutTimerFunc(1500, pressA, 0);
}

static void frameHomeIsAButton()
{
    printf("main frame home held %d\n", WiiController_ButtonHeld(vorn_GetController(0), ButtonHome));
    vorn_DoProgramExit();
}

TEST(Splash, HomeDuringTheGateEndsTheProgram)
{
    struct Case
    {
        int32_t flags;
        const char* expected; // tail of the output
    };
    const Case cases[] = {
        {FlagHoldA, "quit\n"},
        {FlagSplashScreen, "quit\n"},
        {FlagHoldA | FlagSplashScreen, "quit\n"},
        // Home is an ordinary button: the gate waits for A as before.
        {FlagHoldA | FlagNoHomeExit, "main frame home held 1\n"},
        {FlagHoldA | FlagSplashScreen | FlagNoHomeExit, "main frame home held 1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ChildResult r = RunInChild(
            [&]
            {
                guard();
                vorn_InitSystem("gate test", ScreenAspect4x3, initEscapeSoon, frameHomeIsAButton, printQuit,
                                c.flags);
            });
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0);
        std::string expected = c.expected;
        ASSERT_GE(r.out.size(), expected.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected) << r.out;
        EXPECT_EQ(contains(r.out, "quit"), !(c.flags & FlagNoHomeExit)) << r.out;
    }
}

// The real pointer through the X server: the left button is A. The child
// writes its lines to a file the parent reads while it runs.
static void printToFile(const char* line, int ms)
{
    FILE* out = fopen(getenv("SPLASH_TEST_OUT"), "a");
    fprintf(out, line, ms);
    fclose(out);
}

static void frameReportToFile()
{
    printToFile("main frame elapsed ms %d\n", Platform_GetSingleton()->elapsedMs);
    vorn_DoProgramExit();
}

// A press before the first gate tick would be held through the start-up,
// which that tick adds whole: the parent waits for this line to tap.
static void reportFirstGateTick(int)
{
    const PlatformState* p = Platform_GetSingleton();
    if (p->elapsedFrames == 0)
        glutTimerFunc(5, reportFirstGateTick, 0);
    else
        printToFile("first gate tick ms %d\n", p->elapsedMs);
}

static void initReportingFirstTick()
{
    glutTimerFunc(5, reportFirstGateTick, 0);
}

static bool awaitFileText(const std::string& path, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 20; i++)
    {
        if (contains(ReadFileText(path), text))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

TEST(Splash, MouseButtonHeldThroughTheWindowSystemOpensTheGate)
{
    char outPath[] = "/tmp/vorn-splash-XXXXXX";
    close(mkstemp(outPath));
    setenv("SPLASH_TEST_OUT", outPath, 1);
    pid_t pid = fork();
    if (pid == 0)
    {
        guard();
        vorn_InitSystem("gate pointer", ScreenAspect4x3, initReportingFirstTick, frameReportToFile, nullptr,
                        FlagHoldA | FlagSplashScreen);
        _exit(1);
    }
    std::string id = FindWindowId("gate pointer", 20);
    ASSERT_FALSE(id.empty());
    RunCommand("xdotool mousemove --window " + id + " 100 80");
    EXPECT_TRUE(awaitFileText(outPath, "first gate tick", 20)) << ReadFileText(outPath);
    // Short taps never add up to the second. One xdotool run times them, so
    // that starting a program on a busy machine does not lengthen a tap.
    RunCommand("xdotool mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 "
               "mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 mousedown 1 sleep 0.3 mouseup 1 sleep 0.1");
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the gate opened without a full second of A";
    RunCommand("xdotool mousedown 1");
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; i++)
    {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        usleep(50 * 1000);
    }
    RunCommand("xdotool mouseup 1");
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string out = ReadFileText(outPath);
    unlink(outPath);
    int firstTickMs = 0, elapsedMs = 0;
    const char* tick = strstr(out.c_str(), "first gate tick");
    const char* frame = strstr(out.c_str(), "main frame");
    ASSERT_TRUE(tick && sscanf(tick, "first gate tick ms %d", &firstTickMs) == 1) << out;
    ASSERT_TRUE(frame && sscanf(frame, "main frame elapsed ms %d", &elapsedMs) == 1) << out;
    // Four taps of 0.4 s each, then one second of holding, all after the
    // first tick; the tick that first sees the last press counts from the
    // tick before it.
    EXPECT_GE(elapsedMs - firstTickMs, 2600 - 20) << out;
}
