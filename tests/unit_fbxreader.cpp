// The FBX reader layer: the tree, meshes, materials, lights and axes that it
// copies out of assimp, its Euler angles, triangulation and vertex merging.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fbxtestfiles.h"
#include "vorn/vorn-fbxreader.h"

// On failure the EXPECT reports the path and the reader's error text, and the null goes back to
// the caller's ASSERT.
static FbxScene* load(const std::string& path)
{
    FbxError error;
    FbxScene* scene = FbxReader_LoadFile(path.c_str(), &error);
    EXPECT_NE(scene, nullptr) << path << ": " << error.description;
    return scene;
}

// Linear search over the flat node array; the first node with that name wins.
static FbxNode* findNode(FbxScene* scene, const char* name)
{
    for (size_t i = 0; i < scene->nodeCount; i++)
        if (strcmp(scene->nodes[i]->name, name) == 0)
            return scene->nodes[i];
    return nullptr;
}

// Row-major 3×3 product: out = a · b.
static void multiply3(const double* a, const double* b, double* out)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            out[r * 3 + c] = 0;
            for (int j = 0; j < 3; j++)
                out[r * 3 + c] += a[r * 3 + j] * b[j * 3 + c];
        }
}

// Rx * Ry * Rz, the product Transform_Apply builds.
static void rotationXYZ(Vector3 degrees, double out[9])
{
    // Degrees to radians before building the three axis matrices.
    double a = degrees.x * M_PI / 180, b = degrees.y * M_PI / 180, c = degrees.z * M_PI / 180;
    double x[9] = {1, 0, 0, 0, cos(a), -sin(a), 0, sin(a), cos(a)};
    double y[9] = {cos(b), 0, sin(b), 0, 1, 0, -sin(b), 0, cos(b)};
    double z[9] = {cos(c), -sin(c), 0, sin(c), cos(c), 0, 0, 0, 1};
    double xy[9];
    multiply3(x, y, xy);
    multiply3(xy, z, out);
}

static void expectMatrixNear(const double* a, const double* b, double tolerance)
{
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(FbxReader, EulerAnglesRebuildTheMatrixInTheLibraryOrder)
{
    // The list includes Y at ±90 degrees and near 90, where the angles are not unique; so only the
    // rebuilt matrix is compared, never the angles.
    static const Vector3 angles[] = {{0, 0, 0},      {30, 0, 0},    {0, -45, 0},  {0, 0, 170},     {30, 45, 60},
                                     {-120, 10, 75}, {0, 90, 0},    {25, 90, 40}, {-70, -90, 15},  {179, 1, -179},
                                     {10, 89.99f, 5}};
    for (const Vector3& a : angles)
    {
        double m[9], back[9];
        rotationXYZ(a, m);
        rotationXYZ(FbxReader_EulerDegrees(m), back);
        SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
        expectMatrixNear(back, m, 1e-5);
    }
}

TEST(FbxReader, FanTriangulationSkipsDegenerateFacesAndRespectsCapacity)
{
    FbxMesh mesh = {};
    uint32_t corners[9];
    // Face {10, 3} is one triangle with corners 10, 11, 12; the output holds corner numbers, not
    // positions.
    EXPECT_EQ(FbxReader_TriangulateFace(corners, 9, &mesh, {10, 3}), 1u);
    EXPECT_EQ(std::vector<uint32_t>(corners, corners + 3), (std::vector<uint32_t>{10, 11, 12}));
    // Five corners from 4 fan around corner 4 into three triangles.
    EXPECT_EQ(FbxReader_TriangulateFace(corners, 9, &mesh, {4, 5}), 3u);
    EXPECT_EQ(std::vector<uint32_t>(corners, corners + 9), (std::vector<uint32_t>{4, 5, 6, 4, 6, 7, 4, 7, 8}));
    // Faces with two corners or none give no triangle.
    EXPECT_EQ(FbxReader_TriangulateFace(corners, 9, &mesh, {0, 2}), 0u);
    EXPECT_EQ(FbxReader_TriangulateFace(corners, 9, &mesh, {0, 0}), 0u);
    // Capacity counts corners: 5 slots leave room for one triangle of the pentagon.
    EXPECT_EQ(FbxReader_TriangulateFace(corners, 5, &mesh, {0, 5}), 1u);
}

TEST(FbxReader, MergingKeepsFirstSeenOrderAndMapsEveryRecord)
{
    // Eight floats per record, 32 bytes; records 0 and 2 are equal, 1 and 4 are equal, and 3
    // differs from 0 only in the last float.
    float stream[][8] = {{1, 2, 3, 0, 0, 1, 0, 0}, {4, 5, 6, 0, 0, 1, 0, 0}, {1, 2, 3, 0, 0, 1, 0, 0},
                         {1, 2, 3, 0, 0, 1, 0, 1}, {4, 5, 6, 0, 0, 1, 0, 0}, {7, 8, 9, 1, 0, 0, 1, 1}};
    float original[6][8];
    memcpy(original, stream, sizeof(stream));
    uint32_t indices[6];
    // Four distinct records stay, in the order first seen, and each record gets the index of its
    // kept copy.
    ASSERT_EQ(FbxReader_GenerateIndices(stream, 32, 6, indices), 4u);
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + 6), (std::vector<uint32_t>{0, 1, 0, 2, 1, 3}));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(memcmp(stream[indices[i]], original[i], 32), 0) << "record " << i;
    // Many records in few distinct values: probing must still find each.
    std::vector<float> big(8 * 5000);
    for (size_t i = 0; i < 5000; i++)
        big[i * 8] = float(i % 37);
    std::vector<uint32_t> bigIndices(5000);
    EXPECT_EQ(FbxReader_GenerateIndices(big.data(), 32, 5000, bigIndices.data()), 37u);
    for (size_t i = 0; i < 5000; i++)
        ASSERT_EQ(big[bigIndices[i] * 8], float(i % 37));
}

