// Full-screen passes of "PostProcess.fx": each pass reads one 2D view and writes one render
// target of the pass size, drawn as one triangle with no vertex buffer. Passes chain between a
// destination and an alternate pair (Begin, Apply..., End), so each reads what the previous one
// wrote; Run is such a chain of one pass. Every instance shares the one effect of the file, so
// a variable set through one instance holds for all.
#pragma once

#include "core/effect/CoreEffect.h"
#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"

class Core;
class Effect;

enum class PostProcessTechnique : int
{
    Const = 0,
    BoxBlur = 1,
    BoxBlurArray = 2,
    Downscale = 3,
    GaussianBlur = 4,
    BrightPassFilter = 5,
    LuminanceDownscaleLog = 6,
    LuminanceDownscale = 7,
    LuminanceDownscaleExp = 8,
    LuminanceAdaption = 9,
    ToneMapping = 10,
    BlendTextureTechnique = 11,
    LuminanceMeasureAdapt = 12,
    DownscaleBrightPass = 13,
    LuminanceDownscaleLogBands = 14,
};

class PostProcess
{
public:
    static constexpr int TechniqueCount = 15;
    static constexpr int GaussianTaps = 11;

    // Takes one hold of "PostProcess.fx". Throws CoreDirectXExc when the effect does not load
    // or lacks one of the fifteen techniques (variables it lacks stay null).
    explicit PostProcess(Core* core);
    ~PostProcess(); // gives back its hold on the effect
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    void Begin(uint32_t width, uint32_t height, TextureViewPair* destination, TextureViewPair* source,
               TextureViewPair* alternate, bool saveViewport);
    // A technique index with no technique logs "Unknown Technique!" and draws nothing.
    void Apply(PostProcessTechnique technique, const gpu::Rect* scissor);
    void DrawPasses(CoreEffectTechnique* technique);
    TextureViewPair* End();
    // One pass of a technique of the file outside the chain: draws into count targets of the
    // given size from source (set as every source variable), only within part where given.
    // SourceSize is left to the caller; the targets and sources are unbound afterwards, the
    // viewport is left at the pass size.
    void DrawInto(CoreEffectTechnique* technique, gpu::RenderTargetView* const* targets, uint32_t count, uint32_t width,
                  uint32_t height, gpu::ShaderResourceView* source, const gpu::Rect* part = nullptr);
    void Run(PostProcessTechnique technique, uint32_t width, uint32_t height, gpu::RenderTargetView* destination,
             gpu::ShaderResourceView* source, bool saveViewport);
    CoreEffectTechnique* GetTechnique(PostProcessTechnique technique);
    // 11 weights of the fixed Gaussian kernel, normalised to a sum of 1; the caller frees them.
    static float* ComputeGaussianBlurWeights();
    void SetToneMappingParameters(gpu::ShaderResourceView* blur, gpu::ShaderResourceView* luminance, float exposure,
                                  float blurWeight, float maxAdaption);

    // Null-safe setters for the wrappers below (a variable the effect lacks is skipped).
    static void Set(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view);
    static void Set(CoreEffectScalarVariable* variable, float value);
    static void SetInt(CoreEffectScalarVariable* variable, int value);
    static void Set(CoreEffectVectorVariable* variable, float x, float y, float z, float w = 0.0f);

    gpu::Ref<Effect> m_effect;
    CoreEffectShaderResourceVariable* m_sourceTexture = nullptr;
    CoreEffectShaderResourceVariable* m_sourceTextureArray = nullptr;
    CoreEffectShaderResourceVariable* m_sourceTextureUint = nullptr;
    CoreEffectShaderResourceVariable* m_luminance1x1Texture = nullptr;
    CoreEffectShaderResourceVariable* m_blurTexture = nullptr;
    CoreEffectVectorVariable* m_sourceSize = nullptr;
    gpu::Viewport m_viewport{0, 0, 0, 0, 0, 1};
    gpu::Viewport m_savedViewport{};
    bool m_restoreViewport = false;
    Core* m_core = nullptr;
    TextureViewPair* m_destination = nullptr;
    TextureViewPair* m_alternate = nullptr;
    TextureViewPair* m_source = nullptr;
    bool m_firstPass = false;
    CoreEffectTechnique* m_techniques[TechniqueCount] = {};
    CoreEffectVectorVariable* m_blurDimension = nullptr;
    CoreEffectScalarVariable* m_blurSamples = nullptr;
    CoreEffectScalarVariable* m_gaussianBlurSamples = nullptr;
    CoreEffectScalarVariable* m_gaussianBlurWeights = nullptr;
    CoreEffectVectorVariable* m_gaussianBlurDimension = nullptr;
    CoreEffectScalarVariable* m_timeSinceLastFrame = nullptr;
    CoreEffectScalarVariable* m_exposure = nullptr;
    CoreEffectScalarVariable* m_blurWeight = nullptr;
    CoreEffectScalarVariable* m_luminanceMaxAdaption = nullptr;
    CoreEffectScalarVariable* m_blendFactor = nullptr;

private:
    void SetSources(gpu::ShaderResourceView* view);
};
