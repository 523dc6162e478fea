/*
 * Builds and drives the GPU side of the shadow map. The constructor makes a depth buffer, the
 * split texture array with one extra scratch slice, and a moment texture with two slices per
 * split, each slice reached through an owned view pair. Update fixes the frame's split distances
 * and cropped matrices and hands them to the effects. BeginSplit and EndSplit then run once for
 * each split in turn, with m_currentSplit counting up and back to zero. EndSplit blurs a split
 * only where its freshly drawn casters differ from those it was last blurred from, and rebuilds
 * mips only over the union of the changed rectangles.
 */
#include "lighting/ShadowMap.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "fullscreen/PostProcess.h"
#include "fullscreen/SlidingBoxBlur.h"
#include "lighting/ShadowSplits.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <cstring>

namespace
{
// What an empty slice holds: the blur and the shadow test read it as "no occluder".
const float kClearValue[4] = {0.5f, 1.0f, 0.0f, 0.0f};

// Logs the device's result in hex under the name of what failed, then throws, so every creation
// step fails the same way.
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
    // The checks run before any device work, so a rejected size or count allocates nothing.
    if (splitCount < 1 || splitCount > MaxSplits || size < 1)
        throw CoreInvalidParameter("A shadow map takes 1 to 4 splits of at least one texel");
    m_shadowViewport = gpu::Viewport{0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1};
    // A throw leaves the members made so far to release themselves.
    m_postProcess = std::make_unique<PostProcess>(core);
    CreateDepthBuffer();
    // CreateTextureArray also makes the per-slice views, which need m_textureArray to exist
    // already.
    CreateTextureArray();
    CreateMomentTexture();
    // One history per split, all unblurred, so on the first frame every split is blurred whole.
    m_history.resize(static_cast<size_t>(splitCount));
    // SlidingBoxBlur::Create is given the PostProcess made above, so that member must be built
    // first; a null result leaves BlurSplit on the BoxBlurArray passes.
    m_slidingBlur.reset(SlidingBoxBlur::Create(core->m_device, m_postProcess.get(), size));
}

ShadowMap::~ShadowMap() = default;

void ShadowMap::CreateDepthBuffer()
{
    // Here a nonzero result from CreateTexture2D means failure; the depth view then takes the
    // format the texture reports.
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
    // Zero leaves the mip count to the device; the count it made is read back below and used for
    // every view.
    desc.mipLevels = 0;
    // One slice per split plus the blur's scratch: 3 splits give 4 slices, with index 3 as the
    // scratch.
    desc.arraySize = static_cast<uint32_t>(m_splitCount) + 1;
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    // GenerateMips, together with render-target binding, lets EndSplit rebuild the mips on the
    // device.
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
    // Only the split slices are visible to the effects; the scratch slice at index m_splitCount is
    // left out.
    view.arraySize = static_cast<uint32_t>(m_splitCount);
    Check(device->CreateShaderResourceView(m_textureArray, &view, m_arrayView.Put()), "Shader Resource View");
    CreateSliceViews();
}

OwnedViewPair ShadowMap::MakeSliceViews(gpu::Texture2D* texture, uint32_t slice, uint32_t mipLevels)
{
    gpu::Device* device = m_core->m_device;
    // Owned from the start: a throw releases what was made.
    gpu::Ref<gpu::RenderTargetView> renderTargetView;
    gpu::Ref<gpu::ShaderResourceView> shaderResourceView;
    gpu::RenderTargetViewDesc target;
    target.format = gpu::Format::R32G32_FLOAT;
    target.viewDimension = gpu::RtvDimension::Texture2DArray;
    // The render target writes only mip 0 of the slice, while the shader view sees all mipLevels
    // of it, down the chain that GenerateMips fills.
    target.mipSlice = 0;
    target.firstArraySlice = slice;
    target.arraySize = 1;
    Check(device->CreateRenderTargetView(texture, &target, renderTargetView.Put()), "RenderTargetView");
    gpu::ShaderResourceViewDesc view;
    view.format = gpu::Format::R32G32_FLOAT;
    view.viewDimension = gpu::SrvDimension::Texture2DArray;
    view.mostDetailedMip = 0;
    view.mipLevels = mipLevels;
    view.firstArraySlice = slice;
    view.arraySize = 1;
    Check(device->CreateShaderResourceView(texture, &view, shaderResourceView.Put()), "Shader Resource View");
    return OwnedViewPair(std::move(shaderResourceView), std::move(renderTargetView));
}

void ShadowMap::CreateSliceViews()
{
    // The <= includes the scratch slice, so m_slices[m_splitCount] is the scratch that EndSplit
    // hands to BlurSplit.
    for (int i = 0; i <= m_splitCount; ++i)
        m_slices.push_back(MakeSliceViews(m_textureArray, static_cast<uint32_t>(i), m_mipLevels));
}

