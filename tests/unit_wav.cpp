// The WAV reader: which files load into a static voice, in which layout and
// at which rate, and which are refused with a reason. The voice's length
// tells the layout and rate apart: a position past the end lands on the
// last frame.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "alupload.h"
#include "audiotest.h"
#include "testsupport.h"
#include "vorn/vorn-audio.h"
#include "wavoutput.h"

static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";

// Loads need a device but these tests listen to nothing.
static const int nullDriver = WavOutput_UseNullBackend();

typedef AudioTest WavTest;

// Milliseconds to the last frame of the voice, read while it is paused. A
// voice of a few milliseconds can play to its end before the pause on a
// busy machine, and an ended voice has no position: it is played again (an
// empty one never pauses).
static uint32_t lastFrameMs(Sound* sound)
{
    for (int i = 0; i < 100; i++)
    {
        Audio_PlaySound(sound);
        Audio_PauseSound(sound);
        if (Audio_GetSoundStatus(sound) == Paused)
            break;
    }
    Audio_SetSoundElapsedMs(sound, 1000000);
    return Audio_GetSoundElapsedMs(sound);
}

TEST_F(WavTest, LayoutsRatesAndChunkWalks)
{
    struct Case
    {
        const char* file;
        uint64_t bytes;
        uint32_t lastMs;
    } cases[] = {
        {"stereo16.wav", 400, 99 * 1000 / 44100},
        {"mono8.wav", 101, 100 * 1000 / 22050},
        {"stereo8.wav", 200, 99 * 1000 / 22050},
        {"fmt18.wav", 200, 99 * 1000 / 44100},
        {"extensible.wav", 400, 99 * 1000 / 48000},
        {"rate96k.wav", 1920, 959 * 1000 / 96000},
        {"list_chunk.wav", 200, 99 * 1000 / 44100},
        // The data chunk claims 2000 bytes; the 200 of whole frames are kept.
        {"short_data.wav", 200, 99 * 1000 / 44100},
        {"tone440.wav", 26460, 13229 * 1000 / 44100},
    };
    int32_t voice = 0;
    for (const Case& c : cases)
    {
        Sound* sound = load(dataDir + c.file);
        ASSERT_NE(sound, nullptr) << c.file << log;
        EXPECT_EQ(sound->voice, voice++) << c.file;
        EXPECT_EQ(sound->type, static_cast<uint32_t>(SoundTypeWav));
        EXPECT_EQ(Audio_GetSoundStatus(sound), Stopped) << c.file;
        EXPECT_EQ(Audio_GetSoundSizeBytes(sound), c.bytes) << c.file;
        EXPECT_EQ(lastFrameMs(sound), c.lastMs) << c.file;
        EXPECT_NE(log.find("Opening sound file " + dataDir + c.file + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find("\tSound loaded Ok!\n"), std::string::npos) << log;
    }
}

// A 17-byte format body is followed by its pad byte, which the walk to the
// data chunk must step over.
TEST_F(WavTest, OddFormatChunkIsFollowedByItsPadByte)
{
    std::string bytes = ReadFileText(dataDir + "fmt18.wav");
    ASSERT_EQ(bytes[16], 18);
    bytes[16] = 17;
    Sound* sound = loadBytes(bytes);
    ASSERT_NE(sound, nullptr) << log;
    EXPECT_EQ(Audio_GetSoundSizeBytes(sound), 200u);
    EXPECT_EQ(lastFrameMs(sound), 99u * 1000 / 44100);
}

static std::string chunk(const char* id, const std::string& body)
{
    std::string out = id;
    uint32_t size = static_cast<uint32_t>(body.size());
    for (int b = 0; b < 4; b++)
        out += static_cast<char>(size >> (8 * b));
    out += body;
    if (size & 1)
        out += '\0';
    return out;
}

// Editors and broadcast tools write chunks of their own before the format
// chunk, some of odd size; data may even come first. The voice gets exactly
// the samples of the plain file.
TEST_F(WavTest, ChunksBeforeTheFormatArePassedOver)
{
    const std::string plain = ReadFileText(dataDir + "stereo16.wav");
    ASSERT_EQ(plain.compare(36, 4, "data"), 0);
    const std::string format = plain.substr(12, 24), data = plain.substr(36);
    const std::string riff = plain.substr(0, 12);
    AlUpload_Clear();
    ASSERT_NE(load(dataDir + "stereo16.wav"), nullptr);
    ASSERT_EQ(AlUpload_All().size(), 1u);
    const AlUpload expected = AlUpload_All()[0];
    EXPECT_EQ(expected.bytes, data.substr(8));
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"JUNK", riff + chunk("JUNK", std::string(28, '\0')) + format + data},
        {"bext", riff + chunk("bext", std::string(601, 'b')) + format + data},
        {"data first", riff + data + chunk("LIST", "INFO") + format},
    };
    for (const Case& c : cases)
    {
        AlUpload_Clear();
        Sound* sound = loadBytes(c.bytes);
        ASSERT_NE(sound, nullptr) << c.name << log;
        ASSERT_EQ(AlUpload_All().size(), 1u) << c.name;
        const AlUpload& got = AlUpload_All()[0];
        EXPECT_EQ(got.format, expected.format) << c.name;
        EXPECT_EQ(got.frequency, expected.frequency) << c.name;
        EXPECT_EQ(got.bytes, expected.bytes) << c.name;
    }
    // The fixture with an odd-sized LIST chunk first, as editors write it.
    AlUpload_Clear();
    ASSERT_NE(load(dataDir + "list_first.wav"), nullptr) << log;
    ASSERT_EQ(AlUpload_All().size(), 1u);
    EXPECT_EQ(AlUpload_All()[0].bytes, ReadFileText(dataDir + "list_chunk.wav").substr(58));
}

