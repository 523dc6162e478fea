// Frame cost of the scene graph on llvmpipe at 1280 × 720: a scene of about 16,000 triangles
// in 40 models, two lights, one shadow split of 1536², and a spherical-harmonics receiver
// floor under 16 blocker spheres covering about a third of the frame.
//
// BM_SceneFrame: one whole frame (shadow split with its blur and mips, broadcasts, main pass),
// waited for. Its "graphThreadCpuMs" counter is the CPU time of the calling thread inside
// SceneGraph::Render, which on llvmpipe also holds the driver's vertex work.
// BM_SceneGraphCpu: the same graph, models and passes with one-triangle-pair faces, a 16²
// shadow map and a 1 × 1 frame, so that what remains is the CPU side: culling, sphere
// gathering, broadcasts, material set-up and the draw calls themselves.
// BM_SHReceiverPass: the receiver floor alone under its blockers, waited for.
// Run with --benchmark_repetitions=N to get medians.
#include "tests/bench/BenchmarkCore.h"
#include "tests/scene/SceneBuilders.h"

#include "core/Core.h"
#include "core/effect/Effect.h"
#include "core/texture/CoreTexture2D.h"
#include "lighting/SHLighting.h"
#include "lighting/ShadowMap.h"
#include "scene/SceneGraph.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace
{
using scenetest::BoxSpec;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// The benchmarks' window and Core, and the clip plane the scene's effects read.
struct Device : benchtest::BenchmarkCore
{
    Device() : BenchmarkCore(kWidth, kHeight)
    {
        if (core)
            Effect::SetClipPlane(Vec3(0, 1, 0), 100000.0f);
    }
};

Device& Shared()
{
    static Device device;
    return device;
}

// Waits for everything drawn so far: one texel of the target copied and read back.
class Fence
{
public:
    explicit Fence(Core* core) : m_core(core)
    {
        core->CreateTexture2D(nullptr, 1, 1, 1, 1, gpu::Format::R32G32B32A32_FLOAT, 0, 0, gpu::Usage::Default,
                              gpu::Bind::ShaderResource, 1, 0, &m_texel);
    }
    ~Fence()
    {
        if (m_texel)
            m_texel->Release();
    }
    void Wait(gpu::Resource* target)
    {
        const gpu::Box box{0, 0, 0, 1, 1, 1};
        m_core->m_device->CopySubresourceRegion(m_texel->m_texture, 0, 0, 0, 0, target, 0, &box);
        std::vector<uint8_t> bytes;
        m_core->m_device->ReadSubresource(m_texel->m_texture, 0, &bytes);
    }

private:
    Core* m_core;
    CoreTexture2D* m_texel = nullptr;
};

// A frame target of its own (colour and depth) made core's current one.
struct Frame
{
    CoreTexture2D* color = nullptr;
    CoreTexture2D* depth = nullptr;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::DepthStencilView* dsv = nullptr;
    Core* core;
    Frame(Core* c, uint32_t width, uint32_t height) : core(c)
    {
        core->CreateTexture2D(nullptr, width, height, 1, 1, gpu::Format::R32G32B32A32_FLOAT, 0, 0, gpu::Usage::Default,
                              gpu::Bind::RenderTarget | gpu::Bind::ShaderResource, 1, 0, &color);
        core->CreateTexture2D(nullptr, width, height, 1, 1, gpu::Format::D32_FLOAT, 0, 0, gpu::Usage::Default,
                              gpu::Bind::DepthStencil, 1, 0, &depth);
        core->m_device->CreateRenderTargetView(color->m_texture, nullptr, &rtv);
        core->m_device->CreateDepthStencilView(depth->m_texture, nullptr, &dsv);
        core->PushRenderTarget(rtv);
        core->PushDepthStencil(dsv);
        core->ApplyRenderTargets();
        const gpu::Viewport vp{0, 0, float(width), float(height), 0, 1};
        core->m_device->RSSetViewports(1, &vp);
    }
    ~Frame()
    {
        core->PopDepthStencil();
        core->PopRenderTarget();
        gpu::SafeRelease(rtv);
        gpu::SafeRelease(dsv);
        color->Release();
        depth->Release();
    }
    void Clear()
    {
        const float background[4] = {0.0f, 0.125f, 0.3f, 1.0f};
        core->m_device->ClearRenderTargetView(rtv, background);
        core->m_device->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth, 1.0f, 0);
    }
};

struct SceneOptions
{
    bool casters = true;   // the 39 boxes
    bool receiver = true;  // the SH floor
    int subdivisions = 6;  // 6: 432 triangles per model
    int shadowSize = 1536; // 0: no shadow map
};

// The indoor-style scene: a 3 × 13 grid of boxes standing on a receiver floor, 16 of them with
// a blocker sphere, lit by two lights, the first one casting the shadow split.
struct Scene
{
    std::unique_ptr<SceneGraph> graph;
    std::unique_ptr<ShadowMap> shadowMap;
    SHLighting* lighting = nullptr;
    CoreCamera camera, lightCamera;

