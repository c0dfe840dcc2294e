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
    // Scales the current matrix by `scale` on all three axes and draws, the
    // normals kept unit length while it draws (the scale stays on the matrix).
    void Model_DrawScaled(Model* model, float scale);
}
