// The FBX importer: scenes, meshes, materials, lights and the first model,
// from our fixtures and every FBX file of the test-model package; bad files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fbxtestfiles.h"
#include "tempfolder.h"
#include "testsupport.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-color.h"
#include "vorn/vorn-fbx.h"
#include "vorn/vorn-memory.h"
#include "vorn/vorn-png.h"
#include "vorn/vorn-texture.h"

// Imported scenes live for the whole process, as they do in the program:
// plain arrays keep them reachable to the end (a vector frees its buffer
// before LeakSanitizer looks).
static void* kept_[1024];
// Number of filled slots in kept_; it stops growing at the array's 1024 entries.
static size_t keptCount_ = 0;

// Stores the pointer as it comes, null included (loadScene hands over a failed load too); once all
// 1024 slots are used, later records are not stored.
static void keep(void* record)
{
    if (keptCount_ < sizeof(kept_) / sizeof(kept_[0]))
        kept_[keptCount_++] = record;
}

// Material textures come from the asset manager's table; without a display
// its GL calls do nothing, and the records are what the tests look at.
static void startAssets()
{
    // Shared by every test in the process, so AssetManager_Init runs at most once; its start-up
    // output is captured and dropped so it never lands in a test's log.
    static bool started = false;
    if (!started)
        CaptureStdout([] { AssetManager_Init(); });
    started = true;
}

// Runs FBX_Load with stdout captured, passes the captured text to the caller when asked, and keeps
// the result reachable; the tests read the importer's messages from that text.
static Scene* loadScene(const std::string& path, std::string* log = nullptr)
{
    startAssets();
    Scene* scene = nullptr;
    std::string out = CaptureStdout([&] { scene = FBX_Load(path.c_str()); });
    if (log != nullptr)
        *log = out;
    keep(scene);
    return scene;
}

// Same path as loadScene but through FBX_LoadFirstModel, so the two importers can be compared on
// one file.
static Model* loadModel(const std::string& path, std::string* log = nullptr)
{
    startAssets();
    Model* model = nullptr;
    std::string out = CaptureStdout([&] { model = FBX_LoadFirstModel(path.c_str()); });
    if (log != nullptr)
        *log = out;
    keep(model);
    return model;
}

static Node* child(Node* node, uint64_t i)
{
    return DynamicArray_GetPtrNode(node->children, i);
}

static uint64_t childCount(Node* node)
{
    return DynamicArray_CountNode(node->children);
}

// Searches the tree under the scene root by node name; the tests treat a null result as "no such
// node".
static Node* findNode(Scene* scene, const char* name)
{
    return Node_FindChildByName(scene->root, name);
}

// Error lines of the importer itself: a material whose texture file is
// missing makes the PNG reader log one of its own.
static int importErrors(const std::string& log)
{
    // Counts importer errors only: a log with two "[Error] " lines, one of them the PNG reader's
    // "Could not read PNG file", gives 1.
    return CountOf(log, "[Error] ") - CountOf(log, "Could not read PNG file");
}

// Every index of the mesh names one of its vertices.
static void expectIndicesInRange(const Mesh* mesh)
{
    // ASSERT in a void helper leaves only this helper, so a null mesh stops the check without
    // ending the calling test.
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->indices, nullptr);
    for (int32_t i = 0; i < mesh->indexCount; i++)
        ASSERT_LT(mesh->indices[i], mesh->vertexCount) << "index " << i;
}

// Names in the order of scene->materials; a null entry becomes "(null)" so the comparison shows it
// rather than dereferencing it.
static std::vector<std::string> materialNames(Scene* scene)
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < DynamicArray_CountMaterial(scene->materials); i++)
    {
        Material* m = DynamicArray_GetPtrMaterial(scene->materials, i);
        names.push_back(m != nullptr ? Zstr_Chars(&m->name) : "(null)");
    }
    return names;
}

