// vorn-vectorfunctions: constructors and small operations on vectors and the
// row-major matrix.
#pragma once
#include "vorn-types.h"

Vector2 Vector2New(float x, float y);
Vector3 Vector3New(float x, float y, float z);
Vector4 Vector4New(float x, float y, float z, float w);
Vector3 Vector3RotateY(Vector3 v, float angleRadians);
Vector3 Vector3RotateZ(Vector3 v, float angleRadians);
Vector3 Vector3HexToColorFunc(int32_t r, int32_t g, int32_t b);
// Cubic Bezier with p0 and p3 as end points and p1, p2 as control points.
Vector3 Vector3SampelBezier(float t, Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3);
// Transposes OpenGL's column-major array into the row-major Matrix.
Matrix MatrixFromGL(const float* glMatrix);
