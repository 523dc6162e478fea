/*
 * Builds and draws the shared candle-flame renderer. Create allocates it under a guard, and Build
 * loads the effect, its technique and variables, the position-only input layout, the quad buffer
 * and the flame texture array. Render sets a translation-only world, picks two frames from show
 * time and the flame's phase, draws the quad and then restores the default states. Effect
 * variables may be missing, so every set goes through a null check.
 */
#include "effects/flame/CandleFlameRenderer.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/DestroyingPtr.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/effect/StaticBuffer.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureArrayFiles.h"
#include "effects/flame/CandleFlameModel.h"

#include <cstdint>
#include <new>

namespace
{
// Two clockwise triangles over the square -1..1.
const float kQuad[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
// Three floats of position per vertex, matching the rows of kQuad.
constexpr uint32_t kQuadStride = 12;

// Effect variables not found by name are null; setting them is then skipped.
void SetFloat(CoreEffectScalarVariable* variable, float value)
{
    if (variable)
        variable->m_scalar->SetFloat(value);
}

void SetResource(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    if (variable)
        variable->m_shaderResource->SetResource(view);
}
} // namespace

CandleFlameRenderer* CandleFlameRenderer::Create(Core* core)
{
    // Destroyed again if Build throws; its members release what it had made.
    DestroyingPtr<CandleFlameRenderer> renderer(new (std::nothrow) CandleFlameRenderer());
    // The nothrow new returns null instead of throwing, which becomes CoreOutOfMemExc here.
    if (!renderer)
        throw CoreOutOfMemExc();
    try
    {
        renderer->Build(core);
    }
    catch (const CoreExc& e)
    {
        // Rethrown as a plain CoreExc with the same message, so callers see one exception type.
        throw CoreExc(e.what());
    }
    // Ownership leaves the guard only once Build has succeeded.
    return renderer.release();
}

CandleFlameRenderer::~CandleFlameRenderer() = default;

void CandleFlameRenderer::Build(Core* core)
{
    m_core = core;
    const char* const failure = "Failed compiling the CandleFlameRenderer Shader!";
    m_effect.Reset(Effect::Require("CandleFlameRenderer.fx", failure));
    CoreEffect& effect = *m_effect->m_effect;
    m_technique = m_effect->RequireTechnique("Render", failure);
    m_txFlames = effect.GetVariableByName<CoreEffectShaderResourceVariable>("txFlames");
    m_world = effect.GetVariableByName<CoreEffectMatrixVariable>("World");
    m_blendVal = effect.GetVariableByName<CoreEffectScalarVariable>("blendVal");
    m_tex1 = effect.GetVariableByName<CoreEffectScalarVariable>("tex1");
    m_tex2 = effect.GetVariableByName<CoreEffectScalarVariable>("tex2");

    // The layout is matched against the technique's first pass; a nonzero result counts as
    // failure.
    if (m_technique->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, m_layout.Put()) != 0)
        throw CoreDirectXExc("D3D Buffer layout creation failed!");
    m_quad.Reset(CreateStaticBuffer(core, kQuad, sizeof(kQuad), gpu::Bind::VertexBuffer, nullptr,
                                    "D3D Buffer creation failed!"));
    LoadFlameTextures();
}

void CandleFlameRenderer::LoadFlameTextures()
{
    TextureArrayFiles::Load(
        m_core, "..\\textures\\flame\\flame", FrameCount, ".png", "Failed loading candle animation textures!",
        "Failed creating resource view for candle animation textures!", m_frames.Put(), m_framesView.Put());
}

void CandleFlameRenderer::Destroy()
{
    delete this; // the members release the effect, layout, quad and frames
}

FlameFrames CandleFlameRenderer::SelectFrames(float time, float phase)
{
    // 110 / 20 = 5.5 frames per second, and a phase of up to 100 shifts a flame by up to 5 frames.
    // Example: time 3.5 with phase 0 gives c = 385 / 20 = 19.25, so frames 19 and 0 with blend
    // 0.25.
    const float c = (time * FramesPerSecondTimes20 + phase) / FrameCount;
    // 64 bits: the frame number of a very long run must not overflow before the wrap.
    const int64_t i = static_cast<int64_t>(c);
    FlameFrames frames;
    frames.blend = c - static_cast<float>(i);
    frames.first = static_cast<int>(i % FrameCount);
    frames.second = static_cast<int>((i + 1) % FrameCount);
    return frames;
}

Matrix CandleFlameRenderer::FlameWorld(const CandleFlameModel* flame)
{
    // Only the translation row of the placement is copied and its rotation and scale are dropped,
    // so the quad keeps its size in every scene.
    Matrix world = Matrix::Identity();
    const Matrix& placement = flame->GetParentMatrix();
    world.m[3][0] = placement.m[3][0];
    world.m[3][1] = placement.m[3][1];
    world.m[3][2] = placement.m[3][2];
    return world;
}

void CandleFlameRenderer::Render(const CandleFlameModel* flame, const Matrix* /*parent*/, float time)
{
    const Matrix world = FlameWorld(flame);
    if (m_world)
        m_world->m_matrix->SetMatrix(world.Data());
    const FlameFrames frames = SelectFrames(time, flame->GetPhase());
    SetFloat(m_blendVal, frames.blend);
    SetFloat(m_tex1, static_cast<float>(frames.first));
    SetFloat(m_tex2, static_cast<float>(frames.second));
    SetResource(m_txFlames, m_framesView);

    // The input layout, topology and quad are bound on every draw; nothing assumes they survived
    // from an earlier flame.
    gpu::Device* device = m_core->m_device;
    device->IASetInputLayout(m_layout);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_quad, &kQuadStride, &offset);
    gpu::fx::EffectPass* pass = m_technique->m_passes[0]->m_pass;
    pass->Apply(0);
    device->Draw(6, 0);

    // Unbinding the texture array and applying the pass again takes it off the shader stage before
    // the states are reset.
    SetResource(m_txFlames, nullptr);
    pass->Apply(0);
    // The flame blends and leaves depth unwritten; the models drawn after it in the same pass
    // expect the main pass's opaque, depth-writing, back-culling states, which are the
    // defaults, and not every effect sets them.
    device->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    device->OMSetDepthStencilState(nullptr, 0);
    device->RSSetState(nullptr);
    m_core->ApplyRenderTargets();
}
