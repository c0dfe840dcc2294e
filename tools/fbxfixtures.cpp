// fbxfixtures: writes the small ASCII FBX files the importer's tests read.
//   fbxfixtures <folder>          the committed fixtures (tests/data/fbx)
//   fbxfixtures <folder> --large  also the meshes at the 16-bit index limit,
//                                 too big to commit; the tests make them
// ASCII FBX is plain text, so each file is written by hand here: a header
// with the axis settings, the objects, then the connections between them.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Writer
{
    FILE* file;
    char connections[1 << 16];
    size_t connectionsLength;
    int64_t nextId;
};

struct Axes
{
    int up, upSign, front, frontSign, coord, coordSign;
    double unit;
};

// UnitScaleFactor counts centimetres per file unit: 100 makes units metres.
static const Axes YUp = {1, 1, 2, 1, 0, 1, 100.0};

static void connect(Writer* w, int64_t child, int64_t parent)
{
    w->connectionsLength += snprintf(w->connections + w->connectionsLength,
                                     sizeof(w->connections) - w->connectionsLength, "\tC: \"OO\",%lld,%lld\n",
                                     (long long)child, (long long)parent);
}

// One file at a time: begin opens it (null when it cannot), end closes it.
static Writer writer_;

static Writer* begin(const char* folder, const char* name, Axes axes)
{
    Writer* w = &writer_;
    char path[1024];
    snprintf(path, sizeof(path), "%s/%s", folder, name);
    w->file = fopen(path, "w");
    if (w->file == nullptr)
    {
        fprintf(stderr, "fbxfixtures: cannot write %s\n", path);
        return nullptr;
    }
    w->connectionsLength = 0;
    w->nextId = 1000;
    fprintf(w->file, "; FBX 7.4.0 project file\n"
                     "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                     "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n");
    const char* keys[] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
    int values[] = {axes.up, axes.upSign, axes.front, axes.frontSign, axes.coord, axes.coordSign};
    for (int i = 0; i < 6; i++)
        fprintf(w->file, "\t\tP: \"%s\", \"int\", \"Integer\", \"\",%d\n", keys[i], values[i]);
    fprintf(w->file, "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",%g\n\t}\n}\nObjects:  {\n",
            axes.unit);
    return w;
}

static bool end(Writer* w)
{
    fprintf(w->file, "}\nConnections:  {\n%s}\n", w->connections);
    return fclose(w->file) == 0;
}

static void writeArray(FILE* f, const char* key, const double* values, size_t count)
{
    fprintf(f, "\t\t%s: *%zu {\n\t\t\ta: ", key, count);
    for (size_t i = 0; i < count; i++)
        fprintf(f, i ? ",%.9g" : "%.9g", values[i]);
    fprintf(f, "\n\t\t}\n");
}

static void writeIntArray(FILE* f, const char* key, const int32_t* values, size_t count)
{
    fprintf(f, "\t\t%s: *%zu {\n\t\t\ta: ", key, count);
    for (size_t i = 0; i < count; i++)
        fprintf(f, i ? ",%d" : "%d", values[i]);
    fprintf(f, "\n\t\t}\n");
}

// A polygon mesh. indices lists each face's corners, the last one stored as
// -(index + 1) as FBX marks the end of a face. normals and uvs are per
// corner (null for none); faceMaterials gives each face's slot (null: every
// face uses slot 0).
struct MeshData
{
    const double* positions;
    size_t positionCount; // vertices
    const int32_t* indices;
    size_t cornerCount;
    const double* normals;
    const double* uvs;
    const int32_t* faceMaterials;
    size_t faceCount;
};

static int64_t writeGeometry(Writer* w, const char* name, const MeshData& m)
{
    int64_t id = w->nextId++;
    FILE* f = w->file;
    fprintf(f, "\tGeometry: %lld, \"Geometry::%s\", \"Mesh\" {\n", (long long)id, name);
    writeArray(f, "Vertices", m.positions, m.positionCount * 3);
    writeIntArray(f, "PolygonVertexIndex", m.indices, m.cornerCount);
    fprintf(f, "\t\tGeometryVersion: 124\n");
    if (m.normals)
    {
        fprintf(f, "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                   "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                   "\t\t\tReferenceInformationType: \"Direct\"\n");
        writeArray(f, "Normals", m.normals, m.cornerCount * 3);
        fprintf(f, "\t\t}\n");
    }
    if (m.uvs)
    {
        fprintf(f, "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
                   "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                   "\t\t\tReferenceInformationType: \"Direct\"\n");
        writeArray(f, "UV", m.uvs, m.cornerCount * 2);
        fprintf(f, "\t\t}\n");
    }
    static const int32_t slotZero = 0;
    fprintf(f, "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
               "\t\t\tMappingInformationType: \"%s\"\n"
               "\t\t\tReferenceInformationType: \"IndexToDirect\"\n",
            m.faceMaterials ? "ByPolygon" : "AllSame");
    writeIntArray(f, "Materials", m.faceMaterials ? m.faceMaterials : &slotZero, m.faceMaterials ? m.faceCount : 1);
    fprintf(f, "\t\t}\n");
    fprintf(f, "\t\tLayer: 0 {\n\t\t\tVersion: 100\n");
    const char* types[] = {"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"};
    bool present[] = {m.normals != nullptr, m.uvs != nullptr, true};
    for (int i = 0; i < 3; i++)
        if (present[i])
            fprintf(f, "\t\t\tLayerElement:  {\n\t\t\t\tType: \"%s\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n", types[i]);
    fprintf(f, "\t\t}\n\t}\n");
    return id;
}

