// vorn-fbx: the FBX importer. It walks the reader's node tree into scene
// nodes, converts each mesh's first material part into an indexed triangle
// mesh with 16-bit indices, makes one material per material name (its
// texture file is named by the material) and converts lights; cameras and
// bones only show up in the log. Nothing it builds is released, except the
// reader's scene of a single model.
#include "vorn/vorn-fbx.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-color.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-texture.h"
#include "vorn/vorn-vectorfunctions.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const fbxPath_ = "source/cross/vorn-fbx.cpp";

// A node's child list has an 8-bit capacity.
static const size_t MaxChildren = 255;

// One triangle corner as the mesh converter gathers it; identical records
// become one vertex.
struct VertexRecord
{
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(VertexRecord) == 32, "the vertex stream has 32-byte records");

struct LightTypeEntry
{
    const char* logName;
    int32_t type;
    const char* warning;
};

static const LightTypeEntry lightTypes_[] = {
    {"point", LightTypePoint, nullptr},
    {"directional", LightTypeDirectional, nullptr},
    {"spot", LightTypeSpot, nullptr},
    {"area", LightTypePoint, "Area lights not supported\n"},
    {"volumetric", LightTypePoint, "Volumetric lights not supported\n"},
};

// Constant, linear and quadratic attenuation by decay: none, linear,
// quadratic, cubic (which GL cannot do, so quadratic).
static const float decays_[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};

void Indent(int16_t count)
{
    for (int16_t i = 0; i < count; i++)
        Log_Info("\t");
}

// Material textures go through the asset manager's texture table, so that a
// file named by several materials or scenes is loaded once.
static Texture* loadMaterialTexture(const char* path)
{
    TextureHandle handle = AssetManager_LoadTexture(path);
    if (!Handle_IsValid(handle))
    {
        Log_Info("Material texture not found\n");
        return nullptr;
    }
    Log_Info("Material texture loaded\n");
    return AssetManager_GetTexture(handle);
}

// An empty slot and a material without a name both count as no material:
// the scene's material list holds only named materials.
static const char* slotName(FbxNode* node, size_t slot)
{
    if (slot >= node->materialCount || node->materials[slot] == nullptr || node->materials[slot]->name[0] == '\0')
        return nullptr;
    return node->materials[slot]->name;
}

FbxScene* FBX_LoadScene(const char* path)
{
    Log_InfoF("Reading fbx file %s\n", path);
    FbxError error;
    FbxScene* scene = FbxReader_LoadFile(path, &error);
    if (scene == nullptr)
        Log_ErrorF("Cannot load fbx: %s\n", error.description);
    return scene;
}

Scene* FBX_Load(const char* path)
{
    FbxScene* source = FBX_LoadScene(path);
    if (source == nullptr)
        return nullptr;
    Scene* scene = Scene_CreateEmpty();
    scene->sourceScene = source;
    m_FBX_LoadNode(scene, Scene_GetRootNode(scene), source->root, 0);
    return scene;
}

static void logMesh(const FbxMesh* mesh, const char* uvsFormat)
{
    Log_InfoF("Mesh %s (%u) with %zu faces", mesh->name, mesh->elementId, mesh->faceCount);
    if (mesh->normals.exists)
        Log_InfoF(", %zu normals", mesh->normals.valueCount);
    if (mesh->uvs.exists)
        Log_InfoF(uvsFormat, mesh->uvs.valueCount);
}

static bool isUnitScale(Vector3 s)
{
    return fabsf(s.x - 1.0f) < 1e-4f && fabsf(s.y - 1.0f) < 1e-4f && fabsf(s.z - 1.0f) < 1e-4f;
}

