// Core value types and helpers: handles, colours, clamps, flags, alignment,
// vectors, matrices, texture-mode maps and the counting allocators.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include "vorn/vorn-color.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

TEST(Handles, TypeAndIndexRoundTrip)
{
    // The type sits above the low 16 bits and the index fills them, so sound index 5 packs to
    // 0x20005, and Type and Index take the two halves back apart.
    EXPECT_EQ(Handle_CreateSound(5), 0x20005u);
    EXPECT_EQ(Handle_Type(0x20005u), 2u);
    EXPECT_EQ(Handle_Index(0x20005u), 5);
    EXPECT_EQ(Handle_CreateModel(0xFFFF), 0x6FFFFu);
    EXPECT_EQ(Handle_CreateTexture(0), 0x10000u);
    // Only InvalidHandle is refused; handle 0 and any other packed value count as valid.
    EXPECT_FALSE(Handle_IsValid(InvalidHandle));
    EXPECT_TRUE(Handle_IsValid(0));
    EXPECT_TRUE(Handle_IsValid(0x90001u));
}

TEST(Color, PackingTruncatesAndClamps)
{
    // Channels pack red in the high byte down to alpha in the low byte, and each is scaled by 255
    // and truncated: 0.5 * 255 = 127.5 becomes 0x7F, not 0x80.
    EXPECT_EQ(Color_Create4f(1.0f, 0.5f, 0.0f, 1.0f), 0xFF7F00FFu);
    EXPECT_EQ(Color_Create4b(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    // Out-of-range channels clamp instead of wrapping around.
    EXPECT_EQ(Color_Create4f(1.02f, -0.3f, NAN, 2.0f), 0xFF0000FFu);
    // Unpacking divides each byte by 255, so alpha 0x80 gives 128 / 255, not one half.
    ColorFloats f = Color_HexToFloats(0xFF000080u);
    EXPECT_FLOAT_EQ(f.r, 1.0f);
    EXPECT_FLOAT_EQ(f.g, 0.0f);
    EXPECT_FLOAT_EQ(f.a, 128.0f / 255.0f);
    float gl[4];
    Color_HexToGLfloats(0x00FF3300u, gl);
    EXPECT_FLOAT_EQ(gl[1], 1.0f);
    EXPECT_FLOAT_EQ(gl[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(gl[3], 0.0f);
}

TEST(Util, ClampsTestTheLowBoundFirst)
{
    EXPECT_EQ(clampF(5, 0, 1), 1);
    EXPECT_EQ(clampF(-1, 0, 1), 0);
    // The bounds here are reversed (low 10, high 5), so the test order decides the result: 7 is
    // below the low bound and gives 10, while 12 passes that test and is then cut to the high
    // bound 5.
    EXPECT_EQ(clampS32(7, 10, 5), 10);
    EXPECT_EQ(clampS32(12, 10, 5), 5);
    EXPECT_EQ(clampS16(-4, -3, 3), -3);
    EXPECT_EQ(clampU32(3, 1, 9), 3u);
    EXPECT_EQ(minF(2, 3), 2);
    EXPECT_EQ(maxF(2, 3), 3);
    EXPECT_EQ(minU32(7, 4), 4u);
    EXPECT_EQ(maxU32(7, 4), 7u);
    EXPECT_NEAR(Deg2Rad(180), 3.14159265f, 1e-6);
    EXPECT_NEAR(Rad2Deg(1), 57.2957795f, 1e-4);
}

TEST(Util, FlagsAndBits)
{
    // An empty mask is wholly set in any value, even in zero.
    EXPECT_TRUE(Flag_IsSetAll(0, 0));
    EXPECT_TRUE(Flag_IsSetAll(7, 5));
    EXPECT_FALSE(Flag_IsSetAll(4, 5));
    EXPECT_TRUE(Flag_IsSetAny(4, 5));
    EXPECT_FALSE(Flag_IsSetAny(2, 5));
    EXPECT_EQ(Flag_SetAll(1, 6), 7u);
    EXPECT_EQ(Flag_UnsetAll(7, 6), 1u);
    // Bit numbers wrap modulo 32: bit 33 sets bit 1, bit 32 clears bit 0, and bit 63 reads bit 31.
    EXPECT_EQ(Flag_SetBit(0, 33), 2u);
    EXPECT_EQ(Flag_UnsetBit(3, 32), 2u);
    EXPECT_TRUE(Flag_IsBitSet(0x80000000u, 63));
}

TEST(Util, AlignmentMovesTheTopLeftCorner)
{
    struct Case
    {
        int align;
        float x, y;
    } cases[] = {{AlignCentered, 80, 110}, {AlignFarEdge, 60, 120}, {0x7FF5, 100, 100}, {0, 100, 100}};
    for (const Case& c : cases)
    {
        // For a 40 by 20 box at (100, 100), centring takes half the width off x and adds half the
        // height to y, giving (80, 110). The far edge moves by the whole size to (60, 120). An
        // unknown value or zero leaves the corner where it is.
        Vector2 v = vorn_CalculateAlignedTopLeft(c.align, c.align, 100, 100, 40, 20);
        EXPECT_EQ(v.x, c.x) << c.align;
        EXPECT_EQ(v.y, c.y) << c.align;
    }
}

TEST(Util, TextureModesMapToGL)
{
    // Modes 6 and 7, and any value past them, fall back to GL_LINEAR.
    const uint32_t filters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(TextureFilterToGLFilter(i), filters[i]) << i;
    EXPECT_EQ(TextureFilterToGLFilter(0xFFFFFFFFu), (uint32_t)GL_LINEAR);
    EXPECT_EQ(TextureWrapToGLWrap(0), (uint32_t)GL_CLAMP);
    EXPECT_EQ(TextureWrapToGLWrap(1), (uint32_t)GL_REPEAT);
    EXPECT_EQ(TextureWrapToGLWrap(2), 0x8370u);
    // An unknown wrap mode falls back to GL_CLAMP, the same as mode 0.
    EXPECT_EQ(TextureWrapToGLWrap(3), (uint32_t)GL_CLAMP);
}

TEST(Vectors, RotationsBezierAndMatrices)
{
    Vector3 z = Vector3RotateZ(Vector3New(1, 0, 5), 3.14159265f / 2);
    EXPECT_NEAR(z.x, 0, 1e-6);
    EXPECT_NEAR(z.y, 1, 1e-6);
    EXPECT_EQ(z.z, 5);
    Vector3 y = Vector3RotateY(Vector3New(1, 0, 0), 3.14159265f / 2);
    EXPECT_NEAR(y.x, 0, 1e-6);
    EXPECT_NEAR(y.z, 1, 1e-6);
    Vector3 c = Vector3HexToColorFunc(255, 0, 51);
    EXPECT_FLOAT_EQ(c.x, 1);
    EXPECT_FLOAT_EQ(c.z, 0.2f);
    Vector3 p0 = Vector3New(0, 0, 0), p1 = Vector3New(1, 2, 0), p2 = Vector3New(3, 2, 0), p3 = Vector3New(4, 0, 0);
    EXPECT_EQ(Vector3SampelBezier(0, p0, p1, p2, p3).x, 0);
    EXPECT_EQ(Vector3SampelBezier(1, p0, p1, p2, p3).x, 4);
    // At t = 0.5 the cubic weights are 1/8, 3/8, 3/8 and 1/8, so x = (0 + 3 + 9 + 4) / 8 = 2 and y
    // = (0 + 6 + 6 + 0) / 8 = 1.5.
    Vector3 mid = Vector3SampelBezier(0.5f, p0, p1, p2, p3);
    EXPECT_FLOAT_EQ(mid.x, 2);
    EXPECT_FLOAT_EQ(mid.y, 1.5f);
    float gl[16];
    for (int i = 0; i < 16; i++)
        gl[i] = (float)i;
    // The GL array is read column by column into rows, so row 0 is gl[0], gl[4], gl[8], gl[12],
    // and m[1 * 4 + 3] is gl[13].
    Matrix m = MatrixFromGL(gl);
    const float firstRow[4] = {0, 4, 8, 12};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(m.m[i], firstRow[i]);
    EXPECT_EQ(m.m[1 * 4 + 3], 13);
}

TEST(Memory, CountersCountRequestsAndNeverShrink)
{
    uint64_t general = vorn_GetAllocatedGeneralMemoryBytes();
    uint64_t graphics = vorn_GetAllocatedGraphicsMemoryBytes();
    void* p = vorn_AllocateGeneralMemory(100);
    ASSERT_NE(p, nullptr);
    vorn_FreeGeneralMemory(p);
    // The counter adds each requested size and freeing takes nothing back, so after the free it is
    // still 100 higher.
    EXPECT_EQ(vorn_GetAllocatedGeneralMemoryBytes(), general + 100);
    void* g = vorn_AllocateGraphicsMemory(64);
    vorn_FreeGraphicsMemory(g);
    EXPECT_EQ(vorn_GetAllocatedGraphicsMemoryBytes(), graphics + 64);
    // Aligned memory is released with plain free and is not added to the general counter, which
    // stays 100 higher.
    void* a = vorn_AllocateAlignedMemory(10);
    vorn_CacheFlushRange(a, 10);
    free(a);
    EXPECT_EQ(vorn_GetAllocatedGeneralMemoryBytes(), general + 100);
}