void ShadowMap::CreateMomentTexture()
{
    gpu::Texture2DDesc desc;
    desc.width = desc.height = static_cast<uint32_t>(m_size);
    desc.mipLevels = 1;
    // Split i owns slices 2i and 2i+1, and SplitHistory::current says which of the two was last
    // blurred. A single mip is enough because these slices are only drawn into, compared and
    // blurred from.
    desc.arraySize = 2 * static_cast<uint32_t>(m_splitCount);
    desc.format = gpu::Format::R32G32_FLOAT;
    desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    Check(m_core->m_device->CreateTexture2D(desc, nullptr, m_momentTexture.Put()), "the casters' moment texture");
    for (uint32_t i = 0; i < desc.arraySize; ++i)
        m_moments.push_back(MakeSliceViews(m_momentTexture, i, 1));
}

void ShadowMap::Update(CoreCamera* viewCamera, CoreCamera* lightCamera)
{
    // The cameras are stored first because ComputeSplitMatrices reads them.
    m_viewCamera = viewCamera;
    m_lightCamera = lightCamera;
    // This gives splitCount + 1 distances from the near plane to the far plane; split i spans
    // entries i and i+1.
    m_splitDistances = ShadowSplits::Distances(viewCamera->Near, viewCamera->Far, m_splitCount);
    ComputeSplitMatrices();
    const Vec4 boundaries = ShadowSplits::Boundaries(m_splitDistances, viewCamera->Near, viewCamera->Far);
    Effect::SetShadowVariables(m_splitViewProjections.data(), m_splitCount, boundaries, m_arrayView, lightCamera);
    uint32_t count = 1;
    // Zeroed first, so a viewport the query leaves unwritten reads as empty. Only the first
    // viewport is kept.
    m_savedViewport = gpu::Viewport{};
    m_core->m_device->RSGetViewports(&count, &m_savedViewport);
}

void ShadowMap::ComputeSplitMatrices()
{
    const size_t n = static_cast<size_t>(m_splitCount);
    m_cropScales.resize(n);
    m_splitProjections.resize(n);
    m_splitViewProjections.resize(n);
    // The crop is widened by 5 / size in clip units, where one texel spans 2 / size: 2.5 texels on
    // each side, about 0.0049 for a 1024 map.
    const float border = 5.0f / static_cast<float>(m_size);
    const Matrix& lightView = m_lightCamera->View;
    const Matrix& lightProjection = m_lightCamera->Projection;
    for (size_t i = 0; i < n; ++i)
    {
        const ShadowSplits::Crop crop =
            ShadowSplits::SplitCrop(m_viewCamera->View, m_viewCamera->Projection, lightView, lightProjection,
                                    m_splitDistances[i], m_splitDistances[i + 1], border);
        m_cropScales[i] = {crop.scaleX, crop.scaleY};
        // The crop comes after the light's projection, rescaling and recentring the light's clip
        // square onto the split; the view-projection then puts the light's view in front.
        MatrixMultiply(&m_splitProjections[i], &lightProjection, &crop.matrix);
        MatrixMultiply(&m_splitViewProjections[i], &lightView, &m_splitProjections[i]);
    }
}

