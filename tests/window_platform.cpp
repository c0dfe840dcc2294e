// The platform for real: vorn_InitSystem runs in a child process with its
// own GLUT window, the callbacks report what they see on standard output,
// and the parent checks it. The example program and the input wiring are
// driven from outside with xdotool.
#include <gtest/gtest.h>

#include "pc/pc-input-glut.h"
#include "testsupport.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"

#include <GL/freeglut.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

static int frames_;
static std::vector<float> deltas_;

// Ends a child that hangs instead of letting the test wait for ever.
static void guard()
{
    alarm(30);
}

static void printViewports(const char* label)
{
    Viewport v = vorn_GetViewport();
    GLint gl[4];
    glGetIntegerv(GL_VIEWPORT, gl);
    printf("%s %d %d %d %d gl %d %d %d %d\n", label, v.x, v.y, v.width, v.height, gl[0], gl[1], gl[2], gl[3]);
}

static void printQuit()
{
    printf("quit\n");
}

static void initFullscreen()
{
    printf("init %d %d frames %d\n", vorn_GetScreenWidth(), vorn_GetScreenHeight(), vorn_GetElapsedFrames());
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
}

static void frameLetterbox()
{
    vorn_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (++frames_ < 15)
        return;
    printViewports("fullscreen");
    unsigned char pixel[4];
    glReadBuffer(GL_BACK);
    glReadPixels(640, 512, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    printf("pixel %u %u %u\n", pixel[0], pixel[1], pixel[2]);
    Platform_ResizeWindow(1920, 1080);
    printViewports("mode2 1920x1080");
    Platform_ResizeWindow(1920, 1080);
    printViewports("again");
    printf("ratio %.6f\n", vorn_GetAspectRatio());
    Platform_SetWindowNameAndAspect("platform test", ScreenAspect16x9);
    Platform_ResizeWindow(1920, 1080);
    printViewports("mode1 1920x1080");
    Platform_ResizeWindow(640, 480);
    printViewports("mode1 640x480");
    printf("ratio %.6f\n", vorn_GetAspectRatio());
    vorn_DoProgramExit();
}

TEST(Platform, FullScreenStartAndLetterboxing)
{
    ChildResult r = RunInChild(
        []
        {
            guard();
            vorn_InitSystem("platform test", ScreenAspect4x3, initFullscreen, frameLetterbox, printQuit,
                            FlagFullscreen);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    const std::string& out = r.out;
    EXPECT_TRUE(Contains(out, "init 640 480 frames 0\n")) << out;
    // Xvfb's screen is 1280 by 1024: 4:3 fills the width and is centred vertically.
    EXPECT_TRUE(Contains(out, "fullscreen 0 32 1280 960 gl 0 32 1280 960\n")) << out;
    EXPECT_TRUE(Contains(out, "pixel 51 102 153\n")) << out;
    EXPECT_TRUE(Contains(out, "mode2 1920x1080 240 0 1440 1080 gl 240 0 1440 1080\n")) << out;
    EXPECT_TRUE(Contains(out, "again 240 0 1440 1080 gl 240 0 1440 1080\n")) << out;
    EXPECT_TRUE(Contains(out, "ratio 1.333333\n")) << out;
    EXPECT_TRUE(Contains(out, "mode1 1920x1080 0 0 1920 1079 gl 0 0 1920 1079\n")) << out;
    EXPECT_TRUE(Contains(out, "mode1 640x480 0 60 640 359 gl 0 60 640 359\n")) << out;
    EXPECT_TRUE(Contains(out, "ratio 1.777778\n")) << out;
    EXPECT_FALSE(Contains(out, "quit")) << out;
    EXPECT_FALSE(Contains(out, "Hold A")) << out;
}

static void initPlain() {}

static void frameReshape()
{
    frames_++;
    if (frames_ == 3)
        printViewports("first");
    if (frames_ == 5)
        glutReshapeWindow(1000, 600);
    if (frames_ == 30)
    {
        printViewports("reshaped");
        vorn_DoProgramExit();
    }
}

TEST(Platform, WindowReshapeLetterboxes)
{
    ChildResult r = RunInChild(
        []
        {
            guard();
            vorn_InitSystem("platform test", ScreenAspect4x3, initPlain, frameReshape, printQuit, 0);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(Contains(r.out, "first 0 0 640 480 gl 0 0 640 480\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "reshaped 100 0 800 600 gl 100 0 800 600\n")) << r.out;
}

static void frameUnknownAspect()
{
    if (++frames_ == 3)
    {
        printViewports("unknown aspect");
        printf("ratio %.1f\n", vorn_GetAspectRatio());
        vorn_DoProgramExit();
    }
}

TEST(Platform, UnknownAspectModeShowsTheWholeWindow)
{
    ChildResult r = RunInChild(
        []
        {
            guard();
            vorn_InitSystem("platform test", 7, initPlain, frameUnknownAspect, nullptr, 0);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(Contains(r.out, "unknown aspect 0 0 640 480 gl 0 0 640 480\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "ratio 0.0\n")) << r.out;
}

static void initSlow()
{
    usleep(300 * 1000);
}

static const int TimedTicks = 200;
static int lastTick_;
static int skippedTicks_;
static int lateTicks_;

// A timer of the loop's own 16 ms, armed in a frame, fires after the tick
// that frame's tick armed: GLUT runs timers in the order they are due, and
// that tick was armed first. It finds the next tick already run unless the
// loop waits longer than 16 ms between ticks, however busy the machine.
static void probeNextTick(int tick)
{
    if (vorn_GetElapsedFrames() <= tick)
        lateTicks_++;
}

// GLUT also displays once when the window is first exposed, before any
// tick: only displays that follow a new tick are counted here.
static void frameTimed()
{
    int tick = vorn_GetElapsedFrames();
    if (tick == lastTick_)
        return;
    if (tick != lastTick_ + 1)
        skippedTicks_++;
    lastTick_ = tick;
    glutTimerFunc(16, probeNextTick, tick);
    if (tick == 1)
        printf("first delta %.3f elapsed %.3f\n", vorn_GetDeltaTime(), vorn_GetElapsedSeconds());
    else
        deltas_.push_back(vorn_GetDeltaTime());
    if (tick < TimedTicks)
        return;
    float sum = 0.0f, smallest = 1.0f;
    for (float d : deltas_)
    {
        sum += d;
        smallest = d < smallest ? d : smallest;
    }
    printf("mean %.5f min %.3f skipped %d late %d\n", sum / static_cast<float>(deltas_.size()), smallest,
           skippedTicks_, lateTicks_);
    vorn_DoProgramExit();
}

TEST(Platform, TimerPacesFramesAndClocksCountFromStart)
{
    ChildResult r = RunInChild(
        []
        {
            guard();
            vorn_InitSystem("platform test", ScreenAspect16x9, initSlow, frameTimed, nullptr, 0);
        });
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.exitStatus, 0);
    float first = 0, elapsed = 0, mean = 0, smallest = 0;
    int skipped = -1, late = -1;
    const char* line = strstr(r.out.c_str(), "first delta");
    ASSERT_NE(line, nullptr) << r.out;
    ASSERT_EQ(sscanf(line, "first delta %f elapsed %f", &first, &elapsed), 2);
    // The first delta spans everything since glutInit, the slow init included.
    EXPECT_GE(first, 0.3f);
    EXPECT_EQ(first, elapsed);
    line = strstr(r.out.c_str(), "mean");
    ASSERT_NE(line, nullptr) << r.out;
    ASSERT_EQ(sscanf(line, "mean %f min %f skipped %d late %d", &mean, &smallest, &skipped, &late), 4);
    // One 16 ms timer re-armed per tick, on the platform's own clock: a
    // second chain of timers would bring ticks closer than 16 ms, a longer
    // interval would let each frame's probe run before the next tick, a lost
    // re-arm would stop the loop. How long a busy machine makes the
    // gaps is no measure of the loop.
    EXPECT_GE(mean, 0.016f) << r.out;
    EXPECT_GE(smallest, 0.015f) << r.out;
    EXPECT_EQ(late, 0) << r.out;
    // Every tick is counted and each one is followed by its display.
    EXPECT_EQ(skipped, 0) << r.out;
}

// Escape arrives through the keyboard callback between frames, as GLUT
// delivers it; the next tick sees Home.
static void pressEscape(int)
{
    keyboardDown(27, 0, 0);
}

static void framePressEscape()
{
    frames_++;
    printf("frame %d\n", frames_);
    if (frames_ == 3)
        glutTimerFunc(0, pressEscape, 0);
    if (WiiController_ButtonPress(vorn_GetController(0), ButtonHome))
    {
        printf("home is a button\n");
        vorn_DoProgramExit();
    }
    if (frames_ == 60)
        vorn_DoProgramExit();
}

TEST(Platform, HomeEndsTheProgramUnlessTold)
{
    struct Case
    {
        int32_t flags;
        PlatformCallback quit;
        const char* expected; // tail of the output
    };
    const Case cases[] = {
        {0, printQuit, "frame 3\nquit\n"},
        {0x30, printQuit, "frame 3\nquit\n"}, // unknown bits change nothing
        {0, nullptr, "frame 3\n"},
        {FlagNoHomeExit, printQuit, "frame 4\nhome is a button\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ChildResult r = RunInChild(
            [&]
            {
                guard();
                vorn_InitSystem("platform test", ScreenAspect4x3, initPlain, framePressEscape, c.quit,
                                c.flags);
            });
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.exitStatus, 0);
        std::string expected = c.expected;
        ASSERT_GE(r.out.size(), expected.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected) << r.out;
        EXPECT_FALSE(Contains(r.out, "frame 60")) << r.out;
    }
}

TEST(Platform, MissingCallbacksAreFatal)
{
    struct Case
    {
        PlatformCallback init;
        PlatformCallback frame;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, initPlain, "Need to provide init callback before system init on PC"},
        {initPlain, nullptr, "Need to provide frame callback before system init on PC"},
    };
    for (const Case& c : cases)
    {
        ChildResult r = RunInChild(
            [&]
            {
                guard();
                vorn_InitSystem("platform test", ScreenAspect4x3, c.init, c.frame, nullptr, 0);
            },
            "\n");
        EXPECT_EQ(r.signal, SIGABRT) << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("Assert failed! source/pc/pc-platform-glut.cpp:")));
        EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(Contains(r.out, "GlutInit")) << r.out;
    }
}

// A child that runs on while the parent drives it; its output goes to a file.
struct Child
{
    pid_t pid;
    std::string outPath;
};

static Child startChild(const std::function<void()>& body)
{
    char name[] = "/tmp/vorn-platform-XXXXXX";
    int fd = mkstemp(name);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fd, 1);
        body();
        _exit(0);
    }
    close(fd);
    return Child{pid, name};
}

// Long enough for a start-up under the sanitizers on a busy machine: a
// child killed here loses the output it had not flushed yet.
static const int ExitSeconds = 120;

// Exit status, or -1 when the child does not end within the time.
static int waitChild(const Child& child, int seconds)
{
    for (int i = 0; i < seconds * 20; i++)
    {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(50 * 1000);
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    return -1;
}

TEST(Platform, ExampleEndsOnEscape)
{
    Child child = startChild(
        []
        {
            // The example's own log is line-buffered: what it printed survives a kill.
            std::string program = std::string(VORN_BINARY_DIR) + "/example";
            execl(program.c_str(), program.c_str(), "ignored", "arguments", static_cast<char*>(nullptr));
        });
    std::string id = FindWindowId("vorn example project", 60);
    ASSERT_FALSE(id.empty());
    RunCommand("xdotool windowfocus --sync " + id);
    usleep(300 * 1000);
    // Still running until Escape arrives.
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
    RunCommand("xdotool key Escape");
    EXPECT_EQ(waitChild(child, ExitSeconds), 0) << ReadFileText(child.outPath);
    std::string out = ReadFileText(child.outPath);
    EXPECT_TRUE(Contains(out, "GlutInit\n")) << out;
    unlink(child.outPath.c_str());
}

static void frameReportInput()
{
    WiiController* c = vorn_GetController(0);
    if (!WiiController_ButtonPress(c, ButtonHome))
        return;
    printf("home cursor %.0f %.0f A %d\n", c->cursorPosition.x, c->cursorPosition.y,
           WiiController_ButtonHeld(c, ButtonA));
    vorn_DoProgramExit();
}

TEST(Platform, MouseAndKeyboardReachControllerZero)
{
    Child child = startChild(
        []
        {
            guard();
            vorn_InitSystem("platform wiring", ScreenAspect4x3, initPlain, frameReportInput, printQuit,
                            FlagNoHomeExit);
        });
    std::string id = FindWindowId("platform wiring", 60);
    ASSERT_FALSE(id.empty());
    RunCommand("xdotool windowfocus --sync " + id);
    RunCommand("xdotool mousemove --window " + id + " 100 80");
    RunCommand("xdotool mousedown 1");
    usleep(200 * 1000);
    RunCommand("xdotool key Escape");
    EXPECT_EQ(waitChild(child, ExitSeconds), 0) << ReadFileText(child.outPath);
    RunCommand("xdotool mouseup 1");
    std::string out = ReadFileText(child.outPath);
    // Home did not end the program (no quit line): the frame saw it as a button.
    EXPECT_TRUE(Contains(out, "home cursor 100 400 A 1\n")) << out;
    EXPECT_FALSE(Contains(out, "quit")) << out;
    unlink(child.outPath.c_str());
}
