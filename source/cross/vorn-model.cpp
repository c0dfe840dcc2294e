// vorn-model: models (one mesh with an optional material) and their drawing.
#include "vorn/vorn-model.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-transform.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <string.h>

Model* Model_Create(void)
{
    Model* model = static_cast<Model*>(vorn_AllocateGraphicsMemory(sizeof(Model)));
    memset(model, 0, sizeof(*model));
    return model;
}

int32_t Model_Destroy(Model* model)
{
    vorn_FreeGraphicsMemory(model);
    return 0;
}

// Texturing is left off afterwards, as after a scene: 2D shapes drawn later
// would otherwise come out textured.
void Model_Draw(Model* model)
{
    if (model->material != nullptr)
        Material_Apply(model->material);
    Mesh_DrawElements(model->mesh);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void Model_DrawScaled(Model* model, float scale)
{
    glScalef(scale, scale, scale);
    TransformNormals callers = Transform_NormalsInForce();
    TransformNormals raised = Transform_RaiseNormals(callers, Vector3New(scale, scale, scale));
    Model_Draw(model);
    Transform_LowerNormals(raised, callers);
}
