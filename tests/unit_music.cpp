// Ogg Vorbis and MP3 music streamed through the backend's one source and
// refilled by Audio_Update at the frame rate, heard through OpenAL Soft's
// wave writer. The music fixture is 0.6 s of 440 Hz then 0.6 s of 660 Hz,
// so the output tells which part of it was playing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-mp3-decoder.h"
#include "wavoutput.h"

static const std::string outputPath = WavOutput_UseWaveBackend("music");
static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";
static const int16_t Quiet = 200;
static const double BufferMs = 1024 * 1000.0 / 44100; // one 4096-byte stereo buffer

static void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The display callback's part: one refill every 16 ms frame.
static void runFrames(int frames)
{
    for (int i = 0; i < frames; i++)
    {
        Audio_Update();
        sleepMs(16);
    }
}

static size_t msToSample(double ms)
{
    return static_cast<size_t>(ms * 44.1);
}

struct MusicCase
{
    const char* file;
    uint32_t type;
};

static const MusicCase musicCases[] = {{"music.ogg", SoundTypeOgg}, {"music.mp3", SoundTypeMp3}};

class MusicTest : public ::testing::TestWithParam<MusicCase>
{
  protected:
    void SetUp() override
    {
        CaptureStdout([] { Audio_Init(nullptr); });
    }
    void TearDown() override
    {
        Audio_Deinit();
    }
    Sound* loadPath(const std::string& path, uint32_t type)
    {
        Sound* sound = nullptr;
        log = CaptureStdout([&] { sound = Audio_LoadSound(path.c_str(), type); });
        return sound;
    }
    Sound* load(const char* name, uint32_t type)
    {
        return loadPath(dataDir + name, type);
    }
    Sound* loadParam()
    {
        return load(GetParam().file, GetParam().type);
    }
    WavData heard()
    {
        Audio_Deinit();
        WavData wav = WavOutput_Read(outputPath);
        EXPECT_TRUE(wav.ok);
        CaptureStdout([] { Audio_Init(nullptr); });
        return wav;
    }
    std::string log;
};

TEST_P(MusicTest, AfterLoadingItIsStoppedAtZeroWithItsSize)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    EXPECT_EQ(music->voice, 0);
    EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
    EXPECT_EQ(Audio_GetSoundElapsedMs(music), 0u);
    uint64_t fileSize = ReadFileText(dataDir + GetParam().file).size();
    if (GetParam().type == SoundTypeOgg)
    {
        EXPECT_GT(Audio_GetSoundSizeBytes(music), fileSize);
        EXPECT_NE(log.find("Duration:1.20s SampleRate:44100 Channels:2\n"), std::string::npos) << log;
    }
    else
    {
        EXPECT_EQ(Audio_GetSoundSizeBytes(music), fileSize);
        EXPECT_NE(log.find("Duration:1.20s Samplerate:44100 Channels:2 \nMp3 loaded\n"), std::string::npos)
            << log;
    }
}

TEST_P(MusicTest, StreamsWithoutGapsAndLoopsFromTheStart)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    Audio_PlaySound(music);
    runFrames(100); // 1.6 s: past the end of the 1.2 s music
    EXPECT_EQ(Audio_GetSoundStatus(music), Playing);
    Audio_StopSound(music);
    EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
    WavData wav = heard();
    size_t begin = Wav_FirstLoud(wav.samples, Quiet);
    size_t end = Wav_EndLoud(wav.samples, Quiet);
    ASSERT_GT(end, begin + msToSample(1550));
    EXPECT_LT(Wav_LongestQuiet(wav.samples, begin, end, Quiet), msToSample(BufferMs));
    struct Window
    {
        double fromMs, toMs, frequency;
    } windows[] = {{50, 550, 440}, {650, 1150, 660}, {1250, 1500, 440}};
    for (const Window& w : windows)
    {
        double f =
            Wav_Frequency(wav.samples, begin + msToSample(w.fromMs), begin + msToSample(w.toMs), 44100);
        EXPECT_NEAR(f, w.frequency, 3.0) << w.fromMs;
    }
}

