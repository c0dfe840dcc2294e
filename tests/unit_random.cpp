// The WFLCG generator reproduces its sequence exactly from the seed.
#include <gtest/gtest.h>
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
