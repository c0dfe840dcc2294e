// The GL binding's registrations, checked on an engine without a GL context:
// every constant against the system's GL headers, every entry point against
// the GL library's own symbol, and what scripts may and may not write.
#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "scriptglobal.h"
#include "testsupport.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <scriptarray.h>
#include <scriptmath.h>
#include <signal.h>
#include <string.h>

#include <set>
#include <string>

using namespace AngelScript;

static std::string messages_;

// Appends each engine message as one line, "section:row message", so a build error in the "test"
// section reads as "test:3 " followed by the engine's text.
static void collectMessage(const asSMessageInfo* message, void*)
{
    messages_ +=
        std::string(message->section) + ":" + std::to_string(message->row) + " " + message->message + "\n";
}

// Registers the array add-on as the default array type before the binding, which declares
// functions taking array<GLfloat> and array<GLint>.
static asIScriptEngine* createEngine(bool withOpenGL)
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    engine->SetMessageCallback(asFUNCTION(collectMessage), nullptr, asCALL_CDECL);
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    // With false, the caller registers the binding itself, either after counting what the engine
    // already holds, as SetUp does, or after taking one of its names first, as the
    // refused-registration test does.
    if (withOpenGL)
        RegisterOpenGL(engine);
    return engine;
}

// Builds one module; answers the build's result.
static int buildScript(asIScriptEngine* engine, const char* code)
{
    // Cleared here so that a failing build's assertion shows only this build's messages.
    messages_.clear();
    // asGM_ALWAYS_CREATE throws away any earlier "test" module, so no globals or functions carry
    // over from the last build, and GetModule("test") afterwards finds this one.
    asIScriptModule* module = engine->GetModule("test", asGM_ALWAYS_CREATE);
    module->AddScriptSection("test", code);
    // Negative on failure; tests check it with < 0 or >= 0.
    return module->Build();
}

// One constant of the binding's list: its name, the system header's value for that name, the
// binding's own storage and the type written in the list.
struct ExpectedConstant
{
    const char* name;
    uint32_t headerValue; // the system header's value of the same name
    // The address the binding registers, checked against the property's address so that scripts
    // are shown to read this very variable.
    const uint32_t* storage;
    // The list's first macro argument as text, "GLenum" or "GLbitfield".
    const char* declaredType;
};

// The header's names in the binding's order, with the system headers' values.
#define EXPECTED_CONSTANT(type, name, value) {#name, name, &k##name, #type},
// The macro runs once per constant and drops the list's own value, so (GLenum, GL_LIGHT0, v)
// becomes {"GL_LIGHT0", GL_LIGHT0, &kGL_LIGHT0, "GLenum"} with GL_LIGHT0 taken from the system
// header.
static const ExpectedConstant Expected[] = {SCRIPT_GL_CONSTANTS(EXPECTED_CONSTANT)};
#undef EXPECTED_CONSTANT

// The counts taken before RegisterOpenGL let tests find the binding's registrations as the ones
// past them, in the order they were made.
class ScriptOpenGL : public ::testing::Test
{
  protected:
    asIScriptEngine* engine = nullptr;
    asUINT propertiesBefore = 0, functionsBefore = 0;

    void SetUp() override
    {
        engine = createEngine(false);
        propertiesBefore = engine->GetGlobalPropertyCount();
        functionsBefore = engine->GetGlobalFunctionCount();
        messages_.clear();
        // Registered only after the counts and after clearing messages_, so the empty string that
        // follows means the engine reported nothing while the binding registered.
        RegisterOpenGL(engine);
        ASSERT_EQ(messages_, "");
    }

    void TearDown() override
    {
        engine->ShutDownAndRelease();
    }
};

TEST_F(ScriptOpenGL, EveryConstantHoldsItsStandardValue)
{
    // 572 is checked both as the list's length and as the number of properties added, so the i-th
    // new property can be matched to the i-th entry and order is checked as well.
    ASSERT_EQ(sizeof(Expected) / sizeof(Expected[0]), 572u);
    ASSERT_EQ(engine->GetGlobalPropertyCount() - propertiesBefore, 572u);
    std::set<std::string> names;
    for (asUINT i = 0; i < 572; i++)
    {
        const char* name = nullptr;
        int typeId = 0;
        bool isConst = false;
        void* address = nullptr;
        // Properties are indexed from the count taken before the binding, so i = 0 is the
        // binding's first one.
        ASSERT_GE(engine->GetGlobalPropertyByIndex(propertiesBefore + i, &name, nullptr, &typeId, &isConst,
                                                   nullptr, &address),
                  0);
        const ExpectedConstant& expected = Expected[i];
        EXPECT_STREQ(name, expected.name) << "position " << i;
        EXPECT_TRUE(isConst) << name;
        EXPECT_EQ(typeId, asTYPEID_UINT32) << name;
        EXPECT_EQ(address, expected.storage) << name;
        // Same address and header value means the script sees the header's number through the
        // binding's variable.
        EXPECT_EQ(*static_cast<uint32_t*>(address), expected.headerValue) << name;
        names.insert(name);
    }
    // 572 distinct names means no constant is registered twice.
    EXPECT_EQ(names.size(), 572u);
}

