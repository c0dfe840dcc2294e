// vorn-script-api: the handle API, the thin vorn_* layer through which
// applications and scripts load assets and draw, play and query them by
// handle. Every call resolves its handle afresh through the asset manager,
// so a bad handle meets the manager's default and error line.
#pragma once
#include "vorn-controller.h"
#include "vorn-types.h"
#include "vorn-util.h"
#include "vorn-zstr.h"

// What the generic getters and setters read or write. The handle is a sound
// for 0 to 3 and a texture for 4 to 9; 6 names nothing.
enum vornParameter
{
    SoundLooping = 0,
    SoundPaused = 1,
    SoundElapsedMs = 2,
    SoundStatus = 3,
    TextureWidth = 4,
    TextureHeight = 5,
    SpriteWidth = 7,
    SpriteHeight = 8,
    SpriteAspectRatio = 9,
};

// Functions with a name argument exist for C strings and for zstr (scripts
// get the zstr forms); the built-in-font vorn_DrawText for C strings lives
// with the 2D shapes.
void vorn_DrawText(const zstr& text, float x, float y, float fontSize, color32 color);
void vorn_DrawTextV(const char* text, const Vector2& position, float fontSize, color32 color);
void vorn_DrawTextV(const zstr& text, const Vector2& position, float fontSize, color32 color);
void vorn_DrawTextEx(TextureHandle font, const char* text, float x, float y, float fontSize, color32 color);
void vorn_DrawTextEx(TextureHandle font, const zstr& text, float x, float y, float fontSize, color32 color);
void vorn_DrawTextVEx(TextureHandle font, const char* text, const Vector2& position, float fontSize,
                      color32 color);
void vorn_DrawTextVEx(TextureHandle font, const zstr& text, const Vector2& position, float fontSize,
                      color32 color);

TextureHandle vorn_LoadTexture(const char* fileName);
TextureHandle vorn_LoadTexture(const zstr& fileName);
ImageHandle vorn_LoadPNG(const char* fileName);
// The type comes from the name's last three characters: wav, ogg or mp3.
SoundHandle vorn_LoadSound(const char* fileName);
SoundHandle vorn_LoadSound(const zstr& fileName);
PaletteHandle vorn_LoadPalette(const char* fileName);
PaletteHandle vorn_LoadPalette(const zstr& fileName);
SceneHandle vorn_LoadScene(const char* fileName);
SceneHandle vorn_LoadScene(const zstr& fileName);
ModelHandle vorn_LoadModel(const char* fileName);
ModelHandle vorn_LoadModel(const zstr& fileName);

void vorn_DrawTextureV(TextureHandle texture, const Vector2& position);
void vorn_DrawSceneV(SceneHandle scene, const Vector3& position, float scale, color32 color);
bool vorn_GetVector2(uint32_t handle, vornParameter parameter, Vector2& out);
void vorn_SetVector2(uint32_t handle, vornParameter parameter, const Vector2& value);

extern "C"
{
    // Enters the built-in palettes and makes "Default" the active one; the
    // asset manager must be started.
    void vorn_InitScriptApi(void);

    void vorn_SetTextureFilter(TextureHandle texture, TextureFilterMode mode);
    void vorn_SetTextureWrap(TextureHandle texture, TextureWrapMode mode);
    // A texture already cut is cut again. Sizes of 0 or below, cells larger
    // than the texture or more cells than a sprite index reaches are logged
    // and change nothing.
    void vorn_CreateFont(TextureHandle texture, int16_t characterWidth, int16_t characterHeight,
                         int8_t firstCharacter);
    void vorn_CreateSpriteAtlas(TextureHandle texture, int16_t spriteWidth, int16_t spriteHeight);
    void vorn_DrawTexture(TextureHandle texture, float x, float y);
    // Centred on (x, y) and turned about it.
    void vorn_DrawTextureEx(TextureHandle texture, float x, float y, float rotationDeg, float scale);
    // The position is truncated to 16 bits (wrapping); a position that is not
    // finite counts as 0.
    void vorn_DrawSprite(TextureHandle texture, uint16_t spriteIndex, float x, float y, color32 color);
    void vorn_DrawSpriteEx(TextureHandle texture, uint16_t spriteIndex, float x, float y, float scale,
                           color32 color);

    // These leave their translation, rotations and scale on the current
    // matrix: the caller saves and restores it when it needs to.
    void vorn_DrawModel(ModelHandle model, float x, float y, float z, float scale, color32 color);
    void vorn_DrawModelRotated(ModelHandle model, float x, float y, float z, float xdeg, float ydeg,
                               float zdeg, float scale, color32 color);
    void vorn_DrawScene(SceneHandle scene, float x, float y, float z, float scale, color32 color);

    PaletteHandle vorn_GetDefaultPalette(void);
    PaletteHandle vorn_GetDebugPalette(void);
    void vorn_SetPalette(PaletteHandle palette);
    color32 vorn_GetPaletteColor(PaletteHandle palette, uint8_t colorIndex);

    // Plays a paused sound on from where it stopped.
    void vorn_PlaySound(SoundHandle sound);
    void vorn_PauseSound(SoundHandle sound);
    void vorn_StopSound(SoundHandle sound);

    // A controller outside 0 to 3 gives false.
    bool vorn_IsButtonDown(int32_t controller, WiiButtons button);
    bool vorn_IsButtonPressed(int32_t controller, WiiButtons button);

    bool vorn_GetBool(uint32_t handle, vornParameter parameter);
    void vorn_SetBool(uint32_t handle, vornParameter parameter, bool value);
    int32_t vorn_GetInt(uint32_t handle, vornParameter parameter);
    void vorn_SetInt(uint32_t handle, vornParameter parameter, int32_t value);
    float vorn_GetFloat(uint32_t handle, vornParameter parameter);
    void vorn_SetFloat(uint32_t handle, vornParameter parameter, float value);
}
