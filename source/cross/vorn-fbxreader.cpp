// vorn-fbxreader: reads FBX files through assimp and copies what the
// importer needs into records of its own, so that assimp's scene is gone
// once a load returns. Assimp leaves the file's axes as they are and splits
// a mesh with several materials into one mesh per material on the same
// node; both are undone here, so the importer sees one mesh per node with
// one part per material slot, in a right-handed Y-up frame.
#include "vorn/vorn-fbxreader.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-vectorfunctions.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Every record of one scene comes from a chain of zeroed blocks, released
// together by FbxReader_FreeScene.
struct FbxArenaBlock
{
    FbxArenaBlock* next;
    size_t used;
    size_t size;
    size_t pad;
};

static const size_t ArenaBlockSize = 64 * 1024;

static void* arenaAllocate(FbxScene* scene, size_t bytes)
{
    bytes = (bytes + 15) & ~size_t(15);
    FbxArenaBlock* block = scene->arena;
    if (block == nullptr || block->size - block->used < bytes)
    {
        size_t size = bytes > ArenaBlockSize ? bytes : ArenaBlockSize;
        block = static_cast<FbxArenaBlock*>(calloc(1, sizeof(FbxArenaBlock) + size));
        if (block == nullptr)
            return nullptr;
        block->size = size;
        block->next = scene->arena;
        scene->arena = block;
    }
    void* memory = reinterpret_cast<unsigned char*>(block + 1) + block->used;
    block->used += bytes;
    return memory;
}

#define ARENA_ARRAY(scene, T, count) static_cast<T*>(arenaAllocate((scene), ((count) > 0 ? (count) : 1) * sizeof(T)))

static const char* arenaString(FbxScene* scene, const aiString& text)
{
    char* copy = ARENA_ARRAY(scene, char, text.length + 1);
    if (copy != nullptr)
        memcpy(copy, text.C_Str(), text.length);
    return copy != nullptr ? copy : "";
}

// Assimp reads every format it knows and picks a reader by the file's name
// or contents; some of its readers can spend minutes and gigabytes on a
// small damaged file. A game asks this loader for FBX only, so the other
// readers go. Unregistering leaves a reader to its caller to delete.
static void keepOnlyFbxReader(Assimp::Importer* importer)
{
    Assimp::BaseImporter* fbx = importer->GetImporter("fbx");
    for (size_t i = importer->GetImporterCount(); i-- > 0;)
    {
        Assimp::BaseImporter* reader = importer->GetImporter(i);
        if (reader != fbx && importer->UnregisterLoader(reader) == AI_SUCCESS)
            delete reader;
    }
}

void FbxReader_Configure(Assimp::Importer* importer)
{
    keepOnlyFbxReader(importer);
    // One node per file node, without assimp's pivot helper nodes.
    importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

uint32_t FbxReader_ProcessFlags(void)
{
    return aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GlobalScale |
           aiProcess_ValidateDataStructure | aiProcess_SortByPType | aiProcess_GenSmoothNormals;
}

uint32_t FbxReader_TriangulateFace(uint32_t* corners, size_t capacity, const FbxMesh*, FbxFace face)
{
    uint32_t triangles = 0;
    for (uint32_t i = 1; i + 1 < face.numIndices && 3 * (triangles + 1) <= capacity; i++, triangles++)
    {
        corners[3 * triangles] = face.indexBegin;
        corners[3 * triangles + 1] = face.indexBegin + i;
        corners[3 * triangles + 2] = face.indexBegin + i + 1;
    }
    return triangles;
}

static uint64_t hashRecord(const unsigned char* bytes, size_t size)
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < size; i++)
        h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

