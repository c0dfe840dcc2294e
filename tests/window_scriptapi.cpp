// The script API as scripts see it. The registration itself: every entry is
// accepted and the engine reports the verbatim declarations, type names,
// colours and buttons. Then a test script run by the real host in a window
// calls every group: textures, sprites and text that show up in
// glReadPixels, a sound heard through the wave writer, the controller, the
// screen and time queries, palettes and bad handles.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "angelscript/scriptvorn.h"
#include "declarations.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-angelscript.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-audio.h"
#include "vorn/vorn-platform.h"
#include "wavoutput.h"

#include <scriptarray.h>
#include <scriptmath.h>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

// Runs during static initialisation, so the wave writer is chosen before any test opens audio. It
// returns the path of the output file, which the host test reads at its end and then deletes.
static const std::string OutputPath = WavOutput_UseWaveBackend("scriptapi");

static std::vector<std::string> messages_;

// Message callback for every engine made here; each message is stored as its numeric type, a space
// and the text, so a failed check can print what the engine said.
static void collect(const asSMessageInfo* message, void*)
{
    messages_.push_back(std::to_string(message->type) + " " + message->message);
}

// Registers only the add-ons the game API builds on, before RegisterVORN runs, so counting before
// and after RegisterVORN measures that call alone. The caller owns the engine and must
// ShutDownAndRelease it.
static asIScriptEngine* registeredEngine()
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    engine->SetMessageCallback(asFUNCTION(collect), nullptr, asCALL_CDECL);
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    RegisterOpenGL(engine);
    return engine;
}

// The declarations as scripts are promised them, character for character.
static const char* const Declarations[] = {
    "int vorn_GetScreenHeight()",
    "int vorn_GetScreenWidth()",
    "float vorn_GetElapsedSeconds()",
    "float vorn_GetDeltaTime()",
    "float vorn_DoProgramExit()",
    "TextureHandle vorn_LoadTexture(const zstr &in filename)",
    "PaletteHandle vorn_LoadPalette(const zstr &in filename)",
    "SoundHandle vorn_LoadSound(const zstr &in filename)",
    "SceneHandle vorn_LoadScene(const zstr &in filename)",
    "ModelHandle vorn_LoadModel(const zstr &in filename)",
    "void vorn_CreateFont(TextureHandle texture, s16 characterWidth, s16 characterHeight, char "
    "firstCharacter)",
    "void vorn_CreateSpriteAtlas(TextureHandle texture, s16 spriteWidth, s16 spriteHeight)",
    "void vorn_DrawSprite(TextureHandle texture, u16 spriteIndex, float x, float y, color32 color)",
    "void vorn_DrawSprite(TextureHandle texture, u16 spriteIndex, float x, float y, float scale, color32 "
    "color)",
    "PaletteHandle vorn_GetDefaultPalette()",
    "PaletteHandle vorn_GetDebugPalette()",
    "void vorn_SetPalette(PaletteHandle palette)",
    "color32 vorn_GetPaletteColor(PaletteHandle palette, u8 colorIndex)",
    "void vorn_DrawTexture(TextureHandle textureHandle, float x, float y)",
    "void vorn_DrawTextureEx(TextureHandle textureHandle, float x, float y, float rotationDeg, float scale)",
    "void vorn_DrawRectangle(float x, float y, float w, float h, color32 color)",
    "void vorn_DrawText(const zstr &in text, float x, float y, float fontSize, color32 color)",
    "void vorn_DrawTextEx(TextureHandle font,  const zstr &in text, float x, float y, float fontSize, "
    "color32 color)",
    "void vorn_DrawScene(SceneHandle font, float x, float y, float z, float scale, color32 color)",
    "void vorn_DrawModel(ModelHandle font, float x, float y, float z, float scale, color32 color)",
    "void vorn_DrawModelRotated(ModelHandle font, float x, float y, float z, float xdeg, float ydeg, float "
    "zdeg, "
    "float scale, color32 color)",
    "void vorn_PlaySound(SoundHandle soundHandle)",
    "void vorn_PauseSound(SoundHandle soundHandle)",
    "void vorn_StopSound(SoundHandle soundHandle)",
    "bool vorn_IsButtonDown(int controller, WiiButtons button)",
    "bool vorn_IsButtonPressed(int controller, WiiButtons button)",
    "void gluLookAt(GLdouble eyex,GLdouble eyey,GLdouble eyez, GLdouble centerx, GLdouble centery, GLdouble "
    "centerz, GLdouble upx, GLdouble upz, GLdouble upz)",
    "void gluPerspective(GLdouble fovy,GLdouble aspect,GLdouble zNear, GLdouble zFarz)",
    "void vorn_InitOrthoProjection()",
    "void vorn_glSetAlphaTest(bool enabled)",
    "void vorn_glColor32(color32 color)",
};