static void logNode(const FbxNode* node, int16_t depth)
{
    Indent(depth);
    Log_InfoF("Node: %s\n", node->name);
    if (depth > 0)
        Indent(depth);
    Log_Info("Transform:");
    Log_InfoF("position: (%.2f, %.2f, %.2f)", node->translation.x, node->translation.y, node->translation.z);
    Log_InfoF("rotation: (%.2f, %.2f, %.2f)", node->eulerDegrees.x, node->eulerDegrees.y, node->eulerDegrees.z);
    Log_Info("\n");
    // Nodes keep scale 1; a file that relies on scaled nodes imports at the
    // wrong size, so say so.
    if (!isUnitScale(node->scale))
        Log_WarningF("Node %s has scale (%.2f, %.2f, %.2f), imported with scale 1\n", node->name, node->scale.x,
                     node->scale.y, node->scale.z);
    Indent(depth);
}

// One material per name within a scene; the node draws with slot 0's, the
// material of the faces that were converted.
static void loadNodeMaterials(Scene* scene, Node* node, FbxNode* fileNode, int16_t depth)
{
    if (scene->materials == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "No materials array in scene");
    if (scene->materials->data == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "Scene materials array is nullptr");
    if (fileNode->materialCount == 0)
    {
        Log_Warning("Node has mesh but no material, setting default material\n");
        Log_Info("Creating default material\n");
        node->material = Material_Load("Checkboard", Texture_GenerateCheckerBoard(), MaterialTypePlain);
        Scene_AddMaterial(scene, node->material);
        return;
    }
    for (size_t slot = 0; slot < fileNode->materialCount; slot++)
    {
        Indent(depth);
        const char* name = slotName(fileNode, slot);
        Material* material = nullptr;
        if (name == nullptr)
            Log_InfoF("Material slot %zu is empty\n", slot);
        else
        {
            Log_InfoF("Material: %s\n", name);
            material = Scene_GetMaterial(scene, name);
            if (material != nullptr)
                Log_Info("Material was already loaded\n");
            else
            {
                material = Material_Load(name, loadMaterialTexture(name), MaterialTypePlain);
                Scene_AddMaterial(scene, material);
            }
        }
        if (slot == 0)
            node->material = material;
    }
}

static void loadNodeContent(Scene* scene, Node* node, FbxNode* fileNode, int16_t depth)
{
    if (fileNode->mesh != nullptr)
    {
        const FbxMesh* mesh = fileNode->mesh;
        logMesh(mesh, ",%zu uvs");
        if (mesh->numIndices != 0)
            Log_InfoF(",%zu indices", mesh->numIndices);
        Log_Info("\n");
        node->mesh = m_FBX_LoadMeshUFBX(fileNode->mesh);
        if (node->mesh != nullptr)
            loadNodeMaterials(scene, node, fileNode, depth);
    }
    else if (fileNode->light != nullptr)
    {
        const FbxLight* light = fileNode->light;
        Log_InfoF("\tLight %s, color: (%.2f, %.2f, %.2f) intensity: %.2f type: ", light->name, light->color.x,
                  light->color.y, light->color.z, light->intensity);
        node->light = m_FBX_LoadLight(fileNode->light);
    }
    else if (fileNode->camera != nullptr)
        Log_InfoF("\tCamera %s\n", fileNode->camera->name);
    else if (fileNode->bone != nullptr)
        Log_InfoF("\tBone %s\n", fileNode->bone->name);
}

bool m_FBX_LoadNode(Scene* scene, Node* parent, FbxNode* fileNode, int16_t depth)
{
    if (fileNode == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "Tried to load null node");
    if (scene == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "No scene to load nodes to");
    logNode(fileNode, depth);
    size_t children = fileNode->childCount;
    if (children > MaxChildren)
    {
        Log_Warning("UFBX node has too many children > 255\n");
        children = MaxChildren;
    }
    Node* node = Node_Create(static_cast<uint8_t>(children > 0 ? children : 1));
    if (node == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "Could not create new Node");
    Node_SetTransform(node, fileNode->name, fileNode->translation, fileNode->eulerDegrees);
    loadNodeContent(scene, node, fileNode, depth);
    Scene_AddChildNode(scene, parent, node);
    for (size_t i = 0; i < children; i++)
        m_FBX_LoadNode(scene, node, fileNode->children[i], static_cast<int16_t>(depth + 1));
    return true;
}

