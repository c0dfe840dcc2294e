// vorn-transform: transforms (translation, rotation in degrees, scale), their
// application to the current GL matrix, and the normal rescaling that drawing
// under a scale needs. Transforms are never freed: clones may share them.
#include "vorn/vorn-transform.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <stdlib.h>

Transform* Transform_Create(Vector3 position, Vector3 rotation, Vector3 scale)
{
    Transform* transform = static_cast<Transform*>(malloc(sizeof(Transform)));
    transform->position = position;
    transform->rotation = rotation;
    transform->scale = scale;
    return transform;
}

Transform* Transform_CreateZero(void)
{
    return Transform_Create(Vector3New(0, 0, 0), Vector3New(0, 0, 0), Vector3New(1, 1, 1));
}

Transform* Transform_Clone(Transform* transform)
{
    return Transform_Create(transform->position, transform->rotation, transform->scale);
}

void Transform_Rotate(Transform* transform, int32_t axis, float degrees)
{
    if (axis == 0)
        transform->rotation.x += degrees;
    else if (axis == 1)
        transform->rotation.y += degrees;
    else if (axis == 2)
        transform->rotation.z += degrees;
}

void Transform_Translate(Transform* transform, Vector3 offset)
{
    transform->position.x += offset.x;
    transform->position.y += offset.y;
    transform->position.z += offset.z;
}

void Transform_SetScale3f(Transform* transform, Vector3 scale)
{
    transform->scale = scale;
}

void Transform_SetScalef(Transform* transform, float scale)
{
    transform->scale = Vector3New(scale, scale, scale);
}

// GL multiplies on the right, so a vertex is scaled first, then rotated about
// Z, Y and X, then translated.
void Transform_Apply(Transform* transform)
{
    glTranslatef(transform->position.x, transform->position.y, transform->position.z);
    glRotatef(transform->rotation.x, 1, 0, 0);
    glRotatef(transform->rotation.y, 0, 1, 0);
    glRotatef(transform->rotation.z, 0, 0, 1);
    glScalef(transform->scale.x, transform->scale.y, transform->scale.z);
}

// Lit faces take their brightness from the normals, which GL carries through
// the inverse of the model-view: under a scale s they come out 1/s long and
// a face drawn at scale 3 is lit at a third. Only the switch the draw needs
// beyond the caller's is turned on, and only that one is turned off after.
TransformNormals Transform_NormalsInForce(void)
{
    if (glIsEnabled(GL_NORMALIZE))
        return TransformNormalsNormalized;
    return glIsEnabled(GL_RESCALE_NORMAL) ? TransformNormalsRescaled : TransformNormalsAsGiven;
}

static TransformNormals normalsFor(Vector3 scale)
{
    if (scale.x != scale.y || scale.y != scale.z)
        return TransformNormalsNormalized;
    return scale.x != 1.0f ? TransformNormalsRescaled : TransformNormalsAsGiven;
}

static GLenum switchOf(TransformNormals level)
{
    return level == TransformNormalsNormalized ? GL_NORMALIZE : GL_RESCALE_NORMAL;
}

TransformNormals Transform_RaiseNormals(TransformNormals inForce, Vector3 scale)
{
    TransformNormals needed = normalsFor(scale);
    if (needed <= inForce)
        return inForce;
    glEnable(switchOf(needed));
    return needed;
}

void Transform_LowerNormals(TransformNormals raised, TransformNormals inForce)
{
    if (raised > inForce)
        glDisable(switchOf(raised));
}
