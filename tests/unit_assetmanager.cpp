// The asset manager and the handle API before start-up, where no GL context
// exists: every entry point answers with a log line and a safe value, the
// texture load is the one fatal precondition, and what needs no table
// (controller checks, the font byte count) works already.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-spriteatlas.h"

// Every kind of load goes through one table so each is checked for the same refusal. The sound
// loader takes a second argument, so a lambda fixes it at 1 to fit the one-argument pointer.
TEST(AssetManagerBeforeStart, LoadsRefuseWithALogLine)
{
    struct
    {
        const char* kind;
        // The single signature every row must fit; loaders with other signatures are wrapped in a
        // lambda that matches it.
        AssetHandle (*load)(const char*);
    } const loads[] = {
        {"image", AssetManager_LoadPNG},
        {"sound", [](const char* p) { return AssetManager_LoadSound(p, 1); }},
        {"palette", AssetManager_LoadPalette},
        {"scene", AssetManager_LoadScene},
        {"model", AssetManager_LoadModel},
    };
    for (const auto& load : loads)
    {
        SCOPED_TRACE(load.kind);
        AssetHandle handle = 0;
        // One PNG path serves every kind, because the expected line names the kind and not the
        // file.
        std::string out = CaptureStdout([&] { handle = load.load("tests/data/png/rgb.png"); });
        EXPECT_EQ(handle, InvalidHandle);
        // The row's kind label ends the expected line, which tells a failing row apart from the
        // others.
        EXPECT_TRUE(Contains(out, std::string("AssetManager not initialized: ") + load.kind)) << out;
    }
    AssetHandle palette = 0;
    // The debug palette has no path, so it is checked apart from the table and has its own log
    // text.
    std::string out = CaptureStdout([&] { palette = AssetManager_LoadDebugPalette(); });
    EXPECT_EQ(palette, InvalidHandle);
    EXPECT_TRUE(Contains(out, "palette Debug not entered")) << out;
    // With no palette table yet, even the name Default is reported absent.
    EXPECT_FALSE(AssetManager_HasPalette("Default"));
    // With nothing loaded, listing the textures prints nothing at all.
    EXPECT_EQ(CaptureStdout([] { AssetManager_PrintLoadedTextures(); }), "");
}

// Each getter returns its own pointer type, so a lambda turns the result into void* to fit one
// table.
TEST(AssetManagerBeforeStart, GettersLogAndGiveNull)
{
    struct
    {
        const char* getter;
        void* (*get)(AssetHandle);
        AssetHandle handle;
    } const getters[] = {
        {"AssetManager_GetTexture", [](AssetHandle h) -> void* { return AssetManager_GetTexture(h); },
         0x10000},
        {"AssetManager_GetSound", [](AssetHandle h) -> void* { return AssetManager_GetSound(h); }, 0x20000},
        {"AssetManager_GetPalette", [](AssetHandle h) -> void* { return AssetManager_GetPalette(h); },
         0x30000},
        {"AssetManager_GetScene", [](AssetHandle h) -> void* { return AssetManager_GetScene(h); }, 0x50000},
        {"AssetManager_GetModel", [](AssetHandle h) -> void* { return AssetManager_GetModel(h); }, 0x60000},
    };
    for (const auto& g : getters)
    {
        // Starting from a non-null value, its own address, means the check below passes only if
        // the getter really returned null.
        void* object = &object;
        std::string out = CaptureStdout([&] { object = g.get(g.handle); });
        EXPECT_EQ(object, nullptr) << g.getter;
        // The log line names the getter, so the row's name is part of the expected text.
        EXPECT_TRUE(Contains(out, std::string(g.getter) + " got invalid handle 0\n")) << out;
    }
}

// Scripts reach these through the API: with no tables yet they must neither
// dereference null nor draw.
TEST(AssetManagerBeforeStart, HandleApiStaysSafe)
{
    // Before start-up both palette queries give the same handle.
    EXPECT_EQ(vorn_GetDefaultPalette(), 0x30000u);
    EXPECT_EQ(vorn_GetDebugPalette(), 0x30000u);
    std::string out = CaptureStdout(
        []
        {
            // The colour must match index 9 of the built-in default palette, read straight from
            // Palette_GetColor.
            EXPECT_EQ(vorn_GetPaletteColor(0x30000, 9), Palette_GetColor(Palette_GetDefault(), 9));
            // None of these calls has a result to check. The test passes if they return without
            // crashing, and the captured log is checked afterwards.
            vorn_SetPalette(0x30001);
            vorn_DrawTexture(0x10000, 1, 2);
            vorn_DrawTextureEx(0x10000, 1, 2, 30, 2);
            vorn_DrawSprite(0x10000, 0, 1, 2, 0xFFFFFFFF);
            vorn_DrawTextEx(0x10000, "text", 1, 2, 8, 0xFFFFFFFF);
            vorn_CreateSpriteAtlas(0x10000, 8, 8);
            vorn_CreateFont(0x10000, 8, 8, 32);
            vorn_DrawModel(0x60000, 0, 0, 0, 1, 0xFFFFFFFF);
            vorn_DrawScene(0x50000, 0, 0, 0, 1, 0xFFFFFFFF);
            vorn_PlaySound(0x20000);
            vorn_PauseSound(0x20000);
            vorn_StopSound(0x20000);
            EXPECT_FALSE(vorn_GetBool(0x20000, SoundLooping));
            EXPECT_EQ(vorn_GetInt(0x10000, TextureWidth), 0);
            EXPECT_EQ(vorn_GetFloat(0x10000, SpriteAspectRatio), 0.0f);
            vorn_SetBool(0x20000, SoundLooping, true);
            vorn_SetInt(0x20000, SoundElapsedMs, 10);
        });
    // The texture-handle calls above must reach the texture getter, whose invalid-handle line
    // appears in the log.
    EXPECT_TRUE(Contains(out, "AssetManager_GetTexture got invalid handle 0\n")) << out;
}

