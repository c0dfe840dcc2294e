// Meshes without a display: sizing and its limit, the append cursor, the
// accessors and their error lines, index writes, the matcap generator, the
// debug dump, and the builders' geometry and winding.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "scenekeep.h"
#include "testsupport.h"
#include "vorn/vorn-mesh.h"
#include "vorn/vorn-vectorfunctions.h"

// Each test mesh is created empty, passed through keep, then sized by Mesh_Init with the given
// counts and flags; the byte count Mesh_Init returns is dropped here.
static Mesh* initMesh(size_t vertices, size_t indices, uint32_t flags)
{
    Mesh* mesh = keep(Mesh_CreateEmpty());
    Mesh_Init(mesh, vertices, indices, flags);
    return mesh;
}

static void expectVector(Vector3 v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Positions are packed as x, y, z triples, so vertex v starts at float 3v; v must be below
// vertexCount, as nothing here checks it.
static Vector3 vertexOf(const Mesh* mesh, size_t v)
{
    return Vector3New(mesh->positions[3 * v], mesh->positions[3 * v + 1], mesh->positions[3 * v + 2]);
}

// z of the triangle's normal (b - a) x (c - a): positive when counter-clockwise seen from +Z.
static Vector3 faceNormal(const Mesh* mesh, size_t triangle)
{
    // Triangle t uses the three indices from 3t, so triangle 1 reads index positions 3, 4 and 5.
    Vector3 a = vertexOf(mesh, mesh->indices[3 * triangle]);
    Vector3 b = vertexOf(mesh, mesh->indices[3 * triangle + 1]);
    Vector3 c = vertexOf(mesh, mesh->indices[3 * triangle + 2]);
    Vector3 u = Vector3New(b.x - a.x, b.y - a.y, b.z - a.z);
    Vector3 w = Vector3New(c.x - a.x, c.y - a.y, c.z - a.z);
    // Its length is twice the triangle's area. For the quad's first triangle, (-0.5,-0.5,0),
    // (0.5,-0.5,0), (0.5,0.5,0) give u = (1,0,0), w = (1,1,0) and z = 1*1 - 0*1 = 1.
    return Vector3New(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
}

static float angleDegrees(Vector3 v)
{
    // atan2f answers in (-180, 180]; negatives are raised by 360, so (0, -1) gives 270 rather than
    // -90 and every angle compares within [0, 360).
    float a = atan2f(v.y, v.x) * 180.0f / static_cast<float>(M_PI);
    return a < 0 ? a + 360.0f : a;
}

static float radius(Vector3 v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(Mesh, InitAllocatesTheFlaggedArraysAndCountsTheirBytes)
{
    // Expected bytes are 12 per vertex for positions and 2 per index, plus 12 per vertex for
    // normals, 8 for UVs and 12 for colours: 4 vertices and 6 indices give 48 + 12 = 60, normals
    // and UVs add 48 + 32 for 140, colours bring it to 188.
    struct Case
    {
        size_t vertices, indices;
        uint32_t flags;
        int32_t bytes;
    } cases[] = {
        {4, 6, 0, 60},
        {4, 6, MeshFlagNormals | MeshFlagUVs, 140},
        {4, 6, MeshFlagNormals | MeshFlagUVs | MeshFlagColors, 188},
        {65536, 3, 0, 6 + 12 * 65536},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = keep(Mesh_CreateEmpty());
        EXPECT_EQ(Mesh_Init(mesh, c.vertices, c.indices, c.flags), c.bytes);
        EXPECT_EQ(mesh->vertexCount, c.vertices);
        EXPECT_EQ(mesh->indexCount, static_cast<int32_t>(c.indices));
        EXPECT_NE(mesh->positions, nullptr);
        EXPECT_NE(mesh->indices, nullptr);
        EXPECT_EQ(mesh->normals != nullptr, (c.flags & MeshFlagNormals) != 0);
        EXPECT_EQ(mesh->uvs != nullptr, (c.flags & MeshFlagUVs) != 0);
        EXPECT_EQ(mesh->colors != nullptr, (c.flags & MeshFlagColors) != 0);
        EXPECT_EQ(mesh->cursor, 0);
        EXPECT_EQ(mesh->positions[3 * c.vertices - 1], 0.0f); // cleared, not garbage
    }
}

TEST(Mesh, InitRefusesMoreVerticesThanSixteenBitIndicesReach)
{
    Mesh* mesh = keep(Mesh_CreateEmpty());
    int32_t bytes = -1;
    // 65537 is one past the 65536 vertices a 16-bit index reaches; Mesh_Init logs an error naming
    // the count, returns 0 and leaves both counts zero and the arrays null.
    std::string out = CaptureStdout([&] { bytes = Mesh_Init(mesh, 65537, 6, MeshFlagNormals); });
    EXPECT_NE(out.find("[Error]"), std::string::npos);
    EXPECT_NE(out.find("65537"), std::string::npos);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(mesh->vertexCount, 0u);
    EXPECT_EQ(mesh->indexCount, 0);
    EXPECT_EQ(mesh->positions, nullptr);
    EXPECT_EQ(mesh->normals, nullptr);
    // The refused mesh stays safe to fill: nothing is written anywhere.
    Mesh_AddPosition(mesh, Vector3New(1, 2, 3));
    Mesh_AddNormal(mesh, Vector3New(1, 2, 3));
}

TEST(Mesh, CursorWritesEachVertexAndItsAttributesThenStopsAtTheEnd)
{
    // Each Mesh_AddPosition writes at the cursor and advances it, and the attribute calls after it
    // write to the vertex just positioned. The third position is past vertex 1, so it still moves
    // the cursor to 3 but writes nothing, and the attributes after it land nowhere.
    Mesh* mesh = initMesh(2, 3, MeshFlagNormals | MeshFlagUVs | MeshFlagColors);
    Mesh_AddNormal(mesh, Vector3New(9, 9, 9)); // before any position: goes nowhere
    Mesh_AddPosition(mesh, Vector3New(1, 2, 3));
    Mesh_AddNormal(mesh, Vector3New(0, 1, 0));
    Mesh_AddUV(mesh, Vector2New(0.25f, 0.75f));
    Mesh_AddColor(mesh, Vector3New(1, 0, 0));
    Mesh_AddPosition(mesh, Vector3New(4, 5, 6));
    Mesh_AddNormal(mesh, Vector3New(0, 0, 1));
    Mesh_AddPosition(mesh, Vector3New(7, 8, 9)); // vertex 2 does not exist
    Mesh_AddNormal(mesh, Vector3New(5, 5, 5));
    Mesh_AddUV(mesh, Vector2New(5, 5));
    Mesh_AddColor(mesh, Vector3New(5, 5, 5));
    EXPECT_EQ(mesh->cursor, 3);
    const float positions[6] = {1, 2, 3, 4, 5, 6};
    const float normals[6] = {0, 1, 0, 0, 0, 1};
    // Vertex 1 was given no UV or colour, so those slots keep the zeros Mesh_Init cleared.
    const float uvs[4] = {0.25f, 0.75f, 0, 0};
    const float colors[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(mesh->positions, positions, sizeof(positions)), 0);
    EXPECT_EQ(memcmp(mesh->normals, normals, sizeof(normals)), 0);
    EXPECT_EQ(memcmp(mesh->uvs, uvs, sizeof(uvs)), 0);
    EXPECT_EQ(memcmp(mesh->colors, colors, sizeof(colors)), 0);

    // Only a mesh of all 65536 vertices has a vertex 65535 for early attributes.
    Mesh* full = initMesh(65536, 3, MeshFlagNormals);
    // With the cursor still 0 this normal lands on vertex 65535, which exists only because the
    // mesh has all 65536 vertices.
    Mesh_AddNormal(full, Vector3New(0, 0, 1));
    expectVector(Mesh_GetNormalFromArray(full, 65535), 0, 0, 1);
}

TEST(Mesh, SettersIgnoreVerticesOutOfRangeAndMissingArrays)
{
    Mesh* mesh = initMesh(2, 3, MeshFlagNormals);
    Mesh_SetNormalToArray(mesh, 1, Vector3New(1, 0, 0));
    // Vertex 2 is past the end of a two-vertex mesh, so this write must be ignored.
    Mesh_SetNormalToArray(mesh, 2, Vector3New(9, 9, 9));
    Mesh_SetUVToArray(mesh, 0, Vector2New(1, 1)); // no UV array
    expectVector(Mesh_GetNormalFromArray(mesh, 1), 1, 0, 0);
    EXPECT_EQ(mesh->uvs, nullptr);
}

TEST(Mesh, GettersLogTheirErrorsAndAnswerTheDefaults)
{
    Mesh* mesh = initMesh(4, 6, MeshFlagNormals);
    for (uint16_t v = 0; v < 4; v++)
    {
        Mesh_SetNormalToArray(mesh, v, Vector3New(0, 0, 1));
        mesh->positions[3 * v] = v;
    }
    // Index position 5 now points at vertex 3, whose x is 3, so the index-based getters below
    // answer (3, 0, 0) and that vertex's normal.
    Mesh_SetDrawingIndex(mesh, 5, 3);
    expectVector(Mesh_GetPosition(mesh, 5), 3, 0, 0);
    expectVector(Mesh_GetNormal(mesh, 5), 0, 0, 1);

    Vector3 p, n, a, b;
    // Index position 6 equals indexCount and vertex 4 equals vertexCount, so all four reads are
    // out of range and each logs one line, though the text says "6 > 6". The index-based getters
    // answer zero vectors; the array normal getter answers (0, 1, 0).
    std::string out = CaptureStdout(
        [&]
        {
            p = Mesh_GetPosition(mesh, 6);
            n = Mesh_GetNormal(mesh, 6);
            a = Mesh_GetPositionFromArray(mesh, 4);
            b = Mesh_GetNormalFromArray(mesh, 4);
        });
    expectVector(p, 0, 0, 0);
    expectVector(n, 0, 0, 0);
    expectVector(a, 0, 0, 0);
    expectVector(b, 0, 1, 0);
    EXPECT_EQ(out, "\33[35m[Error] \33[0mNo such index! 6 > 6\n"
                   "\33[35m[Error] \33[0mNo such index! 6 > 6\n"
                   "\33[35m[Error] \33[0mindex 4 > 4 vertexCount!\n"
                   "\33[35m[Error] \33[0mindex 4 > 4 vertexCount!\n");
}

TEST(Mesh, NormalsOfAMeshWithoutThemReadAsAbsent)
{
    // Flags 0 leave the normal array null: reading through an index answers zero, reading the
    // array answers (0, 1, 0), and the normal write is dropped without a log line.
    Mesh* mesh = initMesh(3, 3, 0);
    std::string out = CaptureStdout(
        [&]
        {
            expectVector(Mesh_GetNormal(mesh, 0), 0, 0, 0);
            expectVector(Mesh_GetNormalFromArray(mesh, 0), 0, 1, 0);
            Mesh_AddPosition(mesh, Vector3New(1, 1, 1));
            Mesh_AddNormal(mesh, Vector3New(1, 1, 1));
        });
    EXPECT_EQ(out, "");
}

TEST(Mesh, TriangleIndicesStayInsideTheBufferEvenForHugeNumbers)
{
    Mesh* mesh = initMesh(6, 6, 0);
    // Mesh_AddTriangle writes triangle t at index positions 3t to 3t + 2 and returns t + 1; 6
    // indices hold only triangles 0 and 1.
    EXPECT_EQ(Mesh_AddTriangle(mesh, 0, 1, 2, 0), 1u);
    EXPECT_EQ(Mesh_AddTriangle(mesh, 3, 4, 5, 1), 2u);
    uint16_t a = 77, b = 77, c = 77;
    EXPECT_TRUE(Mesh_GetTriangleIndices(mesh, 1, &a, &b, &c));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 5);
    // 2 is the first triangle past the buffer, -1 is negative, and INT32_MAX / 3 + 1 = 715827883
    // makes 3t = 2147483649, beyond 32 signed bits; each must fail and leave the 77s, so the sum
    // stays 231.
    for (int32_t t : {2, -1, INT32_MAX, INT32_MAX / 3 + 1})
    {
        a = b = c = 77;
        EXPECT_FALSE(Mesh_GetTriangleIndices(mesh, t, &a, &b, &c)) << t;
        EXPECT_EQ(a + b + c, 3 * 77);
    }
}

TEST(Mesh, IndexWritesPastTheBufferOrTheVerticesAreLoggedAndSkipped)
{
    Mesh* mesh = initMesh(3, 3, 0);
    uint32_t next = 0;
    std::string out = CaptureStdout(
        [&]
        {
            // A 3-index buffer holds only triangle 0, so this is refused and logged, yet it still
            // returns t + 1 = 2.
            next = Mesh_AddTriangle(mesh, 0, 1, 2, 1);    // index positions 3..5
            // 0x55555556 times 3 is 0x100000002, which wraps to index position 2, inside the
            // buffer; the call must still be refused.
            Mesh_AddTriangle(mesh, 0, 1, 2, 0x55555556u); // 3t wraps in 32 bits
            Mesh_AddTriangle(mesh, 0, 1, 3, 0);           // vertex 3 does not exist
            // Index position 3 of a 3-index buffer, then vertex 3 of 3 vertices; with the three
            // triangle calls this makes the five error lines counted below, and the first
            // triangle's indices stay 0.
            Mesh_SetDrawingIndex(mesh, 3, 0);
            Mesh_SetDrawingIndex(mesh, 0, 3);
        });
    EXPECT_EQ(next, 2u);
    size_t lines = 0;
    for (size_t at = out.find("[Error]"); at != std::string::npos; at = out.find("[Error]", at + 1))
        lines++;
    EXPECT_EQ(lines, 5u);
    EXPECT_EQ(mesh->indices[0] + mesh->indices[1] + mesh->indices[2], 0);
}

TEST(Mesh, DrawingWithoutIndicesIsFatal)
{
    struct Case
    {
        void (*draw)(Mesh*);
        const char* message;
    } cases[] = {{Mesh_DrawLines, ":No indices on Mesh_DrawLines\n"},
                 {Mesh_DrawPoints, ":No indices on Mesh_DrawPoints\n"}};
    for (const Case& c : cases)
    {
        // The assertion aborts, so each draw runs in a child; the "\n" answers the assert's prompt
        // for enter. An empty mesh has no index buffer, which makes both draws fatal.
        ChildResult r = RunInChild([&] { c.draw(Mesh_CreateEmpty()); }, "\n");
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_NE(r.out.find("Assert failed! source/cross/vorn-mesh.cpp:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

static Matrix identity()
{
    Matrix m;
    // Zeroing every element before setting the diagonal 0, 5, 10, 15 gives an identity in either
    // row or column order.
    memset(&m, 0, sizeof(m));
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
    return m;
}

TEST(Mesh, MatcapCoordinatesFollowTheReflectedViewRay)
{
    struct Case
    {
        Vector3 position, normal;
        float u, v;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 0.5f, 0.5f},  // eye at the vertex
        {{0, 0, -5}, {0, 0, 1}, 0.5f, 0.5f}, // facing the eye
        {{0, 0, -5}, {0.6f, 0, 0.8f}, 0.8f, 0.5f}, {{0, 0, -5}, {0, -0.6f, 0.8f}, 0.5f, 0.2f},
        {{0, 0, -5}, {0, 0, 2}, 0.5f, 0.5f}, // normals are normalised
        {{0, 0, -5}, {1, 0, 0}, 0.5f, 0.5f}, // reflection straight back along -z
        {{0, 0, -5}, {0, 0, 0}, 0.5f, 0.5f}, // zero normal
    };
    // With identity matrices the view ray to (0, 0, -5) is d = (0, 0, -1). The expected values fit
    // r = d - 2(d·n)n, u = rx/m + 0.5, v = ry/m + 0.5, m = 2·sqrt(rx² + ry² + (rz+1)²): n = (0.6,
    // 0, 0.8) gives r = (0.96, 0, 0.28), m = 3.2, u = 0.8. Where r comes out as (0, 0, -1), m
    // would be 0 and the centre is answered.
    size_t count = sizeof(cases) / sizeof(cases[0]);
    Mesh* mesh = initMesh(count, 3, MeshFlagNormals | MeshFlagUVs);
    for (size_t i = 0; i < count; i++)
    {
        Mesh_AddPosition(mesh, cases[i].position);
        Mesh_AddNormal(mesh, cases[i].normal);
    }
    Mesh_CalculateMatcapUVs(mesh, identity(), identity());
    for (size_t i = 0; i < count; i++)
    {
        EXPECT_NEAR(mesh->uvs[2 * i], cases[i].u, 1e-5f) << i;
        EXPECT_NEAR(mesh->uvs[2 * i + 1], cases[i].v, 1e-5f) << i;
    }
}

// A unit sphere far in front of the eye: its front pole maps to the centre
// of the matcap image, and a ring just inside its silhouette (normals 88
// degrees off the view axis) to the image circle's rim, each on its own side.
TEST(Mesh, MatcapOfASphereFacingTheCameraFillsTheImageCircle)
{
    const int rim = 12;
    // 88 degrees in radians: normals this far off the view axis leave the reflected ray close to
    // the view ray, which maps near the rim.
    const float tilt = 88.0f * static_cast<float>(M_PI) / 180.0f;
    Mesh* sphere = initMesh(1 + rim, 3, MeshFlagNormals | MeshFlagUVs);
    Mesh_AddPosition(sphere, Vector3New(0, 0, 1));
    Mesh_AddNormal(sphere, Vector3New(0, 0, 1));
    for (int k = 0; k < rim; k++)
    {
        float a = 2.0f * static_cast<float>(M_PI) * k / rim;
        // A point of the unit sphere at polar angle tilt and azimuth a; on a unit sphere about the
        // origin it is also its own outward normal, so it is added as both.
        Vector3 p = Vector3New(sinf(tilt) * cosf(a), sinf(tilt) * sinf(a), cosf(tilt));
        Mesh_AddPosition(sphere, p);
        Mesh_AddNormal(sphere, p);
    }
    Matrix view = identity();
    view.m[11] = -1000; // row 2, column 3: the sphere sits 1000 units down -z
    Mesh_CalculateMatcapUVs(sphere, view, identity());
    // The front pole's normal (0, 0, 1) sends d ≈ (0, 0, -1) to r = (0, 0, 1), so m = 4 and u = v
    // = 0.5.
    EXPECT_NEAR(sphere->uvs[0], 0.5f, 1e-5f);
    EXPECT_NEAR(sphere->uvs[1], 0.5f, 1e-5f);
    for (int k = 0; k < rim; k++)
    {
        float a = 2.0f * static_cast<float>(M_PI) * k / rim;
        float du = sphere->uvs[2 * (k + 1)] - 0.5f, dv = sphere->uvs[2 * (k + 1) + 1] - 0.5f;
        // With n at 88 degrees and d about (0, 0, -1), rz + 1 ≈ 2·cos²88° ≈ 0.0024 and the
        // sideways part ≈ 2·cos88°·sin88° ≈ 0.0698, so m ≈ 0.1397 and the distance from the centre
        // ≈ 0.4996.
        EXPECT_NEAR(sqrtf(du * du + dv * dv), 0.5f, 0.01f) << k;
        // The azimuth is kept: u follows cos a and v follows sin a, so the point at a = 90 degrees
        // sits at v ≈ 1.
        EXPECT_NEAR(du, 0.5f * cosf(a), 0.01f) << k;
        EXPECT_NEAR(dv, 0.5f * sinf(a), 0.01f) << k;
    }
}

TEST(Mesh, MatcapLeavesAMeshWithoutUVsAndReadsNoMissingNormals)
{
    Mesh* noUVs = initMesh(1, 3, MeshFlagNormals);
    Mesh_AddPosition(noUVs, Vector3New(0, 0, -5));
    // Without a UV array there is nowhere to write; uvs must stay null and the position
    // undisturbed.
    Mesh_CalculateMatcapUVs(noUVs, identity(), identity());
    EXPECT_EQ(noUVs->uvs, nullptr);
    expectVector(vertexOf(noUVs, 0), 0, 0, -5);

    Mesh* noNormals = initMesh(2, 3, MeshFlagUVs);
    Mesh_AddPosition(noNormals, Vector3New(0, 0, -5));
    Mesh_AddPosition(noNormals, Vector3New(3, 0, -4));
    // The vertex at (0, 0, -5) has r = (0, 0, -1), so m is 0 and it gets the centre; the one at
    // (3, 0, -4) has view ray (0.6, 0, -0.8).
    Mesh_CalculateMatcapUVs(noNormals, identity(), identity());
    EXPECT_NEAR(noNormals->uvs[0], 0.5f, 1e-5f);
    // Without a normal the view ray is its own reflection.
    float m = 2.0f * sqrtf(0.36f + 0.04f);
    // rz + 1 = 0.2 gives the 0.04 in m ≈ 1.265, so u ≈ 0.6 / 1.265 + 0.5 ≈ 0.974.
    EXPECT_NEAR(noNormals->uvs[2], 0.6f / m + 0.5f, 1e-5f);
}

TEST(Mesh, DebugPrintListsPositionsThenPositionsWithNormals)
{
    Mesh* quad = keep(Mesh_CreateQuad(MeshFlagNormals));
    // Values print with two decimals; the positions alone come first, then a blank line, then the
    // positions again with each normal after a tab.
    std::string out = CaptureStdout([&] { Mesh_DebugPrint(quad); });
    EXPECT_EQ(out, "Quad mesh has 4 vertices and 6 indices\n"
                   "0: Pos -0.50, -0.50, 0.00\n"
                   "1: Pos 0.50, -0.50, 0.00\n"
                   "2: Pos 0.50, 0.50, 0.00\n"
                   "3: Pos -0.50, 0.50, 0.00\n"
                   "\n"
                   "0: Pos -0.50, -0.50, 0.00\tN 0.00, 0.00, 1.00\n"
                   "1: Pos 0.50, -0.50, 0.00\tN 0.00, 0.00, 1.00\n"
                   "2: Pos 0.50, 0.50, 0.00\tN 0.00, 0.00, 1.00\n"
                   "3: Pos -0.50, 0.50, 0.00\tN 0.00, 0.00, 1.00\n");
    Mesh* bare = keep(Mesh_CreateQuad(0));
    out = CaptureStdout([&] { Mesh_DebugPrint(bare); });
    // Without normals the second listing is absent, so the output ends at the blank line after the
    // positions.
    EXPECT_EQ(out.find("\tN"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST(MeshBuilders, IcosahedronIsAUnitSphereOfOutwardCounterClockwiseFaces)
{
    Mesh* mesh = keep(Mesh_CreateIcosahedron(MeshFlagNormals));
    EXPECT_EQ(mesh->vertexCount, 12u);
    EXPECT_EQ(mesh->indexCount, 60);
    EXPECT_STREQ(Zstr_Chars(&mesh->name), "Icosahedron");
    // Equal pointers: each unit-sphere position is its own outward normal, so the normal array is
    // the position array and writing one changes the other.
    EXPECT_EQ(mesh->normals, mesh->positions);
    for (size_t v = 0; v < 12; v++)
        EXPECT_NEAR(radius(vertexOf(mesh, v)), 1.0f, 1e-6f) << v;
    std::vector<int> uses(12, 0);
    for (size_t t = 0; t < 20; t++)
    {
        Vector3 n = faceNormal(mesh, t);
        Vector3 centre = Vector3New(0, 0, 0);
        for (int k = 0; k < 3; k++)
        {
            Vector3 p = vertexOf(mesh, mesh->indices[3 * t + k]);
            centre = Vector3New(centre.x + p.x, centre.y + p.y, centre.z + p.z);
            uses[mesh->indices[3 * t + k]]++;
        }
        // centre is the sum, not the mean, of the corners, which keeps the sign; a positive dot
        // means the face points outward, its corners counter-clockwise seen from outside.
        EXPECT_GT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0.0f) << t;
        const float edge = 2 * 0.5257311f;
        // An equilateral triangle of edge e has area √3/4·e², and the cross is twice that,
        // √3/2·e², for every face.
        EXPECT_NEAR(radius(n), sqrtf(3.0f) / 2 * edge * edge, 1e-4f) << t; // equal faces
    }
    for (int u : uses)
        EXPECT_EQ(u, 5); // each vertex joins five faces
    Mesh* plain = keep(Mesh_CreateIcosahedron(MeshFlagUVs));
    EXPECT_EQ(plain->normals, nullptr);
    EXPECT_NE(plain->uvs, nullptr);
}

TEST(MeshBuilders, QuadFacesPlusZWithItsTableAttributes)
{
    Mesh* bare = keep(Mesh_CreateQuad(0));
    EXPECT_EQ(bare->normals, nullptr);
    EXPECT_EQ(bare->uvs, nullptr);
    EXPECT_EQ(bare->colors, nullptr);
    Mesh* quad = keep(Mesh_CreateQuad(MeshFlagNormals | MeshFlagUVs));
    EXPECT_EQ(quad->vertexCount, 4u);
    EXPECT_EQ(quad->indexCount, 6);
    EXPECT_STREQ(Zstr_Chars(&quad->name), "Quad");
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    EXPECT_EQ(memcmp(quad->indices, indices, sizeof(indices)), 0);
    for (size_t t = 0; t < 2; t++)
        EXPECT_NEAR(faceNormal(quad, t).z, 1.0f, 1e-6f);
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(memcmp(quad->uvs, uvs, sizeof(uvs)), 0);
    for (size_t v = 0; v < 4; v++)
    {
        expectVector(Mesh_GetNormalFromArray(quad, v), 0, 0, 1);
        Vector3 p = vertexOf(quad, v);
        EXPECT_FLOAT_EQ(fabsf(p.x), 0.5f);
        EXPECT_FLOAT_EQ(fabsf(p.y), 0.5f);
        EXPECT_NEAR(quad->uvs[2 * v], p.x + 0.5f, 1e-6f); // texture follows the corner
    }
}

TEST(MeshBuilders, StarLayersHaveTheirCornersAndWinding)
{
    // 5 points give 16 = 1 + 3·5 vertices and 30 indices, two triangles per point. Vertex 1 is the
    // tip at 36 degrees and radius 1; vertices 2 and 3 are inner corners at 0 and 72 degrees and
    // radius 0.5.
    Mesh* star = keep(CreateStar(0.2f, 1.0f, 0.5f, 5, false, 0));
    EXPECT_EQ(star->vertexCount, 16u);
    EXPECT_EQ(star->indexCount, 30);
    EXPECT_EQ(star->cursor, 16);
    EXPECT_EQ(Zstr_Length(&star->name), 0u);
    expectVector(vertexOf(star, 0), 0, 0, 0);
    EXPECT_NEAR(angleDegrees(vertexOf(star, 1)), 36.0f, 1e-3f);
    EXPECT_NEAR(radius(vertexOf(star, 1)), 1.0f, 1e-6f);
    EXPECT_NEAR(angleDegrees(vertexOf(star, 2)), 0.0f, 1e-3f);
    EXPECT_NEAR(angleDegrees(vertexOf(star, 3)), 72.0f, 1e-3f);
    EXPECT_NEAR(radius(vertexOf(star, 2)), 0.5f, 1e-6f);
    EXPECT_NEAR(radius(vertexOf(star, 3)), 0.5f, 1e-6f);
    const uint16_t first[6] = {0, 1, 2, 0, 3, 1};
    EXPECT_EQ(memcmp(star->indices, first, sizeof(first)), 0);
    for (size_t t = 0; t < 10; t++)
        EXPECT_LT(faceNormal(star, t).z, 0.0f) << t; // layer 0 faces -Z

    Mesh* two = keep(CreateStar(0.2f, 1.0f, 0.5f, 5, true, MeshFlagNormals));
    // A second layer doubles the counts; its centre, vertex 16, sits at (0, -0.2, 0), and its
    // inner corners come in the other order, 72 then 0 degrees, so its triangles face +Z.
    EXPECT_EQ(two->vertexCount, 32u);
    EXPECT_EQ(two->indexCount, 60);
    expectVector(vertexOf(two, 16), 0, -0.2f, 0);
    const uint16_t second[6] = {16, 17, 18, 16, 19, 17};
    EXPECT_EQ(memcmp(two->indices + 30, second, sizeof(second)), 0);
    EXPECT_NEAR(angleDegrees(vertexOf(two, 18)), 72.0f, 1e-3f);
    EXPECT_NEAR(angleDegrees(vertexOf(two, 19)), 0.0f, 1e-3f);
    for (size_t t = 10; t < 20; t++)
        EXPECT_GT(faceNormal(two, t).z, 0.0f) << t; // layer 1 faces +Z
}

TEST(MeshBuilders, StarBorderIsACounterClockwiseBand)
{
    // 5 points give 30 vertices, six per point, and 20 triangles, four per point.
    Mesh* border = keep(Mesh_CreateStarBorder(0.1f, 1.0f, 0.4f, 5, 0));
    EXPECT_EQ(border->vertexCount, 30u);
    EXPECT_EQ(border->indexCount, 60);
    EXPECT_EQ(border->cursor, 30);
    for (size_t t = 0; t < 20; t++)
        EXPECT_GT(faceNormal(border, t).z, 0.0f) << t;
    for (int k = 0; k < 5; k++)
    {
        // t here is a vertex index: each point's six vertices start at 6k, and the fourth, at
        // radius 1, is the tip at 36 + 72k degrees.
        size_t t = 6 * k;
        EXPECT_NEAR(radius(vertexOf(border, t)), 0.9f, 1e-6f);
        EXPECT_NEAR(radius(vertexOf(border, t + 1)), 0.55f, 1e-6f);
        EXPECT_NEAR(radius(vertexOf(border, t + 2)), 0.6f, 1e-6f);
        EXPECT_NEAR(radius(vertexOf(border, t + 3)), 1.0f, 1e-6f);
        EXPECT_NEAR(angleDegrees(vertexOf(border, t + 3)), 72.0f * k + 36.0f, 1e-3f);
    }
}

TEST(MeshBuilders, PointCountsOutsideTheMeshLimitsGiveEmptyMeshes)
{
    struct Case
    {
        Mesh* mesh;
        uint32_t vertices;
        int32_t indices;
    };
    Mesh *none, *negative, *border;
    std::string quiet = CaptureStdout(
        [&]
        {
            // Zero or negative point counts build no triangles and log nothing: two layers of zero
            // points keep their two centres, one layer of -3 points keeps one, the border none.
            none = keep(CreateStar(0.2f, 1, 0.5f, 0, true, 0));
            negative = keep(CreateStar(0.2f, 1, 0.5f, -3, false, 0));
            border = keep(Mesh_CreateStarBorder(0.1f, 1, 0.5f, -1, 0));
        });
    EXPECT_EQ(quiet, "");
    Mesh *star, *band;
    std::string refused = CaptureStdout(
        [&]
        {
            // Two layers of 11000 points need 2·(1 + 3·11000) = 66002 vertices and the border
            // 6·10923 = 65538, both past 65536, so each is refused with one error line and left
            // empty.
            star = keep(CreateStar(0.2f, 1, 0.5f, 11000, true, 0));      // 66002 vertices
            band = keep(Mesh_CreateStarBorder(0.1f, 1, 0.5f, 10923, 0)); // 65538 vertices
        });
    Case cases[] = {{none, 2, 0}, {negative, 1, 0}, {border, 0, 0}, {star, 0, 0}, {band, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.mesh->vertexCount, c.vertices);
        EXPECT_EQ(c.mesh->indexCount, c.indices);
    }
    size_t at = refused.find("[Error]");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(refused.find("[Error]", at + 1), std::string::npos);
    // The largest star that fits is still built whole.
    Mesh* biggest = keep(Mesh_CreateStarBorder(0.1f, 1, 0.5f, 10922, 0));
    EXPECT_EQ(biggest->vertexCount, 65532u);
    EXPECT_EQ(biggest->indices[biggest->indexCount - 1], 65531u - 2);
}