struct Vec3
{
    double x, y, z;
};

static int64_t writeModel(Writer* w, const char* name, const char* kind, int64_t parent, Vec3 t, Vec3 r, Vec3 s)
{
    int64_t id = w->nextId++;
    fprintf(w->file,
            "\tModel: %lld, \"Model::%s\", \"%s\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
            "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",%.9g,%.9g,%.9g\n"
            "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",%.9g,%.9g,%.9g\n"
            "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",%.9g,%.9g,%.9g\n"
            "\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n",
            (long long)id, name, kind, t.x, t.y, t.z, r.x, r.y, r.z, s.x, s.y, s.z);
    connect(w, id, parent);
    return id;
}

static const Vec3 Zero = {0, 0, 0};
static const Vec3 One = {1, 1, 1};

static int64_t writeMaterial(Writer* w, const char* name, Vec3 diffuse)
{
    int64_t id = w->nextId++;
    fprintf(w->file,
            "\tMaterial: %lld, \"Material::%s\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"phong\"\n"
            "\t\tMultiLayer: 0\n\t\tProperties70:  {\n"
            "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",%g,%g,%g\n\t\t}\n\t}\n",
            (long long)id, name, diffuse.x, diffuse.y, diffuse.z);
    return id;
}

// A mesh node with its geometry and material slots, in slot order.
static int64_t writeMeshNode(Writer* w, const char* name, int64_t parent, Vec3 t, Vec3 r, Vec3 s,
                             const MeshData& mesh, const int64_t* materials, int materialCount)
{
    int64_t model = writeModel(w, name, "Mesh", parent, t, r, s);
    connect(w, writeGeometry(w, name, mesh), model);
    for (int i = 0; i < materialCount; i++)
        connect(w, materials[i], model);
    return model;
}

// The unit cube as six quads, counter-clockwise from outside, one normal per
// face, corners of a face numbered (0,0) (1,0) (1,1) (0,1) in UV.
static const double CubePositions[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                       -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
static const int32_t CubeFaces[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {5, 1, 2, 6},
                                        {0, 4, 7, 3}, {7, 6, 2, 3}, {0, 1, 5, 4}};
static const double CubeNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

struct CubeArrays
{
    int32_t indices[24];
    double normals[72];
    double uvs[48];
    int32_t faceMaterials[6];
};

static MeshData cubeMesh(CubeArrays* a, const int32_t* faceMaterials)
{
    static const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; f++)
        for (int c = 0; c < 4; c++)
        {
            int i = f * 4 + c;
            a->indices[i] = c == 3 ? -CubeFaces[f][c] - 1 : CubeFaces[f][c];
            for (int k = 0; k < 3; k++)
                a->normals[i * 3 + k] = CubeNormals[f][k];
            a->uvs[i * 2] = corner[c][0];
            a->uvs[i * 2 + 1] = corner[c][1];
        }
    if (faceMaterials)
        memcpy(a->faceMaterials, faceMaterials, sizeof(a->faceMaterials));
    MeshData m = {CubePositions, 8, a->indices, 24, a->normals, a->uvs, faceMaterials ? a->faceMaterials : nullptr, 6};
    return m;
}

static bool writeCube(const char* folder)
{
    Writer* w = begin(folder, "cube.fbx", YUp);
    if (w == nullptr)
        return false;
    CubeArrays a;
    int64_t material = writeMaterial(w, "CubeMat", {0.8, 0.8, 0.8});
    writeMeshNode(w, "Cube", 0, {1, 2, 3}, Zero, One, cubeMesh(&a, nullptr), &material, 1);
    return end(w);
}