TEST(Fbx, CubeOfSixQuadsBecomesTwentyFourVerticesAndThirtySixIndices)
{
    std::string log;
    Scene* scene = loadScene(FbxTest_Fixture("cube.fbx"), &log);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->sourceScene, nullptr);
    ASSERT_NE(scene->root, nullptr);
    EXPECT_STREQ(Zstr_Chars(&scene->root->name), "RootNode");
    // The fixture holds two nodes, the root and its one child.
    ASSERT_EQ(childCount(scene->root), 1u);
    Node* cube = child(scene->root, 0);
    EXPECT_STREQ(Zstr_Chars(&cube->name), "Cube");
    EXPECT_EQ(cube->children->capacity, 1u);
    Vector3 p = cube->transform->position, s = cube->transform->scale;
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_FLOAT_EQ(p.z, 3);
    EXPECT_FLOAT_EQ(s.x, 1);
    Mesh* mesh = cube->mesh;
    ASSERT_NE(mesh, nullptr);
    // Six quads make 12 triangles and 36 indices; the 24 vertices are 8 corners times the 3 faces
    // that meet at each, because faces with different normals keep separate vertices.
    EXPECT_EQ(mesh->indexCount, 36);
    EXPECT_EQ(mesh->vertexCount, 24u);
    // The converted mesh gets an empty name even though the node is called "Cube".
    EXPECT_EQ(Zstr_Length(&mesh->name), 0u);
    expectIndicesInRange(mesh);
    // Every triangle is wound counter-clockwise seen from outside: its
    // geometric normal agrees with the stored normal of its corners.
    for (int32_t t = 0; t < 12; t++)
    {
        // Triangle t takes indices 3t, 3t+1 and 3t+2.
        Vector3 a = Mesh_GetPositionFromArray(mesh, mesh->indices[3 * t]);
        Vector3 b = Mesh_GetPositionFromArray(mesh, mesh->indices[3 * t + 1]);
        Vector3 c = Mesh_GetPositionFromArray(mesh, mesh->indices[3 * t + 2]);
        Vector3 n = Mesh_GetNormalFromArray(mesh, mesh->indices[3 * t]);
        Vector3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
        // u × v of two edges from corner a; a positive dot product with the stored normal means
        // counter-clockwise seen from outside.
        Vector3 cross = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        EXPECT_GT(cross.x * n.x + cross.y * n.y + cross.z * n.z, 0.0f) << "triangle " << t;
    }
    ASSERT_NE(cube->material, nullptr);
    EXPECT_STREQ(Zstr_Chars(&cube->material->name), "CubeMat");
    EXPECT_NE(cube->material->texture, nullptr); // no such file: the checkerboard
    EXPECT_EQ(materialNames(scene), std::vector<std::string>{"CubeMat"});

    // Each string must appear in the log after the previous one; other text may lie between them.
    const std::string expectedLines[] = {
        "Reading fbx file " + FbxTest_Fixture("cube.fbx") + "\n",
        "Node: RootNode\nTransform:position: (0.00, 0.00, 0.00)rotation: (0.00, 0.00, 0.00)\n",
        "\tNode: Cube\n\tTransform:position: (1.00, 2.00, 3.00)rotation: (0.00, 0.00, 0.00)\n"
        "\tMesh Cube (0) with 12 faces, 24 normals,24 uvs,36 indices\n\tMaterial: CubeMat\n",
        "Material texture loaded\n",
    };
    size_t at = 0;
    for (const std::string& line : expectedLines)
    {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\nlog:\n" << log;
        // Moving past the match makes the next expected line start after this one.
        at = found + line.size();
    }
}

TEST(Fbx, MaterialsAreSharedByNameAndMissingOnesGetTheirOwnCheckerboard)
{
    std::string log;
    Scene* scene = loadScene(FbxTest_Fixture("materials.fbx"), &log);
    ASSERT_NE(scene, nullptr);
    // The unnamed material never enters the list; the two bare meshes get a
    // default each.
    EXPECT_EQ(materialNames(scene), (std::vector<std::string>{"Blue", "Red", "Checkboard", "Checkboard"}));
    Node* two = findNode(scene, "TwoMaterials");
    Node* shares = findNode(scene, "SharesRed");
    Node* bare1 = findNode(scene, "Bare1");
    Node* bare2 = findNode(scene, "Bare2");
    Node* unnamed = findNode(scene, "Unnamed");
    // All five fixture nodes must be present before their members are dereferenced.
    ASSERT_TRUE(two && shares && bare1 && bare2 && unnamed);
    // Only the first part's faces (the eight Blue triangles) are converted,
    // and the node draws them with that part's material.
    EXPECT_EQ(two->mesh->indexCount, 24);
    expectIndicesInRange(two->mesh);
    EXPECT_STREQ(Zstr_Chars(&two->material->name), "Blue");
    // Slot 1 of the list is "Red", so SharesRed points at the shared record instead of a copy.
    EXPECT_EQ(shares->material, DynamicArray_GetPtrMaterial(scene->materials, 1));
    EXPECT_EQ(CountOf(log, "Material was already loaded\n"), 2); // SharesRed and Scaled
    // Each bare mesh gets its own default material and its own checkerboard texture, never a
    // shared one.
    EXPECT_NE(bare1->material, bare2->material);
    EXPECT_NE(bare1->material->texture, bare2->material->texture);
    EXPECT_NE(bare1->material->texture, nullptr);
    EXPECT_EQ(CountOf(log, "Node has mesh but no material, setting default material\n"), 2);
    // The material with an empty name is not kept, and the node still keeps its mesh; that is why
    // the default-material message counts only two nodes.
    EXPECT_EQ(unnamed->material, nullptr);
    EXPECT_NE(unnamed->mesh, nullptr);
    EXPECT_EQ(Scene_GetMaterial(scene, "Red"), shares->material);

    Node* scaled = findNode(scene, "Scaled");
    ASSERT_NE(scaled, nullptr);
    // A file scale of 2 comes in as 1, and a single log line reports the scale that was dropped.
    EXPECT_FLOAT_EQ(scaled->transform->scale.x, 1);
    EXPECT_FLOAT_EQ(scaled->transform->scale.y, 1);
    EXPECT_FLOAT_EQ(scaled->transform->scale.z, 1);
    EXPECT_NEAR(scaled->transform->position.y, 5, 1e-5);
    EXPECT_EQ(CountOf(log, "Node Scaled has scale (2.00, 2.00, 2.00), imported with scale 1\n"), 1);
    // Nodes at scale 1 add no scale line, so exactly one line holds "has scale".
    EXPECT_EQ(CountOf(log, "has scale"), 1);
}

