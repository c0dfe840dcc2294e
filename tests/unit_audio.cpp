// The sound table, its dispatch by type and the OpenAL backend's static
// voices, heard through OpenAL Soft's wave writer: what a voice played is
// read back from the file the device wrote.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <vector>

#include "audiotest.h"
#include "clocks.h"
#include "testsupport.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-openal.h"
#include "wavoutput.h"

// The device writes everything it plays to this file, and each test reads it back to see what was
// heard.
static const std::string outputPath = WavOutput_UseWaveBackend("audio");
static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";
// Samples below this level count as silence when the output is split into loud spans.
static const int16_t Quiet = 200;

// Polls up to 400 times, 5 ms apart, which is about two seconds, while the sound plays. It then
// adds a fixed gap so consecutive sounds form separate spans.
static void waitUntilStopped(Sound* sound)
{
    for (int i = 0; i < 400 && Audio_GetSoundStatus(sound) == Playing; i++)
        sleepMs(5);
    sleepMs(80); // a gap that tells one sound from the next in the output
}

TEST_F(AudioTest, EachVoicePlaysItsOwnSoundAtItsPitchAndLevel)
{
    // Loads take voices in order: the first gets 0 and the second gets 1.
    Sound* a440 = load(dataDir + "tone440.wav");
    Sound* a660 = load(dataDir + "tone660.wav");
    ASSERT_NE(a440, nullptr);
    ASSERT_NE(a660, nullptr);
    EXPECT_EQ(a440->voice, 0);
    EXPECT_EQ(a660->voice, 1);
    EXPECT_EQ(Audio_GetSoundStatus(a440), Stopped);
    // 13230 frames at 44100 Hz is 0.3 s. At two bytes per frame that is 26460 bytes.
    EXPECT_EQ(Audio_GetSoundSizeBytes(a440), 13230u * 2);
    // The 660 Hz tone plays first, so the first span in the output is 660 Hz and the second is 440
    // Hz.
    Audio_PlaySound(a660);
    waitUntilStopped(a660);
    Audio_PlaySound(a440);
    waitUntilStopped(a440);
    WavData wav = heard(outputPath);
    std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, 2000);
    ASSERT_EQ(spans.size(), 2u);
    struct Expect
    {
        double frequency, rms;
        size_t frames;
    } expect[2] = {{660.0, 0.25 / sqrt(2.0), 8820}, {440.0, 0.5 / sqrt(2.0), 13230}};
    for (int i = 0; i < 2; i++)
    {
        WavSpan s = spans[i];
        EXPECT_NEAR(Wav_Frequency(wav.samples, s.begin, s.end, 44100), expect[i].frequency, 2.0) << i;
        EXPECT_NEAR(Wav_Rms(wav.samples, s.begin, s.end), expect[i].rms, expect[i].rms * 0.1) << i;
        // A span may differ from the file's length by up to 20 frames at its edges.
        EXPECT_NEAR(static_cast<double>(s.end - s.begin), static_cast<double>(expect[i].frames), 20.0) << i;
    }
}

TEST_F(AudioTest, PauseIsSilentResumeContinuesStopRestarts)
{
    Sound* tone = load(dataDir + "tone440.wav");
    ASSERT_NE(tone, nullptr);
    Audio_PlaySound(tone);
    // After about 100 ms it pauses. The wide 40 to 200 ms window below allows for scheduling
    // delays.
    sleepMs(100);
    Audio_PauseSound(tone);
    EXPECT_EQ(Audio_GetSoundStatus(tone), Paused);
    uint32_t pausedAt = Audio_GetSoundElapsedMs(tone);
    EXPECT_GT(pausedAt, 40u);
    EXPECT_LT(pausedAt, 200u);
    sleepMs(150);
    // 150 ms later the position has not moved, so a paused voice does not advance.
    EXPECT_EQ(Audio_GetSoundElapsedMs(tone), pausedAt);
    Audio_ResumeSound(tone);
    waitUntilStopped(tone);
    // Stopped and played again, it starts from the beginning.
    Audio_PlaySound(tone);
    sleepMs(60);
    Audio_StopSound(tone);
    EXPECT_EQ(Audio_GetSoundStatus(tone), Stopped);
    sleepMs(100);
    Audio_PlaySound(tone);
    waitUntilStopped(tone);
    WavData wav = heard(outputPath);
    std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, 2000);
    // Four spans are expected: before the pause, after the resume, the 60 ms play that was
    // stopped, and the full replay.
    ASSERT_EQ(spans.size(), 4u);
    // The pause must leave a gap of more than 100 ms, which is 4410 frames.
    EXPECT_GT(spans[1].begin - spans[0].end, 44100u * 100 / 1000);
    size_t beforeAndAfterPause = (spans[0].end - spans[0].begin) + (spans[1].end - spans[1].begin);
    // The parts before and after the pause add up to the whole 13230 frames, so resume continued
    // where it left off rather than restarting.
    EXPECT_NEAR(static_cast<double>(beforeAndAfterPause), 13230.0, 40.0);
    // The last play is full length, so stopping reset the position to the start.
    EXPECT_NEAR(static_cast<double>(spans[3].end - spans[3].begin), 13230.0, 20.0);
}

