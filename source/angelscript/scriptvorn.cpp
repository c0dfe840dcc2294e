// scriptvorn: registration of the library's script API, and the one
// string-constant factory that turns every script literal into a zstr.
#include "angelscript/scriptvorn.h"
#include "angelscript/ZStrFactory.h"
#include "vorn/vorn-controller.h"
#include "vorn/vorn-draw2d.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-script-api.h"

#include <GL/glu.h>
#include <string.h>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

// Lives from static initialisation to process exit: engines keep the
// addresses of the constants it hands out.
static ZStrFactory stringFactory;

// Read-only to scripts; the engine keeps their addresses.
static const color32 DebugBlack = 0x000000FF;
// Like DebugBlack, each of the eight colours is one 32-bit value whose low byte is FF.
static const color32 DebugDarkGray = 0x555555FF;
static const color32 DebugBlue = 0x5555FFFF;
static const color32 DebugGreen = 0x55FF55FF;
static const color32 DebugRed = 0xFF5555FF;
static const color32 DebugMagenta = 0xFF55FFFF;
static const color32 DebugYellow = 0xFFFF55FF;
static const color32 DebugWhite = 0xFFFFFFFF;

// A refused entry makes the engine fail every build; saying which one here
// saves hunting for it.
static void check(int r, const char* what)
{
    // A refusal is only logged and registration goes on. Later entries that depend on the refused
    // one will then be refused as well and logged in turn.
    if (r < 0)
        Log_ErrorF("Script API: the engine refused '%s' (%d)\n", what, r);
}

// names points at rows of two strings: the new alias, then the existing type it stands for.
static void registerTypedefs(asIScriptEngine* engine, const char* const (*names)[2], size_t count)
{
    for (size_t i = 0; i < count; i++)
        check(engine->RegisterTypedef(names[i][0], names[i][1]), names[i][0]);
}

// Unlike the GL table, the function is stored already wrapped by asFUNCTION, so the loop below
// passes it straight to the engine.
struct ScriptFunction
{
    const char* declaration;
    asSFuncPtr function;
};

// This registers each row as a cdecl global in table order, logging any refusal without stopping.
static void registerFunctions(asIScriptEngine* engine, const ScriptFunction* functions, size_t count)
{
    for (size_t i = 0; i < count; i++)
        check(engine->RegisterGlobalFunction(functions[i].declaration, functions[i].function, asCALL_CDECL),
              functions[i].declaration);
}

// The engine keeps script values on 4-byte boundaries whatever the type's
// flags say: zstr locals, members and the temporaries of `c ? "a" : "b"`.
// Nothing here touches such a value as a zstr where it lies; it is copied
// byte for byte into one that is aligned.
static zstr scriptZstr(const void* value)
{
    // This is a properly aligned local. The memcpy reads the script's bytes with no alignment
    // assumption, then the aligned copy is returned by value.
    zstr aligned;
    memcpy(&aligned, value, sizeof(aligned));
    return aligned;
}

// `zstr s;` in a script must not hand natives 32 bytes of garbage; all zero
// bytes are the empty string.
static void constructEmptyZstr(void* memory)
{
    // This is registered as the default constructor, so every script zstr starts from these zero
    // bytes before any assignment.
    memset(memory, 0, sizeof(zstr));
}

// The natives below see a view of the script's string; the script keeps it.
static TextureHandle loadTexture(const void* fileName)
{
    // The declaration takes "const zstr &in", which the engine passes as a pointer to the value.
    // That is why each loader receives a const void* and copies through scriptZstr.
    return vorn_LoadTexture(scriptZstr(fileName));
}

static PaletteHandle loadPalette(const void* fileName)
{
    return vorn_LoadPalette(scriptZstr(fileName));
}

static SoundHandle loadSound(const void* fileName)
{
    return vorn_LoadSound(scriptZstr(fileName));
}

static SceneHandle loadScene(const void* fileName)
{
    return vorn_LoadScene(scriptZstr(fileName));
}

static ModelHandle loadModel(const void* fileName)
{
    return vorn_LoadModel(scriptZstr(fileName));
}

static void drawText(const void* text, float x, float y, float fontSize, color32 color)
{
    // Same path as the loaders; only the text goes through scriptZstr, and the other arguments
    // pass straight on.
    vorn_DrawText(scriptZstr(text), x, y, fontSize, color);
}

static void drawTextEx(TextureHandle font, const void* text, float x, float y, float fontSize, color32 color)
{
    // The font handle comes first here, matching the order in the script declaration.
    vorn_DrawTextEx(font, scriptZstr(text), x, y, fontSize, color);
}

// The declaration promises a float that never comes: the program ends.
static float doProgramExit(void)
{
    vorn_DoProgramExit();
}

// This works only on true arrays. Given a pointer, it would divide the pointer's size and give a
// wrong count.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// These aliases are registered before everything else because the Drawing declarations use s16,
// u16, u8 and char. char is an alias of uint8.
static const char* const IntegerNames[][2] = {
    {"u8", "uint8"},   {"s8", "int8"},   {"char", "uint8"}, {"u16", "uint16"}, {"s16", "int16"},
    {"u32", "uint32"}, {"s32", "int32"}, {"u64", "uint64"}, {"s64", "int64"},  {"sizetype", "uint64"},
};

