#include "lighting/ShadowMap.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "effects/screen/PostProcess.h"
#include "effects/screen/SlidingBoxBlur.h"
#include "lighting/ShadowSplits.h"
#include "platform/gpu/PassTimer.h"

namespace
{
// What an empty slice holds: the blur and the shadow test read it as "no occluder".
const float kClearValue[4] = {0.5f, 1.0f, 0.0f, 0.0f};

void Check(gpu::Result hr, const char* what)
{
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create %s, HRESULT = %x", what, static_cast<unsigned>(hr));
        throw CoreDirectXExc("Shadow map creation failed!");
    }
}
} // namespace

ShadowMap::ShadowMap(Core* core, int size, int splitCount) : m_splitCount(splitCount), m_size(size), m_core(core)
{
    if (splitCount < 1 || splitCount > MaxSplits || size < 1)
        throw CoreInvalidParameter("A shadow map takes 1 to 4 splits of at least one texel");
    m_shadowViewport = gpu::Viewport{0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1};
    // A throw leaves the members made so far to release themselves.
    m_postProcess = std::make_unique<PostProcess>(core);
    CreateDepthBuffer();
    CreateTextureArray();
    m_slidingBlur.reset(SlidingBoxBlur::Create(core->m_device, m_postProcess.get(), size));
}

ShadowMap::~ShadowMap() = default;

void ShadowMap::CreateDepthBuffer()
{
    if (m_core->CreateTexture2D(nullptr, m_size, m_size, 1, 1, gpu::Format::D32_FLOAT, 0, 0, gpu::Usage::Default,
                                gpu::Bind::DepthStencil, 1, 0, m_depthTexture.Put()) != 0)
        throw CoreDirectXExc("Shadow map creation failed!");
    gpu::DepthStencilViewDesc desc;
    desc.format = m_depthTexture->m_format;
    desc.viewDimension = gpu::DsvDimension::Texture2D;
    Check(m_core->m_device->CreateDepthStencilView(m_depthTexture->m_texture, &desc, m_depthStencilView.Put()),
          "DepthStencilView");
}

void ShadowMap::CreateTextureArray()
{
    gpu::Texture2DDesc desc;
    desc.width = desc.height = static_cast<uint32_t>(m_size);
    desc.mipLevels = 0;
    desc.arraySize = static_cast<uint32_t>(m_splitCount) + 1;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    desc.miscFlags = gpu::Misc::GenerateMips;
    gpu::Device* device = m_core->m_device;
    Check(device->CreateTexture2D(desc, nullptr, m_textureArray.Put()), "the shadow texture array");
    gpu::Texture2DDesc created;
    m_textureArray->GetDesc(&created);
    m_mipLevels = created.mipLevels;

    gpu::ShaderResourceViewDesc view;
    view.format = desc.format;
    view.viewDimension = gpu::SrvDimension::Texture2DArray;
    view.mostDetailedMip = 0;
    view.mipLevels = m_mipLevels;
    view.firstArraySlice = 0;
    view.arraySize = static_cast<uint32_t>(m_splitCount);
    Check(device->CreateShaderResourceView(m_textureArray, &view, m_arrayView.Put()), "Shader Resource View");
    CreateSliceViews();
}

void ShadowMap::CreateSliceViews()
{
    gpu::Device* device = m_core->m_device;
    for (int i = 0; i <= m_splitCount; ++i)
    {
        TextureViewPair pair;
        gpu::RenderTargetViewDesc target;
        target.format = gpu::Format::R32G32_FLOAT;
        target.viewDimension = gpu::RtvDimension::Texture2DArray;
        target.mipSlice = 0;
        target.firstArraySlice = static_cast<uint32_t>(i);
        target.arraySize = 1;
        const gpu::Result targetResult =
            device->CreateRenderTargetView(m_textureArray, &target, &pair.m_renderTargetView);
        if (!gpu::Failed(targetResult))
        {
            gpu::ShaderResourceViewDesc view;
            view.format = gpu::Format::R32G32_FLOAT;
            view.viewDimension = gpu::SrvDimension::Texture2DArray;
            view.mostDetailedMip = 0;
            view.mipLevels = m_mipLevels;
            view.firstArraySlice = static_cast<uint32_t>(i);
            view.arraySize = 1;
            const gpu::Result viewResult =
                device->CreateShaderResourceView(m_textureArray, &view, &pair.m_shaderResourceView);
            // Owned from here whatever happens next.
            m_sliceTargets.emplace_back(pair.m_renderTargetView);
            m_sliceViews.emplace_back(pair.m_shaderResourceView);
            m_slices.push_back(pair);
            Check(viewResult, "Shader Resource View");
        }
        Check(targetResult, "RenderTargetView");
    }
}