static Vector3 attribute3(const FbxVec3Attribute* a, size_t corner, size_t corners)
{
    if (!a->exists || corner >= corners || a->indices[corner] >= a->valueCount)
        return Vector3New(0, 0, 0);
    return a->values[a->indices[corner]];
}

static Vector2 attribute2(const FbxVec2Attribute* a, size_t corner, size_t corners)
{
    if (!a->exists || corner >= corners || a->indices[corner] >= a->valueCount)
        return Vector2New(0, 0);
    return a->values[a->indices[corner]];
}

static void fillRecord(VertexRecord* record, const FbxMesh* mesh, uint32_t corner)
{
    Vector3 p = attribute3(&mesh->positions, corner, mesh->numIndices);
    Vector3 n = attribute3(&mesh->normals, corner, mesh->numIndices);
    Vector2 uv = attribute2(&mesh->uvs, corner, mesh->numIndices);
    *record = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}};
}

// Gathers one record per triangle corner of the part's faces; returns the
// count written, or SIZE_MAX when the faces hold more triangles than the
// part says.
static size_t gatherCorners(const FbxMesh* mesh, const FbxMeshPart* part, VertexRecord* stream, size_t capacity)
{
    size_t cornerCapacity = 3 * (mesh->maxFaceTriangles > 0 ? mesh->maxFaceTriangles : 1);
    uint32_t* corners = static_cast<uint32_t*>(malloc(cornerCapacity * sizeof(uint32_t)));
    if (corners == nullptr)
        return SIZE_MAX;
    size_t written = 0;
    for (size_t f = part->firstFace; f < part->firstFace + part->faceCount && f < mesh->faceCount; f++)
    {
        uint32_t triangles = FbxReader_TriangulateFace(corners, cornerCapacity, mesh, mesh->faces[f]);
        if (written + 3 * size_t(triangles) > capacity)
        {
            written = SIZE_MAX;
            break;
        }
        for (uint32_t k = 0; k < 3 * triangles; k++)
            fillRecord(&stream[written++], mesh, corners[k]);
    }
    free(corners);
    return written;
}

static Mesh* indexedMesh(const VertexRecord* vertices, size_t distinct, const uint32_t* indices, size_t count)
{
    Mesh* mesh = Mesh_CreateEmpty();
    Mesh_Init(mesh, distinct, count, MeshFlagNormals | MeshFlagUVs);
    for (size_t i = 0; i < count; i++)
        mesh->indices[i] = static_cast<uint16_t>(indices[i]);
    for (size_t v = 0; v < distinct; v++)
    {
        const VertexRecord& r = vertices[v];
        Mesh_AddPosition(mesh, Vector3New(r.position[0], r.position[1], r.position[2]));
        Mesh_AddNormal(mesh, Vector3New(r.normal[0], r.normal[1], r.normal[2]));
        Mesh_AddUV(mesh, Vector2New(r.uv[0], r.uv[1]));
    }
    return mesh;
}

Mesh* m_FBX_LoadMeshUFBX(FbxMesh* fbxMesh)
{
    if (fbxMesh->partCount == 0)
    {
        Log_ErrorF("Mesh %s has no material part to convert\n", fbxMesh->name);
        return nullptr;
    }
    const FbxMeshPart* part = &fbxMesh->parts[0];
    size_t records = 3 * part->numTriangles;
    if (records > size_t(INT32_MAX))
    {
        Log_ErrorF("Mesh %s has too many triangles (%zu)\n", fbxMesh->name, part->numTriangles);
        return nullptr;
    }
    VertexRecord* stream = static_cast<VertexRecord*>(calloc(records > 0 ? records : 1, sizeof(VertexRecord)));
    uint32_t* indices = static_cast<uint32_t*>(malloc((records > 0 ? records : 1) * sizeof(uint32_t)));
    Mesh* mesh = nullptr;
    size_t written = stream != nullptr && indices != nullptr ? gatherCorners(fbxMesh, part, stream, records) : SIZE_MAX;
    if (written == SIZE_MAX)
        Log_ErrorF("Mesh %s could not be converted: its faces do not match its triangle count\n", fbxMesh->name);
    else
    {
        size_t distinct = FbxReader_GenerateIndices(stream, sizeof(VertexRecord), written, indices);
        if (distinct > MeshMaxVertices)
            Log_ErrorF("Mesh %s has %zu distinct vertices, more than 16-bit indices reach (%zu): not imported\n",
                       fbxMesh->name, distinct, MeshMaxVertices);
        else
            mesh = indexedMesh(stream, distinct, indices, written);
    }
    free(indices);
    free(stream);
    return mesh;
}

