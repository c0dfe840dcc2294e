// The vorn_* handle API called natively in a real window: sound types from
// file names, the parameter getters and setters with their misses, sound
// play, pause and resume, cutting textures again and refusing bad cells,
// centred and rotated textures, sprite positions narrowed to 16 bits,
// models that leave their transform on the matrix, palettes and text.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "clocks.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "testwindow.h"
#include "wavoutput.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-palette.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-texture.h"

// Sounds load into a device of their own, never the machine's sound card.
static const int nullDriver = WavOutput_UseNullBackend();

// Root of the test data folder; every sound, model and palette path below is built from it.
static const std::string Data = VORN_TEST_DATA;

// A solid picture written for the test, loaded as a texture.
static TextureHandle solidTexture(int width, int height, uint32_t rgba)
{
    // Packed as 0xRRGGBBAA and unpacked top byte first. For example, 0xFF0000FF gives the bytes
    // 255, 0, 0, 255, which is opaque red.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = uint8_t(rgba >> 24);
        pixels[i + 1] = uint8_t(rgba >> 16);
        pixels[i + 2] = uint8_t(rgba >> 8);
        pixels[i + 3] = uint8_t(rgba);
    }
    // Each picture gets its own path: a path already loaded would give the
    // earlier texture back.
    static int made = 0;
    TempFolder folder("vorn-handles-");
    EXPECT_FALSE(folder.path.empty());
    // made counts across every call, so each written file gets a different name.
    std::string path = folder.path + "/" + std::to_string(made++) + ".png";
    EXPECT_TRUE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4));
    TextureHandle handle = 0;
    // The load log is captured and discarded so it does not clutter the test output.
    CaptureStdout([&] { handle = vorn_LoadTexture(path.c_str()); });
    return handle;
}

// The window, audio, asset manager and script API are set up once for the whole suite, so assets
// loaded in one test are still loaded in later ones.
class HandleApiTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        TestWindow_Open(160, 120);
        CaptureStdout(
            []
            {
                Audio_Init(nullptr);
                AssetManager_Init();
                vorn_InitScriptApi();
            });
    }
    // Runs before each test: it restores the 2D projection, clears the window to black and resets
    // the colour to white, so an earlier glColor cannot tint this test's drawing.
    void SetUp() override
    {
        TestWindow_Set2D(160, 120);
        TestWindow_Clear(0x000000FF);
        glColor4f(1, 1, 1, 1);
    }
};

