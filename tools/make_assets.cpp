// make_assets: draws the example game's pictures and synthesises its sounds.
// Pictures are drawn procedurally into RGBA buffers and written as PNG; the
// sounds are written as 16-bit PCM WAV (the music WAVs are then encoded to
// Ogg Vorbis and MP3 by tools/make-assets.sh).
//
//   make_assets ASSET_DIR MUSIC_WAV_DIR
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "vorn/vorn-defaultfont.h"

// An RGBA image of 4 bytes per pixel, with rows of width * 4 bytes: the layout and stride writePNG
// hands to stbi_write_png.
struct Picture
{
    int width, height;
    std::vector<uint8_t> rgba; // top row first
};

static Picture newPicture(int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    // All zero bytes, so untouched pixels stay fully transparent.
    p.rgba.assign(size_t(width) * height * 4, 0);
    return p;
}

// Writes one 0xRRGGBBAA colour with no blending. Points outside the picture are dropped silently,
// so shapes may hang over the edges.
static void plot(Picture& p, int x, int y, uint32_t color)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return;
    uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
    px[0] = color >> 24;
    px[1] = (color >> 16) & 0xFF;
    px[2] = (color >> 8) & 0xFF;
    px[3] = color & 0xFF;
}

// A zero or negative width or height draws nothing.
static void fillRect(Picture& p, int x, int y, int w, int h, uint32_t color)
{
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            plot(p, i, j, color);
}

static void fillEllipse(Picture& p, float cx, float cy, float rx, float ry, uint32_t color)
{
    // Scans the bounding box grown by one pixel on each side and keeps pixels whose centre (x +
    // 0.5) lies inside the unit-normalised ellipse.
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
        for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++)
        {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f)
                plot(p, x, y, color);
        }
}

static uint32_t shade(uint32_t color, float factor)
{
    auto channel = [&](int shift) {
        float v = ((color >> shift) & 0xFF) * factor;
        return uint32_t(v > 255 ? 255 : v) << shift;
    };
    return channel(24) | channel(16) | channel(8) | (color & 0xFF);
}

