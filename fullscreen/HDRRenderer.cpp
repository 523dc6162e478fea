/*
 * Builds the HDR render targets of one size and drives the per-frame passes over them through the
 * owned PostProcess. The targets live in an HDRTargets set: the constructor fills the renderer's
 * own base set, while Resize fills a separate set and moves it over the base only once every
 * creation has succeeded. Per frame the calls go BeginScene, Downscale, Bloom, MeasureLuminance,
 * ToneMap. State carried between them is m_bloomABrightPassed (Downscale to Bloom), m_bloomResult
 * (Bloom to ToneMap) and m_adaptedIndex, which MeasureLuminance flips so ToneMap reads the newest
 * adapted luminance.
 */
#include "fullscreen/HDRRenderer.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/effect/Effect.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureWithViews.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <memory>
#include <utility>

HDRRenderer::HDRRenderer(Core* core) : m_core(core)
{
    // With no back buffer both sizes start at 0 and are raised to MinimumSize below, so the
    // targets come out 8x8.
    CoreTexture2D* back = core->GetBackBuffer();
    const uint32_t width = back ? back->m_width : 0;
    const uint32_t height = back ? back->m_height : 0;
    if (back)
        back->Release();
    // A throw from here on destroys the targets made so far with the base.
    SetSize(*this, std::max(width, MinimumSize), std::max(height, MinimumSize));
    // Targets are built before m_postProcess exists: creating them uses only m_core and its
    // device, not the effect.
    CreateTargets(*this);
    m_postProcess = std::make_unique<PostProcess>(core);
    // The tap count and weights live in the effect rather than in the targets, so Resize has no
    // need to set them again.
    PostProcess::SetInt(m_postProcess->m_gaussianBlurSamples, PostProcess::GaussianTaps);
    // The array form of unique_ptr frees the new[] array with delete[], even when the upload below
    // throws.
    std::unique_ptr<float[]> weights(PostProcess::ComputeGaussianBlurWeights());
    // A missing weights variable skips the upload; SetInt above likewise ignores a null variable.
    if (m_postProcess->m_gaussianBlurWeights)
        m_postProcess->m_gaussianBlurWeights->m_scalar->SetFloatArray(weights.get(), 0, PostProcess::GaussianTaps);
}

HDRRenderer::~HDRRenderer() = default;

void HDRRenderer::SetSize(HDRTargets& set, uint32_t width, uint32_t height)
{
    set.m_width = width;
    set.m_height = height;
    // Quarter sizes round down: 1920x1080 gives 480x270, and a width of 1023 gives 255.
    set.m_quarterWidth = width >> 2;
    set.m_quarterHeight = height >> 2;
}

void HDRRenderer::Resize(uint32_t width, uint32_t height)
{
    // A zero or tiny size, as from a minimised window, keeps the current set, its sizes and its
    // adaptation state.
    if (width < MinimumSize || height < MinimumSize)
        return;
    // Releasing first and building in place would leave a half-built set behind a failed
    // creation, which the next frame would draw with: the new set is built aside, and a throw
    // takes what it made with it.
    HDRTargets next;
    SetSize(next, width, height);
    CreateTargets(next);
    // The defaulted move assignment replaces every field and drops the old deque's entries,
    // releasing the old textures and views. m_bloomResult and m_bloomABrightPassed arrive as null
    // and false, so ToneMap uses bloom B until the next Bloom, and m_adaptedIndex is back at 1.
    static_cast<HDRTargets&>(*this) = std::move(next);
}

void HDRRenderer::CreateRenderTexture(HDRTargets& set, uint32_t width, uint32_t height, gpu::Format format,
                                      CoreTexture2D** texture, TextureViewPair** pair)
{
    // The entry is placed in the deque before creation, so its address, and with it the texture
    // and pair handed out below, never moves; if creation throws, the empty entry stays in set and
    // goes with it.
    HDRTargets::Owned& owned = set.m_owned.emplace_back();
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = format;
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    TextureViewErrors errors;
    errors.shaderResource = "D3D Texture Buffer shader resource view creation failed!";
    errors.renderTarget = "D3D Texture Buffer render target view creation failed!";
    gpu::Ref<gpu::ShaderResourceView> shaderResourceView;
    gpu::Ref<gpu::RenderTargetView> renderTargetView;
    // The views are created into local references and moved into the entry only afterwards, so the
    // OwnedViewPair is built once with both views and its pair reads them.
    CreateTexture2DWithViews(m_core, request, owned.texture.Put(), {shaderResourceView.Put(), renderTargetView.Put()},
                             errors);
    owned.views = OwnedViewPair(std::move(shaderResourceView), std::move(renderTargetView));
    *texture = owned.texture;
    *pair = owned.views.Pair();
}

