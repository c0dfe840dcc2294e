// GL state helpers in a real context: the state each function leaves
// behind, read back from GL, the light slots, the lighting cache that does
// not follow direct GL calls, colours, projections and the world axes.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include "testwindow.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"
#include "vorn/vorn-vectorfunctions.h"

// Read during static initialisation, before main: the axes must already hold.
static const Vector3 earlyForward = vorn_GetGLWorldForward();

// Reads one integer state. The value starts at 0, so a query that writes nothing yields 0.
static GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Checks the current GL colour component by component.
static void expectColor(float r, float g, float b, float a)
{
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

class GLUtil : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(640, 480);
    }
};

TEST_F(GLUtil, WorldAxes)
{
    // earlyForward was read during static initialisation and must already equal the runtime value.
    // The axes are forward -Z, up +Y and right +X.
    EXPECT_EQ(earlyForward.z, -1.0f);
    Vector3 f = vorn_GetGLWorldForward(), u = vorn_GetGLWorldUp(), r = vorn_GetGLWorldRight();
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(f.z, -1.0f);
    EXPECT_EQ(u.x, 0.0f);
    EXPECT_EQ(u.y, 1.0f);
    EXPECT_EQ(u.z, 0.0f);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
}

TEST_F(GLUtil, LightingCacheIgnoresDirectGLCalls)
{
    // The cache is expected to start false in this process.
    EXPECT_FALSE(vorn_GetLightingEnabled());
    glEnable(GL_LIGHTING); // as a script would, through its GL binding
    // The cache already holds false, so no GL call is made and GL lighting stays on.
    vorn_SetLightingEnabled(false);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "a cached false must make no GL call";
    EXPECT_FALSE(vorn_GetLightingEnabled());
    glDisable(GL_LIGHTING);

    // True differs from the cache, so GL is switched on and the cache follows.
    vorn_SetLightingEnabled(true);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(vorn_GetLightingEnabled());
    glDisable(GL_LIGHTING);
    vorn_SetLightingEnabled(true);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "a second true must make no GL call";
    // Leaves the cache false for later tests in the same process.
    vorn_SetLightingEnabled(false);
    EXPECT_FALSE(vorn_GetLightingEnabled());
}

TEST_F(GLUtil, LightSlots)
{
    for (int i = 0; i < 8; i++)
    {
        // Slots are handed out in order 0 to 7, each enabling its GL light. A ninth claim returns
        // -1.
        EXPECT_EQ(vorn_EnableLightGetIndex(), i);
        EXPECT_TRUE(glIsEnabled(GLenum(GL_LIGHT0 + i)));
    }
    EXPECT_EQ(vorn_EnableLightGetIndex(), -1);
    vorn_DisableLightIndex(3);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_EQ(vorn_EnableLightGetIndex(), 3);
    vorn_DisableLightIndex(5);
    vorn_DisableLightIndex(2);
    // With 5 and 2 released, the lowest free slot, 2, comes first.
    EXPECT_EQ(vorn_EnableLightGetIndex(), 2);
    EXPECT_EQ(vorn_EnableLightGetIndex(), 5);

    // Indices 8 and 4294967295 are outside the eight slots and must change nothing.
    vorn_DisableLightIndex(8);
    vorn_DisableLightIndex(uint32_t(-1));
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(glIsEnabled(GLenum(GL_LIGHT0 + i))) << i;
    EXPECT_EQ(vorn_EnableLightGetIndex(), -1);

    for (uint32_t i = 0; i < 8; i++)
        vorn_DisableLightIndex(i);
    // Releasing a slot that was never claimed still switches the light off.
    glEnable(GL_LIGHT6);
    // Slot 6 was released above and never reclaimed, yet releasing it still disables GL_LIGHT6.
    vorn_DisableLightIndex(6);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT6));
    EXPECT_EQ(vorn_EnableLightGetIndex(), 0);
    // Returns every slot so later tests start from none claimed.
    vorn_DisableLightIndex(0);
}