TEST(Fbx, LightsConvertByTypeAndDecay)
{
    // One row per fixture light: the converted values the light's node must carry.
    struct Expected
    {
        const char* name;
        int32_t type;
        float cutoff;
        float attenuation[3];
        float intensity;
        color32 color;
    };
    // The rows show the decay mapping: none gives attenuation {1,0,0}, linear {0,1,0}, quadratic
    // and cubic {0,0,1}; area and volume lights become points, and every non-spot light has cutoff
    // 180.
    static const Expected lights[] = {
        {"PointNone", LightTypePoint, 180, {1, 0, 0}, 1.0f, Color_Create4f(1, 0.5f, 0.25f, 1)},
        {"Sun", LightTypeDirectional, 180, {1, 0, 0}, 2.0f, 0xFFFFFFFFu},
        {"SpotLinear", LightTypeSpot, 40, {0, 1, 0}, 1.0f, Color_Create4f(0.5f, 1, 0.5f, 1)},
        {"AreaQuad", LightTypePoint, 180, {0, 0, 1}, 1.0f, 0xFFFFFFFFu},
        {"VolumeCubic", LightTypePoint, 180, {0, 0, 1}, 1.0f, 0xFFFFFFFFu},
        {"PointQuadratic", LightTypePoint, 180, {0, 0, 1}, 0.5f, 0xFFFFFFFFu},
        {"PointCubic", LightTypePoint, 180, {0, 0, 1}, 1.0f, 0xFFFFFFFFu},
        {"SpotWide", LightTypeSpot, 90, {1, 0, 0}, 1.0f, 0xFFFFFFFFu}, // a 120 degree cone in the file
    };
    std::string log;
    Scene* scene = loadScene(FbxTest_Fixture("lights.fbx"), &log);
    ASSERT_NE(scene, nullptr);
    for (const Expected& e : lights)
    {
        SCOPED_TRACE(e.name);
        Node* node = findNode(scene, e.name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->light, nullptr);
        EXPECT_EQ(node->mesh, nullptr);
        const Light* light = node->light;
        EXPECT_STREQ(Zstr_Chars(&light->name), e.name);
        EXPECT_EQ(light->type, e.type);
        EXPECT_NEAR(light->spotCutoff, e.cutoff, 1e-3);
        EXPECT_FLOAT_EQ(light->constantAttenuation, e.attenuation[0]);
        EXPECT_FLOAT_EQ(light->linearAttenuation, e.attenuation[1]);
        EXPECT_FLOAT_EQ(light->quadraticAttenuation, e.attenuation[2]);
        EXPECT_NEAR(light->intensity, e.intensity, 1e-5);
        float expected[4];
        // Turns the packed colour into four floats; diffuse and specular both take the file
        // colour.
        Color_HexToGLfloats(e.color, expected);
        for (int c = 0; c < 4; c++)
        {
            EXPECT_FLOAT_EQ(light->diffuse[c], expected[c]);
            EXPECT_FLOAT_EQ(light->specular[c], expected[c]);
        }
        // Importing assigns no GL light slot; -1 marks that.
        EXPECT_EQ(light->glLightIndex, -1);
        EXPECT_EQ(light->position.x, 0.0f);
        EXPECT_EQ(light->ambient[3], 0.0f);
    }
    EXPECT_NE(log.find("\tLight SpotLinear, color: (0.50, 1.00, 0.50) intensity: 1.00 type: spot\n"),
              std::string::npos);
    EXPECT_NE(log.find("\tLight Sun, color: (1.00, 1.00, 1.00) intensity: 2.00 type: directional\n"),
              std::string::npos);
    // Assimp reports area and volume lights alike, so both read as area.
    EXPECT_EQ(CountOf(log, "Area lights not supported\n"), 2);
    // A warning follows the light's line instead of breaking into it.
    EXPECT_NE(log.find(" type: area\n\33[36m[Warning] \33[0mArea lights not supported\n\t"), std::string::npos) << log;
    // Only SpotWide's 120-degree cone goes past 90 and is clamped; SpotLinear's 40 passes without
    // a line.
    EXPECT_NE(log.find("Spot cone of 120.00 degrees imported as 90.00\n"), std::string::npos);
    EXPECT_EQ(CountOf(log, "Spot cone of"), 1);
    // The camera node is only logged; this scene holds no meshes, so it holds no materials either.
    EXPECT_NE(log.find("\tCamera Cam\n"), std::string::npos);
    EXPECT_EQ(materialNames(scene).size(), 0u);

    std::string modelLog;
    // A file without any mesh gives no model and exactly one importer error, which names the file.
    EXPECT_EQ(loadModel(FbxTest_Fixture("lights.fbx"), &modelLog), nullptr);
    EXPECT_EQ(importErrors(modelLog), 1);
    EXPECT_NE(modelLog.find("No mesh in fbx file " + FbxTest_Fixture("lights.fbx") + ": no model loaded\n"),
              std::string::npos);
}

