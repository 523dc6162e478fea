/*
 * Drives the high-dynamic-range post-processing of a frame through one PostProcess effect.
 * BeginScene points drawing at a full-size float target, and Downscale reduces that to a
 * quarter-size target. Bloom filters and blurs the quarter target horizontally then vertically.
 * MeasureLuminance reduces it to a single value and eases an adapted value toward it, and ToneMap
 * combines scene, bloom and adapted luminance into the given target. Bloom and MeasureLuminance
 * read the quarter target, so Downscale must run before them in a frame, and ToneMap after both.
 * Resize swaps in a complete new set of targets or, on failure, keeps the old one.
 */
#include "effects/screen/HDRRenderer.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreTexture2D.h"
#include "core/Effect.h"
#include "core/TextureWithViews.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <memory>

namespace
{
void ReleasePair(TextureViewPair*& pair)
{
    // Null pairs are skipped, so released or never-made slots can be passed again.
    if (!pair)
        return;
    gpu::SafeRelease(pair->m_shaderResourceView);
    gpu::SafeRelease(pair->m_renderTargetView);
    delete pair;
    pair = nullptr;
}
} // namespace

HDRRenderer::HDRRenderer(Core* core) : m_core(core)
{
    CoreTexture2D* back = core->GetBackBuffer();
    const uint32_t width = back ? back->m_width : 0;
    const uint32_t height = back ? back->m_height : 0;
    if (back)
        back->Release();
    ReleaseTargets();
    // Each side is clamped up to MinimumSize, so a missing back buffer (size 0) still yields
    // targets.
    SetSize(std::max(width, MinimumSize), std::max(height, MinimumSize));
    try
    {
        CreateTargets();
        m_postProcess = new PostProcess(core);
    }
    catch (...)
    {
        ReleaseTargets();
        throw;
    }
    PostProcess::SetInt(m_postProcess->m_gaussianBlurSamples, PostProcess::GaussianTaps);
    // The weights array is owned here and freed after upload. It is uploaded only if the effect
    // exposes the weights variable.
    std::unique_ptr<float[]> weights(PostProcess::ComputeGaussianBlurWeights());
    if (m_postProcess->m_gaussianBlurWeights)
        m_postProcess->m_gaussianBlurWeights->m_scalar->SetFloatArray(weights.get(), 0, PostProcess::GaussianTaps);
}

HDRRenderer::~HDRRenderer()
{
    if (m_postProcess)
    {
        // The effect is released before the PostProcess that holds it is deleted.
        Effect::Release(m_postProcess->m_effect);
        delete m_postProcess;
        m_postProcess = nullptr;
    }
    ReleaseTargets();
}

void HDRRenderer::SetSize(uint32_t width, uint32_t height)
{
    m_width = width;
    m_height = height;
    // Quarter sizes round down: 1280x720 gives 320x180, and 8x8 gives 2x2.
    m_quarterWidth = width >> 2;
    m_quarterHeight = height >> 2;
}

// Mirrors every member that describes the targets, with the same empty defaults, so SwapTargets
// can park a whole set in it.
struct HDRRenderer::TargetSet
{
    CoreTexture2D* sceneTexture = nullptr;
    TextureViewPair* scene = nullptr;
    CoreTexture2D* quarterTexture = nullptr;
    TextureViewPair* quarter = nullptr;
    uint32_t steps = 0;
    std::vector<CoreTexture2D*> downscaleTextures;
    std::vector<TextureViewPair*> downscalePairs;
    std::vector<std::pair<uint32_t, uint32_t>> downscaleSizes;
    std::vector<CoreTexture2D*> luminanceTextures;
    std::vector<TextureViewPair*> luminancePairs;
    std::vector<std::pair<uint32_t, uint32_t>> luminanceSizes;
    CoreTexture2D* luminance1x1Textures[3] = {};
    TextureViewPair* luminance1x1[3] = {};
    CoreTexture2D* bloomATexture = nullptr;
    TextureViewPair* bloomA = nullptr;
    CoreTexture2D* bloomBTexture = nullptr;
    TextureViewPair* bloomB = nullptr;
    uint32_t width = 0, height = 0, quarterWidth = 0, quarterHeight = 0;
    // Matches the value CreateLuminanceChain sets.
    int adaptedIndex = 1;
    TextureViewPair* bloomResult = nullptr;
};