// Files allow cones GL cannot draw; the light keeps the nearest GL accepts.
static float spotCutoff(float outerAngle)
{
    float cutoff = Light_ClampSpotCutoff(outerAngle);
    if (cutoff != outerAngle)
        Log_WarningF("Spot cone of %.2f degrees imported as %.2f\n", outerAngle, cutoff);
    return cutoff;
}

Light* m_FBX_LoadLight(FbxLight* fbxLight)
{
    Light* light = static_cast<Light*>(calloc(1, sizeof(Light)));
    // Imported lights are only carried by their nodes: they hold no GL slot.
    light->glLightIndex = -1;
    Light_SetColor(light, Color_Create4f(fbxLight->color.x, fbxLight->color.y, fbxLight->color.z, 1.0f));
    light->intensity = fbxLight->intensity;
    light->name = Zstr_FromCString(fbxLight->name);
    light->spotCutoff = 180.0f;
    light->type = LightTypePoint;
    bool known = fbxLight->type >= 0 && size_t(fbxLight->type) < sizeof(lightTypes_) / sizeof(lightTypes_[0]);
    const LightTypeEntry* entry = known ? &lightTypes_[fbxLight->type] : nullptr;
    if (entry != nullptr)
    {
        light->type = entry->type;
        Log_Info(entry->logName);
    }
    // The type ends the importer's light line; warnings go on lines of their own.
    Log_Info("\n");
    if (entry != nullptr && entry->warning != nullptr)
        Log_Warning(entry->warning);
    if (fbxLight->type == FbxLightSpot)
        light->spotCutoff = spotCutoff(fbxLight->outerAngle);
    if (fbxLight->decay >= 0 && size_t(fbxLight->decay) < sizeof(decays_) / sizeof(decays_[0]))
    {
        light->constantAttenuation = decays_[fbxLight->decay][0];
        light->linearAttenuation = decays_[fbxLight->decay][1];
        light->quadraticAttenuation = decays_[fbxLight->decay][2];
    }
    return light;
}

FbxMesh* FBX_GetFirstMesh(FbxScene* scene)
{
    for (size_t i = 0; i < scene->nodeCount; i++)
    {
        FbxNode* node = scene->nodes[i];
        if (node->mesh == nullptr)
            continue;
        Log_InfoF("Node %d : %s ", int(i), node->name);
        logMesh(node->mesh, ", %zu uvs");
        Log_Info("\n");
        return node->mesh;
    }
    return nullptr;
}

static FbxNode* firstNodeWithMaterial(FbxScene* scene)
{
    for (size_t i = 0; i < scene->nodeCount; i++)
        if (scene->nodes[i]->mesh != nullptr && scene->nodes[i]->materialCount > 0)
            return scene->nodes[i];
    return nullptr;
}

Material* FBX_LoadNodeMaterial(FbxNode* node, int32_t slot, const char* folder)
{
    if (slot < 0)
        return nullptr;
    const char* name = slotName(node, size_t(slot));
    if (name == nullptr)
        return nullptr;
    // A private copy: the texture loader may use the shared format buffer.
    char path[256];
    if (folder != nullptr)
    {
        Log_InfoF("Trying to load material from %s\n", folder);
        snprintf(path, sizeof(path), "%s/%s", folder, name);
    }
    else
        snprintf(path, sizeof(path), "%s", name);
    return Material_Load(name, loadMaterialTexture(path), MaterialTypePlain);
}

