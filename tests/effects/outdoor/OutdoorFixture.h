// Shared set-up of the outdoor and flame GPU tests: the effect tests' window and Core with the
// project's own effect files, a private data tree (the tests run from its "work" folder, so the
// show's "..\textures\..." paths find the small frames written there), a colour and depth target
// pushed as the Core's current views, a camera broadcast, texel probes and a GL error check.
#pragma once

#include "core/math/CoreCamera.h"
#include "core/texture/Texture.h"
#include "platform/gpu/GlslProgram.h"
#include "tests/core/effect/EffectFixture.h"
#include "tests/core/files/ImageFixtures.h"
#include "tests/platform/gpu/GpuTestContext.h"

#include <epoxy/gl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class OutdoorFixture : public EffectFixture
{
protected:
    static constexpr uint32_t Size = 64;
    using Texel = std::array<float, 4>;

    static void SetUpTestSuite()
    {
        EffectFixture::SetUpTestSuite();
        s_savedDirectory = std::filesystem::current_path();
        s_root = s_folder / "data";
        std::filesystem::create_directories(s_root / "work");
        std::filesystem::create_directories(s_root / "textures" / "waveanim");
        std::filesystem::create_directories(s_root / "textures" / "flame");
        std::filesystem::current_path(s_root / "work");
    }
    static void TearDownTestSuite()
    {
        std::filesystem::current_path(s_savedDirectory);
        EffectFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        EffectFixture::SetUp();
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        Texture::TextureFolder = "..\\textures\\";
        glGetError();
        MakeTarget(&m_colour, Size, Size);
        gpu::Texture2DDesc desc;
        desc.width = desc.height = Size;
        desc.format = gpu::Format::D32_FLOAT;
        desc.bindFlags = gpu::Bind::DepthStencil;
        ASSERT_EQ(Device()->CreateTexture2D(desc, nullptr, &m_depthTexture), gpu::kOk);
        ASSERT_EQ(Device()->CreateDepthStencilView(m_depthTexture, nullptr, &m_depth), gpu::kOk);
        Core::Instance->PushRenderTarget(m_colour.rtv);
        Core::Instance->PushDepthStencil(m_depth);
    }
    void TearDown() override
    {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        Core::Instance->PopRenderTarget();
        Core::Instance->PopDepthStencil();
        Core::Instance->ApplyRenderTargets();
        gpu::SafeRelease(m_depth);
        gpu::SafeRelease(m_depthTexture);
        Effect::ShaderFolder = s_folder.string() + "/";
        EffectFixture::TearDown();
    }

    // An uncompressed 32-bit TGA of one colour (bytes r, g, b, a), under any file name: the
    // readers go by content.
    static void WriteImage(const std::filesystem::path& path, uint16_t width, uint16_t height,
                           const std::array<uint8_t, 4>& rgba)
    {
        fixtures::TgaSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitsPerPixel = 32;
        for (int i = 0; i < width * height; ++i)
            spec.pixels.insert(spec.pixels.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
        std::ofstream(path, std::ios::binary) << fixtures::MakeTga(spec);
    }

    // Clears the target to `clear` and the depth to 1, binds both with a viewport over them.
    void BeginFrame(const Texel& clear = {0, 0, 0, 0})
    {
        Device()->ClearRenderTargetView(m_colour.rtv, clear.data());
        Device()->ClearDepthStencilView(m_depth, gpu::ClearFlag::Depth, 1.0f, 0);
        Core::Instance->ApplyRenderTargets();
        const gpu::Viewport vp{0, 0, float(Size), float(Size), 0, 1};
        Device()->RSSetViewports(1, &vp);
    }

    // A camera at eye looking at `at`, broadcast to every registered effect with no lights.
    void LookFrom(const Vec3& eye, const Vec3& at, float fovY = 1.5707964f, float zFar = 60000.0f)
    {
        m_camera.SetPerspective(fovY, 1.0f, 1.0f, zFar);
        m_camera.LookAt(eye, at, Vec3(0, 1, 0));
        Effect::SetSharedVariables(&m_camera, nullptr, nullptr, nullptr, 0, nullptr, 0, Vec3(0, 0, 0));
    }

    // A flat quad drawn with a plain program in whatever blend, depth and rasterizer states are
    // set: what a model whose effect sets none of them would get.
    static void DrawQuad(const gputest::QuadParams& params)
    {
        const uint32_t program = gpu::LinkGlslProgram(Device(), gputest::kQuadVs, nullptr, gputest::kColorPs, nullptr);
        ASSERT_NE(program, 0u);
        gpu::BufferDesc desc;
        desc.byteWidth = sizeof(params);
        desc.bindFlags = gpu::Bind::ConstantBuffer;
        gpu::SubresourceData data{&params, 0, 0};
        gpu::Buffer* constants = nullptr;
        ASSERT_EQ(Device()->CreateBuffer(desc, &data, &constants), gpu::kOk);
        Device()->UseProgram(program);
        Device()->SetConstantBuffers(0, 1, &constants);
        Device()->IASetInputLayout(nullptr);
        Device()->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleStrip);
        Device()->Draw(4, 0);
        Device()->UseProgram(0);
        gpu::DeleteGlslProgram(Device(), program);
        gpu::SafeRelease(constants);
    }

    std::vector<float> Pixels() { return ReadFloats(m_colour.texture); }
    static Texel At(const std::vector<float>& pixels, uint32_t x, uint32_t y)
    {
        const float* p = &pixels[(y * Size + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    Target m_colour;
    gpu::Texture2D* m_depthTexture = nullptr;
    gpu::DepthStencilView* m_depth = nullptr;
    CoreCamera m_camera;
    static std::filesystem::path s_root;
    static std::filesystem::path s_savedDirectory;
};
inline std::filesystem::path OutdoorFixture::s_root;
inline std::filesystem::path OutdoorFixture::s_savedDirectory;