// The handles are plain uint32 aliases. Scripts can therefore pass one kind of handle, or any
// uint32, where another is declared.
static const char* const HandleNames[][2] = {
    {"PaletteHandle", "uint32"}, {"TextureHandle", "uint32"}, {"SoundHandle", "uint32"},
    {"ImageHandle", "uint32"},   {"SceneHandle", "uint32"},   {"ModelHandle", "uint32"},
    {"color32", "uint32"},
};

// The zstr-taking entries point at the local wrappers rather than the library functions. They need
// the handle typedefs, so those are registered just before this table.
static const ScriptFunction SystemAndLoading[] = {
    {"int vorn_GetScreenHeight()", asFUNCTION(vorn_GetScreenHeight)},
    {"int vorn_GetScreenWidth()", asFUNCTION(vorn_GetScreenWidth)},
    {"float vorn_GetElapsedSeconds()", asFUNCTION(vorn_GetElapsedSeconds)},
    {"float vorn_GetDeltaTime()", asFUNCTION(vorn_GetDeltaTime)},
    {"float vorn_DoProgramExit()", asFUNCTION(doProgramExit)},
    {"TextureHandle vorn_LoadTexture(const zstr &in filename)",
     asFUNCTION(loadTexture)},
    {"PaletteHandle vorn_LoadPalette(const zstr &in filename)",
     asFUNCTION(loadPalette)},
    {"SoundHandle vorn_LoadSound(const zstr &in filename)",
     asFUNCTION(loadSound)},
    {"SceneHandle vorn_LoadScene(const zstr &in filename)",
     asFUNCTION(loadScene)},
    {"ModelHandle vorn_LoadModel(const zstr &in filename)",
     asFUNCTION(loadModel)},
};

// Each declaration is const, so scripts cannot write the colours. The const_cast at registration
// is needed only because RegisterGlobalProperty takes a non-const pointer.
static const struct
{
    const char* declaration;
    const color32* value;
} DebugColors[] = {
    {"const color32 Debug_Black", &DebugBlack},   {"const color32 Debug_DarkGray", &DebugDarkGray},
    {"const color32 Debug_Blue", &DebugBlue},     {"const color32 Debug_Green", &DebugGreen},
    {"const color32 Debug_Red", &DebugRed},       {"const color32 Debug_Magenta", &DebugMagenta},
    {"const color32 Debug_Yellow", &DebugYellow}, {"const color32 Debug_White", &DebugWhite},
};

// The two vorn_DrawSprite rows overload one script name, told apart by the extra float scale
// parameter. Each maps to a different native.
static const ScriptFunction Drawing[] = {
    {"void vorn_CreateFont(TextureHandle texture, s16 characterWidth, s16 characterHeight, char "
     "firstCharacter)",
     asFUNCTION(vorn_CreateFont)},
    {"void vorn_CreateSpriteAtlas(TextureHandle texture, s16 spriteWidth, s16 spriteHeight)",
     asFUNCTION(vorn_CreateSpriteAtlas)},
    {"void vorn_DrawSprite(TextureHandle texture, u16 spriteIndex, float x, float y, color32 color)",
     asFUNCTION(vorn_DrawSprite)},
    {"void vorn_DrawSprite(TextureHandle texture, u16 spriteIndex, float x, float y, float scale, color32 "
     "color)",
     asFUNCTION(vorn_DrawSpriteEx)},
    {"PaletteHandle vorn_GetDefaultPalette()", asFUNCTION(vorn_GetDefaultPalette)},
    {"PaletteHandle vorn_GetDebugPalette()", asFUNCTION(vorn_GetDebugPalette)},
    {"void vorn_SetPalette(PaletteHandle palette)", asFUNCTION(vorn_SetPalette)},
    {"color32 vorn_GetPaletteColor(PaletteHandle palette, u8 colorIndex)", asFUNCTION(vorn_GetPaletteColor)},
    {"void vorn_DrawTexture(TextureHandle textureHandle, float x, float y)", asFUNCTION(vorn_DrawTexture)},
    {"void vorn_DrawTextureEx(TextureHandle textureHandle, float x, float y, float rotationDeg, float scale)",
     asFUNCTION(vorn_DrawTextureEx)},
    {"void vorn_DrawRectangle(float x, float y, float w, float h, color32 color)",
     asFUNCTION(vorn_DrawRectangle)},
    {"void vorn_DrawText(const zstr &in text, float x, float y, float fontSize, color32 color)",
     asFUNCTION(drawText)},
    {"void vorn_DrawTextEx(TextureHandle font,  const zstr &in text, float x, float y, float fontSize, "
     "color32 color)",
     asFUNCTION(drawTextEx)},
    {"void vorn_DrawScene(SceneHandle font, float x, float y, float z, float scale, color32 color)",
     asFUNCTION(vorn_DrawScene)},
    {"void vorn_DrawModel(ModelHandle font, float x, float y, float z, float scale, color32 color)",
     asFUNCTION(vorn_DrawModel)},
    {"void vorn_DrawModelRotated(ModelHandle font, float x, float y, float z, float xdeg, float ydeg, float "
     "zdeg, "
     "float scale, color32 color)",
     asFUNCTION(vorn_DrawModelRotated)},
    {"void vorn_PlaySound(SoundHandle soundHandle)", asFUNCTION(vorn_PlaySound)},
    {"void vorn_PauseSound(SoundHandle soundHandle)", asFUNCTION(vorn_PauseSound)},
    {"void vorn_StopSound(SoundHandle soundHandle)", asFUNCTION(vorn_StopSound)},
};