void HDRRenderer::SwapTargets(TargetSet& set)
{
    using std::swap;
    // Every target pointer, container and size is swapped, so each side always holds one complete
    // set.
    swap(m_sceneTexture, set.sceneTexture);
    swap(m_scene, set.scene);
    swap(m_quarterTexture, set.quarterTexture);
    swap(m_quarter, set.quarter);
    swap(m_steps, set.steps);
    swap(m_downscaleTextures, set.downscaleTextures);
    swap(m_downscalePairs, set.downscalePairs);
    swap(m_downscaleSizes, set.downscaleSizes);
    swap(m_luminanceTextures, set.luminanceTextures);
    swap(m_luminancePairs, set.luminancePairs);
    swap(m_luminanceSizes, set.luminanceSizes);
    swap(m_luminance1x1Textures, set.luminance1x1Textures);
    swap(m_luminance1x1, set.luminance1x1);
    swap(m_bloomATexture, set.bloomATexture);
    swap(m_bloomA, set.bloomA);
    swap(m_bloomBTexture, set.bloomBTexture);
    swap(m_bloomB, set.bloomB);
    swap(m_width, set.width);
    swap(m_height, set.height);
    swap(m_quarterWidth, set.quarterWidth);
    swap(m_quarterHeight, set.quarterHeight);
    swap(m_adaptedIndex, set.adaptedIndex);
    swap(m_bloomResult, set.bloomResult);
}

void HDRRenderer::Resize(uint32_t width, uint32_t height)
{
    // Sizes below MinimumSize are ignored and the current set kept.
    if (width < MinimumSize || height < MinimumSize)
        return;
    // Releasing first and building in place would leave a half-built set behind a failed
    // creation, which the next frame would draw with: the old set waits aside instead.
    TargetSet old;
    // The members now hold an empty set, which CreateTargets fills.
    SwapTargets(old);
    SetSize(width, height);
    try
    {
        CreateTargets();
    }
    catch (...)
    {
        // Frees whatever part of the new set was made, then brings the old set back before
        // rethrowing.
        ReleaseTargets();
        SwapTargets(old);
        throw;
    }
    // Swaps the old set back into the members, releases it, then swaps the new set in again. The
    // sizes travel with each set.
    SwapTargets(old);
    ReleaseTargets();
    SwapTargets(old);
}

void HDRRenderer::CreateRenderTexture(uint32_t width, uint32_t height, gpu::Format format, CoreTexture2D** texture,
                                      TextureViewPair** pair)
{
    *pair = new TextureViewPair;
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = format;
    // Each target is both drawn into and read by a later pass, hence both binds and both views.
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    TextureViewErrors errors;
    errors.shaderResource = "D3D Texture Buffer shader resource view creation failed!";
    errors.renderTarget = "D3D Texture Buffer render target view creation failed!";
    CreateTexture2DWithViews(m_core, request, texture, {&(*pair)->m_shaderResourceView, &(*pair)->m_renderTargetView},
                             errors);
}

void HDRRenderer::CreateTargets()
{
    const gpu::Format hdr = gpu::Format::R32G32B32A32_FLOAT;
    CreateRenderTexture(m_width, m_height, hdr, &m_sceneTexture, &m_scene);
    CreateRenderTexture(m_quarterWidth, m_quarterHeight, hdr, &m_quarterTexture, &m_quarter);
    CreateRenderTexture(m_quarterWidth, m_quarterHeight, hdr, &m_bloomATexture, &m_bloomA);
    CreateRenderTexture(m_quarterWidth, m_quarterHeight, hdr, &m_bloomBTexture, &m_bloomB);
    // Every target is owned by the members as soon as it is made, so a throw part-way leaves a set
    // ReleaseTargets can free.
    CreateDownscaleChain();
    CreateLuminanceChain();
}

