// What a shadow map's blur and mips cost on the GL device, at the indoor map's size (1536
// texels, one visible slice and the scratch slice): the sliding box blur per box width, and the
// mip chain of the visible slice. Each iteration ends with glFinish, so the time is the work's;
// pass timer scopes inside the work report their own times as well.
#include "tests/bench/BenchmarkCore.h"
#include "tests/bench/Median.h"

#include "fullscreen/PostProcess.h"
#include "fullscreen/SlidingBoxBlur.h"
#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PassTimer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSize = 1536;

using Setup = benchtest::BenchmarkCore;

Setup& Shared()
{
    static Setup setup(64, 64);
    return setup;
}

// A shadow map's texture: two slices of noisy moments with a full mip chain, the first slice
// as the blur's pair and the array's first slice with its mips as the view the mips are made for.
struct ShadowTexture
{
    gpu::Ref<gpu::Texture2D> texture;
    TextureViewPair slice;
    gpu::Ref<gpu::ShaderResourceView> sliceView, mipView;
    gpu::Ref<gpu::RenderTargetView> sliceTarget;
    bool made = false;

    explicit ShadowTexture(gpu::Device* device)
    {
        std::vector<float> moments(size_t(kSize) * kSize * 2);
        uint32_t state = 12345;
        for (size_t i = 0; i < moments.size(); i += 2)
        {
            state = state * 1664525u + 1013904223u;
            moments[i] = float(state >> 8) / float(1u << 24);
            moments[i + 1] = moments[i] * moments[i];
        }
        gpu::Texture2DDesc desc;
        desc.width = desc.height = kSize;
        desc.mipLevels = 0;
        desc.arraySize = 2;
        desc.format = gpu::Format::R32G32_FLOAT;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        desc.miscFlags = gpu::Misc::GenerateMips;
        if (gpu::Failed(device->CreateTexture2D(desc, nullptr, texture.Put())))
            return;
        gpu::Texture2DDesc created;
        texture->GetDesc(&created);
        gpu::ShaderResourceViewDesc view;
        view.format = desc.format;
        view.viewDimension = gpu::SrvDimension::Texture2DArray;
        view.mipLevels = created.mipLevels;
        view.arraySize = 1;
        gpu::RenderTargetViewDesc target;
        target.format = desc.format;
        target.viewDimension = gpu::RtvDimension::Texture2DArray;
        target.arraySize = 1;
        made = !gpu::Failed(device->CreateShaderResourceView(texture, &view, sliceView.Put())) &&
               !gpu::Failed(device->CreateShaderResourceView(texture, &view, mipView.Put())) &&
               !gpu::Failed(device->CreateRenderTargetView(texture, &target, sliceTarget.Put()));
        if (!made)
            return;
        device->UpdateSubresource(texture, 0, nullptr, moments.data(), kSize * 8u, 0);
        slice = {sliceView, sliceTarget};
    }
};

// Times work under a pass timer, so that any scopes inside it report their own medians too
// (as counters named by their paths) beside the whole work's median_ms.
template <typename Work>
void TimeWithScopes(benchmark::State& state, const Work& work)
{
    gpu::PassTimer timer;
    std::vector<double> times;
    std::map<std::string, std::vector<double>> scopes;
    for (auto _ : state)
    {
        timer.Start();
        const auto start = std::chrono::steady_clock::now();
        work();
        glFinish();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        timer.Stop();
        for (const gpu::PassTimer::Total& total : timer.Totals())
            scopes[total.path].push_back(total.self);
    }
    state.counters["median_ms"] = benchtest::Median(times);
    for (const auto& scope : scopes)
        state.counters[scope.first] = benchtest::Median(scope.second);
}

// Arg: the box along both axes (the show mostly blurs 5 texels wide, up to 21 indoors).
void BM_SlidingBlur(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.core)
        return state.SkipWithError("no device");
    PostProcess post(s.core);
    std::unique_ptr<SlidingBoxBlur> blur(SlidingBoxBlur::Create(s.core->m_device, &post, kSize));
    ShadowTexture map(s.core->m_device);
    if (!blur || !map.made)
        return state.SkipWithError("no sliding blur");
    const int box = static_cast<int>(state.range(0));
    TimeWithScopes(state, [&] { blur->Blur(&map.slice, &map.slice, box, box); });
}
BENCHMARK(BM_SlidingBlur)->Arg(5)->Arg(21)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The mip chain of the visible slice, as a shadow map makes it after its last split.
void BM_ShadowMips(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.core)
        return state.SkipWithError("no device");
    ShadowTexture map(s.core->m_device);
    if (!map.made)
        return state.SkipWithError("no shadow texture");
    TimeWithScopes(state, [&] { s.core->m_device->GenerateMips(map.mipView); });
}
BENCHMARK(BM_ShadowMips)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