TEST(AssetManagerBeforeStart, TextureLoadIsTheFatalPrecondition)
{
    // The load asserts and ends the process, so it runs in a child. The child not exiting normally
    // is what shows the precondition is fatal.
    ChildResult r = RunInChild([] { AssetManager_LoadTexture("assets/brok.png"); }, "\n");
    EXPECT_FALSE(r.exited);
    EXPECT_TRUE(Contains(r.out, "Assert failed! source/cross/vorn-assetmanager.cpp:")) << r.out;
    EXPECT_TRUE(Contains(r.out, ":AssetManager not initialized!")) << r.out;
}

TEST(HandleApi, ControllerNumbersOutsideZeroToThreeAreFalse)
{
    // Controllers 0 and 3 are the two ends of the valid range, so both edges are checked as true.
    WiiController_SetButtonDown(vorn_GetController(0), ButtonA);
    WiiController_SetButtonDown(vorn_GetController(3), ButtonA);
    // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in int.
    for (int32_t controller : {-1, 4, 5, -2147483647 - 1, 2147483647})
    {
        EXPECT_FALSE(vorn_IsButtonDown(controller, ButtonA)) << controller;
        EXPECT_FALSE(vorn_IsButtonPressed(controller, ButtonA)) << controller;
    }
    EXPECT_TRUE(vorn_IsButtonDown(0, ButtonA));
    // A button set down with nothing in between also counts as pressed on that controller.
    EXPECT_TRUE(vorn_IsButtonPressed(3, ButtonA));
    EXPECT_FALSE(vorn_IsButtonDown(1, ButtonA));
    // Plus lies outside ButtonAny.
    WiiController_SetButtonDown(vorn_GetController(2), ButtonPlus);
    EXPECT_FALSE(vorn_IsButtonDown(2, ButtonAny));
    EXPECT_TRUE(vorn_IsButtonDown(2, ButtonPlus));
}

TEST(AssetManager, FontCountsEightBytesPerCell)
{
    static Texture* kept = Texture_Create();
    // A 128 by 96 texture split into 8 by 16 cells gives 16 columns and 6 rows.
    Texture_SetGLName(kept, 0, 128, 96, ColorFormatRGBA);
    AssetManager manager = {};
    manager.loadedBytes = 5;
    AssetManager_LoadFont(&manager, kept); // no atlas yet: nothing to count
    EXPECT_EQ(manager.loadedBytes, 5u);
    SpriteAtlas_MapSimple(kept, 8, 16, 32);
    AssetManager_LoadFont(&manager, kept);
    // 96 cells at 8 bytes each add 768 to the 5 already counted, giving 773.
    EXPECT_EQ(manager.loadedBytes, 5u + 16 * 6 * 8);
}

TEST(AssetManager, RecordsTakeTheNameAsAZstr)
{
    static int object;
    // The function returns the record it filled, here the address of texture itself.
    TextureAsset texture;
    EXPECT_EQ(
        AssetManager_CreateTextureAsset(&texture, reinterpret_cast<Texture*>(&object), "assets/brok.png"),
        &texture);
    EXPECT_EQ(texture.object, reinterpret_cast<Texture*>(&object));
    EXPECT_STREQ(Zstr_Chars(&texture.name), "assets/brok.png");
    ModelAsset model;
    // A null name leaves an empty Zstr, length 0.
    AssetManager_CreateModelAsset(&model, nullptr, nullptr);
    EXPECT_EQ(Zstr_Length(&model.name), 0u);
    // Longer than the inline 22 characters: the name goes to the heap.
    static SoundAsset sound;
    AssetManager_CreateSoundAsset(&sound, nullptr, "a/path/that/is/longer/than/the/inline/part.wav");
    // The path is 46 characters long.
    EXPECT_EQ(Zstr_Length(&sound.name), 46u);
    EXPECT_STREQ(Zstr_Chars(&sound.name), "a/path/that/is/longer/than/the/inline/part.wav");
}
