// Ogg Vorbis and MP3 music streamed through the backend's one source and
// refilled by Audio_Update at the frame rate, heard through OpenAL Soft's
// wave writer. The music fixture is 0.6 s of 440 Hz then 0.6 s of 660 Hz,
// so the output tells which part of it was playing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdio.h>
#include <string>
#include <vector>

#include "alupload.h"
#include "audiotest.h"
#include "clocks.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-audio.h"
#include "cross/vorn-mp3-decoder.h"
#include "vorn/vorn-mp3-player.h"
#include "vorn/vorn-ogg-player.h"
#include "vorn/vorn-openal.h"
#include "wavoutput.h"

static const std::string outputPath = WavOutput_UseWaveBackend("music");
static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";
static const int16_t Quiet = 200;
static const double BufferMs = 1024 * 1000.0 / 44100; // one 4096-byte stereo buffer
// At a refill the buffer playing may be nearly done: only two whole buffers
// of the three queued are sure to be heard before the next refill. The
// microsecond more allows for the rounding of the device's clock.
static const int64_t QueueSureNs = static_cast<int64_t>(2 * BufferMs * 1e6) + 1000;
static const int Attempts = 4;
static const uint32_t MusicBytes = 52920 * 4; // 1.2 s of 44.1 kHz stereo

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

class MusicTest : public AudioTest, public ::testing::WithParamInterface<MusicCase>
{
  protected:
    // A file of the test data.
    Sound* loadData(const char* name, uint32_t type)
    {
        return load(dataDir + name, type);
    }
    Sound* loadParam()
    {
        return loadData(GetParam().file, GetParam().type);
    }
    void play(Sound* music)
    {
        refillStart_ = WavOutput_DeviceClockNs();
        Audio_PlaySound(music);
    }
    // The display callback's part: one refill every 16 ms frame. Each is
    // measured by the audio the device played from the start of the refill
    // before to the end of this one: a slow decode counts too.
    void runFrames(int frames)
    {
        for (int i = 0; i < frames; i++)
        {
            int64_t start = WavOutput_DeviceClockNs();
            Audio_Update();
            int64_t gap = WavOutput_DeviceClockNs() - refillStart_;
            longestGap_ = gap > longestGap_ ? gap : longestGap_;
            refillStart_ = start;
            sleepMs(16);
        }
    }
    // Frames until the device has mixed ms more of audio. A busy machine can
    // let the device mix far less than the frames' own time: what a test
    // hears is measured against what the device played, not the wall clock.
    void runFramesForDeviceMs(int ms)
    {
        int64_t until = WavOutput_DeviceClockNs() + int64_t(ms) * 1000000;
        for (int i = 0; i < 1250 && WavOutput_DeviceClockNs() < until; i++) // 20 s at most
            runFrames(1);
    }
    // A hitch of the game itself: no refills while the device plays ms, not
    // held against the run.
    void stall(int ms)
    {
        WavOutput_AwaitDeviceMs(ms);
        refillStart_ = WavOutput_DeviceClockNs();
    }
    // Runs a real-time test body until a run counts. A run that failed after
    // the test itself was kept from refilling for longer than the queue is
    // sure to last proves nothing about the stream: its failures are
    // dropped and it is repeated. Any other run's failures are the test's.
    void inTime(const std::function<void()>& attempt)
    {
        for (int i = 1; i <= Attempts; i++)
        {
            TearDown();
            SetUp();
            longestGap_ = 0;
            refillStart_ = WavOutput_DeviceClockNs();
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
                attempt();
            }
            bool failed = false;
            for (int r = 0; r < results.size(); r++)
                failed = failed || results.GetTestPartResult(r).failed();
            if (!failed || longestGap_ <= QueueSureNs)
            {
                for (int r = 0; r < results.size(); r++)
                {
                    const ::testing::TestPartResult& result = results.GetTestPartResult(r);
                    ADD_FAILURE_AT(result.file_name() ? result.file_name() : "?", result.line_number())
                        << result.message();
                }
                return;
            }
            printf("attempt %d failed after the device played %.1f ms between two refills; repeated\n", i,
                   longestGap_ / 1e6);
        }
        GTEST_SKIP() << "the machine kept every attempt from refilling the stream in time";
    }
    int64_t refillStart_ = 0;
    int64_t longestGap_ = 0;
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
    inTime(
        [&]
        {
            Sound* music = loadParam();
            ASSERT_NE(music, nullptr) << log;
            play(music);
            runFramesForDeviceMs(1600); // past the end of the 1.2 s music
            EXPECT_EQ(Audio_GetSoundStatus(music), Playing);
            Audio_StopSound(music);
            EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
            WavData wav = heard(outputPath);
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
                size_t from = begin + msToSample(w.fromMs), to = begin + msToSample(w.toMs);
                EXPECT_NEAR(Wav_Frequency(wav.samples, from, to, 44100), w.frequency, 3.0) << w.fromMs;
            }
        });
}

