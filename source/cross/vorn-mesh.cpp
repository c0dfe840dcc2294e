// vorn-mesh: indexed triangle meshes (16-bit indices, client-side float
// arrays), their filling, accessors, drawing, matcap texture coordinates and
// the ready-made builders. Meshes are never freed: nodes and models share
// them by pointer for the life of the process.
#include "vorn/vorn-mesh.h"
#include "vorn/vorn-assert.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-util.h"
#include "vorn/vorn-vectorfunctions.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// This is the file name handed to AssertFunctionPrint together with __LINE__.
static const char* const meshPath_ = "source/cross/vorn-mesh.cpp";

Mesh* Mesh_CreateEmpty(void)
{
    // calloc zeroes every field: cursor 0, counts 0 and null arrays. The mesh holds nothing until
    // Mesh_Init or a builder fills it.
    return static_cast<Mesh*>(calloc(1, sizeof(Mesh)));
}

// Arrays are cleared so that whatever a maker leaves unfilled draws as zeros
// instead of heap garbage.
static float* allocateFloats(size_t count)
{
    // A zero count still requests one float, so an empty mesh gets a real block rather than
    // whatever calloc does for size zero.
    return static_cast<float*>(calloc(count > 0 ? count : 1, sizeof(float)));
}

// A mesh past 65536 vertices cannot be indexed by 16 bits, and its cursor
// would wrap onto vertex 0; the mesh is then left as it was.
static bool initArrays(Mesh* mesh, size_t vertexCount, size_t indexCount, uint32_t flags, int32_t* bytes)
{
    // indexCount is stored as int32_t, hence the second bound. On rejection nothing is allocated
    // and the counts are left untouched.
    if (vertexCount > MeshMaxVertices || indexCount > INT32_MAX)
    {
        Log_ErrorF("Mesh_Init: %zu vertices and %zu indices do not fit a mesh (at most %zu vertices)\n",
                   vertexCount, indexCount, MeshMaxVertices);
        *bytes = 0;
        return false;
    }
    mesh->vertexCount = static_cast<uint32_t>(vertexCount);
    mesh->indexCount = static_cast<int32_t>(indexCount);
    // The indices get the same one-element minimum as the float arrays.
    mesh->indices = static_cast<uint16_t*>(calloc(indexCount > 0 ? indexCount : 1, sizeof(uint16_t)));
    mesh->positions = allocateFloats(3 * vertexCount);
    // The byte count is 2 per 16-bit index and 12 per position (three floats). For example, a quad
    // with 4 vertices, 6 indices, normals and UVs comes to 12 + 48 + 48 + 32 = 140.
    size_t total = 2 * indexCount + 12 * vertexCount;
    if (Flag_IsSetAny(flags, MeshFlagNormals))
    {
        mesh->normals = allocateFloats(3 * vertexCount);
        total += 12 * vertexCount;
    }
    if (Flag_IsSetAny(flags, MeshFlagUVs))
    {
        mesh->uvs = allocateFloats(2 * vertexCount);
        total += 8 * vertexCount;
    }
    if (Flag_IsSetAny(flags, MeshFlagColors))
    {
        // Colours are three floats per vertex, with no alpha, which matches glColorPointer(3, ...)
        // at draw time.
        mesh->colors = allocateFloats(3 * vertexCount);
        total += 12 * vertexCount;
    }
    *bytes = static_cast<int32_t>(total);
    return true;
}

int32_t Mesh_Init(Mesh* mesh, size_t vertexCount, size_t indexCount, uint32_t flags)
{
    int32_t bytes = 0;
    // The bool is dropped, so a zero return means either sizes that were rejected or a mesh with
    // no vertices and no indices.
    initArrays(mesh, vertexCount, indexCount, flags, &bytes);
    return bytes;
}

static void writeVector3(float* array, size_t vertex, Vector3 v)
{
    array[3 * vertex] = v.x;
    array[3 * vertex + 1] = v.y;
    array[3 * vertex + 2] = v.z;
}

static Vector3 readVector3(const float* array, size_t vertex)
{
    return Vector3New(array[3 * vertex], array[3 * vertex + 1], array[3 * vertex + 2]);
}

