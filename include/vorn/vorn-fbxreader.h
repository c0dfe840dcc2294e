// vorn-fbxreader: our reader of FBX files, over the assimp library. A load
// reads the file once with the importer's settings and hands back plain
// records that own their data: the node tree in the file's order with each
// node's local translation and Euler angles (degrees, in the order
// Transform_Apply turns by them: about X, then Y, then Z), meshes with their
// faces, material parts and attributes, materials, lights, cameras and
// bones. The scene is in a right-handed Y-up frame measured in metres; the
// axis change sits on the root.
#pragma once
#include "vorn-types.h"

namespace Assimp
{
class Importer;
}

enum FbxLightType
{
    FbxLightPoint = 0,
    FbxLightDirectional = 1,
    FbxLightSpot = 2,
    FbxLightArea = 3, // also volume lights: assimp cannot tell the two apart
    FbxLightVolume = 4,
};

enum FbxDecay
{
    FbxDecayNone = 0,
    FbxDecayLinear = 1,
    FbxDecayQuadratic = 2,
    FbxDecayCubic = 3,
};

struct FbxFace
{
    uint32_t indexBegin; // first face corner
    uint32_t numIndices; // corners
};

// One value per vertex, addressed through one index per face corner.
struct FbxVec3Attribute
{
    bool exists;
    Vector3* values;
    size_t valueCount;
    uint32_t* indices;
};

struct FbxVec2Attribute
{
    bool exists;
    Vector2* values;
    size_t valueCount;
    uint32_t* indices;
};

// The faces of one material slot: faces firstFace .. firstFace + faceCount - 1.
struct FbxMeshPart
{
    size_t firstFace;
    size_t faceCount;
    size_t numTriangles;
};

struct FbxMesh
{
    const char* name;
    uint32_t elementId;
    FbxFace* faces;
    size_t faceCount;
    size_t numIndices; // face corners
    size_t numTriangles;
    size_t maxFaceTriangles;
    FbxMeshPart* parts; // part i draws with the node's material slot i
    size_t partCount;
    FbxVec3Attribute positions;
    FbxVec3Attribute normals;
    FbxVec2Attribute uvs;
};

struct FbxMaterial
{
    const char* name;
};

struct FbxLight
{
    const char* name;
    Vector3 color; // largest channel 1 (or all 0)
    float intensity;
    int32_t type;       // FbxLightType
    int32_t decay;      // FbxDecay
    float outerAngle;   // spot cone, degrees
};

struct FbxCamera
{
    const char* name;
};

// Bones carry only their names: assimp keeps no radius or length.
struct FbxBone
{
    const char* name;
};

struct FbxNode
{
    const char* name;
    FbxNode** children;
    size_t childCount;
    FbxMesh* mesh;
    FbxLight* light;
    FbxCamera* camera;
    FbxBone* bone;
    Vector3 translation;
    Vector3 eulerDegrees; // rotation about X, then Y, then Z
    Vector3 scale;
    FbxMaterial** materials; // a slot may be empty (null)
    size_t materialCount;
};

struct FbxArenaBlock;

struct FbxScene
{
    FbxNode* root;
    FbxNode** nodes; // every node, depth first, root first
    size_t nodeCount;
    FbxArenaBlock* arena;
};

struct FbxError
{
    char description[256];
};

// Null when the file cannot be read or is not FBX, with the reason in error.
FbxScene* FbxReader_LoadFile(const char* path, FbxError* error);
// Whether the first bytes of a file are those of a binary or an ASCII FBX
// file; only such files are handed to assimp.
bool FbxReader_HasFbxSignature(const char* head, size_t length);
void FbxReader_FreeScene(FbxScene* scene);

// The settings every load uses, for programs that call assimp themselves
// (the benchmark compares against them). The importer keeps only assimp's
// FBX reader.
void FbxReader_Configure(Assimp::Importer* importer);
uint32_t FbxReader_ProcessFlags(void);

// Splits a face into a fan of triangles: writes three face-corner indices
// per triangle into corners (room for capacity entries) and returns the
// count. Faces of fewer than three corners give none.
uint32_t FbxReader_TriangulateFace(uint32_t* corners, size_t capacity, const FbxMesh* mesh, FbxFace face);

// Merges identical records of a stream of count records of vertexSize bytes
// each: moves the distinct records to the front in first-seen order, writes
// for each record the number of its distinct record into indices, and
// returns the number of distinct records.
size_t FbxReader_GenerateIndices(void* stream, size_t vertexSize, size_t count, uint32_t* indices);

// Euler angles in degrees of a row-major 3x3 rotation R = Rx * Ry * Rz, the
// product Transform_Apply builds.
Vector3 FbxReader_EulerDegrees(const double rotation[9]);
