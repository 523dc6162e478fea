// Shared set-up of the volume GPU tests: the texture tests' Core with the repository's shader
// folder, a float frame target pushed as Core's current render target, volume and
// transfer-function textures made from values, a model that draws nothing, and a check that a
// test caused no GL error.
#pragma once

#include "core/CoreExc.h"
#include "core/effect/Effect.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/TextureWithViews.h"
#include "effects/volume/TransferFunction.h"
#include "platform/gpu/Views.h"
#include "scene/Model.h"
#include "tests/core/texture/CoreFixture.h"

#include <epoxy/gl.h>

#include <iostream>
#include <vector>

// A model that draws nothing and has no geometry of its own.
class EmptyModel : public Model
{
public:
    EmptyModel() : Model(Core::Instance, "empty", kBox, false, nullptr) {}
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override {}

private:
    static constexpr float kBox[6] = {0, 0, 0, 0, 0, 0};
};

class VolumeFixture : public CoreFixture
{
protected:
    static void SetUpTestSuite()
    {
        CoreFixture::SetUpTestSuite();
        Effect::EngineCore = Core::Instance;
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
    }
    static void TearDownTestSuite()
    {
        Effect::EngineCore = nullptr;
        CoreFixture::TearDownTestSuite();
        Core::Instance = nullptr;
    }
    void SetUp() override
    {
        CoreFixture::SetUp();
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "log of the failed test:\n" << m_log;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the test caused a GL error";
        EXPECT_TRUE(Effect::Registry.empty()) << "a test left an effect registered";
        ReleaseFrame();
        Core::Instance->m_device->ClearState();
        CoreFixture::TearDown();
    }

    static Core* TheCore() { return Core::Instance; }
    static gpu::Device* Device() { return Core::Instance->m_device; }

    // An RGBA32F frame of the back buffer's size (or width × height) cleared to color, made
    // Core's current target together with Core's depth buffer cleared to depth, with a viewport
    // over it.
    void PushFrame(const float color[4], float depth, gpu::Format format = gpu::Format::R32G32B32A32_FLOAT,
                   uint32_t width = 0, uint32_t height = 0)
    {
        CoreTexture2D* back = TheCore()->GetBackBuffer();
        m_frameWidth = width ? width : back->m_width;
        m_frameHeight = height ? height : back->m_height;
        back->Release();
        Texture2DRequest request;
        request.width = m_frameWidth;
        request.height = m_frameHeight;
        request.format = format;
        request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        CreateTexture2DWithViews(TheCore(), request, &m_frame, {&m_frameView, &m_frameTarget});
        Device()->ClearRenderTargetView(m_frameTarget, color);
        Device()->ClearDepthStencilView(TheCore()->m_defaultDepthStencilView, gpu::ClearFlag::Depth, depth, 0);
        TheCore()->PushRenderTarget(m_frameTarget);
        TheCore()->ApplyRenderTargets();
        const gpu::Viewport vp{0, 0, float(m_frameWidth), float(m_frameHeight), 0, 1};
        Device()->RSSetViewports(1, &vp);
    }

    void ReleaseFrame()
    {
        if (!m_frame)
            return;
        TheCore()->PopRenderTarget();
        gpu::SafeRelease(m_frameView);
        gpu::SafeRelease(m_frameTarget);
        m_frame->Release();
        m_frame = nullptr;
    }

    std::vector<float> ReadFrame() { return Read<float>(m_frame->m_texture, 0); }
    std::vector<uint16_t> ReadHalfFrame() { return Read<uint16_t>(m_frame->m_texture, 0); }
    const float* Pixel(const std::vector<float>& frame, uint32_t x, uint32_t y) const
    {
        return &frame[(size_t(y) * m_frameWidth + x) * 4];
    }

    // A side³ R32_FLOAT volume holding value everywhere, or the values given (x fastest).
    static CoreTexture3D* MakeVolume(uint32_t side, const std::vector<float>& values)
    {
        CoreTexture3D* volume = new CoreTexture3D();
        volume->m_core = TheCore();
        volume->m_width = volume->m_height = volume->m_depth = volume->m_cubeSide = side;
        volume->m_format = gpu::Format::R32_FLOAT;
        volume->m_mipLevels = 1;
        volume->m_bindFlags = gpu::Bind::ShaderResource;
        EXPECT_EQ(volume->CreateResource(values.data()), 0);
        return volume;
    }

    // The RGBA8 table of tf as a 1D texture.
    static CoreTexture1D* MakeTransfer(const TransferFunction& tf)
    {
        std::vector<uint8_t> table(TransferFunction::TableBytes);
        tf.ToRGBA8(table.data());
        const void* data[1] = {table.data()};
        CoreTexture1D* texture = nullptr;
        EXPECT_EQ(TheCore()->CreateTexture1D(data, TransferFunction::TableSize, gpu::Format::R8G8B8A8_UNORM, &texture),
                  0);
        return texture;
    }

    CoreTexture2D* m_frame = nullptr;
    gpu::RenderTargetView* m_frameTarget = nullptr;
    gpu::ShaderResourceView* m_frameView = nullptr;
    uint32_t m_frameWidth = 0;
    uint32_t m_frameHeight = 0;
};
