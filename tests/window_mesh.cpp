// Meshes in a real GL context: which client arrays each draw leaves on, what
// the triangle draws put on screen, and the primitives the immediate-mode
// draws emit (read back through GL feedback).
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <string>
#include <vector>

#include "meshfeedback.h"
#include "scenekeep.h"
#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-mesh.h"
#include "vorn/vorn-vectorfunctions.h"

static const int Size = 64;

// A quad whose vertices carry one colour.
static Mesh* colouredQuad(uint32_t flags, float r, float g, float b)
{
    // OR-ing in MeshFlagColors means the colour array exists even when the caller passes 0 flags,
    // so the loop below always has somewhere to write.
    Mesh* mesh = keep(Mesh_CreateQuad(flags | MeshFlagColors));
    for (size_t v = 0; v < 4; v++)
    {
        // Colours are packed RGB, three floats per vertex: vertex 2's channels sit at indices 6, 7
        // and 8.
        mesh->colors[3 * v] = r;
        mesh->colors[3 * v + 1] = g;
        mesh->colors[3 * v + 2] = b;
    }
    return mesh;
}

// Starts at nullptr, so the result is null if glGetPointerv leaves the pointer untouched.
static void* arrayPointer(GLenum which)
{
    void* pointer = nullptr;
    glGetPointerv(which, &pointer);
    return pointer;
}

struct ArrayState
{
    bool vertex, normal, texture, color, index, edge;
};

// Snapshot of all six fixed-function client arrays, including the index and edge-flag arrays that
// no mesh draw uses.
static ArrayState arrays()
{
    return ArrayState{
        glIsEnabled(GL_VERTEX_ARRAY) == GL_TRUE,        glIsEnabled(GL_NORMAL_ARRAY) == GL_TRUE,
        glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_TRUE, glIsEnabled(GL_COLOR_ARRAY) == GL_TRUE,
        glIsEnabled(GL_INDEX_ARRAY) == GL_TRUE,         glIsEnabled(GL_EDGE_FLAG_ARRAY) == GL_TRUE};
}

// Index and edge-flag arrays must be off after every checked call, because the first test enables
// both over one-element arrays that are far shorter than a mesh.
static void expectArrays(const char* what, bool vertex, bool normal, bool texture, bool color)
{
    ArrayState s = arrays();
    EXPECT_EQ(s.vertex, vertex) << what;
    EXPECT_EQ(s.normal, normal) << what;
    EXPECT_EQ(s.texture, texture) << what;
    EXPECT_EQ(s.color, color) << what;
    EXPECT_FALSE(s.index) << what;
    EXPECT_FALSE(s.edge) << what;
}

class MeshWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every test gets a fresh window cleared to opaque black, with white as the current
        // colour.
        TestWindow_Open(Size, Size);
        TestWindow_Clear(0x000000FFu);
        glColor4f(1, 1, 1, 1);
    }
    void TearDown() override
    {
        // Switches off the optional arrays a test may leave on, so the next test starts without
        // them.
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
};