// Left without refills the queue plays out and the stream stops for good;
// by then everything decoded has been heard, so the position must match
// what came out.
TEST_P(MusicTest, StreamLeftDryStopsAndItsPositionMatchesWhatWasHeard)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    Audio_PlaySound(music);
    runFrames(20);
    sleepMs(200);
    EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
    uint32_t elapsed = Audio_GetSoundElapsedMs(music);
    runFrames(5);
    EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
    EXPECT_EQ(Audio_GetSoundElapsedMs(music), elapsed);
    WavData wav = heard();
    size_t begin = Wav_FirstLoud(wav.samples, Quiet);
    size_t end = Wav_EndLoud(wav.samples, Quiet);
    double heardMs = (end - begin) / 44.1;
    EXPECT_GT(heardMs, 300.0);
    EXPECT_NEAR(static_cast<double>(elapsed), heardMs, BufferMs + 2.0);
    EXPECT_LT(Wav_LongestQuiet(wav.samples, begin, end, Quiet), msToSample(BufferMs));
}

TEST_P(MusicTest, SeeksMoveThePositionAndAreClampedToTheLength)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    Audio_SetSoundElapsedMs(music, 100000);
    EXPECT_EQ(Audio_GetSoundElapsedMs(music), 1200u);
    Audio_SetSoundElapsedMs(music, 800);
    EXPECT_EQ(Audio_GetSoundElapsedMs(music), 800u);
    EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
    Audio_PlaySound(music);
    runFrames(10);
    uint32_t elapsed = Audio_GetSoundElapsedMs(music);
    EXPECT_GT(elapsed, 800u);
    EXPECT_LT(elapsed, 1100u);
    Audio_StopSound(music);
    WavData wav = heard();
    size_t begin = Wav_FirstLoud(wav.samples, Quiet);
    EXPECT_NEAR(Wav_Frequency(wav.samples, begin, begin + msToSample(100), 44100), 660.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Players, MusicTest, ::testing::ValuesIn(musicCases),
                         [](const ::testing::TestParamInfo<MusicCase>& info)
                         { return std::string(info.param.type == SoundTypeOgg ? "Ogg" : "Mp3"); });

class MusicPairTest : public MusicTest
{
};

// Both musics have slot 0; the stream knows them apart by type.
TEST_F(MusicPairTest, SecondMusicTakesTheStreamOverAndTheFirstCannotTouchIt)
{
    Sound* ogg = load("music.ogg", SoundTypeOgg);
    Sound* mp3 = load("music.mp3", SoundTypeMp3);
    ASSERT_NE(ogg, nullptr);
    ASSERT_NE(mp3, nullptr);
    ASSERT_EQ(ogg->voice, mp3->voice);
    Audio_SetSoundElapsedMs(mp3, 800);
    Audio_PlaySound(ogg);
    runFrames(10);
    Audio_PlaySound(mp3);
    EXPECT_EQ(Audio_GetSoundStatus(ogg), Stopped);
    EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
    Audio_PauseSound(ogg);
    Audio_StopSound(ogg);
    Audio_ResumeSound(ogg);
    EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
    runFrames(10);
    EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
    EXPECT_EQ(Audio_GetSoundStatus(ogg), Stopped);
    Audio_StopSound(mp3);
    WavData wav = heard();
    size_t begin = Wav_FirstLoud(wav.samples, Quiet);
    size_t end = Wav_EndLoud(wav.samples, Quiet);
    EXPECT_NEAR(Wav_Frequency(wav.samples, begin, begin + msToSample(100), 44100), 440.0, 3.0);
    EXPECT_NEAR(Wav_Frequency(wav.samples, end - msToSample(80), end, 44100), 660.0, 3.0);
}

