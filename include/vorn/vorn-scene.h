// vorn-scene: scenes (a root node, the materials their nodes share and the
// imported file scene they came from), tree drawing, material lookups, node
// world queries and a debug listing of the tree in a menu.
#pragma once
#include "vorn-dynamicarray.h"
#include "vorn-node.h"

struct Menu;
struct Texture;

struct Scene
{
    void* sourceScene; // the importer's own scene record, kept for the scene's life; null when built by hand
    Node* root;        // null for an empty scene
    DynamicArray* materials; // Material pointers in insertion order
};

// Options of Scene_DebugDraw.
static const uint32_t SceneDebugPositions = 4;

extern "C"
{
    void Scene_Init(Scene* scene);
    Scene* Scene_CreateEmpty(void);
    void Scene_AddChildNode(Scene* scene, Node* parent, Node* child);
    Node* Scene_GetRootNode(Scene* scene);
    void Scene_AddMaterial(Scene* scene, Material* material);
    Material* Scene_GetMaterial(Scene* scene, const char* name);
    void Scene_SetMaterialTexture(Scene* scene, const char* name, Texture* texture);
    void Scene_SetAllMaterialTextures(Scene* scene, Texture* texture);
    Material* Scene_FindMaterial(Scene* scene, Node* start, const char* name);
    void Scene_Draw(Scene* scene);
    // Scales the current matrix by `scale` on all three axes and draws the
    // scene, the normals kept unit length meanwhile (the scale stays on).
    void Scene_DrawScaled(Scene* scene, float scale);
    void Scene_DrawNode(Node* node);
    Vector3 Scene_GetNodePosition(Scene* scene, Node* node);
    bool Scene_CalculateNodePosition(Node* current, Node* target, Vector3* out, Matrix parent);
    bool Scene_GetNodeModelMatrix(Scene* scene, Node* node, Matrix* out);
    bool Scene_CalculateNodeModelMatrix(Node* current, Node* target, Matrix* out, Matrix parent);
    void Scene_DebugDraw(Scene* scene, Menu* menu, int16_t x, int16_t y, uint32_t options);
    void Scene_DebugDrawNode_(Node* node, Menu* menu, int16_t* counter, uint32_t options);
}
