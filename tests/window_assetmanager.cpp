// The asset manager in a real GL window: the start-up defaults, loading once
// by exact path, failed loads that leave no trace, getters that answer bad
// handles with the default, a table that grows past its first capacity and
// one that is full. The tests share one manager and run in file order.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "testsupport.h"
#include "testwindow.h"
#include "wavoutput.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-texture.h"

static const std::string Data = VORN_TEST_DATA;

// Sounds load into a device of their own, never the machine's sound card.
static const int nullDriver = WavOutput_UseNullBackend();

class AssetManagerTest : public ::testing::Test
{
  protected:
    // Runs once for the whole suite. The window is opened first, and the start-up output of audio
    // and the manager is captured so it stays out of the test log.
    static void SetUpTestSuite()
    {
        TestWindow_Open(128, 128);
        CaptureStdout(
            []
            {
                Audio_Init(nullptr);
                AssetManager_Init();
            });
    }
};

// Handles carry the asset type in their upper 16 bits and a table index in the lower 16. So
// 0x10000 is texture index 0, 0x20000 is sound index 0, and 0x30000 and 0x30001 are the two
// built-in palettes.
TEST_F(AssetManagerTest, StartsWithDefaultsAndLoadsEachPathOnce)
{
    Texture* white = AssetManager_GetTexture(0x10000);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->width, 2);
    EXPECT_EQ(white->height, 2);
    TestWindow_Clear(0x000000FF);
    // Pixel (20, 20) lies inside the drawn white square, so it reads white; (40, 20) lies outside
    // it and keeps the black clear colour.
    Texture_Draw(white, 1, 3, 10); // covers 10..30 on both axes
    glLoadIdentity();
    EXPECT_EQ(TestWindow_ReadPixel(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(TestWindow_ReadPixel(40, 20), 0x000000FFu);
    EXPECT_EQ(AssetManager_GetSound(0x20000)->voice, -1);
    EXPECT_EQ(AssetManager_GetPalette(0x30000), Palette_GetDefault());
    EXPECT_EQ(AssetManager_GetPalette(0x30001), Palette_GetDebug());
    EXPECT_TRUE(AssetManager_HasPalette("Default"));
    EXPECT_TRUE(AssetManager_HasPalette("Debug"));
    // Palette names match case-sensitively: "debug" is not "Debug".
    EXPECT_FALSE(AssetManager_HasPalette("debug"));
    // Loading a built-in palette again returns its fixed handle every time and adds no entry.
    EXPECT_EQ(AssetManager_LoadDefaultPalette(), 0x30000u);
    EXPECT_EQ(AssetManager_LoadDefaultPalette(), 0x30000u);
    EXPECT_EQ(AssetManager_LoadDebugPalette(), 0x30001u);

    // The empty path names the white default and reads nothing.
    AssetHandle handle = 0;
    // The empty capture shows that nothing was logged, so no file was read for the empty path.
    EXPECT_EQ(CaptureStdout([&] { handle = AssetManager_LoadTexture(""); }), "");
    EXPECT_EQ(handle, 0x10000u);

    std::string path = Data + "/png/rgb.png";
    std::string out = CaptureStdout([&] { handle = AssetManager_LoadTexture(path.c_str()); });
    // The first file loaded takes index 1, just after the white default. The log reports only that
    // index, "handle 1", not the full 0x10001.
    EXPECT_EQ(handle, 0x10001u);
    Texture* loaded = AssetManager_GetTexture(handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Contains(out, "Texture " + path + " size is " + std::to_string(loaded->width) + " " +
                                  std::to_string(loaded->height) + "\n"))
        << out;
    EXPECT_TRUE(Contains(out, "Texture " + path + " got handle 1\n")) << out;
    // A repeat of the exact path is answered from the table with no output at all.
    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(AssetManager_LoadTexture(path.c_str()), 0x10001u); }), "");
    // Paths are not normalised: the same file under another spelling is a
    // second entry.
    std::string dotted = "./" + std::string("tests/data/png/rgb.png");
    CaptureStdout([&] { handle = AssetManager_LoadTexture(dotted.c_str()); });
    EXPECT_EQ(handle, 0x10002u);
    // A different pointer shows that the second spelling got a texture object of its own.
    EXPECT_NE(AssetManager_GetTexture(handle), loaded);
}

