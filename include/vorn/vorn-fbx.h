// vorn-fbx: the FBX importer. It turns a file read by vorn-fbxreader into a
// Scene of Nodes carrying 16-bit indexed triangle meshes, materials (whose
// textures are looked up by the material's name) and lights, or into one
// Model: the file's first mesh with one material. Every step is logged,
// indented by the node's depth.
#pragma once
#include "vorn-fbxreader.h"
#include "vorn-light.h"
#include "vorn-material.h"
#include "vorn-mesh.h"
#include "vorn-model.h"
#include "vorn-node.h"
#include "vorn-scene.h"

// Null when the file cannot be read. The scene keeps the reader's scene.
Scene* FBX_Load(const char* path);
// Null when the file cannot be read or holds no mesh that converts.
Model* FBX_LoadFirstModel(const char* path);
// The reader's scene, loaded with the importer's settings; null on failure.
FbxScene* FBX_LoadScene(const char* path);

bool m_FBX_LoadNode(Scene* scene, Node* parent, FbxNode* node, int16_t depth);
void Indent(int16_t count);
// The mesh's first material part as an indexed mesh, identical corners
// merged; null when it has no part or more distinct vertices than 16-bit
// indices reach.
Mesh* m_FBX_LoadMeshUFBX(FbxMesh* mesh);
// Null when the slot is outside the node's list, empty or unnamed.
Material* FBX_LoadNodeMaterial(FbxNode* node, int32_t slot, const char* folder);
Material* FBX_LoadFirstMaterial(FbxScene* scene, const char* folder);
FbxMesh* FBX_GetFirstMesh(FbxScene* scene);
Light* m_FBX_LoadLight(FbxLight* light);

// Alternative converters for programs; the importer uses m_FBX_LoadMeshUFBX.
Mesh* m_FBX_AllocateMesh(FbxMesh* mesh);
// One vertex per triangle corner in vertex order, for Mesh_DrawArrays.
Mesh* FBX_LoadMeshTrianglesOnly(FbxMesh* mesh);
// One vertex per face corner, a quad split into (0, 1, 2) and (0, 2, 3).
Mesh* m_FBX_LoadMesh(FbxMesh* mesh);
void PushPosition(Mesh* mesh, uint64_t slot, Vector3 position);
void PushNormal(Mesh* mesh, uint64_t slot, Vector3 normal);
void PushUV(Mesh* mesh, uint64_t slot, Vector2 uv);
void PushVertex(FbxMesh* fbxMesh, uint32_t corner, Mesh* mesh, uint64_t slot);