Material* FBX_LoadFirstMaterial(FbxScene* scene, const char* folder)
{
    FbxNode* node = firstNodeWithMaterial(scene);
    return node != nullptr ? FBX_LoadNodeMaterial(node, 0, folder) : nullptr;
}

// The folder is the path up to its first "/", unless the path starts with
// it: "models/sub/boat.fbx" looks in "models". Without a folder, or when the
// folder gives none, the bare material name is tried.
static Material* firstModelMaterial(FbxScene* source, const char* path)
{
    char folder[256];
    const char* slash = strchr(path, '/');
    bool hasFolder = slash != nullptr && slash != path && size_t(slash - path) < sizeof(folder);
    if (hasFolder)
        snprintf(folder, sizeof(folder), "%.*s", int(slash - path), path);
    Material* material = hasFolder ? FBX_LoadFirstMaterial(source, folder) : nullptr;
    if (material == nullptr)
    {
        FbxNode* node = firstNodeWithMaterial(source);
        if (node != nullptr)
            material = FBX_LoadNodeMaterial(node, 0, nullptr);
    }
    return material;
}

Model* FBX_LoadFirstModel(const char* path)
{
    FbxScene* source = FBX_LoadScene(path);
    if (source == nullptr)
        return nullptr;
    FbxMesh* first = FBX_GetFirstMesh(source);
    if (first == nullptr)
        Log_ErrorF("No mesh in fbx file %s: no model loaded\n", path);
    // The mesh is converted first so that no material is made for a model
    // that will not exist; on success the log reads the same.
    Mesh* mesh = first != nullptr ? m_FBX_LoadMeshUFBX(first) : nullptr;
    Model* model = nullptr;
    if (mesh != nullptr)
    {
        model = Model_Create();
        model->mesh = mesh;
        model->material = firstModelMaterial(source, path);
    }
    FbxReader_FreeScene(source);
    return model;
}

Mesh* m_FBX_AllocateMesh(FbxMesh* fbxMesh)
{
    uint32_t flags = (fbxMesh->normals.exists ? MeshFlagNormals : 0) | (fbxMesh->uvs.exists ? MeshFlagUVs : 0);
    Mesh* mesh = Mesh_CreateEmpty();
    Mesh_Init(mesh, 3 * fbxMesh->numTriangles, 3 * fbxMesh->maxFaceTriangles, flags);
    if (mesh->positions == nullptr)
    {
        free(mesh);
        return nullptr;
    }
    return mesh;
}

// Slots past the mesh's vertices are refused: the arrays end there.
static bool slotInMesh(const Mesh* mesh, uint64_t slot)
{
    if (slot < mesh->vertexCount)
        return true;
    Log_ErrorF("Vertex slot %llu is outside the mesh's %u vertices\n", (unsigned long long)slot, mesh->vertexCount);
    return false;
}

static void writeSlot(float* array, uint64_t slot, Vector3 v)
{
    array[3 * slot] = v.x;
    array[3 * slot + 1] = v.y;
    array[3 * slot + 2] = v.z;
}

void PushPosition(Mesh* mesh, uint64_t slot, Vector3 position)
{
    if (slotInMesh(mesh, slot))
        writeSlot(mesh->positions, slot, position);
}

void PushNormal(Mesh* mesh, uint64_t slot, Vector3 normal)
{
    if (mesh->normals == nullptr)
        AssertFunctionPrint(fbxPath_, __LINE__, "Cannot push normal to nullptr");
    if (slotInMesh(mesh, slot))
        writeSlot(mesh->normals, slot, normal);
}

void PushUV(Mesh* mesh, uint64_t slot, Vector2 uv)
{
    if (mesh->uvs == nullptr || !slotInMesh(mesh, slot))
        return;
    mesh->uvs[2 * slot] = uv.x;
    mesh->uvs[2 * slot + 1] = uv.y;
}