size_t FbxReader_GenerateIndices(void* stream, size_t vertexSize, size_t count, uint32_t* indices)
{
    unsigned char* records = static_cast<unsigned char*>(stream);
    size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    // Each slot holds a distinct record's number plus one; 0 is free.
    uint32_t* table = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
    if (table == nullptr)
    {
        Log_Error("Out of memory while merging mesh vertices\n");
        for (size_t i = 0; i < count; i++)
            indices[i] = static_cast<uint32_t>(i);
        return count;
    }
    size_t distinct = 0;
    for (size_t i = 0; i < count; i++)
    {
        const unsigned char* record = records + i * vertexSize;
        size_t slot = hashRecord(record, vertexSize) & (slots - 1);
        while (table[slot] != 0 && memcmp(records + (table[slot] - 1) * size_t(vertexSize), record, vertexSize) != 0)
            slot = (slot + 1) & (slots - 1);
        if (table[slot] == 0)
        {
            if (distinct != i)
                memcpy(records + distinct * vertexSize, record, vertexSize);
            table[slot] = static_cast<uint32_t>(++distinct);
        }
        indices[i] = table[slot] - 1;
    }
    free(table);
    return distinct;
}

static const double RadiansToDegrees = 180.0 / M_PI;

Vector3 FbxReader_EulerDegrees(const double r[9])
{
    // Rx * Ry * Rz has sin(y) at row 0, column 2; x and z follow from the
    // rest of row 0 and column 2, or, when cos(y) is 0 and only x + z is
    // known, z is taken as 0.
    double sy = r[2] < -1.0 ? -1.0 : (r[2] > 1.0 ? 1.0 : r[2]);
    double x, y = asin(sy), z;
    if (fabs(sy) < 1.0 - 1e-12)
    {
        x = atan2(-r[5], r[8]);
        z = atan2(-r[1], r[0]);
    }
    else
    {
        x = atan2(r[7], r[4]);
        z = 0.0;
    }
    // Adding 0 turns -0 into 0, which the log would show as "-0.00".
    return Vector3New(float(x * RadiansToDegrees + 0.0), float(y * RadiansToDegrees + 0.0),
                      float(z * RadiansToDegrees + 0.0));
}

// Splits a row-major 3x3 (columns scaled) plus translation into the node's
// translation, Euler angles and scale. A mirroring matrix gets a negative x
// scale.
static void decompose(const double m[12], FbxNode* node)
{
    double s[3];
    for (int c = 0; c < 3; c++)
        s[c] = sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
    double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                 m[2] * (m[4] * m[9] - m[5] * m[8]);
    if (det < 0)
        s[0] = -s[0];
    double r[9];
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r[row * 3 + c] = s[c] != 0.0 ? m[row * 4 + c] / s[c] : (row == c ? 1.0 : 0.0);
    node->translation = Vector3New(float(m[3]), float(m[7]), float(m[11]));
    node->eulerDegrees = FbxReader_EulerDegrees(r);
    node->scale = Vector3New(float(s[0]), float(s[1]), float(s[2]));
}

static int32_t metadataInt(const aiScene* scene, const char* key, int32_t fallback)
{
    int32_t value = fallback;
    if (scene->mMetaData != nullptr && scene->mMetaData->Get(key, value))
        return value;
    return fallback;
}

// The rotation from the file's axes to right +X, up +Y, front +Z: its rows
// are the file's right, up and front directions. A left-handed file cannot
// be turned into a right-handed one; its right axis is taken as it is, so
// the scene comes out mirrored.
static void fileAxes(const aiScene* scene, double basis[9])
{
    int32_t axis[3] = {metadataInt(scene, "CoordAxis", 0), metadataInt(scene, "UpAxis", 1),
                       metadataInt(scene, "FrontAxis", 2)};
    int32_t sign[3] = {metadataInt(scene, "CoordAxisSign", 1), metadataInt(scene, "UpAxisSign", 1),
                       metadataInt(scene, "FrontAxisSign", 1)};
    bool valid = true;
    for (int i = 0; i < 3; i++)
        valid = valid && axis[i] >= 0 && axis[i] < 3 && axis[i] != axis[(i + 1) % 3];
    memset(basis, 0, 9 * sizeof(double));
    for (int i = 0; i < 3; i++)
        basis[i * 3 + (valid ? axis[i] : i)] = valid && sign[i] < 0 ? -1.0 : 1.0;
    double det = basis[0] * (basis[4] * basis[8] - basis[5] * basis[7]) -
                 basis[1] * (basis[3] * basis[8] - basis[5] * basis[6]) +
                 basis[2] * (basis[3] * basis[7] - basis[4] * basis[6]);
    if (det < 0)
    {
        Log_Warning("FBX file has left-handed axes: the scene is imported mirrored\n");
        for (int c = 0; c < 3; c++)
            basis[c] = -basis[c];
    }
}