void Mesh_AddPosition(Mesh* mesh, Vector3 position)
{
    // The cursor advances even when the position is dropped. With vertexCount 4, a fifth add
    // writes nothing, yet the cursor becomes 5, and attribute calls for that vertex are dropped
    // too.
    uint16_t c = mesh->cursor;
    if (c < mesh->vertexCount)
        writeVector3(mesh->positions, c, position);
    mesh->cursor = static_cast<uint16_t>(c + 1);
}

// The vertex whose attributes the cursor functions write: the one whose
// position came last.
static uint16_t lastAddedVertex(const Mesh* mesh)
{
    // With the cursor at 0 this wraps to 65535, which the range checks reject for any mesh of
    // fewer than 65536 vertices. Attributes given before the first position are then lost.
    return static_cast<uint16_t>(mesh->cursor - 1);
}

void Mesh_AddNormal(Mesh* mesh, Vector3 normal)
{
    uint16_t v = lastAddedVertex(mesh);
    if (v < mesh->vertexCount && mesh->normals != nullptr)
        writeVector3(mesh->normals, v, normal);
}

void Mesh_AddUV(Mesh* mesh, Vector2 uv)
{
    // This relies on Mesh_SetUVToArray's checks for both the vertex range and a missing UV array.
    Mesh_SetUVToArray(mesh, lastAddedVertex(mesh), uv);
}

void Mesh_AddColor(Mesh* mesh, Vector3 color)
{
    uint16_t v = lastAddedVertex(mesh);
    if (v < mesh->vertexCount && mesh->colors != nullptr)
        writeVector3(mesh->colors, v, color);
}

// An index past the buffer would write outside it, and a vertex number past
// the arrays would make GL read outside them at the next draw.
static bool indexWriteFits(const Mesh* mesh, uint64_t position, uint16_t vertex)
{
    // A negative indexCount is treated as zero, so no position fits.
    return position < static_cast<uint64_t>(mesh->indexCount > 0 ? mesh->indexCount : 0) &&
           vertex < mesh->vertexCount;
}

uint32_t Mesh_AddTriangle(Mesh* mesh, uint16_t a, uint16_t b, uint16_t c, uint32_t triangle)
{
    // The product is taken in 64 bits so that 3 * triangle cannot wrap. Only the last slot, first
    // + 2, is tested here, and the three vertices are tested separately. With 6 indices, triangle
    // 1 tests slot 5 and fits, while triangle 2 tests slot 8 and is refused.
    uint64_t first = 3 * static_cast<uint64_t>(triangle);
    if (!indexWriteFits(mesh, first + 2, 0) || a >= mesh->vertexCount || b >= mesh->vertexCount ||
        c >= mesh->vertexCount)
    {
        Log_ErrorF("Mesh_AddTriangle: triangle %u (%u, %u, %u) does not fit %d indices and %u vertices\n",
                   triangle, a, b, c, mesh->indexCount, mesh->vertexCount);
        // The next triangle number comes back even on refusal, so a caller counting triangles
        // through the return value stays in step.
        return triangle + 1;
    }
    mesh->indices[first] = a;
    mesh->indices[first + 1] = b;
    mesh->indices[first + 2] = c;
    return triangle + 1;
}

void Mesh_SetDrawingIndex(Mesh* mesh, size_t position, uint16_t vertex)
{
    if (!indexWriteFits(mesh, position, vertex))
    {
        Log_ErrorF("Mesh_SetDrawingIndex: index position %zu or vertex %u does not fit %d indices and %u "
                   "vertices\n",
                   position, vertex, mesh->indexCount, mesh->vertexCount);
        return;
    }
    mesh->indices[position] = vertex;
}

void Mesh_SetNormalToArray(Mesh* mesh, size_t vertex, Vector3 normal)
{
    // Out-of-range vertices and absent arrays are ignored silently here, unlike the getters, which
    // log.
    if (vertex < mesh->vertexCount && mesh->normals != nullptr)
        writeVector3(mesh->normals, vertex, normal);
}

