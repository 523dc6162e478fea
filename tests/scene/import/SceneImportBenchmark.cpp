// Loading the show's three scenes as the director does (island and treasure room into one
// graph, the ship into another) with a warm sphere-set cache, and the stages of it: reading the
// files into scenes, extracting and packing the meshes, loading the scene textures, and the
// whole load with models, GPU buffers and textures. The texture and whole-load figures count
// the CPU time of every thread (the software renderer's included), which bounds the wall time
// on an idle machine. Needs a display (Xvfb) and the generated show folder.
#include "tests/scene/import/FlameStub.h"

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/texture/Texture.h"
#include "lighting/SphereRepresentation.h"
#include "platform/fbx/Importer.h"
#include "platform/fbx/Scene.h"
#include "platform/window/Window.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "scene/import/SceneGraphLoader.h"
#include "tools/scenes/ShowScenes.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <filesystem>
#include <functional>
#include <memory>

namespace
{
namespace fs = std::filesystem;

const char* const kFiles[] = {"island.FBX", "schatzraum.FBX", "ghostship.FBX"};

std::string ShowPath(const char* file)
{
    return std::string(VESK_SHOW_DIR "/models/") + file;
}

// One device and the caches for every benchmark of the run.
struct Environment
{
    std::unique_ptr<platform::Window> window;
    std::string cacheFolder;

    Environment()
    {
        CoreLog::SetSink([](const char*, size_t) {});
        std::string error;
        window = platform::Window::Create("Vesk", 64, 48, false, &error);
        if (!window || Core::Create(window.get(), true, &Core::Instance) != 0)
            std::abort();
        Effect::EngineCore = Core::Instance;
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        Texture::TextureFolder = VESK_SHOW_DIR "/textures/";
        SphereRepresentation::BuildWedgeTable();
        cacheFolder = (fs::temp_directory_path() / "vesk_import_bench_cache").string() + "/";
        ModelParser::SphereCacheFolder = cacheFolder;
    }
};

Environment& Env()
{
    static Environment env;
    return env;
}

void LoadAll(SceneGraphLoader& loader, std::unique_ptr<SceneGraph>* indoor, std::unique_ptr<SceneGraph>* outdoor)
{
    indoor->reset(loader.Load(ShowPath(kFiles[0]).c_str(), nullptr, nullptr));
    loader.Load(ShowPath(kFiles[1]).c_str(), nullptr, indoor->get());
    outdoor->reset(loader.Load(ShowPath(kFiles[2]).c_str(), nullptr, nullptr));
    if (!*indoor || !*outdoor)
        std::abort();
}

void SetUp(SceneGraphLoader& loader)
{
    loader.Init();
    loader.SetFlameFactory(importtest::MakeFlameStub);
}

// One show file read and turned into a scene; a file that does not read ends the run.
void ReadShowFile(const char* file, fbxio::Scene* scene)
{
    fbxio::Importer importer;
    if (!importer.Initialize(ShowPath(file)) || !importer.Import(scene))
        std::abort();
}

// Files read, checked and turned into scenes (no model is made).
void ReadScenes(benchmark::State& state)
{
    Env();
    for (auto _ : state)
        for (const char* file : kFiles)
        {
            fbxio::Scene scene;
            ReadShowFile(file, &scene);
            benchmark::DoNotOptimize(scene.GetNodeCount());
        }
}
BENCHMARK(ReadScenes)->Unit(benchmark::kMillisecond);

// Reading plus the parser's mesh stage for every mesh node: vertices, tangents, packing.
void ReadAndExtract(benchmark::State& state)
{
    Env();
    for (auto _ : state)
        for (const char* file : kFiles)
        {
            fbxio::Scene scene;
            ReadShowFile(file, &scene);
            std::function<void(const fbxio::Node&)> visit = [&](const fbxio::Node& node) {
                if (node.GetMesh() && !ModelParser::IsFlameNode(node.GetName()))
                {
                    ModelParser::MeshBuffers mesh;
                    float box[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
                    ModelParser::BuildVertices(node, &mesh, box);
                    benchmark::DoNotOptimize(mesh.vertices.data());
                }
                for (int i = 0; i < node.GetChildCount(); ++i)
                    visit(*node.GetChild(i));
            };
            visit(*scene.GetRootNode());
        }
}
BENCHMARK(ReadAndExtract)->Unit(benchmark::kMillisecond);

// Every texture the scenes name, decoded and uploaded with its mip chain.
void SceneTextures(benchmark::State& state)
{
    Env();
    for (auto _ : state)
    {
        std::vector<Texture*> textures;
        for (const std::string& name : scenes::SceneTextureNames())
            textures.push_back(Texture::Get(name, true));
        for (Texture* t : textures)
            Texture::Release(t);
    }
}
BENCHMARK(SceneTextures)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The director's three loads: models, materials, GPU buffers, textures and sphere sets from
// the cache (warmed before timing). Effects stay compiled from the first load, as in the show.
void LoadShowScenes(benchmark::State& state)
{
    Env();
    SceneGraphLoader loader(Core::Instance);
    SetUp(loader);
    std::unique_ptr<SceneGraph> indoor, outdoor;
    LoadAll(loader, &indoor, &outdoor);
    indoor.reset();
    outdoor.reset();
    for (auto _ : state)
    {
        LoadAll(loader, &indoor, &outdoor);
        state.PauseTiming();
        indoor.reset();
        outdoor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadShowScenes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
} // namespace

BENCHMARK_MAIN();