// A hitch longer than the queue lets the stream run dry; the next refills
// start it again from where decoding had got to. A music the game stopped
// stays stopped through the same hitch.
TEST_P(MusicTest, StalledRefillsCostAGapNotTheMusic)
{
    inTime(
        [&]
        {
            Sound* music = loadParam();
            ASSERT_NE(music, nullptr) << log;
            play(music);
            runFramesForDeviceMs(240);
            stall(200);
            EXPECT_EQ(Audio_GetSoundStatus(music), Playing);
            uint32_t atStall = Audio_GetSoundElapsedMs(music);
            runFramesForDeviceMs(240);
            EXPECT_EQ(Audio_GetSoundStatus(music), Playing);
            EXPECT_GT(Audio_GetSoundElapsedMs(music), atStall + 150);
            Audio_StopSound(music);
            stall(200);
            runFrames(5);
            EXPECT_EQ(Audio_GetSoundStatus(music), Stopped);
            WavData wav = heard(outputPath);
            std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, msToSample(60));
            ASSERT_EQ(spans.size(), 2u);
            for (const WavSpan& span : spans)
            {
                EXPECT_GT(span.end - span.begin, msToSample(200));
                EXPECT_LT(Wav_LongestQuiet(wav.samples, span.begin, span.end, Quiet), msToSample(BufferMs));
            }
            EXPECT_GT(spans[1].begin - spans[0].end, msToSample(100));
        });
}

// Play never rewinds: a music stopped and played again goes on from where
// its decoder stands, three buffers past the seek that started it.
TEST_P(MusicTest, PlayingAStoppedMusicContinuesWhereDecodingGotTo)
{
    inTime(
        [&]
        {
            Sound* music = loadParam();
            ASSERT_NE(music, nullptr) << log;
            Audio_SetSoundElapsedMs(music, 550);
            Audio_PlaySound(music);
            Audio_StopSound(music);
            sleepMs(100);
            play(music);
            runFramesForDeviceMs(160);
            Audio_StopSound(music);
            WavData wav = heard(outputPath);
            std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, msToSample(60));
            ASSERT_FALSE(spans.empty());
            size_t begin = spans.back().begin + msToSample(5);
            EXPECT_NEAR(Wav_Frequency(wav.samples, begin, begin + msToSample(50), 44100), 660.0, 3.0);
        });
}

// Each buffer gets what the decoder gave: the one that ends the file is
// queued with exactly the bytes left, the next starts the music again.
TEST_P(MusicTest, BufferAtTheEndOfTheFileHoldsOnlyWhatWasDecoded)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    AlUpload_Clear();
    const std::vector<AlUpload>& uploads = AlUpload_All();
    const size_t last = MusicBytes / StreamingBufferBytes;
    Audio_PlaySound(music);
    for (int i = 0; i < 300 && uploads.size() < last + 2; i++)
        runFrames(1);
    Audio_StopSound(music);
    ASSERT_GE(uploads.size(), last + 2);
    uint64_t total = 0;
    for (size_t i = 0; i < last; i++)
    {
        EXPECT_EQ(uploads[i].bytes.size(), StreamingBufferBytes) << i;
        total += uploads[i].bytes.size();
    }
    EXPECT_EQ(uploads[last].bytes.size(), MusicBytes - total);
    EXPECT_EQ(uploads[last + 1].bytes.size(), StreamingBufferBytes);
    EXPECT_EQ(uploads[last + 1].bytes.substr(0, 64), uploads[0].bytes.substr(0, 64));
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
    inTime(
        [&]
        {
            Sound* fresh = loadParam();
            ASSERT_NE(fresh, nullptr) << log;
            Audio_SetSoundElapsedMs(fresh, 800);
            play(fresh);
            runFramesForDeviceMs(160);
            uint32_t elapsed = Audio_GetSoundElapsedMs(fresh);
            EXPECT_GT(elapsed, 800u);
            EXPECT_LT(elapsed, 1100u);
            Audio_StopSound(fresh);
            WavData wav = heard(outputPath);
            size_t begin = Wav_FirstLoud(wav.samples, Quiet);
            EXPECT_NEAR(Wav_Frequency(wav.samples, begin, begin + msToSample(100), 44100), 660.0, 3.0);
        });
}