void ShadowMap::Update(CoreCamera* viewCamera, CoreCamera* lightCamera)
{
    m_viewCamera = viewCamera;
    m_lightCamera = lightCamera;
    m_splitDistances = ShadowSplits::Distances(viewCamera->Near, viewCamera->Far, m_splitCount);
    ComputeSplitMatrices();
    const Vec4 boundaries = ShadowSplits::Boundaries(m_splitDistances, viewCamera->Near, viewCamera->Far);
    Effect::SetShadowVariables(m_splitViewProjections.data(), m_splitCount, boundaries, m_arrayView, lightCamera);
    uint32_t count = 1;
    m_savedViewport = gpu::Viewport{};
    m_core->m_device->RSGetViewports(&count, &m_savedViewport);
}

void ShadowMap::ComputeSplitMatrices()
{
    const size_t n = static_cast<size_t>(m_splitCount);
    m_cropScales.resize(n);
    m_splitProjections.resize(n);
    m_splitViewProjections.resize(n);
    const float border = 5.0f / static_cast<float>(m_size);
    const Matrix& lightView = m_lightCamera->View;
    const Matrix& lightProjection = m_lightCamera->Projection;
    for (size_t i = 0; i < n; ++i)
    {
        const ShadowSplits::Crop crop =
            ShadowSplits::SplitCrop(m_viewCamera->View, m_viewCamera->Projection, lightView, lightProjection,
                                    m_splitDistances[i], m_splitDistances[i + 1], border);
        m_cropScales[i] = {crop.scaleX, crop.scaleY};
        MatrixMultiply(&m_splitProjections[i], &lightProjection, &crop.matrix);
        MatrixMultiply(&m_splitViewProjections[i], &lightView, &m_splitProjections[i]);
    }
}

void ShadowMap::BeginSplit()
{
    Effect::SetViewProjection(m_lightCamera->View, m_splitProjections[m_currentSplit]);
    gpu::Device* device = m_core->m_device;
    gpu::RenderTargetView* target = m_slices[m_currentSplit].m_renderTargetView;
    device->OMSetRenderTargets(1, &target, m_depthStencilView);
    device->ClearRenderTargetView(target, kClearValue);
    device->ClearDepthStencilView(m_depthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    device->RSSetViewports(1, &m_shadowViewport);
}

bool ShadowMap::EndSplit()
{
    const std::pair<float, float> scale = m_cropScales[m_currentSplit];
    BlurSplit(&m_slices[m_currentSplit], &m_slices[m_splitCount], ShadowSplits::BlurTexelsPerScale * scale.first,
              ShadowSplits::BlurTexelsPerScale * scale.second);
    ++m_currentSplit;
    if (m_currentSplit < static_cast<uint32_t>(m_splitCount))
        return true;
    const gpu::PassTimer::Scope timing("shadow mips");
    gpu::Device* device = m_core->m_device;
    device->GenerateMips(m_arrayView);
    m_currentSplit = 0;
    device->RSSetViewports(1, &m_savedViewport);
    return false;
}

void ShadowMap::BlurSplit(TextureViewPair* slice, TextureViewPair* scratch, float widthX, float widthY)
{
    const gpu::PassTimer::Scope timing("shadow blur", static_cast<int>(m_currentSplit));
    const int boxX = ShadowSplits::BlurBox(widthX);
    const int boxY = ShadowSplits::BlurBox(widthY);
    if (m_slidingBlur)
    {
        m_slidingBlur->Blur(slice, boxX, boxY);
        m_core->m_device->RSSetViewports(1, &m_shadowViewport);
        return;
    }
    PostProcess& post = *m_postProcess;
    const gpu::Rect all{0, 0, m_size, m_size};
    post.Begin(m_size, m_size, scratch, slice, nullptr, true);
    PostProcess::Set(post.m_blurDimension, 0.0f, 1.0f, 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxY);
    post.Apply(PostProcessTechnique::BoxBlurArray, &all);
    PostProcess::Set(post.m_blurDimension, 1.0f, 0.0f, 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxX);
    post.Apply(PostProcessTechnique::BoxBlurArray, &all);
    post.End();
}
