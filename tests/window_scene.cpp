// Transforms and scene trees in a real GL context: the order Transform_Apply
// multiplies in, the model-matrix query against the GL matrix drawing builds,
// where a drawn tree puts each mesh, the switch bits, matcap coordinates
// from the live model-view, and the texture state a scene leaves.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <math.h>

#include <vector>

#include "scenekeep.h"
#include "testwindow.h"
#include "vorn/vorn-model.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-texture.h"
#include "vorn/vorn-vectorfunctions.h"

static const int Size = 128;

static Matrix currentModelView()
{
    float gl[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    return MatrixFromGL(gl);
}

// Rotation of p by the angle in degrees about one axis, in double precision.
static void rotate(double* p, int axis, double degrees)
{
    double a = degrees * M_PI / 180.0, c = cos(a), s = sin(a);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    double pi = p[i], pj = p[j];
    p[i] = c * pi - s * pj;
    p[j] = s * pi + c * pj;
}

TEST(TransformWindow, ApplyScalesThenRotatesAboutZYXThenTranslates)
{
    TestWindow_Open(Size, Size);
    Transform cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},         {{1, -2, 3}, {0, 0, 0}, {1, 1, 1}},
        {{0, 0, 0}, {90, 0, 0}, {1, 1, 1}},        {{0, 0, 0}, {30, 45, 60}, {1, 1, 1}},
        {{4, 5, 6}, {-20, 110, 75}, {2, 0.5f, 3}}, {{-1, 0, 2}, {0, 0, 0}, {-1, 2, 1}},
    };
    const double points[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.3, -0.7, 2}};
    glMatrixMode(GL_MODELVIEW);
    for (Transform& t : cases)
    {
        glLoadIdentity();
        Transform_Apply(&t);
        Matrix m = currentModelView();
        for (const double* point : points)
        {
            double p[3] = {point[0] * t.scale.x, point[1] * t.scale.y, point[2] * t.scale.z};
            rotate(p, 2, t.rotation.z);
            rotate(p, 1, t.rotation.y);
            rotate(p, 0, t.rotation.x);
            p[0] += t.position.x;
            p[1] += t.position.y;
            p[2] += t.position.z;
            for (int r = 0; r < 3; r++)
            {
                double got = m.m[r * 4] * point[0] + m.m[r * 4 + 1] * point[1] + m.m[r * 4 + 2] * point[2] +
                             m.m[r * 4 + 3];
                EXPECT_NEAR(got, p[r], 1e-4) << "row " << r << " rotation " << t.rotation.x << ","
                                             << t.rotation.y << "," << t.rotation.z;
            }
        }
    }
    glLoadIdentity();
}

static Node* child(Node* parent, Transform t)
{
    Node* n = keep(Node_Create(2));
    *n->transform = t;
    if (parent != nullptr)
        DynamicArray_AddPtrNode(parent->children, n);
    return n;
}

TEST(TransformWindow, ModelMatrixQueryEqualsTheMatrixDrawingBuilds)
{
    TestWindow_Open(Size, Size);
    Scene* scene = keep(Scene_CreateEmpty());
    Node* root = child(nullptr, {{1, 2, 3}, {10, 20, 30}, {2, 2, 2}});
    Node* a = child(root, {{-1, 0, 4}, {0, 90, 0}, {1, 3, 1}});
    Node* a1 = child(a, {{0.5f, 0.5f, 0}, {45, 0, 10}, {0.5f, 1, 2}});
    Node* b = child(root, {{0, -3, 0}, {0, 0, -60}, {1, 1, 1}});
    Scene_AddChildNode(scene, nullptr, root);
    std::vector<std::vector<Node*>> chains = {{root}, {root, a}, {root, a, a1}, {root, b}};
    glMatrixMode(GL_MODELVIEW);
    for (const std::vector<Node*>& chain : chains)
    {
        glLoadIdentity();
        for (Node* n : chain)
            Node_ApplyTransform(n);
        Matrix drawn = currentModelView();
        Matrix queried;
        ASSERT_TRUE(Scene_GetNodeModelMatrix(scene, chain.back(), &queried));
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(queried.m[i], drawn.m[i], 1e-4f) << "element " << i << " depth " << chain.size();
        Vector3 position = Scene_GetNodePosition(scene, chain.back());
        EXPECT_NEAR(position.x, drawn.m[3], 1e-4f);
        EXPECT_NEAR(position.y, drawn.m[7], 1e-4f);
        EXPECT_NEAR(position.z, drawn.m[11], 1e-4f);
    }
    glLoadIdentity();
}

// A unit quad in one colour (vertex colours, so lighting stays off).
static Mesh* quad(float r, float g, float b)
{
    Mesh* mesh = keep(Mesh_CreateQuad(MeshFlagColors));
    for (size_t v = 0; v < 4; v++)
    {
        mesh->colors[3 * v] = r;
        mesh->colors[3 * v + 1] = g;
        mesh->colors[3 * v + 2] = b;
    }
    return mesh;
}

