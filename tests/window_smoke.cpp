// The test window itself: a cleared frame reads back its colour.
#include <gtest/gtest.h>

#include "testwindow.h"

TEST(TestWindow, ClearedFrameReadsBack)
{
    TestWindow_Open(64, 48);
    TestWindow_Clear(0x336699FFu);
    EXPECT_EQ(TestWindow_ReadPixel(0, 0) & 0xFFFFFF00u, 0x33669900u);
    EXPECT_EQ(TestWindow_ReadPixel(63, 47) & 0xFFFFFF00u, 0x33669900u);
}