// set's sizes must already come from SetSize; the quarter sizes are the divisors of
// CreateDownscaleChain.
void HDRRenderer::CreateTargets(HDRTargets& set)
{
    // The scene, quarter and bloom targets share this four-channel 32-bit float format; the
    // luminance targets use a single channel.
    const gpu::Format hdr = gpu::Format::R32G32B32A32_FLOAT;
    CreateRenderTexture(set, set.m_width, set.m_height, hdr, &set.m_sceneTexture, &set.m_scene);
    CreateRenderTexture(set, set.m_quarterWidth, set.m_quarterHeight, hdr, &set.m_quarterTexture, &set.m_quarter);
    CreateRenderTexture(set, set.m_quarterWidth, set.m_quarterHeight, hdr, &set.m_bloomATexture, &set.m_bloomA);
    CreateRenderTexture(set, set.m_quarterWidth, set.m_quarterHeight, hdr, &set.m_bloomBTexture, &set.m_bloomB);
    CreateDownscaleChain(set);
    CreateLuminanceChain(set);
}

void HDRRenderer::CreateDownscaleChain(HDRTargets& set)
{
    // Sizes of at least 8x8 give quarter sizes of at least 2, so the divisions are safe.
    set.m_steps = std::min((set.m_width / set.m_quarterWidth) >> 1, (set.m_height / set.m_quarterHeight) >> 1);
    // For any size of at least 8, size / quarterSize is 4 or 5 (size = 4q + r with r below 4 and q
    // at least 2), so m_steps is 2 and this loop runs once, making one half-size target: 1920x1080
    // yields a 960x540 target and sizes {960x540, 480x270}.
    for (uint32_t i = 0; i + 2 <= set.m_steps; ++i)
    {
        const uint32_t w = (set.m_width >> 1) >> (2 * i), h = (set.m_height >> 1) >> (2 * i);
        // The null entries are written through back() by CreateRenderTexture at once, before a
        // later push_back could move the vector's storage.
        set.m_downscaleTextures.push_back(nullptr);
        set.m_downscalePairs.push_back(nullptr);
        CreateRenderTexture(set, w, h, gpu::Format::R32G32B32A32_FLOAT, &set.m_downscaleTextures.back(),
                            &set.m_downscalePairs.back());
        set.m_downscaleSizes.emplace_back(w, h);
    }
    // The last size has no pair of its own: Downscale writes it into the quarter target (or
    // quarter and bloom A), recognising it as the index equal to m_downscalePairs.size().
    set.m_downscaleSizes.emplace_back(set.m_quarterWidth, set.m_quarterHeight);
}

void HDRRenderer::CreateLuminanceChain(HDRTargets& set)
{
    // A fresh chain starts at index 1, so the first MeasureLuminance reads 1x1[1] as the previous
    // adaptation and writes 1x1[0].
    set.m_adaptedIndex = 1;
    // Each level is a quarter of the previous one per side, from 64 down to one texel;
    // m_luminanceSizes mirrors them for the stepwise passes.
    for (uint32_t s : {64u, 16u, 4u, 1u})
    {
        set.m_luminanceTextures.push_back(nullptr);
        set.m_luminancePairs.push_back(nullptr);
        CreateRenderTexture(set, s, s, gpu::Format::R32_FLOAT, &set.m_luminanceTextures.back(),
                            &set.m_luminancePairs.back());
        set.m_luminanceSizes.emplace_back(s, s);
    }
    CreateRenderTexture(set, LuminanceBandsWidth, LuminanceBandsHeight, gpu::Format::R32_FLOAT,
                        &set.m_luminanceBandsTexture, &set.m_luminanceBands);
    for (int i = 0; i < 3; ++i)
    {
        CreateRenderTexture(set, 1, 1, gpu::Format::R32_FLOAT, &set.m_luminance1x1Textures[i], &set.m_luminance1x1[i]);
        // Each 1x1 target is loaded with Exposure as one float with a row pitch of 4 bytes, so
        // adaptation begins from that value after every build.
        m_core->m_device->UpdateSubresource(set.m_luminance1x1Textures[i]->m_texture, 0, nullptr, &Exposure, 4, 0);
    }
}