static const uint32_t Black = 0x000000FFu, Red = 0xFF0000FFu, Green = 0x00FF00FFu, Blue = 0x0000FFFFu,
                      Yellow = 0xFFFF00FFu;

// World (x, y) in the -8..8 view to its window pixel: 8 pixels a unit.
static uint32_t pixelAt(float x, float y)
{
    return TestWindow_ReadPixel(static_cast<int>((x + 8) * 8), static_cast<int>((y + 8) * 8));
}

class SceneWindow : public ::testing::Test
{
  protected:
    Scene* scene;
    Node *root, *arm, *hand, *leg;

    // root at (-4, 0), turned 90 degrees about Z and scaled 2: red, 2 by 2
    //   arm at (2, 0) local: world (-4, 4), green
    //     hand at (0, -1.5) local: world (-1, 4), blue
    //   leg at (1, -2.5) local: world (1, 2), yellow
    void SetUp() override
    {
        TestWindow_Open(Size, Size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-8, 8, -8, 8, -8, 8);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        scene = keep(Scene_CreateEmpty());
        root = child(nullptr, {{-4, 0, 0}, {0, 0, 90}, {2, 2, 2}});
        arm = child(root, {{2, 0, 0}, {0, 0, 0}, {1, 1, 1}});
        hand = child(arm, {{0, -1.5f, 0}, {0, 0, 0}, {1, 1, 1}});
        leg = child(root, {{1, -2.5f, 0}, {0, 0, 0}, {1, 1, 1}});
        root->mesh = quad(1, 0, 0);
        arm->mesh = quad(0, 1, 0);
        hand->mesh = quad(0, 0, 1);
        leg->mesh = quad(1, 1, 0);
        Scene_AddChildNode(scene, nullptr, root);
    }

    void draw()
    {
        TestWindow_Clear(Black);
        Scene_Draw(scene);
    }
};

TEST_F(SceneWindow, EachMeshLandsWhereItsChainOfTransformsSays)
{
    GLint depthBefore = 0, depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    draw();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(pixelAt(-4, 0), Red);
    EXPECT_EQ(pixelAt(-4, 4), Green);
    EXPECT_EQ(pixelAt(-1, 4), Blue);
    EXPECT_EQ(pixelAt(1, 2), Yellow);
    EXPECT_EQ(pixelAt(-4 + 0.8f, 0.8f), Red); // the parent's scale reaches its own quad: 2 by 2
    EXPECT_EQ(pixelAt(5, -5), Black);
    Vector3 p = Scene_GetNodePosition(scene, hand);
    EXPECT_EQ(pixelAt(p.x, p.y), Blue); // the query agrees with the picture
}

TEST_F(SceneWindow, SwitchBitsHideMeshesSubtreesAndTransforms)
{
    Node_SetDisabled(root, NodeFlagMesh);
    draw();
    EXPECT_EQ(pixelAt(-4, 0), Black);
    EXPECT_EQ(pixelAt(-4, 4), Green); // children still drawn

    Node_SetEnabled(root, NodeFlagMesh);
    Node_SetDisabled(arm, NodeFlagChildren);
    draw();
    EXPECT_EQ(pixelAt(-4, 4), Green); // own mesh kept
    EXPECT_EQ(pixelAt(-1, 4), Black); // hand gone
    EXPECT_EQ(pixelAt(1, 2), Yellow);

    Node_SetEnabled(arm, NodeFlagChildren);
    Node_SetDisabled(arm, NodeFlagTransform);
    draw();
    EXPECT_EQ(pixelAt(-4, 0), Green); // drawn in its parent's frame, over the red
    EXPECT_EQ(pixelAt(-4, 4), Black);

    Node_SetEnabled(arm, NodeFlagTransform);
    Node_DisableDrawing(leg);
    draw();
    EXPECT_EQ(pixelAt(1, 2), Black);
    Node_EnableDrawing(leg);
    draw();
    EXPECT_EQ(pixelAt(1, 2), Yellow);
}

TEST_F(SceneWindow, SceneAndModelDrawsLeaveTexturingOff)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    static Texture texture;
    texture.glName = name;
    Material* textured = keep(Material_Load("wood", &texture, MaterialTypePlain));
    arm->material = textured;
    draw();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    Model* model = keep(Model_Create());
    EXPECT_EQ(model->mesh, nullptr);
    EXPECT_EQ(model->material, nullptr);
    model->mesh = quad(1, 1, 1);
    model->material = textured;
    Model_Draw(model);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    Scene* empty = keep(Scene_CreateEmpty());
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    Scene_Draw(empty);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteTextures(1, &name);
}

// A mesh whose two vertices sit at its origin with different normals, drawn
// as one degenerate triangle by a node five units in front of the eye.
static Mesh* matcapProbe()
{
    Mesh* mesh = keep(Mesh_CreateEmpty());
    Mesh_Init(mesh, 2, 3, MeshFlagNormals | MeshFlagUVs);
    Mesh_AddPosition(mesh, Vector3New(0, 0, 0));
    Mesh_AddNormal(mesh, Vector3New(0, 0, 1));
    Mesh_AddPosition(mesh, Vector3New(0, 0, 0));
    Mesh_AddNormal(mesh, Vector3New(0.6f, 0, 0.8f));
    Mesh_AddTriangle(mesh, 0, 1, 0, 0);
    return mesh;
}

