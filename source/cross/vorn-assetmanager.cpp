// vorn-assetmanager: the six asset tables with their start-up defaults, the
// load-once-by-path rule, typed handles and the getters that answer a bad
// handle with a default instead of reading outside a table.
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-fbx.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-png.h"
#include "vorn/vorn-texture.h"

#include <stddef.h>
#include <string.h>

// Keeps six tables of loaded assets (textures, sounds, images, palettes, scenes and models), each
// record holding an object pointer and the path it was loaded under, and answers loads and lookups
// with handles that carry a type above bit 16 and a 16-bit table index below it. AssetManager_Init
// must run first: it creates the tables and puts a default in the texture, sound and image tables
// and the two built-in palettes in the palette table, so entry 0 can stand in for a bad handle. A
// load first looks for the exact path and returns the handle it already has, refuses when the
// table is missing or full, and otherwise calls the loader, adds an estimate of the asset's size
// to loadedBytes and appends the record. The texture, sound and palette getters answer a bad
// handle with entry 0, and the scene and model getters answer it with null.
static const char* const SourcePath = "source/cross/vorn-assetmanager.cpp";

DYNAMIC_ARRAY_DEFINE(TextureAsset, "source/cross/vorn-assetmanager.cpp")
DYNAMIC_ARRAY_DEFINE(SoundAsset, "source/cross/vorn-assetmanager.cpp")
DYNAMIC_ARRAY_DEFINE(ImageAsset, "source/cross/vorn-assetmanager.cpp")
DYNAMIC_ARRAY_DEFINE(PaletteAsset, "source/cross/vorn-assetmanager.cpp")
DYNAMIC_ARRAY_DEFINE(SceneAsset, "source/cross/vorn-assetmanager.cpp")
DYNAMIC_ARRAY_DEFINE(ModelAsset, "source/cross/vorn-assetmanager.cpp")

static AssetManager m_manager;

// The six records share one layout, so the table walks below read the
// object and the name at the same offsets in each of them.
static_assert(offsetof(TextureAsset, name) == offsetof(ModelAsset, name) &&
                  sizeof(TextureAsset) == sizeof(ModelAsset),
              "asset records share one layout");
// The table walks below use the texture record's size and name offset for every one of the six
// tables.
static const size_t RecordSize = sizeof(TextureAsset);
static const size_t NameOffset = offsetof(TextureAsset, name);

// Init creates the texture table before any other, so its pointer stands for the whole manager;
// before Init the static record leaves it null.
static bool isInitialized(void)
{
    return m_manager.textureAssets != nullptr;
}

// Byte address of a record: index 3 starts 3 * RecordSize bytes past data. Nothing is
// bounds-checked here, so callers must check the index against count first.
static char* recordAt(const DynamicArray* table, uint64_t index)
{
    return static_cast<char*>(table->data) + index * RecordSize;
}

// Reads the pointer stored at the very start of the record, which is where these records keep the
// loaded object.
static void* objectAt(const DynamicArray* table, uint64_t index)
{
    return *reinterpret_cast<void**>(recordAt(table, index));
}

// Example: type 2 and index 7 give (2 << 16) | 7 = 131079. The cast keeps only the low 16 bits, so
// an index of 65536 would come out as 0, which is why full tables are refused.
static AssetHandle handleOf(uint32_t type, uint64_t index)
{
    return (type << 16) | static_cast<uint16_t>(index);
}

