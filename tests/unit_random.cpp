// The WFLCG generator reproduces its sequence exactly from the seed.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "vorn/vorn-util.h"

TEST(Random, SeedChainAndFirstStepAreExact)
{
    WFLCG_c g;
    memset(&g, 0, sizeof(g));
    g.values[0] = 0x5D36B172u;
    for (int i = 1; i < 16; i++)
        g.values[i] = g.values[i - 1] * 0x8CF31ABDu + 0x38E7u;
    EXPECT_EQ(WFLCG_c_get_value(&g), 0x5D36B12Fu);
    EXPECT_EQ(WFLCG_c_get_value(&g), 0x269CCE37u);
    for (int i = 2; i < 15; i++)
        WFLCG_c_get_value(&g);
    EXPECT_EQ(WFLCG_c_get_value(&g), 0xAEC3DE59u);
    EXPECT_EQ(g.index, 16u);
    EXPECT_EQ(WFLCG_c_get_value(&g), 0x1CBB2D55u); // 17th: first after a step
    EXPECT_EQ(WFLCG_c_get_value(&g), 0x42F08344u);
}

// One raw value (the slot XOR-ed with its top byte) through the library's own
// generator: over the widest range the modulo keeps every value but
// 0xFFFFFFFF, which none of the values below is.
static uint32_t drawRaw(void)
{
    return static_cast<uint32_t>(Random_Int(INT32_MIN, INT32_MAX)) - 0x80000000u;
}

// The expected values were computed apart from the library, in Python with
// its unbounded integers masked to 32 bits, from the seed multiplier and
// addend, the chain constants and the sixteen step multipliers and addends.
TEST(Random, SeedsAndEverySlotOfAStepAreExact)
{
    struct
    {
        int32_t seed;
        uint32_t first, sixteenth;
    } const seeds[] = {
        {1, 0xDACFA021u, 0xD9F18F2Du},
        {20240501, 0xFF0BC3F0u, 0xE85F3A70u},
        {-1, 0xDF9DC136u, 0x83962D79u},
    };
    for (auto s : seeds)
    {
        SCOPED_TRACE(s.seed);
        Random_SetSeed(s.seed);
        EXPECT_EQ(drawRaw(), s.first);
        for (int i = 1; i < 15; i++)
            drawRaw();
        EXPECT_EQ(drawRaw(), s.sixteenth);
    }

    const uint32_t chain[16] = {0xA25B6B1Bu, 0x930A8AEFu, 0xE48D0E97u, 0xAAC49164u, 0x1878C9E5u, 0x6CD80ADCu,
                                0xB1A5FC66u, 0x974EB935u, 0x80BFB901u, 0x27D64703u, 0x63986618u, 0x8CAD5F3Au,
                                0xD97A5E9Cu, 0x3469D3ECu, 0xA7AD8FF8u, 0x76DFB87Cu};
    const uint32_t after[16] = {0xD008AB44u, 0x338BDA06u, 0x81BBD819u, 0x5D5FE810u, 0xBFA5FED7u, 0x71FFC058u,
                                0x118C91CFu, 0x571796ACu, 0xCBE56FDBu, 0x2FD217D0u, 0x8CAD5F3Au, 0xBE93E67Bu,
                                0xB3BC8933u, 0x82342FCBu, 0x9C194FE4u, 0xFDB097D6u};
    Random_SetSeed(-987654321);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(drawRaw(), chain[i]) << "seeded slot " << i;
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(drawRaw(), after[i]) << "stepped slot " << i;
}

TEST(Random, FloatsUseTheTopBitsWithoutXor)
{
    Random_SetSeed(0);
    EXPECT_FLOAT_EQ(Random_FloatNormalized(), (0x5D36B172u >> 9) / 8388608.0f);
    Random_SetSeed(0);
    Random_Int(3, 3); // draws nothing
    EXPECT_FLOAT_EQ(Random_FloatNormalized(), (0x5D36B172u >> 9) / 8388608.0f);
    EXPECT_EQ(Random_Float(2, 2), 2);
    for (int i = 0; i < 200; i++)
    {
        float f = Random_Float(3, 1);
        EXPECT_GT(f, 1);
        EXPECT_LE(f, 3);
        float n = Random_FloatNormalized();
        EXPECT_GE(n, 0);
        EXPECT_LT(n, 1);
    }
}

TEST(Random, IntRangesAndDeterminism)
{
    EXPECT_EQ(Random_Int(9, 9), 0);
    Random_SetSeed(1234);
    int seen[10] = {0};
    int first[50];
    for (int i = 0; i < 50; i++)
    {
        int v = Random_Int(-5, 5);
        ASSERT_GE(v, -5);
        ASSERT_LE(v, 4);
        seen[v + 5]++;
        first[i] = v;
    }
    int distinct = 0;
    for (int s : seen)
        distinct += s > 0;
    EXPECT_GE(distinct, 6);
    Random_SetSeed(1234);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(Random_Int(-5, 5), first[i]);
    Random_SetSeed(0);
    uint32_t a = (uint32_t)Random_Int(0, 0x7FFFFFFF);
    Random_CreateGenerator();
    EXPECT_EQ((uint32_t)Random_Int(0, 0x7FFFFFFF), a);
}