void HDRRenderer::CreateDownscaleChain()
{
    // Sizes of at least 8x8 give quarter sizes of at least 2, so the divisions are safe.
    m_steps = std::min((m_width / m_quarterWidth) >> 1, (m_height / m_quarterHeight) >> 1);
    for (uint32_t i = 0; i + 2 <= m_steps; ++i)
    {
        const uint32_t w = (m_width >> 1) >> (2 * i), h = (m_height >> 1) >> (2 * i);
        m_downscaleTextures.push_back(nullptr);
        m_downscalePairs.push_back(nullptr);
        CreateRenderTexture(w, h, gpu::Format::R32G32B32A32_FLOAT, &m_downscaleTextures.back(),
                            &m_downscalePairs.back());
        m_downscaleSizes.emplace_back(w, h);
    }
    // The last size has no pair of its own: Downscale writes it into m_quarter, giving the chain
    // scene, 640x360, quarter.
    m_downscaleSizes.emplace_back(m_quarterWidth, m_quarterHeight);
}

void HDRRenderer::CreateLuminanceChain()
{
    m_adaptedIndex = 1;
    // Single-channel targets of 64, 16, 4 and 1 texels a side, each pass reducing the previous
    // one.
    for (uint32_t s : {64u, 16u, 4u, 1u})
    {
        m_luminanceTextures.push_back(nullptr);
        m_luminancePairs.push_back(nullptr);
        CreateRenderTexture(s, s, gpu::Format::R32_FLOAT, &m_luminanceTextures.back(), &m_luminancePairs.back());
        m_luminanceSizes.emplace_back(s, s);
    }
    for (int i = 0; i < 3; ++i)
    {
        CreateRenderTexture(1, 1, gpu::Format::R32_FLOAT, &m_luminance1x1Textures[i], &m_luminance1x1[i]);
        // All three 1x1 targets start at Exposure, so the first adaptation eases from a defined
        // value. Row pitch 4 is one float.
        m_core->m_device->UpdateSubresource(m_luminance1x1Textures[i]->m_texture, 0, nullptr, &Exposure, 4, 0);
    }
}

void HDRRenderer::ReleaseTargets()
{
    ReleaseTexture(m_sceneTexture);
    ReleasePair(m_scene);
    ReleaseTexture(m_quarterTexture);
    ReleasePair(m_quarter);
    ReleaseTexture(m_bloomATexture);
    ReleasePair(m_bloomA);
    ReleaseTexture(m_bloomBTexture);
    ReleasePair(m_bloomB);
    for (CoreTexture2D*& t : m_downscaleTextures)
        ReleaseTexture(t);
    for (TextureViewPair*& p : m_downscalePairs)
        ReleasePair(p);
    for (CoreTexture2D*& t : m_luminanceTextures)
        ReleaseTexture(t);
    for (TextureViewPair*& p : m_luminancePairs)
        ReleasePair(p);
    for (int i = 0; i < 3; ++i)
    {
        ReleaseTexture(m_luminance1x1Textures[i]);
        ReleasePair(m_luminance1x1[i]);
    }
    m_downscaleTextures.clear();
    m_downscalePairs.clear();
    m_downscaleSizes.clear();
    m_luminanceTextures.clear();
    m_luminancePairs.clear();
    m_luminanceSizes.clear();
    // Cleared so ToneMap falls back to m_bloomB until Bloom runs on the new set.
    m_bloomResult = nullptr;
}

void HDRRenderer::BeginScene()
{
    // Pushed so the previous target can be restored when the scene is done.
    m_core->PushRenderTarget(m_scene->m_renderTargetView);
    gpu::Device* device = m_core->m_device;
    device->OMSetRenderTargets(1, &m_scene->m_renderTargetView, m_core->m_currentDepthStencilView);
    const float clear[4] = {0, 0, 0, 0};
    device->ClearRenderTargetView(m_scene->m_renderTargetView, clear);
    // Colour clears to transparent black and depth to the far value 1 before any model draws.
    device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    uint32_t count = 1;
    device->RSGetViewports(&count, &m_savedViewport);
}

void HDRRenderer::Downscale()
{
    const gpu::PassTimer::Scope timing("hdr downscale");
    const TextureViewPair* from = m_scene;
    for (size_t i = 0; i < m_downscaleSizes.size(); ++i)
    {
        // Each pass reads the previous pass's output. The extra final size writes the quarter
        // target.
        const TextureViewPair* to = i < m_downscalePairs.size() ? m_downscalePairs[i] : m_quarter;
        m_postProcess->Run(PostProcessTechnique::Downscale, m_downscaleSizes[i].first, m_downscaleSizes[i].second,
                           to->m_renderTargetView, from->m_shaderResourceView, false);
        from = to;
    }
}