TEST(ScriptApiRegistration, EveryEntryIsAcceptedAsDeclared)
{
    messages_.clear();
    asIScriptEngine* engine = registeredEngine();
    // Counts taken before RegisterVORN, so the differences below count only the entries it adds.
    asUINT functionsBefore = engine->GetGlobalFunctionCount();
    asUINT propertiesBefore = engine->GetGlobalPropertyCount();
    asUINT typedefsBefore = engine->GetTypedefCount();
    RegisterVORN(engine);
    // gtest evaluates the streamed message only when the check fails, so front() is reached only
    // when at least one message exists.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // 36 is also the length of Declarations, so when every lookup below succeeds, the list covers
    // exactly the functions that were added.
    EXPECT_EQ(engine->GetGlobalFunctionCount() - functionsBefore, 36u);
    EXPECT_EQ(engine->GetGlobalPropertyCount() - propertiesBefore, 8u);
    EXPECT_EQ(engine->GetTypedefCount() - typedefsBefore, 17u);

    // The lookup matches a function by its signature, so parameter names are checked separately.
    // DeclarationParameterNames gives the expected name at each position, and these are compared
    // one by one with what the engine stored.
    for (const char* declaration : Declarations)
    {
        SCOPED_TRACE(declaration);
        asIScriptFunction* function = engine->GetGlobalFunctionByDecl(declaration);
        ASSERT_NE(function, nullptr);
        std::vector<std::string> names = DeclarationParameterNames(declaration);
        ASSERT_EQ(function->GetParamCount(), names.size());
        for (asUINT i = 0; i < function->GetParamCount(); i++)
        {
            const char* name = nullptr;
            function->GetParam(i, nullptr, nullptr, &name);
            EXPECT_STREQ(name, names[i].c_str()) << i;
        }
    }

    // One row per added typedef, 17 in all to match the count above; each row names the primitive
    // type id it must alias.
    struct
    {
        const char* name;
        int typeId;
    } const typedefs[] = {
        {"u8", asTYPEID_UINT8},
        {"s8", asTYPEID_INT8},
        {"char", asTYPEID_UINT8},
        {"u16", asTYPEID_UINT16},
        {"s16", asTYPEID_INT16},
        {"u32", asTYPEID_UINT32},
        {"s32", asTYPEID_INT32},
        {"u64", asTYPEID_UINT64},
        {"s64", asTYPEID_INT64},
        {"sizetype", asTYPEID_UINT64},
        {"PaletteHandle", asTYPEID_UINT32},
        {"TextureHandle", asTYPEID_UINT32},
        {"SoundHandle", asTYPEID_UINT32},
        {"ImageHandle", asTYPEID_UINT32},
        {"SceneHandle", asTYPEID_UINT32},
        {"ModelHandle", asTYPEID_UINT32},
        {"color32", asTYPEID_UINT32},
    };
    for (const auto& t : typedefs)
    {
        asITypeInfo* info = engine->GetTypeInfoByName(t.name);
        ASSERT_NE(info, nullptr) << t.name;
        EXPECT_EQ(info->GetTypedefTypeId(), t.typeId) << t.name;
    }

    // Matched by position, so RegisterVORN must register the eight colours in this order, right
    // after the properties that existed before it.
    struct
    {
        const char* name;
        uint32_t value;
    } const colors[] = {
        {"Debug_Black", 0x000000FF},  {"Debug_DarkGray", 0x555555FF}, {"Debug_Blue", 0x5555FFFF},
        {"Debug_Green", 0x55FF55FF},  {"Debug_Red", 0xFF5555FF},      {"Debug_Magenta", 0xFF55FFFF},
        {"Debug_Yellow", 0xFFFF55FF}, {"Debug_White", 0xFFFFFFFF},
    };
    for (asUINT i = 0; i < 8; i++)
    {
        const char* name = nullptr;
        int typeId = 0;
        bool isConst = false;
        void* address = nullptr;
        // Reading the property through its address checks the value the native side holds, not
        // only the declaration.
        engine->GetGlobalPropertyByIndex(propertiesBefore + i, &name, nullptr, &typeId, &isConst, nullptr,
                                         &address);
        EXPECT_STREQ(name, colors[i].name);
        EXPECT_EQ(typeId, asTYPEID_UINT32) << name;
        EXPECT_TRUE(isConst) << name;
        EXPECT_EQ(*static_cast<uint32_t*>(address), colors[i].value) << name;
    }

    // Compared by index, so the enum values must be registered in exactly this order, 15 of them.
    struct
    {
        const char* name;
        int value;
    } const buttons[] = {
        {"ButtonNone", 0},      {"Button2", 0x1},      {"Button1", 0x2},     {"ButtonB", 0x4},
        {"ButtonA", 0x8},       {"ButtonMinus", 0x10}, {"ButtonHome", 0x80}, {"ButtonLeft", 0x100},
        {"ButtonRight", 0x200}, {"ButtonDown", 0x400}, {"ButtonUp", 0x800},  {"ButtonPlus", 0x1000},
        {"ButtonZ", 0x10000},   {"ButtonC", 0x20000},  {"ButtonAny", 0xFFF},
    };
    asITypeInfo* wii = engine->GetTypeInfoByName("WiiButtons");
    ASSERT_NE(wii, nullptr);
    ASSERT_EQ(wii->GetEnumValueCount(), 15u);
    for (asUINT i = 0; i < 15; i++)
    {
        int value = -1;
        EXPECT_STREQ(wii->GetEnumValueByIndex(i, &value), buttons[i].name);
        EXPECT_EQ(value, buttons[i].value) << buttons[i].name;
    }

    asITypeInfo* zstrType = engine->GetTypeInfoByName("zstr");
    ASSERT_NE(zstrType, nullptr);
    EXPECT_EQ(zstrType->GetSize(), 32u);
    // Every bit of this mask must be set in the type's flags.
    EXPECT_EQ(zstrType->GetFlags() & 0x10Au, 0x10Au);
    EXPECT_EQ(zstrType->GetBehaviourCount(), 1u); // the empty default
    // String literals in scripts are built by the string factory, so they produce zstr values.
    EXPECT_EQ(engine->GetStringFactoryReturnTypeId(), zstrType->GetTypeId());
    engine->ShutDownAndRelease();
}

