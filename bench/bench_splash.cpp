// Cost of one splash frame: the logo drawn twice in immediate mode (about
// 40 column quads), the version lines and the hold prompt with its bar,
// against a frame that only clears. Needs an X display:
//   tools/with-xvfb.sh build/<dir>/bench/bench_splash
//
// "Submit" measures the GL calls alone; "Finished" waits for the software
// rasteriser to draw the frame too (glFinish).
#include <benchmark/benchmark.h>

#include "benchwindow.h"

#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-splash.h"

#include <GL/freeglut.h>

static void display(void) {}

static void BM_SplashFrameSubmit(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawSplashScreen(true, 0.016f, 0.5f));
    glFinish();
}
BENCHMARK(BM_SplashFrameSubmit);

static void BM_SplashFrameFinished(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(DrawSplashScreen(true, 0.016f, 0.5f));
        glFinish();
    }
}
BENCHMARK(BM_SplashFrameFinished);

// The floor under the splash: the clear every frame has to pay anyway.
static void BM_ClearOnlyFrameFinished(benchmark::State& state)
{
    for (auto _ : state)
    {
        vorn_InitOrthoProjection();
        vorn_glClearColor32(0x74569BFF);
        vorn_glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
}
BENCHMARK(BM_ClearOnlyFrameFinished);

int main(int argc, char** argv)
{
    BenchWindow_Open("bench splash", 640, 480);
    glutDisplayFunc(display);
    Platform_SetWindowNameAndAspect("bench splash", ScreenAspect4x3);
    Platform_ResizeWindow(640, 480);
    // The built-in font is built on the first frame; not part of the measure.
    DrawSplashScreen(true, 0.0f, 0.0f);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