// A cube whose material names a texture file, for the texture look-up.
static bool writeTextured(const char* folder)
{
    Writer* w = begin(folder, "textured.fbx", YUp);
    if (w == nullptr)
        return false;
    CubeArrays a;
    int64_t material = writeMaterial(w, "Wood", {0.6, 0.4, 0.2});
    writeMeshNode(w, "Crate", 0, Zero, Zero, One, cubeMesh(&a, nullptr), &material, 1);
    return end(w);
}

// Shared and default materials: a cube whose faces use two materials, a
// second cube using the first of them, two cubes without any material, a
// cube whose material has no name, and a scaled node.
static bool writeMaterials(const char* folder)
{
    Writer* w = begin(folder, "materials.fbx", YUp);
    if (w == nullptr)
        return false;
    CubeArrays a;
    int64_t red = writeMaterial(w, "Red", {1, 0, 0});
    int64_t blue = writeMaterial(w, "Blue", {0, 0, 1});
    int64_t unnamed = writeMaterial(w, "", {0, 1, 0});
    static const int32_t split[6] = {1, 0, 1, 0, 1, 1};
    int64_t two[2] = {red, blue};
    writeMeshNode(w, "TwoMaterials", 0, Zero, Zero, One, cubeMesh(&a, split), two, 2);
    writeMeshNode(w, "SharesRed", 0, {3, 0, 0}, Zero, One, cubeMesh(&a, nullptr), &red, 1);
    writeMeshNode(w, "Bare1", 0, {6, 0, 0}, Zero, One, cubeMesh(&a, nullptr), nullptr, 0);
    writeMeshNode(w, "Bare2", 0, {9, 0, 0}, Zero, One, cubeMesh(&a, nullptr), nullptr, 0);
    writeMeshNode(w, "Unnamed", 0, {12, 0, 0}, Zero, One, cubeMesh(&a, nullptr), &unnamed, 1);
    writeMeshNode(w, "Scaled", 0, {0, 5, 0}, {10, 20, 30}, {2, 2, 2}, cubeMesh(&a, nullptr), &red, 1);
    return end(w);
}

struct LightSpec
{
    const char* name;
    int type;  // 0 point, 1 directional, 2 spot, 3 area, 4 volume
    int decay; // 0 none, 1 linear, 2 quadratic, 3 cubic
    Vec3 color;
    double intensity;
    double outerAngle;
};

static void writeLight(Writer* w, const LightSpec& l)
{
    int64_t attribute = w->nextId++;
    fprintf(w->file,
            "\tNodeAttribute: %lld, \"NodeAttribute::%s\", \"Light\" {\n\t\tProperties70:  {\n"
            "\t\t\tP: \"LightType\", \"enum\", \"\", \"\",%d\n"
            "\t\t\tP: \"Color\", \"Color\", \"\", \"A\",%g,%g,%g\n"
            "\t\t\tP: \"Intensity\", \"Number\", \"\", \"A\",%g\n"
            "\t\t\tP: \"DecayType\", \"enum\", \"\", \"\",%d\n"
            "\t\t\tP: \"DecayStart\", \"double\", \"Number\", \"\",1\n"
            "\t\t\tP: \"InnerAngle\", \"Number\", \"\", \"A\",%g\n"
            "\t\t\tP: \"OuterAngle\", \"Number\", \"\", \"A\",%g\n"
            "\t\t}\n\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124\n\t}\n",
            (long long)attribute, l.name, l.type, l.color.x, l.color.y, l.color.z, l.intensity, l.decay,
            l.outerAngle / 2, l.outerAngle);
    connect(w, attribute, writeModel(w, l.name, "Light", 0, {0, 4, 0}, Zero, One));
}

// One light of each type and of each decay, a spot wider than GL's cones, a
// camera, and no mesh at all.
static bool writeLights(const char* folder)
{
    static const LightSpec lights[] = {
        {"PointNone", 0, 0, {1, 0.5, 0.25}, 100, 45},     {"Sun", 1, 0, {1, 1, 1}, 200, 45},
        {"SpotLinear", 2, 1, {0.5, 1, 0.5}, 100, 40},    {"AreaQuad", 3, 2, {1, 1, 1}, 100, 45},
        {"VolumeCubic", 4, 3, {1, 1, 1}, 100, 45},       {"PointQuadratic", 0, 2, {1, 1, 1}, 50, 45},
        {"PointCubic", 0, 3, {1, 1, 1}, 100, 45},        {"SpotWide", 2, 0, {1, 1, 1}, 100, 120},
    };
    Writer* w = begin(folder, "lights.fbx", YUp);
    if (w == nullptr)
        return false;
    for (const LightSpec& l : lights)
        writeLight(w, l);
    int64_t camera = w->nextId++;
    fprintf(w->file, "\tNodeAttribute: %lld, \"NodeAttribute::Cam\", \"Camera\" {\n"
                     "\t\tTypeFlags: \"Camera\"\n\t\tGeometryVersion: 124\n\t}\n",
            (long long)camera);
    connect(w, camera, writeModel(w, "Cam", "Camera", 0, {0, 0, 10}, Zero, One));
    return end(w);
}

