// Shared set-up of the effect tests: a window with one Core (Core::Instance and the registry's
// engine core), the log captured, a private shader folder the tests write effect files into,
// and helpers to make float targets, draw full-screen passes and read texels back.
#pragma once

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/Effect.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class EffectFixture : public ::testing::Test
{
protected:
    // The window and Core are built once per suite and shared by all its tests. Per test, only the
    // log sink is set and the registry checked.
    static void SetUpTestSuite()
    {
        std::string error;
        // The fixture owns the released raw window and deletes it in TearDownTestSuite, after the
        // Core.
        s_window = platform::Window::Create("Vesk", 64, 48, false, &error).release();
        ASSERT_NE(s_window, nullptr) << error;
        ASSERT_EQ(Core::Create(s_window, true, &Core::Instance), 0);
        Effect::EngineCore = Core::Instance;
        // The pid keeps test processes running at the same time from sharing a shader folder.
        s_folder = std::filesystem::temp_directory_path() / ("vesk-effects-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        // The trailing slash lets file names be appended directly.
        Effect::ShaderFolder = s_folder.string() + "/";
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(s_folder);
        // EngineCore is cleared before the Core is released, so it never points at a freed Core.
        Effect::EngineCore = nullptr;
        Core::Instance->Release();
        Core::Instance = nullptr;
        delete s_window;
        s_window = nullptr;
    }
    void SetUp() override
    {
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.append(text, length); });
    }
    void TearDown() override
    {
        // Each test must release every effect it got, or the next test starts with a non-empty
        // registry.
        EXPECT_TRUE(Effect::Registry.empty()) << "a test left an effect registered";
        // Bindings left by one test are cleared so they cannot affect the next one.
        Device()->ClearState();
        CoreLog::SetSink(nullptr);
    }

    static gpu::Device* Device() { return Core::Instance->m_device; }

    static void WriteShader(const std::string& name, const std::string& text)
    {
        std::ofstream(s_folder / name, std::ios::binary) << text;
    }

    struct Target
    {
        // The views are released before the texture they were made from, and copying is deleted so
        // no resource is released twice.
        gpu::Texture2D* texture = nullptr;
        gpu::RenderTargetView* rtv = nullptr;
        gpu::ShaderResourceView* srv = nullptr;
        Target() = default;
        Target(const Target&) = delete;
        ~Target()
        {
            gpu::SafeRelease(srv);
            gpu::SafeRelease(rtv);
            gpu::SafeRelease(texture);
        }
    };

    // A render texture, optionally filled with texels (row by row, its format's bytes).
    static void MakeTarget(Target* t, uint32_t width, uint32_t height, gpu::Format format = gpu::Format::R32G32B32A32_FLOAT,
                           const void* texels = nullptr, uint32_t arraySize = 1)
    {
        gpu::Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.arraySize = arraySize;
        desc.format = format;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        // Every array slice gets the same texels. The row pitch is the width times the format's
        // texel size, for example 64 × 16 = 1024 bytes for RGBA32F. Data is passed only when
        // texels are given.
        std::vector<gpu::SubresourceData> data(arraySize, gpu::SubresourceData{texels, width * gpu::BytesPerTexel(format), 0});
        ASSERT_EQ(Device()->CreateTexture2D(desc, texels ? data.data() : nullptr, &t->texture), gpu::kOk);
        ASSERT_EQ(Device()->CreateRenderTargetView(t->texture, nullptr, &t->rtv), gpu::kOk);
        ASSERT_EQ(Device()->CreateShaderResourceView(t->texture, nullptr, &t->srv), gpu::kOk);
    }

    // Binds the target alone with a viewport over it and clears it to 0.
    static void Bind(const Target& t, uint32_t width, uint32_t height)
    {
        const float zero[4] = {0, 0, 0, 0};
        Device()->ClearRenderTargetView(t.rtv, zero);
        Device()->OMSetRenderTargets(1, &t.rtv, nullptr);
        const gpu::Viewport vp{0, 0, float(width), float(height), 0, 1};
        Device()->RSSetViewports(1, &vp);
        // No input layout: the vertex shader builds positions from the vertex index, as
        // kFullScreenHlsl does.
        Device()->IASetInputLayout(nullptr);
        Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    }

    static std::vector<float> ReadFloats(gpu::Resource* resource)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Device()->ReadSubresource(resource, 0, &bytes), gpu::kOk);
        // The bytes are read as 4-byte floats, so this suits float formats such as
        // R32G32B32A32_FLOAT.
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    static platform::Window* s_window;
    static std::filesystem::path s_folder;
    std::string m_log;
};
// Inline static definitions in the header give every test file that includes it one shared
// definition.
inline platform::Window* EffectFixture::s_window = nullptr;
inline std::filesystem::path EffectFixture::s_folder;

// A full-screen triangle from the vertex index, with texture coordinates running as Direct3D's.
inline const char* const kFullScreenHlsl = R"(
struct FullScreenVertex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
FullScreenVertex VSFull(uint id : SV_VertexID)
{
    FullScreenVertex o;
    float2 corner = float2((id << 1) & 2, id & 2);
    o.pos = float4(corner * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = corner;
    return o;
}
)";