// First entry whose name is exactly the path, or -1. The path's length is
// taken once: most names differ in length, and a full table is 65,536 of them.
static int64_t findByName(const DynamicArray* table, const char* path)
{
    size_t length = strlen(path);
    for (uint64_t i = 0; i < table->count; i++)
    {
        const zstr* name = reinterpret_cast<const zstr*>(recordAt(table, i) + NameOffset);
        // Lengths are compared first, so memcmp only runs on names of the path's own length. The
        // first match wins, and loads never add a path that is already present, so each name has
        // at most one entry.
        if (Zstr_Length(name) == length && memcmp(Zstr_Chars(name), path, length) == 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// True when a load is answered without reading anything: the entry already
// loaded under the path, or a refusal. A full table refuses because the next
// index would alias entry 0 in a 16-bit handle.
static bool answeredWithoutLoading(const DynamicArray* table, uint32_t type, const char* kind,
                                   const char* path, AssetHandle* handle)
{
    *handle = InvalidHandle;
    // The tables are created only by AssetManager_Init, so a null table means it has not run; the
    // caller gets InvalidHandle.
    if (table == nullptr)
    {
        Log_ErrorF("AssetManager not initialized: %s %s not loaded\n", kind, path);
        return true;
    }
    int64_t found = findByName(table, path);
    // A second load of the same path reads nothing, leaves loadedBytes unchanged and returns the
    // same handle.
    if (found >= 0)
    {
        *handle = handleOf(type, static_cast<uint64_t>(found));
        return true;
    }
    // The count is checked before anything is added, so the highest index ever handed out is
    // AssetTableLimit - 1.
    if (table->count >= AssetTableLimit)
    {
        Log_ErrorF("AssetManager: the %s table is full (%u entries), %s not loaded\n", kind,
                   static_cast<unsigned>(AssetTableLimit), path);
        return true;
    }
    return false;
}

// Scripts cannot pass null, but applications can: it names the same entry as
// the empty path.
static const char* orEmpty(const char* path)
{
    return path != nullptr ? path : "";
}

static void* lookup(const DynamicArray* table, uint32_t type, AssetHandle handle, const char* getter,
                    bool fallbackToFirst)
{
    // The index is taken before any check so the error message can name it even when the handle is
    // rejected.
    uint16_t index = Handle_Index(handle);
    // A handle made for another table fails the type test: a sound handle passed to the texture
    // getter is rejected even when its index is in range.
    if (table != nullptr && index < table->count && Handle_Type(handle) == type)
        return objectAt(table, index);
    Log_ErrorF("%s got invalid handle %u\n", getter, static_cast<unsigned>(index));
    // Init puts a default at entry 0 of the texture, sound, image and palette tables. The scene
    // and model tables start empty, so their getters pass false and callers get null. An empty
    // table also gives null.
    if (fallbackToFirst && table != nullptr && table->count > 0)
        return objectAt(table, 0);
    return nullptr;
}

// Each Create function fills a record the caller provides and returns it, so the caller can
// dereference the result straight into the table's add call. The name goes in through
// Zstr_FromCString.
extern "C" TextureAsset* AssetManager_CreateTextureAsset(TextureAsset* asset, Texture* object,
                                                         const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

extern "C" SoundAsset* AssetManager_CreateSoundAsset(SoundAsset* asset, Sound* object, const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

extern "C" ImageAsset* AssetManager_CreateImageAsset(ImageAsset* asset, PNGFile* object, const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

extern "C" PaletteAsset* AssetManager_CreatePaletteAsset(PaletteAsset* asset, Palette* object,
                                                         const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

extern "C" SceneAsset* AssetManager_CreateSceneAsset(SceneAsset* asset, Scene* object, const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

extern "C" ModelAsset* AssetManager_CreateModelAsset(ModelAsset* asset, Model* object, const char* name)
{
    asset->object = object;
    asset->name = Zstr_FromCString(name);
    return asset;
}

// Shared by loaded and built-in palettes; it checks neither the name nor the table limit, because
// its callers decide that beforehand.
static PaletteHandle addPalette(Palette* palette, const char* name)
{
    PaletteAsset asset;
    uint64_t index = DynamicArray_AddPaletteAsset(m_manager.paletteAssets,
                                                  *AssetManager_CreatePaletteAsset(&asset, palette, name));
    return handleOf(AssetTypePalette, index);
}

extern "C" void AssetManager_Init(void)
{
    // A second start would drop every table and with them the handles
    // already given out.
    if (isInitialized())
    {
        Log_Warning("AssetManager_Init called again: the loaded assets stay\n");
        return;
    }
    m_manager.loadedBytes = 0;
    TextureAsset texture;
    // The generated colour texture becomes entry 0, the fallback of AssetManager_GetTexture.
    m_manager.textureAssets = DynamicArray_CreateTextureAsset(16);
    DynamicArray_AddTextureAsset(
        m_manager.textureAssets,
        *AssetManager_CreateTextureAsset(&texture, Texture_GenerateColorTexture(0xFFFFFFFFu), nullptr));
    SoundAsset sound;
    Sound* empty = Sound_Create();
    // Without a default sound, the sound getter would have no entry 0 to fall back to, so a failed
    // allocation stops here.
    if (empty == nullptr)
        AssertFunctionPrint(SourcePath, __LINE__, "Out of memory for the default sound");
    Sound_InitEmpty(empty);
    m_manager.soundAssets = DynamicArray_CreateSoundAsset(16);
    DynamicArray_AddSoundAsset(m_manager.soundAssets, *AssetManager_CreateSoundAsset(&sound, empty, nullptr));
    ImageAsset image;
    m_manager.imageAssets = DynamicArray_CreateImageAsset(4);
    DynamicArray_AddImageAsset(
        m_manager.imageAssets,
        *AssetManager_CreateImageAsset(&image, PNG_GenerateColorImage(0xFFFFFFFFu), nullptr));
    // The built-in palettes go in at once, so that "Default" is always entry
    // 0 (the getters' fallback) and "Debug" entry 1, whatever loads first.
    m_manager.paletteAssets = DynamicArray_CreatePaletteAsset(4);
    AssetManager_LoadDefaultPalette();
    AssetManager_LoadDebugPalette();
    // These two tables get no default, matching the false fallback flag their getters pass.
    m_manager.sceneAssets = DynamicArray_CreateSceneAsset(2);
    m_manager.modelAssets = DynamicArray_CreateModelAsset(4);
}

extern "C" TextureHandle AssetManager_LoadTexture(const char* path)
{
    // Only the texture loader asserts on a manager that has not been started; the other loaders
    // log through answeredWithoutLoading and return InvalidHandle.
    if (!isInitialized())
        AssertFunctionPrint(SourcePath, __LINE__, "AssetManager not initialized!");
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.textureAssets, AssetTypeTexture, "texture", path, &handle))
        return handle;
    Texture* texture = Texture_LoadFile(path, TextureFilterNearest);
    // A failed load records nothing, so a later call with the same path tries the file again.
    if (texture == nullptr)
        return InvalidHandle;
    Log_InfoF("Texture %s size is %d %d\n", path, texture->width, texture->height);
    // Estimated at 4 bytes per pixel, counted in 64 bits before multiplying: 256 x 128 gives
    // 131,072 bytes.
    m_manager.loadedBytes +=
        static_cast<uint64_t>(texture->width) * static_cast<uint64_t>(texture->height) * 4;
    TextureAsset asset;
    uint64_t index = DynamicArray_AddTextureAsset(m_manager.textureAssets,
                                                  *AssetManager_CreateTextureAsset(&asset, texture, path));
    Log_InfoF("Texture %s got handle %u\n", path, static_cast<unsigned>(index));
    return handleOf(AssetTypeTexture, index);
}

extern "C" ImageHandle AssetManager_LoadPNG(const char* path)
{
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.imageAssets, AssetTypeImage, "image", path, &handle))
        return handle;
    PNGFile* image = PNG_ReadFile(path);
    if (image == nullptr)
        return InvalidHandle;
    // Counted at the image's own depth: 64 x 64 at 3 bytes per pixel gives 12,288 bytes.
    m_manager.loadedBytes += static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) *
                             static_cast<uint64_t>(image->bytesPerPixel);
    ImageAsset asset;
    uint64_t index = DynamicArray_AddImageAsset(m_manager.imageAssets,
                                                *AssetManager_CreateImageAsset(&asset, image, path));
    return handleOf(AssetTypeImage, index);
}

extern "C" SoundHandle AssetManager_LoadSound(const char* path, uint32_t type)
{
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.soundAssets, AssetTypeSound, "sound", path, &handle))
        return handle;
    Sound* sound = Audio_LoadSound(path, type);
    if (sound == nullptr)
        return InvalidHandle;
    m_manager.loadedBytes += Audio_GetSoundSizeBytes(sound);
    SoundAsset asset;
    uint64_t index = DynamicArray_AddSoundAsset(m_manager.soundAssets,
                                                *AssetManager_CreateSoundAsset(&asset, sound, path));
    return handleOf(AssetTypeSound, index);
}

extern "C" PaletteHandle AssetManager_LoadPalette(const char* path)
{
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.paletteAssets, AssetTypePalette, "palette", path, &handle))
        return handle;
    Palette* palette = Palette_FromPNG(path);
    if (palette == nullptr)
        return InvalidHandle;
    // Four bytes per colour plus 16: a 256-colour palette counts as 1,040 bytes.
    m_manager.loadedBytes += static_cast<uint64_t>(palette->colorCount) * 4 + 16;
    return addPalette(palette, path);
}