TEST(Fbx, ZUpFileTurnsOnTheRootAndKeepsTheNodesOwnTransform)
{
    Scene* scene = loadScene(FbxTest_Fixture("zup.fbx"));
    ASSERT_NE(scene, nullptr);
    // The Z-up turn lands on the root as -90 degrees about X; the child's own transform stays in
    // file axes.
    EXPECT_NEAR(scene->root->transform->rotation.x, -90, 1e-4);
    EXPECT_NEAR(scene->root->transform->rotation.y, 0, 1e-4);
    EXPECT_NEAR(scene->root->transform->rotation.z, 0, 1e-4);
    Node* up = findNode(scene, "Up");
    ASSERT_NE(up, nullptr);
    EXPECT_NEAR(up->transform->position.z, 5, 1e-4); // 500 cm
    // The drawn position: root rotation applied to the child's translation.
    Vector3 world = Scene_GetNodePosition(scene, up);
    // With a = -90 the X rotation maps (0, 0, 5) to (0, 5, 0): y' = -sin(a)·z = 5 and z' =
    // cos(a)·y = 0.
    EXPECT_NEAR(world.x, 0, 1e-4);
    EXPECT_NEAR(world.y, 5, 1e-4);
    EXPECT_NEAR(world.z, 0, 1e-4);
}

TEST(Fbx, NodeWithMoreChildrenThanItsCapacityKeepsTheFirst255)
{
    std::string log;
    Scene* scene = loadScene(FbxTest_Fixture("manychildren.fbx"), &log);
    ASSERT_NE(scene, nullptr);
    Node* crowd = findNode(scene, "Crowd");
    ASSERT_NE(crowd, nullptr);
    // The file's node holds 300 children; the scene keeps the first 255 and sizes the array to
    // exactly 255.
    ASSERT_EQ(childCount(crowd), 255u);
    EXPECT_EQ(crowd->children->capacity, 255u);
    EXPECT_STREQ(Zstr_Chars(&child(crowd, 254)->name), "Child254");
    // Child255 and every later child are missing from the whole tree, not moved to another parent.
    EXPECT_EQ(findNode(scene, "Child255"), nullptr);
    EXPECT_EQ(CountOf(log, "UFBX node has too many children > 255\n"), 1);
    // The warning is a line of its own; the first child follows, indented
    // one tab deeper than its parent.
    EXPECT_NE(log.find("> 255\n\t\tNode: Child000\n\t\tTransform:position: (0.00, 0.00, 0.00)"),
              std::string::npos);
}

