// vorn-png-stb: PNG decoding through stb_image (its PNG decoder only,
// compiled here so its assertion hook reaches our handler), rows turned over
// so the bottom row comes first, pixel reads and the GL format maps.
#include "vorn/vorn-png.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-color.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"

#include <GL/gl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ASSERT(x) ((x) ? (void)0 : AssertFunctionPrint("source/cross/vorn-png-stb.cpp", __LINE__, #x))
#include <stb_image.h>

// Turns the decoder's top-first rows into bottom-first ones; false when the
// row buffer cannot be had.
static bool flipRows(uint8_t* pixels, int32_t width, int32_t height, int32_t channels)
{
    if (height < 2 || width <= 0 || channels <= 0)
        return true;
    size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    uint8_t* row = static_cast<uint8_t*>(malloc(rowBytes));
    if (row == nullptr)
        return false;
    for (int32_t i = 0; i < height / 2; i++)
    {
        uint8_t* top = pixels + static_cast<size_t>(i) * rowBytes;
        uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - i) * rowBytes;
        memcpy(row, top, rowBytes);
        memcpy(top, bottom, rowBytes);
        memcpy(bottom, row, rowBytes);
    }
    free(row);
    return true;
}

// The decoder reads the file through these, so that a failure can tell a
// file that ends early (the decoder asked for bytes past its end: its own
// reason then names whatever it made of the missing bytes) from a broken one.
struct PNGSource
{
    FILE* file;
    bool pastEnd;
};

static int readSource(void* user, char* data, int size)
{
    PNGSource* source = static_cast<PNGSource*>(user);
    size_t n = fread(data, 1, static_cast<size_t>(size), source->file);
    if (n == 0 && size > 0 && feof(source->file))
        source->pastEnd = true;
    return static_cast<int>(n);
}

static void skipSource(void* user, int n)
{
    fseek(static_cast<PNGSource*>(user)->file, n, SEEK_CUR);
}

static int sourceAtEnd(void* user)
{
    FILE* file = static_cast<PNGSource*>(user)->file;
    return feof(file) || ferror(file);
}

// The decoder's reason can quote bytes of the file (an unknown chunk's
// name): only printable characters reach the log.
static void logFailure(const char* path, const char* reason)
{
    char printable[64];
    size_t n = 0;
    for (; reason[n] != 0 && n + 1 < sizeof(printable); n++)
        printable[n] = reason[n] >= 0x20 && reason[n] < 0x7F ? reason[n] : '?';
    printable[n] = 0;
    Log_ErrorF("Could not read PNG file %s: %s\n", path, n > 0 ? printable : "corrupt data");
}

// Decodes a whole file; null with the reason logged.
static uint8_t* decodeFile(const char* path, int* width, int* height, int* channels)
{
    PNGSource source = {fopen(path, "rb"), false};
    if (source.file == nullptr)
    {
        logFailure(path, strerror(errno));
        return nullptr;
    }
    const stbi_io_callbacks callbacks = {readSource, skipSource, sourceAtEnd};
    uint8_t* pixels = stbi_load_from_callbacks(&callbacks, &source, width, height, channels, 0);
    fclose(source.file);
    if (pixels == nullptr)
    {
        const char* reason = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "";
        bool cut = source.pastEnd || strcmp(reason, "outofdata") == 0;
        logFailure(path, cut ? "the file ends early" : reason);
    }
    return pixels;
}