// The check is case-sensitive and needs no dot: musicmp3 is accepted as MP3, while MUSIC.OGG and
// music.Mp3 are refused. The two-character and empty names are too short to have a three-character
// ending.
TEST_F(HandleApiTest, SoundTypeComesFromTheLastThreeCharacters)
{
    // A copy whose name ends in mp3 without a dot.
    TempFolder folder("vorn-handles-");
    ASSERT_FALSE(folder.path.empty());
    std::string bare = folder.path + "/musicmp3";
    EXPECT_EQ(system(("cp " + Data + "/audio/music.mp3 " + bare).c_str()), 0);
    struct
    {
        std::string name;
        int type; // -1: unsupported
    } const cases[] = {
        {Data + "/audio/tone660.wav", SoundTypeWav},
        {Data + "/audio/music.ogg", SoundTypeOgg},
        {bare, SoundTypeMp3},
        {Data + "/audio/MUSIC.OGG", -1},
        {Data + "/audio/music.Mp3", -1},
        {"ab", -1},
        {"", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundHandle handle = 0;
        // The zstr is built for the call and released right after it.
        zstr name = Zstr_FromCString(c.name.c_str());
        std::string out = CaptureStdout([&] { handle = vorn_LoadSound(name); });
        Zstr_Release(&name);
        if (c.type < 0)
        {
            // A refused type gives InvalidHandle and one log line naming the full path.
            EXPECT_EQ(handle, InvalidHandle);
            EXPECT_TRUE(Contains(out, "LoadSound unsupported file type on " + c.name + "\n")) << out;
            continue;
        }
        ASSERT_TRUE(Handle_IsValid(handle)) << out;
        EXPECT_EQ(AssetManager_GetSound(handle)->type, uint32_t(c.type));
    }
}

// Each entry asks a handle for a parameter its kind does not serve. The expected lines pair each
// parameter with its number: SoundLooping 0, SoundPaused 1, SoundElapsedMs 2, TextureWidth 4,
// SpriteWidth 7 and SpriteAspectRatio 9. Entries with an empty line must print nothing at all.
TEST_F(HandleApiTest, ParameterMissesLogTheirNumber)
{
    TextureHandle texture = solidTexture(24, 12, 0xFF0000FF);
    SoundHandle sound = 0;
    CaptureStdout([&] { sound = vorn_LoadSound((Data + "/audio/tone440.wav").c_str()); });
    struct
    {
        std::string line;
        std::function<void()> call;
    } const misses[] = {
        {"vorn_GetInt no result for parameter 6\n",
         [&] { EXPECT_EQ(vorn_GetInt(texture, vornParameter(6)), 0); }},
        {"vorn_GetInt no result for parameter 0\n", [&] { EXPECT_EQ(vorn_GetInt(sound, SoundLooping), 0); }},
        {"vorn_GetInt no result for parameter 9\n",
         [&] { EXPECT_EQ(vorn_GetInt(texture, SpriteAspectRatio), 0); }},
        {"vorn_GetBool no result for parameter 2\n",
         [&] { EXPECT_FALSE(vorn_GetBool(sound, SoundElapsedMs)); }},
        {"vorn_SetBool no action for parameter 1\n", [&] { vorn_SetBool(sound, SoundPaused, true); }},
        {"vorn_SetInt no action for parameter 4\n", [&] { vorn_SetInt(texture, TextureWidth, 3); }},
        {"vorn_GetFloat no result for parameter 7\n",
         [&] { EXPECT_EQ(vorn_GetFloat(texture, SpriteWidth), 0.0f); }},
        {"", [&] { vorn_SetFloat(texture, SpriteAspectRatio, 2.0f); }},
        {"",
         [&] {
             vorn_SetVector2(texture, TextureWidth, Vector2{1, 2});
         }},
        {"",
         [&]
         {
             Vector2 out = {7, 8};
             // A failed vector read returns false and leaves the caller's vector untouched, so 7
             // and 8 remain.
             EXPECT_FALSE(vorn_GetVector2(texture, TextureWidth, out));
             EXPECT_EQ(out.x, 7.0f);
             EXPECT_EQ(out.y, 8.0f);
         }},
    };
    for (const auto& miss : misses)
    {
        std::string out = CaptureStdout(miss.call);
        if (miss.line.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, "\x1B[35m[Error] \x1B[0m" + miss.line);
    }

    // Served parameters; an uncut texture has no sprite size and says nothing.
    EXPECT_EQ(CaptureStdout(
                  [&]
                  {
                      // Before the texture is cut, the sprite size and aspect ratio read as zero
                      // without any log line.
                      EXPECT_EQ(vorn_GetInt(texture, TextureWidth), 24);
                      EXPECT_EQ(vorn_GetInt(texture, TextureHeight), 12);
                      EXPECT_EQ(vorn_GetInt(texture, SpriteWidth), 0);
                      EXPECT_EQ(vorn_GetInt(texture, SpriteHeight), 0);
                      EXPECT_EQ(vorn_GetFloat(texture, SpriteAspectRatio), 0.0f);
                  }),
              "");
    // Cutting the 24 by 12 texture into 8 by 4 cells makes the aspect ratio 8 / 4 = 2.
    vorn_CreateSpriteAtlas(texture, 8, 4);
    EXPECT_EQ(vorn_GetInt(texture, SpriteWidth), 8);
    EXPECT_EQ(vorn_GetInt(texture, SpriteHeight), 4);
    EXPECT_FLOAT_EQ(vorn_GetFloat(texture, SpriteAspectRatio), 2.0f);
    EXPECT_FALSE(vorn_GetBool(sound, SoundLooping));
    vorn_SetBool(sound, SoundLooping, true);
    EXPECT_TRUE(vorn_GetBool(sound, SoundLooping));
    vorn_SetBool(sound, SoundLooping, false);
    // A loaded sound that has never been played reports Stopped.
    EXPECT_EQ(vorn_GetInt(sound, SoundStatus), int(Stopped));
}

TEST_F(HandleApiTest, PlayResumesAPausedSoundAndRestartsAStoppedOne)
{
    SoundHandle sound = 0;
    CaptureStdout([&] { sound = vorn_LoadSound((Data + "/audio/tone440.wav").c_str()); });
    // Looping keeps the sound running for as long as the wait below may take.
    vorn_SetBool(sound, SoundLooping, true); // long enough to pause halfway
    vorn_PlaySound(sound);
    EXPECT_EQ(vorn_GetInt(sound, SoundStatus), int(Playing));
    // Well into the sound by its own position, however late a busy machine
    // lets it get there.
    for (int i = 0; i < 2000 && vorn_GetInt(sound, SoundElapsedMs) <= 200; i++)
        sleepMs(10);
    vorn_PauseSound(sound);
    EXPECT_TRUE(vorn_GetBool(sound, SoundPaused));
    int pausedAt = vorn_GetInt(sound, SoundElapsedMs);
    EXPECT_GT(pausedAt, 200);
    sleepMs(100);
    // Playing a paused sound resumes it, so the position does not go back before pausedAt.
    vorn_PlaySound(sound);
    EXPECT_EQ(vorn_GetInt(sound, SoundStatus), int(Playing));
    EXPECT_GE(vorn_GetInt(sound, SoundElapsedMs), pausedAt);
    vorn_StopSound(sound);
    EXPECT_EQ(vorn_GetInt(sound, SoundStatus), int(Stopped));
    // Playing a stopped sound starts it from the beginning, so the position is back below
    // pausedAt.
    vorn_PlaySound(sound);
    EXPECT_LT(vorn_GetInt(sound, SoundElapsedMs), pausedAt);
    // Setting SoundElapsedMs seeks within the sound, and playback carries on from 150 ms.
    vorn_SetInt(sound, SoundElapsedMs, 150);
    EXPECT_GE(vorn_GetInt(sound, SoundElapsedMs), 150);
    vorn_StopSound(sound);
    // The default sound behind a bad handle reaches no player.
    CaptureStdout([] { vorn_PlaySound(InvalidHandle); });
    // The default sound is read back by the handle value expected for it; its status must stay
    // Invalid.
    EXPECT_EQ(vorn_GetInt(0x20000, SoundStatus), int(Invalid));
    // Nor does a bad handle make the empty sound loop for every other one.
    CaptureStdout([] { vorn_SetBool(InvalidHandle, SoundLooping, true); });
    EXPECT_FALSE(vorn_GetBool(0x20000, SoundLooping));
}

// Reloading a script cuts its textures again; a bad cell size from a script
// is refused with a line and leaves the atlas as it was.
TEST_F(HandleApiTest, TexturesAreCutAgainAndBadCellsAreRefused)
{
    TextureHandle sheet = solidTexture(64, 32, 0x00FF00FF);
    vorn_CreateSpriteAtlas(sheet, 16, 16);
    // Cutting the same sheet again with the same cells must work too.
    vorn_CreateSpriteAtlas(sheet, 16, 16);
    // Recut as a font: 64 / 8 columns times 32 / 16 rows gives 16 cells, starting at character 32.
    vorn_CreateFont(sheet, 8, 16, 32);
    Texture* texture = AssetManager_GetTexture(sheet);
    ASSERT_NE(texture->atlas, nullptr);
    EXPECT_EQ(texture->atlas->cellWidth, 8);
    EXPECT_EQ(texture->atlas->firstCharacter, 32);
    EXPECT_EQ(texture->atlas->uvCount, 16);
    // 4 by 4 cells give 16 times 8 = 128, and a sprite cut resets firstCharacter to 0.
    vorn_CreateSpriteAtlas(sheet, 4, 4);
    EXPECT_EQ(texture->atlas->uvCount, 128);
    EXPECT_EQ(texture->atlas->firstCharacter, 0);

    TextureHandle missing = 0;
    CaptureStdout([&] { missing = vorn_LoadTexture("no/such/sheet.png"); }); // the 8 by 8 checkerboard
    TextureHandle large = solidTexture(512, 256, 0x0000FFFF);
    // These sizes are refused. Zero or negative sizes, and cells wider than 64 or taller than 32,
    // do not fit the sheet. 16 by 16 does not fit the 8 by 8 checkerboard. 1 by 1 on the 512 by
    // 256 texture would give 131072 cells, more than a 16-bit sprite index reaches.
    struct
    {
        TextureHandle texture;
        int16_t width, height;
    } const refused[] = {
        {sheet, 0, 8},  {sheet, 8, 0},     {sheet, -8, 8}, {sheet, 65, 8},
        {sheet, 8, 33}, {missing, 16, 16}, {large, 1, 1},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(std::to_string(r.texture) + " " + std::to_string(r.width) + "x" +
                     std::to_string(r.height));
        Texture* t = AssetManager_GetTexture(r.texture);
        // The atlas is copied before the call, when one exists, so its fields can be compared
        // afterwards.
        SpriteAtlas before = t->atlas != nullptr ? *t->atlas : SpriteAtlas{};
        bool hadAtlas = t->atlas != nullptr;
        std::string out = CaptureStdout(
            [&]
            {
                vorn_CreateSpriteAtlas(r.texture, r.width, r.height);
                // The sprite call and the font call must each refuse the cells and log their own
                // line.
                vorn_CreateFont(r.texture, r.width, r.height, 32);
            });
        EXPECT_TRUE(Contains(out, "vorn_CreateSpriteAtlas: cells of " + std::to_string(r.width) + " by " +
                                      std::to_string(r.height) + " do not fit texture"))
            << out;
        EXPECT_TRUE(Contains(out, "vorn_CreateFont: cells of ")) << out;
        ASSERT_EQ(t->atlas != nullptr, hadAtlas);
        if (hadAtlas)
        {
            EXPECT_EQ(t->atlas->cellWidth, before.cellWidth);
            EXPECT_EQ(t->atlas->uvCount, before.uvCount);
        }
    }
    // A bad handle stands for the white default, which stays uncut.
    std::string out = CaptureStdout(
        []
        {
            vorn_CreateSpriteAtlas(InvalidHandle, 1, 1);
            vorn_CreateFont(0x20000, 1, 1, 32);
        });
    // An invalid handle is reported by the asset manager, and the default texture behind it stays
    // uncut.
    EXPECT_TRUE(Contains(out, "AssetManager_GetTexture got invalid handle 3054\n")) << out;
    EXPECT_EQ(AssetManager_GetTexture(0x10000)->atlas, nullptr);
    // Two pixels wide gives exactly as many cells as a sprite index reaches.
    vorn_CreateSpriteAtlas(large, 2, 1);
    ASSERT_NE(AssetManager_GetTexture(large)->atlas, nullptr);
    EXPECT_EQ(AssetManager_GetTexture(large)->atlas->uvCount, 65536);
}

TEST_F(HandleApiTest, TextureExIsCentredOnItsPointWithHalvesTruncated)
{
    TextureHandle wide = solidTexture(64, 32, 0xFF0000FF);
    // Centred on (64, 64), the 64 by 32 texture covers x 32 to 95 and y 48 to 79; the checks probe
    // both sides of each edge.
    vorn_DrawTextureEx(wide, 64, 64, 0, 1);
    EXPECT_EQ(TestWindow_ReadPixel(32, 48), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(95, 79), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(31, 60), 0x000000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(96, 60), 0x000000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(60, 80), 0x000000FFu);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The translation is gone from the modelview afterwards, so the draw pushed and popped its
    // transform.
    EXPECT_EQ(m[12], 0.0f); // pushed and popped

    TestWindow_Clear(0x000000FF);
    TextureHandle odd = solidTexture(5, 4, 0x00FF00FF); // half width 2, half height 2
    // Halves are truncated to 2 and 2, so x runs from 8 to 12 (five pixels) and y from 8 to 11.
    vorn_DrawTextureEx(odd, 10, 10, 0, 1);
    EXPECT_EQ(TestWindow_ReadPixel(8, 9), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(12, 11), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(7, 9), 0x000000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(13, 9), 0x000000FFu);

    // A quarter turn about the centre: the 64 by 32 quad stands 32 by 64.
    TestWindow_Clear(0x000000FF);
    // After a quarter turn about (80, 60), the quad covers x 64 to 95 and y 28 to 91.
    vorn_DrawTextureEx(wide, 80, 60, 90, 1);
    EXPECT_EQ(TestWindow_ReadPixel(80, 30), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(80, 89), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(50, 60), 0x000000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(110, 60), 0x000000FFu);
}

TEST_F(HandleApiTest, SpritePositionsAreNarrowedToSixteenBits)
{
    TextureHandle sheet = solidTexture(16, 16, 0xFFFFFFFF);
    vorn_CreateSpriteAtlas(sheet, 8, 8);
    // x is narrowed to a signed 16-bit integer, and shift moves the result back to 20. For
    // example, 32768 wraps to -32768, and -32768 + 32788 = 20; -32769 wraps to 32767, and 32767 -
    // 32747 = 20.
    struct
    {
        float x;
        float shift; // modelview translation that brings the narrowed x to 20
    } const cases[] = {
        {32768.0f, 32788.0f},   // wraps to -32768
        {65541.0f, 15.0f},      // wraps to 5
        {-32769.0f, -32747.0f}, // wraps to 32767
        {20.9f, 0.0f},          // truncated toward zero
        {-0.9f, 20.0f},         // truncated toward zero: 0
        {NAN, 20.0f},           // not finite: 0
        {INFINITY, 20.0f},      {-INFINITY, 20.0f},
        {1e30f, 20.0f}, // a multiple of 65536 far outside the integers: 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        TestWindow_Clear(0x000000FF);
        glLoadIdentity();
        glTranslatef(c.shift, 0, 0);
        vorn_DrawSprite(sheet, 0, c.x, 40, 0xFFFFFFFF);
        glLoadIdentity();
        // Cell 0 is 8 wide, so it must cover exactly x 20 to 27 on this row.
        EXPECT_EQ(TestWindow_ReadPixel(20, 36), 0xFFFFFFFFu);
        EXPECT_EQ(TestWindow_ReadPixel(27, 36), 0xFFFFFFFFu);
        EXPECT_EQ(TestWindow_ReadPixel(19, 36), 0x000000FFu);
        EXPECT_EQ(TestWindow_ReadPixel(28, 36), 0x000000FFu);
    }
    // The scaled form: cell 0 at twice its size.
    TestWindow_Clear(0x000000FF);
    // At scale 2 the 8-pixel cell is 16 wide, covering x 10 to 25.
    vorn_DrawSpriteEx(sheet, 0, 10, 50, 2.0f, 0xFF0000FF);
    EXPECT_EQ(TestWindow_ReadPixel(25, 35), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(26, 35), 0x000000FFu);
}

TEST_F(HandleApiTest, ModelsAndScenesLeaveTheirTransformOnTheMatrix)
{
    ModelHandle model = 0;
    SceneHandle scene = 0;
    CaptureStdout(
        [&]
        {
            model = vorn_LoadModel((Data + "/fbx/cube.fbx").c_str());
            scene = vorn_LoadScene((Data + "/fbx/cube.fbx").c_str());
        });
    ASSERT_TRUE(Handle_IsValid(model));
    ASSERT_TRUE(Handle_IsValid(scene));
    GLfloat m[16];
    glLoadIdentity();
    // Each draw leaves its translate and scale on the matrix. Twice gives a scale of 2 times 2 =
    // 4, and a translation of 1 + 2 * 1 = 3, 2 + 2 * 2 = 6 and 3 + 2 * 3 = 9.
    vorn_DrawModel(model, 1, 2, 3, 2, 0xFFFFFFFF);
    vorn_DrawModel(model, 1, 2, 3, 2, 0xFFFFFFFF);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 4.0f);
    EXPECT_FLOAT_EQ(m[12], 3.0f);
    EXPECT_FLOAT_EQ(m[13], 6.0f);
    EXPECT_FLOAT_EQ(m[14], 9.0f);

    glLoadIdentity();
    // A 90 degree turn about x: the y column becomes (0, 0, 1), so m[5] is 0 and m[6] is 1.
    vorn_DrawModelRotated(model, 0, 0, 0, 90, 0, 0, 1, 0xFFFFFFFF);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[5], 0.0f, 1e-6); // y turned onto z
    EXPECT_NEAR(m[6], 1.0f, 1e-6);

    glLoadIdentity();
    vorn_DrawSceneV(scene, Vector3{4, 5, 6}, 0.5f, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[14], 6.0f);

    // Bad handles draw nothing and leave the matrix alone.
    glLoadIdentity();
    CaptureStdout(
        [&]
        {
            // A scene handle passed as a model, an invalid handle, and a model handle passed as a
            // scene all draw nothing and leave the identity in place.
            vorn_DrawModel(scene, 1, 2, 3, 2, 0xFFFFFFFF);
            vorn_DrawModelRotated(InvalidHandle, 1, 2, 3, 4, 5, 6, 2, 0xFFFFFFFF);
            vorn_DrawScene(model, 1, 2, 3, 2, 0xFFFFFFFF);
        });
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[12], 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(HandleApiTest, PalettesWrapAndBadHandlesGiveTheDefault)
{
    EXPECT_EQ(vorn_GetDefaultPalette(), 0x30000u);
    EXPECT_EQ(vorn_GetDebugPalette(), 0x30001u);
    const Palette* debug = Palette_GetDebug();
    EXPECT_EQ(vorn_GetPaletteColor(vorn_GetDebugPalette(), 2), debug->colors[2]);
    // Colour indices wrap modulo colorCount, so colorCount + 3 lands on entry 3.
    EXPECT_EQ(vorn_GetPaletteColor(vorn_GetDebugPalette(), uint8_t(debug->colorCount + 3)), debug->colors[3]);
    color32 color = 0;
    // An invalid palette handle logs its index and returns the default palette's colour.
    std::string out = CaptureStdout([&] { color = vorn_GetPaletteColor(0x10001, 1); });
    EXPECT_EQ(color, Palette_GetDefault()->colors[1]);
    EXPECT_TRUE(Contains(out, "AssetManager_GetPalette got invalid handle 1\n")) << out;
    PaletteHandle loaded = 0;
    CaptureStdout([&] { loaded = vorn_LoadPalette((Data + "/png/palette4x1.png").c_str()); });
    // The loaded palette takes index 2, after the default palette at 0 and the debug palette at 1.
    EXPECT_EQ(Handle_Index(loaded), 2);
    // Index 5 wraps to entry 1 of the loaded palette.
    EXPECT_EQ(vorn_GetPaletteColor(loaded, 5), AssetManager_GetPalette(loaded)->colors[1]);
    // A second script host finds the same built-in entries again.
    vorn_InitScriptApi();
    EXPECT_EQ(vorn_GetDebugPalette(), 0x30001u);
}

