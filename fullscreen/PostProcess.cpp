/*
 * Wraps the PostProcess effect and runs full-screen passes with it. The constructor looks up the
 * effect's variables and techniques once, and the Set helpers write a variable only when it was
 * found. A chain of passes goes Begin, one or more Apply, then End: Begin fixes the viewport,
 * input assembler and three pairs, each Apply draws from the source (first pass) or the last
 * output into the destination and swaps destination and alternate, and End returns the pair
 * written last. Run wraps one such chain around raw views; DrawInto draws one technique into
 * several targets at once.
 */
#include "fullscreen/PostProcess.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"

#include <cmath>
#include <utility>

namespace
{
// Indexed by the technique's enum value, so the entries must keep the enum's order, one per
// technique.
const char* const kTechniqueNames[PostProcess::TechniqueCount] = {"Const",
                                                                  "BoxBlur",
                                                                  "BoxBlurArray",
                                                                  "Downscale",
                                                                  "GaussianBlur",
                                                                  "BrightPassFilter",
                                                                  "LuminanceDownscaleLog",
                                                                  "LuminanceDownscale",
                                                                  "LuminanceDownscaleExp",
                                                                  "LuminanceAdaption",
                                                                  "ToneMapping",
                                                                  "BlendTextureTechnique",
                                                                  "LuminanceMeasureAdapt",
                                                                  "DownscaleBrightPass",
                                                                  "LuminanceDownscaleLogBands"};

// The order the constructor looks the techniques up in.
const PostProcessTechnique kLookupOrder[PostProcess::TechniqueCount] = {
    PostProcessTechnique::BoxBlur,
    PostProcessTechnique::BoxBlurArray,
    PostProcessTechnique::Const,
    PostProcessTechnique::Downscale,
    PostProcessTechnique::GaussianBlur,
    PostProcessTechnique::LuminanceDownscaleLog,
    PostProcessTechnique::LuminanceDownscale,
    PostProcessTechnique::LuminanceDownscaleExp,
    PostProcessTechnique::LuminanceAdaption,
    PostProcessTechnique::ToneMapping,
    PostProcessTechnique::BrightPassFilter,
    PostProcessTechnique::BlendTextureTechnique,
    PostProcessTechnique::LuminanceMeasureAdapt,
    PostProcessTechnique::DownscaleBrightPass,
    PostProcessTechnique::LuminanceDownscaleLogBands,
};
} // namespace

PostProcess::PostProcess(Core* core) : m_core(core)
{
    const char* const failure = "Failed compiling the PostProcess Shader!";
    m_effect.Reset(Effect::Require("PostProcess.fx", failure));
    CoreEffect& e = *m_effect->m_effect;
    m_sourceTexture = e.GetVariableByName<CoreEffectShaderResourceVariable>("SourceTexture");
    m_sourceTextureArray = e.GetVariableByName<CoreEffectShaderResourceVariable>("SourceTextureArray");
    m_sourceTextureUint = e.GetVariableByName<CoreEffectShaderResourceVariable>("SourceTextureUint");
    m_sourceSize = e.GetVariableByName<CoreEffectVectorVariable>("SourceSize");
    m_luminance1x1Texture = e.GetVariableByName<CoreEffectShaderResourceVariable>("Luminance1x1Texture");
    m_blurTexture = e.GetVariableByName<CoreEffectShaderResourceVariable>("BlurTexture");
    m_blurDimension = e.GetVariableByName<CoreEffectVectorVariable>("BlurDimension");
    m_blurSamples = e.GetVariableByName<CoreEffectScalarVariable>("BlurSamples");
    m_gaussianBlurSamples = e.GetVariableByName<CoreEffectScalarVariable>("GaussianBlurSamples");
    m_gaussianBlurWeights = e.GetVariableByName<CoreEffectScalarVariable>("GaussianBlurWeights");
    m_gaussianBlurDimension = e.GetVariableByName<CoreEffectVectorVariable>("GaussianBlurDimension");
    m_timeSinceLastFrame = e.GetVariableByName<CoreEffectScalarVariable>("TimeSinceLastFrame");
    m_exposure = e.GetVariableByName<CoreEffectScalarVariable>("Exposure");
    m_blurWeight = e.GetVariableByName<CoreEffectScalarVariable>("BlurWeight");
    m_luminanceMaxAdaption = e.GetVariableByName<CoreEffectScalarVariable>("LuminanceMaxAdaption");
    m_blendFactor = e.GetVariableByName<CoreEffectScalarVariable>("BlendFactor");
    // Lookups follow kLookupOrder, but each technique is stored at its enum value, so the order
    // changes only the sequence of RequireTechnique calls.
    for (PostProcessTechnique index : kLookupOrder)
    {
        const int i = static_cast<int>(index);
        m_techniques[i] = m_effect->RequireTechnique(kTechniqueNames[i], failure);
    }
}

