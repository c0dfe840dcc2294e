// Writes the PNG fixtures of tests/data/png: the plain 8-bit kinds through
// stb_image_write, and the kinds it cannot write (paletted, 16-bit, Adam7
// interlaced) through a small encoder of our own with stored zlib blocks.
// Usage: make_png_fixtures <output folder>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "../tests/support/twodpattern.h"

typedef std::vector<uint8_t> Bytes;

// Bitwise CRC-32 with the reflected polynomial; 0u - (crc & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied only then. The caller applies the final
// inversion.
static uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu)
{
    for (size_t i = 0; i < size; i++)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// PNG integers are big-endian, the opposite of the zlib stored-block lengths written below.
static void put32(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

static void chunk(Bytes& out, const char* type, const Bytes& body)
{
    put32(out, static_cast<uint32_t>(body.size()));
    // The CRC covers the type and the body but not the length field.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

// zlib stream of stored blocks: no compression, so the encoder stays tiny.
static Bytes zlibStored(const Bytes& raw)
{
    Bytes out = {0x78, 0x01};
    size_t pos = 0;
    do
    {
        // Stored blocks hold at most 65535 bytes, so 70000 raw bytes become one block of 65535 and
        // a final block of 4465.
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        // The first header byte is 1 only on the last block; the do-while still emits one final
        // empty block for empty input.
        out.push_back(pos + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        // LEN and its one's complement NLEN, both little-endian.
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, written big-endian after the last block.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

struct Encoding
{
    int width, height;
    int colorType; // PNG colour type: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int bitDepth;  // 8 or 16
    bool interlaced;
    Bytes palette, transparency;
};

static int samplesOf(int colorType)
{
    // Colour type 6, and any unlisted type, falls to the default of four samples.
    switch (colorType)
    {
    case 0:
    case 3:
        return 1;
    case 4:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

// Samples of pixel (x, y): the pattern, or for a paletted image the index.
static void appendPixel(Bytes& raw, const Encoding& e, int x, int y)
{
    if (e.colorType == 3)
    {
        // Indices cycle through the palette entries in row-major order; with six entries and width
        // 5, pixel (1, 1) gets (1 + 5) % 6 = 0.
        raw.push_back(static_cast<uint8_t>((x + y * e.width) % (e.palette.size() / 3)));
        return;
    }
    static const int gray[2] = {0, 3};
    static const int rgba[4] = {0, 1, 2, 3};
    int samples = samplesOf(e.colorType);
    // Gray images take pattern channel 0 for gray and channel 3 for alpha, so gray+alpha matches
    // the alpha of the RGBA images.
    const int* channels = samples <= 2 ? gray : rgba;
    for (int s = 0; s < samples; s++)
    {
        raw.push_back(TwoD_PatternByte(x, y, channels[s]));
        // A 16-bit sample is big-endian, with the pattern byte high and a fixed low byte.
        if (e.bitDepth == 16)
            raw.push_back(0x5A); // the low byte a decoder to 8 bits must drop
    }
}

static Bytes encode(const Encoding& e)
{
    // Each pass is x start, y start, x step and y step.
    static const int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int whole[1][4] = {{0, 0, 1, 1}};
    const int(*passes)[4] = e.interlaced ? adam7 : whole;
    int passCount = e.interlaced ? 7 : 1;
    Bytes raw;
    for (int p = 0; p < passCount; p++)
    {
        const int* pass = passes[p];
        // A pass whose first column or row lies outside the image is skipped; with width 4, for
        // example, the second pass starts at x = 4 and is dropped.
        if (pass[0] >= e.width || pass[1] >= e.height)
            continue; // an empty pass has no rows, not even filter bytes
        for (int y = pass[1]; y < e.height; y += pass[3])
        {
            // Filter type 0 (none) starts every scanline, so the raw samples go into IDAT
            // unchanged.
            raw.push_back(0);
            for (int x = pass[0]; x < e.width; x += pass[2])
                appendPixel(raw, e, x, y);
        }
    }
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32(header, static_cast<uint32_t>(e.width));
    put32(header, static_cast<uint32_t>(e.height));
    header.push_back(static_cast<uint8_t>(e.bitDepth));
    header.push_back(static_cast<uint8_t>(e.colorType));
    // Compression method 0 and filter method 0, the only ones PNG defines.
    header.push_back(0);
    header.push_back(0);
    header.push_back(e.interlaced ? 1 : 0);
    chunk(out, "IHDR", header);
    // PLTE comes before tRNS, and both come before IDAT, in the order PNG requires.
    if (!e.palette.empty())
        chunk(out, "PLTE", e.palette);
    if (!e.transparency.empty())
        chunk(out, "tRNS", e.transparency);
    chunk(out, "IDAT", zlibStored(raw));
    chunk(out, "IEND", Bytes());
    return out;
}

static bool writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, since buffered data can still fail to reach the file when it is
    // closed.
    return fclose(f) == 0 && ok;
}

static bool writeStb(const std::string& path, int width, int height, int channels)
{
    static const int gray[2] = {0, 3};
    static const int rgba[4] = {0, 1, 2, 3};
    const int* map = channels <= 2 ? gray : rgba;
    Bytes pixels;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++)
                pixels.push_back(TwoD_PatternByte(x, y, map[c]));
    // Rows are tightly packed, so the stride is width * channels.
    return stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels) != 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: make_png_fixtures <output folder>\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/";
    // The && chain stops writing at the first failure.
    bool ok = writeStb(dir + "gray.png", 5, 3, 1) && writeStb(dir + "grayalpha.png", 5, 3, 2) &&
              writeStb(dir + "rgb.png", 5, 3, 3) && writeStb(dir + "rgba.png", 5, 3, 4) &&
              writeStb(dir + "onerow.png", 6, 1, 3);

    // Fields: width, height, colour type, bit depth, interlaced, palette, transparency.
    Encoding paletted = {5, 3, 3, 8, false, {}, {}};
    for (int i = 0; i < 6; i++)
    {
        // Six palette entries take their colours from pattern row 0, and their alpha goes into
        // tRNS.
        paletted.palette.push_back(TwoD_PatternByte(i, 0, 0));
        paletted.palette.push_back(TwoD_PatternByte(i, 0, 1));
        paletted.palette.push_back(TwoD_PatternByte(i, 0, 2));
        paletted.transparency.push_back(TwoD_PatternByte(i, 0, 3));
    }
    Encoding deep = {5, 3, 6, 16, false, {}, {}};
    Encoding deepGray = {5, 3, 0, 16, false, {}, {}};
    // At 9 by 7 every one of the seven Adam7 passes has pixels, so none is skipped.
    Encoding interlaced = {9, 7, 6, 8, true, {}, {}};
    ok = ok && writeFile(dir + "paletted.png", encode(paletted)) &&
         writeFile(dir + "rgba16.png", encode(deep)) && writeFile(dir + "gray16.png", encode(deepGray)) &&
         writeFile(dir + "interlaced.png", encode(interlaced));

    // Palette pictures: one colour per pixel of the bottom row.
    ok = ok && writeStb(dir + "palette4x1.png", 4, 1, 3) && writeStb(dir + "palette4x2rgba.png", 4, 2, 4) &&
         writeStb(dir + "palette255.png", 255, 1, 3) && writeStb(dir + "palette256.png", 256, 1, 3);
    // A write failure returns 1, distinct from the usage error's 2.
    if (!ok)
    {
        fprintf(stderr, "make_png_fixtures: could not write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
