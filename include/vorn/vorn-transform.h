// vorn-transform: a node's placement (translation, rotation in degrees about
// X, Y and Z, scale), its application to the current GL matrix, and the
// normal rescaling that drawing under a scale needs.
#pragma once
#include "vorn-types.h"

struct Transform
{
    Vector3 position;
    Vector3 rotation; // degrees about X, Y, Z
    Vector3 scale;
};

// What keeps normals of unit length while drawing under a scale: GL's
// rescaling is exact for a uniform scale, a non-uniform one needs full
// normalisation. Higher levels include the lower ones.
enum TransformNormals
{
    TransformNormalsAsGiven = 0,
    TransformNormalsRescaled = 1,
    TransformNormalsNormalized = 2,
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
    // The level the GL switches give now, as the caller left them.
    TransformNormals Transform_NormalsInForce(void);
    // Switches on what a draw under `scale` needs beyond `inForce` and returns
    // the level then in force; Transform_LowerNormals with both levels
    // switches off exactly that again.
    TransformNormals Transform_RaiseNormals(TransformNormals inForce, Vector3 scale);
    void Transform_LowerNormals(TransformNormals raised, TransformNormals inForce);
}
