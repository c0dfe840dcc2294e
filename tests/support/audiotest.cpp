// Audio tests: the sound system around each test, and what it played.
#include "audiotest.h"
#include "testsupport.h"

// Audio_Init's startup output is captured and dropped, so log only ever holds what a later load
// printed.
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
    // log is replaced, not appended to, so after each load it holds that load's output alone.
    log = CaptureStdout([&] { sound = Audio_LoadSound(path.c_str(), type); });
    return sound;
}

Sound* AudioTest::loadBytes(const std::string& bytes, uint32_t type)
{
    const std::string path = folder_.path + "/made";
    // An empty folder path means the temporary folder could not be made; nothing is written then,
    // and the expectation fails instead of loading a file under the root.
    bool written = !folder_.path.empty() && WriteFileText(path, bytes);
    EXPECT_TRUE(written) << path;
    return written ? load(path, type) : nullptr;
}

WavData AudioTest::heard(const std::string& output)
{
    Audio_Deinit();
    // The rate and channel checks pin the output format, so a test comparing samples fails here
    // rather than on mismatched data.
    WavData wav = WavOutput_Read(output);
    EXPECT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 1u);
    CaptureStdout([] { Audio_Init(nullptr); });
    return wav;
}
