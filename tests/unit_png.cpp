// PNG decoding: every stored kind of the committed fixtures decodes to the
// pattern with its rows bottom first, broken files give null and a log line
// (never a read outside a buffer), and the GL format maps.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "tempfolder.h"
#include "testsupport.h"
#include "twodpattern.h"
#include "vorn/vorn-png.h"

// Joins VORN_TEST_DATA, the png folder and the file name into a fixture path.
static std::string fixture(const char* name)
{
    return std::string(VORN_TEST_DATA) + "/png/" + name;
}

// One fixture and what it should decode to. paletted marks files that store colour indices instead
// of colours.
struct DecodeCase
{
    const char* file;
    int width, height, channels;
    bool paletted;
};

// The byte a decoded pixel should hold: pattern pixel (x, yTop) channel c,
// with gray files holding the red pattern and a second gray channel alpha.
static uint8_t expectedByte(const DecodeCase& k, int x, int yTop, int c)
{
    // In paletted.png, pixel n in reading order takes pattern colour n % 6 from row 0. For
    // example, pixel (2, 1) of the 5-wide picture is n = 7, which gives colour 1.
    if (k.paletted)
        return TwoD_PatternByte((x + yTop * k.width) % 6, 0, c);
    if (k.channels <= 2)
        return TwoD_PatternByte(x, yTop, c == 0 ? 0 : 3);
    return TwoD_PatternByte(x, yTop, c);
}

TEST(PNG, EveryStoredKindDecodesBottomRowFirst)
{
    const DecodeCase cases[] = {
        {"gray.png", 5, 3, 1, false},   {"grayalpha.png", 5, 3, 2, false}, {"rgb.png", 5, 3, 3, false},
        {"rgba.png", 5, 3, 4, false},   {"onerow.png", 6, 1, 3, false},    {"paletted.png", 5, 3, 4, true},
        {"rgba16.png", 5, 3, 4, false}, {"gray16.png", 5, 3, 1, false},    {"interlaced.png", 9, 7, 4, false},
    };
    for (const DecodeCase& k : cases)
    {
        SCOPED_TRACE(k.file);
        PNGFile* image = nullptr;
        // The output is captured so that the "Loaded Png file" line, with size and channel count,
        // can be checked.
        std::string log = CaptureStdout([&] { image = PNG_ReadFile(fixture(k.file).c_str()); });
        ASSERT_NE(image, nullptr);
        EXPECT_NE(log.find("Loaded Png file w:" + std::to_string(k.width) + " h:" + std::to_string(k.height) +
                           " channels:" + std::to_string(k.channels) + "\n"),
                  std::string::npos);
        ASSERT_EQ(image->width, k.width);
        ASSERT_EQ(image->height, k.height);
        // colorType and bytesPerPixel both equal the channel count, also for rgba16 and gray16, so
        // 16-bit samples come out as one byte each.
        ASSERT_EQ(image->colorType, k.channels);
        ASSERT_EQ(image->bytesPerPixel, k.channels);
        for (int y = 0; y < k.height; y++)
        {
            // Decoded rows run bottom first: in a 3-row picture, buffer row 0 holds pattern row 2.
            int yTop = k.height - 1 - y;
            for (int x = 0; x < k.width; x++)
            {
                // Texels are packed with no row padding, so pixel (x, y) starts at byte (x + y *
                // width) * channels.
                const uint8_t* p = PNG_GetTexels(image) + (x + y * k.width) * k.channels;
                for (int c = 0; c < k.channels; c++)
                    ASSERT_EQ(p[c], expectedByte(k, x, yTop, c)) << "x " << x << " y " << y << " c " << c;
                uint8_t r = expectedByte(k, x, yTop, 0);
                color32 want;
                // PNG_GetRGBA widens every kind to 0xRRGGBBAA: gray is repeated into red, green
                // and blue, and a missing alpha reads as 0xFF.
                if (k.channels == 1)
                    want = (r << 24) | (r << 16) | (r << 8) | 0xFFu;
                else if (k.channels == 2)
                    want = (r << 24) | (r << 16) | (r << 8) | expectedByte(k, x, yTop, 1);
                else
                    want = (uint32_t(r) << 24) | (expectedByte(k, x, yTop, 1) << 16) |
                           (expectedByte(k, x, yTop, 2) << 8) |
                           (k.channels == 4 ? expectedByte(k, x, yTop, 3) : 0xFFu);
                ASSERT_EQ(PNG_GetRGBA(image, x, y), want) << "x " << x << " y " << y;
                // The grayscale value is the first channel scaled to 0..1, for example 255 reads
                // 1.0.
                ASSERT_FLOAT_EQ(PNG_GetGrayscale(image, x, y), r / 255.0f);
            }
        }
        // PNG_DeleteData releases the texels and sets their pointer to null. The record stays
        // readable and is the caller's to free.
        PNG_DeleteData(image);
        EXPECT_EQ(image->texels, nullptr);
        PNG_DeleteData(image); // a second call frees nothing
        free(image);
    }
}