// Builds one section in a fresh engine with the API; the messages tell why
// a build failed.
static int buildScript(const char* code)
{
    // Each build gets a fresh engine and a cleared log, so messages_ afterwards holds only this
    // build's complaints. Module::Build returns a negative code on failure.
    messages_.clear();
    asIScriptEngine* engine = registeredEngine();
    RegisterVORN(engine);
    asIScriptModule* module = engine->GetModule("probe", asGM_ALWAYS_CREATE);
    module->AddScriptSection("probe", code);
    int r = module->Build();
    engine->ShutDownAndRelease();
    return r;
}

TEST(ScriptApiRegistration, ColoursAreConstantsAndZstrHasNoOperations)
{
    // Must build: reading a colour constant, assigning an ImageHandle and default-constructing a
    // zstr.
    EXPECT_GE(buildScript("void f() { color32 c = Debug_Red; ImageHandle i = 0; zstr s; }"), 0);
    // Assigning to a const property must fail and leave at least one message.
    EXPECT_LT(buildScript("void f() { Debug_Red = 0; }"), 0);
    ASSERT_FALSE(messages_.empty());
    // zstr has no operator+, so concatenation fails to build.
    EXPECT_LT(buildScript("void f() { zstr a = \"x\"; zstr b = a + a; }"), 0);
    EXPECT_LT(buildScript("void f() { vorn_DrawText(\"x\", 1, 2, 3); }"), 0); // no four-argument form
}

