// vorn-transform: a node's placement (translation, rotation in degrees about
// X, Y and Z, scale) and its application to the current GL matrix.
#pragma once
#include "vorn-types.h"

struct Transform
{
    Vector3 position;
    Vector3 rotation; // degrees about X, Y, Z
    Vector3 scale;
};

extern "C"
{
    Transform* Transform_CreateZero(void);
    Transform* Transform_Create(Vector3 position, Vector3 rotation, Vector3 scale);
    Transform* Transform_Clone(Transform* transform);
    void Transform_Rotate(Transform* transform, int32_t axis, float degrees);
    void Transform_Translate(Transform* transform, Vector3 offset);
    void Transform_SetScale3f(Transform* transform, Vector3 scale);
    void Transform_SetScalef(Transform* transform, float scale);
    void Transform_Apply(Transform* transform);
}