TEST_F(AudioTest, LoopingKeepsItGoingUntilStopped)
{
    Sound* tone = load(dataDir + "tone440.wav");
    ASSERT_NE(tone, nullptr);
    Sound_SetLooping(tone, true);
    EXPECT_TRUE(Sound_GetLooping(tone));
    Audio_PlaySound(tone);
    sleepMs(450);
    EXPECT_EQ(Audio_GetSoundStatus(tone), Playing);
    Audio_StopSound(tone);
    WavData wav = heard(outputPath);
    std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, 20);
    ASSERT_EQ(spans.size(), 1u);
    // The tone lasts 300 ms, but more than 400 ms (17640 frames) of one unbroken span shows it
    // looped.
    EXPECT_GT(spans[0].end - spans[0].begin, 44100u * 400 / 1000);
    EXPECT_NEAR(Wav_Frequency(wav.samples, spans[0].begin, spans[0].end, 44100), 440.0, 2.0);
}

TEST_F(AudioTest, PositionIsSetInWholeFramesAndClampedToTheEnd)
{
    Sound* tone = load(dataDir + "tone440.wav");
    ASSERT_NE(tone, nullptr);
    Audio_PlaySound(tone);
    Audio_PauseSound(tone);
    Audio_SetSoundElapsedMs(tone, 150);
    EXPECT_EQ(Audio_GetSoundElapsedMs(tone), 150u);
    Audio_SetSoundElapsedMs(tone, 100000);
    // The position is clamped to the last frame, 13229, which is 299.98 ms and reads back as 299.
    EXPECT_EQ(Audio_GetSoundElapsedMs(tone), 299u);
    Audio_SetSoundElapsedMs(tone, 200);
    // Resuming at 200 ms (8820 frames) leaves 13230 - 8820 = 4410 frames to be heard.
    Audio_ResumeSound(tone);
    waitUntilStopped(tone);
    WavData wav = heard(outputPath);
    std::vector<WavSpan> spans = Wav_LoudSpans(wav.samples, Quiet, 2000);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(static_cast<double>(spans[0].end - spans[0].begin), 13230.0 - 8820.0, 40.0);
}

TEST_F(AudioTest, LoopingFlagOfMusicNeverReachesAStaticVoice)
{
    Sound* tone = load(dataDir + "tone440.wav");
    ASSERT_NE(tone, nullptr);
    // This music record shares voice 0 with the tone. Setting its looping flag must not make the
    // static tone loop.
    Sound music = {0, SoundTypeOgg, false};
    Sound_SetLooping(&music, true);
    EXPECT_TRUE(music.looping);
    Audio_PlaySound(tone);
    sleepMs(400);
    // After 400 ms, longer than the 300 ms tone, the tone has stopped, so it did not loop.
    EXPECT_EQ(Audio_GetSoundStatus(tone), Stopped);
}

TEST_F(AudioTest, TableHands256RecordsAndFailedLoadsUseNone)
{
    // A failed load returns null and logs the path. The next load still gets slot 0, so the
    // failure used no slot.
    EXPECT_EQ(load(dataDir + "missing.wav"), nullptr);
    EXPECT_NE(log.find("Failed to load sound from file " + dataDir + "missing.wav\n"), std::string::npos);
    Sound* first = load(dataDir + "stereo16.wav");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(log.find("Loaded sound to slot 0\n"), std::string::npos);
    Sound* second = load(dataDir + "stereo16.wav");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Loading the same file again gives a new record on the next voice, not the first one.
    EXPECT_EQ(second->voice, 1);
    for (int i = 2; i < 256; i++)
        ASSERT_NE(load(dataDir + "stereo16.wav"), nullptr) << i << log;
    EXPECT_NE(log.find("Loaded sound to slot 255\n"), std::string::npos);
    // The 257th load is refused because all 256 slots are taken.
    EXPECT_EQ(load(dataDir + "stereo16.wav"), nullptr);
    EXPECT_NE(log.find("Cannot load any more sounds, all voices in use\n"), std::string::npos);
    // No load in this whole test logs an opening line.
    EXPECT_EQ(log.find("Opening sound file"), std::string::npos);
    // After deinit and a new init the table is empty again, so the next load gets slot 0.
    Audio_Deinit();
    CaptureStdout([] { Audio_Init(nullptr); });
    load(dataDir + "stereo16.wav");
    EXPECT_NE(log.find("Loaded sound to slot 0\n"), std::string::npos);
}

