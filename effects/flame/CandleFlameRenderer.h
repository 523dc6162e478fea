// Candle flames: one renderer shared by every flame of the scenes, holding "CandleFlameRenderer.fx",
// a quad over -1..1 and the 20 flame frames in one texture array. Each flame is one quad at its
// position that the effect turns towards the camera, blending two consecutive frames; the
// animation runs at 5.5 frames per second of show time and loops every 20 frames.
#pragma once

#include "core/math/Matrix.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

class CandleFlameModel;
class Core;
class CoreEffectMatrixVariable;
class CoreEffectScalarVariable;
class CoreEffectShaderResourceVariable;
class CoreEffectTechnique;
class CoreTexture2D;
class Effect;

// The two frames a flame shows at one moment and how far it is from the first to the second.
struct FlameFrames
{
    float blend; // 0..1, weight of the second frame
    int first;   // 0..19
    int second;  // first + 1, wrapping 19 to 0
};

class CandleFlameRenderer
{
public:
    static constexpr int FrameCount = 20;
    static constexpr float FramesPerSecondTimes20 = 110.0f;

    // The renderer with its effect, quad and frames. Throws CoreExc (the message of the step
    // that failed) after releasing whatever was built.
    static CandleFlameRenderer* Create(Core* core);
    // Releases the effect, the layout, the quad, the frames and deletes the renderer.
    void Destroy();

    // Frame selection at show time `time` for a flame of that phase (0..100).
    static FlameFrames SelectFrames(float time, float phase);

    // Draws one flame at the translation of its parent matrix; parent is not used. Leaves the
    // Core's current render target and depth view bound and the default (opaque, depth-writing,
    // back-culling) states set.
    void Render(const CandleFlameModel* flame, const Matrix* parent, float time);

    // The world matrix handed to the effect: a pure translation by the flame's position.
    static Matrix FlameWorld(const CandleFlameModel* flame);

    Core* m_core = nullptr;
    gpu::Ref<Effect> m_effect;
    gpu::Ref<gpu::InputLayout> m_layout;
    gpu::Ref<gpu::Buffer> m_quad;
    CoreEffectTechnique* m_technique = nullptr;
    gpu::Ref<CoreTexture2D> m_frames;
    gpu::Ref<gpu::ShaderResourceView> m_framesView;
    CoreEffectShaderResourceVariable* m_txFlames = nullptr;
    CoreEffectMatrixVariable* m_world = nullptr;
    CoreEffectScalarVariable* m_blendVal = nullptr;
    CoreEffectScalarVariable* m_tex1 = nullptr;
    CoreEffectScalarVariable* m_tex2 = nullptr;

private:
    CandleFlameRenderer() = default;
    ~CandleFlameRenderer();
    void Build(Core* core);
    void LoadFlameTextures();
};