// A second start of the audio layer keeps what the first one loaded: the
// musics keep their size, state and slot, and the next load takes a new one.
TEST_F(MusicPairTest, SecondAudioInitKeepsTheLoadedSounds)
{
    Sound* ogg = load("music.ogg", SoundTypeOgg);
    Sound* mp3 = load("music.mp3", SoundTypeMp3);
    ASSERT_NE(ogg, nullptr);
    ASSERT_NE(mp3, nullptr);
    uint64_t oggSize = Audio_GetSoundSizeBytes(ogg), mp3Size = Audio_GetSoundSizeBytes(mp3);
    Audio_PlaySound(ogg);
    log = CaptureStdout([] { Audio_Init(nullptr); });
    EXPECT_NE(log.find("[Warning] "), std::string::npos) << log;
    EXPECT_NE(log.find("Audio_Init called again: the loaded sounds stay\n"), std::string::npos) << log;
    EXPECT_EQ(Audio_GetSoundSizeBytes(ogg), oggSize);
    EXPECT_EQ(Audio_GetSoundSizeBytes(mp3), mp3Size);
    EXPECT_EQ(Audio_GetSoundStatus(ogg), Playing);
    EXPECT_EQ(Audio_GetSoundStatus(mp3), Stopped);
    Sound* next = load("music.ogg", SoundTypeOgg);
    ASSERT_NE(next, nullptr) << log;
    EXPECT_NE(log.find("Loaded sound to slot 2\n"), std::string::npos) << log;
    EXPECT_NE(next, ogg);
    EXPECT_NE(next, mp3);
    EXPECT_EQ(next->voice, 1);
    EXPECT_EQ(ogg->voice, 0);
    EXPECT_EQ(mp3->voice, 0);
    EXPECT_EQ(Audio_GetSoundSizeBytes(next), oggSize);
    Audio_StopSound(ogg);
}

// The Ogg player acts only from the matching state; the MP3 player acts
// and records the state on every call.
TEST_F(MusicPairTest, PauseResumeAndStopFollowEachPlayersRules)
{
    Sound* ogg = load("music.ogg", SoundTypeOgg);
    Sound* mp3 = load("music.mp3", SoundTypeMp3);
    ASSERT_NE(ogg, nullptr);
    ASSERT_NE(mp3, nullptr);
    struct Step
    {
        void (*action)(Sound*);
        vornAudioStateEnum ogg, mp3;
    } steps[] = {
        {Audio_PauseSound, Stopped, Stopped}, // not playing: the stream is not theirs
        {Audio_PlaySound, Playing, Playing},  {Audio_PauseSound, Paused, Paused},
        {Audio_StopSound, Paused, Stopped},   {Audio_ResumeSound, Playing, Playing},
        {Audio_StopSound, Stopped, Stopped},  {Audio_ResumeSound, Stopped, Playing},
    };
    Sound* musics[] = {ogg, mp3};
    for (Sound* music : musics)
    {
        for (const Step& step : steps)
        {
            step.action(music);
            runFrames(1);
            EXPECT_EQ(Audio_GetSoundStatus(music), music == ogg ? step.ogg : step.mp3)
                << (music == ogg ? "ogg" : "mp3") << " step " << (&step - steps);
        }
        Audio_StopSound(music);
    }
}

TEST_F(MusicPairTest, MonoMusicPlaysAndSixChannelsAreRefused)
{
    Sound* six = load("six_channels.ogg", SoundTypeOgg);
    ASSERT_NE(six, nullptr) << log;
    log = CaptureStdout([&] { Audio_PlaySound(six); });
    EXPECT_NE(log.find("Cannot play Ogg files with more than 2 channels"), std::string::npos);
    EXPECT_EQ(Audio_GetSoundStatus(six), Stopped);
    Sound* mono = load("mono.ogg", SoundTypeOgg);
    ASSERT_NE(mono, nullptr) << log;
    EXPECT_EQ(mono->voice, 1);
    Audio_PlaySound(mono);
    runFrames(15);
    EXPECT_EQ(Audio_GetSoundStatus(mono), Playing);
    Audio_StopSound(mono);
    WavData wav = heard();
    size_t begin = Wav_FirstLoud(wav.samples, Quiet);
    size_t end = Wav_EndLoud(wav.samples, Quiet);
    EXPECT_GT(end - begin, msToSample(200));
    EXPECT_NEAR(Wav_Frequency(wav.samples, begin, end, 44100), 440.0, 3.0);
    EXPECT_LT(Wav_LongestQuiet(wav.samples, begin, end, Quiet), msToSample(BufferMs));
}

TEST_F(MusicPairTest, MissingFilesFailAndLeaveTheirSlotFree)
{
    EXPECT_EQ(load("missing.ogg", SoundTypeOgg), nullptr);
    EXPECT_NE(log.find("Loading Ogg from " + dataDir + "missing.ogg\n"), std::string::npos);
    EXPECT_NE(log.find("Failed to open ogg file " + dataDir + "missing.ogg\n"), std::string::npos);
    EXPECT_EQ(load("missing.mp3", SoundTypeMp3), nullptr);
    EXPECT_NE(log.find("Failed to load Mp3"), std::string::npos);
    EXPECT_EQ(load("music.ogg", SoundTypeOgg)->voice, 0);
    EXPECT_EQ(load("music.mp3", SoundTypeMp3)->voice, 0);
}

