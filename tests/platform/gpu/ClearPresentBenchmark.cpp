// Frame cost of the GPU layer against raw GL: clear an sRGB 1280x720 back buffer and its depth,
// blit it flipped to the window and swap, once through Device/SwapChain and once with the same
// GL calls written by hand, in one process on one context. And what clearing a float scene
// target and its depth costs before a full-screen draw into both: cleared through framebuffers
// of their own, through the one the draw uses but carried out before it (flushed, as when other
// targets are drawn in between), or through the draw's and joining it.
#include "platform/gpu/Device.h"
#include "platform/gpu/GlslProgram.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Window.h"
#include "tests/bench/Median.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

GLuint NewTexture(GLenum format)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, kWidth, kHeight);
    return texture;
}

// A framebuffer drawing into color and depth, where given.
GLuint NewFramebuffer(GLuint color, GLuint depth)
{
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    if (color)
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    else
        glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    if (depth)
        glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, depth, 0);
    return framebuffer;
}

// The same frame in raw GL, on objects of its own: an sRGB colour texture and a depth texture
// with a framebuffer each, and a UNORM view of the colour as the blit source.
struct RawFrame
{
    GLuint color = 0, view = 0, depth = 0, target = 0, depthTarget = 0, source = 0;

    RawFrame()
    {
        color = NewTexture(GL_SRGB8_ALPHA8);
        glGenTextures(1, &view);
        glTextureView(view, GL_TEXTURE_2D, color, GL_RGBA8, 0, 1, 0, 1);
        depth = NewTexture(GL_DEPTH_COMPONENT32F);
        target = NewFramebuffer(color, 0);
        depthTarget = NewFramebuffer(0, depth);
        source = NewFramebuffer(view, 0);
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

// A 1280x720 RGBA32F target and a D32F depth, each with a framebuffer of its own and both in a
// third, and a program that covers the target at depth 0.5.
struct SceneTargets
{
    GLuint color = 0, depth = 0, colorOnly = 0, depthOnly = 0, both = 0, vao = 0, program = 0;

    explicit SceneTargets(gpu::Device* device)
    {
        color = NewTexture(GL_RGBA32F);
        depth = NewTexture(GL_DEPTH_COMPONENT32F);
        colorOnly = NewFramebuffer(color, 0);
        depthOnly = NewFramebuffer(0, depth);
        both = NewFramebuffer(color, depth);
        glCreateVertexArrays(1, &vao);
        std::string log;
        program = gpu::LinkGlslProgram(device, R"(#version 450
            void main()
            {
                vec2 p = vec2((gl_VertexID >> 1) * 4.0 - 1.0, (gl_VertexID & 1) * 4.0 - 1.0);
                gl_Position = vec4(p, 0.5, 1.0);
            })",
                                       nullptr, R"(#version 450
            layout(location = 0) out vec4 o;
            void main() { o = vec4(gl_FragCoord.xy, 1.0, 1.0); })",
                                       &log);
        if (!program)
            std::fprintf(stderr, "%s\n", log.c_str());
    }
    ~SceneTargets()
    {
        const GLuint framebuffers[3] = {colorOnly, depthOnly, both};
        glDeleteFramebuffers(3, framebuffers);
        const GLuint textures[2] = {color, depth};
        glDeleteTextures(2, textures);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    // Clears both, through their own framebuffers or the draw's, then draws; flushBetween carries
    // the clears out before the draw is made.
    void Run(bool ownFramebuffers, bool flushBetween = false)
    {
        const float zero[4] = {0, 0, 0, 0};
        const float one = 1.0f;
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(ownFramebuffers ? colorOnly : both, GL_COLOR, 0, zero);
        glClearNamedFramebufferfv(ownFramebuffers ? depthOnly : both, GL_DEPTH, 0, &one);
        if (flushBetween)
            glFlush();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, both);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
};

// Median milliseconds of the clears and the draw in the three ways, alternating in one loop.
void BM_SceneClearThenDraw(benchmark::State& state)
{
    Setup& s = Shared();
    if (!s.device)
        return state.SkipWithError("no device");
    s.device->MakeCurrent();
    SceneTargets scene(s.device);
    if (!scene.program)
        return state.SkipWithError("the program does not link");
    using Clock = std::chrono::steady_clock;
    std::vector<double> times[3];
    for (auto _ : state)
        for (int own = 0; own < 3; ++own)
        {
            const auto t0 = Clock::now();
            scene.Run(own == 1, own == 2);
            times[own].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    state.counters["own_framebuffers_ms"] = benchtest::Median(times[1]);
    state.counters["draw_framebuffer_ms"] = benchtest::Median(times[0]);
    state.counters["draw_framebuffer_flushed_ms"] = benchtest::Median(times[2]);
    s.device->InvalidateStateCache();
}
BENCHMARK(BM_SceneClearThenDraw)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);
} // namespace

BENCHMARK_MAIN();
