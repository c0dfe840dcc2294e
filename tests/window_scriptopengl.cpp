// Scripts calling GL through the binding, in a real window: clearing from the
// frame function, the array forms of the light and material calls, GL's own
// answers, and the guarded client-array draws.
#include "vorn/vorn-angelscript.h"
#include "scriptglobal.h"
#include "testsupport.h"
#include "testwindow.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

using namespace AngelScript;

// The one script host that every test in this process shares, created on first use. The GL context
// is shared too, so any test that changes GL state puts it back.
static vorn_AngelScript* host_ = nullptr;

static vorn_AngelScript* host()
{
    // The window is opened before the host is built, so a GL context exists when the host loads
    // glclear.cpp under the name "gl". The host's startup output is captured so it stays out of
    // the test log.
    if (host_ == nullptr)
    {
        TestWindow_Open(64, 64);
        CaptureStdout(
            [] { host_ = vorn_InitAngelScript(VORN_TEST_DATA "/scripts/glclear.cpp", nullptr, "gl"); });
    }
    return host_;
}

// Builds code as its own module on the host's engine and runs its f() on
// the host's context; answers Execute's result.
static int runSnippet(const std::string& code, std::string* log = nullptr)
{
    asIScriptEngine* engine = host()->scriptEngine;
    // asGM_ALWAYS_CREATE throws away the previous snippet's module, so each call starts fresh and
    // its globals are new.
    asIScriptModule* module = engine->GetModule("snippet", asGM_ALWAYS_CREATE);
    module->AddScriptSection("snippet", code.c_str());
    // If the build fails, result stays -1, so a compile error fails the caller's check against
    // asEXECUTION_FINISHED instead of running anything.
    int result = -1;
    std::string out = CaptureStdout(
        [&]
        {
            if (module->Build() < 0)
                return;
            host()->scriptContext->Prepare(module->GetFunctionByDecl("void f()"));
            result = host()->scriptContext->Execute();
        });
    if (log != nullptr)
        *log = out;
    return result;
}

static void* snippetGlobal(const char* name)
{
    // Without a create flag this finds the module that the most recent runSnippet built, so
    // globals are read only after that call.
    asIScriptModule* module = host()->scriptEngine->GetModule("snippet");
    return scriptGlobal(module, name);
}

TEST(ScriptOpenGLWindow, FrameFunctionClearsTheWindow)
{
    vorn_AngelScript* h = host();
    ASSERT_NE(h->frameFunction, nullptr);
    // The window is filled with a colour that differs from both expected results, so a pixel that
    // changes proves the frame function drew.
    TestWindow_Clear(0x00FF00FF);
    vorn_RunAngelScriptInit(h);
    vorn_RunAngelScriptFrame(h, 0.016f);
    // Checking the centre and a corner shows the whole window was cleared, not just one spot.
    EXPECT_EQ(TestWindow_ReadPixel(32, 32), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(0, 0), 0xFF0000FFu);
    // A second frame gives a different colour, so the script's output changes from one call to the
    // next.
    vorn_RunAngelScriptFrame(h, 0.016f);
    EXPECT_EQ(TestWindow_ReadPixel(63, 63), 0x0000FFFFu);
    TestWindow_Swap();
}

TEST(ScriptOpenGLWindow, ArrayFormsSetLightsAndMaterials)
{
    ASSERT_EQ(runSnippet("void f() {\n"
                         "  array<GLfloat> diffuse = {0.25, 0.5, 0.75, 1.0};\n"
                         "  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);\n"
                         "  array<GLint> cutoff = {45};\n"
                         "  glLightiv(GL_LIGHT1, GL_SPOT_CUTOFF, cutoff);\n"
                         "  array<GLfloat> direction = {0, -1, 0};\n"
                         "  glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);\n"
                         "  array<GLfloat> shine = {32};\n"
                         "  glMaterialfv(GL_FRONT, GL_SHININESS, shine);\n"
                         "}\n"),
              asEXECUTION_FINISHED);
    // Zeroed first, so a value left over from earlier cannot pass by chance.
    GLfloat v[4] = {0, 0, 0, 0};
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2], 0.75f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    // The integer 45 given through glLightiv reads back as the float 45, which shows the int form
    // reached GL.
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
    EXPECT_FLOAT_EQ(v[0], 45.0f);
    glGetLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, v);
    EXPECT_FLOAT_EQ(v[1], -1.0f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
    EXPECT_FLOAT_EQ(v[0], 32.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScriptOpenGLWindow, EmptyOrShortArraysLeaveGLUnchanged)
{
    // A known diffuse is set first. Both arrays below are shorter than the four values GL_DIFFUSE
    // takes, and the binding must throw before calling GL, leaving this value in place.
    const GLfloat known[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, known);
    const char* const calls[] = {
        "array<GLfloat> v = {}; glMaterialfv(GL_FRONT, GL_DIFFUSE, v);",
        "array<GLfloat> v = {0.9, 0.9, 0.9}; glMaterialfv(GL_FRONT, GL_DIFFUSE, v);",
    };
    for (const char* call : calls)
    {
        EXPECT_EQ(runSnippet(std::string("void f() { ") + call + " }"), asEXECUTION_EXCEPTION) << call;
        EXPECT_STREQ(host()->scriptContext->GetExceptionString(), "Index out of bounds");
        GLfloat v[4] = {0, 0, 0, 0};
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(v[i], known[i]) << call;
    }
}

TEST(ScriptOpenGLWindow, ScriptsGetGLsOwnAnswers)
{
    glDisable(GL_LIGHTING);
    // The globals start at 9, not 0 or 1, so one the script never writes fails the check. The
    // first glGetError clears any pending error, so error holds only what the 0xFFFF enable
    // caused.
    ASSERT_EQ(runSnippet("GLenum error = 0; GLboolean before = 9; GLboolean after = 9;\n"
                         "void f() {\n"
                         "  glGetError();\n"
                         "  glEnable(0xFFFF);\n"
                         "  error = glGetError();\n"
                         "  before = glIsEnabled(GL_LIGHTING);\n"
                         "  glEnable(GL_LIGHTING);\n"
                         "  after = glIsEnabled(GL_LIGHTING);\n"
                         "}\n"),
              asEXECUTION_FINISHED);
    // The globals are read at the widths GLenum and GLboolean have in GL.
    EXPECT_EQ(*static_cast<uint32_t*>(snippetGlobal("error")), static_cast<uint32_t>(GL_INVALID_ENUM));
    EXPECT_EQ(*static_cast<uint8_t*>(snippetGlobal("before")), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(snippetGlobal("after")), 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    // Lighting is turned back off so the shared context is the same for the next test.
    glDisable(GL_LIGHTING);
}

TEST(ScriptOpenGLWindow, ClientArrayDrawsCannotReadWhatAMeshLeftEnabled)
{
    // A mesh's arrays left enabled, pointing at memory that is long gone.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // 16 and 64 are non-null addresses with no memory behind them. The draw count of 3000 and
    // element 200 reach far past them.
    glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(16));
    glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(64));
    ASSERT_EQ(runSnippet("void f() {\n"
                         "  glDrawArrays(GL_TRIANGLES, 0, 3000);\n"
                         "  glBegin(GL_POINTS); glArrayElement(0); glArrayElement(200); glEnd();\n"
                         "}\n"),
              asEXECUTION_FINISHED);
    // glFinish makes any queued draw run now, inside this test.
    glFinish();
    // The caller's array state is handed back as it was.
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Disabled again so the next test in the shared context does not inherit these arrays.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}