TEST_F(AudioTest, UnknownTypeLoadsNothingAndVoicelessSoundsReachNoPlayer)
{
    // Type 7 matches no known sound type, so nothing is loaded.
    EXPECT_EQ(load(dataDir + "tone440.wav", 7), nullptr);
    EXPECT_NE(log.find("Unknown sound type 7"), std::string::npos);
    Sound* tone = load(dataDir + "tone440.wav");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->voice, 0);
    Sound empty;
    Sound_InitEmpty(&empty);
    Sound strange = {0, 7, false};
    // A null pointer is among them, so every call below must also accept null.
    Sound* voiceless[] = {&empty, &strange, nullptr};
    for (Sound* sound : voiceless)
    {
        Audio_PlaySound(sound);
        Audio_ResumeSound(sound);
        Audio_SetSoundElapsedMs(sound, 100);
        // Each of these reads back as Invalid, with zero size and zero elapsed time.
        EXPECT_EQ(Audio_GetSoundStatus(sound), Invalid);
        EXPECT_EQ(Audio_GetSoundSizeBytes(sound), 0u);
        EXPECT_EQ(Audio_GetSoundElapsedMs(sound), 0u);
    }
    // Voice 0 belongs to the WAV sound: none of the above reached it.
    EXPECT_EQ(Audio_GetSoundStatus(tone), Stopped);
    // The volume setters must not start the WAV voice either.
    Audio_SetSoundMasterVolume();
    Audio_SetMusicMasterVolume();
    Audio_SetUserMusicVolume(0.0f);
    EXPECT_EQ(Audio_GetSoundStatus(tone), Stopped);
}

TEST(Sound, RecordsLabelsAndChannels)
{
    Sound* sound = Sound_Create();
    // A new record has no voice (-1), is a WAV and does not loop.
    EXPECT_EQ(sound->voice, -1);
    EXPECT_EQ(sound->type, static_cast<uint32_t>(SoundTypeWav));
    EXPECT_FALSE(sound->looping);
    Sound_Init(sound, 4, SoundTypeMp3);
    EXPECT_EQ(CaptureStdout([&] { Sound_ToString(sound); }), "Sound: voice: 4, type Mp3\n");
    // Type 5 has no label, so it prints as Unknown.
    sound->type = 5;
    EXPECT_EQ(CaptureStdout([&] { Sound_ToString(sound); }), "Sound: voice: 4, type Unknown\n");
    // A null sound prints nothing.
    EXPECT_EQ(CaptureStdout([] { Sound_ToString(nullptr); }), "");
    free(sound);
    // Formats 0 to 5 in order: 0 and 1 have one channel, 2 and 3 have two, and 4 and 5 map to zero
    // channels.
    const uint32_t channels[] = {1, 1, 2, 2, 0, 0};
    for (uint32_t format = 0; format < 6; format++)
        EXPECT_EQ(Sound_FormatToChannels(format), channels[format]) << format;
    EXPECT_EQ(vornFormatToOpenAL(Stereo16), AL_FORMAT_STEREO16);
    // Format 4 has no OpenAL equivalent and maps to 0.
    EXPECT_EQ(vornFormatToOpenAL(4), 0);
}

TEST_F(AudioTest, ErrorReportNamesPathLineAndCode)
{
    // With no pending error, the check prints nothing and returns false.
    EXPECT_EQ(CaptureStdout([] { EXPECT_FALSE(check_al_errors("here", 12)); }), "");
    // A negative gain is an invalid value for OpenAL. The error stays pending until the next check
    // reads it.
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(CaptureStdout([] { EXPECT_TRUE(check_al_errors("here", 12)); }),
              "\33[35m[Error] \33[0mOpenAL error at here : 12 \33[35m[Error] \33[0mAL_INVALID_VALUE: an "
              "invalid value "
              "was passed to an OpenAL function\n");
    // A source name never generated here leaves an AL_INVALID_NAME error pending.
    alSourcePlay(0xFFFF);
    EXPECT_NE(CaptureStdout([] { check_al_errors("here", 13); }).find("AL_INVALID_NAME"), std::string::npos);
}

