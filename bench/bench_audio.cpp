// bench_audio: the cost of refilling the music stream. Audio_Update refills
// only buffers the source has finished playing, so each timed update comes
// after an untimed wait of about one buffer's playing time; the refills it
// made are counted from the music's position (one buffer is 1024 frames).
// The direct benchmarks decode the same 4096 bytes with stb_vorbis and
// libmpg123 and nothing else.
//
// Run from the repository root: build/<dir>/bench/bench_audio
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <mpg123.h>
#include <stdlib.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-mp3-decoder.h"

static const std::string dataDir = "tests/data/audio/";

static std::string readFile(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        fprintf(stderr, "%s not found: run from the repository root\n", path.c_str());
        exit(1);
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

static void startAudio(void)
{
    static bool started = false;
    if (started)
        return;
    setenv("ALSOFT_DRIVERS", "null", 1);
    Log_SetLevel(2);
    Audio_Init(nullptr);
    atexit(Audio_Deinit);
    started = true;
}

static void benchUpdate(benchmark::State& state, const char* file, uint32_t type)
{
    startAudio();
    static Sound* sounds[3] = {};
    Sound*& music = sounds[type];
    if (music == nullptr)
        music = Audio_LoadSound((dataDir + file).c_str(), type);
    if (music == nullptr)
    {
        state.SkipWithError("music did not load");
        return;
    }
    Audio_PlaySound(music);
    double refills = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(23300));
        uint32_t before = Audio_GetSoundElapsedMs(music);
        state.ResumeTiming();
        Audio_Update();
        state.PauseTiming();
        // The music loops every 1200 ms.
        uint32_t after = Audio_GetSoundElapsedMs(music);
        double delta = after >= before ? after - before : after + 1200.0 - before;
        refills += round(delta / (1024 * 1000.0 / 44100));
        state.ResumeTiming();
    }
    Audio_StopSound(music);
    state.counters["refills_per_update"] = refills / static_cast<double>(state.iterations());
}

static void BM_AudioUpdateOgg(benchmark::State& state)
{
    benchUpdate(state, "music.ogg", SoundTypeOgg);
}

static void BM_AudioUpdateMp3(benchmark::State& state)
{
    benchUpdate(state, "music.mp3", SoundTypeMp3);
}

// An update with nothing to refill: the source queries alone.
static void BM_AudioUpdateNothingProcessed(benchmark::State& state)
{
    startAudio();
    Sound* music = Audio_LoadSound((dataDir + "music.ogg").c_str(), SoundTypeOgg);
    Audio_PlaySound(music);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(23300));
        Audio_Update();
        state.ResumeTiming();
        Audio_Update();
    }
    Audio_StopSound(music);
}

static void BM_DecodeOggDirect(benchmark::State& state)
{
    std::string bytes = readFile(dataDir + "music.ogg");
    int error = 0;
    stb_vorbis* decoder = stb_vorbis_open_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<int>(bytes.size()), &error, nullptr);
    short pcm[2048];
    for (auto _ : state)
    {
        int n = stb_vorbis_get_samples_short_interleaved(decoder, 2, pcm, 2048);
        if (n < 1024)
            stb_vorbis_seek_start(decoder);
        benchmark::DoNotOptimize(pcm);
    }
    stb_vorbis_close(decoder);
}

static void BM_DecodeMp3Direct(benchmark::State& state)
{
    std::string bytes = readFile(dataDir + "music.mp3");
    Mp3Decoder decoder = {};
    if (!Mp3Decoder_InitMemory(&decoder, bytes.data(), bytes.size()))
    {
        state.SkipWithError("MP3 did not open");
        return;
    }
    unsigned char pcm[4096];
    for (auto _ : state)
    {
        size_t done = 0;
        int result = mpg123_read(decoder.handle, pcm, sizeof(pcm), &done);
        if (result != MPG123_OK || done < sizeof(pcm))
            mpg123_seek(decoder.handle, 0, SEEK_SET);
        benchmark::DoNotOptimize(pcm);
    }
    Mp3Decoder_Uninit(&decoder);
}

BENCHMARK(BM_AudioUpdateOgg)->Iterations(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioUpdateMp3)->Iterations(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioUpdateNothingProcessed)->Iterations(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOggDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMp3Direct)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