static void nodeMatrix(const aiNode* node, const double* basis, double m[12])
{
    const aiMatrix4x4& t = node->mTransformation;
    double local[12] = {t.a1, t.a2, t.a3, t.a4, t.b1, t.b2, t.b3, t.b4, t.c1, t.c2, t.c3, t.c4};
    if (basis == nullptr)
    {
        memcpy(m, local, sizeof(local));
        return;
    }
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 4; c++)
            m[row * 4 + c] = basis[row * 3] * local[c] + basis[row * 3 + 1] * local[4 + c] +
                             basis[row * 3 + 2] * local[8 + c];
}

static bool isDefaultMaterial(const aiMaterial* material)
{
    aiString name;
    return material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

struct ReadState
{
    FbxScene* scene;
    const aiScene* source;
    FbxMaterial** materials; // per assimp material; null for assimp's default
    FbxLight** lights;
    FbxCamera** cameras;
    size_t nextNode;
};

static FbxMaterial** readMaterials(ReadState* state)
{
    FbxMaterial** materials = ARENA_ARRAY(state->scene, FbxMaterial*, state->source->mNumMaterials);
    if (materials == nullptr)
        return nullptr;
    for (unsigned i = 0; i < state->source->mNumMaterials; i++)
    {
        const aiMaterial* source = state->source->mMaterials[i];
        if (isDefaultMaterial(source))
            continue;
        FbxMaterial* material = ARENA_ARRAY(state->scene, FbxMaterial, 1);
        if (material == nullptr)
            return nullptr;
        aiString name;
        source->Get(AI_MATKEY_NAME, name);
        material->name = arenaString(state->scene, name);
        materials[i] = material;
    }
    return materials;
}

// Assimp multiplies the colour by the intensity and writes the decay into
// the attenuation factors: cubic decay comes as linear and quadratic 1.
static void readLight(FbxScene* scene, const aiLight* source, FbxLight* light)
{
    light->name = arenaString(scene, source->mName);
    aiColor3D c = source->mColorDiffuse;
    float largest = c.r > c.g ? c.r : c.g;
    largest = largest > c.b ? largest : c.b;
    light->intensity = largest > 0.0f ? largest : 0.0f;
    light->color = largest > 0.0f ? Vector3New(c.r / largest, c.g / largest, c.b / largest) : Vector3New(0, 0, 0);
    switch (source->mType)
    {
    case aiLightSource_POINT:
        light->type = FbxLightPoint;
        break;
    case aiLightSource_DIRECTIONAL:
        light->type = FbxLightDirectional;
        break;
    case aiLightSource_SPOT:
        light->type = FbxLightSpot;
        break;
    default:
        light->type = FbxLightArea;
        break;
    }
    bool linear = source->mAttenuationLinear > 0.0f, quadratic = source->mAttenuationQuadratic > 0.0f;
    light->decay = linear && quadratic ? FbxDecayCubic
                   : quadratic         ? FbxDecayQuadratic
                   : linear            ? FbxDecayLinear
                                       : FbxDecayNone;
    light->outerAngle = float(source->mAngleOuterCone * RadiansToDegrees);
}

static bool readLightsAndCameras(ReadState* state)
{
    const aiScene* source = state->source;
    state->lights = ARENA_ARRAY(state->scene, FbxLight*, source->mNumLights);
    state->cameras = ARENA_ARRAY(state->scene, FbxCamera*, source->mNumCameras);
    if (state->lights == nullptr || state->cameras == nullptr)
        return false;
    for (unsigned i = 0; i < source->mNumLights; i++)
    {
        state->lights[i] = ARENA_ARRAY(state->scene, FbxLight, 1);
        if (state->lights[i] == nullptr)
            return false;
        readLight(state->scene, source->mLights[i], state->lights[i]);
    }
    for (unsigned i = 0; i < source->mNumCameras; i++)
    {
        state->cameras[i] = ARENA_ARRAY(state->scene, FbxCamera, 1);
        if (state->cameras[i] == nullptr)
            return false;
        state->cameras[i]->name = arenaString(state->scene, source->mCameras[i]->mName);
    }
    return true;
}

static bool isBone(const aiScene* source, const aiString& name)
{
    for (unsigned m = 0; m < source->mNumMeshes; m++)
        for (unsigned b = 0; b < source->mMeshes[m]->mNumBones; b++)
            if (source->mMeshes[m]->mBones[b]->mName == name)
                return true;
    return false;
}

// One mesh from the node's assimp meshes, one part each, with positions,
// normals and texture coordinates side by side and one index per corner
// shared by all three.
static FbxMesh* readMesh(ReadState* state, const aiNode* node)
{
    FbxScene* scene = state->scene;
    const aiScene* source = state->source;
    size_t vertices = 0, faces = 0, corners = 0;
    bool normals = true, uvs = true;
    for (unsigned p = 0; p < node->mNumMeshes; p++)
    {
        const aiMesh* part = source->mMeshes[node->mMeshes[p]];
        vertices += part->mNumVertices;
        faces += part->mNumFaces;
        for (unsigned f = 0; f < part->mNumFaces; f++)
            corners += part->mFaces[f].mNumIndices;
        normals = normals && part->HasNormals();
        uvs = uvs && part->HasTextureCoords(0);
    }
    FbxMesh* mesh = ARENA_ARRAY(scene, FbxMesh, 1);
    if (mesh == nullptr)
        return nullptr;
    const aiMesh* first = source->mMeshes[node->mMeshes[0]];
    mesh->name = arenaString(scene, first->mName);
    mesh->elementId = node->mMeshes[0];
    mesh->faces = ARENA_ARRAY(scene, FbxFace, faces);
    mesh->parts = ARENA_ARRAY(scene, FbxMeshPart, node->mNumMeshes);
    mesh->positions.values = ARENA_ARRAY(scene, Vector3, vertices);
    mesh->positions.indices = ARENA_ARRAY(scene, uint32_t, corners);
    mesh->normals.values = normals ? ARENA_ARRAY(scene, Vector3, vertices) : nullptr;
    mesh->uvs.values = uvs ? ARENA_ARRAY(scene, Vector2, vertices) : nullptr;
    if (mesh->faces == nullptr || mesh->parts == nullptr || mesh->positions.values == nullptr ||
        mesh->positions.indices == nullptr || (normals && mesh->normals.values == nullptr) ||
        (uvs && mesh->uvs.values == nullptr))
        return nullptr;
    mesh->faceCount = faces;
    mesh->numIndices = corners;
    mesh->partCount = node->mNumMeshes;
    mesh->positions.exists = true;
    mesh->positions.valueCount = vertices;
    mesh->normals = {normals, mesh->normals.values, normals ? vertices : 0, mesh->positions.indices};
    mesh->uvs = {uvs, mesh->uvs.values, uvs ? vertices : 0, mesh->positions.indices};

    size_t vertex = 0, face = 0, corner = 0;
    for (unsigned p = 0; p < node->mNumMeshes; p++)
    {
        const aiMesh* part = source->mMeshes[node->mMeshes[p]];
        FbxMeshPart* out = &mesh->parts[p];
        out->firstFace = face;
        out->faceCount = part->mNumFaces;
        for (unsigned f = 0; f < part->mNumFaces; f++, face++)
        {
            const aiFace& in = part->mFaces[f];
            mesh->faces[face] = {static_cast<uint32_t>(corner), in.mNumIndices};
            size_t triangles = in.mNumIndices >= 3 ? in.mNumIndices - 2 : 0;
            out->numTriangles += triangles;
            if (triangles > mesh->maxFaceTriangles)
                mesh->maxFaceTriangles = triangles;
            for (unsigned k = 0; k < in.mNumIndices; k++)
                mesh->positions.indices[corner++] = static_cast<uint32_t>(vertex + in.mIndices[k]);
        }
        mesh->numTriangles += out->numTriangles;
        for (unsigned v = 0; v < part->mNumVertices; v++, vertex++)
        {
            const aiVector3D& p3 = part->mVertices[v];
            mesh->positions.values[vertex] = Vector3New(p3.x, p3.y, p3.z);
            if (normals)
                mesh->normals.values[vertex] = Vector3New(part->mNormals[v].x, part->mNormals[v].y, part->mNormals[v].z);
            if (uvs)
                mesh->uvs.values[vertex] = Vector2New(part->mTextureCoords[0][v].x, part->mTextureCoords[0][v].y);
        }
    }
    return mesh;
}

// The node's material slots, one per part; a file with no material on the
// mesh shows assimp's default material, which counts as no slot at all.
static bool readNodeMaterials(ReadState* state, const aiNode* source, FbxNode* node)
{
    bool any = false;
    for (unsigned p = 0; p < source->mNumMeshes; p++)
        any = any || state->materials[state->source->mMeshes[source->mMeshes[p]]->mMaterialIndex] != nullptr;
    if (!any)
        return true;
    node->materials = ARENA_ARRAY(state->scene, FbxMaterial*, source->mNumMeshes);
    if (node->materials == nullptr)
        return false;
    node->materialCount = source->mNumMeshes;
    for (unsigned p = 0; p < source->mNumMeshes; p++)
        node->materials[p] = state->materials[state->source->mMeshes[source->mMeshes[p]]->mMaterialIndex];
    return true;
}

static FbxNode* readNode(ReadState* state, const aiNode* source, const double* basis)
{
    FbxScene* scene = state->scene;
    FbxNode* node = ARENA_ARRAY(scene, FbxNode, 1);
    if (node == nullptr)
        return nullptr;
    scene->nodes[state->nextNode++] = node;
    node->name = arenaString(scene, source->mName);
    double m[12];
    nodeMatrix(source, basis, m);
    decompose(m, node);
    if (source->mNumMeshes > 0)
    {
        node->mesh = readMesh(state, source);
        if (node->mesh == nullptr || !readNodeMaterials(state, source, node))
            return nullptr;
    }
    for (unsigned i = 0; i < state->source->mNumLights && node->light == nullptr; i++)
        if (state->source->mLights[i]->mName == source->mName)
            node->light = state->lights[i];
    for (unsigned i = 0; i < state->source->mNumCameras && node->camera == nullptr; i++)
        if (state->source->mCameras[i]->mName == source->mName)
            node->camera = state->cameras[i];
    if (isBone(state->source, source->mName))
    {
        node->bone = ARENA_ARRAY(scene, FbxBone, 1);
        if (node->bone == nullptr)
            return nullptr;
        node->bone->name = node->name;
    }
    node->children = ARENA_ARRAY(scene, FbxNode*, source->mNumChildren);
    if (node->children == nullptr)
        return nullptr;
    node->childCount = source->mNumChildren;
    for (unsigned i = 0; i < source->mNumChildren; i++)
    {
        node->children[i] = readNode(state, source->mChildren[i], nullptr);
        if (node->children[i] == nullptr)
            return nullptr;
    }
    return node;
}

static size_t countNodes(const aiNode* node)
{
    size_t count = 1;
    for (unsigned i = 0; i < node->mNumChildren; i++)
        count += countNodes(node->mChildren[i]);
    return count;
}

static FbxScene* readScene(const aiScene* source)
{
    FbxScene* scene = static_cast<FbxScene*>(calloc(1, sizeof(FbxScene)));
    if (scene == nullptr)
        return nullptr;
    ReadState state = {scene, source, nullptr, nullptr, nullptr, 0};
    scene->nodeCount = countNodes(source->mRootNode);
    scene->nodes = ARENA_ARRAY(scene, FbxNode*, scene->nodeCount);
    state.materials = readMaterials(&state);
    double basis[9];
    fileAxes(source, basis);
    if (scene->nodes == nullptr || state.materials == nullptr || !readLightsAndCameras(&state) ||
        (scene->root = readNode(&state, source->mRootNode, basis)) == nullptr)
    {
        FbxReader_FreeScene(scene);
        return nullptr;
    }
    return scene;
}

static const char BinarySignature[] = "Kaydara FBX Binary  "; // and its NUL

static bool lineStartsWith(const char* line, const char* end, const char* word)
{
    size_t length = strlen(word);
    return size_t(end - line) >= length && memcmp(line, word, length) == 0;
}

// An ASCII file opens with "; FBX ..." comment lines, then its
// FBXHeaderExtension block; either shows within the head.
static bool hasAsciiHeader(const char* head, size_t length)
{
    const char* end = head + length;
    for (const char* line = head; line < end;)
    {
        while (line < end && (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n'))
            line++;
        if (lineStartsWith(line, end, "; FBX") || lineStartsWith(line, end, "FBXHeaderExtension"))
            return true;
        const char* next = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        line = next != nullptr ? next + 1 : end;
    }
    return false;
}

bool FbxReader_HasFbxSignature(const char* head, size_t length)
{
    if (length >= sizeof(BinarySignature) && memcmp(head, BinarySignature, sizeof(BinarySignature)) == 0)
        return true;
    if (length >= 3 && memcmp(head, "\xEF\xBB\xBF", 3) == 0) // a UTF-8 byte order mark
        return hasAsciiHeader(head + 3, length - 3);
    return hasAsciiHeader(head, length);
}

// The head of the file is read before assimp sees it, so that a file of
// another kind is refused without being parsed.
static bool isFbxFile(const char* path, FbxError* error)
{
    char head[4096];
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
    {
        snprintf(error->description, sizeof(error->description), "cannot open %s: %s", path, strerror(errno));
        return false;
    }
    size_t length = fread(head, 1, sizeof(head), file);
    fclose(file);
    if (FbxReader_HasFbxSignature(head, length))
        return true;
    snprintf(error->description, sizeof(error->description), "%s is not an FBX file", path);
    return false;
}

FbxScene* FbxReader_LoadFile(const char* path, FbxError* error)
{
    if (!isFbxFile(path, error))
        return nullptr;
    Assimp::Importer importer;
    FbxReader_Configure(&importer);
    const aiScene* source = importer.ReadFile(path, FbxReader_ProcessFlags());
    if (source == nullptr || source->mRootNode == nullptr)
    {
        snprintf(error->description, sizeof(error->description), "%s", importer.GetErrorString());
        return nullptr;
    }
    FbxScene* scene = readScene(source);
    if (scene == nullptr)
        snprintf(error->description, sizeof(error->description), "out of memory while reading %s", path);
    return scene;
}

void FbxReader_FreeScene(FbxScene* scene)
{
    if (scene == nullptr)
        return;
    while (scene->arena != nullptr)
    {
        FbxArenaBlock* next = scene->arena->next;
        free(scene->arena);
        scene->arena = next;
    }
    free(scene);
}