// Each name becomes a value of the script enum WiiButtons, carrying the value the controller
// header gives it.
static const struct
{
    const char* name;
    int value;
} Buttons[] = {
    {"ButtonNone", ButtonNone}, {"Button2", Button2},       {"Button1", Button1},
    {"ButtonB", ButtonB},       {"ButtonA", ButtonA},       {"ButtonMinus", ButtonMinus},
    {"ButtonHome", ButtonHome}, {"ButtonLeft", ButtonLeft}, {"ButtonRight", ButtonRight},
    {"ButtonDown", ButtonDown}, {"ButtonUp", ButtonUp},     {"ButtonPlus", ButtonPlus},
    {"ButtonZ", ButtonZ},       {"ButtonC", ButtonC},       {"ButtonAny", ButtonAny},
};

// The button functions take WiiButtons, so this table is registered after the enum. The glu
// entries name GLdouble, which this file never registers; RegisterOpenGL does, and that must
// already have happened.
static const ScriptFunction InputAndState[] = {
    {"bool vorn_IsButtonDown(int controller, WiiButtons button)", asFUNCTION(vorn_IsButtonDown)},
    {"bool vorn_IsButtonPressed(int controller, WiiButtons button)", asFUNCTION(vorn_IsButtonPressed)},
    {"void gluLookAt(GLdouble eyex,GLdouble eyey,GLdouble eyez, GLdouble centerx, GLdouble centery, GLdouble "
     "centerz, GLdouble upx, GLdouble upz, GLdouble upz)",
     asFUNCTION(gluLookAt)},
    {"void gluPerspective(GLdouble fovy,GLdouble aspect,GLdouble zNear, GLdouble zFarz)",
     asFUNCTION(gluPerspective)},
    {"void vorn_InitOrthoProjection()", asFUNCTION(vorn_InitOrthoProjection)},
    {"void vorn_glSetAlphaTest(bool enabled)", asFUNCTION(vorn_glSetAlphaTest)},
    {"void vorn_glColor32(color32 color)", asFUNCTION(vorn_glColor32)},
};

// Order matters here. The integer aliases come first, then zstr and its factory, then the handles,
// loaders, colours, drawing, the button enum, and finally the input and GL-helper functions.
extern "C" void RegisterVORN(asIScriptEngine* engine)
{
    registerTypedefs(engine, IntegerNames, ARRAY_COUNT(IntegerNames));

    // As a POD value type, the engine copies a zstr byte for byte and never runs a destructor on
    // it. Script values therefore never release what they point at.
    check(engine->RegisterObjectType("zstr", sizeof(zstr),
                                     asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALIGN8),
          "zstr");
    // Without this constructor the engine would leave a declared zstr uninitialised. The zeroed
    // bytes make it the empty string.
    check(engine->RegisterObjectBehaviour("zstr", asBEHAVE_CONSTRUCT, "void f()",
                                          asFUNCTION(constructEmptyZstr), asCALL_CDECL_OBJLAST),
          "zstr()");
    // Every literal of type zstr in any engine registered here comes from this single factory.
    // Equal literals across those engines share one counted entry.
    check(engine->RegisterStringFactory("zstr", &stringFactory), "string factory");

    registerTypedefs(engine, HandleNames, ARRAY_COUNT(HandleNames));
    registerFunctions(engine, SystemAndLoading, ARRAY_COUNT(SystemAndLoading));
    // Registered after SystemAndLoading but depending only on color32, which HandleNames has
    // already registered.
    for (const auto& color : DebugColors)
        check(engine->RegisterGlobalProperty(color.declaration, const_cast<color32*>(color.value)),
              color.declaration);
    registerFunctions(engine, Drawing, ARRAY_COUNT(Drawing));

    // The enum must exist before its values can be added, and before InputAndState names it in a
    // declaration.
    check(engine->RegisterEnum("WiiButtons"), "WiiButtons");
    for (const auto& button : Buttons)
        check(engine->RegisterEnumValue("WiiButtons", button.name, button.value), button.name);
    // This comes last, since its declarations need the WiiButtons enum, color32 and GLdouble to be
    // registered already.
    registerFunctions(engine, InputAndState, ARRAY_COUNT(InputAndState));
}