// Data of less than one 4-byte stereo frame is a voice that plays nothing.
TEST_F(WavTest, DataShorterThanAFrameIsAnEmptyVoice)
{
    const std::string plain = ReadFileText(dataDir + "stereo16.wav");
    for (uint32_t size : {0u, 1u, 3u, 4u})
    {
        std::string bytes = plain.substr(0, 44 + size);
        bytes[40] = static_cast<char>(size);
        bytes[41] = bytes[42] = bytes[43] = 0;
        AlUpload_Clear();
        Sound* sound = loadBytes(bytes);
        ASSERT_NE(sound, nullptr) << size << log;
        EXPECT_EQ(log.find("[Error]"), std::string::npos) << size << log;
        EXPECT_NE(log.find("\tSound loaded Ok!\n"), std::string::npos) << size << log;
        uint32_t frameBytes = size < 4 ? 0 : 4;
        EXPECT_EQ(Audio_GetSoundSizeBytes(sound), frameBytes) << size;
        ASSERT_EQ(AlUpload_All().size(), 1u) << size;
        EXPECT_EQ(AlUpload_All()[0].bytes, plain.substr(44, frameBytes)) << size;
        std::string played = CaptureStdout(
            [&]
            {
                EXPECT_EQ(lastFrameMs(sound), 0u);
                Audio_ResumeSound(sound);
                for (int i = 0; i < 200 && Audio_GetSoundStatus(sound) == Playing; i++)
                    usleep(5000);
                EXPECT_EQ(Audio_GetSoundStatus(sound), Stopped) << size;
                // An error left behind would be reported by the next upload.
                EXPECT_NE(load(dataDir + "stereo16.wav"), nullptr);
            });
        EXPECT_EQ(played.find("[Error]"), std::string::npos) << size << played;
    }
}

TEST_F(WavTest, RefusedFilesSayWhy)
{
    struct Case
    {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.wav", "\tSound file " VORN_TEST_DATA "/audio/missing.wav not found\n"},
        {"music.ogg", "Sound file is not a Microsoft WAVE file\n"},
        {"no_data.wav", "no_data.wav has no data chunk\n"},
        {"mono24.wav", "Unsupported WAV sample format"},
        {"float32.wav", "Unsupported WAV sample format"},
        {"three_channels.wav", "Unsupported WAV sample format"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(load(dataDir + c.file), nullptr) << c.file;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.file << ": " << log;
        EXPECT_NE(log.find("Failed to load sound from file " + dataDir + c.file + "\n"), std::string::npos);
    }
    std::string noFormat = ReadFileText(dataDir + "stereo16.wav");
    noFormat.replace(12, 4, "fmX ");
    EXPECT_EQ(loadBytes(noFormat), nullptr);
    EXPECT_NE(log.find("Unsupported WAV format variant in sound file\n"), std::string::npos) << log;
    // None of them took a voice.
    Sound* sound = load(dataDir + "stereo16.wav");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->voice, 0);
}

TEST_F(WavTest, ThirdPartyFilesLoadWithTheirOwnRate)
{
    const std::string dir = "/usr/share/sounds/sound-icons/";
    const char* files[] = {"cembalo-1.wav", "canary-long.wav"};
    for (const char* file : files)
    {
        WavData wav = WavOutput_Read(dir + file);
        ASSERT_TRUE(wav.ok) << file;
        ASSERT_EQ(wav.channels, 1u);
        Sound* sound = load(dir + file);
        ASSERT_NE(sound, nullptr) << file << log;
        EXPECT_EQ(Audio_GetSoundSizeBytes(sound), wav.samples.size() * 2) << file;
        EXPECT_EQ(lastFrameMs(sound), (wav.samples.size() - 1) * 1000 / wav.rate) << file;
    }
}

// Every cut and many flipped bytes of good files: each either loads with
// at most the bytes the file holds or is refused with a log line, and the
// sound loaded before them is untouched.
TEST_F(WavTest, CutAndFlippedFilesNeverHurt)
{
    Sound* kept = load(dataDir + "tone440.wav");
    ASSERT_NE(kept, nullptr);
    const char* sources[] = {"fmt18.wav", "extensible.wav", "list_chunk.wav", "mono8.wav"};
    int loaded = 0;
    for (const char* source : sources)
    {
        std::string good = ReadFileText(dataDir + source);
        std::vector<std::string> variants;
        for (size_t cut = 0; cut < good.size(); cut += (cut < 80 ? 1 : 37))
            variants.push_back(good.substr(0, cut));
        for (size_t at = 0; at < 80 && at < good.size(); at++)
        {
            for (unsigned char flip : {0x01, 0x80, 0xFF})
            {
                std::string bad = good;
                bad[at] = static_cast<char>(bad[at] ^ flip);
                variants.push_back(bad);
            }
        }
        for (const std::string& bytes : variants)
        {
            Sound* sound = loadBytes(bytes);
            if (sound == nullptr)
            {
                EXPECT_NE(log.find("[Error]"), std::string::npos) << log;
                continue;
            }
            EXPECT_LE(Audio_GetSoundSizeBytes(sound), bytes.size());
            if (++loaded % 200 == 0)
            {
                // Keep clear of the table's limit; reloading the kept one.
                TearDown();
                SetUp();
                kept = load(dataDir + "tone440.wav");
            }
        }
    }
    EXPECT_EQ(kept->voice, 0);
    EXPECT_EQ(Audio_GetSoundSizeBytes(kept), 26460u);
    EXPECT_GT(loaded, 0);
}