TEST_F(AssetManagerTest, FailedLoadsLeaveNoTraceAndAreTriedAgain)
{
    // An unreadable texture is not a failure: the checkerboard is entered
    // under the path and found there again.
    AssetHandle checker = 0;
    CaptureStdout([&] { checker = AssetManager_LoadTexture("no/such/texture.png"); });
    ASSERT_TRUE(Handle_IsValid(checker));
    EXPECT_EQ(AssetManager_GetTexture(checker)->width, 8);
    // The checkerboard entry is found again silently, like any cached load.
    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(AssetManager_LoadTexture("no/such/texture.png"), checker); }),
              "");

    // Each row gives one loader a missing path and then a good one. `first` is the handle the good
    // file must get, which shows the failed attempts used up no index. For example, the palette's
    // first good entry is 0x30002, right after the two built-ins.
    struct
    {
        const char* kind;
        AssetHandle (*load)(const char*);
        std::string missing, good;
        AssetHandle first; // handle of the first good entry
    } const kinds[] = {
        {"palette", AssetManager_LoadPalette, "no/such/palette.png", Data + "/png/palette4x1.png", 0x30002},
        {"image", AssetManager_LoadPNG, "no/such/image.png", Data + "/png/rgba.png", 0x40001},
        {"scene", AssetManager_LoadScene, "no/such/scene.fbx", Data + "/fbx/cube.fbx", 0x50000},
        {"model", AssetManager_LoadModel, "no/such/model.fbx", Data + "/fbx/cube.fbx", 0x60000},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.kind);
        // Two attempts: if a failure were cached, the second one would be silent. Instead both
        // must return InvalidHandle and log an error.
        for (int attempt = 0; attempt < 2; attempt++)
        {
            AssetHandle handle = 0;
            std::string out = CaptureStdout([&] { handle = kind.load(kind.missing.c_str()); });
            EXPECT_EQ(handle, InvalidHandle);
            EXPECT_TRUE(Contains(out, "[Error] ")) << out; // the loader's own reason, both times
        }
        AssetHandle good = 0;
        CaptureStdout([&] { good = kind.load(kind.good.c_str()); });
        EXPECT_EQ(good, kind.first);
        EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(kind.load(kind.good.c_str()), kind.first); }), "");
    }
    // palette4x1.png yields a palette of four colours.
    EXPECT_EQ(Palette_GetColorAmount(AssetManager_GetPalette(0x30002)), 4);
    EXPECT_NE(AssetManager_GetScene(0x50000), nullptr);
    EXPECT_NE(AssetManager_GetModel(0x60000), nullptr);
}