// Attributes the reader lacks are left out, as the arrays for them are.
void PushVertex(FbxMesh* fbxMesh, uint32_t corner, Mesh* mesh, uint64_t slot)
{
    if (corner >= fbxMesh->numIndices)
    {
        Log_ErrorF("Face corner %u is outside the mesh's %zu corners\n", corner, fbxMesh->numIndices);
        return;
    }
    PushPosition(mesh, slot, attribute3(&fbxMesh->positions, corner, fbxMesh->numIndices));
    if (fbxMesh->normals.exists)
        PushNormal(mesh, slot, attribute3(&fbxMesh->normals, corner, fbxMesh->numIndices));
    if (fbxMesh->uvs.exists)
        PushUV(mesh, slot, attribute2(&fbxMesh->uvs, corner, fbxMesh->numIndices));
}

static bool fitsSixteenBits(const FbxMesh* fbxMesh)
{
    if (3 * fbxMesh->numTriangles <= MeshMaxVertices)
        return true;
    Log_ErrorF("Mesh %s has %zu triangles, more corners than 16-bit indices reach\n", fbxMesh->name,
               fbxMesh->numTriangles);
    return false;
}

Mesh* FBX_LoadMeshTrianglesOnly(FbxMesh* fbxMesh)
{
    if (!fbxMesh->uvs.exists)
        Log_Warning("Mesh does not have UVs\n");
    Mesh* mesh = fitsSixteenBits(fbxMesh) ? m_FBX_AllocateMesh(fbxMesh) : nullptr;
    size_t cornerCapacity = 3 * (fbxMesh->maxFaceTriangles > 0 ? fbxMesh->maxFaceTriangles : 1);
    uint32_t* corners = mesh != nullptr ? static_cast<uint32_t*>(malloc(cornerCapacity * sizeof(uint32_t))) : nullptr;
    if (corners == nullptr)
        return nullptr;
    // Faces of more than three corners are split, so that every slot of the
    // arrays (three per triangle) is written.
    uint64_t slot = 0;
    for (size_t f = 0; f < fbxMesh->faceCount; f++)
    {
        uint32_t triangles = FbxReader_TriangulateFace(corners, cornerCapacity, fbxMesh, fbxMesh->faces[f]);
        for (uint32_t k = 0; k < 3 * triangles; k++)
            PushVertex(fbxMesh, corners[k], mesh, slot++);
    }
    free(corners);
    // The mesh is drawn in vertex order: it has no indices to draw through.
    mesh->indexCount = 0;
    mesh->name = Zstr_FromCString(fbxMesh->name);
    return mesh;
}

Mesh* m_FBX_LoadMesh(FbxMesh* fbxMesh)
{
    if (!fitsSixteenBits(fbxMesh))
        return nullptr;
    uint32_t flags = (fbxMesh->normals.exists ? MeshFlagNormals : 0) | (fbxMesh->uvs.exists ? MeshFlagUVs : 0);
    Mesh* mesh = Mesh_CreateEmpty();
    Mesh_Init(mesh, 3 * fbxMesh->numTriangles, 3 * fbxMesh->numTriangles, flags);
    uint32_t slot = 0;
    int32_t count = 0;
    for (size_t f = 0; f < fbxMesh->faceCount; f++)
    {
        uint32_t b = fbxMesh->faces[f].indexBegin, corners = fbxMesh->faces[f].numIndices;
        if (corners < 3)
            continue;
        for (uint32_t k = 0; k < 3; k++)
        {
            PushVertex(fbxMesh, b + k, mesh, slot + k);
            mesh->indices[count++] = static_cast<uint16_t>(slot + k);
        }
        if (corners == 4)
        {
            mesh->indices[count++] = static_cast<uint16_t>(slot);
            mesh->indices[count++] = static_cast<uint16_t>(slot + 2);
            PushVertex(fbxMesh, b + 3, mesh, slot + 3);
            mesh->indices[count++] = static_cast<uint16_t>(slot + 3);
        }
        slot += corners == 4 ? 4 : 3;
    }
    mesh->indexCount = count;
    mesh->name = Zstr_FromCString(fbxMesh->name);
    return mesh;
}