TEST(Fbx, MeshesAtTheSixteenBitLimit)
{
    // An empty path means the large fixtures could not be written.
    std::string path = FbxTest_LargeFixture("grid256.fbx");
    ASSERT_FALSE(path.empty()) << "fbxfixtures could not write the large fixtures";
    Scene* full = loadScene(path);
    ASSERT_NE(full, nullptr);
    Mesh* mesh = findNode(full, "Grid")->mesh;
    ASSERT_NE(mesh, nullptr);
    // 256 × 256 vertices = 65536, the most 16-bit indices can address (0..65535); 255 × 255 quads
    // × 6 give 390150 indices.
    EXPECT_EQ(mesh->vertexCount, 65536u);
    EXPECT_EQ(mesh->indexCount, 255 * 255 * 6);
    expectIndicesInRange(mesh);
    // Reaching 65535 shows the last vertex is used, so no index wrapped round.
    uint16_t highest = 0;
    for (int32_t i = 0; i < mesh->indexCount; i++)
        highest = mesh->indices[i] > highest ? mesh->indices[i] : highest;
    EXPECT_EQ(highest, 65535);
    // The grid has no normals in the file: they are made smooth, pointing
    // out of the surface (z up on the flat parts), never zero.
    Vector3 n = Mesh_GetNormalFromArray(mesh, mesh->indices[0]);
    // Unit length; a zero normal would give 0.
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-3);

    std::string log;
    // 257 × 257 = 66049 distinct vertices exceed 65536, so the node keeps neither mesh nor
    // material and one line gives both counts.
    Scene* over = loadScene(FbxTest_LargeFixture("grid257.fbx"), &log);
    ASSERT_NE(over, nullptr);
    Node* grid = findNode(over, "Grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->mesh, nullptr);
    EXPECT_EQ(grid->material, nullptr);
    EXPECT_EQ(CountOf(log, "Mesh Grid has 66049 distinct vertices, more than 16-bit indices reach (65536)"), 1);
    // The file's only mesh is refused, so no first model exists.
    EXPECT_EQ(loadModel(FbxTest_LargeFixture("grid257.fbx")), nullptr);
}

TEST(Fbx, MeshWithoutUVsGetsZeroCoordinatesAndMergesSharedCorners)
{
    Scene* scene = loadScene(FbxTest_Fixture("rotated.fbx"));
    ASSERT_NE(scene, nullptr);
    Mesh* arrow = findNode(scene, "Arrow")->mesh;
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->indexCount, 6);
    // Two triangles over four vertices: the two shared corners are merged.
    EXPECT_EQ(arrow->vertexCount, 4u); // two triangles share two corners
    ASSERT_NE(arrow->uvs, nullptr);
    // Two UV floats per vertex, all zero since the file has none.
    for (uint32_t i = 0; i < 2 * arrow->vertexCount; i++)
        EXPECT_EQ(arrow->uvs[i], 0.0f);
}

