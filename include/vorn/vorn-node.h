// vorn-node: scene-graph nodes (a transform, optional mesh, material and
// light, a name, switch bits and child pointers), their creation, cloning,
// searches and drawing.
#pragma once
#include "vorn-dynamicarray.h"
#include "vorn-light.h"
#include "vorn-material.h"
#include "vorn-mesh.h"
#include "vorn-transform.h"
#include "vorn-zstr.h"

enum NodeFlag
{
    NodeFlagTransform = 1,
    NodeFlagMesh = 2,
    NodeFlagMaterial = 4,
    NodeFlagChildren = 16,
    NodeFlagsDefault = 31,
};

struct Node
{
    Transform* transform; // never null; may be shared with clones
    Mesh* mesh;           // shared, may be null
    Material* material;   // shared, may be null
    Light* light;         // shared, may be null; recorded, never applied
    zstr name;
    uint32_t flags;         // NodeFlag bits
    DynamicArray* children; // Node pointers in drawing order
    Node* nextSharer;       // ring of the nodes sharing `transform`, both ways; null when alone
    Node* prevSharer;
    Node* home;             // the record's own address: a copy made by value holds its source's
};

DYNAMIC_ARRAY_DECLARE(Node)

extern "C"
{
    Node* Node_Create(uint8_t childCapacity);
    void Node_SetEnabled(Node* node, uint32_t mask);
    void Node_SetDisabled(Node* node, uint32_t mask);
    void Node_EnableDrawing(Node* node);
    void Node_DisableDrawing(Node* node);
    Node* Node_Clone(Node* node, uint32_t cloneFlags);
    void Node_SetTransform(Node* node, const char* name, Vector3 position, Vector3 rotation);
    void Node_SetContent(Node* node, const char* name, Mesh* mesh, Material* material);
    Node* Node_FindChildByIndex(Node* node, int16_t index);
    Node* Node_FindChildByIndexRecursive_(Node* node, int16_t index, int16_t* counter);
    Node* Node_FindChildByName(Node* node, const char* name);
    void Node_ApplyTransform(Node* node);
    void Node_Draw(Node* node);
}
