// Without an audio device the program runs on silently: one log line at
// start-up, WAV loads fail, music loads but stays stopped, and no OpenAL
// call is made that could report errors.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "testsupport.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-openal.h"

static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";

// No backend by this name exists, so no device can open.
static const int noDriver = setenv("ALSOFT_DRIVERS", "no-such-backend", 1);

static size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST(AudioWithoutDevice, EveryCallIsHarmless)
{
    std::string log = CaptureStdout([] { Audio_Init(nullptr); });
    EXPECT_EQ(count(log, "[Error]"), 1u) << log;
    EXPECT_NE(log.find("Failed to open OpenAL device\n"), std::string::npos);

    Sound* wav = nullptr;
    Sound* ogg = nullptr;
    Sound* mp3 = nullptr;
    log = CaptureStdout(
        [&]
        {
            wav = Audio_LoadSound((dataDir + "tone440.wav").c_str(), SoundTypeWav);
            ogg = Audio_LoadSound((dataDir + "music.ogg").c_str(), SoundTypeOgg);
            mp3 = Audio_LoadSound((dataDir + "music.mp3").c_str(), SoundTypeMp3);
            Sound strange = {0, SoundTypeWav, false};
            Sound* all[] = {ogg, mp3, &strange};
            for (Sound* sound : all)
            {
                Sound_SetLooping(sound, true);
                Audio_PlaySound(sound);
                Audio_Update();
                Audio_PauseSound(sound);
                Audio_ResumeSound(sound);
                Audio_SetSoundElapsedMs(sound, 500);
                Audio_Update();
                Audio_StopSound(sound);
                EXPECT_EQ(Audio_GetSoundStatus(sound), sound == &strange ? Invalid : Stopped);
                EXPECT_EQ(Audio_GetSoundSizeBytes(sound) > 0, sound != &strange);
            }
            Sound voice = {-1, SoundTypeWav, false};
            EXPECT_EQ(Audio_OpenStaticBuffer(&voice.voice, 16, 44100, Mono16), nullptr);
            EXPECT_EQ(voice.voice, -1);
            Audio_Deinit();
        });
    EXPECT_EQ(wav, nullptr);
    ASSERT_NE(ogg, nullptr);
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(log.find("OpenAL error"), std::string::npos) << log;
    // The failed WAV load is the only error.
    EXPECT_EQ(count(log, "[Error]"), 1u) << log;
    EXPECT_NE(log.find("Failed to load sound from file " + dataDir + "tone440.wav\n"), std::string::npos);
}
