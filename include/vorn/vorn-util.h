// vorn-util: clamps, angle conversion, GL texture-mode maps, bit flags,
// anchor alignment, the byte reverser, a path's file name, whole UTF-8
// characters in a cut text, the shared format buffer and the library's
// random number generator.
#pragma once
#include "vorn-types.h"

#include <stdarg.h>

enum TextureFilterMode
{
    TextureFilterNearest = 0,
    TextureFilterLinear = 1,
    TextureFilterNearestMipmapNearest = 2,
    TextureFilterLinearMipmapNearest = 3,
    TextureFilterNearestMipmapLinear = 4,
    TextureFilterLinearMipmapLinear = 5,
};

enum TextureWrapMode
{
    TextureWrapClamp = 0,
    TextureWrapRepeat = 1,
    TextureWrapMirroredRepeat = 2,
};

enum Alignment
{
    AlignCentered = 0x7FF0,
    AlignFarEdge = 0x7FF4,
};

int16_t clampS16(int16_t value, int16_t low, int16_t high);
int32_t clampS32(int32_t value, int32_t low, int32_t high);
uint32_t clampU32(uint32_t value, uint32_t low, uint32_t high);
float clampF(float value, float low, float high);
float minF(float a, float b);
float maxF(float a, float b);
uint32_t minU32(uint32_t a, uint32_t b);
uint32_t maxU32(uint32_t a, uint32_t b);
float Deg2Rad(float degrees);
float Rad2Deg(float radians);
uint32_t TextureFilterToGLFilter(uint32_t mode);
uint32_t TextureWrapToGLWrap(uint32_t mode);

bool Flag_IsSetAny(uint32_t flags, uint32_t bits);
bool Flag_IsSetAll(uint32_t flags, uint32_t bits);
uint32_t Flag_SetAll(uint32_t flags, uint32_t bits);
uint32_t Flag_UnsetAll(uint32_t flags, uint32_t bits);
bool Flag_IsBitSet(uint32_t flags, uint32_t bit);
uint32_t Flag_SetBit(uint32_t flags, uint32_t bit);
uint32_t Flag_UnsetBit(uint32_t flags, uint32_t bit);

Vector2 vorn_CalculateAlignedTopLeft(int32_t alignX, int32_t alignY, float x, float y, float w, float h);
void RevBytes(uint8_t* bytes, int32_t length);
// The part of a path after its last '/'; "" for null.
const char* fileNameOf(const char* path);
// A UTF-8 text cut to fit loses whole characters only: the length of its
// first `length` bytes without a character the cut left incomplete, and the
// first character's start at byte `at` or after it.
size_t Utf8_WholeLength(const char* text, size_t length);
size_t Utf8_NextStart(const char* text, size_t length, size_t at);

// One 256-byte buffer shared by every caller: each call overwrites the last.
char* vorn_BufferPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* vorn_GetPrintfBuffer(void);
char* vorn_BufferVPrintf(const char* format, va_list args);

struct WFLCG_c
{
    uint32_t values[16];
    uint32_t index;
};

uint32_t WFLCG_c_get_value(WFLCG_c* generator);
float WFLCG_c_get_float(WFLCG_c* generator);
void Random_SetSeed(int32_t seed);
void Random_CreateGenerator(void);
float Random_FloatNormalized(void);
float Random_Float(float a, float b);
int32_t Random_Int(int32_t a, int32_t b);