// Refusals are printed to stdout rather than sent to the message callback, so they are captured
// there. Only the first entry, zstr, and the last declaration are checked by name.
TEST(ScriptApiRegistration, ARefusedEntryIsReported)
{
    // The same API registered twice: every second entry is refused, and each
    // refusal is named in the log.
    messages_.clear();
    asIScriptEngine* engine = registeredEngine();
    RegisterVORN(engine);
    std::string out = CaptureStdout([&] { RegisterVORN(engine); });
    EXPECT_NE(out.find("Script API: the engine refused 'zstr'"), std::string::npos) << out;
    EXPECT_NE(out.find("Script API: the engine refused 'void vorn_glColor32(color32 color)'"),
              std::string::npos)
        << out;
    engine->ShutDownAndRelease();
}

// ---- Through the real host

static void writeSheet(const std::string& path)
{
    // 32 by 16: a red cell and a blue cell.
    std::vector<uint8_t> pixels(32 * 16 * 4);
    // Bytes are in R, G, B, A order with a row stride of 32 * 4. Columns 0 to 15 are red and
    // columns 16 to 31 are blue, giving two 16 by 16 cells.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
        {
            uint8_t* p = &pixels[size_t(y * 32 + x) * 4];
            p[0] = x < 16 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 16 ? 0 : 255;
            p[3] = 255;
        }
    ASSERT_TRUE(stbi_write_png(path.c_str(), 32, 16, 4, pixels.data(), 32 * 4));
}

// Counts pixels in the half-open box [x0, x1) by [y0, y1) whose packed RGBA value equals color
// exactly.
static int countColor(int x0, int y0, int x1, int y1, uint32_t color)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += TestWindow_ReadPixel(x, y) == color;
    return n;
}