    Scene(Core* core, const SceneOptions& options)
    {
        graph = std::make_unique<SceneGraph>(core);
        graph->SetIndoor(1);
        const Vec3 sun(0.3f, -0.8f, 0.5f);
        Vec3 sunDirection;
        Vec3Normalize(&sunDirection, &sun);
        graph->AddLight(sunDirection, Vec3(0.9f, 0.9f, 0.85f));
        graph->AddLight(Vec3(-1, 0, 0), Vec3(0.17f, 0.11f, 0.03f));
        if (options.receiver)
            graph->AddModel(
                scenetest::MakeBox(core, {"floor", Vec3(-15, -0.5f, -3), Vec3(15, 0, 18), Vec3(0.6f, 0.55f, 0.5f),
                                          LightingModel::SHDiffuse, false, true, options.subdivisions}));
        std::vector<Vec4> blockers;
        if (options.casters)
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 13; ++column)
                {
                    const float x = -12.0f + 2.0f * column, z = 1.0f + 4.5f * row;
                    const LightingModel lighting = (column % 2) ? LightingModel::Specular : LightingModel::Diffuse;
                    graph->AddModel(scenetest::MakeBox(
                        core, {"box", Vec3(x - 0.5f, 0, z - 0.5f), Vec3(x + 0.5f, 1.0f + 0.1f * column, z + 0.5f),
                               Vec3(0.3f + 0.05f * column, 0.4f, 0.5f), lighting, true, false, options.subdivisions}));
                    if (blockers.size() < 16 && (column + row) % 2 == 0)
                        blockers.emplace_back(x, 1.6f + 0.1f * column, z, 0.5f);
                }
        if (options.receiver && options.casters)
            graph->AddModel(new scenetest::SphereNode("blockers", blockers));
        lighting = SHLighting::Create(core);
        camera.SetPerspective(1.0f, float(kWidth) / kHeight, 1.0f, 2200.0f);
        camera.LookAt(Vec3(0, 9, -14), Vec3(0, 0, 8), Vec3(0, 1, 0));
        if (options.shadowSize > 0)
        {
            shadowMap = std::make_unique<ShadowMap>(core, options.shadowSize, 1);
            scenetest::AimLight(&lightCamera, sunDirection, Vec3(0, 0, 7), 60.0f, 34.0f);
            graph->SetShadowMap(shadowMap.get());
            graph->SetLightCamera(&lightCamera);
        }
    }
    ~Scene()
    {
        graph.reset();
        shadowMap.reset();
        if (lighting)
            lighting->Destroy();
    }
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

void RunFrames(benchmark::State& state, const SceneOptions& options, uint32_t width, uint32_t height, bool wait)
{
    Device& device = Shared();
    if (!device.core)
        return state.SkipWithError("no device");
    Frame frame(device.core, width, height);
    Scene scene(device.core, options);
    Fence fence(device.core);
    // One frame outside the timing: programs and caches are made on first use.
    frame.Clear();
    scene.graph->Render(&scene.camera, scene.lighting, 0.016f, 0.0f, nullptr);
    fence.Wait(frame.color->m_texture);
    double cpu = 0.0;
    for (auto _ : state)
    {
        frame.Clear();
        const double start = ThreadCpuMs();
        scene.graph->Render(&scene.camera, scene.lighting, 0.016f, 0.0f, nullptr);
        cpu += ThreadCpuMs() - start;
        if (wait)
            fence.Wait(frame.color->m_texture);
    }
    fence.Wait(frame.color->m_texture);
    state.counters["graphThreadCpuMs"] = benchmark::Counter(cpu / state.iterations());
}

// Argument: the shadow map's size (0: no shadow map, to see what the split costs).
void BM_SceneFrame(benchmark::State& state)
{
    SceneOptions options;
    options.shadowSize = static_cast<int>(state.range(0));
    RunFrames(state, options, kWidth, kHeight, true);
}
BENCHMARK(BM_SceneFrame)->Arg(1536)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneGraphCpu(benchmark::State& state)
{
    SceneOptions options;
    options.subdivisions = 1;
    options.shadowSize = 16;
    RunFrames(state, options, 1, 1, false);
}
BENCHMARK(BM_SceneGraphCpu)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SHReceiverPass(benchmark::State& state)
{
    SceneOptions options;
    options.casters = false;
    options.shadowSize = 0;
    // The blockers stay: a sphere node of their own.
    Device& device = Shared();
    if (!device.core)
        return state.SkipWithError("no device");
    Frame frame(device.core, kWidth, kHeight);
    Scene scene(device.core, options);
    std::vector<Vec4> blockers;
    for (int i = 0; i < 16; ++i)
        blockers.emplace_back(-12.0f + 2.0f * (i % 13), 1.6f, 1.0f + 4.5f * (i / 13), 0.5f);
    scene.graph->AddModel(new scenetest::SphereNode("blockers", blockers));
    Fence fence(device.core);
    frame.Clear();
    scene.graph->Render(&scene.camera, scene.lighting, 0.016f, 0.0f, nullptr);
    fence.Wait(frame.color->m_texture);
    // How much of the frame the receiver covers: pixels that differ from the background.
    std::vector<uint8_t> bytes;
    device.core->m_device->ReadSubresource(frame.color->m_texture, 0, &bytes);
    const float* texels = reinterpret_cast<const float*>(bytes.data());
    size_t covered = 0;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
        covered += texels[i * 4 + 2] != 0.3f || texels[i * 4 + 1] != 0.125f;
    state.counters["coverage"] = double(covered) / (double(kWidth) * kHeight);
    for (auto _ : state)
    {
        frame.Clear();
        scene.graph->Render(&scene.camera, scene.lighting, 0.016f, 0.0f, nullptr);
        fence.Wait(frame.color->m_texture);
    }
}
BENCHMARK(BM_SHReceiverPass)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
