// The HDR pipeline of every frame: the scene is drawn into a full-size 32-bit float target,
// which is then downsampled to a quarter of its size, bloomed (optional bright pass, separable
// Gaussian blur), measured for its logarithmic average luminance, adapted over time against
// the previous frames and tone-mapped, with the bloom, into the back buffer. All passes are
// full-screen passes of the renderer's own PostProcess.
#pragma once

#include "fullscreen/OwnedViewPair.h"
#include "fullscreen/PostProcess.h"
#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/Ref.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class Core;
class CoreTexture2D;

// The targets of one size, with the sizes and the adaptation state that belong to them. The
// fields name the targets; m_owned holds them (the texture and both views of each), so moving
// or dropping the set moves or releases all of it at once.
struct HDRTargets
{
    // One render texture and its two views, which go before it.
    struct Owned
    {
        gpu::Ref<CoreTexture2D> texture;
        OwnedViewPair views;
    };

    // Moves only: a copy's fields would point into the other set.
    HDRTargets() = default;
    HDRTargets(HDRTargets&&) = default;
    HDRTargets& operator=(HDRTargets&&) = default;
    HDRTargets(const HDRTargets&) = delete;
    HDRTargets& operator=(const HDRTargets&) = delete;

    CoreTexture2D* m_sceneTexture = nullptr;
    TextureViewPair* m_scene = nullptr;
    CoreTexture2D* m_quarterTexture = nullptr;
    TextureViewPair* m_quarter = nullptr;
    uint32_t m_steps = 0;
    std::vector<CoreTexture2D*> m_downscaleTextures;
    std::vector<TextureViewPair*> m_downscalePairs;
    std::vector<std::pair<uint32_t, uint32_t>> m_downscaleSizes;
    std::vector<CoreTexture2D*> m_luminanceTextures;
    std::vector<TextureViewPair*> m_luminancePairs;
    std::vector<std::pair<uint32_t, uint32_t>> m_luminanceSizes;
    // The 64x64 level in eight bands of 64x8, for the one-pass measurement.
    CoreTexture2D* m_luminanceBandsTexture = nullptr;
    TextureViewPair* m_luminanceBands = nullptr;
    CoreTexture2D* m_luminance1x1Textures[3] = {};
    TextureViewPair* m_luminance1x1[3] = {}; // adapted 0 and 1, current
    CoreTexture2D* m_bloomATexture = nullptr;
    TextureViewPair* m_bloomA = nullptr;
    CoreTexture2D* m_bloomBTexture = nullptr;
    TextureViewPair* m_bloomB = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_quarterWidth = 0;
    uint32_t m_quarterHeight = 0;
    int m_adaptedIndex = 1;
    TextureViewPair* m_bloomResult = nullptr; // the pair the last Bloom ended in
    // Set by a Downscale that also wrote the bright pass of the quarter target into bloom A;
    // the next Bloom starts from it and clears it.
    bool m_bloomABrightPassed = false;

    // A deque keeps each element in place as it grows, and moving it moves no element: the
    // pointers above stay good.
    std::deque<Owned> m_owned;
};

class HDRRenderer : public HDRTargets
{
public:
    // Sizes below this are ignored by Resize (a minimised window) and raised to it at set-up.
    static constexpr uint32_t MinimumSize = 8;
    // The target the one-pass measurement's 64x64 level is drawn into, as eight bands of 64x8.
    static constexpr uint32_t LuminanceBandsWidth = 512;
    static constexpr uint32_t LuminanceBandsHeight = 8;

    // Builds the targets at the size of the Core's back buffer and the PostProcess, and sets
    // the Gaussian weights. Throws CoreDirectXExc when a target or the effect cannot be made.
    explicit HDRRenderer(Core* core);
    ~HDRRenderer();
    HDRRenderer(const HDRRenderer&) = delete;
    HDRRenderer& operator=(const HDRRenderer&) = delete;

    // Rebuilds every target at the new size (the adaptation restarts from Exposure); a size
    // below 8x8 keeps the current targets. The new set is built beside the old one and takes
    // its place only when all of it exists: when a creation fails the old set stays, whole and
    // at its old size, and the CoreDirectXExc is passed on.
    void Resize(uint32_t width, uint32_t height);
    // Builds every target of set at the set's size; throws CoreDirectXExc when one fails.
    void CreateTargets(HDRTargets& set);
    // Drops every target; nothing can be drawn until the next Resize.
    void ReleaseTargets();
    // One render texture of set, with its views; the texture and the pair are written out.
    void CreateRenderTexture(HDRTargets& set, uint32_t width, uint32_t height, gpu::Format format,
                             CoreTexture2D** texture, TextureViewPair** pair);
    void CreateDownscaleChain(HDRTargets& set);
    void CreateLuminanceChain(HDRTargets& set);

    // Per frame, in this order. BeginScene makes the scene target and the Core's depth the
    // current targets and clears them, at once or (deferClears) through the Core's deferred
    // clear, which the first pass drawing into them applies, and Downscale at the latest.
    void BeginScene(bool deferClears = false);
    void Downscale();
    void Bloom();
    void MeasureLuminance(float dt);
    void AdaptLuminance(float dt);
    void ToneMap(gpu::RenderTargetView* target);

    float Exposure = 1.0f;
    bool BrightPassEnabled = false;
    // Whether MeasureLuminance runs the luminance levels, the exponent and the adaptation as
    // passes of their own (through the 64, 16, 4 and 1 texel levels and the measured 1x1
    // target) rather than as two (the 64x64 level in bands, then the rest in one pass); the
    // adapted luminance is the same either way.
    bool StepwiseLuminance = false;
    // Whether the bright pass runs as a pass of its own at the start of Bloom rather than with
    // Downscale's last step (which writes the quarter target and bloom A in one pass); the
    // targets hold the same either way.
    bool SeparateBrightPass = false;

    float m_blurWeight = 0.25f;
    float m_maxAdaption = 0.1f;
    Core* m_core = nullptr;
    gpu::Viewport m_savedViewport{};
    std::unique_ptr<PostProcess> m_postProcess;

private:
    static void SetSize(HDRTargets& set, uint32_t width, uint32_t height);
};