TEST(Fbx, FirstModelLooksForItsTextureInThePathsFirstFolder)
{
    // A private working folder: the material is named "Wood", and a picture
    // of that name lies in models/ and in the folder itself.
    TempFolder folder("vorn-fbx-model-");
    ASSERT_FALSE(folder.path.empty());
    // gray.png is copied under the material's name "Wood", with no extension.
    std::string root = folder.path, png = std::string(VORN_TEST_DATA) + "/png/gray.png";
    std::filesystem::create_directories(root + "/models/sub");
    std::filesystem::copy_file(FbxTest_Fixture("textured.fbx"), root + "/models/sub/crate.fbx");
    std::filesystem::copy_file(png, root + "/models/Wood");
    std::filesystem::copy_file(png, root + "/Wood");
    // Read directly so the texture's size can be checked against it.
    PNGFile* image = PNG_ReadFile(png.c_str());
    ASSERT_NE(image, nullptr);
    // The old working folder is saved so it can be restored after the relative-path loads below.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);

    std::string log, bareLog, sceneLog;
    // The path's first folder is "models", so the texture is looked for as models/Wood.
    Model* model = loadModel("models/sub/crate.fbx", &log);
    // crate.fbx is not in the folder yet, so this load must fail.
    Model* missing = loadModel("crate.fbx"); // no such file here
    std::filesystem::rename("models/sub/crate.fbx", "crate.fbx");
    // With no folder in the path, the texture is looked for as ./Wood and no "Trying to load
    // material" line appears.
    Model* noFolder = loadModel("crate.fbx", &bareLog);
    Scene* scene = loadScene("crate.fbx", &sceneLog);
    // Restored before the checks, so a failing ASSERT below never leaves the process inside the
    // temporary folder.
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_NE(model, nullptr);
    EXPECT_NE(log.find("Node 1 : Crate Mesh Crate (0) with 12 faces, 24 normals, 24 uvs\n"), std::string::npos);
    EXPECT_NE(log.find("Trying to load material from models\n"), std::string::npos);
    EXPECT_NE(log.find("Texture models/Wood size is"), std::string::npos);
    ASSERT_NE(model->material, nullptr);
    EXPECT_STREQ(Zstr_Chars(&model->material->name), "Wood");
    ASSERT_NE(model->material->texture, nullptr);
    // The texture matches the PNG's own size, so the copied picture was read.
    EXPECT_EQ(model->material->texture->width, image->width);
    EXPECT_EQ(model->material->texture->height, image->height);
    EXPECT_EQ(model->mesh->indexCount, 36);
    expectIndicesInRange(model->mesh);
    EXPECT_EQ(missing, nullptr);
    ASSERT_NE(noFolder, nullptr);
    EXPECT_EQ(bareLog.find("Trying to load material"), std::string::npos);
    EXPECT_EQ(noFolder->material->texture->width, image->width); // found as ./Wood
    // models/Wood and ./Wood are different files, so each gets its own texture.
    EXPECT_NE(noFolder->material->texture, model->material->texture);
    // The scene's material names the same file: the table gives the texture
    // already loaded, without reading the file again.
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(findNode(scene, "Crate")->material->texture, noFolder->material->texture);
    // No "size is" line means the file was not read again.
    EXPECT_EQ(sceneLog.find("Texture Wood size is"), std::string::npos);
    EXPECT_NE(sceneLog.find("Material texture loaded\n"), std::string::npos);
    // Frees the comparison image read above.
    PNG_DeleteData(image);
    vorn_FreeGraphicsMemory(image);
}

// Collects names depth first, each parent before its children; the order is compared with the
// reader's flat node array.
static void countNodes(Node* node, std::vector<std::string>* names)
{
    names->push_back(Zstr_Chars(&node->name));
    for (uint64_t i = 0; i < childCount(node); i++)
        countNodes(child(node, i), names);
}

// Every node with a mesh must hold whole triangles with indices in range, a material and a
// texture; a failed ASSERT here skips only that node's children.
static void checkNodes(Node* node)
{
    if (node->mesh != nullptr)
    {
        expectIndicesInRange(node->mesh);
        EXPECT_GT(node->mesh->indexCount, 0);
        EXPECT_EQ(node->mesh->indexCount % 3, 0);
        ASSERT_NE(node->material, nullptr) << Zstr_Chars(&node->name);
        EXPECT_NE(node->material->texture, nullptr) << Zstr_Chars(&node->name);
    }
    for (uint64_t i = 0; i < childCount(node); i++)
        checkNodes(child(node, i));
}

TEST(Fbx, EveryTestModelImportsAsSceneAndModel)
{
    std::vector<std::string> files = FbxTest_ModelFiles();
    // Fewer than 19 files means the test-model package is missing.
    ASSERT_GE(files.size(), 19u) << "assimp-testmodels is not installed";
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        std::string log, modelLog;
        Scene* scene = loadScene(path, &log);
        Model* model = loadModel(path, &modelLog);
        // Corrupt models must fail in both importers with exactly one error line.
        if (FbxTest_IsCorruptModel(path))
        {
            EXPECT_EQ(scene, nullptr);
            EXPECT_EQ(model, nullptr);
            EXPECT_EQ(CountOf(log, "[Error] "), 1);
            EXPECT_EQ(CountOf(log, "Cannot load fbx: "), 1);
            continue;
        }
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(importErrors(log), 0) << log;
        // One scene node per file node, with the file's names, in order.
        const FbxScene* source = static_cast<const FbxScene*>(scene->sourceScene);
        std::vector<std::string> names, fileNames;
        countNodes(scene->root, &names);
        for (size_t i = 0; i < source->nodeCount; i++)
            fileNames.push_back(source->nodes[i]->name);
        EXPECT_EQ(names, fileNames);
        checkNodes(scene->root);
        for (uint64_t i = 0; i < DynamicArray_CountMaterial(scene->materials); i++)
        {
            Material* m = DynamicArray_GetPtrMaterial(scene->materials, i);
            ASSERT_NE(m, nullptr);
            EXPECT_GT(Zstr_Length(&m->name), 0u);
        }
        // Every readable model must give a first model with a non-empty indexed mesh.
        ASSERT_NE(model, nullptr);
        expectIndicesInRange(model->mesh);
        EXPECT_GT(model->mesh->indexCount, 0);
    }
}

