// Cost of one empty frame of the platform's loop (timer tick and a display
// that draws nothing) against a bare GLUT program doing the same GLUT work.
// Needs an X display: tools/with-xvfb.sh build/<dir>/bench/bench_frame
//
// The 16 ms pacing is left out of both: each iteration arms a timer that is
// already due and lets GLUT process it together with the redisplay.
#include <benchmark/benchmark.h>

#include "benchwindow.h"

#include "vorn/vorn-platform.h"

#include <GL/freeglut.h>

static void noTimer(int) {}

static void platformDisplay(void)
{
    Platform_RenderEnd();
}

static void bareDisplay(void)
{
    glutSwapBuffers();
}

// The tick of the platform's loop from its offered pieces, then its display.
static void BM_PlatformEmptyFrame(benchmark::State& state)
{
    glutDisplayFunc(platformDisplay);
    for (auto _ : state)
    {
        Platform_ReadControllers();
        benchmark::DoNotOptimize(WiiController_ButtonPress(Platform_GetController(0), ButtonHome));
        Platform_FrameStart();
        glutTimerFunc(0, noTimer, 0);
        Platform_FrameEnd();
        glutMainLoopEvent();
    }
}
BENCHMARK(BM_PlatformEmptyFrame);

static void BM_BareGlutEmptyFrame(benchmark::State& state)
{
    glutDisplayFunc(bareDisplay);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(glutGet(GLUT_ELAPSED_TIME));
        glutTimerFunc(0, noTimer, 0);
        glutPostRedisplay();
        glutMainLoopEvent();
    }
}
BENCHMARK(BM_BareGlutEmptyFrame);

// The platform's own share of a frame, without GLUT's event processing.
static void BM_PlatformFrameBookkeeping(benchmark::State& state)
{
    int32_t now = 0;
    for (auto _ : state)
    {
        Platform_ReadControllers();
        benchmark::DoNotOptimize(WiiController_ButtonPress(Platform_GetController(0), ButtonHome));
        Platform_UpdateDeltaTime(now += 16);
        Platform_StartNextFrameControllers();
    }
}
BENCHMARK(BM_PlatformFrameBookkeeping);

int main(int argc, char** argv)
{
    BenchWindow_Open("bench frame", 640, 480);
    glutDisplayFunc(bareDisplay);
    Platform_SetWindowNameAndAspect("bench frame", ScreenAspect4x3);
    Platform_InitControllers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
