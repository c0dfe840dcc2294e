// vorn-opengl_util: GL state switches, projections, the camera, the light
// slot allocator and the lighting cache, colours from color32, vertices from
// Vector3 and the constant world axes.
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-platform.h"

#include <GL/gl.h>
#include <GL/glu.h>

// Constant-initialised, so they hold their values before any code of the
// program runs, including other files' static initialisers.
static const Vector3 FORWARD = {0.0f, 0.0f, -1.0f};
static const Vector3 UP = {0.0f, 1.0f, 0.0f};
static const Vector3 RIGHT = {1.0f, 0.0f, 0.0f};

// Only what passed through this module: a script switching GL_LIGHTING or a
// light directly is not seen here.
static bool lightingEnabled_ = false;
// Slot i stands for GL_LIGHT0 + i. It is true from the moment vorn_EnableLightGetIndex hands the
// slot out until vorn_DisableLightIndex returns it.
static bool lightsOn_[8] = {false, false, false, false, false, false, false, false};

// A division, not a multiplication by 1/255, so 0x80 gives exactly 128/255.
static float channel(color32 color, int shift)
{
    // Shift 24 gives red, 16 green, 8 blue and 0 alpha. For 0x74569BFF, shift 16 gives 0x56 = 86,
    // and 86 / 255 is about 0.337.
    return static_cast<float>((color >> shift) & 0xFFu) / 255.0f;
}

void vorn_glClear(uint32_t mask)
{
    glClear(mask);
}

void vorn_InitPerspectiveProjection(float fieldOfView, float nearDistance, float farDistance)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio comes from the platform, so the frustum matches the logical screen.
    // GL_PROJECTION stays the current matrix mode, so callers must switch to GL_MODELVIEW before
    // placing models, as vorn_InitCamera does.
    gluPerspective(static_cast<double>(fieldOfView), static_cast<double>(vorn_GetAspectRatio()),
                   static_cast<double>(nearDistance), static_cast<double>(farDistance));
}

void vorn_InitOrthoProjection(void)
{
    Viewport viewport = vorn_GetViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The origin is bottom-left, with one unit per viewport pixel. An 854 by 480 viewport spans x
    // 0 to 854 and y 0 to 480.
    gluOrtho2D(0.0, static_cast<double>(static_cast<uint32_t>(viewport.width)), 0.0,
               static_cast<double>(static_cast<uint32_t>(viewport.height)));
    // The modelview matrix is reset so that 2D drawing does not inherit an earlier camera.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts pixel centres on integer coordinates for the rasteriser.
    glTranslatef(0.375f, 0.375f, 0.0f);
}

void vorn_InitCamera(Vector3 eye, Vector3 target, Vector3 up)
{
    // The identity is loaded first, so the camera replaces the modelview matrix instead of
    // composing with whatever was there.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
}

void vorn_glSetTransparency(bool on)
{
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // The blend function is set in both branches, so blending switched on later always uses plain
    // source-alpha blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void vorn_glSetAlphaTest(bool on)
{
    // With a threshold of 0.5, fragments whose alpha is 0.5 or more are drawn and the rest are
    // discarded.
    vorn_glSetAlphaTestTreshold(on, 0.5f);
}

void vorn_glSetAlphaTestTreshold(bool on, float threshold)
{
    if (on)
    {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, threshold);
    }
    else
    {
        glDisable(GL_ALPHA_TEST);
        // GL_ALWAYS makes the test pass everything if GL_ALPHA_TEST is enabled elsewhere without a
        // new function being set.
        glAlphaFunc(GL_ALWAYS, threshold);
    }
}

void vorn_SetFaceCulling(bool on)
{
    if (on)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    else
        glDisable(GL_CULL_FACE);
}

void vorn_SetDepthTest(bool on)
{
    if (on)
    {
        glEnable(GL_DEPTH_TEST);
        // GL_LEQUAL lets a later pass at exactly the same depth draw over an earlier one.
        glDepthFunc(GL_LEQUAL);
    }
    else
        glDisable(GL_DEPTH_TEST);
}

void vorn_SetLightingEnabled(bool on)
{
    // Repeated calls with the same value make no GL call.
    if (on == lightingEnabled_)
        return;
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    lightingEnabled_ = on;
}

bool vorn_GetLightingEnabled(void)
{
    return lightingEnabled_;
}

int32_t vorn_EnableLightGetIndex(void)
{
    // The lowest free slot is taken. When all eight are in use the result is -1, which callers
    // must not add to GL_LIGHT0.
    for (int32_t i = 0; i < 8; i++)
    {
        if (!lightsOn_[i])
        {
            lightsOn_[i] = true;
            glEnable(GL_LIGHT0 + i);
            return i;
        }
    }
    return -1;
}

void vorn_DisableLightIndex(uint32_t slot)
{
    // The slot is unsigned, so a -1 from vorn_EnableLightGetIndex becomes 4294967295 and is
    // ignored. Freeing a slot that is already free only disables that light again.
    if (slot > 7)
        return;
    lightsOn_[slot] = false;
    glDisable(GL_LIGHT0 + slot);
}

void vorn_glColor32(color32 color)
{
    glColor4f(channel(color, 24), channel(color, 16), channel(color, 8), channel(color, 0));
}

void vorn_glColor32a(color32 color, float alpha)
{
    glColor4f(channel(color, 24), channel(color, 16), channel(color, 8), alpha);
}

// The colour's alpha byte is ignored, and glColor3f sets the current alpha to 1.
void vorn_glColor3f(color32 color)
{
    glColor3f(channel(color, 24), channel(color, 16), channel(color, 8));
}

void vorn_glClearColor32(color32 color)
{
    glClearColor(channel(color, 24), channel(color, 16), channel(color, 8), channel(color, 0));
}

void vorn_glVertexV3F(Vector3 v)
{
    glVertex3f(v.x, v.y, v.z);
}

void vorn_glVertexV3F_xy(Vector3 v)
{
    // The z coordinate is dropped, so the vertex lies at z 0, as used under the orthographic
    // projection.
    glVertex2f(v.x, v.y);
}

void vorn_glTriangleV3F(Vector3 a, Vector3 b, Vector3 c)
{
    // Only the three vertices are emitted. The caller must surround this call with
    // glBegin(GL_TRIANGLES) and glEnd.
    vorn_glVertexV3F(a);
    vorn_glVertexV3F(b);
    vorn_glVertexV3F(c);
}

void vorn_glTriangleV3F_xy(Vector3 a, Vector3 b, Vector3 c)
{
    vorn_glVertexV3F_xy(a);
    vorn_glVertexV3F_xy(b);
    vorn_glVertexV3F_xy(c);
}

Vector3 vorn_GetGLWorldForward(void)
{
    // Negative z is the direction the default GL camera looks.
    return FORWARD;
}

Vector3 vorn_GetGLWorldUp(void)
{
    return UP;
}

Vector3 vorn_GetGLWorldRight(void)
{
    return RIGHT;
}
