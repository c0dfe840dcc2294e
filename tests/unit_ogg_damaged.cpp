// Ogg Vorbis from damaged files: the decoder layer's exact length, reads
// and seeks, and the player fed every cut of one fixture and thousands of
// seeded byte flips of two. Each damaged file must load and stream or be
// refused with a log line, within a time limit, and a refusal must give
// back every byte it took. The sanitizer build runs these too.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-logger.h"
#include "cross/vorn-ogg-decoder.h"
#include "vorn/vorn-ogg-player.h"
#include "vorn/vorn-openal.h"

static const std::string dataDir = std::string(VORN_TEST_DATA) + "/audio/";
static const int nullDriver = setenv("ALSOFT_DRIVERS", "null", 1);
static const uint32_t MusicSamples = 52920; // music.ogg: 1.2 s at 44.1 kHz

static std::vector<int16_t> readAll(OggDecoder* decoder, std::vector<int32_t>* perRead)
{
    std::vector<int16_t> pcm;
    int16_t buffer[2048];
    int32_t channels = OggDecoder_GetInfo(decoder).channels;
    int32_t got = 0;
    while ((got = OggDecoder_GetSamplesShortInterleaved(decoder, buffer, 2048)) > 0)
    {
        pcm.insert(pcm.end(), buffer, buffer + got * channels);
        perRead->push_back(got);
    }
    return pcm;
}

TEST(OggDecoder, FillsWholeBuffersToTheExactLengthAndSeeksToTheSample)
{
    std::string bytes = ReadFileText(dataDir + "music.ogg");
    OggDecoder* decoder = OggDecoder_OpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(decoder, nullptr);
    OggDecoderInfo info = OggDecoder_GetInfo(decoder);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(info.workingBytes, 0u);
    EXPECT_EQ(OggDecoder_GetLengthSamples(decoder), MusicSamples);

    // A short read means the end of the stream to the player, so every read
    // but the last must be full.
    std::vector<int32_t> reads;
    std::vector<int16_t> whole = readAll(decoder, &reads);
    EXPECT_EQ(whole.size(), 2u * MusicSamples);
    for (size_t i = 0; i + 1 < reads.size(); i++)
        ASSERT_EQ(reads[i], 1024) << "read " << i;
    EXPECT_EQ(OggDecoder_GetSampleOffset(decoder), MusicSamples);

    ASSERT_TRUE(OggDecoder_Seek(decoder, 30000));
    EXPECT_EQ(OggDecoder_GetSampleOffset(decoder), 30000u);
    reads.clear();
    std::vector<int16_t> tail = readAll(decoder, &reads);
    ASSERT_EQ(tail.size(), 2u * (MusicSamples - 30000));
    // Vorbis overlaps its blocks, so a seek lands within a rounding step of
    // the straight decode rather than bit-exact.
    for (size_t i = 0; i < tail.size(); i += 997)
        ASSERT_NEAR(tail[i], whole[2 * 30000 + i], 4) << i;

    EXPECT_TRUE(OggDecoder_Seek(decoder, MusicSamples));
    EXPECT_EQ(OggDecoder_GetSamplesShortInterleaved(decoder, whole.data(), 2048), 0);
    EXPECT_FALSE(OggDecoder_Seek(decoder, MusicSamples + 1));
    ASSERT_TRUE(OggDecoder_SeekStart(decoder));
    EXPECT_EQ(OggDecoder_GetSampleOffset(decoder), 0u);
    OggDecoder_Close(decoder);
}