static PaletteHandle loadBuiltInPalette(const char* name, Palette* (*builtIn)(void))
{
    // Once the name is present, AssetManager_LoadPalette finds it by name and returns the existing
    // handle, so a repeated call neither reads a file nor adds a second entry.
    if (AssetManager_HasPalette(name))
        return AssetManager_LoadPalette(name);
    // Checked after the name search because AssetManager_HasPalette also answers false when the
    // table does not exist yet.
    if (m_manager.paletteAssets == nullptr)
    {
        Log_ErrorF("AssetManager not initialized: palette %s not entered\n", name);
        return InvalidHandle;
    }
    return addPalette(builtIn(), name);
}

extern "C" PaletteHandle AssetManager_LoadDefaultPalette(void)
{
    return loadBuiltInPalette("Default", Palette_GetDefault);
}

extern "C" PaletteHandle AssetManager_LoadDebugPalette(void)
{
    return loadBuiltInPalette("Debug", Palette_GetDebug);
}

extern "C" bool AssetManager_HasPalette(const char* name)
{
    // A null name is looked up as the empty name, as the loaders do.
    return m_manager.paletteAssets != nullptr && findByName(m_manager.paletteAssets, orEmpty(name)) >= 0;
}

extern "C" SceneHandle AssetManager_LoadScene(const char* path)
{
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.sceneAssets, AssetTypeScene, "scene", path, &handle))
        return handle;
    Scene* scene = FBX_Load(path);
    if (scene == nullptr)
        return InvalidHandle;
    SceneAsset asset;
    uint64_t index = DynamicArray_AddSceneAsset(m_manager.sceneAssets,
                                                *AssetManager_CreateSceneAsset(&asset, scene, path));
    return handleOf(AssetTypeScene, index);
}

