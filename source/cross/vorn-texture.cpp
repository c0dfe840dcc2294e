// vorn-texture: Texture records, their GL uploads from PNG images and pixel
// arrays, the stock textures (checkerboard, one colour, noise), filter and
// wrap modes, and whole-texture quads.
#include "vorn/vorn-texture.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"

#include <GL/gl.h>

#ifndef GL_MIRRORED_REPEAT
#define GL_MIRRORED_REPEAT 0x8370
#endif

// AssertFunctionPrint reports this path together with the line of the failed allocation.
static const char* const SourcePath = "source/cross/vorn-texture.cpp";

static Texture* newRecord(void)
{
    Texture* texture = static_cast<Texture*>(vorn_AllocateGraphicsMemory(sizeof(Texture)));
    if (texture == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for a texture record");
    texture->atlas = nullptr;
    texture->aspect = 1.0f;
    texture->width = 0;
    texture->height = 0;
    texture->format = 0;
    // Until an upload or Texture_SetGLName fills it, glName stays 0, which is GL's default texture
    // rather than a generated name.
    texture->glName = 0;
    return texture;
}

// No mipmap levels are ever built, so a mipmapped minifying filter would
// leave the texture incomplete (and GL refuses it for magnifying): such modes
// use the filter they apply inside one level.
static GLint levelFilter(uint32_t mode)
{
    // For example, a mode that maps to GL_LINEAR_MIPMAP_NEAREST comes back as GL_LINEAR.
    switch (TextureFilterToGLFilter(mode))
    {
    case GL_NEAREST:
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
        return GL_NEAREST;
    default:
        return GL_LINEAR;
    }
}

// Every upload goes through here. The whole client pixel-store state is set
// and put back, since a script may have changed row length, skips or
// alignment through its GL binding and the upload must read exactly the
// caller's tightly packed pixels.
static GLuint upload(GLint internalFormat, uint32_t width, uint32_t height, uint32_t glFormat,
                     uint32_t glType, const void* pixels, GLint filter)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    GLuint name = 0;
    glGenTextures(1, &name);
    // On return, the new texture is left bound to GL_TEXTURE_2D.
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Both axes clamp until Texture_SetWrapMode changes them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Only level 0 is defined, which matches the single-level filters that levelFilter returns.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                 0, glFormat, glType, pixels);
    // glTexImage2D has already copied the pixels by this point, so the caller may free them once
    // the saved pixel-store state is restored.
    glPopClientAttrib();
    return name;
}

uint32_t PixelsToOpenGL(uint32_t width, uint32_t height, const void* pixels, uint32_t glFormat,
                        uint32_t glType)
{
    // The internal format is taken from the pixel format, and filtering is always nearest.
    return upload(static_cast<GLint>(glFormat), width, height, glFormat, glType, pixels, GL_NEAREST);
}

Texture* Texture_Create(void)
{
    return newRecord();
}

void Texture_Destroy(Texture* texture)
{
    vorn_FreeGraphicsMemory(texture);
}

Texture* Texture_LoadFile(const char* path, TextureFilterMode filter)
{
    Log_InfoF("Loading image %s\n", path);
    PNGFile* image = PNG_ReadFile(path);
    // A missing or unreadable file yields the 8x8 checkerboard instead of null, so a texture is
    // returned either way.
    if (image == nullptr)
        return Texture_GenerateCheckerBoard();
    Texture* texture = Texture_LoadPNG(image, filter);
    Log_InfoF("Loaded image to texture size %d %d\n", texture->width, texture->height);
    // GL holds its own copy after the upload, so the decoded image is freed here.
    PNG_DeleteData(image);
    vorn_FreeGraphicsMemory(image);
    return texture;
}

