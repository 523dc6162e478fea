// Shared set-up of the GPU tests: one window with a device and swap chain for the whole test
// binary, plus small helpers to make programs, targets and read texels back. A test fails on
// any GL error it causes.
#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/GlslProgram.h"
#include "platform/gpu/SwapChain.h"
#include "platform/window/Window.h"
#include "tests/platform/gpu/GlErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gputest
{
constexpr uint32_t kWindowWidth = 96;
constexpr uint32_t kWindowHeight = 64;

class GpuTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartGlErrorCapture();
        std::string error;
        s_window = platform::Window::Create("Vesk", kWindowWidth, kWindowHeight, false, &error).release();
        ASSERT_NE(s_window, nullptr) << error;
        gpu::SwapChainDesc desc;
        desc.width = kWindowWidth;
        desc.height = kWindowHeight;
        std::string reason;
        ASSERT_EQ(gpu::Device::CreateDeviceAndSwapChain(s_window->Handle(), desc, &s_device, &s_chain, &reason),
                  gpu::kOk)
            << reason;
    }

    static void TearDownTestSuite()
    {
        gpu::SafeRelease(s_chain);
        gpu::SafeRelease(s_device);
        delete s_window;
        s_window = nullptr;
        ExpectNoGlErrors();
    }

    void TearDown() override
    {
        if (s_device)
            s_device->ClearState();
        ExpectNoGlErrors();
    }

    static uint32_t Program(const char* vs, const char* gs, const char* ps)
    {
        std::string log;
        const uint32_t p = gpu::LinkGlslProgram(s_device, vs, gs, ps, &log);
        EXPECT_NE(p, 0u) << log;
        return p;
    }

    struct Target
    {
        gpu::Texture2D* texture = nullptr;
        gpu::RenderTargetView* rtv = nullptr;
        gpu::ShaderResourceView* srv = nullptr;
        ~Target()
        {
            gpu::SafeRelease(srv);
            gpu::SafeRelease(rtv);
            gpu::SafeRelease(texture);
        }
    };

    static void MakeTarget(Target* t, uint32_t width, uint32_t height, gpu::Format format)
    {
        gpu::Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        ASSERT_EQ(s_device->CreateTexture2D(desc, nullptr, &t->texture), gpu::kOk) << s_device->LastReason();
        ASSERT_EQ(s_device->CreateRenderTargetView(t->texture, nullptr, &t->rtv), gpu::kOk) << s_device->LastReason();
        ASSERT_EQ(s_device->CreateShaderResourceView(t->texture, nullptr, &t->srv), gpu::kOk) << s_device->LastReason();
    }

    // A 3D render texture (texels: its initial data, or null) and a target view over every slice.
    static gpu::Texture3D* MakeVolume(uint32_t width, uint32_t height, uint32_t depth, gpu::Format format,
                                      const gpu::SubresourceData* texels, gpu::RenderTargetView** rtv)
    {
        gpu::Texture3DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.format = format;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        gpu::Texture3D* volume = nullptr;
        EXPECT_EQ(s_device->CreateTexture3D(desc, texels, &volume), gpu::kOk) << s_device->LastReason();
        EXPECT_EQ(s_device->CreateRenderTargetView(volume, nullptr, rtv), gpu::kOk) << s_device->LastReason();
        return volume;
    }

    static void SetViewport(uint32_t width, uint32_t height)
    {
        const gpu::Viewport vp{0, 0, float(width), float(height), 0, 1};
        s_device->RSSetViewports(1, &vp);
    }

    template <typename T>
    static std::vector<T> Read(gpu::Resource* resource, uint32_t subresource)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(s_device->ReadSubresource(resource, subresource, &bytes), gpu::kOk);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }

    // A constant buffer holding the bytes of value.
    template <typename T>
    static gpu::Buffer* Constants(const T& value)
    {
        gpu::BufferDesc desc;
        desc.byteWidth = sizeof(T);
        desc.bindFlags = gpu::Bind::ConstantBuffer;
        gpu::SubresourceData data{&value, 0, 0};
        gpu::Buffer* b = nullptr;
        EXPECT_EQ(s_device->CreateBuffer(desc, &data, &b), gpu::kOk);
        return b;
    }

    static platform::Window* s_window;
    static gpu::Device* s_device;
    static gpu::SwapChain* s_chain;
};

inline platform::Window* GpuTest::s_window = nullptr;
inline gpu::Device* GpuTest::s_device = nullptr;
inline gpu::SwapChain* GpuTest::s_chain = nullptr;

// A rectangle in normalised device coordinates at depth z, filled with a colour: the vertex
// program makes a clockwise (Direct3D front-facing) strip of four vertices.
struct QuadParams
{
    float rect[4]; // x0, y0, x1, y1 (y up)
    float color[4];
    float z = 0.0f;
    float pad[3] = {};
};

inline const char* kQuadVs = R"(#version 450
layout(std140, binding = 0) uniform Params { vec4 rect; vec4 color; float z; };
void main()
{
    vec2 corners[4] = vec2[4](vec2(rect.x, rect.w), vec2(rect.z, rect.w), vec2(rect.x, rect.y), vec2(rect.z, rect.y));
    gl_Position = vec4(corners[gl_VertexID], z, 1.0);
})";

inline const char* kColorPs = R"(#version 450
layout(std140, binding = 0) uniform Params { vec4 rect; vec4 color; float z; };
layout(location = 0) out vec4 outColor;
void main() { outColor = color; })";

// One triangle over the whole target, for passes that compute per pixel.
inline const char* kFullscreenVs = R"(#version 450
void main()
{
    vec2 p = vec2((gl_VertexID >> 1) * 4.0 - 1.0, (gl_VertexID & 1) * 4.0 - 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";
} // namespace gputest