TEST(FbxReader, CubeFixtureHasItsNodeMeshAndMaterial)
{
    FbxScene* scene = load(FbxTest_Fixture("cube.fbx"));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->nodeCount, 2u);
    EXPECT_STREQ(scene->root->name, "RootNode");
    ASSERT_EQ(scene->root->childCount, 1u);
    FbxNode* cube = scene->root->children[0];
    // The flat array lists the root first and then its child.
    EXPECT_EQ(scene->nodes[1], cube);
    EXPECT_STREQ(cube->name, "Cube");
    EXPECT_NEAR(cube->translation.x, 1, 1e-5);
    EXPECT_NEAR(cube->translation.y, 2, 1e-5);
    EXPECT_NEAR(cube->translation.z, 3, 1e-5);
    EXPECT_NEAR(cube->scale.x, 1, 1e-5);
    ASSERT_NE(cube->mesh, nullptr);
    const FbxMesh* mesh = cube->mesh;
    EXPECT_EQ(mesh->faceCount, 12u); // quads arrive triangulated
    EXPECT_EQ(mesh->numIndices, 36u);
    EXPECT_EQ(mesh->numTriangles, 12u);
    // Each face already is a triangle, so no face yields more than one.
    EXPECT_EQ(mesh->maxFaceTriangles, 1u);
    ASSERT_EQ(mesh->partCount, 1u);
    EXPECT_EQ(mesh->parts[0].numTriangles, 12u);
    EXPECT_TRUE(mesh->normals.exists);
    EXPECT_TRUE(mesh->uvs.exists);
    ASSERT_EQ(cube->materialCount, 1u);
    EXPECT_STREQ(cube->materials[0]->name, "CubeMat");
    for (size_t i = 0; i < mesh->numIndices; i++)
    {
        // Normals are read at the position's index, so this relies on both attributes sharing one
        // index.
        uint32_t v = mesh->positions.indices[i];
        ASSERT_LT(v, mesh->positions.valueCount);
        Vector3 p = mesh->positions.values[v], n = mesh->normals.values[v];
        // Each corner lies on the face its normal points out of.
        EXPECT_NEAR(p.x * n.x + p.y * n.y + p.z * n.z, 1.0, 1e-5) << "corner " << i;
    }
    FbxReader_FreeScene(scene);
}