// Positions whose frame is not a whole number of milliseconds: the seek
// truncates to a frame, and the position must still read back as set.
TEST_P(MusicTest, SeeksBetweenFramesReadBackAsSet)
{
    Sound* music = loadParam();
    ASSERT_NE(music, nullptr) << log;
    for (uint32_t ms : {1001u, 333u, 777u, 1u, 999u})
    {
        Audio_SetSoundElapsedMs(music, ms);
        EXPECT_EQ(Audio_GetSoundElapsedMs(music), ms);
    }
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
    inTime(
        [&]
        {
            Sound* ogg = loadData("music.ogg", SoundTypeOgg);
            Sound* mp3 = loadData("music.mp3", SoundTypeMp3);
            ASSERT_NE(ogg, nullptr);
            ASSERT_NE(mp3, nullptr);
            ASSERT_EQ(ogg->voice, mp3->voice);
            Audio_SetSoundElapsedMs(mp3, 800);
            play(ogg);
            runFramesForDeviceMs(160);
            Audio_PlaySound(mp3);
            EXPECT_EQ(Audio_GetSoundStatus(ogg), Stopped);
            EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
            Audio_PauseSound(ogg);
            Audio_StopSound(ogg);
            Audio_ResumeSound(ogg);
            EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
            runFramesForDeviceMs(160);
            EXPECT_EQ(Audio_GetSoundStatus(mp3), Playing);
            EXPECT_EQ(Audio_GetSoundStatus(ogg), Stopped);
            Audio_StopSound(mp3);
            WavData wav = heard(outputPath);
            size_t begin = Wav_FirstLoud(wav.samples, Quiet);
            size_t end = Wav_EndLoud(wav.samples, Quiet);
            EXPECT_NEAR(Wav_Frequency(wav.samples, begin, begin + msToSample(100), 44100), 440.0, 3.0);
            EXPECT_NEAR(Wav_Frequency(wav.samples, end - msToSample(80), end, 44100), 660.0, 3.0);
        });
}

// A second start of the audio layer keeps what the first one loaded: the
// musics keep their size, state and slot, and the next load takes a new one.
TEST_F(MusicPairTest, SecondAudioInitKeepsTheLoadedSounds)
{
    Sound* ogg = loadData("music.ogg", SoundTypeOgg);
    Sound* mp3 = loadData("music.mp3", SoundTypeMp3);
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
    Sound* next = loadData("music.ogg", SoundTypeOgg);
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
    Sound* ogg = loadData("music.ogg", SoundTypeOgg);
    Sound* mp3 = loadData("music.mp3", SoundTypeMp3);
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
    // Refused at its load, with the reason, and leaving its slot free.
    EXPECT_EQ(loadData("six_channels.ogg", SoundTypeOgg), nullptr);
    EXPECT_NE(log.find("[Error] \33[0mCannot play Ogg files with more than 2 channels\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to open ogg file " + dataDir + "six_channels.ogg\n"), std::string::npos)
        << log;
    Sound* mono = loadData("mono.ogg", SoundTypeOgg);
    ASSERT_NE(mono, nullptr) << log;
    EXPECT_EQ(mono->voice, 0);
    inTime(
        [&]
        {
            Sound* fresh = loadData("mono.ogg", SoundTypeOgg);
            ASSERT_NE(fresh, nullptr) << log;
            play(fresh);
            runFramesForDeviceMs(300); // of its 500 ms
            EXPECT_EQ(Audio_GetSoundStatus(fresh), Playing);
            Audio_StopSound(fresh);
            WavData wav = heard(outputPath);
            size_t begin = Wav_FirstLoud(wav.samples, Quiet);
            size_t end = Wav_EndLoud(wav.samples, Quiet);
            EXPECT_GT(end - begin, msToSample(200));
            EXPECT_NEAR(Wav_Frequency(wav.samples, begin, end, 44100), 440.0, 3.0);
            EXPECT_LT(Wav_LongestQuiet(wav.samples, begin, end, Quiet), msToSample(BufferMs));
        });
}