static uint32_t oggChecksum(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; i++)
    {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Gives every whole page a valid checksum again, so that damage reaches the
// decoder instead of being dropped with its page.
static void resealPages(std::string* bytes)
{
    size_t at = 0;
    while ((at = bytes->find("OggS", at)) != std::string::npos)
    {
        uint8_t* page = reinterpret_cast<uint8_t*>(&(*bytes)[at]);
        size_t left = bytes->size() - at;
        size_t table = 27 + (left >= 27 ? page[26] : 0);
        size_t length = table;
        for (size_t i = 27; i < table && i < left; i++)
            length += page[i];
        if (length > left)
        {
            at += 4;
            continue;
        }
        memset(page + 22, 0, 4);
        uint32_t crc = oggChecksum(page, length);
        for (int i = 0; i < 4; i++)
            page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += length;
    }
}

// Two files end to end are one chained stream; when the channel count
// changes at the join, the player's frames would change size under it.
TEST(OggDecoder, ChainedStreamsOfDifferentLayoutsAreRefused)
{
    std::string mixed = ReadFileText(dataDir + "music.ogg") + ReadFileText(dataDir + "mono.ogg");
    OggDecoder* decoder = nullptr;
    std::string log = CaptureStdout([&] { decoder = OggDecoder_OpenMemory(mixed.data(), mixed.size()); });
    EXPECT_EQ(decoder, nullptr);
    EXPECT_NE(log.find("Ogg Vorbis data not playable: chained streams of different layouts\n"),
              std::string::npos)
        << log;
}

// A case that never returns ends the whole program with its name: a hang
// must not pass as a slow test.
static char currentCase[160];
static const unsigned CaseSeconds = 20;

static void onCaseTimeout(int)
{
    static const char message[] = "Damaged Ogg case did not finish in time: ";
    ssize_t ignored = write(2, message, sizeof(message) - 1);
    ignored = write(2, currentCase, strlen(currentCase));
    ignored = write(2, "\n", 1);
    (void)ignored;
    _exit(3);
}

struct Tally
{
    int loaded;
    int refused;
};

class DamagedOgg : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        CaptureStdout([] { Audio_Platform_Init(nullptr); });
        signal(SIGALRM, onCaseTimeout);
    }
    static void TearDownTestSuite()
    {
        Audio_Platform_Deinit();
    }
    void SetUp() override
    {
        ASSERT_FALSE(folder_.path.empty());
        path = folder_.path + "/case.ogg";
    }
    void writeCase(const std::string& bytes)
    {
        ASSERT_TRUE(WriteFileText(path, bytes));
    }
    // Loads the bytes in a fresh player; what loads is played (three
    // buffers), sought past its end and played again, which rewinds.
    void runCase(const std::string& bytes, const std::string& label, Tally* tally)
    {
        snprintf(currentCase, sizeof(currentCase), "%s", label.c_str());
        writeCase(bytes);
        alarm(CaseSeconds);
        OggPlayer_Init();
        Sound sound;
        vornAudioStateEnum played = Invalid;
        uint64_t size = 0;
        std::string log = CaptureStdout(
            [&]
            {
                sound = OggPlayer_LoadSound(path.c_str());
                if (sound.voice < 0)
                    return;
                size = OggPlayer_GetSoundSizeBytes(&sound);
                OggPlayer_PlaySound(&sound);
                played = OggPlayer_GetSoundStatus(&sound);
                OggPlayer_SetSoundElapsedMs(&sound, 3600000);
                OggPlayer_PlaySound(&sound);
                OggPlayer_StopSound(&sound);
            });
        OggPlayer_Deinit();
        alarm(0);
        if (sound.voice < 0)
        {
            tally->refused++;
            EXPECT_NE(log.find("Failed to open ogg file " + path + "\n"), std::string::npos) << label << "\n"
                                                                                             << log;
            return;
        }
        tally->loaded++;
        EXPECT_NE(log.find("Duration:"), std::string::npos) << label << "\n" << log;
        EXPECT_GT(size, bytes.size()) << label;
        EXPECT_EQ(played, Playing) << label << "\n" << log;
    }
    TempFolder folder_{"vorn-ogg-damaged-"};
    std::string path;
};

TEST_F(DamagedOgg, EveryCutOfAFileLoadsOrIsRefusedCleanly)
{
    std::string good = ReadFileText(dataDir + "mono.ogg");
    ASSERT_GT(good.size(), 1000u);
    Tally tally = {0, 0};
    for (size_t cut = 0; cut <= good.size(); cut++)
        runCase(good.substr(0, cut), "mono.ogg cut to " + std::to_string(cut) + " bytes", &tally);
    EXPECT_GE(tally.loaded, 1);
    EXPECT_GT(tally.refused, 1000);
}

