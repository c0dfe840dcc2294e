// pc-platform-glut: the one platform record, GLUT start-up, the timer-driven
// main loop, the splash and hold-A gate ticks and the program exits.
#include "pc-platform-glut.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"
#include "vorn/vorn-util.h"

#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>

static PlatformState platformGlut;
static PlatformCallback initCall;
static PlatformCallback frameCall;
static PlatformCallback quitCall;
static int glutWindowId;

static const unsigned int FrameIntervalMs = 16;

PlatformState* Platform_GetSingleton(void)
{
    return &platformGlut;
}

// The end shared by Home and the program exit.
[[noreturn]] static void exitProgram(void)
{
    Audio_Deinit();
    glutDestroyWindow(glutWindowId);
    exit(0);
}

[[noreturn]] static void homeExit(void)
{
    if (quitCall)
        quitCall();
    exitProgram();
}

void Platform_Init(const char* title, int32_t aspect, PlatformCallback init, PlatformCallback frame,
                   PlatformCallback quit, int32_t flags)
{
    if (!init)
        AssertFunctionPrint("source/pc/pc-platform-glut.cpp", __LINE__,
                            "Need to provide init callback before system init on PC");
    if (!frame)
        AssertFunctionPrint("source/pc/pc-platform-glut.cpp", __LINE__,
                            "Need to provide frame callback before system init on PC");
    initCall = init;
    frameCall = frame;
    quitCall = quit;
    platformGlut.flags = flags;
    Platform_SetWindowNameAndAspect(title, aspect);

    // GLUT gets an empty command line: the program's own arguments are not its business.
    Log_Info("GlutInit\n");
    int argc = 0;
    char* argv[1] = {nullptr};
    glutInit(&argc, argv);
    Log_Info("glutInitDisplayMode\n");
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutWindowId = glutCreateWindow(title);
    glutReshapeFunc(OnGlutReshape);

    Platform_InitControllers();
    if (Flag_IsSetAny(static_cast<uint32_t>(flags), FlagFullscreen))
        glutFullScreen();
    Audio_Init(nullptr);
    AssetManager_Init();

    initCall();

    bool splash = Flag_IsSetAny(static_cast<uint32_t>(flags), FlagSplashScreen);
    bool hold = Flag_IsSetAny(static_cast<uint32_t>(flags), FlagHoldA);
    Platform_ResetTime();
    if (hold || splash)
        platformGlut.aHoldEnabled = hold;
    void (*timer)(int32_t) = OnGlutTimer;
    if (splash)
    {
        // With hold set as well, the splash itself carries the hold-A gate.
        glutDisplayFunc(OnGlutRenderSplash);
        timer = OnGlutTimer_UpdateSplash;
    }
    else if (hold)
    {
        // Nothing is drawn while the bare gate waits: the console says why.
        glutDisplayFunc(OnGlutRenderAHold);
        puts("\n>> VORN INIT COMPLETE");
        puts(">> Hold A button to continue");
        timer = OnGlutTimer_UpdateAHold;
    }
    else
        glutDisplayFunc(OnGlutDisplay);
    glutTimerFunc(FrameIntervalMs, timer, 0);
    glutMainLoop();
}

void Platform_SetFullscreen(int32_t on)
{
    if (on)
        glutFullScreen();
    else
        glutReshapeWindow(platformGlut.screenWidth, platformGlut.screenHeight);
}

void Platform_DoProgramExit(void)
{
    exitProgram();
}

void Platform_RenderEnd(void)
{
    Platform_StartNextFrameControllers();
    glutSwapBuffers();
}

void Platform_FrameStart(void)
{
    Platform_UpdateDeltaTime(glutGet(GLUT_ELAPSED_TIME));
}

void Platform_FrameEnd(void)
{
    platformGlut.elapsedFrames += 1;
    glutPostRedisplay();
}

void Platform_InitAudio(void)
{
    Audio_Init(nullptr);
}

static bool homeRequested(void)
{
    return !Flag_IsSetAny(static_cast<uint32_t>(platformGlut.flags), FlagNoHomeExit) &&
           WiiController_ButtonPress(&platformGlut.controllers[0], ButtonHome);
}

// GLUT timers fire once: every tick arms the next, after the controllers
// have been read, so ticks are at least the interval apart.
void OnGlutTimer(int32_t value)
{
    Platform_ReadControllers();
    if (homeRequested())
        homeExit();
    Platform_UpdateDeltaTime(glutGet(GLUT_ELAPSED_TIME));
    glutTimerFunc(FrameIntervalMs, OnGlutTimer, value);
    platformGlut.elapsedFrames += 1;
    glutPostRedisplay();
}

void OnGlutDisplay(void)
{
    Audio_Update();
    frameCall();
    Platform_StartNextFrameControllers();
    glutSwapBuffers();
}

void OnGlutReshape(int32_t width, int32_t height)
{
    Platform_ResizeWindow(width, height);
}

// A gate tick advances the clock before it reads the controllers, unlike the
// main-loop tick: the hold test needs this tick's delta.
static void gateTickStart(void)
{
    Platform_UpdateDeltaTime(glutGet(GLUT_ELAPSED_TIME));
    Platform_ReadControllers();
    if (homeRequested())
        homeExit();
}

// The gate hands over by installing the main-loop pair itself.
static void gateTickEnd(bool done, void (*gateTimer)(int32_t), int32_t value)
{
    if (done)
    {
        platformGlut.exitTime = platformGlut.elapsedMs;
        glutDisplayFunc(OnGlutDisplay);
        glutTimerFunc(FrameIntervalMs, OnGlutTimer, value);
    }
    else
        glutTimerFunc(FrameIntervalMs, gateTimer, value);
    platformGlut.elapsedFrames += 1;
    glutPostRedisplay();
}

// The progress is that of the frame drawn after the previous tick, so the
// hand-over comes one tick after the frame that crossed the limit.
void OnGlutTimer_UpdateSplash(int32_t value)
{
    gateTickStart();
    bool done =
        platformGlut.aHoldEnabled ? Platform_IncreaseAHoldAndTest() : platformGlut.splashProgress > 1.0f;
    gateTickEnd(done, OnGlutTimer_UpdateSplash, value);
}

void OnGlutTimer_UpdateAHold(int32_t value)
{
    gateTickStart();
    gateTickEnd(Platform_IncreaseAHoldAndTest(), OnGlutTimer_UpdateAHold, value);
}

void OnGlutRenderSplash(void)
{
    Platform_RenderSplash();
}

void OnGlutRenderAHold(void)
{
    Platform_RenderAHold();
}
