/*
 * A candle flame model. It stores its node transform as the parent matrix and keeps a random
 * phase, and in the main and main shadow-map passes it hands itself to the shared renderer under a
 * timing scope.
 */
#include "effects/flame/CandleFlameModel.h"

#include "core/math/Random.h"
#include "effects/flame/CandleFlameRenderer.h"
#include "platform/gpu/PassTimer.h"

CandleFlameModel::CandleFlameModel(const std::string& name, Core* core, CandleFlameRenderer* renderer,
                                   const float box[6], const Matrix& world)
    : Model(core, name, box, false, nullptr), m_renderer(renderer), m_phase(PhaseFrom(Random::Next()))
{
    // Stored as the parent matrix; the renderer uses only its translation.
    m_parentMatrix = world;
}

// Example: 16384 gives 16384 * 100 / 32768 = 50.
float CandleFlameModel::PhaseFrom(int randomValue)
{
    // In floating point: integer division would leave only the whole phases 0..99.
    return static_cast<float>(randomValue) * 100.0f / 32768.0f;
}

void CandleFlameModel::Render(const Matrix* parentTransform, float /*dt*/, float time, SHLighting* /*lighting*/,
                              RenderPass pass, RenderTargetMap* /*targets*/)
{
    if (pass != RenderPass::Main && pass != RenderPass::MainShadowMap)
        return;
    const gpu::PassTimer::Scope timing("candle flame");
    if (m_renderer)
        m_renderer->Render(this, parentTransform, time);
}