TEST_F(MeshWindow, EachDrawLeavesOnExactlyTheArraysOfItsMesh)
{
    Mesh* full = colouredQuad(MeshFlagNormals | MeshFlagUVs, 1, 1, 1);
    Mesh* bare = keep(Mesh_CreateQuad(0));
    // Arrays a script turned on, pointing at memory far shorter than a mesh.
    static GLboolean edges[1] = {GL_TRUE};
    static GLfloat indexes[1] = {0};
    // The pointers are set before the arrays are enabled, so the arrays already point at memory
    // when the first draw runs.
    glEdgeFlagPointer(0, edges);
    glIndexPointer(GL_FLOAT, 0, indexes);
    glEnableClientState(GL_EDGE_FLAG_ARRAY);
    glEnableClientState(GL_INDEX_ARRAY);

    // The draw must enable exactly the full mesh's four arrays, switch off the edge and index
    // arrays enabled above, and aim each pointer at the mesh's own buffers.
    Mesh_DrawElements(full);
    expectArrays("full mesh", true, true, true, true);
    EXPECT_EQ(arrayPointer(GL_VERTEX_ARRAY_POINTER), full->positions);
    EXPECT_EQ(arrayPointer(GL_NORMAL_ARRAY_POINTER), full->normals);
    EXPECT_EQ(arrayPointer(GL_TEXTURE_COORD_ARRAY_POINTER), full->uvs);
    EXPECT_EQ(arrayPointer(GL_COLOR_ARRAY_POINTER), full->colors);
    // A bare mesh drawn after a full one must turn off the normal, texture and colour arrays that
    // draw left on.
    Mesh_DrawElements(bare);
    expectArrays("bare mesh after a full one", true, false, false, false);
    EXPECT_EQ(arrayPointer(GL_VERTEX_ARRAY_POINTER), bare->positions);
    Mesh_DrawArrays(full);
    expectArrays("arrays of the full mesh", true, true, true, true);
    // Points use positions only, even though this mesh has normals, UVs and colours.
    Mesh_DrawPoints(full);
    expectArrays("points", true, false, false, false);
    // Set-up alone leaves the same arrays on as Mesh_DrawElements.
    Mesh_SetupVertexArrays(full);
    expectArrays("set-up alone", true, true, true, true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshWindow, TrianglesCoverTheirPixelsInVertexColours)
{
    Mesh* green = colouredQuad(0, 0, 1, 0);
    glPushMatrix();
    glTranslatef(20, 20, 0);
    glScalef(20, 20, 1); // the quad covers 10..30
    Mesh_DrawElements(green);
    glPopMatrix();
    // The centre and a point near a corner are green; x 34 is past the right edge at 30, so that
    // pixel stays black.
    EXPECT_EQ(TestWindow_ReadPixel(20, 20), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(12, 28), 0x00FF00FFu);
    EXPECT_EQ(TestWindow_ReadPixel(34, 20), 0x000000FFu);

    // Without a colour array the current colour shows: the green array is off.
    Mesh* plain = keep(Mesh_CreateQuad(0));
    glColor3f(1, 0, 0);
    glPushMatrix();
    glTranslatef(48, 48, 0);
    glScalef(20, 20, 1);
    Mesh_DrawArrays(plain); // vertices 0, 1, 2: the lower-right half
    glPopMatrix();
    // Relative to the centre, (54, 42) is (6, -6), inside the lower-right triangle; (42, 54) is
    // (-6, 6), in the half that is not drawn.
    EXPECT_EQ(TestWindow_ReadPixel(54, 42), 0xFF0000FFu);
    EXPECT_EQ(TestWindow_ReadPixel(42, 54), 0x000000FFu);
}

TEST_F(MeshWindow, LinesOutlineEachTriangleAndAnIncompleteOneWithZeros)
{
    Mesh* mesh = keep(Mesh_CreateEmpty());
    // Room for 3 positions and 7 indices: 7 is not a multiple of 3, so the third triangle has
    // index 1 and then two slots past the buffer.
    Mesh_Init(mesh, 3, 7, 0);
    Mesh_AddPosition(mesh, Vector3New(10, 10, 0));
    Mesh_AddPosition(mesh, Vector3New(50, 10, 0));
    Mesh_AddPosition(mesh, Vector3New(10, 50, 0));
    const uint16_t indices[7] = {0, 1, 2, 2, 1, 0, 1};
    for (size_t i = 0; i < 7; i++)
        Mesh_SetDrawingIndex(mesh, i, indices[i]);
    std::vector<FeedbackPrimitive> lines;
    std::string out = CaptureStdout([&] { lines = Feedback_Capture([&] { Mesh_DrawLines(mesh); }); });
    // Positions 7 and 8 of the index buffer are each reported once.
    EXPECT_EQ(out, "\33[35m[Error] \33[0mNo such index! 7 > 7\n"
                   "\33[35m[Error] \33[0mNo such index! 8 > 7\n");
    ASSERT_EQ(lines.size(), 9u); // three loops of three edges
    for (const FeedbackPrimitive& line : lines)
        EXPECT_EQ(line.kind, GL_LINE_TOKEN);
    // The third loop runs from vertex 1 to the origin, twice over, and back.
    EXPECT_NEAR(lines[6].xy[0], 50, 1e-3f);
    EXPECT_NEAR(lines[6].xy[2], 0, 1e-3f);
    EXPECT_NEAR(lines[6].xy[3], 0, 1e-3f);
    // Unlike the triangle draws, the line draw leaves the vertex array off.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(MeshWindow, NormalsAreLinesFromEachIndexedVertexOnlyWhenTheMeshHasThem)
{
    Mesh* with = keep(Mesh_CreateQuad(MeshFlagNormals));
    glPushMatrix();
    glTranslatef(32, 32, 0);
    glScalef(20, 20, 20);
    std::vector<FeedbackPrimitive> lines = Feedback_Capture([&] { Mesh_DrawNormals(with); });
    Mesh* without = keep(Mesh_CreateQuad(0));
    std::vector<FeedbackPrimitive> none;
    std::string out = CaptureStdout([&] { none = Feedback_Capture([&] { Mesh_DrawNormals(without); }); });
    glPopMatrix();
    // The quad's six indices give six normal lines, one per indexed vertex rather than one per
    // vertex.
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_TRUE(none.empty());
    // A mesh without normals draws nothing and prints nothing.
    EXPECT_EQ(out, "");
}

TEST_F(MeshWindow, StarBorderDrawsFourCounterClockwiseTrianglesPerPoint)
{
    glPushMatrix();
    glTranslatef(32, 32, 0);
    glScalef(25, 25, 1);
    std::vector<FeedbackPrimitive> star = Feedback_Capture([] { Mesh_DrawStarBorder(0.2f, 1.0f, 0.4f, 5); });
    std::vector<FeedbackPrimitive> empty = Feedback_Capture([] { Mesh_DrawStarBorder(0.2f, 1.0f, 0.4f, 0); });
    std::vector<FeedbackPrimitive> negative =
        Feedback_Capture([] { Mesh_DrawStarBorder(0.2f, 1.0f, 0.4f, -2); });
    glPopMatrix();
    // Five points times four triangles gives 20.
    ASSERT_EQ(star.size(), 20u);
    for (const FeedbackPrimitive& t : star)
    {
        EXPECT_EQ(t.kind, GL_POLYGON_TOKEN);
        // Six floats are the x and y of three vertices.
        EXPECT_EQ(t.xy.size(), 6u);
        // A positive signed area means the triangle is counter-clockwise in window coordinates.
        EXPECT_GT(Feedback_SignedArea(t), 0.0f);
    }
    // The first point's outer tip at 36 degrees, radius 1.
    EXPECT_NEAR(star[1].xy[2], 32 + 25 * 0.809017f, 1e-3f);
    EXPECT_NEAR(star[1].xy[3], 32 + 25 * 0.587785f, 1e-3f);
    // Zero or negative point counts emit nothing.
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(negative.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); // glBegin and glEnd paired
}

TEST_F(MeshWindow, OutlinesAndNormalsVisitEveryIndexOfALongIndexBuffer)
{
    const size_t indices = 65544; // past what a 16-bit position reaches
    Mesh* mesh = keep(Mesh_CreateEmpty());
    // Three positions with normals, shared by 65544 indices.
    Mesh_Init(mesh, 3, indices, MeshFlagNormals);
    Mesh_AddPosition(mesh, Vector3New(10, 10, 0));
    Mesh_AddNormal(mesh, Vector3New(0, 5, 0));
    Mesh_AddPosition(mesh, Vector3New(50, 10, 0));
    Mesh_AddNormal(mesh, Vector3New(0, 5, 0));
    Mesh_AddPosition(mesh, Vector3New(10, 50, 0));
    Mesh_AddNormal(mesh, Vector3New(0, 5, 0));
    for (size_t i = 0; i < indices; i++)
        Mesh_SetDrawingIndex(mesh, i, static_cast<uint16_t>(i % 3));
    std::string out = CaptureStdout(
        [&]
        {
            // Three edges per triangle across 65544 / 3 triangles gives one line per index; the
            // normal draw also gives one line per index.
            EXPECT_EQ(Feedback_Capture([&] { Mesh_DrawLines(mesh); }).size(), indices);
            EXPECT_EQ(Feedback_Capture([&] { Mesh_DrawNormals(mesh); }).size(), indices);
        });
    // Empty output shows that no index past 65535 was reported as missing.
    EXPECT_EQ(out, "");
}