// A variable the effect lacks is null here, and the write is skipped; every Set overload behaves
// the same.
void PostProcess::Set(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    if (variable)
        variable->m_shaderResource->SetResource(view);
}

void PostProcess::Set(CoreEffectScalarVariable* variable, float value)
{
    if (variable)
        variable->m_scalar->SetFloat(value);
}

void PostProcess::SetInt(CoreEffectScalarVariable* variable, int value)
{
    if (variable)
        variable->m_scalar->SetInt(value);
}

void PostProcess::Set(CoreEffectVectorVariable* variable, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (variable)
        variable->m_vector->SetFloatVector(v);
}

void PostProcess::SetSources(gpu::ShaderResourceView* view)
{
    // The same view goes to all three source variables, so a technique sampling a plain, array or
    // unsigned source finds it.
    Set(m_sourceTexture, view);
    Set(m_sourceTextureArray, view);
    Set(m_sourceTextureUint, view);
}

void PostProcess::Begin(uint32_t width, uint32_t height, TextureViewPair* destination, TextureViewPair* source,
                        TextureViewPair* alternate, bool saveViewport)
{
    gpu::Device* device = m_core->m_device;
    m_destination = destination;
    m_source = source;
    // Without an alternate the source takes its place, so a second Apply would read the first
    // output and write into the source pair; Run passes none and applies once.
    m_alternate = alternate ? alternate : source;
    m_restoreViewport = saveViewport;
    if (saveViewport)
    {
        uint32_t count = 1;
        device->RSGetViewports(&count, &m_savedViewport);
    }
    // Only width and height change; the remaining fields of m_viewport keep their values.
    m_viewport.width = static_cast<float>(width);
    m_viewport.height = static_cast<float>(height);
    device->RSSetViewports(1, &m_viewport);
    // SourceSize is set to the chain's output size, not to the size of the source texture.
    Set(m_sourceSize, static_cast<float>(width), static_cast<float>(height), 0.0f);
    // With no input layout and no vertex buffer, each Draw(3, 0) gives the vertex shader only
    // vertex indices, from which it must form the full-screen triangle.
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    device->IASetInputLayout(nullptr);
    gpu::Buffer* none = nullptr;
    const uint32_t zero = 0;
    device->IASetVertexBuffers(0, 1, &none, &zero, &zero);
    m_firstPass = true;
}

void PostProcess::Apply(PostProcessTechnique index, const gpu::Rect* scissor)
{
    CoreEffectTechnique* technique = GetTechnique(index);
    // A missing technique or destination skips the pass without using up the first pass, so the
    // next Apply still reads the source.
    if (!technique || !m_destination)
        return;
    gpu::Device* device = m_core->m_device;
    TextureViewPair* input = m_firstPass ? m_source : m_alternate;
    m_firstPass = false;
    SetSources(input ? input->m_shaderResourceView : nullptr);

    // Outputs are unbound before pass 0 binds the input, since the input may be the previous
    // pass's render target; the destination is bound only afterwards.
    device->OMSetRenderTargets(0, nullptr, nullptr);
    technique->m_passes[0]->m_pass->Apply(0);
    device->OMSetRenderTargets(1, &m_destination->m_renderTargetView, nullptr);
    if (scissor)
        device->RSSetScissorRects(1, scissor);
    DrawPasses(technique);

    // Clearing the sources and applying pass 0 again unbinds the input before it becomes the next
    // pass's destination.
    SetSources(nullptr);
    technique->m_passes[0]->m_pass->Apply(0);
    // The pair just written becomes the alternate, the next input, and the old alternate the next
    // destination: Begin(A, Q, B) gives Q to A, then A to B, then B to A.
    std::swap(m_destination, m_alternate);
}

void PostProcess::DrawPasses(CoreEffectTechnique* technique)
{
    for (uint32_t p = 0; p < technique->m_passCount; ++p)
    {
        // Every pass of the technique draws into the same targets in turn.
        technique->m_passes[p]->m_pass->Apply(0);
        m_core->m_device->Draw(3, 0);
    }
}