TEST(ScriptApiThroughTheHost, EveryGroupWorksFromAScript)
{
    TempFolder folder("vorn-scriptapi-");
    ASSERT_FALSE(folder.path.empty());
    const std::string& dir = folder.path;
    writeSheet(dir + "/sheet.png");
    ASSERT_EQ(system(("cp " + std::string(VORN_TEST_DATA) + "/scriptapi/api.cpp " +
                      std::string(VORN_TEST_DATA) + "/audio/tone440.wav " + dir)
                         .c_str()),
              0);
    // The copied tone is renamed blip.wav inside the temporary folder.
    ASSERT_EQ(rename((dir + "/tone440.wav").c_str(), (dir + "/blip.wav").c_str()), 0);
    char home[4096];
    ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
    // The working directory becomes the folder so relative file names resolve there; home is kept
    // so the directory can be restored before the output file is read.
    ASSERT_EQ(chdir(dir.c_str()), 0);

    TestWindow_Open(160, 120);
    Platform_SetWindowNameAndAspect("script api", ScreenAspect4x3);
    Platform_ResizeWindow(160, 120);
    vorn_AngelScript* host = nullptr;
    std::string out = CaptureStdout(
        [&]
        {
            Audio_Init(nullptr);
            AssetManager_Init();
            host = vorn_InitAngelScript("api.cpp", nullptr, "scriptapi");
            vorn_RunAngelScriptInit(host);
        });
    // The expected log text is matched verbatim, spelling included.
    ASSERT_NE(out.find("Loaded AngelScipt file api.cpp"), std::string::npos) << out;
    // Buttons are set before the frame runs, so the script's controller queries see controller 0
    // holding A and controller 1 holding Plus.
    WiiController_SetButtonDown(vorn_GetController(0), ButtonA);
    WiiController_SetButtonDown(vorn_GetController(1), ButtonPlus);
    TestWindow_Clear(0x000000FF);
    // One frame with a delta of 0.25 seconds; any script exception would appear in its captured
    // output.
    out = CaptureStdout([&] { vorn_RunAngelScriptFrame(host, 0.25f); });
    EXPECT_EQ(out.find("exception"), std::string::npos) << out;

    // Sixteen green points along row 17, every 8 pixels: i = 0 gives x = 7, and i = 15 gives x =
    // 127.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(TestWindow_ReadPixel(7 + 8 * i, 17), 0x00FF00FFu) << "check " << i << "\n" << out;
    // Cell 0 is the red 16 by 16 half of the sheet, so the box holds 256 red pixels.
    EXPECT_EQ(countColor(20, 84, 36, 100, 0xFF0000FF), 16 * 16); // sprite 0
    // Cell 1 at scale 2 covers 32 by 32 = 1024 blue pixels; the pixel at x 93 is just past that
    // box and must stay black.
    EXPECT_EQ(countColor(60, 68, 92, 100, 0x0000FFFF), 32 * 32); // sprite 1 at scale 2
    EXPECT_EQ(TestWindow_ReadPixel(93, 90), 0x000000FFu);
    // The whole 32 by 16 sheet: red in x 110 to 125, blue in x 126 to 141.
    EXPECT_EQ(countColor(110, 44, 126, 60, 0xFF0000FF), 16 * 16); // the whole texture
    EXPECT_EQ(countColor(126, 44, 142, 60, 0x0000FFFF), 16 * 16);
    // Turned half a turn, the halves swap: blue on the left and red on the right.
    EXPECT_EQ(TestWindow_ReadPixel(114, 100), 0x0000FFFFu); // turned by 180 degrees
    EXPECT_EQ(TestWindow_ReadPixel(138, 100), 0xFF0000FFu);
    EXPECT_GT(countColor(20, 34, 52, 50, 0xFFFF55FF), 40); // text
    EXPECT_GT(countColor(20, 62, 36, 70, 0x55FF55FF), 20); // text from a conditional
    // A script's heap-form zstr reaches the native whole.
    EXPECT_NE(out.find("a/folder/name/longer/than/twenty-two.wav"), std::string::npos) << out;
    // A 10 by 10 square drawn through the GL bindings gives exactly 100 pixels.
    EXPECT_EQ(countColor(60, 40, 70, 50, 0xFF55FFFF), 100); // direct GL
    // A sound handle as a texture: the 2 by 2 white default at (150, 30).
    EXPECT_EQ(countColor(150, 28, 152, 30, 0xFFFFFFFF), 4);
    // Just past the 2 by 2 white square on the right; it must stay black.
    EXPECT_EQ(TestWindow_ReadPixel(152, 29), 0x000000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(140, 39), 0x000000FFu); // the default was not cut into cells
    // The blip's whole length mixed, by the device's own clock.
    EXPECT_TRUE(WavOutput_AwaitDeviceMs(400));

    vorn_DeinitAngelScript(host);
    Audio_Deinit();
    ASSERT_EQ(chdir(home), 0);
    WavData heard = WavOutput_Read(OutputPath);
    ASSERT_TRUE(heard.ok);
    // The loud span is taken with a threshold of 1000. It must last longer than rate / 20 samples,
    // which at 44100 Hz is 2205 samples, or 50 ms.
    size_t begin = Wav_FirstLoud(heard.samples, 1000), end = Wav_EndLoud(heard.samples, 1000);
    EXPECT_GT(end - begin, heard.rate / 20) << "the blip was not heard";
    EXPECT_NEAR(Wav_Frequency(heard.samples, begin, end, heard.rate), 440.0, 10.0);
    unlink(OutputPath.c_str());
}