PNGFile* PNG_ReadFile(const char* path)
{
    Log_InfoF("Loading Png file %s\n", path);
    int width = 0;
    int height = 0;
    int channels = 0;
    uint8_t* pixels = decodeFile(path, &width, &height, &channels);
    if (pixels == nullptr)
        return nullptr;
    Log_InfoF("Loaded Png file w:%d h:%d channels:%d\n", width, height, channels);
    PNGFile* image = nullptr;
    if (flipRows(pixels, width, height, channels))
        image = static_cast<PNGFile*>(vorn_AllocateGraphicsMemory(sizeof(PNGFile)));
    if (image == nullptr)
    {
        Log_ErrorF("Out of memory while decoding PNG file %s\n", path);
        stbi_image_free(pixels);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->bytesPerPixel = channels;
    image->colorType = channels;
    image->texels = pixels;
    vorn_CacheFlushRange(pixels, static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                                     static_cast<uint64_t>(channels));
    return image;
}

void PNG_DeleteData(PNGFile* image)
{
    if (image->texels == nullptr)
        return;
    // Generated images and decoded ones both come from the one heap.
    stbi_image_free(image->texels);
    image->texels = nullptr;
}

const uint8_t* PNG_GetTexels(const PNGFile* image)
{
    return image->texels;
}

static const uint8_t* pixelAt(const PNGFile* image, int32_t x, int32_t y)
{
    int32_t index = x + y * image->width;
    return image->texels + static_cast<size_t>(index) * static_cast<size_t>(image->bytesPerPixel);
}

color32 PNG_GetRGBA(const PNGFile* image, int32_t x, int32_t y)
{
    const uint8_t* p = pixelAt(image, x, y);
    switch (image->colorType)
    {
    case 1:
        return Color_Create4b(p[0], p[0], p[0], 255);
    case 2:
        return Color_Create4b(p[0], p[0], p[0], p[1]);
    case 3:
        return Color_Create4b(p[0], p[1], p[2], 255);
    case 4:
        return Color_Create4b(p[0], p[1], p[2], p[3]);
    default:
        Log_Warning("Unsupported PNG color type\n");
        // Only a pixel wide enough holds three bytes to show.
        if (image->bytesPerPixel < 3)
            return Color_Create4b(0, 0, 0, 255);
        return Color_Create4b(p[0], p[1], p[2], 255);
    }
}

float PNG_GetGrayscale(const PNGFile* image, int32_t x, int32_t y)
{
    return static_cast<float>(pixelAt(image, x, y)[0]) / 255.0f;
}

uint32_t PNG_GetGLFormat(const PNGFile* image)
{
    return PNG_PNGtoGLFormat(static_cast<uint32_t>(image->colorType));
}

uint32_t PNG_GetGLInternalFormat(const PNGFile* image)
{
    return PNG_PNGtoGLInternalFormat(static_cast<uint32_t>(image->colorType));
}

uint32_t PNG_PNGtoGLFormat(uint32_t channels)
{
    switch (channels)
    {
    case 1:
        return GL_LUMINANCE;
    case 2:
        return GL_LUMINANCE_ALPHA;
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    default:
        Log_Warning("Unsupported PNG color type\n");
        return 0;
    }
}

uint32_t PNG_PNGtoGLInternalFormat(uint32_t channels)
{
    if (channels >= 1 && channels <= 4)
        return GL_UNSIGNED_BYTE;
    Log_Warning("Unsupported PNG color type\n");
    return 0;
}

uint32_t PNG_GLFormattoPNGFormat(uint32_t glFormat)
{
    switch (glFormat)
    {
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        Log_Warning("Unsupported GL format\n");
        return 0;
    }
}

PNGFile* PNG_GenerateColorImage(color32 color)
{
    PNGFile* image = static_cast<PNGFile*>(vorn_AllocateGeneralMemory(sizeof(PNGFile)));
    uint8_t* pixels = static_cast<uint8_t*>(vorn_AllocateGeneralMemory(16));
    if (image == nullptr || pixels == nullptr)
        AssertFunctionPrint("source/cross/vorn-png-stb.cpp", __LINE__, "Out of memory for a color image");
    for (int32_t i = 0; i < 4; i++)
    {
        pixels[i * 4 + 0] = static_cast<uint8_t>(color >> 24);
        pixels[i * 4 + 1] = static_cast<uint8_t>(color >> 16);
        pixels[i * 4 + 2] = static_cast<uint8_t>(color >> 8);
        pixels[i * 4 + 3] = static_cast<uint8_t>(color);
    }
    image->width = 2;
    image->height = 2;
    image->bytesPerPixel = 4;
    image->colorType = 4;
    image->texels = pixels;
    return image;
}
