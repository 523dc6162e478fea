// One fire step and one water step through the GPU layer at the show's window size, and one
// ray cast of the fire into a 1280 x 720 float target: the median of 50 after a warm-up, each
// closed by glFinish so that the time is the GPU's. llvmpipe reads LP_NUM_THREADS when the
// context is made: run once per thread count. Each step runs on both paths of the layer for
// layered passes (argument 0: the layered attachment, 1: the atlas of slice tiles), forced
// through VESK_LAYER_ATLAS; the cast draws no layered pass.
#include "core/Core.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "platform/window/Window.h"
#include "tests/bench/Median.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int kWarmUp = 5;
constexpr int kMeasured = 50;

struct Setup
{
    std::unique_ptr<platform::Window> window;
    Core* core = nullptr;

    Setup()
    {
        std::string error;
        window = platform::Window::Create("Vesk", 1280, 720, false, &error);
        if (!window || Core::Create(window.get(), true, &core) != 0)
        {
            std::fprintf(stderr, "no window or Core: %s\n", error.c_str());
            return;
        }
        Core::Instance = core;
        Effect::EngineCore = core;
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        Texture::TextureFolder = VESK_SHOW_DIR "/textures/";
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Runs step() kWarmUp + kMeasured times and reports the median of the measured ones.
template <typename Step>
void MeasureSteps(benchmark::State& state, Step step)
{
    setenv("VESK_LAYER_ATLAS", state.range(0) ? "1" : "0", 1);
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    const uint64_t atlasDraws = Shared().core->m_device->LayerAtlasDraws();
    for (auto _ : state)
    {
        for (int i = 0; i < kWarmUp; ++i)
            step();
        glFinish();
        for (int i = 0; i < kMeasured; ++i)
        {
            const auto t0 = Clock::now();
            step();
            glFinish();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["median_ms"] = benchtest::Median(times);
    state.counters["atlas_draws_per_step"] =
        double(Shared().core->m_device->LayerAtlasDraws() - atlasDraws) / (kWarmUp + kMeasured);
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string(state.range(0) ? "atlas" : "layered") +
                   ", LP_NUM_THREADS=" + (threads ? threads : "default"));
    unsetenv("VESK_LAYER_ATLAS");
}

void BM_FireStep(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.core)
        return state.SkipWithError("no Core");
    const float box[6] = {0, 0, 0, 200, 200, 400};
    FireSimulationModel fire("fire", s.core, nullptr, 64, 64, 64, box, nullptr);
    fire.SetAnimate(true);
    float time = 0;
    MeasureSteps(state, [&] {
        fire.Update(0.1f, time);
        time += 0.1f;
    });
}
BENCHMARK(BM_FireStep)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WaterStep(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.core)
        return state.SkipWithError("no Core");
    const float box[6] = {0, 0, 0, 10, 10, 10};
    FluidSimulationModel water("water", s.core, nullptr, 64, 64, 64, box, nullptr);
    water.Reset();
    water.SetAnimate(true);
    MeasureSteps(state, [&] { water.Update(0.02f, 0); });
}
BENCHMARK(BM_WaterStep)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The fire after 30 steps, seen as the indoor camera sees it: the box fills about half of the
// frame.
void BM_FireRenderVolume(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.core)
        return state.SkipWithError("no Core");
    // A ramp from transparent black to opaque white, in the HDR format the show uses.
    std::vector<float> ramp(4096 * 4);
    for (int i = 0; i < 4096; ++i)
        for (int c = 0; c < 4; ++c)
            ramp[i * 4 + c] = i / 4095.0f;
    const void* data[1] = {ramp.data()};
    CoreTexture1D* transfer = nullptr;
    CoreTexture2D* frame = nullptr;
    gpu::RenderTargetView* frameTarget = nullptr;
    if (s.core->CreateTexture1D(data, 4096, gpu::Format::R32G32B32A32_FLOAT, &transfer) != 0 ||
        s.core->CreateTexture2D(nullptr, 1280, 720, 1, 1, gpu::Format::R32G32B32A32_FLOAT, 0, 0, gpu::Usage::Default,
                                gpu::Bind::RenderTarget | gpu::Bind::ShaderResource, 1, 0, &frame) != 0 ||
        frame->CreateRenderTargetView(nullptr, &frameTarget) != 0)
        return state.SkipWithError("no transfer function or frame target");
    VolumeRenderer* renderer = VolumeRenderer::Create(s.core);
    {
        const float box[6] = {0, 0, 0, 200, 200, 400};
        FireSimulationModel fire("fire", s.core, renderer, 64, 64, 64, box, transfer);
        fire.SetAnimate(true);
        fire.SetRender(true);
        for (int step = 0; step < 30; ++step)
            fire.Update(0.1f, step * 0.1f);
        CoreCamera camera;
        camera.SetPerspective(3.14159265f / 3.0f, 1280.0f / 720.0f, 1.0f, 5000.0f);
        camera.LookAt(Vec3(100, 150, -300), Vec3(100, 80, 200), Vec3(0, 1, 0));
        Effect::SetSharedVariables(&camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
        s.core->PushRenderTarget(frameTarget);
        s.core->ApplyRenderTargets();
        const gpu::Viewport viewport{0, 0, 1280, 720, 0, 1};
        s.core->m_device->RSSetViewports(1, &viewport);
        const Matrix identity = Matrix::Identity();
        MeasureSteps(state, [&] { fire.Render(&identity, 0.1f, 0, nullptr, RenderPass::Main, nullptr); });
        const char* threads = std::getenv("LP_NUM_THREADS");
        state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default"));
        s.core->PopRenderTarget();
    }
    renderer->Destroy();
    gpu::SafeRelease(frameTarget);
    frame->Release();
}
BENCHMARK(BM_FireRenderVolume)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
