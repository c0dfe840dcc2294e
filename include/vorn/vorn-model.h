// vorn-model: the simplest drawable, one mesh with an optional material.
#pragma once
#include "vorn-material.h"
#include "vorn-mesh.h"

struct Model
{
    Mesh* mesh;         // not owned
    Material* material; // not owned; may be null
};

extern "C"
{
    Model* Model_Create(void);
    int32_t Model_Destroy(Model* model);
    void Model_Draw(Model* model);
}
