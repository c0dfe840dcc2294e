// vorn-color: 0xRRGGBBAA colours to and from float channels.
#include "vorn/vorn-color.h"

// Channels are clamped first: imported colours slightly above 1 would wrap to
// near 0, and NaN has no defined conversion.
static uint32_t channelByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu;
}

color32 Color_Create4f(float r, float g, float b, float a)
{
    return (channelByte(r) << 24) | (channelByte(g) << 16) | (channelByte(b) << 8) | channelByte(a);
}

color32 Color_Create4b(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return ((static_cast<uint32_t>(r) << 24) + (static_cast<uint32_t>(g) << 16)) | (static_cast<uint32_t>(b) << 8) | a;
}

ColorFloats Color_HexToFloats(color32 color)
{
    ColorFloats f;
    f.r = ((color >> 24) & 0xFF) / 255.0f;
    f.g = ((color >> 16) & 0xFF) / 255.0f;
    f.b = ((color >> 8) & 0xFF) / 255.0f;
    f.a = (color & 0xFF) / 255.0f;
    return f;
}

void Color_HexToGLfloats(color32 color, float* out4)
{
    ColorFloats f = Color_HexToFloats(color);
    out4[0] = f.r;
    out4[1] = f.g;
    out4[2] = f.b;
    out4[3] = f.a;
}
