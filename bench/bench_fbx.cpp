// Importing every FBX file of Debian's assimp-testmodels package (but the
// corrupt one) through FBX_Load, against assimp's own ReadFile with the same
// settings. FBX_Load adds the copy into the reader's records, the mesh
// conversion (triangulation, merging of identical corners, 16-bit indices)
// and the scene graph; the log is off, as its output would dominate.
// The library never releases a scene; here each one is taken apart right
// after its load, as assimp's importer drops its scene, so that both sides
// run on a heap of the same size instead of one that grows with every
// repetition.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-fbx.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-texture.h"

static std::vector<std::string> files_;

static void releaseArray(DynamicArray* array)
{
    free(array->data);
    free(array);
}

static void releaseNode(Node* node)
{
    for (uint64_t i = 0; i < DynamicArray_CountNode(node->children); i++)
        releaseNode(DynamicArray_GetPtrNode(node->children, i));
    releaseArray(node->children);
    free(node->transform);
    Zstr_Release(&node->name);
    if (node->mesh != nullptr)
    {
        Mesh* m = node->mesh;
        free(m->indices);
        free(m->positions);
        free(m->normals);
        free(m->uvs);
        free(m->colors);
        Zstr_Release(&m->name);
        free(m);
    }
    if (node->light != nullptr)
    {
        Zstr_Release(&node->light->name);
        free(node->light);
    }
    free(node);
}

// Textures named by materials stay in the asset manager's table; only the
// default materials' checkerboards belong to the scene.
static void releaseScene(Scene* scene)
{
    if (scene == nullptr)
        return;
    for (uint64_t i = 0; i < DynamicArray_CountMaterial(scene->materials); i++)
    {
        Material* m = DynamicArray_GetPtrMaterial(scene->materials, i);
        if (Zstr_EqualCString(&m->name, "Checkboard"))
            Texture_Destroy(m->texture);
        Zstr_Release(&m->name);
        Material_Free(m);
    }
    releaseArray(scene->materials);
    releaseNode(scene->root);
    FbxReader_FreeScene(static_cast<FbxScene*>(scene->sourceScene));
    free(scene);
}

static void findFiles()
{
    if (!files_.empty())
        return;
    std::error_code error;
    for (auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/assimp/models/FBX", error))
    {
        std::string name = entry.path().filename().string(), extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".fbx" && name != "transparentTest.fbx")
            files_.push_back(entry.path().string());
    }
    std::sort(files_.begin(), files_.end());
    Log_SetLevel(0);
    AssetManager_Init();
}

static void BM_AssimpReadFile(benchmark::State& state)
{
    findFiles();
    for (auto _ : state)
        for (const std::string& path : files_)
        {
            Assimp::Importer importer;
            FbxReader_Configure(&importer);
            const aiScene* scene = importer.ReadFile(path, FbxReader_ProcessFlags());
            benchmark::DoNotOptimize(scene);
        }
    state.counters["files"] = double(files_.size());
}

static void BM_FbxLoad(benchmark::State& state)
{
    findFiles();
    for (auto _ : state)
        for (const std::string& path : files_)
        {
            Scene* scene = FBX_Load(path.c_str());
            benchmark::DoNotOptimize(scene);
            releaseScene(scene);
        }
    state.counters["files"] = double(files_.size());
}

BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_FbxLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK_MAIN();