TEST(PNG, MissingFileLogsAndGivesNull)
{
    // A non-null sentinel, so the null that is checked must come from PNG_ReadFile.
    PNGFile* image = reinterpret_cast<PNGFile*>(1);
    std::string log = CaptureStdout([&] { image = PNG_ReadFile("tests/data/png/no-such.png"); });
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(log.find("Loading Png file tests/data/png/no-such.png\n"), std::string::npos);
    EXPECT_NE(log.find("Could not read PNG file tests/data/png/no-such.png: No such file or directory\n"),
              std::string::npos);
    // A failed read prints the "Loading" line but never the "Loaded" one.
    EXPECT_EQ(log.find("Loaded Png file"), std::string::npos);
}

TEST(PNG, FormatMapsAndTheirWarnings)
{
    // Channel counts 1 to 4 pair with GL's luminance, luminance-alpha, RGB and RGBA formats, and
    // each mapping is checked in both directions.
    struct
    {
        uint32_t channels, format;
    } const maps[] = {{1, GL_LUMINANCE}, {2, GL_LUMINANCE_ALPHA}, {3, GL_RGB}, {4, GL_RGBA}};
    for (auto m : maps)
    {
        EXPECT_EQ(PNG_PNGtoGLFormat(m.channels), m.format);
        EXPECT_EQ(PNG_GLFormattoPNGFormat(m.format), m.channels);
        // For every supported count, the internal-format answer is GL_UNSIGNED_BYTE.
        EXPECT_EQ(PNG_PNGtoGLInternalFormat(m.channels), uint32_t(GL_UNSIGNED_BYTE));
        // The record is filled by position. colorType and bytesPerPixel both get the channel
        // count, so their relative order does not matter here.
        PNGFile image = {1, 1, int32_t(m.channels), int32_t(m.channels), nullptr};
        EXPECT_EQ(PNG_GetGLFormat(&image), m.format);
        EXPECT_EQ(PNG_GetGLInternalFormat(&image), uint32_t(GL_UNSIGNED_BYTE));
    }
    // Counts 0 and 5 fall outside 1 to 4. Both lookups must answer 0 and log the unsupported type.
    for (uint32_t bad : {0u, 5u})
    {
        uint32_t a = 1, b = 1;
        std::string log = CaptureStdout(
            [&]
            {
                a = PNG_PNGtoGLFormat(bad);
                b = PNG_PNGtoGLInternalFormat(bad);
            });
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 0u);
        EXPECT_NE(log.find("Unsupported PNG color type\n"), std::string::npos);
    }
    uint32_t c = 1;
    // GL_ALPHA has no PNG channel count, so the reverse map answers 0 and logs.
    std::string log = CaptureStdout([&] { c = PNG_GLFormattoPNGFormat(GL_ALPHA); });
    EXPECT_EQ(c, 0u);
    EXPECT_NE(log.find("Unsupported GL format\n"), std::string::npos);
}

TEST(PNG, GeneratedColorImage)
{
    // The colour is given as 0xRRGGBBAA; the image is 2 by 2 in RGBA.
    PNGFile* image = PNG_GenerateColorImage(0xFF5555FFu);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->bytesPerPixel, 4);
    EXPECT_EQ(image->colorType, 4);
    const uint8_t want[4] = {0xFF, 0x55, 0x55, 0xFF};
    // The 16 bytes are four pixels, each stored as 0xFF 0x55 0x55 0xFF, with the colour's high
    // byte first in memory.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(image->texels[i], want[i % 4]);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(PNG_GetRGBA(image, x, y), 0xFF5555FFu);
    PNG_DeleteData(image);
    free(image);
}

// A broken file must give null, or an image whose every byte can be read.
static void decodeBroken(const std::string& path, const std::string& bytes)
{
    // The damaged bytes are written to a real file, because PNG_ReadFile takes a path.
    ASSERT_TRUE(WriteFileText(path, bytes));
    PNGFile* image = nullptr;
    std::string log = CaptureStdout([&] { image = PNG_ReadFile(path.c_str()); });
    if (image == nullptr)
    {
        ASSERT_NE(log.find("Could not read PNG file " + path + ": "), std::string::npos);
        return;
    }
    // A picture that is accepted must still report one of the four supported kinds.
    ASSERT_GE(image->colorType, 1);
    ASSERT_LE(image->colorType, 4);
    // Summing reads each of width * height * bytesPerPixel bytes, so a buffer shorter than its
    // size claims is read past its end, where a memory checker reports it. The sum itself is never
    // used.
    unsigned sum = 0;
    size_t size = size_t(image->width) * size_t(image->height) * size_t(image->bytesPerPixel);
    for (size_t i = 0; i < size; i++)
        sum += image->texels[i];
    (void)PNG_GetRGBA(image, image->width - 1, image->height - 1);
    PNG_DeleteData(image);
    free(image);
    (void)sum;
}

