// vorn-script-api: the vorn_* handle functions. Each one resolves its handle
// through the asset manager and hands the object to the module that does the
// work; values a script can pass (any handle, any controller number, any
// float) are made safe here before they reach code that trusts them.
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-model.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-sprite.h"
#include "vorn/vorn-spriteatlas.h"

#include <GL/gl.h>
#include <math.h>

// Both handles stay handle 0 until vorn_InitScriptApi loads the real palettes, so
// vorn_GetDefaultPalette and vorn_GetDebugPalette return handle 0 if a script asks before init.
static PaletteHandle s_defaultPaletteHandle = Handle_CreatePalette(0);
static PaletteHandle s_debugPaletteHandle = Handle_CreatePalette(0);
// Null until vorn_InitScriptApi runs; after that only vorn_SetPalette changes it, to whatever the
// asset manager resolves the given handle to.
static Palette* s_activePalette = nullptr;

// A sprite index is 16 bits wide: a cut into more cells leaves cells that
// no script can name.
static const int32_t MaxSpriteCells = 65536;

// Both palette handles must be loaded before the active palette is resolved, because the active
// palette is looked up through the default handle.
extern "C" void vorn_InitScriptApi(void)
{
    s_defaultPaletteHandle = AssetManager_LoadDefaultPalette();
    s_debugPaletteHandle = AssetManager_LoadDebugPalette();
    s_activePalette = AssetManager_GetPalette(s_defaultPaletteHandle);
}

// ---- Text

void vorn_DrawText(const zstr& text, float x, float y, float fontSize, color32 color)
{
    // Every zstr and Vector2 text overload reduces to the char* form that takes x and y, so that
    // one function does the drawing for all of them.
    vorn_DrawText(Zstr_Chars(&text), x, y, fontSize, color);
}

void vorn_DrawTextV(const char* text, const Vector2& position, float fontSize, color32 color)
{
    vorn_DrawText(text, position.x, position.y, fontSize, color);
}

void vorn_DrawTextV(const zstr& text, const Vector2& position, float fontSize, color32 color)
{
    vorn_DrawText(Zstr_Chars(&text), position.x, position.y, fontSize, color);
}

void vorn_DrawTextEx(TextureHandle font, const char* text, float x, float y, float fontSize, color32 color)
{
    // Texture_DrawText takes the colour before the text and the position, unlike the script-facing
    // order; the overloads below all end here.
    Texture_DrawText(AssetManager_GetTexture(font), color, text, x, y, fontSize);
}

void vorn_DrawTextEx(TextureHandle font, const zstr& text, float x, float y, float fontSize, color32 color)
{
    vorn_DrawTextEx(font, Zstr_Chars(&text), x, y, fontSize, color);
}

void vorn_DrawTextVEx(TextureHandle font, const char* text, const Vector2& position, float fontSize,
                      color32 color)
{
    vorn_DrawTextEx(font, text, position.x, position.y, fontSize, color);
}

void vorn_DrawTextVEx(TextureHandle font, const zstr& text, const Vector2& position, float fontSize,
                      color32 color)
{
    vorn_DrawTextEx(font, Zstr_Chars(&text), position.x, position.y, fontSize, color);
}

// ---- Loading

TextureHandle vorn_LoadTexture(const char* fileName)
{
    return AssetManager_LoadTexture(fileName);
}

TextureHandle vorn_LoadTexture(const zstr& fileName)
{
    return AssetManager_LoadTexture(Zstr_Chars(&fileName));
}

ImageHandle vorn_LoadPNG(const char* fileName)
{
    return AssetManager_LoadPNG(fileName);
}

// The last three characters pick the player; no dot is needed. -1 when
// they name none.
static int32_t soundTypeOf(const zstr* name)
{
    // Worked example: "song.ogg" has length 8, so the tail starts at index 5 and reads "ogg",
    // giving SoundTypeOgg.
    size_t length = Zstr_Length(name);
    // Fewer than three characters cannot hold an ending, and reading tail[0..2] would go before
    // the start of the text.
    if (length < 3)
        return -1;
    const char* tail = Zstr_Chars(name) + length - 3;
    static const struct
    {
        const char* ending;
        SoundType type;
    } Endings[] = {{"wav", SoundTypeWav}, {"ogg", SoundTypeOgg}, {"mp3", SoundTypeMp3}};
    // The match is byte for byte and case-sensitive, so "SONG.OGG" matches no ending and returns
    // -1.
    for (const auto& e : Endings)
        if (tail[0] == e.ending[0] && tail[1] == e.ending[1] && tail[2] == e.ending[2])
            return e.type;
    return -1;
}