// An error that an unchecked call left pending before a voice is opened, or
// between opening it and uploading into it, is reported by the next of
// them, which still succeeds: the error was not its own.
TEST_F(AudioTest, PendingErrorIsReportedByTheNextOpenOrUpload)
{
    Sound sound = {-1, SoundTypeWav, false};
    void* block = nullptr;
    alListenerf(AL_GAIN, -1.0f);
    // The pending error is reported here, yet the open still gives a block and a voice.
    std::string log = CaptureStdout([&] { block = Audio_OpenStaticBuffer(&sound.voice, 4, 44100, Mono16); });
    ASSERT_NE(block, nullptr) << log;
    EXPECT_GE(sound.voice, 0);
    EXPECT_NE(log.find("AL_INVALID_VALUE"), std::string::npos) << log;
    // The four bytes are filled so the upload has defined data.
    memset(block, 0, 4);
    alListenerf(AL_GAIN, -1.0f);
    log = CaptureStdout([&] { EXPECT_TRUE(Audio_CloseStaticBuffer(&sound, block, 4)); });
    EXPECT_NE(log.find("OpenAL error at source/pc/pc-audio-openal.cpp : "), std::string::npos) << log;
    EXPECT_NE(log.find("AL_INVALID_VALUE"), std::string::npos) << log;
    // The upload was kept, so the recorded size is 4 bytes.
    EXPECT_EQ(Audio_GetSoundSizeBytes(&sound), 4u);
}

// Counts how many times the stream asked the callback for data.
static int emptyFills_ = 0;

// A callback that never produces data: it reports zero bytes written on every call.
static void giveNothing(int32_t, void*, uint32_t, uint32_t* written)
{
    emptyFills_++;
    *written = 0;
}

// A stream that ran dry is started again, unless its music has nothing left
// to give: then it stops rather than ask for more every frame.
TEST_F(AudioTest, StreamWhoseCallbackGivesNothingStops)
{
    Sound music = {0, SoundTypeOgg, false};
    emptyFills_ = 0;
    Audio_Platform_SetCallback(giveNothing);
    // Starting the stream calls the callback three times before it returns.
    Audio_Platform_StartStream(&music, 44100, Stereo16);
    EXPECT_EQ(emptyFills_, 3);
    // Updates every 10 ms, up to 40 times, until the stream asks for more.
    for (int i = 0; i < 40 && emptyFills_ == 3; i++)
    {
        sleepMs(10);
        Audio_Update();
    }
    // Exactly three more requests come, and then the stream stops.
    EXPECT_EQ(emptyFills_, 6);
    EXPECT_EQ(Audio_Platform_GetStreamStatus(&music), Stopped);
    for (int i = 0; i < 5; i++)
    {
        sleepMs(10);
        Audio_Update();
    }
    // Once stopped, further updates make no more requests.
    EXPECT_EQ(emptyFills_, 6);
}

TEST_F(AudioTest, RejectedUploadFreesTheVoiceAndWrongBlockIsFatal)
{
    Sound sound = {-1, SoundTypeWav, false};
    // Three bytes is not a whole number of two-byte Mono16 frames, so OpenAL rejects the upload.
    void* block = Audio_OpenStaticBuffer(&sound.voice, 3, 44100, Mono16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sound.voice, 0);
    std::string log = CaptureStdout([&] { EXPECT_FALSE(Audio_CloseStaticBuffer(&sound, block, 3)); });
    EXPECT_NE(log.find("OpenAL error at source/pc/pc-audio-openal.cpp : "), std::string::npos);
    // The rejected upload gives the voice back, and the next load reuses voice 0.
    EXPECT_EQ(sound.voice, -1);
    EXPECT_EQ(load(dataDir + "stereo16.wav")->voice, 0);

    Sound other = {-1, SoundTypeWav, false};
    void* pending = Audio_OpenStaticBuffer(&other.voice, 4, 44100, Mono16);
    ASSERT_NE(pending, nullptr);
    int wrong = 0;
    // Closing with a block that was not the one handed out is an assertion, so it runs in a child
    // that ends with SIGABRT.
    ChildResult child = RunInChild([&] { Audio_CloseStaticBuffer(&other, &wrong, 4); }, "\n");
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_NE(child.out.find("Assert failed! source/pc/pc-audio-openal.cpp:"), std::string::npos);
    EXPECT_NE(child.out.find(":Audio_CloseStatic buffer got wrong buffer\n"), std::string::npos);
    // The child's abort left the parent's pending block untouched, so it still closes successfully
    // here.
    EXPECT_TRUE(Audio_CloseStaticBuffer(&other, pending, 4));
}
