// Audio tests: the sound system around each test, and what it played.
#include "audiotest.h"
#include "testsupport.h"

#include <stdio.h>
#include <unistd.h>

void AudioTest::SetUp()
{
    CaptureStdout([] { Audio_Init(nullptr); });
}

void AudioTest::TearDown()
{
    Audio_Deinit();
}

Sound* AudioTest::load(const std::string& path, uint32_t type)
{
    Sound* sound = nullptr;
    log = CaptureStdout([&] { sound = Audio_LoadSound(path.c_str(), type); });
    return sound;
}

Sound* AudioTest::loadBytes(const std::string& bytes)
{
    const std::string path = "/tmp/vorn-wav-made-" + std::to_string(getpid()) + ".wav";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return nullptr;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    Sound* sound = load(path);
    remove(path.c_str());
    return sound;
}

WavData AudioTest::heard(const std::string& output)
{
    Audio_Deinit();
    WavData wav = WavOutput_Read(output);
    EXPECT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 1u);
    CaptureStdout([] { Audio_Init(nullptr); });
    return wav;
}