void Mesh_SetUVToArray(Mesh* mesh, size_t vertex, Vector2 uv)
{
    // Two floats per vertex, laid out as u and then v.
    if (vertex < mesh->vertexCount && mesh->uvs != nullptr)
    {
        mesh->uvs[2 * vertex] = uv.x;
        mesh->uvs[2 * vertex + 1] = uv.y;
    }
}

static bool vertexInRange(const Mesh* mesh, size_t vertex)
{
    if (vertex < mesh->vertexCount)
        return true;
    // The caller then returns its fallback vector instead of reading the arrays.
    Log_ErrorF("index %zu > %u vertexCount!\n", vertex, mesh->vertexCount);
    return false;
}

// Index positions are size_t here so that loops over meshes with more than
// 65536 indices never wrap back to the start.
static bool indexPositionInRange(const Mesh* mesh, size_t position)
{
    // A mesh with zero or negative indexCount rejects every position.
    if (mesh->indexCount > 0 && position < static_cast<size_t>(mesh->indexCount))
        return true;
    Log_ErrorF("No such index! %d > %d\n", static_cast<int32_t>(position), mesh->indexCount);
    return false;
}

static Vector3 positionAtIndex(const Mesh* mesh, size_t position)
{
    if (!indexPositionInRange(mesh, position))
        return Vector3New(0, 0, 0);
    // The stored vertex number is checked again because indices can be written directly or copied
    // in without going through Mesh_SetDrawingIndex.
    size_t vertex = mesh->indices[position];
    if (!vertexInRange(mesh, vertex))
        return Vector3New(0, 0, 0);
    return readVector3(mesh->positions, vertex);
}

// A mesh without normals answers zero normals: there is nothing to read.
static Vector3 normalAtIndex(const Mesh* mesh, size_t position)
{
    if (!indexPositionInRange(mesh, position) || mesh->normals == nullptr)
        return Vector3New(0, 0, 0);
    size_t vertex = mesh->indices[position];
    if (!vertexInRange(mesh, vertex))
        return Vector3New(0, 0, 0);
    return readVector3(mesh->normals, vertex);
}

Vector3 Mesh_GetPosition(Mesh* mesh, uint16_t indexPosition)
{
    // The uint16_t parameter limits these two getters to the first 65536 index positions, although
    // the helpers take size_t.
    return positionAtIndex(mesh, indexPosition);
}

Vector3 Mesh_GetNormal(Mesh* mesh, uint16_t indexPosition)
{
    return normalAtIndex(mesh, indexPosition);
}

Vector3 Mesh_GetPositionFromArray(Mesh* mesh, size_t vertex)
{
    if (!vertexInRange(mesh, vertex))
        return Vector3New(0, 0, 0);
    return readVector3(mesh->positions, vertex);
}

Vector3 Mesh_GetNormalFromArray(Mesh* mesh, size_t vertex)
{
    // The fallback here is (0, 1, 0), unlike normalAtIndex, which falls back to a zero vector.
    if (!vertexInRange(mesh, vertex) || mesh->normals == nullptr)
        return Vector3New(0, 1, 0);
    return readVector3(mesh->normals, vertex);
}

bool Mesh_GetTriangleIndices(Mesh* mesh, int32_t triangle, uint16_t* a, uint16_t* b, uint16_t* c)
{
    // Widening to 64 bits keeps 3 * triangle from overflowing. With indexCount 6, triangle 1
    // reaches slot 5 and succeeds, while triangle 2 reaches slot 8 and returns false with the
    // outputs untouched.
    if (triangle < 0 || 3 * static_cast<int64_t>(triangle) + 2 >= mesh->indexCount)
        return false;
    size_t first = 3 * static_cast<size_t>(triangle);
    *a = mesh->indices[first];
    *b = mesh->indices[first + 1];
    *c = mesh->indices[first + 2];
    return true;
}

// Every array GL could read during a draw is either this mesh's or off: an
// array left on by another mesh (or by a script) may be shorter than this one.
static void setupClientArrays(const Mesh* mesh, bool attributes)
{
    // Positions are always enabled, because every draw call reads them.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    if (attributes && mesh->normals != nullptr)
    {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, mesh->normals);
    }
    else
        glDisableClientState(GL_NORMAL_ARRAY);
    if (attributes && mesh->uvs != nullptr)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, mesh->uvs);
    }
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (attributes && mesh->colors != nullptr)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, mesh->colors);
    }
    else
        glDisableClientState(GL_COLOR_ARRAY);
    // Colour-index and edge-flag arrays are never used by meshes, yet they are switched off for
    // the reason given above.
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
}