void HDRRenderer::Bloom()
{
    const gpu::PassTimer::Scope timing("bloom");
    const gpu::Rect scissor{0, 0, static_cast<int32_t>(m_quarterWidth), static_cast<int32_t>(m_quarterHeight)};
    // The effect works between m_bloomA and m_bloomB with m_quarter as the source. End returns
    // whichever pair holds the result.
    m_postProcess->Begin(m_quarterWidth, m_quarterHeight, m_bloomA, m_quarter, m_bloomB, false);
    if (BrightPassEnabled)
        m_postProcess->Apply(PostProcessTechnique::BrightPassFilter, &scissor);
    // Horizontal then vertical blur with the same weights make one two-dimensional blur in two
    // passes.
    PostProcess::Set(m_postProcess->m_gaussianBlurDimension, 1, 0, 0);
    m_postProcess->Apply(PostProcessTechnique::GaussianBlur, &scissor);
    PostProcess::Set(m_postProcess->m_gaussianBlurDimension, 0, 1, 0);
    m_postProcess->Apply(PostProcessTechnique::GaussianBlur, &scissor);
    m_bloomResult = m_postProcess->End();
}

void HDRRenderer::MeasureLuminance(float dt)
{
    const gpu::PassTimer::Scope timing("luminance");
    // The quarter image is reduced to 64x64, then each pass feeds the next down to 1x1, and a
    // final pass writes m_luminance1x1[2].
    m_postProcess->Run(PostProcessTechnique::LuminanceDownscaleLog, 64, 64, m_luminancePairs[0]->m_renderTargetView,
                       m_quarter->m_shaderResourceView, false);
    for (size_t i = 1; i < m_luminancePairs.size(); ++i)
        m_postProcess->Run(PostProcessTechnique::LuminanceDownscale, m_luminanceSizes[i].first,
                           m_luminanceSizes[i].second, m_luminancePairs[i]->m_renderTargetView,
                           m_luminancePairs[i - 1]->m_shaderResourceView, false);
    m_postProcess->Run(PostProcessTechnique::LuminanceDownscaleExp, 1, 1, m_luminance1x1[2]->m_renderTargetView,
                       m_luminancePairs.back()->m_shaderResourceView, false);
    AdaptLuminance(dt);
    // Flipped after adapting, so m_adaptedIndex names the target just written. With index 1, [0]
    // is written from [1] and ToneMap then reads [0].
    m_adaptedIndex = 1 - m_adaptedIndex;
}

void HDRRenderer::AdaptLuminance(float dt)
{
    // The frame's measured value goes in as a separate input, scaled by dt, while the previous
    // adapted value is the source.
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, m_luminance1x1[2]->m_shaderResourceView);
    PostProcess::Set(m_postProcess->m_timeSinceLastFrame, dt);
    m_postProcess->Run(PostProcessTechnique::LuminanceAdaption, 1, 1,
                       m_luminance1x1[1 - m_adaptedIndex]->m_renderTargetView,
                       m_luminance1x1[m_adaptedIndex]->m_shaderResourceView, false);
    // Left unbound, so m_luminance1x1[2] is not still an input when the next frame's measurement
    // writes it.
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, nullptr);
}

void HDRRenderer::ToneMap(gpu::RenderTargetView* target)
{
    const gpu::PassTimer::Scope timing("tone map");
    // Before any Bloom on this set, m_bloomB is used instead.
    TextureViewPair* bloom = m_bloomResult ? m_bloomResult : m_bloomB;
    m_postProcess->SetToneMappingParameters(bloom->m_shaderResourceView,
                                            m_luminance1x1[m_adaptedIndex]->m_shaderResourceView, Exposure,
                                            m_blurWeight, m_maxAdaption);
    m_postProcess->Run(PostProcessTechnique::ToneMapping, m_width, m_height, target, m_scene->m_shaderResourceView,
                       false);
    // Inputs are unbound after the full-size pass so their targets can be written again next
    // frame.
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, nullptr);
    PostProcess::Set(m_postProcess->m_blurTexture, nullptr);
}
