// vorn-vectorfunctions: vector constructors, rotations, the Bezier sampler
// and the conversion from OpenGL's column-major matrices.
#include "vorn/vorn-vectorfunctions.h"

#include <math.h>

Vector2 Vector2New(float x, float y)
{
    Vector2 v = {x, y};
    return v;
}

Vector3 Vector3New(float x, float y, float z)
{
    Vector3 v = {x, y, z};
    return v;
}

Vector4 Vector4New(float x, float y, float z, float w)
{
    Vector4 v = {x, y, z, w};
    return v;
}

// Rotates about the Y axis by a radians, so (1, 0, 0) by pi/2 gives (0, 0, 1).
Vector3 Vector3RotateY(Vector3 v, float a)
{
    float c = cosf(a), s = sinf(a);
    return Vector3New(v.x * c - v.z * s, v.y, v.x * s + v.z * c);
}

Vector3 Vector3RotateZ(Vector3 v, float a)
{
    // Rotates about the Z axis, so (1, 0, 0) by pi/2 gives (0, 1, 0).
    float c = cosf(a), s = sinf(a);
    return Vector3New(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

Vector3 Vector3HexToColorFunc(int32_t r, int32_t g, int32_t b)
{
    // Maps 0..255 to 0..1 without clamping, so 510 gives 2.
    return Vector3New(r / 255.0f, g / 255.0f, b / 255.0f);
}

Vector3 Vector3SampelBezier(float t, Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3)
{
    float u = 1.0f - t;
    // Cubic Bernstein weights that sum to 1: t = 0 returns p0 and t = 1 returns p3.
    float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
    return Vector3New(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y,
                      w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z);
}

Matrix MatrixFromGL(const float* glMatrix)
{
    Matrix m;
    // GL stores row r, column c at c*4+r, and the result puts it at r*4+c. A GL translation at
    // indices 12 to 14 therefore lands in m[3], m[7] and m[11].
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m.m[r * 4 + c] = glMatrix[c * 4 + r];
    return m;
}