TEST(FbxReader, MaterialSlotsPartsAndMissingMaterials)
{
    FbxScene* scene = load(FbxTest_Fixture("materials.fbx"));
    ASSERT_NE(scene, nullptr);
    FbxNode* two = findNode(scene, "TwoMaterials");
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->mesh->partCount, 2u);
    ASSERT_EQ(two->materialCount, 2u);
    std::vector<std::string> names = {two->materials[0]->name, two->materials[1]->name};
    // Parts and material slots come in no fixed order, so the names are compared sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Blue", "Red"}));
    // Four faces of the file are Blue and two Red; each part holds its own.
    size_t blue = strcmp(two->materials[0]->name, "Blue") == 0 ? 0 : 1;
    EXPECT_EQ(two->mesh->parts[blue].numTriangles, 8u);
    EXPECT_EQ(two->mesh->parts[1 - blue].numTriangles, 4u);
    EXPECT_EQ(two->mesh->parts[0].firstFace, 0u);
    // Parts are contiguous: the second one begins where the first one's faces end.
    EXPECT_EQ(two->mesh->parts[1].firstFace, two->mesh->parts[0].faceCount);
    EXPECT_EQ(two->mesh->numTriangles, 12u);
    // Both nodes point at one material record.
    EXPECT_EQ(findNode(scene, "SharesRed")->materials[0], two->materials[1 - blue]);
    EXPECT_EQ(findNode(scene, "Bare1")->materialCount, 0u);
    FbxNode* unnamed = findNode(scene, "Unnamed");
    ASSERT_EQ(unnamed->materialCount, 1u);
    // The reader keeps the nameless material as an empty string.
    EXPECT_STREQ(unnamed->materials[0]->name, "");
    FbxNode* scaled = findNode(scene, "Scaled");
    EXPECT_NEAR(scaled->scale.x, 2, 1e-4);
    EXPECT_NEAR(scaled->scale.y, 2, 1e-4);
    EXPECT_NEAR(scaled->scale.z, 2, 1e-4);
    FbxReader_FreeScene(scene);
}

TEST(FbxReader, LightsComeBackWithTheirFileSettings)
{
    struct Expected
    {
        const char* name;
        int32_t type, decay;
        float intensity;
        Vector3 color;
    };
    // Intensity is in hundreds of the file's units: assimp folds it into the
    // colour and the reader takes the largest channel back out.
    static const Expected lights[] = {
        {"PointNone", FbxLightPoint, FbxDecayNone, 1.0f, {1, 0.5f, 0.25f}},
        {"Sun", FbxLightDirectional, FbxDecayNone, 2.0f, {1, 1, 1}},
        {"SpotLinear", FbxLightSpot, FbxDecayLinear, 1.0f, {0.5f, 1, 0.5f}},
        {"AreaQuad", FbxLightArea, FbxDecayQuadratic, 1.0f, {1, 1, 1}},
        {"VolumeCubic", FbxLightArea, FbxDecayCubic, 1.0f, {1, 1, 1}},
        {"PointQuadratic", FbxLightPoint, FbxDecayQuadratic, 0.5f, {1, 1, 1}},
        {"PointCubic", FbxLightPoint, FbxDecayCubic, 1.0f, {1, 1, 1}},
    };
    FbxScene* scene = load(FbxTest_Fixture("lights.fbx"));
    ASSERT_NE(scene, nullptr);
    for (const Expected& e : lights)
    {
        SCOPED_TRACE(e.name);
        FbxNode* node = findNode(scene, e.name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->light, nullptr);
        EXPECT_EQ(node->mesh, nullptr);
        EXPECT_STREQ(node->light->name, e.name);
        EXPECT_EQ(node->light->type, e.type);
        EXPECT_EQ(node->light->decay, e.decay);
        EXPECT_NEAR(node->light->intensity, e.intensity, 1e-5);
        EXPECT_NEAR(node->light->color.x, e.color.x, 1e-5);
        EXPECT_NEAR(node->light->color.y, e.color.y, 1e-5);
        EXPECT_NEAR(node->light->color.z, e.color.z, 1e-5);
    }
    // The spot's outer angle comes from the file in degrees.
    EXPECT_NEAR(findNode(scene, "SpotLinear")->light->outerAngle, 40.0f, 1e-3);
    FbxNode* camera = findNode(scene, "Cam");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->camera, nullptr);
    EXPECT_STREQ(camera->camera->name, "Cam");
    EXPECT_EQ(camera->light, nullptr);
    FbxReader_FreeScene(scene);
}

