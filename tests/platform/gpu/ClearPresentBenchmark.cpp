// Frame cost of the GPU layer against raw GL: clear an sRGB 1280x720 back buffer and its depth,
// blit it flipped to the window and swap, once through Device/SwapChain and once with the same
// GL calls written by hand, in one process on one context.
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Setup
{
    std::unique_ptr<platform::Window> window;
    gpu::Device* device = nullptr;
    gpu::SwapChain* chain = nullptr;
    gpu::Texture2D* back = nullptr;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::Texture2D* depth = nullptr;
    gpu::DepthStencilView* dsv = nullptr;

    Setup()
    {
        std::string error;
        window = platform::Window::Create("Vesk", kWidth, kHeight, false, &error);
        if (!window)
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        gpu::SwapChainDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        gpu::Device::CreateDeviceAndSwapChain(window->Handle(), desc, &device, &chain, &error);
        chain->GetBuffer(0, &back);
        device->CreateRenderTargetView(back, nullptr, &rtv);
        gpu::Texture2DDesc dd;
        dd.width = kWidth;
        dd.height = kHeight;
        dd.format = gpu::Format::R32_TYPELESS;
        dd.bindFlags = gpu::Bind::DepthStencil | gpu::Bind::ShaderResource;
        device->CreateTexture2D(dd, nullptr, &depth);
        gpu::DepthStencilViewDesc dsvDesc;
        dsvDesc.format = gpu::Format::D32_FLOAT;
        dsvDesc.viewDimension = gpu::DsvDimension::Texture2D;
        device->CreateDepthStencilView(depth, &dsvDesc, &dsv);
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};

// The same frame in raw GL, on objects of its own: an sRGB colour texture and a depth texture
// with a framebuffer each, and a UNORM view of the colour as the blit source.
struct RawFrame
{
    GLuint color = 0, view = 0, depth = 0, target = 0, depthTarget = 0, source = 0;

    RawFrame()
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        glTextureStorage2D(color, 1, GL_SRGB8_ALPHA8, kWidth, kHeight);
        glGenTextures(1, &view);
        glTextureView(view, GL_TEXTURE_2D, color, GL_RGBA8, 0, 1, 0, 1);
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
        glCreateFramebuffers(1, &target);
        glNamedFramebufferTexture(target, GL_COLOR_ATTACHMENT0, color, 0);
        glCreateFramebuffers(1, &depthTarget);
        glNamedFramebufferTexture(depthTarget, GL_DEPTH_ATTACHMENT, depth, 0);
        glNamedFramebufferDrawBuffer(depthTarget, GL_NONE);
        glCreateFramebuffers(1, &source);
        glNamedFramebufferTexture(source, GL_COLOR_ATTACHMENT0, view, 0);
        glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0);
    }
    ~RawFrame()
    {
        const GLuint framebuffers[3] = {target, depthTarget, source};
        glDeleteFramebuffers(3, framebuffers);
        const GLuint textures[3] = {color, view, depth};
        glDeleteTextures(3, textures);
    }
    void Run(SDL_Window* window)
    {
        const float one = 1.0f;
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glClearNamedFramebufferfv(target, GL_COLOR, 0, kBackground);
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(depthTarget, GL_DEPTH, 0, &one);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glBlitNamedFramebuffer(source, 0, 0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        SDL_GL_SwapWindow(window);
    }
};

// Each iteration runs one frame through the layer and one in raw GL, timed apart, so drift of
// the machine falls on both alike. Counters: milliseconds per frame of each and the overhead.
void BM_ClearPresentLayerVsRawGl(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.device)
    {
        state.SkipWithError("no device");
        return;
    }
    s.device->MakeCurrent();
    RawFrame raw;
    using Clock = std::chrono::steady_clock;
    double layerSeconds = 0.0, rawSeconds = 0.0;
    bool layerFirst = true;
    auto layerFrame = [&] {
        const auto t0 = Clock::now();
        s.device->ClearRenderTargetView(s.rtv, kBackground);
        s.device->ClearDepthStencilView(s.dsv, gpu::ClearFlag::Depth, 1.0f, 0);
        s.chain->Present(0, 0);
        layerSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    auto rawFrame = [&] {
        const auto t0 = Clock::now();
        raw.Run(s.window->Handle());
        rawSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        // The raw frame changed GL state behind the layer's back.
        s.device->InvalidateStateCache();
    };
    for (auto _ : state)
    {
        // Alternate which frame goes first, so that neither always follows the other's swap.
        if (layerFirst)
            layerFrame(), rawFrame();
        else
            rawFrame(), layerFrame();
        layerFirst = !layerFirst;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["layer_ms"] = layerSeconds * 1000.0 / frames;
    state.counters["raw_gl_ms"] = rawSeconds * 1000.0 / frames;
    state.counters["overhead_pct"] = (layerSeconds / rawSeconds - 1.0) * 100.0;
}

BENCHMARK(BM_ClearPresentLayerVsRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(6.0);
} // namespace

BENCHMARK_MAIN();
