// vorn-light: one fixed-function GL light record (kind, colours, position or
// direction, spot cone and attenuation) and the GL light slot it holds.
#pragma once
#include "vorn-types.h"
#include "vorn-zstr.h"

enum LightType
{
    LightTypePoint = 0,
    LightTypeSpot = 1,
    LightTypeDirectional = 2,
};

struct Light
{
    float intensity;  // kept from the importer; GL is not told
    int32_t type;     // LightType
    float spotCutoff; // degrees; 180 is no cone
    float constantAttenuation;
    float linearAttenuation;
    float quadraticAttenuation;
    zstr name;
    Vector4 position;  // w = 1
    Vector4 direction; // w = 0
    float diffuse[4];
    float specular[4];
    float ambient[4];
    int32_t glLightIndex; // slot 0..7 (GL_LIGHT0 + slot), -1 for none
};

extern "C"
{
    Light* Light_Create(void);
    void Light_Apply(Light* light);
    void Light_Enable(Light* light);
    void Light_Disable(Light* light);
    void Light_SetPosition(Light* light, Vector3 position);
    void Light_SetDirection(Light* light, Vector3 direction);
    Vector3 Light_GetDirection(Light* light);
    void Light_SetColor(Light* light, color32 color);
    void Light_SetAmbientColor(Light* light, color32 color);
    // The cone GL accepts: 0..90 degrees, or 180 for none.
    float Light_ClampSpotCutoff(float degrees);
}