// The root carries the turn from the file's axes to Y up: a Z-up file's node
// 5 metres up (500 cm) ends up 5 on the Y axis.
TEST(FbxReader, ZUpFileIsTurnedToYUpOnTheRoot)
{
    FbxScene* scene = load(FbxTest_Fixture("zup.fbx"));
    ASSERT_NE(scene, nullptr);
    // Row-major rotation of -90 degrees about X: the file's Z axis maps onto Y.
    double root[9], expected[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    rotationXYZ(scene->root->eulerDegrees, root);
    expectMatrixNear(root, expected, 1e-5);
    FbxNode* up = findNode(scene, "Up");
    ASSERT_NE(up, nullptr);
    Vector3 t = up->translation;
    // The root's rotation matrix times the child's translation.
    double world[3] = {root[0] * t.x + root[1] * t.y + root[2] * t.z, root[3] * t.x + root[4] * t.y + root[5] * t.z,
                       root[6] * t.x + root[7] * t.y + root[8] * t.z};
    EXPECT_NEAR(world[0], 0, 1e-4);
    EXPECT_NEAR(world[1], 5, 1e-4);
    EXPECT_NEAR(world[2], 0, 1e-4);
    FbxReader_FreeScene(scene);
}

// The file turns X first, then Y, then Z (R = Rz Ry Rx); the reader's angles
// in the library's order give the same matrix.
TEST(FbxReader, RotatedNodeKeepsTheFilesMatrix)
{
    FbxScene* scene = load(FbxTest_Fixture("rotated.fbx"));
    ASSERT_NE(scene, nullptr);
    FbxNode* arrow = findNode(scene, "Arrow");
    ASSERT_NE(arrow, nullptr);
    double rx[9], ry[9], rz[9], zy[9], file[9], read[9];
    rotationXYZ({30, 0, 0}, rx);
    rotationXYZ({0, 45, 0}, ry);
    rotationXYZ({0, 0, 60}, rz);
    multiply3(rz, ry, zy);
    multiply3(zy, rx, file);
    rotationXYZ(arrow->eulerDegrees, read);
    expectMatrixNear(read, file, 1e-5);
    // The rotation does not change the stored translation.
    EXPECT_NEAR(arrow->translation.y, 0.25, 1e-5);
    FbxReader_FreeScene(scene);
}

TEST(FbxReader, EveryTestModelReadsWithConsistentMeshes)
{
    std::vector<std::string> files = FbxTest_ModelFiles();
    ASSERT_GE(files.size(), 19u) << "assimp-testmodels is not installed";
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        FbxError error;
        FbxScene* scene = FbxReader_LoadFile(path.c_str(), &error);
        if (FbxTest_IsCorruptModel(path))
        {
            EXPECT_EQ(scene, nullptr);
            EXPECT_GT(strlen(error.description), 0u);
            continue;
        }
        ASSERT_NE(scene, nullptr) << error.description;
        // The flat array starts with the root.
        EXPECT_EQ(scene->nodes[0], scene->root);
        size_t meshes = 0;
        for (size_t n = 0; n < scene->nodeCount; n++)
        {
            const FbxMesh* mesh = scene->nodes[n]->mesh;
            if (mesh == nullptr)
                continue;
            meshes++;
            size_t partFaces = 0, partTriangles = 0;
            for (size_t p = 0; p < mesh->partCount; p++)
            {
                // Parts must follow one another with no gap: each starts where the faces before it
                // end.
                EXPECT_EQ(mesh->parts[p].firstFace, partFaces);
                partFaces += mesh->parts[p].faceCount;
                partTriangles += mesh->parts[p].numTriangles;
            }
            EXPECT_EQ(partFaces, mesh->faceCount);
            EXPECT_EQ(partTriangles, mesh->numTriangles);
            EXPECT_TRUE(mesh->normals.exists); // made where the file has none
            size_t corners = 0;
            for (size_t f = 0; f < mesh->faceCount; f++)
            {
                // Faces are contiguous runs of corners, and together they cover every index.
                ASSERT_EQ(mesh->faces[f].indexBegin, corners);
                corners += mesh->faces[f].numIndices;
            }
            ASSERT_EQ(corners, mesh->numIndices);
            for (size_t i = 0; i < mesh->numIndices; i++)
                ASSERT_LT(mesh->positions.indices[i], mesh->positions.valueCount);
            // A node has either no material or one per part.
            EXPECT_TRUE(scene->nodes[n]->materialCount == 0 || scene->nodes[n]->materialCount == mesh->partCount);
        }
        EXPECT_GT(meshes, 0u);
        FbxReader_FreeScene(scene);
    }
}