void HDRRenderer::ReleaseTargets()
{
    // Assigning an empty set nulls every pointer and size and drops the deque, releasing all
    // textures and views; the PostProcess stays.
    static_cast<HDRTargets&>(*this) = HDRTargets();
}

void HDRRenderer::BeginScene(bool deferClears)
{
    m_core->PushRenderTarget(m_scene->m_renderTargetView);
    gpu::Device* device = m_core->m_device;
    // The explicit bind adds the Core's current depth view next to the pushed scene target.
    device->OMSetRenderTargets(1, &m_scene->m_renderTargetView, m_core->m_currentDepthStencilView);
    const float clear[4] = {0, 0, 0, 0};
    // The scene clears to black and the depth to 1.0.
    m_core->DeferClear(m_scene->m_renderTargetView, clear, m_core->m_currentDepthStencilView, 1.0f);
    if (!deferClears)
        m_core->ApplyDeferredClears();
    uint32_t count = 1;
    device->RSGetViewports(&count, &m_savedViewport);
}

void HDRRenderer::Downscale()
{
    const gpu::PassTimer::Scope timing("hdr downscale");
    m_core->ApplyDeferredClears(); // when no pass drew into the scene
    const TextureViewPair* from = m_scene;
    // Reset every frame, so Bloom trusts bloom A only when this Downscale wrote it.
    m_bloomABrightPassed = false;
    for (size_t i = 0; i < m_downscaleSizes.size(); ++i)
    {
        const uint32_t width = m_downscaleSizes[i].first, height = m_downscaleSizes[i].second;
        // An index equal to the pair count is the final, quarter-size step (index 1 for sizes of 8
        // or more).
        if (i == m_downscalePairs.size() && BrightPassEnabled && !SeparateBrightPass)
        {
            // A pass fewer: each pass of the chain waits for the one before it.
            gpu::RenderTargetView* const targets[2] = {m_quarter->m_renderTargetView, m_bloomA->m_renderTargetView};
            // DrawInto sets no source size itself, unlike Begin inside Run, so the step's output
            // size is set here by hand.
            PostProcess::Set(m_postProcess->m_sourceSize, static_cast<float>(width), static_cast<float>(height), 0.0f);
            m_postProcess->DrawInto(m_postProcess->GetTechnique(PostProcessTechnique::DownscaleBrightPass), targets, 2,
                                    width, height, from->m_shaderResourceView);
            m_bloomABrightPassed = true;
            break;
        }
        const TextureViewPair* to = i < m_downscalePairs.size() ? m_downscalePairs[i] : m_quarter;
        m_postProcess->Run(PostProcessTechnique::Downscale, width, height, to->m_renderTargetView,
                           from->m_shaderResourceView, false);
        // Each step reads what the previous one wrote: at 1920x1080 the scene, then the 960x540
        // target, then the quarter target.
        from = to;
    }
}

void HDRRenderer::Bloom()
{
    const gpu::PassTimer::Scope timing("bloom");
    // The scissor keeps every pass to the quarter area.
    const gpu::Rect scissor{0, 0, static_cast<int32_t>(m_quarterWidth), static_cast<int32_t>(m_quarterHeight)};
    if (BrightPassEnabled && m_bloomABrightPassed)
    {
        // Bloom A holds the bright pass already: the blurs go A -> B -> A, as after the pass.
        m_postProcess->Begin(m_quarterWidth, m_quarterHeight, m_bloomB, m_bloomA, m_bloomA, false);
    }
    else
    {
        // Apply ping-pongs between A and B: with the bright pass the passes go quarter to A, A to
        // B, B to A and End returns A; without it the blurs go quarter to A, A to B and End
        // returns B.
        m_postProcess->Begin(m_quarterWidth, m_quarterHeight, m_bloomA, m_quarter, m_bloomB, false);
        if (BrightPassEnabled)
            m_postProcess->Apply(PostProcessTechnique::BrightPassFilter, &scissor);
    }
    // Cleared at once, so a second Bloom without a Downscale between them starts from the quarter
    // target again.
    m_bloomABrightPassed = false;
    // The blur runs along (1, 0) first, then along (0, 1), each a separate Apply reading the
    // previous result.
    PostProcess::Set(m_postProcess->m_gaussianBlurDimension, 1, 0, 0);
    m_postProcess->Apply(PostProcessTechnique::GaussianBlur, &scissor);
    PostProcess::Set(m_postProcess->m_gaussianBlurDimension, 0, 1, 0);
    m_postProcess->Apply(PostProcessTechnique::GaussianBlur, &scissor);
    m_bloomResult = m_postProcess->End();
}

