// vorn-light: light records and the GL light slots they claim, release and
// send their parameters to.
#include "vorn/vorn-light.h"
#include "vorn/vorn-color.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>

// The defaults are GL's own initial values for a light.
Light* Light_Create(void)
{
    Light* light = static_cast<Light*>(calloc(1, sizeof(Light)));
    light->type = LightTypePoint;
    light->spotCutoff = 180.0f;
    light->constantAttenuation = 1.0f;
    light->ambient[3] = 1.0f;
    light->glLightIndex = -1;
    return light;
}

// GL refuses a cutoff outside 0..90 other than 180 and keeps the slot's old
// one, so an unchecked value would light with the previous holder's cone.
// A cutoff that is not a number has no cone, like a new light.
float Light_ClampSpotCutoff(float degrees)
{
    if (degrees == 180.0f || isnan(degrees))
        return 180.0f;
    return clampF(degrees, 0.0f, 90.0f);
}

// The cone and attenuation are sent too: GL keeps a slot's old values, so a
// spot light would otherwise light every direction, and a light reusing a
// slot would inherit its previous holder's falloff.
void Light_Apply(Light* light)
{
    if (light->glLightIndex < 0)
        return;
    GLenum slot = GL_LIGHT0 + static_cast<GLenum>(light->glLightIndex);
    switch (light->type)
    {
    case LightTypeDirectional:
        glLightfv(slot, GL_POSITION, &light->direction.x);
        break;
    case LightTypeSpot:
        glLightfv(slot, GL_SPOT_DIRECTION, &light->direction.x);
        glLightfv(slot, GL_POSITION, &light->position.x);
        break;
    default:
        glLightfv(slot, GL_POSITION, &light->position.x);
        break;
    }
    glLightfv(slot, GL_DIFFUSE, light->diffuse);
    glLightfv(slot, GL_SPECULAR, light->specular);
    glLightfv(slot, GL_AMBIENT, light->ambient);
    glLightf(slot, GL_SPOT_CUTOFF,
             light->type == LightTypeSpot ? Light_ClampSpotCutoff(light->spotCutoff) : 180.0f);
    glLightf(slot, GL_CONSTANT_ATTENUATION, light->constantAttenuation);
    glLightf(slot, GL_LINEAR_ATTENUATION, light->linearAttenuation);
    glLightf(slot, GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation);
}

void Light_Enable(Light* light)
{
    if (light->glLightIndex < 0)
        light->glLightIndex = vorn_EnableLightGetIndex();
}

void Light_Disable(Light* light)
{
    if (light->glLightIndex < 0)
        return;
    vorn_DisableLightIndex(static_cast<uint32_t>(light->glLightIndex));
    light->glLightIndex = -1;
}

void Light_SetPosition(Light* light, Vector3 position)
{
    light->position = Vector4New(position.x, position.y, position.z, 1.0f);
}

void Light_SetDirection(Light* light, Vector3 direction)
{
    light->direction = Vector4New(direction.x, direction.y, direction.z, 0.0f);
}

Vector3 Light_GetDirection(Light* light)
{
    return Vector3New(light->direction.x, light->direction.y, light->direction.z);
}

void Light_SetColor(Light* light, color32 color)
{
    Color_HexToGLfloats(color, light->diffuse);
    Color_HexToGLfloats(color, light->specular);
}

void Light_SetAmbientColor(Light* light, color32 color)
{
    Color_HexToGLfloats(color, light->ambient);
}
