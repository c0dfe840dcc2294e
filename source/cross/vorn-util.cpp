// vorn-util: clamps, angles, GL texture-mode maps, bit flags, alignment, the
// byte reverser, a path's file name, the shared format buffer and the WFLCG
// random generator.
#include "vorn/vorn-util.h"
#include "vorn/vorn-assert.h"

#include <GL/gl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#ifndef GL_MIRRORED_REPEAT
// Defined only when the GL header lacks the name, so the mirrored wrap mode can still be mapped.
#define GL_MIRRORED_REPEAT 0x8370
#endif

// One buffer shared by every vorn_Buffer*Printf call: each call overwrites the last result, and
// output is cut at 255 characters.
static char printfBuffer[256];
// Scratch copy for RevBytes, which is why it refuses more than 8 bytes.
static uint8_t revScratch[8];
// The single generator behind every Random_* function; it stays zeroed until
// Random_CreateGenerator or Random_SetSeed seeds it.
static WFLCG_c randomGenerator;

// The low bound is tested first, so with low > high values at or above low
// give high.
#define CLAMP_BODY                                                                                           \
    if (value < low)                                                                                         \
        return low;                                                                                          \
    if (value < high)                                                                                        \
        return value;                                                                                        \
    return high

int16_t clampS16(int16_t value, int16_t low, int16_t high)
{
    CLAMP_BODY;
}

int32_t clampS32(int32_t value, int32_t low, int32_t high)
{
    CLAMP_BODY;
}

uint32_t clampU32(uint32_t value, uint32_t low, uint32_t high)
{
    CLAMP_BODY;
}

float clampF(float value, float low, float high)
{
    CLAMP_BODY;
}

float minF(float a, float b)
{
    return a < b ? a : b;
}

float maxF(float a, float b)
{
    return a > b ? a : b;
}