void HDRRenderer::MeasureLuminance(float dt)
{
    const gpu::PassTimer::Scope timing("luminance");
    if (StepwiseLuminance)
    {
        // The quarter target goes to the 64x64 level; the loop shrinks it to 16, 4 and 1 texels,
        // and the last pass writes 1x1[2], this frame's measurement.
        m_postProcess->Run(PostProcessTechnique::LuminanceDownscaleLog, 64, 64, m_luminancePairs[0]->m_renderTargetView,
                           m_quarter->m_shaderResourceView, false);
        for (size_t i = 1; i < m_luminancePairs.size(); ++i)
            m_postProcess->Run(PostProcessTechnique::LuminanceDownscale, m_luminanceSizes[i].first,
                               m_luminanceSizes[i].second, m_luminancePairs[i]->m_renderTargetView,
                               m_luminancePairs[i - 1]->m_shaderResourceView, false);
        m_postProcess->Run(PostProcessTechnique::LuminanceDownscaleExp, 1, 1, m_luminance1x1[2]->m_renderTargetView,
                           m_luminancePairs.back()->m_shaderResourceView, false);
        // AdaptLuminance writes the adapted slot other than m_adaptedIndex; the flip below makes
        // it the slot ToneMap reads.
        AdaptLuminance(dt);
    }
    else
    {
        // The 64x64 level in bands that all the renderer's threads draw, then the rest of the
        // chain in one pass, the same to the bit.
        m_postProcess->Run(PostProcessTechnique::LuminanceDownscaleLogBands, LuminanceBandsWidth, LuminanceBandsHeight,
                           m_luminanceBands->m_renderTargetView, m_quarter->m_shaderResourceView, false);
        // The previous adaptation is bound as an extra texture while the bands target is the pass
        // source; the result goes to the other adapted slot.
        PostProcess::Set(m_postProcess->m_luminance1x1Texture, m_luminance1x1[m_adaptedIndex]->m_shaderResourceView);
        PostProcess::Set(m_postProcess->m_timeSinceLastFrame, dt);
        m_postProcess->Run(PostProcessTechnique::LuminanceMeasureAdapt, 1, 1,
                           m_luminance1x1[1 - m_adaptedIndex]->m_renderTargetView,
                           m_luminanceBands->m_shaderResourceView, false);
        // Unbound so the slot read here can be a render target on the next frame.
        PostProcess::Set(m_postProcess->m_luminance1x1Texture, nullptr);
    }
    // Flipping after either path makes m_adaptedIndex name the slot just written: 1 becomes 0 on
    // the first frame and 1 again on the next.
    m_adaptedIndex = 1 - m_adaptedIndex;
}

void HDRRenderer::AdaptLuminance(float dt)
{
    // 1x1[2] holds this frame's measurement, while the previous adaptation is the pass source.
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, m_luminance1x1[2]->m_shaderResourceView);
    PostProcess::Set(m_postProcess->m_timeSinceLastFrame, dt);
    m_postProcess->Run(PostProcessTechnique::LuminanceAdaption, 1, 1,
                       m_luminance1x1[1 - m_adaptedIndex]->m_renderTargetView,
                       m_luminance1x1[m_adaptedIndex]->m_shaderResourceView, false);
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, nullptr);
}

void HDRRenderer::ToneMap(gpu::RenderTargetView* target)
{
    const gpu::PassTimer::Scope timing("tone map");
    // m_bloomResult is null after a build until Bloom has run, and then bloom B is read.
    TextureViewPair* bloom = m_bloomResult ? m_bloomResult : m_bloomB;
    m_postProcess->SetToneMappingParameters(bloom->m_shaderResourceView,
                                            m_luminance1x1[m_adaptedIndex]->m_shaderResourceView, Exposure,
                                            m_blurWeight, m_maxAdaption);
    m_postProcess->Run(PostProcessTechnique::ToneMapping, m_width, m_height, target, m_scene->m_shaderResourceView,
                       false);
    // Both are unbound so those textures can be render targets again in the next frame's passes.
    PostProcess::Set(m_postProcess->m_luminance1x1Texture, nullptr);
    PostProcess::Set(m_postProcess->m_blurTexture, nullptr);
}
