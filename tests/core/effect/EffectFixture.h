// Shared set-up of the effect tests: the texture tests' window and Core (also the registry's
// engine core), a private shader folder the tests write effect files into, and helpers to make
// float targets, bind them for full-screen passes and read texels back.
#pragma once

#include "core/effect/Effect.h"
#include "platform/gpu/FormatInfo.h"
#include "tests/core/texture/CoreFixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class EffectFixture : public CoreFixture
{
protected:
    static void SetUpTestSuite()
    {
        CoreFixture::SetUpTestSuite();
        Effect::EngineCore = Core::Instance;
        s_folder = std::filesystem::temp_directory_path() / ("vesk-effects-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        Effect::ShaderFolder = s_folder.string() + "/";
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(s_folder);
        Effect::EngineCore = nullptr;
        CoreFixture::TearDownTestSuite();
        Core::Instance = nullptr;
    }
    void TearDown() override
    {
        EXPECT_TRUE(Effect::Registry.empty()) << "a test left an effect registered";
        Device()->ClearState();
        CoreFixture::TearDown();
    }

    static gpu::Device* Device() { return Core::Instance->m_device; }

    static void WriteShader(const std::string& name, const std::string& text)
    {
        std::ofstream(s_folder / name, std::ios::binary) << text;
    }

    struct Target
    {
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
    static void MakeTarget(Target* t, uint32_t width, uint32_t height,
                           gpu::Format format = gpu::Format::R32G32B32A32_FLOAT, const void* texels = nullptr,
                           uint32_t arraySize = 1)
    {
        gpu::Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.arraySize = arraySize;
        desc.format = format;
        desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
        std::vector<gpu::SubresourceData> data(arraySize,
                                               gpu::SubresourceData{texels, width * gpu::BytesPerTexel(format), 0});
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
        Device()->IASetInputLayout(nullptr);
        Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    }

    static std::vector<float> ReadFloats(gpu::Resource* resource) { return Read<float>(resource, 0); }

    static std::filesystem::path s_folder;
};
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