void ShadowMap::BeginSplit()
{
    Effect::SetViewProjection(m_lightCamera->View, m_splitProjections[m_currentSplit]);
    gpu::Device* device = m_core->m_device;
    // Casters are drawn into the moment slice that was not last blurred, so the last-blurred one
    // stays intact for ChangedPart to compare against.
    gpu::RenderTargetView* target = Moments(false)->m_renderTargetView;
    device->OMSetRenderTargets(1, &target, m_depthStencilView);
    device->ClearRenderTargetView(target, kClearValue);
    device->ClearDepthStencilView(m_depthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    device->RSSetViewports(1, &m_shadowViewport);
}

bool ShadowMap::EndSplit()
{
    const std::pair<float, float> scale = m_cropScales[m_currentSplit];
    // A larger crop scale widens the box: a split cropped to a quarter of the light's view has
    // scale 4, so its box is BlurTexelsPerScale × 4 rounded, up to MaxBlurWidth.
    const int boxX = ShadowSplits::BlurBox(ShadowSplits::BlurTexelsPerScale * scale.first);
    const int boxY = ShadowSplits::BlurBox(ShadowSplits::BlurTexelsPerScale * scale.second);
    {
        const gpu::PassTimer::Scope timing("shadow blur", static_cast<int>(m_currentSplit));
        gpu::Rect part;
        if (ChangedPart(boxX, boxY, &part))
        {
            SplitHistory& history = m_history[m_currentSplit];
            // Flipping current first makes Moments(true) the slice just drawn, which becomes the
            // one this split was last blurred from. When nothing changed the flag stays, and next
            // frame's casters overwrite the same unused slice.
            history.current = 1 - history.current;
            BlurSplit(Moments(true), m_slices[m_currentSplit].Pair(), m_slices[m_splitCount].Pair(), boxX, boxY, part);
            history.blurred = true;
            history.boxX = boxX;
            history.boxY = boxY;
            history.viewProjection = m_splitViewProjections[m_currentSplit];
            m_changed = Union(m_changed, part);
        }
    }
    ++m_currentSplit;
    if (m_currentSplit < static_cast<uint32_t>(m_splitCount))
        return true;
    gpu::Device* device = m_core->m_device;
    // A rectangle counts as empty when right <= left; if no split changed, the mips are left as
    // they are.
    if (m_changed.right > m_changed.left)
    {
        const gpu::PassTimer::Scope timing("shadow mips");
        device->GenerateMips(m_arrayView, m_changed);
        m_changed = gpu::Rect{};
    }
    // Reset, so that the next frame's BeginSplit starts at split 0.
    m_currentSplit = 0;
    device->RSSetViewports(1, &m_savedViewport);
    return false;
}

gpu::Rect ShadowMap::Union(const gpu::Rect& a, const gpu::Rect& b)
{
    // An empty rectangle (right <= left) leaves the other unchanged: Union({0,0,0,0}, {8,8,40,40})
    // gives {8,8,40,40}. Two non-empty rectangles give their bounding box.
    if (a.right <= a.left)
        return b;
    if (b.right <= b.left)
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

TextureViewPair* ShadowMap::Moments(bool lastBlurred)
{
    // For split 1 with current 0, true gives moment slice 2 and false gives slice 3.
    const int current = m_history[m_currentSplit].current;
    return m_moments[2 * m_currentSplit + (lastBlurred ? current : 1 - current)].Pair();
}

bool ShadowMap::ChangedPart(int boxX, int boxY, gpu::Rect* part)
{
    // The whole slice is the default, so each early true below blurs all of it.
    const gpu::Rect all{0, 0, m_size, m_size};
    *part = all;
    // The blurred slice is a function of the casters' texels and the boxes alone. Under another
    // light matrix the casters surely moved in the map, and comparing would not pay.
    const SplitHistory& history = m_history[m_currentSplit];
    // The matrices are compared bit for bit, so any float difference counts as a new light matrix.
    if (!history.blurred || history.boxX != boxX || history.boxY != boxY ||
        std::memcmp(&history.viewProjection, &m_splitViewProjections[m_currentSplit], sizeof(Matrix)) != 0)
        return true;
    gpu::Rect differing;
    const gpu::PassTimer::Scope timing("shadow compare", static_cast<int>(m_currentSplit));
    // The fresh casters are Moments(false), because current flips only after this returns; a
    // failed comparison falls back to a full blur.
    if (!m_core->m_device->CompareTexels(Moments(false)->m_shaderResourceView, Moments(true)->m_shaderResourceView,
                                         &differing))
        return true;
    // No differing texel means the slice and its mips already match these casters, so EndSplit
    // skips the blur.
    if (differing.right <= differing.left)
        return false;
    // The two passes of "BoxBlurArray" blur the whole slice.
    if (m_slidingBlur)
        *part = SlidingBoxBlur::Reached(differing, boxX, boxY, m_size);
    return true;
}

void ShadowMap::BlurSplit(TextureViewPair* source, TextureViewPair* slice, TextureViewPair* scratch, int boxX, int boxY,
                          const gpu::Rect& part)
{
    if (m_slidingBlur)
    {
        m_slidingBlur->Blur(source, slice, boxX, boxY, &part);
        m_core->m_device->RSSetViewports(1, &m_shadowViewport);
        return;
    }
    // Rows from the casters into the scratch slice, then columns from it into the split's slice:
    // the whole slice, whatever part changed.
    PostProcess& post = *m_postProcess;
    const gpu::Rect all{0, 0, m_size, m_size};
    post.Begin(m_size, m_size, scratch, source, slice, true);
    // The first pass takes boxY samples along (0, 1), the second takes boxX samples along (1, 0).
    PostProcess::Set(post.m_blurDimension, 0.0f, 1.0f, 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxY);
    post.Apply(PostProcessTechnique::BoxBlurArray, &all);
    PostProcess::Set(post.m_blurDimension, 1.0f, 0.0f, 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxX);
    post.Apply(PostProcessTechnique::BoxBlurArray, &all);
    post.End();
}