// Small deterministic noise so the generated tiles never change between runs.
static uint32_t hashNoise(int x, int y, int seed)
{
    // Unsigned multiplication wraps modulo 2^32, so the same x, y and seed always hash to the same
    // value.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

static bool writePNG(const std::string& path, const Picture& p)
{
    // stbi_write_png returns 0 on failure.
    if (!stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4))
    {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// ---- brok.png: the player, four 32 by 32 walking frames ----------------------

static void drawBrokFrame(Picture& p, int frame)
{
    // Frames sit side by side in 32-pixel columns. Odd frames move the body 1 pixel down, and
    // frames 1 and 3 move the feet apart (8.5 and 23.5) or together (12.5 and 19.5).
    int ox = frame * 32;
    int bob = (frame % 2) ? 1 : 0;
    const uint32_t body = 0x4FA3E0FF, outline = 0x1C3F66FF;
    int step = (frame == 1) ? 2 : (frame == 3 ? -2 : 0);
    fillEllipse(p, ox + 10.5f - step, 28.5f, 4.5f, 2.5f, outline); // feet
    fillEllipse(p, ox + 21.5f + step, 28.5f, 4.5f, 2.5f, outline);
    // The outline ellipse comes first and the body 1 pixel smaller is drawn over it, leaving a
    // 1-pixel ring; later calls always overwrite earlier ones.
    fillEllipse(p, ox + 16, 17.0f + bob, 13, 11.5f, outline);
    fillEllipse(p, ox + 16, 17.0f + bob, 12, 10.5f, body);
    fillEllipse(p, ox + 13, 13.0f + bob, 6, 4, shade(body, 1.25f)); // highlight
    fillEllipse(p, ox + 12, 15.0f + bob, 3.2f, 3.6f, 0xFFFFFFFF);   // eyes
    fillEllipse(p, ox + 21, 15.0f + bob, 3.2f, 3.6f, 0xFFFFFFFF);
    fillRect(p, ox + 12, 15 + bob, 2, 3, 0x000000FF);
    fillRect(p, ox + 21, 15 + bob, 2, 3, 0x000000FF);
    fillRect(p, ox + 14, 22 + bob, 5, 1, outline); // smile
    plot(p, ox + 13, 21 + bob, outline);
    plot(p, ox + 19, 21 + bob, outline);
    fillRect(p, ox + 15, 3 + bob, 2, 4, outline); // antenna
    fillEllipse(p, ox + 16, 3.0f + bob, 2.2f, 2.2f, 0xFFD24AFF);
}

static Picture makeBrok()
{
    Picture p = newPicture(128, 32);
    for (int frame = 0; frame < 4; frame++)
        drawBrokFrame(p, frame);
    return p;
}

// ---- pim_tiles.png: eight 64 by 64 ground tiles, 4 by 2 -----------------------

static void drawTile(Picture& p, int tile)
{
    // Tiles run four to a row: tile 5 starts at (64, 64).
    int ox = (tile % 4) * 64, oy = (tile / 4) * 64;
    static const uint32_t bases[8] = {0x5DA93CFF, 0x5DA93CFF, 0x9A6B3FFF, 0x8C8C94FF,
                                      0x3A78C8FF, 0xE0C98AFF, 0x3E7D2CFF, 0xB5553CFF};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
        {
            // hashNoise % 1000 / 5000 ranges from 0 to 0.1998, so each pixel's brightness factor
            // lies between 0.9 and about 1.1.
            float n = 0.9f + (hashNoise(x, y, tile) % 1000) / 5000.0f;
            uint32_t c = shade(bases[tile], n);
            // Bricks: a mortar row every 16 rows, and vertical joints every 32 pixels, offset by
            // 16 on alternate courses. For example, row 20 is in course 1, with joints at x 15 and
            // 47.
            if (tile == 7 && (y % 16 == 15 || (x + (y / 16 % 2) * 16) % 32 == 31))
                c = 0xD8CBB8FF; // mortar
            // Water: horizontal lines every 16 rows, bent by a sine of amplitude 4.
            if (tile == 4 && (y + int(4 * sinf(x * 0.2f))) % 16 == 0)
                c = 0x7FB2ECFF; // ripples
            plot(p, ox + x, oy + y, c);
        }
    // Flowers at hashed positions between 6 and 57 in the tile, alternating petal colours, each
    // with a centre dot plotted over the petals.
    if (tile == 1)
        for (int i = 0; i < 6; i++)
        {
            int fx = 6 + int(hashNoise(i, 1, 9) % 52), fy = 6 + int(hashNoise(i, 2, 9) % 52);
            uint32_t petal = (i % 2) ? 0xFFF27AFF : 0xF7F7FFFF;
            fillEllipse(p, ox + fx, oy + fy, 2.5f, 2.5f, petal);
            plot(p, ox + fx, oy + fy, 0xE58A1FFF);
        }
    if (tile == 3)
        for (int i = 0; i < 5; i++)
            fillEllipse(p, ox + 8 + int(hashNoise(i, 3, 3) % 48), oy + 8 + int(hashNoise(i, 4, 3) % 48), 5, 3.5f,
                        0x6E6E78FF);
    if (tile == 6)
        for (int i = 0; i < 4; i++)
            fillEllipse(p, ox + 16 + (i % 2) * 32, oy + 16 + (i / 2) * 32, 13, 12, 0x2F6A20FF);
}

static Picture makeTiles()
{
    // Eight 64-pixel tiles as 4 columns by 2 rows.
    Picture p = newPicture(256, 128);
    for (int tile = 0; tile < 8; tile++)
        drawTile(p, tile);
    return p;
}

// ---- fruits.png: sixteen 16 by 16 fruits, 4 by 4 ------------------------------

struct FruitLook
{
    uint32_t color;
    float rx, ry;
    int kind; // 0 round with stem, 1 cherries, 2 banana, 3 grapes
};

static void drawFruit(Picture& p, int index, const FruitLook& look)
{
    // Cell origin on the 4 by 4 grid; the fruit centre sits 1 pixel below the cell's middle.
    int ox = (index % 4) * 16, oy = (index / 4) * 16;
    float cx = ox + 8, cy = oy + 9;
    const uint32_t stem = 0x6B4423FF, leaf = 0x3DBA3DFF;
    if (look.kind == 1)
    {
        fillRect(p, ox + 7, oy + 2, 1, 6, stem);
        fillEllipse(p, cx - 3, cy + 2, 3.2f, 3.2f, look.color);
        fillEllipse(p, cx + 3, cy + 3, 3.2f, 3.2f, look.color);
        plot(p, int(cx) - 4, int(cy) + 1, 0xFFFFFFFF);
    }
    else if (look.kind == 2)
    {
        // Eleven dots along half a sine arc: i = 5 lies at about oy + 7, the arc's highest point,
        // and both ends lie at oy + 12.
        for (int i = 0; i < 11; i++)
            fillEllipse(p, ox + 3 + i, oy + 12 - 5 * sinf(i / 10.0f * 3.14159f), 1.8f, 1.8f, look.color);
        plot(p, ox + 2, oy + 12, stem);
    }
    else if (look.kind == 3)
    {
        // Two rows of three dots; subtracting (i / 3) * -1.5 moves the second row 1.5 pixels
        // right, and a seventh dot hangs below.
        for (int i = 0; i < 6; i++)
            fillEllipse(p, ox + 5 + (i % 3) * 3 - (i / 3) * -1.5f, oy + 6 + (i / 3) * 3.5f, 2, 2, look.color);
        fillEllipse(p, cx, oy + 13, 2, 2, look.color);
        fillRect(p, ox + 8, oy + 1, 1, 3, stem);
    }
    else
    {
        // A darker full ellipse, then the true colour 1 pixel smaller and shifted up-left, leaving
        // a dark rim at the lower right; the highlight uses shade's clamping.
        fillEllipse(p, cx, cy, look.rx, look.ry, shade(look.color, 0.7f));
        fillEllipse(p, cx - 0.5f, cy - 0.5f, look.rx - 1, look.ry - 1, look.color);
        fillEllipse(p, cx - 2, cy - 2, 1.5f, 1.5f, shade(look.color, 1.5f));
        fillRect(p, ox + 8, int(cy - look.ry) - 2, 1, 3, stem);
        fillEllipse(p, ox + 10.5f, cy - look.ry - 1, 2, 1.2f, leaf);
    }
}

static Picture makeFruits()
{
    // rx and ry only matter for kind 0; the other kinds ignore them.
    static const FruitLook looks[16] = {
        {0xE23B3BFF, 6, 6, 0},   {0xC8102EFF, 0, 0, 1},   {0xF2D541FF, 0, 0, 2},   {0xF5962AFF, 6, 6, 0},
        {0x8E44ADFF, 0, 0, 3},   {0xB4D94AFF, 5, 6.5f, 0}, {0xF25C8AFF, 5.5f, 6, 0}, {0xFFF04AFF, 6, 4.5f, 0},
        {0x6D3FA0FF, 5, 5.5f, 0}, {0x4CAF50FF, 7, 6, 0},   {0xFFB27AFF, 6, 6, 0},   {0x8D6E3FFF, 6, 5, 0},
        {0x3F5FD6FF, 4, 4, 0},   {0x7BD13FFF, 5, 5, 0},   {0xE8A33AFF, 5, 7, 0},   {0xF0F0E8FF, 6, 6, 0}};
    Picture p = newPicture(64, 64);
    for (int i = 0; i < 16; i++)
        drawFruit(p, i, looks[i]);
    return p;
}

// ---- font8x16.png: the built-in glyphs stretched to 8 by 16, shaded ----------

// Codes 32 to 127 in reading order, sixteen to a row: a texture font cut with
// 8 by 16 cells from character 32. Each glyph row is doubled, shaded from
// white at the top to warm gray at the bottom, with a dark drop shadow.
static Picture makeFont8x16()
{
    // Ninety-six codes at sixteen per row make 6 rows of 16-pixel cells, 96 pixels in all.
    Picture p = newPicture(128, 96);
    for (int code = 32; code < 128; code++)
    {
        // Source glyphs are 8 by 8 cells in a 128-wide array; target cells are twice as tall.
        int sourceX = ((code - 32) % 16) * 8, sourceY = ((code - 32) / 16) * 8;
        int cellX = ((code - 32) % 16) * 8, cellY = ((code - 32) / 16) * 16;
        // The shadow pass runs first, at (+1, +1), so no shadow pixel can overwrite a glyph pixel
        // drawn in the second pass.
        for (int pass = 0; pass < 2; pass++)
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 8; x++)
                {
                    // y / 2 reads each source row twice; a nonzero byte marks a set pixel.
                    if (!header_data[(sourceY + y / 2) * 128 + sourceX + x])
                        continue;
                    if (pass == 0)
                        plot(p, cellX + x + 1, cellY + y + 1, 0x202020FF);
                    else
                        plot(p, cellX + x, cellY + y, shade(0xFFFFFFFF, 1.0f - y * 0.025f));
                }
    }
    return p;
}

// ---- sounds -------------------------------------------------------------------

static void putLE(FILE* f, uint32_t value, int bytes)
{
    // Lowest byte first: 16 in 2 bytes is written as 0x10, 0x00.
    for (int i = 0; i < bytes; i++)
        fputc((value >> (8 * i)) & 0xFF, f);
}

static bool writeWAV(const std::string& path, const std::vector<int16_t>& samples, int channels, int rate)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
    {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        return false;
    }
    // Two bytes per sample; stereo samples are already interleaved left then right in the vector.
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    putLE(f, 36 + dataBytes, 4);
    fwrite("WAVEfmt ", 1, 8, f);
    // A 16-byte fmt chunk with format 1 (integer PCM); byte rate and block align follow from
    // channels and 2-byte samples.
    putLE(f, 16, 4);
    putLE(f, 1, 2);
    putLE(f, channels, 2);
    putLE(f, rate, 4);
    putLE(f, rate * channels * 2, 4);
    putLE(f, channels * 2, 2);
    putLE(f, 16, 2);
    fwrite("data", 1, 4, f);
    putLE(f, dataBytes, 4);
    for (int16_t s : samples)
        putLE(f, uint16_t(s), 2);
    fclose(f);
    return true;
}