TEST(Fbx, MissingAndTruncatedFilesGiveNullAndOneErrorLine)
{
    std::string log;
    EXPECT_EQ(loadScene("no/such/file.fbx", &log), nullptr);
    EXPECT_EQ(CountOf(log, "[Error] "), 1);
    EXPECT_NE(log.find("Cannot load fbx: "), std::string::npos);
    EXPECT_EQ(loadModel("no/such/file.fbx"), nullptr);
    // FBX_LoadScene must also give null; its output is captured only to keep it out of the test
    // output.
    CaptureStdout([] { EXPECT_EQ(FBX_LoadScene("no/such/file.fbx"), nullptr); });

    // The fixture must be long enough for several cut points at steps of 211 bytes.
    std::string text = ReadFileText(FbxTest_Fixture("materials.fbx"));
    ASSERT_GT(text.size(), 1000u);
    // mkstemp only reserves a unique name; the descriptor is closed and the file is rewritten by
    // name on each pass.
    char pattern[] = "/tmp/vorn-fbx-cut-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    size_t failures = 0;
    // Prefixes of length 0, 211, 422, and so on; length 0 gives an empty file.
    for (size_t length = 0; length < text.size(); length += 211)
    {
        FILE* f = fopen(pattern, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, length, f);
        fclose(f);
        std::string cutLog;
        Scene* scene = loadScene(pattern, &cutLog);
        SCOPED_TRACE(length);
        // A cut file either fails with exactly one error line or converts to a tree that passes
        // checkNodes.
        if (scene == nullptr)
        {
            failures++;
            EXPECT_EQ(CountOf(cutLog, "[Error] "), 1);
            EXPECT_EQ(CountOf(cutLog, "Cannot load fbx: "), 1);
        }
        else
            checkNodes(scene->root);
        // A model may or may not come out of a cut file; when one does, its indices must stay in
        // range.
        Model* model = loadModel(pattern);
        if (model != nullptr)
            expectIndicesInRange(model->mesh);
    }
    unlink(pattern);
    // At least one prefix must be refused, or the cut file was never short enough to fail.
    EXPECT_GT(failures, 0u);
}

// Files of other kinds, some of which assimp would read as scenes, are
// refused before any reader parses them; the file name is in the one line.
TEST(Fbx, FilesThatAreNotFbxAreRefusedWithTheirName)
{
    for (const char* name : {"triangle.obj", "triangle.gltf", "triangle.off", "picture.fbx", "empty.fbx"})
    {
        std::string path = std::string(VORN_TEST_DATA) + "/notfbx/" + name;
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path));
        // Both importers must give this one line with the full path, and no node may be logged.
        std::string refusal = "Cannot load fbx: " + path + " is not an FBX file\n";
        std::string sceneLog, modelLog;
        EXPECT_EQ(loadScene(path, &sceneLog), nullptr);
        EXPECT_EQ(loadModel(path, &modelLog), nullptr);
        for (const std::string& log : {sceneLog, modelLog})
        {
            EXPECT_EQ(CountOf(log, "[Error] "), 1) << log;
            EXPECT_NE(log.find(refusal), std::string::npos) << log;
            // No "Node" text means the refusal came before any conversion.
            EXPECT_EQ(log.find("Node"), std::string::npos) << log;
        }
    }
}

// A file that opens like ASCII FBX but is another format is read by the FBX
// reader alone, which refuses it, whatever its name says.
TEST(Fbx, OnlyTheFbxReaderSeesAFileThatPassesTheSignatureCheck)
{
    std::string path = std::string(VORN_TEST_DATA) + "/notfbx/fbxcomment.obj";
    std::string log;
    EXPECT_EQ(loadScene(path, &log), nullptr);
    // The file opens like ASCII FBX, so the FBX reader itself refuses it, with one error line.
    EXPECT_EQ(CountOf(log, "Cannot load fbx: "), 1) << log;
    EXPECT_EQ(CountOf(log, "[Error] "), 1) << log;
    EXPECT_EQ(loadModel(path), nullptr);
}

