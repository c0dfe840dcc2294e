// vorn-scene: scenes, the drawing of their node trees, the material list and
// its lookups, a node's world position and model matrix, and the debug
// listing. Scenes and their lists are never freed.
#include "vorn/vorn-scene.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-gui.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-texture.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static const char* const scenePath_ = "source/cross/vorn-scene.cpp";

DYNAMIC_ARRAY_DEFINE(Mesh, "source/cross/vorn-scene.cpp")
DYNAMIC_ARRAY_DEFINE(Material, "source/cross/vorn-scene.cpp")

void Scene_Init(Scene* scene)
{
    scene->sourceScene = nullptr;
    scene->root = nullptr;
    scene->materials = DynamicArray_CreatePtrMaterial(4);
}

Scene* Scene_CreateEmpty(void)
{
    Scene* scene = static_cast<Scene*>(malloc(sizeof(Scene)));
    Scene_Init(scene);
    return scene;
}

void Scene_AddChildNode(Scene* scene, Node* parent, Node* child)
{
    if (parent != nullptr)
        DynamicArray_AddPtrNode(parent->children, child);
    else
        scene->root = child;
}

Node* Scene_GetRootNode(Scene* scene)
{
    return scene->root;
}

void Scene_AddMaterial(Scene* scene, Material* material)
{
    DynamicArray_AddPtrMaterial(scene->materials, material);
}

// The importer may leave empty slots (null) and unnamed materials in the
// list; neither can be asked for by name, so both never match.
static bool materialNamed(const Material* material, const char* name)
{
    return material != nullptr && Zstr_Length(&material->name) > 0 &&
           Zstr_EqualCString(&material->name, name);
}

Material* Scene_GetMaterial(Scene* scene, const char* name)
{
    if (name == nullptr)
        AssertFunctionPrint(scenePath_, __LINE__, "Null material name");
    if (scene->materials == nullptr)
        AssertFunctionPrint(scenePath_, __LINE__, "No materials array in scene");
    uint64_t count = DynamicArray_CountMaterial(scene->materials);
    for (uint64_t i = 0; i < count; i++)
    {
        if (scene->materials->data == nullptr)
            AssertFunctionPrint(scenePath_, __LINE__, "No material");
        Material* material = DynamicArray_GetPtrMaterial(scene->materials, i);
        if (materialNamed(material, name))
            return material;
    }
    return nullptr;
}

void Scene_SetMaterialTexture(Scene* scene, const char* name, Texture* texture)
{
    Material* material = Scene_GetMaterial(scene, name);
    if (material == nullptr)
    {
        Log_ErrorF("No material found with name %s\n", name);
        return;
    }
    material->texture = texture;
}

void Scene_SetAllMaterialTextures(Scene* scene, Texture* texture)
{
    uint64_t count = DynamicArray_CountMaterial(scene->materials);
    for (uint64_t i = 0; i < count; i++)
    {
        Material* material = DynamicArray_GetPtrMaterial(scene->materials, i);
        if (material != nullptr)
            material->texture = texture;
    }
}