extern "C" ModelHandle AssetManager_LoadModel(const char* path)
{
    path = orEmpty(path);
    AssetHandle handle;
    if (answeredWithoutLoading(m_manager.modelAssets, AssetTypeModel, "model", path, &handle))
        return handle;
    Model* model = FBX_LoadFirstModel(path);
    if (model == nullptr)
        return InvalidHandle;
    ModelAsset asset;
    uint64_t index = DynamicArray_AddModelAsset(m_manager.modelAssets,
                                                *AssetManager_CreateModelAsset(&asset, model, path));
    return handleOf(AssetTypeModel, index);
}

extern "C" Texture* AssetManager_GetTexture(TextureHandle handle)
{
    return static_cast<Texture*>(
        lookup(m_manager.textureAssets, AssetTypeTexture, handle, "AssetManager_GetTexture", true));
}

extern "C" Sound* AssetManager_GetSound(SoundHandle handle)
{
    return static_cast<Sound*>(
        lookup(m_manager.soundAssets, AssetTypeSound, handle, "AssetManager_GetSound", true));
}

extern "C" Palette* AssetManager_GetPalette(PaletteHandle handle)
{
    return static_cast<Palette*>(
        lookup(m_manager.paletteAssets, AssetTypePalette, handle, "AssetManager_GetPalette", true));
}

extern "C" Scene* AssetManager_GetScene(SceneHandle handle)
{
    return static_cast<Scene*>(
        lookup(m_manager.sceneAssets, AssetTypeScene, handle, "AssetManager_GetScene", false));
}

extern "C" Model* AssetManager_GetModel(ModelHandle handle)
{
    return static_cast<Model*>(
        lookup(m_manager.modelAssets, AssetTypeModel, handle, "AssetManager_GetModel", false));
}

extern "C" void AssetManager_PrintLoadedTextures(void)
{
    // Before Init this prints nothing; after it, a record or object pointer that is null stops the
    // program.
    if (!isInitialized())
        return;
    uint64_t count = DynamicArray_CountTextureAsset(m_manager.textureAssets);
    for (uint64_t i = 0; i < count; i++)
    {
        TextureAsset* asset = DynamicArray_GetTextureAsset(m_manager.textureAssets, i);
        if (asset == nullptr)
            AssertFunctionPrintf(SourcePath, __LINE__, "Null asset in dynamic array index %u",
                                 static_cast<unsigned>(i));
        if (asset->object == nullptr)
            AssertFunctionPrint(SourcePath, __LINE__, "Null pointer in asset struct");
        Log_InfoF("Texture %s size is %d %d\n", Zstr_Chars(&asset->name), asset->object->width,
                  asset->object->height);
    }
}

// Works on the manager passed in rather than the file's own static one, and only adds to its byte
// count: 8 bytes per atlas UV entry, so 95 entries add 760. The texture itself is not entered into
// any table.
void AssetManager_LoadFont(AssetManager* manager, Texture* texture)
{
    if (manager == nullptr || texture == nullptr || texture->atlas == nullptr)
        return;
    manager->loadedBytes += static_cast<uint64_t>(texture->atlas->uvCount) * 8;
}