// The C string is copied into a zstr only to reuse soundTypeOf and its length check. The copy is
// released before the asset manager is called, because only the original pointer is passed on.
SoundHandle vorn_LoadSound(const char* fileName)
{
    // A heap copy that failed comes back empty and so counts as unsupported.
    zstr copy = Zstr_FromCString(fileName);
    int32_t type = soundTypeOf(&copy);
    Zstr_Release(&copy);
    // An unknown ending never reaches the asset manager; the caller gets InvalidHandle and one
    // error line.
    if (type < 0)
    {
        // A null name is printed as "(null)" because passing null to %s is undefined.
        Log_ErrorF("LoadSound unsupported file type on %s\n", fileName != nullptr ? fileName : "(null)");
        return InvalidHandle;
    }
    // By this point type is 0 or more, so the cast to unsigned keeps its value.
    return AssetManager_LoadSound(fileName, static_cast<uint32_t>(type));
}

SoundHandle vorn_LoadSound(const zstr& fileName)
{
    // This goes through the char* overload so that zstr names get the same ending check and error
    // line.
    return vorn_LoadSound(Zstr_Chars(&fileName));
}

PaletteHandle vorn_LoadPalette(const char* fileName)
{
    return AssetManager_LoadPalette(fileName);
}

PaletteHandle vorn_LoadPalette(const zstr& fileName)
{
    return AssetManager_LoadPalette(Zstr_Chars(&fileName));
}

SceneHandle vorn_LoadScene(const char* fileName)
{
    return AssetManager_LoadScene(fileName);
}

SceneHandle vorn_LoadScene(const zstr& fileName)
{
    return AssetManager_LoadScene(Zstr_Chars(&fileName));
}

ModelHandle vorn_LoadModel(const char* fileName)
{
    return AssetManager_LoadModel(fileName);
}

ModelHandle vorn_LoadModel(const zstr& fileName)
{
    return AssetManager_LoadModel(Zstr_Chars(&fileName));
}

// ---- Textures and sprites

extern "C" void vorn_SetTextureFilter(TextureHandle texture, TextureFilterMode mode)
{
    // A handle that resolves to null is ignored, with no error line from here.
    Texture* t = AssetManager_GetTexture(texture);
    if (t != nullptr)
        Texture_SetFilterMode(t, mode);
}

extern "C" void vorn_SetTextureWrap(TextureHandle texture, TextureWrapMode mode)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (t != nullptr)
        Texture_SetWrapMode(t, mode);
}

// Script sizes are checked before the atlas code, which asserts on them.
// The atlas code reads texture sizes as 16-bit values, so larger textures
// cannot be cut either.
static bool cellsFit(const char* caller, TextureHandle handle, const Texture* texture, int16_t width,
                     int16_t height)
{
    if (texture == nullptr)
        return false;
    // A bad handle stands for the shared white default (the error line is
    // out already): cutting it would change what every bad handle draws.
    if (handle != Handle_CreateTexture(0) && texture == AssetManager_GetTexture(Handle_CreateTexture(0)))
        return false;
    // A width or height of 0 or less fails before the divisions, because && stops early. Example:
    // a 128x64 texture cut into 8x8 cells gives 16*8 = 128 cells and fits. A 512x256 texture cut
    // into 1x1 cells gives 131072 cells, which is more than MaxSpriteCells, so it is rejected.
    bool fits = width > 0 && height > 0 && texture->width <= INT16_MAX && texture->height <= INT16_MAX &&
                width <= texture->width && height <= texture->height &&
                (texture->width / width) * (texture->height / height) <= MaxSpriteCells;
    // One error line for each rejected call, naming the script function that asked, so the script
    // author can find the call.
    if (!fits)
        Log_ErrorF("%s: cells of %d by %d do not fit texture %u of %d by %d\n", caller, width, height,
                   static_cast<unsigned>(handle), texture->width, texture->height);
    return fits;
}