uint32_t minU32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t maxU32(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

float Deg2Rad(float degrees)
{
    // Multiplies by pi/180 in double before narrowing, so 180 gives about 3.14159.
    return static_cast<float>(degrees * 0.017453292519943295);
}

float Rad2Deg(float radians)
{
    return static_cast<float>(radians * 57.29577951308232);
}

uint32_t TextureFilterToGLFilter(uint32_t mode)
{
    // The table is indexed by the mode value in the order listed, and any mode of 6 or more falls
    // back to GL_LINEAR.
    static const uint32_t filters[6] = {GL_NEAREST,
                                        GL_LINEAR,
                                        GL_NEAREST_MIPMAP_NEAREST,
                                        GL_LINEAR_MIPMAP_NEAREST,
                                        GL_NEAREST_MIPMAP_LINEAR,
                                        GL_LINEAR_MIPMAP_LINEAR};
    return mode < 6 ? filters[mode] : GL_LINEAR;
}

uint32_t TextureWrapToGLWrap(uint32_t mode)
{
    // Every other value clamps, unknown ones included.
    if (mode == TextureWrapRepeat)
        return GL_REPEAT;
    if (mode == TextureWrapMirroredRepeat)
        return GL_MIRRORED_REPEAT;
    return GL_CLAMP;
}

bool Flag_IsSetAny(uint32_t flags, uint32_t bits)
{
    return (flags & bits) != 0;
}

// True when every bit of bits is also in flags, so an empty bits gives true here while
// Flag_IsSetAny gives false.
bool Flag_IsSetAll(uint32_t flags, uint32_t bits)
{
    return (bits & ~flags) == 0;
}

uint32_t Flag_SetAll(uint32_t flags, uint32_t bits)
{
    return flags | bits;
}

uint32_t Flag_UnsetAll(uint32_t flags, uint32_t bits)
{
    return flags & ~bits;
}

bool Flag_IsBitSet(uint32_t flags, uint32_t bit)
{
    // The bit number is taken modulo 32 so the shift stays within the word, and bit 33 addresses
    // bit 1.
    return (flags >> (bit % 32)) & 1u;
}

uint32_t Flag_SetBit(uint32_t flags, uint32_t bit)
{
    return flags | (1u << (bit % 32));
}

uint32_t Flag_UnsetBit(uint32_t flags, uint32_t bit)
{
    return flags & ~(1u << (bit % 32));
}

// x moves left by subtracting the width, while y moves by adding the height. For example, centred
// at (10, 10) with size 4 by 2 this gives (8, 11). Any other alignment value leaves the coordinate
// as given.
Vector2 vorn_CalculateAlignedTopLeft(int32_t alignX, int32_t alignY, float x, float y, float w, float h)
{
    if (alignX == AlignCentered)
        x = x + w * -0.5f;
    else if (alignX == AlignFarEdge)
        x = x - w;
    if (alignY == AlignCentered)
        y = y + h * 0.5f;
    else if (alignY == AlignFarEdge)
        y = y + h;
    Vector2 v = {x, y};
    return v;
}

void RevBytes(uint8_t* bytes, int32_t length)
{
    // More than 8 bytes would overrun revScratch, and AssertFunctionPrint ends the process before
    // the copy can happen.
    if (length > 8)
        AssertFunctionPrint("source/cross/vorn-util.cpp", __LINE__, "Cannot reverse more than 8 bytes");
    if (length <= 0)
        return;
    // Copied out first so the bytes can be rewritten in place, turning {1, 2, 3} into {3, 2, 1}.
    memcpy(revScratch, bytes, static_cast<size_t>(length));
    for (int32_t i = 0; i < length; i++)
        bytes[i] = revScratch[length - 1 - i];
}

const char* fileNameOf(const char* path)
{
    // A null path gives an empty string. Only '/' counts as a separator, so "dir/sub/file.wav"
    // gives "file.wav" and a trailing slash gives an empty name.
    if (path == nullptr)
        return "";
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

static bool continuesCharacter(char byte)
{
    // Continuation bytes have the bit form 10xxxxxx.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A character is at most four bytes: a longer run of continuing bytes is
// no UTF-8 and is cut where it stands.
size_t Utf8_WholeLength(const char* text, size_t length)
{
    // Walks back from the end to the last lead byte and drops its character if fewer bytes follow
    // it than it announces. For example, 'a', 0xE2, 0x82 with length 3 finds the lead at back 2,
    // needs 3 bytes and returns 1.
    for (size_t back = 1; back <= 4 && back <= length; back++)
    {
        unsigned char lead = static_cast<unsigned char>(text[length - back]);
        if (continuesCharacter(static_cast<char>(lead)))
            continue;
        // A byte below 0xC0 that is not a continuation is single-byte ASCII.
        size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return bytes > back ? length - back : length;
    }
    return length;
}

size_t Utf8_NextStart(const char* text, size_t length, size_t at)
{
    // Moves forward past at most three continuation bytes, so a position inside a character lands
    // on the next lead byte, never beyond length.
    for (size_t skipped = 0; skipped < 3 && at < length && continuesCharacter(text[at]); skipped++)
        at++;
    return at;
}

// Returns the shared buffer, which stays valid only until the next formatting call.
char* vorn_BufferVPrintf(const char* format, va_list args)
{
    memset(printfBuffer, 0, sizeof(printfBuffer));
    vsnprintf(printfBuffer, sizeof(printfBuffer), format, args);
    return printfBuffer;
}

char* vorn_BufferPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vorn_BufferVPrintf(format, args);
    va_end(args);
    return printfBuffer;
}

char* vorn_GetPrintfBuffer(void)
{
    return printfBuffer;
}

// Each of the 16 lanes has its own linear congruential step, with wrapping unsigned arithmetic as
// its modulus.
static const uint32_t stepMultipliers[16] = {
    3363461597u, 3169304909u, 2169304933u, 2958304901u, 2738319061u, 2738319613u, 3238311437u, 1238311381u,
    1964742293u, 1964743093u, 2364742333u, 2312912477u, 2312913061u, 1312912501u, 2812992317u, 4112992229u};
static const uint32_t stepAddends[16] = {8346591u, 18134761u, 12345u, 234567u, 14567u,  12345u,
                                         123123u,  11223345u, 123131u, 83851u, 14567u,  134567u,
                                         34567u,   32145u,    123093u, 12345u};

static void seedGenerator(WFLCG_c* generator, uint32_t seed)
{
    // Lane 0 comes from the seed and each later lane from the one before it. With index 0 the
    // first 16 draws return these seeded values unchanged.
    generator->values[0] = seed * 0x7D98EF89u + 0x5D36B172u;
    for (int i = 1; i < 16; i++)
        generator->values[i] = generator->values[i - 1] * 0x8CF31ABDu + 0x38E7u;
    generator->index = 0;
}

static uint32_t nextRaw(WFLCG_c* generator)
{
    // Once all 16 lanes have been handed out, all of them advance together, so values come in
    // blocks of 16.
    if (generator->index >= 16)
    {
        for (int i = 0; i < 16; i++)
            generator->values[i] = generator->values[i] * stepMultipliers[i] + stepAddends[i];
        generator->index = 0;
    }
    return generator->values[generator->index++];
}

uint32_t WFLCG_c_get_value(WFLCG_c* generator)
{
    uint32_t r = nextRaw(generator);
    // Folds the top byte into the low byte, which Random_Int's modulo depends on.
    return r ^ (r >> 24);
}

float WFLCG_c_get_float(WFLCG_c* generator)
{
    // The top 23 bits become the mantissa under the exponent of 1.0, giving a float in [1, 2): a
    // raw 0 gives 1.0 and a raw 0xFFFFFFFF gives just under 2.
    uint32_t bits = (nextRaw(generator) >> 9) | 0x3F800000u;
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

void Random_SetSeed(int32_t seed)
{
    seedGenerator(&randomGenerator, static_cast<uint32_t>(seed));
}

void Random_CreateGenerator(void)
{
    seedGenerator(&randomGenerator, 0);
}

float Random_FloatNormalized(void)
{
    // Shifts [1, 2) down to [0, 1).
    return WFLCG_c_get_float(&randomGenerator) - 1.0f;
}

float Random_Float(float a, float b)
{
    float range = b - a;
    // Lies in [a, b) when a < b; with b < a the range is negative and the result falls in (b, a].
    return (WFLCG_c_get_float(&randomGenerator) - 1.0f) * range + a;
}

int32_t Random_Int(int32_t a, int32_t b)
{
    // The span is taken in unsigned arithmetic so that a = INT32_MIN, b = INT32_MAX does not
    // overflow. The result lies in [a, b), and a == b returns 0 rather than a.
    uint32_t d = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
    if (d == 0)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(a) + WFLCG_c_get_value(&randomGenerator) % d);
}
