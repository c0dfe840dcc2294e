// Decoding a 1024 by 1024 RGBA PNG through PNG_ReadFile against stb_image
// called directly, from the same file and from memory.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-png.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

// Empty until makeFile has run; makeFile's early return relies on it, so the picture is written
// once per process.
static std::string path_;
static std::vector<uint8_t> bytes_;

// A picture with gradients and some noise, so it compresses like a real one.
static void makeFile()
{
    if (!path_.empty())
        return;
    // The process id keeps two runs at once from writing the same file.
    path_ = "/tmp/vorn-bench-png-" + std::to_string(getpid()) + ".png";
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < 1024 * 1024; i++)
    {
        // Each pixel steps the generator once; seed >> 29 adds 0 to 7 to blue and seed >> 30 takes
        // 0 to 3 off alpha, so alpha stays between 252 and 255.
        seed = seed * 1664525u + 1013904223u;
        size_t x = i % 1024, y = i / 1024;
        // Over 1024 columns x / 4 climbs from 0 to 255, one smooth ramp; rows do the same for
        // green.
        pixels[i * 4 + 0] = uint8_t(x / 4);
        pixels[i * 4 + 1] = uint8_t(y / 4);
        pixels[i * 4 + 2] = uint8_t((x ^ y) + (seed >> 29));
        pixels[i * 4 + 3] = uint8_t(255 - (seed >> 30));
    }
    stbi_write_png(path_.c_str(), 1024, 1024, 4, pixels.data(), 1024 * 4);
    FILE* f = fopen(path_.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    // The encoded file's size, read back so the memory benchmark decodes the very same bytes.
    bytes_.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(bytes_.data(), 1, bytes_.size(), f) != bytes_.size())
        abort();
    fclose(f);
    // Set after setup and never reset, so the log level stays 0 for every benchmark.
    Log_SetLevel(0);
}

static void BM_PNG_ReadFile(benchmark::State& state)
{
    makeFile();
    for (auto _ : state)
    {
        PNGFile* image = PNG_ReadFile(path_.c_str());
        benchmark::DoNotOptimize(image->texels);
        PNG_DeleteData(image);
        vorn_FreeGraphicsMemory(image);
    }
}

static void BM_stbi_load(benchmark::State& state)
{
    makeFile();
    for (auto _ : state)
    {
        int w, h, c;
        // A channel request of 0 keeps the file's own count, here 4.
        uint8_t* pixels = stbi_load(path_.c_str(), &w, &h, &c, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

static void BM_stbi_load_from_memory(benchmark::State& state)
{
    makeFile();
    for (auto _ : state)
    {
        int w, h, c;
        // No file is opened or read here, so the gap to BM_stbi_load is the file reading alone.
        uint8_t* pixels = stbi_load_from_memory(bytes_.data(), int(bytes_.size()), &w, &h, &c, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

BENCHMARK(BM_PNG_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stbi_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stbi_load_from_memory)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
