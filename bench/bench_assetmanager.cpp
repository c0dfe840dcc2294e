// Cost of the asset manager's two paths: a getter (index and type test, the
// same for any table size) and a load of a path already in the table (a
// linear search, meant for init time), plus what the handle layer adds to a
// sprite draw. Needs an X display:
//   tools/with-xvfb.sh build/<dir>/bench/bench_assetmanager
#include <benchmark/benchmark.h>

#include "benchwindow.h"

#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-sprite.h"
#include "vorn/vorn-spriteatlas.h"
#include "vorn/vorn-texture.h"

#include <GL/freeglut.h>

#include <string>
#include <vector>

// Textures entered so far, under names of one length so that every entry
// costs a full comparison.
static std::vector<std::string> names_;

static void fillTextures(size_t count)
{
    Log_SetLevel(0);
    while (names_.size() < count)
    {
        char name[48];
        snprintf(name, sizeof(name), "bench/texture-%08zu.png", names_.size());
        names_.push_back(name);
        AssetManager_LoadTexture(name);
    }
    Log_SetLevel(4);
}

static void BM_GetTexture(benchmark::State& state)
{
    fillTextures(size_t(state.range(0)));
    TextureHandle last = Handle_CreateTexture(uint16_t(names_.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(AssetManager_GetTexture(last));
}
BENCHMARK(BM_GetTexture)->Arg(16)->Arg(4096);

// The last entry: the search walks the whole table.
static void BM_LoadTextureAlreadyLoaded(benchmark::State& state)
{
    fillTextures(size_t(state.range(0)));
    const char* last = names_[size_t(state.range(0)) - 1].c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(AssetManager_LoadTexture(last));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadTextureAlreadyLoaded)->Arg(16)->Arg(256)->Arg(4096)->Complexity(benchmark::oN);

static void BM_DrawSpriteThroughHandle(benchmark::State& state)
{
    TextureHandle sheet = AssetManager_LoadTexture("assets/fruits.png");
    vorn_CreateSpriteAtlas(sheet, 16, 16);
    for (auto _ : state)
        vorn_DrawSprite(sheet, 3, 100.5f, 200.5f, 0xFFFFFFFF);
    glFinish();
}
BENCHMARK(BM_DrawSpriteThroughHandle);

static void BM_DrawSpriteDirect(benchmark::State& state)
{
    Texture* sheet = AssetManager_GetTexture(AssetManager_LoadTexture("assets/fruits.png"));
    vorn_CreateSpriteAtlas(AssetManager_LoadTexture("assets/fruits.png"), 16, 16);
    for (auto _ : state)
        Texture_DrawSprite(sheet, 3, 100, 200, 0xFFFFFFFF, 1.0f);
    glFinish();
}
BENCHMARK(BM_DrawSpriteDirect);

int main(int argc, char** argv)
{
    BenchWindow_Open("bench assetmanager", 640, 480);
    Log_SetLevel(0);
    AssetManager_Init();
    Log_SetLevel(4);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
