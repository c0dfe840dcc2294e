// vorn-node: nodes of the scene graph, their switch bits, cloning, pre-order
// searches and the drawing of one node. Nodes are never freed.
#include "vorn/vorn-node.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>

DYNAMIC_ARRAY_DEFINE(Node, "source/cross/vorn-node.cpp")

// The capacity is 64 bits here: a clone of a node with 256 children must not
// ask for an empty list.
static Node* newNode(uint64_t childCapacity, Transform* transform)
{
    Node* node = static_cast<Node*>(calloc(1, sizeof(Node)));
    node->children = DynamicArray_CreatePtrNode(childCapacity);
    node->transform = transform;
    node->flags = NodeFlagsDefault;
    node->home = node;
    return node;
}

Node* Node_Create(uint8_t childCapacity)
{
    return newNode(childCapacity, Transform_CreateZero());
}

void Node_SetEnabled(Node* node, uint32_t mask)
{
    node->flags = Flag_SetAll(node->flags, mask);
}

void Node_SetDisabled(Node* node, uint32_t mask)
{
    node->flags = Flag_UnsetAll(node->flags, mask);
}

void Node_EnableDrawing(Node* node)
{
    Node_SetEnabled(node, NodeFlagMesh | NodeFlagMaterial);
}

void Node_DisableDrawing(Node* node)
{
    Node_SetDisabled(node, NodeFlagMesh | NodeFlagMaterial);
}

static uint64_t childCount(const Node* node)
{
    return DynamicArray_CountNode(node->children);
}

static Node* childAt(Node* node, uint64_t index)
{
    return DynamicArray_GetPtrNode(node->children, index);
}

static zstr copyName(const zstr* name)
{
    return Zstr_FromBytes(Zstr_Chars(name), Zstr_Length(name));
}

// Nodes that share one transform record are linked in a ring, so that a
// setter can tell whether rewriting the record would move another node. The
// ring runs both ways: a node leaves it in constant time, however many
// clones share the record.
static void joinSharers(Node* source, Node* copy)
{
    Node* next = source->nextSharer != nullptr ? source->nextSharer : source;
    copy->prevSharer = source;
    copy->nextSharer = next;
    next->prevSharer = copy;
    source->nextSharer = copy;
}

static void leaveSharers(Node* node)
{
    Node* previous = node->prevSharer;
    Node* next = node->nextSharer;
    previous->nextSharer = next;
    next->prevSharer = previous;
    if (previous == next) // the last one left holds the record alone
        previous->nextSharer = previous->prevSharer = nullptr;
    node->nextSharer = node->prevSharer = nullptr;
}

// A record copied by value (a dynamic array of Node records, a struct copy)
// still points to its source's transform, ring and name characters, but no
// node of the ring points back to it. It takes a transform with the same
// values and a name of its own and starts alone, so neither the ring nor the
// source is touched, and replacing its name frees nothing the source holds.
static void claimRecord(Node* node)
{
    if (node->home == node)
        return;
    node->transform = node->transform != nullptr ? Transform_Clone(node->transform) : Transform_CreateZero();
    node->name = copyName(&node->name);
    node->nextSharer = node->prevSharer = nullptr;
    node->home = node;
}

Node* Node_Clone(Node* node, uint32_t cloneFlags)
{
    claimRecord(node);
    bool deep = Flag_IsSetAny(cloneFlags, NodeFlagChildren);
    uint64_t capacity = deep && childCount(node) > 0 ? childCount(node) : 1;
    bool ownTransform = Flag_IsSetAny(cloneFlags, NodeFlagTransform);
    Node* copy = newNode(capacity, ownTransform ? Transform_Clone(node->transform) : node->transform);
    if (!ownTransform)
        joinSharers(node, copy);
    for (uint64_t i = 0; deep && i < childCount(node); i++)
    {
        Node* child = childAt(node, i);
        if (child != nullptr)
            DynamicArray_AddPtrNode(copy->children, Node_Clone(child, cloneFlags));
    }
    copy->mesh = node->mesh;
    copy->material = node->material;
    copy->light = node->light;
    copy->name = copyName(&node->name);
    return copy;
}

// The new name is built before the old one is released: the text may be the
// node's own name.
static void replaceName(Node* node, const char* name)
{
    zstr replacement = Zstr_FromCString(name);
    Zstr_Release(&node->name);
    node->name = replacement;
}

// A setter gives the node a transform of its own: other nodes sharing the
// old record keep their place. Both setters run every frame in animated
// scenes, so a node that already holds its record alone has it rewritten in
// place; only the first call on a shared node allocates, and the record it
// leaves is still held by the others.
static void resetTransform(Node* node, Vector3 position, Vector3 rotation)
{
    if (node->nextSharer != nullptr)
    {
        leaveSharers(node);
        node->transform = Transform_CreateZero();
    }
    node->transform->position = position;
    node->transform->rotation = rotation;
    node->transform->scale = Vector3New(1, 1, 1);
}

void Node_SetTransform(Node* node, const char* name, Vector3 position, Vector3 rotation)
{
    claimRecord(node);
    replaceName(node, name);
    resetTransform(node, position, rotation);
}

void Node_SetContent(Node* node, const char* name, Mesh* mesh, Material* material)
{
    claimRecord(node);
    resetTransform(node, Vector3New(0, 0, 0), Vector3New(0, 0, 0));
    replaceName(node, name);
    node->mesh = mesh;
    node->material = material;
}

Node* Node_FindChildByIndex(Node* node, int16_t index)
{
    int16_t counter = 0;
    return Node_FindChildByIndexRecursive_(node, index, &counter);
}

Node* Node_FindChildByIndexRecursive_(Node* node, int16_t index, int16_t* counter)
{
    if (node == nullptr)
        return nullptr;
    if (*counter == index)
        return node;
    for (uint64_t i = 0; i < childCount(node); i++)
    {
        (*counter)++;
        Node* found = Node_FindChildByIndexRecursive_(childAt(node, i), index, counter);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

Node* Node_FindChildByName(Node* node, const char* name)
{
    if (node == nullptr)
        return nullptr;
    if (Zstr_EqualCString(&node->name, name))
        return node;
    for (uint64_t i = 0; i < childCount(node); i++)
    {
        Node* found = Node_FindChildByName(childAt(node, i), name);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

void Node_ApplyTransform(Node* node)
{
    Transform_Apply(node->transform);
}

// Transpose of the inverse by cofactors. A singular model-view (a zero scale)
// has no inverse; its own matrix then stands in, which keeps the normals'
// directions for the rotation part and never divides by zero.
static Matrix normalMatrixOf(const Matrix* m)
{
    const float* a = m->m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (determinant == 0.0f || !isfinite(determinant))
        return *m;
    Matrix n;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            n.m[r * 4 + c] = inv[c * 4 + r] / determinant;
    return n;
}

static void calculateMatcap(Mesh* mesh)
{
    float glMatrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, glMatrix);
    Matrix modelView = MatrixFromGL(glMatrix);
    Mesh_CalculateMatcapUVs(mesh, modelView, normalMatrixOf(&modelView));
}

void Node_Draw(Node* node)
{
    if (Flag_IsSetAny(node->flags, NodeFlagTransform))
        Transform_Apply(node->transform);
    if (node->mesh == nullptr || !Flag_IsSetAny(node->flags, NodeFlagMesh))
        return;
    if (node->material != nullptr && Flag_IsSetAny(node->flags, NodeFlagMaterial))
    {
        Material_Apply(node->material);
        if (node->material->type == MaterialTypeMatcap)
            calculateMatcap(node->mesh);
    }
    Mesh_DrawElements(node->mesh);
}