TEST_F(AssetManagerTest, BadHandlesLogTheirIndexAndGiveTheDefault)
{
    Texture* white = AssetManager_GetTexture(0x10000);
    Sound* silent = AssetManager_GetSound(0x20000);
    Palette* first = AssetManager_GetPalette(0x30000);
    struct
    {
        const char* getter;
        void* (*get)(AssetHandle);
        AssetHandle handle;
        unsigned index;
        void* fallback;
    } const cases[] = {
        {"AssetManager_GetTexture", [](AssetHandle h) -> void* { return AssetManager_GetTexture(h); },
         InvalidHandle, 3054, white},
        {"AssetManager_GetTexture", [](AssetHandle h) -> void* { return AssetManager_GetTexture(h); },
         0x20000, 0, white},
        {"AssetManager_GetTexture", [](AssetHandle h) -> void* { return AssetManager_GetTexture(h); },
         0x1FFFF, 65535, white},
        {"AssetManager_GetTexture", [](AssetHandle h) -> void* { return AssetManager_GetTexture(h); },
         0xFFFFFFFF, 65535, white},
        {"AssetManager_GetSound", [](AssetHandle h) -> void* { return AssetManager_GetSound(h); }, 0x10000, 0,
         silent},
        {"AssetManager_GetSound", [](AssetHandle h) -> void* { return AssetManager_GetSound(h); }, 0x20100,
         256, silent},
        {"AssetManager_GetPalette", [](AssetHandle h) -> void* { return AssetManager_GetPalette(h); },
         0x30040, 64, first},
        {"AssetManager_GetPalette", [](AssetHandle h) -> void* { return AssetManager_GetPalette(h); }, 7, 7,
         first},
        {"AssetManager_GetScene", [](AssetHandle h) -> void* { return AssetManager_GetScene(h); }, 0x50001, 1,
         nullptr},
        {"AssetManager_GetScene", [](AssetHandle h) -> void* { return AssetManager_GetScene(h); }, 0x60000, 0,
         nullptr},
        {"AssetManager_GetModel", [](AssetHandle h) -> void* { return AssetManager_GetModel(h); }, 0x60001, 1,
         nullptr},
        {"AssetManager_GetModel", [](AssetHandle h) -> void* { return AssetManager_GetModel(h); }, 0x50000, 0,
         nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.getter) + " " + std::to_string(c.handle));
        // `object` starts pointing at itself, a value no getter returns, so the check fails if the
        // getter never ran.
        void* object = &object;
        std::string out = CaptureStdout([&] { object = c.get(c.handle); });
        // The texture, sound and palette getters fall back to their index-0 entry; the scene and
        // model getters return nullptr.
        EXPECT_EQ(object, c.fallback);
        // The logged index is the handle's low 16 bits: 0x20100 logs 256 and handle 7 logs 7. A
        // handle of another type is refused even when its index exists in this table, as 0x20000
        // is for textures.
        EXPECT_TRUE(
            Contains(out, std::string(c.getter) + " got invalid handle " + std::to_string(c.index) + "\n"))
            << out;
    }
}

TEST_F(AssetManagerTest, SoundsMatchOnThePathWhateverTheType)
{
    std::string wav = Data + "/audio/tone440.wav", ogg = Data + "/audio/music.ogg";
    AssetHandle a = 0, b = 0, c = 0, d = 0;
    CaptureStdout(
        [&]
        {
            a = AssetManager_LoadSound(wav.c_str(), SoundTypeWav);
            // Matching is on the path alone, so a second type for the same file returns the
            // existing handle.
            b = AssetManager_LoadSound(wav.c_str(), SoundTypeMp3);
            c = AssetManager_LoadSound(ogg.c_str(), SoundTypeOgg);
            d = AssetManager_LoadSound(ogg.c_str(), SoundTypeWav);
        });
    EXPECT_EQ(a, 0x20001u);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, 0x20002u);
    EXPECT_EQ(d, c);
    // The entry keeps the type from its first load.
    EXPECT_EQ(AssetManager_GetSound(a)->type, uint32_t(SoundTypeWav));
    EXPECT_EQ(AssetManager_GetSound(c)->type, uint32_t(SoundTypeOgg));
    AssetHandle broken = 0;
    CaptureStdout([&]
                  { broken = AssetManager_LoadSound((Data + "/audio/no_data.wav").c_str(), SoundTypeWav); });
    // A file that exists but fails to load gives InvalidHandle.
    EXPECT_EQ(broken, InvalidHandle);
    // The earlier wav entry still answers silently after that failure.
    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(AssetManager_LoadSound(wav.c_str(), SoundTypeWav), a); }), "");
}