// Reloading a script runs its init again on the same textures: a texture
// that already has an atlas is cut anew instead of mapped twice.
static void cutTexture(Texture* texture, int16_t width, int16_t height, int8_t firstCharacter)
{
    if (texture->atlas != nullptr)
        SpriteAtlas_Bind(texture, width, height, firstCharacter);
    else
        SpriteAtlas_MapSimple(texture, width, height, firstCharacter);
}

// Fonts and sprite atlases share cellsFit and cutTexture. A font passes its firstCharacter on;
// vorn_CreateSpriteAtlas passes 0.
extern "C" void vorn_CreateFont(TextureHandle texture, int16_t characterWidth, int16_t characterHeight,
                                int8_t firstCharacter)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (cellsFit("vorn_CreateFont", texture, t, characterWidth, characterHeight))
        cutTexture(t, characterWidth, characterHeight, firstCharacter);
}

extern "C" void vorn_CreateSpriteAtlas(TextureHandle texture, int16_t spriteWidth, int16_t spriteHeight)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (cellsFit("vorn_CreateSpriteAtlas", texture, t, spriteWidth, spriteHeight))
        cutTexture(t, spriteWidth, spriteHeight, 0);
}

extern "C" void vorn_DrawTexture(TextureHandle texture, float x, float y)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (t != nullptr)
        Texture_Draw(t, x, y, 1.0f);
}

void vorn_DrawTextureV(TextureHandle texture, const Vector2& position)
{
    vorn_DrawTexture(texture, position.x, position.y);
}

extern "C" void vorn_DrawTextureEx(TextureHandle texture, float x, float y, float rotationDeg, float scale)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (t == nullptr)
        return;
    // Integer halves: a 33-pixel width gives an offset of 16. The offset is drawn relative to the
    // translated and rotated origin, so the rotation turns about (x, y) and not about the
    // texture's corner.
    int32_t halfWidth = t->width / 2;
    int32_t halfHeight = t->height / 2;
    // The push and pop restore the matrix, so the translate and rotate here do not carry over to
    // later draws.
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glRotatef(rotationDeg, 0.0f, 0.0f, 1.0f);
    Texture_Draw(t, static_cast<float>(-halfWidth), static_cast<float>(halfHeight), scale);
    glPopMatrix();
}

// Truncation toward zero, then the low 16 bits. Converting a float outside
// the integer range is undefined, so the wrap is done in floating point
// (fmod is exact) and a value that is not finite becomes 0.
static int16_t narrowPosition(float value)
{
    // Worked values: 70000.7 truncates to 70000, and fmod gives 4464. -1.5 becomes -1, and fmod
    // keeps -1, so the result is -1. 40000 stays 40000, which is 65535 or less, and becomes -25536
    // as int16.
    if (!isfinite(value))
        return 0;
    double wrapped = fmod(trunc(static_cast<double>(value)), 65536.0);
    // Going through int32 and then uint16 keeps the low 16 bits of the wrapped value. Positions
    // from 32768 to 65535 come out negative.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(wrapped)));
}

extern "C" void vorn_DrawSprite(TextureHandle texture, uint16_t spriteIndex, float x, float y, color32 color)
{
    // A plain sprite draw is the Ex draw at scale 1, so the position narrowing below covers both.
    vorn_DrawSpriteEx(texture, spriteIndex, x, y, 1.0f, color);
}

extern "C" void vorn_DrawSpriteEx(TextureHandle texture, uint16_t spriteIndex, float x, float y, float scale,
                                  color32 color)
{
    Texture* t = AssetManager_GetTexture(texture);
    if (t != nullptr)
        Texture_DrawSprite(t, spriteIndex, narrowPosition(x), narrowPosition(y), color, scale);
}

// ---- Models and scenes

