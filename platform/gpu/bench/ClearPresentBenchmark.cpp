// Frame cost of the GPU layer against raw GL: clear an sRGB 1280x720 back buffer and its depth,
// blit it flipped to the window and swap, once through Device/SwapChain and once with the same
// GL calls written by hand, in one process on one context.
#include "platform/gpu/Device.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
// The back buffer, the depth texture and the raw path's textures all use this size, so both paths
// clear and blit the same pixels.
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

// A function-local static: the window, device and views are made by the first benchmark that runs
// and shared by every later one, so both paths draw through one context.
Setup& Shared()
{
    static Setup setup;
    return setup;
}

const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};

void BM_ClearPresentThroughLayer(benchmark::State& state)
{
    Setup& s = Shared();
    // Setup leaves device null when the window cannot be made.
    if (!s.device)
    {
        state.SkipWithError("no device");
        return;
    }
    s.device->MakeCurrent();
    // Makes the device forget the GL state it believes is bound, since the raw benchmark may
    // already have run on the same context.
    s.device->InvalidateStateCache();
    for (auto _ : state)
    {
        s.device->ClearRenderTargetView(s.rtv, kBackground);
        s.device->ClearDepthStencilView(s.dsv, gpu::ClearFlag::Depth, 1.0f, 0);
        s.chain->Present(0, 0);
    }
}

void BM_ClearPresentRawGl(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.device)
    {
        state.SkipWithError("no device");
        return;
    }
    s.device->MakeCurrent();
    GLuint color = 0, view = 0, depth = 0, target = 0, depthTarget = 0, source = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_SRGB8_ALPHA8, kWidth, kHeight);
    // glGenTextures, not glCreateTextures: a texture view needs a name that was never bound. The
    // RGBA8 view of the sRGB storage lets the blit copy bytes without conversion.
    glGenTextures(1, &view);
    glTextureView(view, GL_TEXTURE_2D, color, GL_RGBA8, 0, 1, 0, 1);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
    glCreateFramebuffers(1, &target);
    glNamedFramebufferTexture(target, GL_COLOR_ATTACHMENT0, color, 0);
    glCreateFramebuffers(1, &depthTarget);
    glNamedFramebufferTexture(depthTarget, GL_DEPTH_ATTACHMENT, depth, 0);
    // A framebuffer that holds only depth draws to no color buffer.
    glNamedFramebufferDrawBuffer(depthTarget, GL_NONE);
    glCreateFramebuffers(1, &source);
    glNamedFramebufferTexture(source, GL_COLOR_ATTACHMENT0, view, 0);
    glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0);
    SDL_Window* window = s.window->Handle();
    const float one = 1.0f;
    for (auto _ : state)
    {
        // Enabled for the clear, so the linear color is stored sRGB-encoded, and disabled for the
        // blit, so the window receives the stored bytes.
        glEnable(GL_FRAMEBUFFER_SRGB);
        glClearNamedFramebufferfv(target, GL_COLOR, 0, kBackground);
        glClearNamedFramebufferfv(depthTarget, GL_DEPTH, 0, &one);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Destination y runs from kHeight to 0, which flips the image the same way the swap
        // chain's blit does.
        glBlitNamedFramebuffer(source, 0, 0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }
    // Leaves sRGB writes enabled as the loop's clears had them, deletes what this run made, and
    // has the device forget the GL state changed behind its back.
    glEnable(GL_FRAMEBUFFER_SRGB);
    const GLuint framebuffers[3] = {target, depthTarget, source};
    glDeleteFramebuffers(3, framebuffers);
    const GLuint textures[3] = {color, view, depth};
    glDeleteTextures(3, textures);
    s.device->InvalidateStateCache();
}

// Alternate the two so that drift of the machine falls on both.
BENCHMARK(BM_ClearPresentRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Real time, because the GPU's work and the wait inside the swap do not count as this thread's CPU
// time; each run lasts at least 2 seconds.
BENCHMARK(BM_ClearPresentThroughLayer)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClearPresentRawGl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClearPresentThroughLayer)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
