// The picture every PNG fixture holds, so a test can tell each pixel's
// expected value without a reference decoder. x from the left, y from the
// TOP row of the picture, channel 0..3 (red, green, blue, alpha; gray is 0).
#pragma once
#include <stdint.h>

static inline uint8_t TwoD_PatternByte(int x, int y, int channel)
{
    switch (channel)
    {
    case 0:
        return static_cast<uint8_t>(10 + 23 * x + 3 * y);
    case 1:
        return static_cast<uint8_t>(20 + 31 * y);
    case 2:
        return static_cast<uint8_t>(5 + 17 * (x * y));
    default:
        return static_cast<uint8_t>(255 - 21 * x - 9 * y);
    }
}