TextureViewPair* PostProcess::End()
{
    gpu::Device* device = m_core->m_device;
    device->OMSetRenderTargets(0, nullptr, nullptr);
    if (m_restoreViewport)
        device->RSSetViewports(1, &m_savedViewport);
    m_restoreViewport = false;
    // After Apply's swap the alternate is the pair written last; with no Apply that drew, it is
    // still the given alternate, or the source.
    TextureViewPair* result = m_alternate;
    m_destination = m_alternate = m_source = nullptr;
    SetSources(nullptr);
    return result;
}

void PostProcess::DrawInto(CoreEffectTechnique* technique, gpu::RenderTargetView* const* targets, uint32_t count,
                           uint32_t width, uint32_t height, gpu::ShaderResourceView* source, const gpu::Rect* part)
{
    if (!technique)
        return;
    gpu::Device* device = m_core->m_device;
    // Starts from m_viewport so the other fields match Begin's; the chain's pointers and
    // m_firstPass stay untouched, and SourceSize is left to the caller.
    gpu::Viewport viewport = m_viewport;
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    device->RSSetViewports(1, &viewport);
    const gpu::Rect all{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    // part narrows the draw; by default it covers the whole width by height.
    device->RSSetScissorRects(1, part ? part : &all);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    device->IASetInputLayout(nullptr);
    gpu::Buffer* none = nullptr;
    const uint32_t zero = 0;
    device->IASetVertexBuffers(0, 1, &none, &zero, &zero);
    SetSources(source);
    device->OMSetRenderTargets(0, nullptr, nullptr);
    technique->m_passes[0]->m_pass->Apply(0);
    // All count targets are bound together so one pass writes each, as Downscale's combined step
    // writes the quarter target and bloom A.
    device->OMSetRenderTargets(count, targets, nullptr);
    DrawPasses(technique);
    device->OMSetRenderTargets(0, nullptr, nullptr);
    SetSources(nullptr);
    technique->m_passes[0]->m_pass->Apply(0);
}

void PostProcess::Run(PostProcessTechnique technique, uint32_t width, uint32_t height,
                      gpu::RenderTargetView* destination, gpu::ShaderResourceView* source, bool saveViewport)
{
    // The pairs live on the stack: Begin stores pointers to them and End nulls those pointers
    // before the pairs go.
    TextureViewPair to{nullptr, destination};
    TextureViewPair from{source, nullptr};
    Begin(width, height, &to, &from, nullptr, saveViewport);
    const gpu::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    Apply(technique, &rect);
    // End's result is dropped, since the destination is the caller's own view.
    End();
}

PostProcess::~PostProcess() = default;

CoreEffectTechnique* PostProcess::GetTechnique(PostProcessTechnique technique)
{
    const int index = static_cast<int>(technique);
    // Out-of-range values are logged and give null, which Apply and DrawInto skip.
    if (index < 0 || index >= TechniqueCount)
    {
        CoreLog::Info("Unknown Technique!");
        return nullptr;
    }
    return m_techniques[index];
}

float* PostProcess::ComputeGaussianBlurWeights()
{
    // The caller owns this new[] array and must free it with delete[].
    float* weights = new float[GaussianTaps];
    float sum = 0.0f;
    for (int i = 0; i < GaussianTaps; ++i)
    {
        // x runs from -GaussianTaps/2 upward, so the middle tap sits at 0, centred exactly for an
        // odd count.
        const float x = static_cast<float>(i - GaussianTaps / 2);
        const float x2 = x * x;
        // Five Gaussians of different widths are summed: at x = 0 that is 2 + 1 + 4 + 8 + 16 = 31,
        // at x = ±1 about 1.558 + 0.939 + 1.472 + 0.147 = 4.12, giving a sharp peak over a wide
        // tail.
        weights[i] = 2.0f * std::exp(-x2 / 4.0f) + std::exp(-x2 / 16.0f) + 4.0f * std::exp(-x2) +
                     8.0f * std::exp(-4.0f * x2) + 16.0f * std::exp(-16.0f * x2);
        sum += weights[i];
    }
    for (int i = 0; i < GaussianTaps; ++i)
        weights[i] /= sum;
    return weights;
}

void PostProcess::SetToneMappingParameters(gpu::ShaderResourceView* blur, gpu::ShaderResourceView* luminance,
                                           float exposure, float blurWeight, float maxAdaption)
{
    // ToneMap unbinds the luminance and blur textures after its pass.
    Set(m_luminance1x1Texture, luminance);
    Set(m_blurTexture, blur);
    Set(m_exposure, exposure);
    Set(m_blurWeight, blurWeight);
    Set(m_luminanceMaxAdaption, maxAdaption);
}