// A rising two-step square blip, like a menu selection.
static std::vector<int16_t> makeBlip()
{
    const int rate = 22050;
    std::vector<int16_t> out;
    // rate / 8 is 2756 samples, about 0.125 s. The pitch steps from 660 Hz to 990 Hz at 0.04 s,
    // under a linear fade from 1 toward 0.
    for (int i = 0; i < rate / 8; i++)
    {
        float t = float(i) / rate;
        float freq = t < 0.04f ? 660.0f : 990.0f;
        float envelope = 1.0f - float(i) / (rate / 8);
        float square = fmodf(t * freq, 1.0f) < 0.5f ? 1.0f : -1.0f;
        out.push_back(int16_t(square * envelope * 9000));
    }
    return out;
}

static float noteFrequency(int semitonesFromA4)
{
    // Equal temperament from A4 = 440 Hz: +12 gives 880 Hz and -24 gives 110 Hz.
    return 440.0f * powf(2.0f, semitonesFromA4 / 12.0f);
}

// A short stereo loop: a bass line, a melody and a light beat. The two music
// files get different melodies so the player can tell which one runs.
static std::vector<int16_t> makeMusic(const int* melody, int notes, float seconds, int rate)
{
    // Bass notes in semitones from A4.
    const int bass[4] = {-24, -20, -17, -22};
    std::vector<int16_t> out;
    // 6.4 s at 44100 Hz is 282240 frames; with 16 notes, each note lasts 0.4 s.
    size_t frames = size_t(seconds * rate);
    float noteLength = seconds / notes;
    for (size_t i = 0; i < frames; i++)
    {
        float t = float(i) / rate;
        int n = int(t / noteLength) % notes;
        // Position within the current note, from 0 to 1; it fades the lead linearly over each
        // note.
        float inNote = fmodf(t, noteLength) / noteLength;
        float lead = sinf(2 * 3.14159265f * noteFrequency(melody[n]) * t) * (1.0f - inNote) * 0.35f;
        // The bass changes every four notes (1.6 s) and cycles four values, so it repeats exactly
        // once per 6.4 s loop, in step with the melody.
        int b = bass[int(t / (noteLength * 4)) % 4];
        float low = (fmodf(t * noteFrequency(b), 1.0f) < 0.5f ? 0.18f : -0.18f);
        float beatPhase = fmodf(t, noteLength * 2) / (noteLength * 2);
        // A 60 Hz kick every two notes, decaying exponentially from the start of each beat.
        float kick = sinf(2 * 3.14159265f * 60 * t) * expf(-beatPhase * 30) * 0.4f;
        // The lead is louder on the right and the bass on the left. The left peak of 0.28 + 0.18 +
        // 0.4 = 0.86 times 20000 stays within int16.
        float left = lead * 0.8f + low + kick, right = lead + low * 0.8f + kick;
        out.push_back(int16_t(left * 20000));
        out.push_back(int16_t(right * 20000));
    }
    return out;
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: make_assets ASSET_DIR MUSIC_WAV_DIR\n");
        return 2;
    }
    std::string assets = argv[1], music = argv[2];
    // The && chain stops at the first failed write, and later files are then not written.
    bool ok = writePNG(assets + "/brok.png", makeBrok()) && writePNG(assets + "/pim_tiles.png", makeTiles()) &&
              writePNG(assets + "/fruits.png", makeFruits()) &&
              writePNG(assets + "/font8x16.png", makeFont8x16()) &&
              writeWAV(assets + "/blipSelect.wav", makeBlip(), 1, 22050);
    // Melodies in semitones from A4, one per music file.
    const int tuneA[16] = {3, 7, 10, 7, 5, 8, 12, 8, 3, 7, 10, 15, 14, 10, 7, 5};
    const int tuneB[16] = {0, 0, 7, 5, 3, 5, 7, 10, 12, 10, 7, 5, 3, 2, 0, -2};
    ok = ok && writeWAV(music + "/sample3.wav", makeMusic(tuneA, 16, 6.4f, 44100), 2, 44100) &&
         writeWAV(music + "/test_jam.wav", makeMusic(tuneB, 16, 6.4f, 44100), 2, 44100);
    return ok ? 0 : 1;
}
