// vorn-palette: colour lists with wrapping 8-bit lookups, the two built-in
// eight-colour palettes (made on first use, kept for the process) and
// palettes read from the bottom row of a PNG picture.
#include "vorn/vorn-palette.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-png.h"

#include <string.h>

static const color32 defaultColors[8] = {0x484848FF, 0x74569BFF, 0x96FBC7FF, 0xF7FFAEFF,
                                         0xFFB3CBFF, 0xD8BFD8FF, 0xA9AFA6FF, 0x7D7A76FF};
static const color32 debugColors[8] = {0x000000FF, 0x555555FF, 0x5555FFFF, 0x55FF55FF,
                                       0xFF5555FF, 0xFF55FFFF, 0xFFFF55FF, 0xFFFFFFFF};

// Each built-in palette stays null until first requested, and stays null if its creation failed,
// so the next request tries again.
static Palette* s_defaultPalette = nullptr;
static Palette* s_debugPalette = nullptr;

// colorCount is 8 bits wide and every lookup divides by it: 256 would wrap to
// 0 and more would not fit the entries.
static bool countFits(int64_t count)
{
    if (count >= 1 && count <= 255)
        return true;
    Log_ErrorF("A palette holds 1 to 255 colours, not %lld\n", static_cast<long long>(count));
    return false;
}

static Palette* allocate(uint8_t count)
{
    Palette* palette = static_cast<Palette*>(vorn_AllocateGeneralMemory(sizeof(Palette)));
    color32* colors = static_cast<color32*>(vorn_AllocateGeneralMemory(sizeof(color32) * count));
    // Either allocation can fail alone, so both are released before null is returned.
    if (palette == nullptr || colors == nullptr)
    {
        Log_Error("Out of memory for a palette\n");
        vorn_FreeGeneralMemory(palette);
        vorn_FreeGeneralMemory(colors);
        return nullptr;
    }
    // Entries start at 0, so a palette from Palette_CreateEmpty reads 0 until its colours are set.
    memset(colors, 0, sizeof(color32) * count);
    palette->colors = colors;
    palette->colorCount = count;
    return palette;
}

Palette* Palette_GetDefault(void)
{
    if (s_defaultPalette == nullptr)
        s_defaultPalette = Palette_Create(defaultColors, 8);
    return s_defaultPalette;
}

Palette* Palette_GetDebug(void)
{
    if (s_debugPalette == nullptr)
        s_debugPalette = Palette_Create(debugColors, 8);
    return s_debugPalette;
}

Palette* Palette_Create(const color32* colors, uint32_t count)
{
    // The count is checked before the cast to uint8_t, so 300 is refused rather than silently
    // becoming 44.
    if (!countFits(count))
        return nullptr;
    Palette* palette = allocate(static_cast<uint8_t>(count));
    if (palette != nullptr)
        memcpy(palette->colors, colors, sizeof(color32) * count);
    return palette;
}

Palette* Palette_CreateEmpty(int32_t count)
{
    // The signed count reaches countFits intact, so a negative count is refused.
    if (!countFits(count))
        return nullptr;
    return allocate(static_cast<uint8_t>(count));
}

color32 Palette_GetColor(const Palette* palette, uint8_t index)
{
    // Indices wrap: index 10 in an eight-colour palette gives entry 2, and 255 in a three-colour
    // palette gives entry 0.
    return palette->colors[index % palette->colorCount];
}

void Palette_SetColor(Palette* palette, uint8_t index, color32 color)
{
    palette->colors[index % palette->colorCount] = color;
}

uint8_t Palette_GetColorAmount(const Palette* palette)
{
    return palette->colorCount;
}

void Palette_Delete(Palette* palette)
{
    // Null is accepted, so the result of a failed create can be passed straight in.
    if (palette == nullptr)
        return;
    vorn_FreeGeneralMemory(palette->colors);
    vorn_FreeGeneralMemory(palette);
}

Palette* Palette_FromPNG(const char* path)
{
    PNGFile* image = PNG_ReadFile(path);
    if (image == nullptr)
        return nullptr;
    Palette* palette = nullptr;
    // The picture's width sets the colour count. An 8-pixel-wide file gives 8 colours; a
    // 300-pixel-wide one is logged twice and gives null.
    if (countFits(image->width))
        palette = allocate(static_cast<uint8_t>(image->width));
    else
        Log_ErrorF("Palette file %s is %d pixels wide\n", path, image->width);
    // The loop stops at once when there is no palette, but the image is still freed below.
    for (int32_t i = 0; palette != nullptr && i < image->width; i++)
        palette->colors[i] = PNG_GetRGBA(image, i, 0);
    PNG_DeleteData(image);
    // The texels are released first by PNG_DeleteData. The record itself came from the graphics
    // allocator in PNG_ReadFile, so it is returned there.
    vorn_FreeGraphicsMemory(image);
    return palette;
}
