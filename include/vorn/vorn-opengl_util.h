// vorn-opengl_util: the fixed-function GL state the library and applications
// switch again and again (clear, projections, camera, blending, alpha test,
// culling, depth test, lighting), the eight GL light slots, colours from
// color32 and the world axes. Nothing here reads GL state back: the state each
// function leaves behind is its contract.
#pragma once
#include "vorn-types.h"

extern "C"
{
    void vorn_glClear(uint32_t mask);
    void vorn_InitPerspectiveProjection(float fieldOfView, float nearDistance, float farDistance);
    void vorn_InitOrthoProjection(void);
    void vorn_InitCamera(Vector3 eye, Vector3 target, Vector3 up);

    void vorn_glSetTransparency(bool on);
    void vorn_glSetAlphaTest(bool on);
    void vorn_glSetAlphaTestTreshold(bool on, float threshold);
    void vorn_SetFaceCulling(bool on);
    void vorn_SetDepthTest(bool on);
    void vorn_SetLightingEnabled(bool on);
    bool vorn_GetLightingEnabled(void);

    // Claims the lowest free GL light (GL_LIGHT0 + slot); -1 when all eight
    // are taken.
    int32_t vorn_EnableLightGetIndex(void);
    void vorn_DisableLightIndex(uint32_t slot);

    void vorn_glColor32(color32 color);
    void vorn_glColor32a(color32 color, float alpha);
    void vorn_glClearColor32(color32 color);

    // Valid only between the caller's glBegin and glEnd.
    void vorn_glVertexV3F(Vector3 v);
    void vorn_glVertexV3F_xy(Vector3 v);
    void vorn_glTriangleV3F(Vector3 a, Vector3 b, Vector3 c);
    void vorn_glTriangleV3F_xy(Vector3 a, Vector3 b, Vector3 c);

    Vector3 vorn_GetGLWorldForward(void);
    Vector3 vorn_GetGLWorldUp(void);
    Vector3 vorn_GetGLWorldRight(void);
}

// Sets red, green and blue; GL makes the current alpha 1.
void vorn_glColor3f(color32 color);