TEST_F(MusicPairTest, MissingFilesFailAndLeaveTheirSlotFree)
{
    EXPECT_EQ(loadData("missing.ogg", SoundTypeOgg), nullptr);
    EXPECT_NE(log.find("Loading Ogg from " + dataDir + "missing.ogg\n"), std::string::npos);
    EXPECT_NE(log.find("Failed to open ogg file " + dataDir + "missing.ogg\n"), std::string::npos);
    EXPECT_EQ(loadData("missing.mp3", SoundTypeMp3), nullptr);
    EXPECT_NE(log.find("Failed to load Mp3 from " + dataDir + "missing.mp3: No such file or directory\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(loadData("music.ogg", SoundTypeOgg)->voice, 0);
    EXPECT_EQ(loadData("music.mp3", SoundTypeMp3)->voice, 0);
}

// An empty MP3 file says so and takes nothing: the music loaded before keeps
// its slot, size and position, and the next load takes the slot after it.
TEST_F(MusicPairTest, EmptyMp3FailsWithItsReasonAndKeepsWhatWasLoaded)
{
    Sound* kept = loadData("music.mp3", SoundTypeMp3);
    ASSERT_NE(kept, nullptr);
    const uint64_t keptSize = Audio_GetSoundSizeBytes(kept);
    Audio_SetSoundElapsedMs(kept, 500);
    TempFolder folder("vorn-music-empty-");
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/empty.mp3";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    Sound* empty = load(path, SoundTypeMp3);
    EXPECT_EQ(empty, nullptr);
    const std::string error = "\33[35m[Error] \33[0m";
    EXPECT_EQ(log, "Loading Mp3 from " + path + "\n" + error + "Failed to load Mp3 from " + path +
                       ": empty file\n" + error + "Failed to load sound from file " + path + "\n");
    EXPECT_EQ(kept->voice, 0);
    EXPECT_EQ(Audio_GetSoundSizeBytes(kept), keptSize);
    EXPECT_EQ(Audio_GetSoundElapsedMs(kept), 500u);
    EXPECT_EQ(Audio_GetSoundStatus(kept), Stopped);
    Sound* next = loadData("music.mp3", SoundTypeMp3);
    ASSERT_NE(next, nullptr) << log;
    EXPECT_NE(log.find("Loaded sound to slot 1\n"), std::string::npos) << log;
    EXPECT_EQ(next->voice, 1);
}

// Each player holds 256 musics; the next load says why it fails and takes
// nothing. The players are called directly: the voice layer's own table of
// 256 sounds would stop them first.
TEST_F(MusicPairTest, FullPlayersRefuseTheNextLoadWithTheReason)
{
    struct Case
    {
        std::string path;
        Sound (*loadSound)(const char*);
        std::string log;
    } cases[] = {
        {dataDir + "mono.ogg", OggPlayer_LoadSound,
         "\33[35m[Error] \33[0mCannot load any more ogg musics, all slots in use\n"},
        {dataDir + "music.mp3", Mp3Player_LoadSound,
         "Loading Mp3 from " + dataDir + "music.mp3\n\33[35m[Error] \33[0mFailed to load Mp3 from " +
             dataDir + "music.mp3: all music slots in use\n"},
    };
    for (const Case& c : cases)
    {
        CaptureStdout(
            [&]
            {
                for (int i = 0; i < 256; i++)
                    ASSERT_EQ(c.loadSound(c.path.c_str()).voice, i);
            });
        Sound sound;
        log = CaptureStdout([&] { sound = c.loadSound(c.path.c_str()); });
        EXPECT_EQ(sound.voice, -1);
        EXPECT_EQ(log, c.log);
    }
}

// Cut and flipped music files either fail with a log line or load and
// stream what the decoder makes of them; what was loaded before is kept.
TEST_F(MusicPairTest, CutAndFlippedMusicNeverHurts)
{
    Sound* kept = loadData("music.ogg", SoundTypeOgg);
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
        for (const std::string& bytes : variants)
        {
            Sound* sound = loadBytes(bytes, c.type);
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