TEST(Fbx, AlternativeConvertersOnAHandMadeMesh)
{
    // Corners 0..3 a quad, 4..5 a two-corner face, 6..10 a pentagon.
    Vector3 positions[11];
    Vector3 normals[11];
    Vector2 uvs[11];
    uint32_t indices[11];
    for (uint32_t i = 0; i < 11; i++)
    {
        positions[i] = {float(i), float(i * 2), 0};
        normals[i] = {0, 0, 1};
        uvs[i] = {float(i) / 10, 0.5f};
        indices[i] = i;
    }
    // Each pair is a face's first corner and corner count: the quad at 0 with 4, the two-corner
    // face at 4 with 2, the pentagon at 6 with 5.
    FbxFace faces[] = {{0, 4}, {4, 2}, {6, 5}};
    // A single part over the mesh; 5 triangles are the quad's two plus the pentagon's three, with
    // none from the two-corner face.
    FbxMeshPart part = {0, 3, 5};
    FbxMesh mesh = {};
    mesh.name = "Hand";
    mesh.faces = faces;
    mesh.faceCount = 3;
    mesh.numIndices = 11;
    mesh.numTriangles = 5;
    // 3 is the pentagon's fan, the most any one face gives.
    mesh.maxFaceTriangles = 3;
    mesh.parts = &part;
    mesh.partCount = 1;
    // Each attribute reads its values through the same identity index array, so corner i takes
    // value i.
    mesh.positions = {true, positions, 11, indices};
    mesh.normals = {true, normals, 11, indices};
    mesh.uvs = {true, uvs, 11, indices};

    Mesh* byFace = m_FBX_LoadMesh(&mesh);
    keep(byFace);
    ASSERT_NE(byFace, nullptr);
    EXPECT_STREQ(Zstr_Chars(&byFace->name), "Hand");
    // The quad gives 0,1,2 and 0,2,3, the two-corner face gives nothing, and the pentagon only
    // 4,5,6: nine indices.
    ASSERT_EQ(byFace->indexCount, 9);
    EXPECT_EQ(std::vector<uint16_t>(byFace->indices, byFace->indices + 9),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    // The pentagon gives only its first three corners, at slots 4..6.
    EXPECT_FLOAT_EQ(Mesh_GetPositionFromArray(byFace, 3).x, 3);
    EXPECT_FLOAT_EQ(Mesh_GetPositionFromArray(byFace, 4).x, 6);
    EXPECT_FLOAT_EQ(Mesh_GetPositionFromArray(byFace, 6).x, 8);

    Mesh* soup = FBX_LoadMeshTrianglesOnly(&mesh);
    keep(soup);
    ASSERT_NE(soup, nullptr);
    // Five triangles, three unindexed vertices each: 15 vertices and no index array.
    EXPECT_EQ(soup->vertexCount, 15u);
    EXPECT_EQ(soup->indexCount, 0);
    // Fans: (0,1,2) (0,2,3) then (6,7,8) (6,8,9) (6,9,10).
    const float expectedX[] = {0, 1, 2, 0, 2, 3, 6, 7, 8, 6, 8, 9, 6, 9, 10};
    for (uint32_t v = 0; v < 15; v++)
        EXPECT_FLOAT_EQ(Mesh_GetPositionFromArray(soup, v).x, expectedX[v]) << v;
    // The last vertex is corner 10, whose u is 10 / 10 = 1.
    EXPECT_FLOAT_EQ(soup->uvs[2 * 14], 1.0f);

    Mesh* indexed = m_FBX_LoadMeshUFBX(&mesh);
    keep(indexed);
    ASSERT_NE(indexed, nullptr);
    // Indexed fans: 15 indices over the 9 corners that are used, all of them distinct.
    EXPECT_EQ(indexed->indexCount, 15);
    EXPECT_EQ(indexed->vertexCount, 9u); // corners 4 and 5 are never drawn
    expectIndicesInRange(indexed);

    // A slot past the end is refused with a message, never written.
    std::string log = CaptureStdout([&] { PushPosition(byFace, byFace->vertexCount, {1, 1, 1}); });
    EXPECT_NE(log.find("outside the mesh"), std::string::npos);

    // This mesh is expected to have no normal array, so the push hits the importer's assertion;
    // running it in a child keeps the abort from ending the test run.
    Mesh* noNormals = Mesh_CreateEmpty();
    keep(noNormals);
    Mesh_Init(noNormals, 3, 3, 0);
    ChildResult result = RunInChild([&] { PushNormal(noNormals, 0, {0, 0, 1}); }, "\n");
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_NE(result.out.find("Assert failed! source/cross/vorn-fbx.cpp:"), std::string::npos);
    EXPECT_NE(result.out.find("Cannot push normal to nullptr"), std::string::npos);
}