void Mesh_SetupVertexArrays(Mesh* mesh)
{
    // This sets up the same arrays as a draw, leaving the actual draw call to the caller.
    setupClientArrays(mesh, true);
}

void Mesh_DrawElements(Mesh* mesh)
{
    setupClientArrays(mesh, true);
    // A mesh with no indices enables its arrays and draws nothing.
    if (mesh->indexCount > 0)
        glDrawElements(GL_TRIANGLES, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices);
}

void Mesh_DrawArrays(Mesh* mesh)
{
    setupClientArrays(mesh, true);
    // The index buffer is ignored here: vertices are taken in order, and each run of three forms a
    // triangle.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh->vertexCount));
}

void Mesh_DrawPoints(Mesh* mesh)
{
    if (mesh->indexCount <= 0)
        AssertFunctionPrint(meshPath_, __LINE__, "No indices on Mesh_DrawPoints");
    // With attributes off, only positions are read, so the points take their colour and normal
    // from the current GL state.
    setupClientArrays(mesh, false);
    glDrawElements(GL_POINTS, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices);
}

static void glVertexVector3(Vector3 v)
{
    glVertex3f(v.x, v.y, v.z);
}

void Mesh_DrawLines(Mesh* mesh)
{
    if (mesh->indexCount <= 0)
        AssertFunctionPrint(meshPath_, __LINE__, "No indices on Mesh_DrawLines");
    // Lines are sent through glBegin and glEnd, so the vertex array is switched off. The next
    // array draw switches it back on through setupClientArrays.
    glDisableClientState(GL_VERTEX_ARRAY);
    size_t count = static_cast<size_t>(mesh->indexCount);
    for (size_t i = 0; i < count; i += 3)
    {
        Vector3 p0 = positionAtIndex(mesh, i);
        Vector3 p1 = positionAtIndex(mesh, i + 1);
        Vector3 p2 = positionAtIndex(mesh, i + 2);
        glBegin(GL_LINE_LOOP);
        glVertexVector3(p0);
        glVertexVector3(p1);
        glVertexVector3(p2);
        glEnd();
    }
}

void Mesh_DrawNormals(Mesh* mesh)
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glBegin(GL_LINES);
    // Without normals the loop is skipped, leaving an empty glBegin and glEnd pair.
    size_t count =
        mesh->normals != nullptr && mesh->indexCount > 0 ? static_cast<size_t>(mesh->indexCount) : 0;
    for (size_t i = 0; i < count; i++)
    {
        Vector3 n = normalAtIndex(mesh, i);
        Vector3 p = positionAtIndex(mesh, i);
        glVertexVector3(p);
        // Each line runs from the vertex to the vertex plus its unscaled normal, once per index. A
        // vertex shared by several triangles is therefore drawn several times.
        glVertex3f(p.x + n.x, p.y + n.y, p.z + n.z);
    }
    glEnd();
}

// Rows 0 to 2 of a row-major matrix times (v, 1).
static Vector3 transformPoint(const Matrix* m, Vector3 v)
{
    // The translation sits in a[3], a[7] and a[11]. For the normal matrix that column is added as
    // well, so it must hold zeros for normals to stay directions.
    const float* a = m->m;
    return Vector3New(a[0] * v.x + a[1] * v.y + a[2] * v.z + a[3],
                      a[4] * v.x + a[5] * v.y + a[6] * v.z + a[7],
                      a[8] * v.x + a[9] * v.y + a[10] * v.z + a[11]);
}

