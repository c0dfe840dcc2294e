// vorn-assetmanager: the registry of everything loaded from files. One table
// per kind (textures, sounds, decoded images, palettes, scenes, models); a
// load by path is done once and answered with a typed handle, a getter turns
// the handle back into the record and answers a bad one with a default.
// Nothing is ever removed.
#pragma once
#include "vorn-dynamicarray.h"
#include "vorn-types.h"
#include "vorn-zstr.h"

struct Texture;
struct Sound;
struct PNGFile;
struct Palette;
struct Scene;
struct Model;

// The six records share one layout: the loaded object and the path it was
// loaded under (empty for a start-up default, a fixed name for a built-in
// palette). Neither is owned: both live until the process ends.
struct TextureAsset
{
    Texture* object;
    zstr name;
};
struct SoundAsset
{
    Sound* object;
    zstr name;
};
struct ImageAsset
{
    PNGFile* object;
    zstr name;
};
struct PaletteAsset
{
    Palette* object;
    zstr name;
};
struct SceneAsset
{
    Scene* object;
    zstr name;
};
struct ModelAsset
{
    Model* object;
    zstr name;
};

DYNAMIC_ARRAY_DECLARE(TextureAsset)
DYNAMIC_ARRAY_DECLARE(SoundAsset)
DYNAMIC_ARRAY_DECLARE(ImageAsset)
DYNAMIC_ARRAY_DECLARE(PaletteAsset)
DYNAMIC_ARRAY_DECLARE(SceneAsset)
DYNAMIC_ARRAY_DECLARE(ModelAsset)

struct AssetManager
{
    uint64_t loadedBytes; // running total of loaded data; written, never reported
    DynamicArray* textureAssets;
    DynamicArray* soundAssets;
    DynamicArray* imageAssets;
    DynamicArray* paletteAssets;
    DynamicArray* sceneAssets;
    DynamicArray* modelAssets;
};

// A handle's index is 16 bits wide: a table can address this many entries.
static const uint64_t AssetTableLimit = 65536;

extern "C"
{
    // Needs the window's GL context: the default texture is a GL texture.
    void AssetManager_Init(void);

    TextureHandle AssetManager_LoadTexture(const char* path);
    ImageHandle AssetManager_LoadPNG(const char* path);
    // The sound table matches on the path alone, whatever the type.
    SoundHandle AssetManager_LoadSound(const char* path, uint32_t type);
    PaletteHandle AssetManager_LoadPalette(const char* path);
    PaletteHandle AssetManager_LoadDefaultPalette(void);
    PaletteHandle AssetManager_LoadDebugPalette(void);
    bool AssetManager_HasPalette(const char* name);
    SceneHandle AssetManager_LoadScene(const char* path);
    ModelHandle AssetManager_LoadModel(const char* path);

    // A bad handle logs and gives entry 0 (null for scenes and models, and
    // for every kind before AssetManager_Init).
    Texture* AssetManager_GetTexture(TextureHandle handle);
    Sound* AssetManager_GetSound(SoundHandle handle);
    Palette* AssetManager_GetPalette(PaletteHandle handle);
    Scene* AssetManager_GetScene(SceneHandle handle);
    Model* AssetManager_GetModel(ModelHandle handle);

    void AssetManager_PrintLoadedTextures(void);

    TextureAsset* AssetManager_CreateTextureAsset(TextureAsset* asset, Texture* object, const char* name);
    SoundAsset* AssetManager_CreateSoundAsset(SoundAsset* asset, Sound* object, const char* name);
    ImageAsset* AssetManager_CreateImageAsset(ImageAsset* asset, PNGFile* object, const char* name);
    PaletteAsset* AssetManager_CreatePaletteAsset(PaletteAsset* asset, Palette* object, const char* name);
    SceneAsset* AssetManager_CreateSceneAsset(SceneAsset* asset, Scene* object, const char* name);
    ModelAsset* AssetManager_CreateModelAsset(ModelAsset* asset, Model* object, const char* name);
}

// Counts the texture's sprite-atlas coordinate list into the manager's bytes.
void AssetManager_LoadFont(AssetManager* manager, Texture* texture);