Texture* Texture_LoadPNG(const PNGFile* image, TextureFilterMode filter)
{
    if (image == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Texture_LoadPNG got nullptr for png\n");
    Texture* texture = newRecord();
    texture->glName = upload(image->bytesPerPixel, static_cast<uint32_t>(image->width),
                             static_cast<uint32_t>(image->height), PNG_GetGLFormat(image),
                             PNG_GetGLInternalFormat(image), PNG_GetTexels(image), levelFilter(filter));
    texture->width = image->width;
    texture->height = image->height;
    texture->format = image->colorType - 1;
    // Width over height: a 256x128 image gets an aspect of 2.
    texture->aspect = static_cast<float>(image->width) / static_cast<float>(image->height);
    return texture;
}

// Wraps a texture name made elsewhere; the aspect and atlas keep their previous values.
void Texture_SetGLName(Texture* texture, uint32_t glName, int32_t width, int32_t height, int32_t format)
{
    texture->glName = glName;
    texture->width = width;
    texture->height = height;
    texture->format = format;
}

static int32_t formatOf(uint32_t glFormat)
{
    switch (glFormat)
    {
    case GL_RGB:
        return ColorFormatRGB;
    case GL_LUMINANCE:
        return ColorFormatGray;
    case GL_LUMINANCE_ALPHA:
        return ColorFormatGrayAlpha;
    // Any other pixel format is recorded as RGBA.
    default:
        return ColorFormatRGBA;
    }
}

Texture* Texture_CreateFromArray(uint32_t width, uint32_t height, const void* pixels, uint32_t glFormat,
                                 uint32_t glType)
{
    Texture* texture = newRecord();
    texture->glName = PixelsToOpenGL(width, height, pixels, glFormat, glType);
    texture->width = static_cast<int32_t>(width);
    texture->height = static_cast<int32_t>(height);
    texture->format = formatOf(glFormat);
    return texture;
}

Texture* Texture_GenerateCheckerBoard(void)
{
    uint8_t pixels[8 * 8 * 2];
    for (int y = 0; y < 8; y++)
    {
        for (int x = 0; x < 8; x++)
        {
            // Each texel is two bytes, luminance then alpha. The squares alternate by the parity
            // of x + y, so (0,0) is white and (1,0) is black, and alpha 255 makes every texel
            // opaque.
            pixels[(y * 8 + x) * 2] = (x + y) % 2 == 0 ? 255 : 0;
            pixels[(y * 8 + x) * 2 + 1] = 255;
        }
    }
    // PixelsToOpenGL filters with nearest, so the squares keep hard edges when stretched.
    return Texture_CreateFromArray(8, 8, pixels, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE);
}

static uint8_t* generalBuffer(uint64_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(vorn_AllocateGeneralMemory(size));
    if (bytes == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for generated texture pixels");
    return bytes;
}

Texture* Texture_GenerateColorTexture(color32 color)
{
    // Four texels in a 2x2 grid, 3 bytes each.
    uint8_t* pixels = generalBuffer(12);
    for (int i = 0; i < 4; i++)
    {
        // The top three bytes of the colour become red, green and blue, and the lowest byte is not
        // used: 0xFF800000 gives 255, 128, 0.
        pixels[i * 3 + 0] = static_cast<uint8_t>(color >> 24);
        pixels[i * 3 + 1] = static_cast<uint8_t>(color >> 16);
        pixels[i * 3 + 2] = static_cast<uint8_t>(color >> 8);
    }
    // Each row is 6 bytes, not a multiple of 4, and it is read correctly only because upload sets
    // the unpack alignment to 1.
    Texture* texture = Texture_CreateFromArray(2, 2, pixels, GL_RGB, GL_UNSIGNED_BYTE);
    vorn_FreeGeneralMemory(pixels);
    return texture;
}

Texture* Texture_GenerateNoiseTexture(uint16_t width, uint16_t height, int32_t seed)
{
    // One byte per texel. The product is taken in 64 bits, so even 65535 by 65535 does not
    // overflow.
    uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint8_t* pixels = generalBuffer(size);
    // The generator is seeded before any value is drawn, so the texels depend on seed.
    Random_SetSeed(seed);
    for (uint64_t i = 0; i < size; i++)
        pixels[i] = static_cast<uint8_t>(Random_FloatNormalized() * 255.0f);
    Texture* texture = Texture_CreateFromArray(width, height, pixels, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    vorn_FreeGeneralMemory(pixels);
    return texture;
}

void Texture_SetFilterMode(Texture* texture, uint32_t mode)
{
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    // The same single-level filter is used for minifying and magnifying. Afterwards 0 is left
    // bound, as in Texture_SetWrapMode.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levelFilter(mode));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, levelFilter(mode));
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture_SetWrapMode(Texture* texture, uint32_t mode)
{
    GLint wrap = static_cast<GLint>(TextureWrapToGLWrap(mode));
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    // The same wrap mode applies to both axes.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture_DrawRectF(const Texture* texture, RectF rect)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    // White, so that a colour left current by earlier drawing, such as a sprite's, does not tint
    // the texture.
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    // rect.y is the top edge, the quad spans y - h to y, and texture coordinate t = 0 lies on the
    // bottom edge. For the rect (10, 50, 20, 30), the corners run from (10, 20) to (30, 50).
    glVertex2f(rect.x, rect.y - rect.h);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(rect.x + rect.w, rect.y - rect.h);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(rect.x + rect.w, rect.y);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(rect.x, rect.y);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void Texture_Draw(const Texture* texture, float x, float y, float scale)
{
    // The scale multiplies the current matrix, so it applies to x and y as well as to the
    // texture's pixel size, and it remains in the matrix when the call returns.
    glScalef(scale, scale, 1.0f);
    Texture_DrawRectF(
        texture, RectF_Create(x, y, static_cast<float>(texture->width), static_cast<float>(texture->height)));
}