TEST_F(GLUtil, ColoursDivideEachByte)
{
    // Colours are 0xRRGGBBAA and each byte is divided by 255, so alpha 0x80 gives 128/255.
    vorn_glColor32(0xFF000080u);
    expectColor(1.0f, 0.0f, 0.0f, 128.0f / 255.0f);
    // The float alpha replaces the colour's own alpha byte.
    vorn_glColor32a(0xFF000080u, 0.25f);
    expectColor(1.0f, 0.0f, 0.0f, 0.25f);
    // The alpha byte 0x10 is ignored and alpha becomes 1.
    vorn_glColor3f(0x00FF0010u);
    expectColor(0.0f, 1.0f, 0.0f, 1.0f);
    vorn_glClearColor32(0x336699CCu);
    float c[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
    EXPECT_FLOAT_EQ(c[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 0xCC / 255.0f);
    vorn_glClear(GL_COLOR_BUFFER_BIT);
    // Only the RGB bytes of the cleared pixel are compared.
    EXPECT_EQ(TestWindow_ReadPixel(5, 5) & 0xFFFFFF00u, 0x33669900u);
}

TEST_F(GLUtil, SwitchesLeaveTheirFunctions)
{
    glBlendFunc(GL_ONE, GL_ZERO);
    // Turning transparency off still sets the blend function to source alpha, one minus source
    // alpha.
    vorn_glSetTransparency(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    glBlendFunc(GL_ONE, GL_ZERO);
    vorn_glSetTransparency(true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);

    float ref = 0;
    vorn_glSetAlphaTest(true);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_GEQUAL);
    vorn_glSetAlphaTest(false);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    // Disabling the alpha test sets the function to GL_ALWAYS. The reference read next is 0.5.
    EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_FLOAT_EQ(ref, 0.5f);
    vorn_glSetAlphaTestTreshold(true, 0.7f);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_NEAR(ref, 0.7f, 1e-6);
    // Disabling still stores the new 0.3 reference.
    vorn_glSetAlphaTestTreshold(false, 0.3f);
    EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_NEAR(ref, 0.3f, 1e-6);

    glCullFace(GL_FRONT);
    vorn_SetFaceCulling(true);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    glCullFace(GL_FRONT);
    // Disabling culling leaves the cull-face mode as it was.
    vorn_SetFaceCulling(false);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);

    glDepthFunc(GL_LESS);
    vorn_SetDepthTest(true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    glDepthFunc(GL_GREATER);
    // Disabling the depth test leaves the depth function as it was.
    vorn_SetDepthTest(false);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_GREATER);
    // Leaves blending off for the following tests.
    vorn_glSetTransparency(false);
}

TEST_F(GLUtil, ProjectionsAndCamera)
{
    Platform_SetWindowNameAndAspect("test", ScreenAspect4x3); // viewport 640 by 480
    float m[16];
    vorn_InitOrthoProjection();
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // The scale factors 2/640 and 2/480 with an offset of -1 map 0..640 and 0..480 onto -1..1,
    // putting the origin at the bottom left.
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 480);
    EXPECT_FLOAT_EQ(m[12], -1.0f);
    EXPECT_FLOAT_EQ(m[13], -1.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    // The model-view matrix moves everything by 0.375 on x and y and not on z.
    EXPECT_FLOAT_EQ(m[12], 0.375f);
    EXPECT_FLOAT_EQ(m[13], 0.375f);
    EXPECT_FLOAT_EQ(m[14], 0.0f);

    // A triangle through the vertex helpers lands in 2D pixels, y up.
    TestWindow_Clear(0x000000FFu);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 1);
    vorn_glTriangleV3F_xy(Vector3New(100, 100, 9), Vector3New(140, 100, 9), Vector3New(100, 140, 9));
    glEnd();
    EXPECT_EQ(TestWindow_ReadPixel(105, 105), 0xFFFFFFFFu);
    // (105, 105) lies inside the triangle. (135, 135) lies beyond its hypotenuse x + y = 240.
    EXPECT_EQ(TestWindow_ReadPixel(135, 135) & 0xFFFFFF00u, 0u);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    vorn_InitPerspectiveProjection(75.0f, 0.1f, 100.0f);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // f = 1 / tan(37.5 degrees), half the 75-degree field, in radians. m[0] divides f by the 4:3
    // aspect.
    float f = 1.0f / tanf(75.0f * 3.14159265f / 360.0f);
    EXPECT_NEAR(m[5], f, 1e-4);
    EXPECT_NEAR(m[0], f / (4.0f / 3.0f), 1e-4);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 1.0f) << "the model-view matrix is left alone";

    vorn_InitCamera(Vector3New(0, 0, 5), Vector3New(0, 0, 0), vorn_GetGLWorldUp());
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // An eye at z 5 looking at the origin moves the world by -5 along z and not at all along x.
    EXPECT_FLOAT_EQ(m[14], -5.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // The camera call must leave the projection untouched.
    EXPECT_NEAR(m[5], f, 1e-4);
}