TEST_F(AssetManagerTest, TableGrowsPastSixteenAndKeepsEveryHandle)
{
    std::vector<AssetHandle> handles;
    std::vector<Texture*> textures;
    std::vector<std::string> names;
    CaptureStdout(
        [&]
        {
            // Twenty missing paths each become a checkerboard entry of their own, pushing the
            // texture table past 16 entries.
            for (int i = 0; i < 20; i++)
            {
                names.push_back("grow/" + std::to_string(i) + ".png");
                handles.push_back(AssetManager_LoadTexture(names.back().c_str()));
                textures.push_back(AssetManager_GetTexture(handles.back()));
            }
        });
    for (size_t i = 0; i < handles.size(); i++)
    {
        EXPECT_EQ(Handle_Type(handles[i]), uint32_t(AssetTypeTexture));
        // Each pointer read just after its load must still be returned after the table has grown.
        EXPECT_EQ(AssetManager_GetTexture(handles[i]), textures[i]) << i;
        if (i > 0)
        {
            EXPECT_EQ(Handle_Index(handles[i]), Handle_Index(handles[i - 1]) + 1);
        }
    }
    // Earlier tests already hold texture entries, so only the last index is bounded: it must
    // exceed 16.
    EXPECT_GT(Handle_Index(handles.back()), 16);
    std::string listing = CaptureStdout([] { AssetManager_PrintLoadedTextures(); });
    // The listing starts with the default texture, whose path is empty; hence the two spaces and
    // size 2 by 2.
    EXPECT_EQ(listing.rfind("Texture  size is 2 2\n", 0), 0u) << listing;
    size_t at = 0;
    for (const std::string& name : names)
    {
        // `at` only moves forward, so the names must appear in load order.
        size_t found = listing.find("Texture " + name + " size is 8 8\n", at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << listing;
        at = found;
    }
}

// Index 65,536 would read as index 0 in a handle: the table refuses it and
// goes on answering what it holds. The images are 4 by 1 pixels, reached
// under different spellings of one path.
TEST_F(AssetManagerTest, FullTableRefusesTheNextLoad)
{
    // Each v gets its own spelling of one file: 1 + v % 256 slashes after "/png", then v / 256
    // copies of "./". For example, v = 300 gives 45 slashes and one "./".
    auto path = [](unsigned v)
    {
        std::string steps;
        for (unsigned i = 0; i < v / 256; i++)
            steps += "./";
        return Data + "/png" + std::string(1 + v % 256, '/') + steps + "palette4x1.png";
    };
    // Level 0 silences the tens of thousands of load messages. Level 4, set afterwards, lets the
    // refusal message through to the capture.
    Log_SetLevel(0);
    AssetHandle last = 0;
    unsigned v = 0;
    // Loops until the newest index reaches 65535, the largest a 16-bit index holds. `last` starts
    // at 0, whose index is 0.
    for (; Handle_Index(last) < 65535; v++)
    {
        last = AssetManager_LoadPNG(path(v).c_str());
        // The assert stops the loop at the first failed load, instead of running on through every
        // remaining path.
        ASSERT_TRUE(Handle_IsValid(last)) << v;
    }
    Log_SetLevel(4);
    // 0x4FFFF is image type 4 at index 65535.
    EXPECT_EQ(last, 0x4FFFFu);
    AssetHandle refused = 0;
    std::string out = CaptureStdout([&] { refused = AssetManager_LoadPNG(path(v).c_str()); });
    EXPECT_EQ(refused, InvalidHandle);
    EXPECT_TRUE(Contains(out, "the image table is full (65536 entries)")) << out;
    // No "Loading Png file" line appears, because the table refuses before reading the file.
    EXPECT_FALSE(Contains(out, "Loading Png file")) << out;
    // Entries already held are still found: the last one loaded, and rgba.png from an earlier
    // test.
    EXPECT_EQ(AssetManager_LoadPNG(path(v - 1).c_str()), 0x4FFFFu);
    EXPECT_EQ(AssetManager_LoadPNG((Data + "/png/rgba.png").c_str()), 0x40001u);
}