// Damage that the open does not look at can make a read fail with an error
// other than a hole: the stream ends there and stays ended, and nothing the
// caller does next (reading on, rewinding) may hang or crash.
TEST_F(DamagedOgg, ReadErrorAfterAGoodOpenEndsTheStreamForGood)
{
    std::string good = ReadFileText(dataDir + "mono.ogg");
    std::mt19937 random(7);
    int damaged = 0;
    for (int i = 0; i < 300; i++)
    {
        std::string bad = good;
        std::string label = "mono.ogg resealed, flipped at";
        for (int f = 1 + static_cast<int>(random() % 4); f > 0; f--)
        {
            size_t at = random() % bad.size();
            bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
            label += " " + std::to_string(at);
        }
        resealPages(&bad);
        snprintf(currentCase, sizeof(currentCase), "%s", label.c_str());
        alarm(CaseSeconds);
        bool rewound = false;
        std::string log = CaptureStdout(
            [&]
            {
                OggDecoder* decoder = OggDecoder_OpenMemory(bad.data(), bad.size());
                if (decoder == nullptr)
                    return;
                uint32_t length = OggDecoder_GetLengthSamples(decoder);
                int32_t channels = OggDecoder_GetInfo(decoder).channels;
                std::vector<int32_t> reads;
                int16_t buffer[2048];
                EXPECT_LE(readAll(decoder, &reads).size(), size_t(length) * channels) << label;
                EXPECT_EQ(OggDecoder_GetSamplesShortInterleaved(decoder, buffer, 2048), 0) << label;
                rewound = OggDecoder_SeekStart(decoder);
                if (rewound)
                {
                    EXPECT_LE(readAll(decoder, &reads).size(), size_t(length) * channels) << label;
                }
                OggDecoder_Close(decoder);
            });
        alarm(0);
        if (log.find("Ogg Vorbis data damaged: the music ends here\n") == std::string::npos)
            continue;
        damaged++;
        EXPECT_FALSE(rewound) << label;
    }
    // The seed must give such files, or the test tested little.
    EXPECT_GE(damaged, 20);
}

TEST_F(DamagedOgg, SeededByteFlipsLoadOrAreRefusedCleanly)
{
    const char* files[] = {"mono.ogg", "music.ogg"};
    std::mt19937 random(20261216);
    for (const char* name : files)
    {
        std::string good = ReadFileText(dataDir + name);
        ASSERT_GT(good.size(), 1000u);
        Tally tally = {0, 0};
        for (int i = 0; i < 1500; i++)
        {
            std::string bad = good;
            std::string label = std::string(name) + " flipped at";
            int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; f++)
            {
                size_t at = random() % bad.size();
                bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
                label += " " + std::to_string(at);
            }
            // Half the cases keep the broken checksums, which the page layer
            // catches; the other half carry the damage past it.
            if (i % 2 == 1)
            {
                resealPages(&bad);
                label += " resealed";
            }
            runCase(bad, label, &tally);
        }
        // Both outcomes must have been reached, or the table tested little.
        EXPECT_GE(tally.loaded, 10) << name;
        EXPECT_GT(tally.refused, 100) << name;
    }
}

// The asset manager retries a failed load on every call, so a refusal that
// kept a few bytes would grow the heap each frame. The cases fail inside
// the decoder's open and in our own check after it.
TEST_F(DamagedOgg, ThousandFailedLoadsLeaveTheHeapAsItWas)
{
    std::string good = ReadFileText(dataDir + "mono.ogg");
    std::string headersCut = good.substr(0, 2000);
    std::string chainedMixed = ReadFileText(dataDir + "music.ogg") + good;
    const std::string* cases[] = {&headersCut, &chainedMixed};
    OggPlayer_Init();
    auto loadFailures = [&](int loads)
    {
        int failures = 0;
        for (int i = 0; i < loads; i++)
        {
            writeCase(*cases[i % 2]);
            failures += OggPlayer_LoadSound(path.c_str()).voice < 0;
        }
        return failures;
    };
    size_t before = 0, after = 0;
    int failed = 0;
    std::string log = CaptureStdout(
        [&]
        {
            // The first loads take what the log, the C library and the
            // allocator's caches keep for good, a few hundred bytes at a
            // time for the first hundred or so: they go on until a window
            // of loads leaves the heap as it found it. A leak never lets
            // that happen and shows in the thousand after.
            size_t last = HeapBytesInUse();
            for (int window = 0; window < 40; window++)
            {
                loadFailures(50);
                size_t now = HeapBytesInUse();
                if (now == last)
                    break;
                last = now;
            }
            before = HeapBytesInUse();
            failed = loadFailures(1000);
            after = HeapBytesInUse();
        });
    OggPlayer_Deinit();
    EXPECT_EQ(failed, 1000);
    EXPECT_EQ(after, before);
    EXPECT_NE(log.find("Ogg Vorbis data not readable"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("Ogg Vorbis data not playable"), std::string::npos) << log.substr(0, 2000);
}