static void drawModel(Model* model, float scale, color32 color)
{
    // The script's colour is set only for a model without a material; a model with one is drawn
    // without this function touching the GL colour.
    if (model->material == nullptr)
        vorn_glColor32(color);
    Model_DrawScaled(model, scale);
}

extern "C" void vorn_DrawModel(ModelHandle model, float x, float y, float z, float scale, color32 color)
{
    Model* m = AssetManager_GetModel(model);
    if (m == nullptr)
        return;
    // The translation goes onto the current matrix with no push or pop, so it stays in effect
    // after the call returns.
    glTranslatef(x, y, z);
    drawModel(m, scale, color);
}

extern "C" void vorn_DrawModelRotated(ModelHandle model, float x, float y, float z, float xdeg, float ydeg,
                                      float zdeg, float scale, color32 color)
{
    Model* m = AssetManager_GetModel(model);
    if (m == nullptr)
        return;
    // Like vorn_DrawModel, this changes the current matrix and leaves it changed. The rotations
    // are applied about X, then Y, then Z, and a zero angle adds no rotation.
    glTranslatef(x, y, z);
    // A NaN angle compares unequal to 0 and so is passed on.
    if (xdeg != 0.0f)
        glRotatef(xdeg, 1.0f, 0.0f, 0.0f);
    if (ydeg != 0.0f)
        glRotatef(ydeg, 0.0f, 1.0f, 0.0f);
    if (zdeg != 0.0f)
        glRotatef(zdeg, 0.0f, 0.0f, 1.0f);
    drawModel(m, scale, color);
}

extern "C" void vorn_DrawScene(SceneHandle scene, float x, float y, float z, float scale, color32)
{
    Scene* s = AssetManager_GetScene(scene);
    if (s == nullptr)
        return;
    // As with the models, the translation stays on the current matrix after the call.
    glTranslatef(x, y, z);
    Scene_DrawScaled(s, scale);
}

void vorn_DrawSceneV(SceneHandle scene, const Vector3& position, float scale, color32 color)
{
    vorn_DrawScene(scene, position.x, position.y, position.z, scale, color);
}

// ---- Palettes

extern "C" PaletteHandle vorn_GetDefaultPalette(void)
{
    return s_defaultPaletteHandle;
}

extern "C" PaletteHandle vorn_GetDebugPalette(void)
{
    return s_debugPaletteHandle;
}

extern "C" void vorn_SetPalette(PaletteHandle palette)
{
    // Whatever the asset manager resolves the handle to is stored, with no check here.
    s_activePalette = AssetManager_GetPalette(palette);
}

extern "C" color32 vorn_GetPaletteColor(PaletteHandle palette, uint8_t colorIndex)
{
    Palette* p = AssetManager_GetPalette(palette);
    // Only before the asset manager starts is there no palette at all.
    return Palette_GetColor(p != nullptr ? p : Palette_GetDefault(), colorIndex);
}

// ---- Sounds

extern "C" void vorn_PlaySound(SoundHandle sound)
{
    // A paused sound resumes from where it stopped. Any other status goes to Audio_PlaySound.
    Sound* s = AssetManager_GetSound(sound);
    if (Audio_GetSoundStatus(s) == Paused)
        Audio_ResumeSound(s);
    else
        Audio_PlaySound(s);
}

extern "C" void vorn_PauseSound(SoundHandle sound)
{
    Audio_PauseSound(AssetManager_GetSound(sound));
}

extern "C" void vorn_StopSound(SoundHandle sound)
{
    Audio_StopSound(AssetManager_GetSound(sound));
}

// ---- Buttons

static const WiiController* scriptController(int32_t controller)
{
    // The cast turns a negative number into a large unsigned one, so a single compare accepts only
    // 0 to 3. For example, -1 becomes 4294967295 and gets null.
    if (static_cast<uint32_t>(controller) > 3)
        return nullptr;
    return vorn_GetController(controller);
}

extern "C" bool vorn_IsButtonDown(int32_t controller, WiiButtons button)
{
    const WiiController* c = scriptController(controller);
    // No controller reads as "not held", so a script's out-of-range number quietly gives false.
    return c != nullptr && WiiController_ButtonHeld(c, button);
}

