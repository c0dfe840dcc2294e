// vorn-mesh: indexed triangle meshes in client-side float arrays with 16-bit
// indices, their append cursor, accessors, client-array drawing, matcap
// texture coordinates, and the ready-made builders (icosahedron, quad, stars).
#pragma once
#include "vorn-dynamicarray.h"
#include "vorn-types.h"
#include "vorn-zstr.h"

enum MeshFlag
{
    MeshFlagNormals = 1,
    MeshFlagUVs = 2,
    MeshFlagColors = 4,
};

// 16-bit indices reach vertices 0 to 65535.
static const size_t MeshMaxVertices = 65536;

struct Mesh
{
    uint16_t* indices;
    int32_t indexCount;
    uint32_t vertexCount;
    uint16_t cursor;  // next vertex Mesh_AddPosition writes
    float* positions; // 3 per vertex
    float* normals;   // 3 per vertex, or null
    float* uvs;       // 2 per vertex, or null
    float* colors;    // 3 per vertex (rgb), or null
    zstr name;
};

DYNAMIC_ARRAY_DECLARE(Mesh)

extern "C"
{
    Mesh* Mesh_CreateEmpty(void);
    int32_t Mesh_Init(Mesh* mesh, size_t vertexCount, size_t indexCount, uint32_t flags);
    void Mesh_AddPosition(Mesh* mesh, Vector3 position);
    void Mesh_AddNormal(Mesh* mesh, Vector3 normal);
    void Mesh_AddUV(Mesh* mesh, Vector2 uv);
    void Mesh_AddColor(Mesh* mesh, Vector3 color);
    uint32_t Mesh_AddTriangle(Mesh* mesh, uint16_t a, uint16_t b, uint16_t c, uint32_t triangle);
    void Mesh_SetDrawingIndex(Mesh* mesh, size_t position, uint16_t vertex);
    void Mesh_SetNormalToArray(Mesh* mesh, size_t vertex, Vector3 normal);
    void Mesh_SetUVToArray(Mesh* mesh, size_t vertex, Vector2 uv);

    Vector3 Mesh_GetPosition(Mesh* mesh, uint16_t indexPosition);
    Vector3 Mesh_GetNormal(Mesh* mesh, uint16_t indexPosition);
    Vector3 Mesh_GetPositionFromArray(Mesh* mesh, size_t vertex);
    Vector3 Mesh_GetNormalFromArray(Mesh* mesh, size_t vertex);
    bool Mesh_GetTriangleIndices(Mesh* mesh, int32_t triangle, uint16_t* a, uint16_t* b, uint16_t* c);

    void Mesh_SetupVertexArrays(Mesh* mesh);
    void Mesh_DrawElements(Mesh* mesh);
    void Mesh_DrawArrays(Mesh* mesh);
    void Mesh_DrawPoints(Mesh* mesh);
    void Mesh_DrawLines(Mesh* mesh);
    void Mesh_DrawNormals(Mesh* mesh);
    void Mesh_CalculateMatcapUVs(Mesh* mesh, Matrix modelView, Matrix normalMatrix);
    void Mesh_DebugPrint(Mesh* mesh);

    Mesh* Mesh_CreateIcosahedron(uint32_t flags);
    Mesh* Mesh_CreateQuad(uint32_t flags);
    Mesh* Mesh_CreateStarBorder(float width, float radius, float notch, int32_t points, uint32_t flags);
    void Mesh_DrawStarBorder(float width, float radius, float notch, int32_t points);
}

Mesh* CreateStar(float offset, float radius, float notch, int points, bool twoSided, uint32_t flags);