TEST_F(ScriptOpenGL, ConstantsWhoseValueTheHeadersOfTheirEraDisagreeOn)
{
    struct Row
    {
        const uint32_t* storage;
        uint32_t value;
    };
    // Each row fixes the value the binding keeps where headers differ; 0xFFFFFFFF is all 32 bits
    // set.
    const Row rows[] = {
        {&kGL_ALL_ATTRIB_BITS, 0xFFFFFFFFu},
        {&kGL_CLIENT_ALL_ATTRIB_BITS, 0xFFFFFFFFu},
        {&kGL_VERSION_1_1, 1},
        {&kGL_EXT_paletted_texture, 1},
        {&kGL_LOGIC_OP, 0x0BF1},
        {&kGL_TEXTURE_COMPONENTS, 0x1003},
        {&kGL_VERTEX_ARRAY_EXT, 0x8074},
        {&kGL_EDGE_FLAG_ARRAY_POINTER_EXT, 0x8093},
        {&kGL_TEXTURE_COORD_ARRAY_COUNT_EXT, 0x808B},
        {&kGL_EDGE_FLAG_ARRAY_COUNT_EXT, 0x808D},
        {&kGL_BGRA_EXT, 0x80E1},
        {&kGL_COLOR_INDEX16_EXT, 0x80E7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(*row.storage, row.value);
    // Exactly five names are zero.
    std::set<std::string> zeros;
    // Every constant is scanned, so any zero beyond these five fails the comparison.
    for (const ExpectedConstant& constant : Expected)
        if (*constant.storage == 0)
            zeros.insert(constant.name);
    EXPECT_EQ(zeros, (std::set<std::string>{"GL_POINTS", "GL_ZERO", "GL_FALSE", "GL_NONE", "GL_NO_ERROR"}));
}

TEST_F(ScriptOpenGL, TheAttributeBitsAreDeclaredAsBitfields)
{
    // These 22 must be declared GLbitfield, and every other constant, GL_ALL_ATTRIB_BITS among
    // them, must be declared GLenum.
    const std::set<std::string> bitfields = {"GL_CURRENT_BIT",
                                             "GL_POINT_BIT",
                                             "GL_LINE_BIT",
                                             "GL_POLYGON_BIT",
                                             "GL_POLYGON_STIPPLE_BIT",
                                             "GL_PIXEL_MODE_BIT",
                                             "GL_LIGHTING_BIT",
                                             "GL_FOG_BIT",
                                             "GL_DEPTH_BUFFER_BIT",
                                             "GL_ACCUM_BUFFER_BIT",
                                             "GL_STENCIL_BUFFER_BIT",
                                             "GL_VIEWPORT_BIT",
                                             "GL_TRANSFORM_BIT",
                                             "GL_ENABLE_BIT",
                                             "GL_COLOR_BUFFER_BIT",
                                             "GL_HINT_BIT",
                                             "GL_EVAL_BIT",
                                             "GL_LIST_BIT",
                                             "GL_TEXTURE_BIT",
                                             "GL_SCISSOR_BIT",
                                             "GL_CLIENT_PIXEL_STORE_BIT",
                                             "GL_CLIENT_VERTEX_ARRAY_BIT"};
    for (const ExpectedConstant& constant : Expected)
    {
        const char* type = bitfields.count(constant.name) ? "GLbitfield" : "GLenum";
        EXPECT_STREQ(constant.declaredType, type) << constant.name;
    }
}

static std::string nameOf(const char* declaration)
{
    // Takes the word between the first and second spaces: "void glClear (GLbitfield mask) " gives
    // "glClear"; it needs a one-word return type and a space before the parenthesis.
    const char* start = strchr(declaration, ' ') + 1;
    return std::string(start, strchr(start, ' ') - start);
}

TEST_F(ScriptOpenGL, EveryEntryPointIsTheLibrarysOwnUnderItsDeclaration)
{
    ASSERT_EQ(ScriptOpenGL_FunctionCount, 183);
    // The engine holds four more functions than the table lists, so this loop walks only the
    // table's 183.
    ASSERT_EQ(engine->GetGlobalFunctionCount() - functionsBefore, 187u);
    std::string previous;
    for (int32_t i = 0; i < ScriptOpenGL_FunctionCount; i++)
    {
        const ScriptGLFunction& entry = ScriptOpenGL_Functions[i];
        std::string name = nameOf(entry.declaration);
        // previous starts empty, so the first name passes; strict order also rejects a name listed
        // twice.
        EXPECT_LT(previous, name) << "registered in byte order";
        previous = name;
        size_t length = strlen(entry.declaration);
        // Every declaration ends in ") ", with the trailing space that the prototypes are written
        // with.
        EXPECT_EQ(strcmp(entry.declaration + length - 2, ") "), 0) << entry.declaration;

        // A lookup by the whole declaration proves the engine took it exactly as written.
        asIScriptFunction* function = engine->GetGlobalFunctionByDecl(entry.declaration);
        ASSERT_NE(function, nullptr) << entry.declaration;
        EXPECT_EQ(name, function->GetName());
        // RTLD_DEFAULT searches every library already loaded, so this is the GL library's own
        // glXxx the test links against.
        void* own = dlsym(RTLD_DEFAULT, name.c_str());
        ASSERT_NE(own, nullptr) << name;
        // Scripts cannot set client arrays, so these two go through guards.
        bool guarded = name == "glDrawArrays" || name == "glArrayElement";
        // All entries point straight at the library except the two guarded ones, which must point
        // elsewhere.
        EXPECT_EQ(reinterpret_cast<void*>(entry.function) == own, !guarded) << name;
    }
}

TEST_F(ScriptOpenGL, DeclarationsAreTheGL11Prototypes)
{
    // Whole strings, spacing included, since the set compares them exactly; they pin types such as
    // GLclampd and GLushort and the "(void)" parameter lists.
    const char* const telling[] = {
        "void glAccum (GLenum op, GLfloat value) ",
        "void glClear (GLbitfield mask) ",
        "void glEnd (void) ",
        "GLenum glGetError (void) ",
        "GLboolean glIsEnabled (GLenum cap) ",
        "void glDepthRange (GLclampd zNear, GLclampd zFar) ",
        "void glOrtho (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, "
        "GLdouble zFar) ",
        "void glFrustum (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, "
        "GLdouble zFar) ",
        "void glCopyTexImage1D (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei "
        "width, "
        "GLint border) ",
        "void glEnableClientState (GLenum array) ",
        "void glDisableClientState (GLenum array) ",
        "void glLineStipple (GLint factor, GLushort pattern) ",
        "GLuint glGenLists (GLsizei range) ",
        "GLint glRenderMode (GLenum mode) ",
    };
    std::set<std::string> declarations;
    for (int32_t i = 0; i < ScriptOpenGL_FunctionCount; i++)
        declarations.insert(ScriptOpenGL_Functions[i].declaration);
    for (const char* declaration : telling)
        EXPECT_EQ(declarations.count(declaration), 1u) << declaration;

    // Only these six answer something.
    std::set<std::string> returning;
    for (int32_t i = 0; i < ScriptOpenGL_FunctionCount; i++)
        if (strncmp(ScriptOpenGL_Functions[i].declaration, "void ", 5) != 0)
            returning.insert(nameOf(ScriptOpenGL_Functions[i].declaration));
    EXPECT_EQ(returning, (std::set<std::string>{"glGenLists", "glGetError", "glIsEnabled", "glIsList",
                                                "glIsTexture", "glRenderMode"}));
    // GLboolean resolves to an 8-bit unsigned; the engine also finds a declaration written without
    // parameter names.
    EXPECT_EQ(engine->GetGlobalFunctionByDecl("GLboolean glIsEnabled(GLenum)")->GetReturnTypeId(),
              asTYPEID_UINT8);

    // These use array parameters and no space before the parenthesis, unlike the table's
    // declarations.
    const char* const arrayForms[] = {
        "void glLightfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
        "void glLightiv(GLenum light, GLenum pname, const array<GLint>& ) ",
        "void glMaterialfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
        "void glMaterialiv(GLenum light, GLenum pname, const array<GLint>& ) ",
    };
    for (const char* declaration : arrayForms)
        EXPECT_NE(engine->GetGlobalFunctionByDecl(declaration), nullptr) << declaration;
}

TEST_F(ScriptOpenGL, ScriptsReadTheConstantsAndCallByGLTypeNames)
{
    // Only built, never run, so no GL call happens; initializing globals reads the constants
    // during the build.
    ASSERT_GE(
        buildScript(engine,
                    "uint all = GL_ALL_ATTRIB_BITS; GLenum light = GL_LIGHT0; GLboolean no = GL_FALSE;\n"
                    "GLbitfield both = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;\n"
                    "void drawing() { glBegin(GL_TRIANGLES); glVertex3f(0, 0, 0); glEnd();\n"
                    "  glEnableClientState(GL_VERTEX_ARRAY); GLenum e = glGetError(); }\n"),
        0)
        << messages_;
    asIScriptModule* module = engine->GetModule("test");
    EXPECT_EQ(*static_cast<uint32_t*>(scriptGlobal(module, "all")), 0xFFFFFFFFu);
    EXPECT_EQ(*static_cast<uint32_t*>(scriptGlobal(module, "light")), 0x4000u);
    // A GLboolean global takes one byte, so it is read as uint8_t.
    EXPECT_EQ(*static_cast<uint8_t*>(scriptGlobal(module, "no")), 0u);
    // GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT is 0x4000 | 0x0100, that is 0x4100.
    EXPECT_EQ(*static_cast<uint32_t*>(scriptGlobal(module, "both")), 0x4100u);
}

TEST_F(ScriptOpenGL, ScriptsCannotAssignConstantsNorReachPointerEntryPoints)
{
    // Each must fail to build: GL_ACCUM is const, and the rest name entry points or constants that
    // scripts are not given.
    const char* const refused[] = {
        "void f() { GL_ACCUM = 1; }",          "void f() { glGetString(GL_VENDOR); }",
        "void f() { glColor3fv(); }",          "void f() { glTexImage2D(); }",
        "void f() { glLoadMatrixf(); }",       "uint x = GL_COLOR_TABLE;",
        "uint x = GL_COLOR_TABLE_FORMAT_EXT;",
    };
    for (const char* code : refused)
        EXPECT_LT(buildScript(engine, code), 0) << code;
}

TEST_F(ScriptOpenGL, ShortArraysRaiseInTheScriptBeforeAnyGLCall)
{
    // Without a GL context a call that got through would go nowhere, so
    // only the refusals are checked here; the window test sees GL itself.
    struct Case
    {
        const char* call;
        const char* note;
    };
    // Each array holds fewer values than its pname takes, for example three where GL_DIFFUSE takes
    // four.
    const Case cases[] = {
        {"array<GLfloat> v = {}; glMaterialfv(GL_FRONT, GL_SHININESS, v);", "empty"},
        {"array<GLfloat> v = {1, 2, 3}; glLightfv(GL_LIGHT0, GL_DIFFUSE, v);", "three of four"},
        {"array<GLint> v = {1, 2, 3}; glLightiv(GL_LIGHT0, GL_POSITION, v);", "three of four"},
        {"array<GLfloat> v = {1, 2}; glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, v);", "two of three"},
        {"array<GLint> v = {1, 2, 3}; glMaterialiv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, v);", "three of four"},
        {"array<GLint> v = {1, 2}; glMaterialiv(GL_FRONT, GL_COLOR_INDEXES, v);", "two of three"},
    };
    // One context serves every case; Prepare points it at the new module's f each time, since each
    // build replaces the module.
    asIScriptContext* context = engine->CreateContext();
    for (const Case& c : cases)
    {
        std::string code = std::string("void f() { ") + c.call + " }";
        ASSERT_GE(buildScript(engine, code.c_str()), 0) << messages_;
        context->Prepare(engine->GetModule("test")->GetFunctionByDecl("void f()"));
        EXPECT_EQ(context->Execute(), asEXECUTION_EXCEPTION) << c.call;
        // The note tells which shortfall a failing case was.
        EXPECT_STREQ(context->GetExceptionString(), "Index out of bounds") << c.note;
    }
    context->Release();
}

TEST(ScriptOpenGLRegistration, ARefusedRegistrationEndsTheProcess)
{
    // Run in a child process so that the abort ends the child, not the test binary; its signal,
    // stdout and stderr come back.
    ChildResult child = RunInChild(
        []
        {
            asIScriptEngine* engine = createEngine(false);
            // Taken already, so the binding's first type name is refused.
            engine->RegisterTypedef("GLenum", "int");
            RegisterOpenGL(engine);
            // Printed only if RegisterOpenGL returned.
            printf("went on\n");
        });
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_EQ(child.out.find("went on"), std::string::npos);
    EXPECT_NE(child.out.find("OpenGL binding: the engine refused 'GLenum'"), std::string::npos) << child.out;
    // The assert's report names the binding's source file and the native registration function
    // whose r>=0 check failed.
    EXPECT_NE(child.err.find("source/angelscript/scriptopengl/ScriptOpenGL.cpp:"), std::string::npos)
        << child.err;
    EXPECT_NE(child.err.find("void RegisterOpenGL_Native(asIScriptEngine *): Assertion `r>=0' failed."),
              std::string::npos)
        << child.err;
}