Material* Scene_FindMaterial(Scene* scene, Node* start, const char* name)
{
    if (start == nullptr)
        return nullptr;
    if (materialNamed(start->material, name))
        return start->material;
    uint64_t count = DynamicArray_CountNode(start->children);
    for (uint64_t i = 0; i < count; i++)
    {
        Material* found = Scene_FindMaterial(scene, DynamicArray_GetPtrNode(start->children, i), name);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// GL's model-view stack is short (32 entries in Mesa) and file hierarchies
// can be deeper. While the stack has room each node is pushed and popped;
// past it the node's parent matrix is kept here and loaded back, so a deep
// node is drawn where the world queries put it and the stack is untouched.
// `normals` is what keeps normals unit length under the scales above the
// node; a node's own scale may need more, for itself and its subtree.
static void drawNode(Node* node, GLint stackDepth, GLint stackMax, TransformNormals normals)
{
    bool push = stackDepth < stackMax;
    float saved[16];
    if (push)
        glPushMatrix();
    else
        glGetFloatv(GL_MODELVIEW_MATRIX, saved);
    TransformNormals own = Flag_IsSetAny(node->flags, NodeFlagTransform)
                               ? Transform_RaiseNormals(normals, node->transform->scale)
                               : normals;
    Node_Draw(node);
    if (Flag_IsSetAny(node->flags, NodeFlagChildren))
    {
        uint64_t count = DynamicArray_CountNode(node->children);
        for (uint64_t i = 0; i < count; i++)
        {
            Node* child = DynamicArray_GetPtrNode(node->children, i);
            if (child != nullptr)
                drawNode(child, push ? stackDepth + 1 : stackDepth, stackMax, own);
        }
    }
    Transform_LowerNormals(own, normals);
    if (push)
        glPopMatrix();
    else
        glLoadMatrixf(saved);
}

static void drawTree(Node* node, TransformNormals normals)
{
    GLint depth = 0, max = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &max);
    drawNode(node, depth, max, normals);
}

void Scene_DrawNode(Node* node)
{
    drawTree(node, Transform_NormalsInForce());
}

// After a whole scene texturing is off, whatever its materials switched on.
static void endScene(void)
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void Scene_Draw(Scene* scene)
{
    if (scene->root != nullptr)
        Scene_DrawNode(scene->root);
    endScene();
}

void Scene_DrawScaled(Scene* scene, float scale)
{
    glScalef(scale, scale, scale);
    TransformNormals callers = Transform_NormalsInForce();
    TransformNormals raised = Transform_RaiseNormals(callers, Vector3New(scale, scale, scale));
    if (scene->root != nullptr)
        drawTree(scene->root, raised);
    Transform_LowerNormals(raised, callers);
    endScene();
}

// ---- World queries ----
// A node's model matrix is composed exactly as drawing composes it: the
// parent's, then translation, rotation about X, Y and Z, then scale.

static Matrix matrixIdentity(void)
{
    Matrix m;
    memset(&m, 0, sizeof(m));
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

static Matrix matrixMultiply(const Matrix* a, const Matrix* b)
{
    Matrix r;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += a->m[row * 4 + k] * b->m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    return r;
}

// Rotation by the angle about coordinate axis `axis` (0 X, 1 Y, 2 Z).
static Matrix matrixRotation(int axis, float degrees)
{
    Matrix m = matrixIdentity();
    float radians = Deg2Rad(degrees);
    float c = cosf(radians), s = sinf(radians);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m.m[i * 4 + i] = c;
    m.m[i * 4 + j] = -s;
    m.m[j * 4 + i] = s;
    m.m[j * 4 + j] = c;
    return m;
}

static Matrix localMatrix(const Transform* t)
{
    Matrix m = matrixIdentity();
    m.m[3] = t->position.x;
    m.m[7] = t->position.y;
    m.m[11] = t->position.z;
    Matrix rx = matrixRotation(0, t->rotation.x);
    Matrix ry = matrixRotation(1, t->rotation.y);
    Matrix rz = matrixRotation(2, t->rotation.z);
    m = matrixMultiply(&m, &rx);
    m = matrixMultiply(&m, &ry);
    m = matrixMultiply(&m, &rz);
    Matrix s = matrixIdentity();
    s.m[0] = t->scale.x;
    s.m[5] = t->scale.y;
    s.m[10] = t->scale.z;
    return matrixMultiply(&m, &s);
}

bool Scene_CalculateNodeModelMatrix(Node* current, Node* target, Matrix* out, Matrix parent)
{
    if (current == nullptr)
        return false;
    Matrix local = localMatrix(current->transform);
    Matrix world = matrixMultiply(&parent, &local);
    if (current == target)
    {
        *out = world;
        return true;
    }
    uint64_t count = DynamicArray_CountNode(current->children);
    for (uint64_t i = 0; i < count; i++)
        if (Scene_CalculateNodeModelMatrix(DynamicArray_GetPtrNode(current->children, i), target, out, world))
            return true;
    return false;
}

bool Scene_CalculateNodePosition(Node* current, Node* target, Vector3* out, Matrix parent)
{
    Matrix world;
    if (!Scene_CalculateNodeModelMatrix(current, target, &world, parent))
        return false;
    *out = Vector3New(world.m[3], world.m[7], world.m[11]);
    return true;
}

// A node outside the tree, or a scene without a root, is at the origin.
Vector3 Scene_GetNodePosition(Scene* scene, Node* node)
{
    Vector3 position = Vector3New(0, 0, 0);
    Scene_CalculateNodePosition(scene->root, node, &position, matrixIdentity());
    return position;
}

bool Scene_GetNodeModelMatrix(Scene* scene, Node* node, Matrix* out)
{
    return Scene_CalculateNodeModelMatrix(scene->root, node, out, matrixIdentity());
}

// ---- Debug listing ----

void Scene_DebugDraw(Scene* scene, Menu* menu, int16_t x, int16_t y, uint32_t options)
{
    if (scene->root == nullptr)
        return;
    Menu_Start(menu, x, y, 100);
    int16_t counter = 0;
    Scene_DebugDrawNode_(scene->root, menu, &counter, options);
}

// Numbers are the parent's plus one plus the sibling index, so they can
// repeat across branches; the listing is a quick look, not an address.
void Scene_DebugDrawNode_(Node* node, Menu* menu, int16_t* counter, uint32_t options)
{
    if (node == nullptr)
        return;
    int16_t number = *counter;
    if (Zstr_Length(&node->name) > 0)
        Menu_TextF(menu, "%d: %s", number, Zstr_Chars(&node->name));
    else if (number == 0)
        Menu_TextF(menu, "%d: %s", 0, "ROOT");
    if (Flag_IsSetAny(options, SceneDebugPositions))
    {
        Vector3 p = node->transform->position;
        Menu_TextF(menu, "P(%.1f,%.1f,%.1f)", p.x, p.y, p.z);
    }
    if (node->mesh != nullptr)
        Menu_Text(menu, "- Mesh");
    if (node->light != nullptr)
        Menu_Text(menu, "- Light");
    uint64_t count = DynamicArray_CountNode(node->children);
    for (uint64_t i = 0; i < count; i++)
    {
        *counter = static_cast<int16_t>(number + 1 + i);
        Scene_DebugDrawNode_(DynamicArray_GetPtrNode(node->children, i), menu, counter, options);
    }
}
