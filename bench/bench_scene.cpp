// Scene drawing cost: a tree of 1,000 nodes, each with its own 320-triangle
// sphere and one of eight colour materials under lighting, drawn through
// Scene_Draw against the same meshes drawn with hand-written GL calls.
// Both finish the frame with glFinish so the GL work is inside the timing.
// Also the first setter on 50,000 clones sharing one transform against the
// same on 50,000 lone nodes: leaving the share must not grow with the number
// of sharers, so both should cost about the same per node.
// Needs an X display: tools/with-xvfb.sh build/<dir>/bench/bench_scene
#include <benchmark/benchmark.h>
#include <GL/freeglut.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-vectorfunctions.h"

static const int NodeCount = 1000;
static const int MaterialCount = 8;

static Scene* scene_ = nullptr;
static std::vector<Material*>* materials_ = nullptr;

static Vector3 unit(Vector3 v)
{
    float l = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vector3New(v.x / l, v.y / l, v.z / l);
}

static Vector3 midpoint(Vector3 a, Vector3 b)
{
    return unit(Vector3New(a.x + b.x, a.y + b.y, a.z + b.z));
}

// The icosahedron split twice: 20 * 4 * 4 = 320 triangles, unshared corners.
static Mesh* sphere320(void)
{
    Mesh* ico = Mesh_CreateIcosahedron(0);
    std::vector<Vector3> triangles;
    for (int t = 0; t < 20; t++)
        for (int k = 0; k < 3; k++)
            triangles.push_back(Mesh_GetPosition(ico, static_cast<uint16_t>(3 * t + k)));
    for (int pass = 0; pass < 2; pass++)
    {
        std::vector<Vector3> finer;
        for (size_t i = 0; i < triangles.size(); i += 3)
        {
            Vector3 a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
            Vector3 ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            const Vector3 out[12] = {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca};
            finer.insert(finer.end(), out, out + 12);
        }
        triangles.swap(finer);
    }
    Mesh* mesh = Mesh_CreateEmpty();
    Mesh_Init(mesh, triangles.size(), triangles.size(), MeshFlagNormals);
    for (size_t v = 0; v < triangles.size(); v++)
    {
        Mesh_AddPosition(mesh, triangles[v]);
        Mesh_AddNormal(mesh, triangles[v]);
        Mesh_SetDrawingIndex(mesh, v, static_cast<uint16_t>(v));
    }
    return mesh;
}

static void buildScene(void)
{
    scene_ = Scene_CreateEmpty();
    materials_ = new std::vector<Material*>();
    for (int m = 0; m < MaterialCount; m++)
    {
        materials_->push_back(Material_CreateColor(0x204080FFu + 0x10000000u * m, 8));
        Scene_AddMaterial(scene_, materials_->back());
    }
    Node* root = Node_Create(255);
    Scene_AddChildNode(scene_, nullptr, root);
    for (int i = 0; i < NodeCount; i++)
    {
        Node* node = Node_Create(1);
        Vector3 position =
            Vector3New(static_cast<float>(i % 10) - 4.5f, static_cast<float>(i / 10 % 10) - 4.5f,
                       -static_cast<float>(i / 100) * 2 - 12);
        Node_SetTransform(node, "ball", position, Vector3New(i * 3.0f, i * 5.0f, i * 7.0f));
        Transform_SetScalef(node->transform, 0.4f);
        node->mesh = sphere320();
        node->material = (*materials_)[i % MaterialCount];
        Scene_AddChildNode(scene_, root, node);
    }
}

static void setUpFrame(void)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, 1, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

static void drawSceneFrame(void)
{
    setUpFrame();
    Scene_Draw(scene_);
    glFinish();
}

// What the scene graph does, written out as plain GL for the same tree.
static void drawRawFrame(void)
{
    static const float white[4] = {1, 1, 1, 1};
    Node* root = Scene_GetRootNode(scene_);
    setUpFrame();
    glPushMatrix();
    for (uint64_t i = 0; i < root->children->count; i++)
    {
        Node* node = static_cast<Node**>(root->children->data)[i];
        const Transform* t = node->transform;
        const Mesh* mesh = node->mesh;
        const Material* material = node->material;
        glPushMatrix();
        glTranslatef(t->position.x, t->position.y, t->position.z);
        glRotatef(t->rotation.x, 1, 0, 0);
        glRotatef(t->rotation.y, 0, 1, 0);
        glRotatef(t->rotation.z, 0, 0, 1);
        glScalef(t->scale.x, t->scale.y, t->scale.z);
        glDisable(GL_TEXTURE_2D);
        glMaterialfv(GL_FRONT, GL_SPECULAR, white);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, material->diffuse);
        glMaterialf(GL_FRONT, GL_SHININESS, material->shininess);
        glMaterialfv(GL_FRONT, GL_EMISSION, material->emissive);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, mesh->normals);
        glDrawElements(GL_TRIANGLES, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices);
        glPopMatrix();
    }
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glFinish();
}

static void BM_SceneDraw(benchmark::State& state)
{
    for (auto _ : state)
        drawSceneFrame();
    state.SetItemsProcessed(state.iterations() * NodeCount);
}
BENCHMARK(BM_SceneDraw)->Unit(benchmark::kMillisecond);

static void BM_RawGL(benchmark::State& state)
{
    for (auto _ : state)
        drawRawFrame();
    state.SetItemsProcessed(state.iterations() * NodeCount);
}
BENCHMARK(BM_RawGL)->Unit(benchmark::kMillisecond);

static const int SetterNodes = 50000;

// Nodes are never freed; each run builds its own, outside the timing, and a
// few runs keep the heap they leave modest.
static void firstSetters(benchmark::State& state, bool clones)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Node*> nodes;
        Node* source = Node_Create(1);
        for (int i = 0; i < SetterNodes; i++)
            nodes.push_back(clones ? Node_Clone(source, 0) : Node_Create(1));
        state.ResumeTiming();
        for (int i = 0; i < SetterNodes; i++)
            Node_SetTransform(nodes[i], "n", Vector3New(float(i), 0, 0), Vector3New(0, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * SetterNodes);
}

static void BM_FirstSetterLoneNodes(benchmark::State& state)
{
    firstSetters(state, false);
}
BENCHMARK(BM_FirstSetterLoneNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_FirstSetterClones(benchmark::State& state)
{
    firstSetters(state, true);
}
BENCHMARK(BM_FirstSetterClones)->Unit(benchmark::kMillisecond)->Iterations(5);

// Median of five frames, in seconds.
static double frameTime(void (*drawFrame)(void))
{
    double times[5];
    for (double& time : times)
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        drawFrame();
        time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(times, times + 5);
    return times[2];
}

// The driver compiles pipeline variants and grows its buffers over many
// frames: after a fixed five, whichever case ran first looked five times
// slower. Both cases are drawn in turn until neither has got faster by more
// than 3% for three rounds running (or 60 rounds have passed).
static void warmUp(void)
{
    double best[2] = {1e30, 1e30};
    int calm = 0;
    for (int round = 0; round < 60 && calm < 3; round++)
    {
        double now[2] = {frameTime(drawSceneFrame), frameTime(drawRawFrame)};
        bool faster = now[0] < best[0] * 0.97 || now[1] < best[1] * 0.97;
        calm = faster ? 0 : calm + 1;
        for (int i = 0; i < 2; i++)
            best[i] = std::min(best[i], now[i]);
    }
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(320, 240);
    glutCreateWindow("bench_scene");
    glEnable(GL_DEPTH_TEST);
    vorn_SetLightingEnabled(true);
    glEnable(GL_LIGHT0);
    buildScene();
    warmUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