TEST(FbxReader, TestModelTreesNamesAndAttachments)
{
    FbxScene* spider = load("/usr/share/assimp/models/FBX/spider.fbx");
    ASSERT_NE(spider, nullptr);
    // The root plus its 21 children, so none of the children has any of its own.
    EXPECT_EQ(spider->nodeCount, 22u);
    EXPECT_EQ(spider->root->childCount, 21u);
    EXPECT_STREQ(spider->root->children[0]->name, "klZahn");
    EXPECT_STREQ(spider->root->children[20]->name, "Camera");
    EXPECT_NE(findNode(spider, "Lamp")->light, nullptr);
    EXPECT_STREQ(findNode(spider, "Kopf")->materials[0]->name, "Skin");
    FbxReader_FreeScene(spider);

    FbxScene* names = load("/usr/share/assimp/models/FBX/cubes_with_names.fbx");
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->nodeCount, 5u);
    EXPECT_STREQ(names->nodes[1]->name, "Cube2");
    EXPECT_STREQ(names->nodes[2]->name, "\xD0\x9A\xD1\x83\xD0\xB1\x31"); // Куб1
    EXPECT_EQ(names->nodes[1]->children[0], names->nodes[2]);
    FbxReader_FreeScene(names);

    FbxScene* skeleton = load("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(findNode(skeleton, "Bone.003"), nullptr);
    EXPECT_NE(findNode(skeleton, "Bone.003")->bone, nullptr);
    // A node named as a bone is not always a bone: the "_end" node carries none.
    EXPECT_EQ(findNode(skeleton, "Bone.006_end")->bone, nullptr);
    EXPECT_NE(findNode(skeleton, "Camera")->camera, nullptr);
    EXPECT_EQ(findNode(skeleton, "Light")->light->type, FbxLightPoint);
    FbxReader_FreeScene(skeleton);

    FbxScene* bare = load("/usr/share/assimp/models/FBX/boxWithCompressedCTypeArray.FBX");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(findNode(bare, "Box")->materialCount, 0u); // assimp's default material is none
    FbxReader_FreeScene(bare);
}

// The binary signature is the whole 21 bytes, its two spaces and NUL
// included (a file passed through a text conversion loses the NUL); an ASCII
// file shows its comment line or header block near the top.
TEST(FbxReader, SignatureCheckTellsFbxHeadsFromOthers)
{
    const struct
    {
        std::string head;
        bool fbx;
    } cases[] = {
        {std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c", 25), true},
        {std::string("Kaydara FBX Binary  \0", 21), true},
        {"Kaydara FBX Binary  \x1a\x84", false},
        {std::string("Kaydara FBX Binary \0\x1a", 21), false},
        {"Kaydara FBX Binar", false},
        {"; FBX 7.4.0 project file\n; Copyright\n", true},
        {"\xEF\xBB\xBF; FBX 7.5.0 project file\r\n", true},
        {"; made by hand\n\n  FBXHeaderExtension:  {\n", true},
        {"; FBX", true},
        {";FBX 7.4.0\n", false},
        {"# One triangle.\nv 0 0 0\n", false},
        {"# a comment that mentions ; FBX in passing\n", false},
        {"OFF\n3 1 0\n", false},
        {"\x89PNG\r\n\x1a\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FbxReader_HasFbxSignature(c.head.data(), c.head.size()), c.fbx) << '"' << c.head << '"';
}

TEST(FbxReader, MissingFileAndManyChildren)
{
    FbxError error;
    // A missing file gives null and a non-empty error text.
    EXPECT_EQ(FbxReader_LoadFile("/nonexistent/none.fbx", &error), nullptr);
    EXPECT_GT(strlen(error.description), 0u);
    FbxScene* crowd = load(FbxTest_Fixture("manychildren.fbx"));
    ASSERT_NE(crowd, nullptr);
    FbxNode* node = findNode(crowd, "Crowd");
    // The reader keeps all 300 children; only the importer cuts them at 255.
    ASSERT_EQ(node->childCount, 300u);
    EXPECT_STREQ(node->children[299]->name, "Child299");
    // 302 nodes: the root, Crowd and its 300 children.
    EXPECT_EQ(crowd->nodeCount, 302u);
    FbxReader_FreeScene(crowd);
}
