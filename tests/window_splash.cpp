// The splash screen and the hold-A gate in front of the main loop: each start
// runs in a child process with its own GLUT window. Button A comes from the
// mouse's input source, pressed and released between frames, or from the
// real pointer through xdotool; Escape from the keyboard's.
//
// The gate's own record is what is checked, not how fast a busy machine let
// it run: the child wraps the gate's display callback and notes after every
// drawn frame the platform's frame count, clock, splash progress and held
// seconds; the first call of the application's frame callback adds the
// hand-over. Presses that must come at a point of the gate (a second press
// after a release the gate has seen) are made from that wrapper, so they
// land where they are meant to however late the ticks run.
#include <gtest/gtest.h>

#include "pc/pc-input-glut.h"
#include "pc/pc-platform-glut.h"
#include "testsupport.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"

#include <GL/freeglut.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The leak check at a child's exit walks every thread's dynamic TLS, which
// the sanitizer learns of through __tls_get_addr; with this C library that
// walk faults now and then inside the sanitizer itself ("Tracer caught
// signal 11") in these GL children. Without the interception that part of
// the walk is left out; the rest of the check is unchanged.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

// Ends a child that hangs instead of letting the test wait for ever.
static void guard()
{
    alarm(30);
}

static void pressA()
{
    mouseKey(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
}

static void releaseA()
{
    mouseKey(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
}

static void printQuit()
{
    printf("quit\n");
}

// The platform's state right after a frame was drawn.
struct GateFrame
{
    int frames;     // elapsed frames
    int ms;         // elapsed milliseconds of the last tick
    int deltaMs;    // that tick's delta
    float progress; // splash progress
    float hold;     // seconds of A held
    bool aHeld;     // as the last tick read controller 0
};

static GateFrame currentFrame()
{
    PlatformState* p = Platform_GetSingleton();
    return GateFrame{p->elapsedFrames, p->elapsedMs,
                     p->deltaMs,       p->splashProgress,
                     p->aHoldSeconds,  WiiController_ButtonHeld(&p->controllers[0], ButtonA)};
}

static std::vector<GateFrame> gateFrames_;
static void (*gateDisplay_)(void);
static void (*afterGateFrame_)(const GateFrame&); // presses, from the test case

static void recordGateFrame()
{
    gateDisplay_();
    GateFrame f = currentFrame();
    gateFrames_.push_back(f);
    if (afterGateFrame_)
        afterGateFrame_(f);
}

// Runs in the first pass of GLUT's loop: after the platform chose the gate's
// display callback, before any tick or display.
static void installGateRecorder(int)
{
    bool splash = Platform_GetSingleton()->flags & FlagSplashScreen;
    gateDisplay_ = splash ? OnGlutRenderSplash : OnGlutRenderAHold;
    glutDisplayFunc(recordGateFrame);
}

static void printFrame(const char* label, const GateFrame& f)
{
    printf("%s frames %d ms %d delta %d progress %.9g hold %.9g a %d\n", label, f.frames, f.ms, f.deltaMs,
           static_cast<double>(f.progress), static_cast<double>(f.hold), f.aHeld ? 1 : 0);
}

// Reports the gate's frames and the first main-loop frame, and ends the program.
static void frameReport()
{
    for (const GateFrame& f : gateFrames_)
        printFrame("gate", f);
    printFrame("main", currentFrame());
    printf("exit %d\n", Platform_GetSingleton()->exitTime);
    vorn_DoProgramExit();
}

struct GateRun
{
    std::vector<GateFrame> gate; // drawn gate frames in order
    GateFrame main;              // at the first main-loop frame
    int exitTime;
};

static bool parseFrame(const std::string& line, const char* label, GateFrame* f)
{
    char name[8];
    double progress, hold;
    int a;
    if (sscanf(line.c_str(), "%7s frames %d ms %d delta %d progress %lf hold %lf a %d", name, &f->frames,
               &f->ms, &f->deltaMs, &progress, &hold, &a) != 7 ||
        strcmp(name, label) != 0)
        return false;
    f->progress = static_cast<float>(progress);
    f->hold = static_cast<float>(hold);
    f->aHeld = a != 0;
    return true;
}

static bool parseGateRun(const std::string& out, GateRun* run)
{
    std::istringstream lines(out);
    std::string line;
    bool haveMain = false, haveExit = false;
    while (std::getline(lines, line))
    {
        GateFrame f;
        if (parseFrame(line, "gate", &f))
            run->gate.push_back(f);
        else if (parseFrame(line, "main", &f))
            run->main = f, haveMain = true;
        else if (sscanf(line.c_str(), "exit %d", &run->exitTime) == 1)
            haveExit = true;
    }
    return haveMain && haveExit;
}

static std::string describe(const GateFrame& f)
{
    std::ostringstream s;
    s << "frames " << f.frames << " ms " << f.ms << " delta " << f.deltaMs << " progress " << f.progress
      << " hold " << f.hold << " a " << f.aHeld;
    return s.str();
}

// Every gate tick is counted and advances the clock. Ticks are at least
// 16 ms apart on the platform's clock, so between two drawn frames a new
// tick shows as a later clock and at least one more frame, and never more
// frames than the clock allows; a frame drawn again without a tick (the
// window exposed) counts nothing. One tick after the last drawn frame, the
// delta is that tick's own. The hand-over tick is the last before the first
// main-loop frame, so that frame's delta is one tick long.
static void expectTicksCounted(const GateRun& run)
{
    ASSERT_FALSE(run.gate.empty());
    GateFrame last = {0, 0, 0, 0.0f, 0.0f, false};
    std::vector<GateFrame> all = run.gate;
    all.push_back(run.main);
    for (const GateFrame& f : all)
    {
        SCOPED_TRACE(describe(f));
        int ticks = f.frames - last.frames;
        int ms = f.ms - last.ms;
        if (ms == 0)
        {
            EXPECT_EQ(ticks, 0);
        }
        else
        {
            EXPECT_GE(ticks, 1);
            EXPECT_LE(ticks * 16, ms);
        }
        if (ticks == 1)
        {
            EXPECT_EQ(f.deltaMs, ms);
        }
        last = f;
        if (::testing::Test::HasNonfatalFailure())
            return; // one frame's failures tell it all
    }
    EXPECT_EQ(run.exitTime, run.main.ms);
    EXPECT_EQ(run.main.frames, run.gate.back().frames + 1);
}

// The hold grows by each tick's delta while A is down and starts again from
// nothing when A is let go; every frame drawn during the gate shows less
// than a second, and the hand-over tick brought it to a second.
static void expectHoldCounted(const GateRun& run)
{
    GateFrame last = {0, 0, 0, 0.0f, 0.0f, false};
    std::vector<GateFrame> all = run.gate;
    all.push_back(run.main);
    for (const GateFrame& f : all)
    {
        SCOPED_TRACE(describe(f));
        if (f.frames == last.frames + 1)
        {
            EXPECT_NEAR(f.hold, f.aHeld ? last.hold + static_cast<float>(f.deltaMs) / 1000.0f : 0.0f, 1e-5f);
        }
        last = f;
        if (::testing::Test::HasNonfatalFailure())
            return; // one frame's failures tell it all
    }
    for (const GateFrame& f : run.gate)
        EXPECT_LT(f.hold, 1.0f) << describe(f);
    EXPECT_TRUE(run.main.aHeld);
    EXPECT_GE(run.main.hold, 1.0f) << describe(run.main);
}

// Whether the gate saw A down and then up again.
static bool sawALetGo(const GateRun& run)
{
    bool down = false;
    for (const GateFrame& f : run.gate)
    {
        if (down && !f.aHeld)
            return true;
        down = down || f.aHeld;
    }
    return false;
}

static float factor_;

static void initWithFactor()
{
    SetSplashScreenDurationSeconds(factor_);
    glutTimerFunc(0, installGateRecorder, 0);
}

// The animation moves on by each drawn frame's delta, scaled by the factor:
// about 2 / factor seconds of frame time in all. The hand-over comes on the
// first tick after the frame that took it past its end.
static void expectHandOverAtTheAnimationsEnd(const GateRun& run, float factor)
{
    ASSERT_FALSE(run.gate.empty());
    float last = 0.0f;
    for (const GateFrame& f : run.gate)
    {
        SCOPED_TRACE(describe(f));
        EXPECT_NEAR(f.progress - last, factor * static_cast<float>(f.deltaMs) / 2000.0f, 1e-5f);
        if (f.frames < run.gate.back().frames)
        {
            EXPECT_LE(f.progress, 1.0f);
        }
        last = f.progress;
        if (::testing::Test::HasNonfatalFailure())
            return;
    }
    EXPECT_GT(run.gate.back().progress, 1.0f) << describe(run.gate.back());
}

TEST(Splash, HandsOverToTheMainLoopByItself)
{
    for (float factor : {1.0f, 2.0f})
    {
        SCOPED_TRACE(factor);
        factor_ = factor;
        ChildResult r = RunInChild(
            []
            {
                guard();
                vorn_InitSystem("splash test", ScreenAspect4x3, initWithFactor, frameReport, printQuit,
                                FlagSplashScreen);
            });
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        GateRun run;
        ASSERT_TRUE(parseGateRun(r.out, &run)) << r.out;
        expectTicksCounted(run);
        expectHandOverAtTheAnimationsEnd(run, factor);
        EXPECT_FALSE(Contains(r.out, "Hold A")) << r.out;
        EXPECT_FALSE(Contains(r.out, "quit")) << r.out;
    }
}

// When A goes down during the gate, and whether it is let go after 0.4 s of
// holding and pressed again once the gate has seen it up.
struct PressPlan
{
    bool afterSplashEnd; // press only once the splash has run past its own end
    bool letGo;
};
static PressPlan plan_;
static int pressPhase_;
static int upSeenAt_; // frame count at which the gate first saw A let go

static void pressByPlan(const GateFrame& f)
{
    if (pressPhase_ == 0 && (plan_.afterSplashEnd ? f.progress > 1.2f : f.frames >= 5))
    {
        pressA();
        pressPhase_ = plan_.letGo ? 1 : 3;
    }
    else if (pressPhase_ == 1 && f.hold >= 0.4f)
    {
        releaseA();
        pressPhase_ = 2;
    }
    else if (pressPhase_ == 2 && !f.aHeld && upSeenAt_ == 0)
        upSeenAt_ = f.frames;
    else if (pressPhase_ == 2 && upSeenAt_ > 0 && f.frames >= upSeenAt_ + 2)
    {
        pressA();
        pressPhase_ = 3;
    }
}

static void initPressByPlan()
{
    afterGateFrame_ = pressByPlan;
    glutTimerFunc(0, installGateRecorder, 0);
}

TEST(Splash, GateOpensAfterOneSecondOfAHeld)
{
    struct Case
    {
        int32_t flags;
        PressPlan plan;
    };
    const Case cases[] = {
        {FlagHoldA, {false, true}},
        {FlagHoldA, {false, false}},
        // Splash and gate together: the splash runs on past its own end
        // until A has been held long enough.
        {FlagHoldA | FlagSplashScreen, {true, false}},
        {FlagHoldA | FlagSplashScreen, {false, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        SCOPED_TRACE(c.plan.afterSplashEnd ? "after the splash's end" : "early");
        SCOPED_TRACE(c.plan.letGo ? "let go and pressed again" : "held");
        plan_ = c.plan;
        ChildResult r = RunInChild(
            [&]
            {
                guard();
                vorn_InitSystem("gate test", ScreenAspect4x3, initPressByPlan, frameReport, printQuit,
                                c.flags);
            });
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        GateRun run;
        ASSERT_TRUE(parseGateRun(r.out, &run)) << r.out;
        expectTicksCounted(run);
        expectHoldCounted(run);
        EXPECT_EQ(sawALetGo(run), c.plan.letGo) << r.out;
        if (c.plan.afterSplashEnd)
        {
            EXPECT_TRUE(!run.gate.empty() && run.gate.back().progress > 1.2f) << r.out;
        }
        bool bareGate = c.flags == FlagHoldA;
        EXPECT_EQ(Contains(r.out, "\n\n>> VORN INIT COMPLETE\n>> Hold A button to continue\n"), bareGate)
            << r.out;
    }
}

// A already held when the gate starts: the first tick's delta spans the slow
// start-up and passes the gate at once.
static void initHoldingASlowly()
{
    pressA();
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
        GateRun run;
        ASSERT_TRUE(parseGateRun(r.out, &run)) << r.out;
        EXPECT_EQ(run.main.frames, 1) << r.out;
        EXPECT_GE(run.main.ms, 1100) << r.out;
        EXPECT_EQ(run.main.deltaMs, run.main.ms) << r.out;
        EXPECT_GE(run.main.hold, 1.1f) << r.out;
    }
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

static void pressALater(int)
{
    pressA();
}

static void initEscapeSoon()
{
    glutTimerFunc(300, pressEscape, 20);
    glutTimerFunc(1500, pressALater, 0);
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
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        std::string expected = c.expected;
        ASSERT_GE(r.out.size(), expected.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected) << r.out;
        EXPECT_EQ(Contains(r.out, "quit"), !(c.flags & FlagNoHomeExit)) << r.out;
    }
}

// The real pointer through the X server: the left button is A. The child
// writes its lines to a file the parent reads while it runs.
//
// A press before the first gate tick would be held through the start-up,
// which that tick adds whole: the parent waits for this line to tap.
static void reportFirstGateTick(const GateFrame& f)
{
    static bool reported;
    if (f.frames == 0 || reported)
        return;
    reported = true;
    printf("first gate tick\n");
    fflush(stdout);
}

static void initReportingFirstTick()
{
    afterGateFrame_ = reportFirstGateTick;
    glutTimerFunc(0, installGateRecorder, 0);
}

static bool awaitFileText(const std::string& path, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 20; i++)
    {
        if (Contains(ReadFileText(path), text))
            return true;
        usleep(50 * 1000);
    }
    return false;
}

TEST(Splash, MouseButtonHeldThroughTheWindowSystemOpensTheGate)
{
    char outPath[] = "/tmp/vorn-splash-XXXXXX";
    int outFd = mkstemp(outPath);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
    {
        guard();
        dup2(outFd, 1);
        vorn_InitSystem("gate pointer", ScreenAspect4x3, initReportingFirstTick, frameReport, nullptr,
                        FlagHoldA | FlagSplashScreen);
        _exit(1);
    }
    close(outFd);
    std::string id = FindWindowId("gate pointer", 20);
    ASSERT_FALSE(id.empty());
    RunCommand("xdotool mousemove --window " + id + " 100 80");
    EXPECT_TRUE(awaitFileText(outPath, "first gate tick", 20)) << ReadFileText(outPath);
    // Short taps, then the button held until the gate opens. One xdotool run
    // times the taps, so that starting a program on a busy machine does not
    // lengthen one.
    RunCommand("xdotool mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 "
               "mousedown 1 sleep 0.3 mouseup 1 sleep 0.1 mousedown 1 sleep 0.3 mouseup 1 sleep 0.1");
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
    GateRun run;
    ASSERT_TRUE(parseGateRun(out, &run)) << out;
    // The taps reached the gate as presses and releases, none of which held
    // it open; the gate's own record shows each release starting the count
    // again and the hand-over at a full second of holding.
    EXPECT_TRUE(sawALetGo(run)) << out;
    expectTicksCounted(run);
    expectHoldCounted(run);
}