// A chunk as the decoder reads it: it does not check the CRC.
static std::string chunk(const char* type, const std::string& body)
{
    // The body size is written as four big-endian bytes, so a 13-byte body gives 00 00 00 0D. Then
    // come the type, the body, and four zero bytes in the place of the CRC.
    std::string c;
    for (int shift = 24; shift >= 0; shift -= 8)
        c += char(body.size() >> shift);
    return c + type + body + std::string(4, '\0');
}

TEST(PNG, UnreadableFilesLogWhy)
{
    TempFolder folder("vorn-png-");
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/why.png";
    // The bytes of an intact RGBA fixture, cut short below to make the early-end cases.
    std::string rgba = ReadFileText(fixture("rgba.png"));
    // IHDR of a picture 2^24 + 1 pixels wide, one high, 8-bit RGBA.
    std::string wide =
        std::string("\x89PNG\r\n\x1a\n", 8) +
        chunk("IHDR", std::string("\x01\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00", 13)) +
        chunk("IEND", "");
    // Each case pairs a file with the exact reason the log must give. The 20-byte cut takes the
    // 8-byte signature plus IHDR's length and type (16 bytes), so it ends 4 bytes into IHDR's
    // body.
    struct
    {
        std::string bytes;
        const char* reason;
    } const cases[] = {
        {rgba.substr(0, 20), "the file ends early"}, // inside the header
        {rgba.substr(0, 60), "the file ends early"}, // inside the pixel data
        {"GIF89a, not a PNG at all", "unknown image type"},
        {wide, "too large"},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.reason);
        ASSERT_TRUE(WriteFileText(path, k.bytes));
        // Sentinel, so the null that is checked must come from the decoder.
        PNGFile* image = reinterpret_cast<PNGFile*>(1);
        std::string log = CaptureStdout([&] { image = PNG_ReadFile(path.c_str()); });
        EXPECT_EQ(image, nullptr);
        EXPECT_NE(log.find("Could not read PNG file " + path + ": " + k.reason + "\n"), std::string::npos)
            << log;
    }
}

// A cut file is refused as one that ends early, or, cut only inside the
// final chunk after its type, decodes to the whole picture; no byte outside
// the data is ever read.
TEST(PNG, TruncatedFilesAreRefusedOrDecodeWhole)
{
    TempFolder folder("vorn-png-");
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/truncated.png";
    for (const char* name : {"rgba.png", "interlaced.png", "paletted.png"})
    {
        std::string whole = ReadFileText(fixture(name));
        ASSERT_GT(whole.size(), 50u);
        PNGFile* reference = nullptr;
        // The reference comes from the intact fixture, and its log is dropped.
        CaptureStdout([&] { reference = PNG_ReadFile(fixture(name).c_str()); });
        ASSERT_NE(reference, nullptr);
        // The size of the reference's texel buffer, which is the number of bytes each accepted cut
        // must match.
        size_t bytes =
            size_t(reference->width) * size_t(reference->height) * size_t(reference->bytesPerPixel);
        // Every prefix is tried, from the empty file up to one byte short of the whole.
        for (size_t n = 0; n < whole.size(); n++)
        {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            ASSERT_TRUE(WriteFileText(path, whole.substr(0, n)));
            PNGFile* image = nullptr;
            std::string log = CaptureStdout([&] { image = PNG_ReadFile(path.c_str()); });
            if (image == nullptr)
            {
                // A refused cut must give this one reason and no other.
                ASSERT_NE(log.find("Could not read PNG file " + path + ": the file ends early\n"),
                          std::string::npos)
                    << log;
                continue;
            }
            // The final chunk is IEND: 4 bytes of length, 4 of type, 4 of CRC.
            EXPECT_GE(n, whole.size() - 4);
            // An accepted cut must match the reference in size and in every texel byte.
            ASSERT_EQ(image->width, reference->width);
            ASSERT_EQ(image->height, reference->height);
            ASSERT_EQ(image->bytesPerPixel, reference->bytesPerPixel);
            EXPECT_EQ(memcmp(image->texels, reference->texels, bytes), 0);
            PNG_DeleteData(image);
            free(image);
        }
        PNG_DeleteData(reference);
        free(reference);
    }
}

TEST(PNG, RandomByteFlipsNeverReadOutside)
{
    TempFolder folder("vorn-png-");
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/flipped.png";
    // A fixed seed, so every run damages the files in the same way and a failing round can be
    // replayed.
    std::mt19937 random(20240501u);
    const char* names[] = {"rgba.png", "interlaced.png", "paletted.png", "gray16.png", "grayalpha.png"};
    for (int round = 0; round < 3000; round++)
    {
        // The five fixtures are taken in turn, so each is damaged 600 times.
        std::string bytes = ReadFileText(fixture(names[round % 5]));
        // One to four bytes are overwritten. A position may be hit twice, and a new byte may equal
        // the old one, so some rounds leave the file intact.
        int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; i++)
            bytes[random() % bytes.size()] = char(random());
        SCOPED_TRACE("round " + std::to_string(round));
        decodeBroken(path, bytes);
    }
}