TEST_F(HandleApiTest, TextInTheBuiltInFontAndInAFontTexture)
{
    zstr text = Zstr_FromCString("HI");
    // The built-in font at size 16 with its baseline at y 100 lights pixels in y 84 to 99; x 50 is
    // past both glyphs.
    vorn_DrawText(text, 10, 100, 16, 0xFFFF00FF);
    int lit = 0;
    for (int y = 84; y < 100; y++)
        for (int x = 10; x < 42; x++)
            lit += TestWindow_ReadPixel(x, y) == 0xFFFF00FFu;
    EXPECT_GT(lit, 40);
    EXPECT_EQ(TestWindow_ReadPixel(50, 92), 0x000000FFu);

    TextureHandle font = solidTexture(128, 96, 0x00FFFFFF);
    // 128 / 8 columns times 96 / 16 rows gives 96 glyph cells, starting at character 32.
    vorn_CreateFont(font, 8, 16, 32);
    TestWindow_Clear(0x000000FF);
    vorn_DrawTextVEx(font, text, Vector2{20, 60}, 16, 0xFFFFFFFF);
    // A solid font fills each glyph cell: two glyphs of 8 by 16.
    EXPECT_EQ(TestWindow_ReadPixel(20, 45), 0x00FFFFFFu);
    EXPECT_EQ(TestWindow_ReadPixel(35, 59), 0x00FFFFFFu);
    EXPECT_EQ(TestWindow_ReadPixel(36, 50), 0x000000FFu);
    Zstr_Release(&text);
}
