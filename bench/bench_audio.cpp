// bench_audio: the cost of refilling the music stream. Audio_Update refills
// only buffers the source has finished playing, so each timed update comes
// after an untimed wait of about one buffer's playing time; the refills it
// made are counted from the music's position (one buffer is 1024 frames).
// The direct benchmarks decode the same 4096 bytes with libvorbisfile and
// libmpg123 and nothing else; BM_DecodeOggLayer refills one buffer through
// our Ogg decoder layer, to set against BM_DecodeOggDirect.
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

#include <vorbis/vorbisfile.h>

#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "cross/vorn-mp3-decoder.h"
#include "cross/vorn-ogg-decoder.h"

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

// Read through a memory stream so that no code of ours runs between the
// decoder and the buffer.
static void BM_DecodeOggDirect(benchmark::State& state)
{
    std::string bytes = readFile(dataDir + "music.ogg");
    FILE* memory = fmemopen(bytes.data(), bytes.size(), "rb");
    OggVorbis_File file;
    if (memory == nullptr || ov_open_callbacks(memory, &file, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0)
    {
        state.SkipWithError("Ogg did not open");
        return;
    }
    char pcm[4096];
    for (auto _ : state)
    {
        long filled = 0, got = 0;
        int link = 0;
        while (filled < 4096 && (got = ov_read(&file, pcm + filled, 4096 - filled, 0, 2, 1, &link)) > 0)
            filled += got;
        if (filled < 4096)
            ov_pcm_seek(&file, 0);
        benchmark::DoNotOptimize(pcm);
    }
    ov_clear(&file);
}

static void BM_DecodeOggLayer(benchmark::State& state)
{
    std::string bytes = readFile(dataDir + "music.ogg");
    OggDecoder* decoder = OggDecoder_OpenMemory(bytes.data(), bytes.size());
    if (decoder == nullptr)
    {
        state.SkipWithError("Ogg did not open");
        return;
    }
    int16_t pcm[2048];
    for (auto _ : state)
    {
        if (OggDecoder_GetSamplesShortInterleaved(decoder, pcm, 2048) < 1024)
            OggDecoder_SeekStart(decoder);
        benchmark::DoNotOptimize(pcm);
    }
    OggDecoder_Close(decoder);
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
BENCHMARK(BM_DecodeOggLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMp3Direct)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