TEST(MatcapWindow, CoordinatesFollowTheNodesPlaceInTheLiveModelView)
{
    TestWindow_Open(Size, Size);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Material* matcap = keep(Material_Load("matcap", nullptr, MaterialTypeMatcap));
    struct Case
    {
        Vector3 rotation, scale;
        float u0, u1; // u of the two vertices; v stays 0.5
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, 0.5f, 0.8f},
        // Turning by asin(0.6) about Y brings (0, 0, 1) to (0.6, 0, 0.8).
        {{0, 36.869898f, 0}, {1, 1, 1}, 0.8f, 0.98f},
        // A stretch along X tilts normals the other way: (0.6, 0, 0.8) becomes
        // (0.3, 0, 0.8) before normalising.
        {{0, 0, 0}, {2, 1, 1}, 0.5f, 0.5f + 0.5f * 0.3f / sqrtf(0.09f + 0.64f)},
    };
    for (const Case& c : cases)
    {
        Scene* scene = keep(Scene_CreateEmpty());
        Node* parent = child(nullptr, {{0, 0, -5}, {0, 0, 0}, {1, 1, 1}});
        Node* holder = child(parent, {{0, 0, 0}, c.rotation, c.scale});
        holder->mesh = matcapProbe();
        holder->material = matcap;
        Scene_AddChildNode(scene, nullptr, parent);
        Scene_Draw(scene);
        EXPECT_NEAR(holder->mesh->uvs[0], c.u0, 1e-4f);
        EXPECT_NEAR(holder->mesh->uvs[1], 0.5f, 1e-4f);
        EXPECT_NEAR(holder->mesh->uvs[2], c.u1, 1e-4f);
        EXPECT_NEAR(holder->mesh->uvs[3], 0.5f, 1e-4f);
    }
    // A plain material, or the material bit off, leaves the coordinates alone.
    Scene* scene = keep(Scene_CreateEmpty());
    Node* holder = child(nullptr, {{0, 0, -5}, {0, 0, 0}, {1, 1, 1}});
    holder->mesh = matcapProbe();
    holder->material = matcap;
    Node_SetDisabled(holder, NodeFlagMaterial);
    Scene_AddChildNode(scene, nullptr, holder);
    Scene_Draw(scene);
    EXPECT_EQ(holder->mesh->uvs[0], 0.0f);
    EXPECT_EQ(holder->mesh->uvs[2], 0.0f);
}

// A chain deeper than GL's model-view stack (32 in Mesa), under two matrices
// the caller pushed itself: every node one unit further along, the last but
// one holding a red leaf and, drawn after it, a green one. Both land where
// the world query says, and the caller's stack and matrix come back as they
// were, without a GL error.
TEST(DeepSceneWindow, NodesBelowTheStackLimitDrawWhereTheQuerySays)
{
    TestWindow_Open(Size, Size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 64, -8, 8); // 2 pixels a unit
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    ASSERT_LT(limit, 40);

    Scene* scene = keep(Scene_CreateEmpty());
    Node* parent = nullptr;
    for (int depth = 0; depth < 39; depth++)
    {
        Node* n = child(parent, {{1, 1, 0}, {0, 0, 0}, {1, 1, 1}});
        if (parent == nullptr)
            Scene_AddChildNode(scene, nullptr, n);
        parent = n;
    }
    Node* red = child(parent, {{1, 1, 0}, {0, 0, 0}, {2, 2, 2}});
    Node* green = child(parent, {{2, -6, 0}, {0, 0, 0}, {2, 2, 2}});
    red->mesh = quad(1, 0, 0);
    green->mesh = quad(0, 1, 0);

    while (glGetError() != GL_NO_ERROR)
    {
    }
    glPushMatrix();
    glPushMatrix();
    GLint depthBefore = 0, depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    TestWindow_Clear(Black);
    Scene_Draw(scene);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(depthAfter, depthBefore);
    Matrix after = currentModelView();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(after.m[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    glPopMatrix();
    glPopMatrix();

    Vector3 r = Scene_GetNodePosition(scene, red), g = Scene_GetNodePosition(scene, green);
    EXPECT_NEAR(r.x, 40, 1e-4f);
    EXPECT_NEAR(r.y, 40, 1e-4f);
    EXPECT_NEAR(g.x, 41, 1e-4f);
    EXPECT_NEAR(g.y, 33, 1e-4f);
    EXPECT_EQ(TestWindow_ReadPixel(int(r.x * 2), int(r.y * 2)), Red);
    EXPECT_EQ(TestWindow_ReadPixel(int(g.x * 2), int(g.y * 2)), Green);
    glLoadIdentity();
}