// The same cube in a Z-up file (as 3D packages with a Z-up world write it),
// placed 500 centimetres up.
static bool writeZUp(const char* folder)
{
    static const Axes zUp = {2, 1, 1, -1, 0, 1, 1.0};
    Writer* w = begin(folder, "zup.fbx", zUp);
    if (w == nullptr)
        return false;
    CubeArrays a;
    int64_t material = writeMaterial(w, "CubeMat", {0.8, 0.8, 0.8});
    writeMeshNode(w, "Up", 0, {0, 0, 500}, Zero, One, cubeMesh(&a, nullptr), &material, 1);
    return end(w);
}

// A flat, lopsided arrow in the XY plane turned about all three axes, under
// a parent turned about one, for the drawing test. The arrow's tip is at
// (0, 2, 0) and its wide base spans x -1 .. 1 at y -1, with its fin at x 1.
static bool writeRotated(const char* folder)
{
    static const double positions[] = {0, 2, 0, -1, -1, 0, 1, -1, 0, 1, 0.5, 0};
    static const int32_t indices[] = {0, 1, -3, 0, 2, -4};
    static const double normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    MeshData arrow = {positions, 4, indices, 6, normals, nullptr, nullptr, 2};
    Writer* w = begin(folder, "rotated.fbx", YUp);
    if (w == nullptr)
        return false;
    int64_t material = writeMaterial(w, "ArrowMat", {1, 1, 1});
    int64_t parent = writeModel(w, "Parent", "Null", 0, {0.5, 0, 0}, {0, 0, 20}, One);
    writeMeshNode(w, "Arrow", parent, {0, 0.25, 0}, {30, 45, 60}, One, arrow, &material, 1);
    return end(w);
}

// A root with more children than a node's 8-bit child capacity holds.
static bool writeManyChildren(const char* folder)
{
    Writer* w = begin(folder, "manychildren.fbx", YUp);
    if (w == nullptr)
        return false;
    int64_t parent = writeModel(w, "Crowd", "Null", 0, Zero, Zero, One);
    for (int i = 0; i < 300; i++)
    {
        char name[32];
        snprintf(name, sizeof(name), "Child%03d", i);
        writeModel(w, name, "Null", parent, {double(i), 0, 0}, Zero, One);
    }
    return end(w);
}

// A grid of side x side vertices without normals or UVs, every vertex shared
// by its quads: side * side distinct vertices after import.
static bool writeGrid(const char* folder, const char* name, int side)
{
    size_t vertices = size_t(side) * side, quads = size_t(side - 1) * (side - 1);
    double* positions = static_cast<double*>(malloc(vertices * 3 * sizeof(double)));
    int32_t* indices = static_cast<int32_t*>(malloc(quads * 4 * sizeof(int32_t)));
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
        {
            double* p = positions + (size_t(y) * side + x) * 3;
            p[0] = x;
            p[1] = y;
            p[2] = sin(x * 0.1) * cos(y * 0.1);
        }
    size_t n = 0;
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++)
        {
            int32_t v = y * side + x;
            indices[n++] = v;
            indices[n++] = v + 1;
            indices[n++] = v + side + 1;
            indices[n++] = -(v + side) - 1;
        }
    MeshData grid = {positions, vertices, indices, n, nullptr, nullptr, nullptr, quads};
    Writer* w = begin(folder, name, YUp);
    bool ok = w != nullptr;
    if (ok)
    {
        int64_t material = writeMaterial(w, "GridMat", {1, 1, 1});
        writeMeshNode(w, "Grid", 0, Zero, Zero, One, grid, &material, 1);
        ok = end(w);
    }
    free(positions);
    free(indices);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: fbxfixtures <folder> [--large]\n");
        return 2;
    }
    const char* folder = argv[1];
    bool ok = writeCube(folder) && writeTextured(folder) && writeMaterials(folder) && writeLights(folder) && writeZUp(folder) &&
              writeRotated(folder) && writeManyChildren(folder);
    if (ok && argc > 2 && strcmp(argv[2], "--large") == 0)
        ok = writeGrid(folder, "grid256.fbx", 256) && writeGrid(folder, "grid257.fbx", 257);
    return ok ? 0 : 1;
}