static float length3(Vector3 v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Sphere-map coordinates of one vertex; both degenerate cases (the eye at the
// vertex, a reflection straight back along -z) map to the image centre.
static Vector2 matcapUV(Vector3 position, Vector3 normal, const Matrix* modelView, const Matrix* normalMatrix)
{
    // e is the vertex in eye space, and its direction from the eye is the view vector.
    Vector3 e = transformPoint(modelView, position);
    float eLength = length3(e);
    if (eLength == 0.0f)
        return Vector2New(0.5f, 0.5f);
    Vector3 n = transformPoint(normalMatrix, normal);
    float nLength = length3(n);
    // A zero normal is left as zero. d then becomes 0 and the reflection equals the view
    // direction.
    if (nLength != 0.0f)
        n = Vector3New(n.x / nLength, n.y / nLength, n.z / nLength);
    Vector3 u = Vector3New(e.x / eLength, e.y / eLength, e.z / eLength);
    // This is the reflection r = u - 2(n·u)n of the view direction about the normal.
    float d = 2.0f * (n.x * u.x + n.y * u.y + n.z * u.z);
    Vector3 r = Vector3New(u.x - d * n.x, u.y - d * n.y, u.z - d * n.z);
    // This is the sphere-map divisor. For example, r = (1, 0, 0) gives m = 2√2 ≈ 2.83 and u = 0.5
    // + 1/2.83 ≈ 0.854, while r = (0, 0, -1) gives m = 0.
    float m = 2.0f * sqrtf(r.x * r.x + r.y * r.y + (r.z + 1.0f) * (r.z + 1.0f));
    if (m == 0.0f)
        return Vector2New(0.5f, 0.5f);
    return Vector2New(r.x / m + 0.5f, r.y / m + 0.5f);
}

void Mesh_CalculateMatcapUVs(Mesh* mesh, Matrix modelView, Matrix normalMatrix)
{
    // A mesh built without UVs has nowhere to store the result, so it is left unchanged.
    if (mesh->uvs == nullptr)
        return;
    Vector3 noNormal = Vector3New(0, 0, 0);
    for (size_t v = 0; v < mesh->vertexCount; v++)
    {
        // Without normals, every vertex gets the coordinate of its bare view direction.
        Vector3 normal = mesh->normals != nullptr ? readVector3(mesh->normals, v) : noNormal;
        Vector2 uv = matcapUV(readVector3(mesh->positions, v), normal, &modelView, &normalMatrix);
        mesh->uvs[2 * v] = uv.x;
        mesh->uvs[2 * v + 1] = uv.y;
    }
}

void Mesh_DebugPrint(Mesh* mesh)
{
    Log_InfoF("%s mesh has %u vertices and %u indices\n", Zstr_Chars(&mesh->name), mesh->vertexCount,
              static_cast<uint32_t>(mesh->indexCount));
    for (size_t v = 0; v < mesh->vertexCount; v++)
    {
        Vector3 p = readVector3(mesh->positions, v);
        Log_InfoF("%zu: Pos %.2f, %.2f, %.2f\n", v, p.x, p.y, p.z);
    }
    Log_Info("\n");
    if (mesh->normals == nullptr)
        return;
    // The second pass runs only when normals exist, and prints each position again next to its
    // normal.
    for (size_t v = 0; v < mesh->vertexCount; v++)
    {
        Vector3 p = readVector3(mesh->positions, v);
        Vector3 n = readVector3(mesh->normals, v);
        Log_InfoF("%zu: Pos %.2f, %.2f, %.2f\tN %.2f, %.2f, %.2f\n", v, p.x, p.y, p.z, n.x, n.y, n.z);
    }
}

// ---- Builders ----

static const float IcosaX = 0.5257311f;
// The pair puts every vertex at length 1: 0.5257² + 0.8506² ≈ 0.2764 + 0.7236 = 1.
static const float IcosaZ = 0.8506508f;

// clang-format off
static const float icosahedronPositions_[12 * 3] = {
    -IcosaX, 0, IcosaZ,    IcosaX, 0, IcosaZ,    -IcosaX, 0, -IcosaZ,   IcosaX, 0, -IcosaZ,
    0, IcosaZ, IcosaX,     0, IcosaZ, -IcosaX,   0, -IcosaZ, IcosaX,    0, -IcosaZ, -IcosaX,
    IcosaZ, IcosaX, 0,     -IcosaZ, IcosaX, 0,   IcosaZ, -IcosaX, 0,    -IcosaZ, -IcosaX, 0,
};

// Counter-clockwise seen from outside.
static const uint16_t icosahedronIndices_[60] = {
    1, 4, 0,   4, 9, 0,   4, 5, 9,   8, 5, 4,   1, 8, 4,
    1, 10, 8,  10, 3, 8,  8, 3, 5,   3, 2, 5,   3, 7, 2,
    3, 10, 7,  10, 6, 7,  6, 11, 7,  6, 0, 11,  6, 1, 0,
    10, 1, 6,  11, 0, 9,  2, 11, 9,  5, 2, 9,   11, 2, 7,
};
// clang-format on

// Each unit-sphere vertex is its own normal, so the normals share the
// position array: writing a normal of this mesh moves the vertex too.
Mesh* Mesh_CreateIcosahedron(uint32_t flags)
{
    Mesh* mesh = Mesh_CreateEmpty();
    int32_t bytes;
    // The result is ignored because 12 vertices and 60 indices (20 triangles) always fit.
    initArrays(mesh, 12, 60, flags, &bytes);
    memcpy(mesh->positions, icosahedronPositions_, sizeof(icosahedronPositions_));
    memcpy(mesh->indices, icosahedronIndices_, sizeof(icosahedronIndices_));
    if (mesh->normals != nullptr)
    {
        // The freed array is replaced by the positions themselves. UV and colour arrays, if
        // requested, stay zero.
        free(mesh->normals);
        mesh->normals = mesh->positions;
    }
    mesh->name = Zstr_FromCString("Icosahedron");
    return mesh;
}

Mesh* Mesh_CreateQuad(uint32_t flags)
{
    // The quad is a unit square centred on the origin in the z = 0 plane, with its normals along
    // +z. Triangles 0-1-2 and 2-3-0 are counter-clockwise seen from +z.
    static const float positions[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    static const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    Mesh* mesh = Mesh_CreateEmpty();
    int32_t bytes;
    initArrays(mesh, 4, 6, flags, &bytes);
    memcpy(mesh->positions, positions, sizeof(positions));
    if (mesh->normals != nullptr)
        memcpy(mesh->normals, normals, sizeof(normals));
    if (mesh->uvs != nullptr)
        memcpy(mesh->uvs, uvs, sizeof(uvs));
    // A colour array, if requested, stays all zeros from calloc.
    memcpy(mesh->indices, indices, sizeof(indices));
    mesh->name = Zstr_FromCString("Quad");
    return mesh;
}

static float starAngleStep(int32_t points)
{
    // Only called with points > 0, so there is no division by zero.
    return static_cast<float>(2.0 * M_PI / points);
}

static Vector3 starCorner(float radius, float angle)
{
    Vector3 d = Vector3RotateZ(Vector3New(1, 0, 0), angle);
    return Vector3New(d.x * radius, d.y * radius, d.z * radius);
}

// A negative count would size the arrays from a wrapped number.
static int32_t starPoints(int32_t points)
{
    return points > 0 ? points : 0;
}

Mesh* CreateStar(float offset, float radius, float notch, int points, bool twoSided, uint32_t flags)
{
    // Each layer holds one centre vertex plus three per point, and six indices per point. With 5
    // points one-sided, that is 16 vertices and 30 indices, and two-sided doubles both.
    int32_t p = starPoints(points);
    size_t layers = twoSided ? 2 : 1;
    Mesh* mesh = Mesh_CreateEmpty();
    int32_t bytes;
    if (!initArrays(mesh, layers * (3 * static_cast<size_t>(p) + 1), layers * 6 * static_cast<size_t>(p),
                    flags, &bytes))
        return mesh;
    // With zero points the step is 0 and the inner loop never runs, so each layer holds only its
    // centre.
    float a = p > 0 ? starAngleStep(p) : 0.0f;
    // notch 0 puts the notches on the tip radius, and notch 1 puts them at the centre.
    float notchRadius = (1.0f - notch) * radius;
    for (size_t i = 0; i < layers; i++)
    {
        uint16_t centre = mesh->cursor;
        Mesh_AddPosition(mesh, Vector3New(0, -static_cast<float>(i) * offset, 0));
        for (int32_t k = 0; k < p; k++)
        {
            uint16_t tip = mesh->cursor;
            Mesh_AddPosition(mesh, starCorner(radius, (k + 0.5f) * a));
            // In layer 1 the two notch angles swap places, which reverses the winding of both
            // triangles, so the second layer faces the other way.
            Mesh_AddPosition(mesh, starCorner(notchRadius, (k + static_cast<float>(i)) * a));
            Mesh_AddPosition(mesh, starCorner(notchRadius, (k + 1.0f - static_cast<float>(i)) * a));
            // Layer i starts 6 * p indices in, and point k starts 6 * k into its layer.
            uint16_t* out = mesh->indices + 6 * p * i + 6 * k;
            const uint16_t corners[6] = {
                centre, tip, static_cast<uint16_t>(tip + 1), centre, static_cast<uint16_t>(tip + 2), tip};
            memcpy(out, corners, sizeof(corners));
        }
    }
    return mesh;
}

Mesh* Mesh_CreateStarBorder(float width, float radius, float notch, int32_t points, uint32_t flags)
{
    int32_t p = starPoints(points);
    Mesh* mesh = Mesh_CreateEmpty();
    int32_t bytes;
    // Each point takes six vertices and twelve indices, which is four triangles. With 5 points
    // that is 30 vertices and 60 indices.
    if (!initArrays(mesh, 6 * static_cast<size_t>(p), 12 * static_cast<size_t>(p), flags, &bytes))
        return mesh;
    float a = p > 0 ? starAngleStep(p) : 0.0f;
    // The inner notch radius takes off half the width, while the inner tip takes off the full
    // width.
    float innerNotch = (1.0f - notch) * radius - width / 2.0f;
    float outerNotch = (1.0f - notch) * radius;
    for (int32_t k = 0; k < p; k++)
    {
        uint16_t t = mesh->cursor;
        Mesh_AddPosition(mesh, starCorner(radius - width, (k + 0.5f) * a));
        Mesh_AddPosition(mesh, starCorner(innerNotch, k * a));
        Mesh_AddPosition(mesh, starCorner(outerNotch, k * a));
        Mesh_AddPosition(mesh, starCorner(radius, (k + 0.5f) * a));
        Mesh_AddPosition(mesh, starCorner(innerNotch, (k + 1.0f) * a));
        Mesh_AddPosition(mesh, starCorner(outerNotch, (k + 1.0f) * a));
        // Vertices 0 to 5 are the inner tip, the inner and outer notch at angle k, the outer tip,
        // and the inner and outer notch at k + 1. The offsets form one quad per side of the point,
        // and neighbouring points keep their own copies of shared notches.
        const int offsets[12] = {0, 1, 2, 2, 3, 0, 0, 5, 4, 5, 0, 3};
        for (int j = 0; j < 12; j++)
            mesh->indices[12 * k + j] = static_cast<uint16_t>(t + offsets[j]);
    }
    return mesh;
}

// Its inner notches sit at (1 - notch) * (radius - width), not where the mesh
// version puts them: the two outlines are drawn differently on purpose.
void Mesh_DrawStarBorder(float width, float radius, float notch, int32_t points)
{
    int32_t p = starPoints(points);
    float a = p > 0 ? starAngleStep(p) : 0.0f;
    float innerNotch = (1.0f - notch) * (radius - width);
    float outerNotch = (1.0f - notch) * radius;
    glBegin(GL_TRIANGLES);
    for (int32_t k = 0; k < p; k++)
    {
        float tipAngle = (k + 0.5f) * a;
        Vector3 ti = starCorner(radius - width, tipAngle);
        Vector3 to = starCorner(radius, tipAngle);
        Vector3 n1i = starCorner(innerNotch, k * a);
        Vector3 n1o = starCorner(outerNotch, k * a);
        Vector3 n2i = starCorner(innerNotch, (k + 1.0f) * a);
        Vector3 n2o = starCorner(outerNotch, (k + 1.0f) * a);
        vorn_glTriangleV3F_xy(ti, n1i, n1o);
        vorn_glTriangleV3F_xy(n1o, to, ti);
        vorn_glTriangleV3F_xy(ti, n2o, n2i);
        vorn_glTriangleV3F_xy(n2o, ti, to);
    }
    glEnd();
}