extern "C" bool vorn_IsButtonPressed(int32_t controller, WiiButtons button)
{
    const WiiController* c = scriptController(controller);
    return c != nullptr && WiiController_ButtonPress(c, button);
}

// ---- Parameters

extern "C" bool vorn_GetBool(uint32_t handle, vornParameter parameter)
{
    // Only SoundLooping and SoundPaused have a result; every other parameter logs an error and
    // returns false.
    if (parameter == SoundLooping)
    {
        Sound* s = AssetManager_GetSound(handle);
        return s != nullptr && Sound_GetLooping(s);
    }
    if (parameter == SoundPaused)
    {
        Sound* s = AssetManager_GetSound(handle);
        return s != nullptr && Audio_GetSoundStatus(s) == Paused;
    }
    Log_ErrorF("vorn_GetBool no result for parameter %d\n", parameter);
    return false;
}

extern "C" void vorn_SetBool(uint32_t handle, vornParameter parameter, bool value)
{
    if (parameter == SoundLooping)
    {
        // A bad handle stands for the shared empty sound (the error line is
        // out already): a flag set on it would show through every bad handle.
        Sound* s = AssetManager_GetSound(handle);
        // Example: an unknown handle 7 resolves to the same sound as handle 0, so it is skipped.
        // Handle 0 itself is allowed through.
        if (handle == Handle_CreateSound(0) || s != AssetManager_GetSound(Handle_CreateSound(0)))
            Sound_SetLooping(s, value);
        return;
    }
    Log_ErrorF("vorn_SetBool no action for parameter %d\n", parameter);
}

static int32_t textureInt(uint32_t handle, vornParameter parameter)
{
    const Texture* t = AssetManager_GetTexture(handle);
    // A texture that resolves to null gives 0 for every size.
    if (t == nullptr)
        return 0;
    if (parameter == TextureWidth)
        return t->width;
    if (parameter == TextureHeight)
        return t->height;
    // A texture never cut into cells has no atlas, so its sprite sizes read as 0.
    if (t->atlas == nullptr)
        return 0;
    // Only the four texture parameters reach this function, so anything other than SpriteWidth
    // here is SpriteHeight.
    return parameter == SpriteWidth ? t->atlas->cellWidth : t->atlas->cellHeight;
}

extern "C" int32_t vorn_GetInt(uint32_t handle, vornParameter parameter)
{
    switch (parameter)
    {
    case SoundElapsedMs:
        return static_cast<int32_t>(Audio_GetSoundElapsedMs(AssetManager_GetSound(handle)));
    case SoundStatus:
        // The status is returned as its enumeration's integer value, so a script compares it
        // against those values.
        return Audio_GetSoundStatus(AssetManager_GetSound(handle));
    case TextureWidth:
    case TextureHeight:
    case SpriteWidth:
    case SpriteHeight:
        return textureInt(handle, parameter);
    default:
        Log_ErrorF("vorn_GetInt no result for parameter %d\n", parameter);
        return 0;
    }
}

extern "C" void vorn_SetInt(uint32_t handle, vornParameter parameter, int32_t value)
{
    if (parameter == SoundElapsedMs)
    {
        Audio_SetSoundElapsedMs(AssetManager_GetSound(handle), static_cast<uint32_t>(value));
        return;
    }
    Log_ErrorF("vorn_SetInt no action for parameter %d\n", parameter);
}

extern "C" float vorn_GetFloat(uint32_t handle, vornParameter parameter)
{
    if (parameter == SpriteAspectRatio)
    {
        const Texture* t = AssetManager_GetTexture(handle);
        // The aspect is 0 when the handle gives no texture or the texture has no atlas.
        return t != nullptr && t->atlas != nullptr ? t->atlas->aspect : 0.0f;
    }
    Log_ErrorF("vorn_GetFloat no result for parameter %d\n", parameter);
    return 0.0f;
}

extern "C" void vorn_SetFloat(uint32_t, vornParameter, float) {}

bool vorn_GetVector2(uint32_t, vornParameter, Vector2&)
{
    return false;
}

void vorn_SetVector2(uint32_t, vornParameter, const Vector2&) {}