// Cut and flipped music files either fail with a log line or load and
// stream what the decoder makes of them; what was loaded before is kept.
TEST_F(MusicPairTest, CutAndFlippedMusicNeverHurts)
{
    Sound* kept = load("music.ogg", SoundTypeOgg);
    ASSERT_NE(kept, nullptr);
    uint64_t keptSize = Audio_GetSoundSizeBytes(kept);
    const MusicCase cases[] = {{"music.ogg", SoundTypeOgg}, {"music.mp3", SoundTypeMp3}};
    for (const MusicCase& c : cases)
    {
        std::string good = ReadFileText(dataDir + c.file);
        std::vector<std::string> variants;
        for (size_t cut : {size_t(0), size_t(4), size_t(60), size_t(300), good.size() / 3, good.size() - 1})
            variants.push_back(good.substr(0, cut));
        for (size_t step : {size_t(7), size_t(101), size_t(997)})
        {
            std::string bad = good;
            for (size_t at = step / 2; at < bad.size(); at += step)
                bad[at] = static_cast<char>(bad[at] ^ 0x5A);
            variants.push_back(bad);
        }
        const std::string path = "/tmp/vorn-music-bad-" + std::to_string(getpid()) + "-" + c.file;
        for (const std::string& bytes : variants)
        {
            FILE* file = fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
            Sound* sound = loadPath(path, c.type);
            if (sound == nullptr)
            {
                EXPECT_NE(log.find("[Error]"), std::string::npos) << log;
                continue;
            }
            Audio_PlaySound(sound);
            runFrames(4);
            Audio_SetSoundElapsedMs(sound, 900);
            runFrames(4);
            EXPECT_NE(Audio_GetSoundStatus(sound), Invalid);
            Audio_StopSound(sound);
        }
        remove(path.c_str());
    }
    EXPECT_EQ(kept->voice, 0);
    EXPECT_EQ(Audio_GetSoundSizeBytes(kept), keptSize);
}

// The decoder layer alone, faster than the stream: every frame of a cut
// or flipped file is read without a fault, and no more frames come out
// than the length promised.
TEST(Mp3Decoder, LengthReadsAndSeeksAreExactAndBadDataEndsCleanly)
{
    std::string good = ReadFileText(dataDir + "music.mp3");
    Mp3Decoder decoder = {};
    ASSERT_TRUE(Mp3Decoder_InitMemory(&decoder, good.data(), good.size()));
    EXPECT_EQ(Mp3Decoder_GetFrameCount(&decoder), 52920u);
    EXPECT_EQ(decoder.channels, 2u);
    std::vector<int16_t> pcm(2 * 60000);
    EXPECT_EQ(Mp3Decoder_ReadFramesS16(&decoder, pcm.data(), 60000), 52920u);
    ASSERT_TRUE(Mp3Decoder_SeekToFrame(&decoder, 50000));
    EXPECT_EQ(Mp3Decoder_ReadFramesS16(&decoder, pcm.data(), 60000), 2920u);
    Mp3Decoder_Uninit(&decoder);

    std::vector<std::string> variants = {good.substr(0, good.size() / 2), good.substr(0, 10), ""};
    std::string flipped = good;
    for (size_t at = 5; at < flipped.size(); at += 53)
        flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
    variants.push_back(flipped);
    for (const std::string& bytes : variants)
    {
        Mp3Decoder bad = {};
        std::string log;
        bool opened = false;
        log = CaptureStdout([&] { opened = Mp3Decoder_InitMemory(&bad, bytes.data(), bytes.size()); });
        if (!opened)
            continue;
        uint64_t total = 0, got = 0;
        while ((got = Mp3Decoder_ReadFramesS16(&bad, pcm.data(), 1024)) > 0)
            total += got;
        EXPECT_LE(total, Mp3Decoder_GetFrameCount(&bad));
        Mp3Decoder_Uninit(&bad);
    }
}
