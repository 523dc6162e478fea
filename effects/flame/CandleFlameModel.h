// A candle flame placed by a "flame..." node of a scene: a model that draws one flame through
// the shared renderer in the main passes, with its own phase from the show's random sequence
// so that neighbouring flames flicker out of step.
#pragma once

#include "scene/Model.h"

class CandleFlameRenderer;

class CandleFlameModel : public Model
{
public:
    // world: the node's transform in the scene; its translation is where the flame burns (the
    // node's global position, so a flame under a moved parent node sits where the node is).
    // Draws the phase from the random sequence.
    CandleFlameModel(const std::string& name, Core* core, CandleFlameRenderer* renderer, const float box[6],
                     const Matrix& world = Matrix::Identity());

    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    // A random value 0..32767 scaled into 0..100 (never 100).
    static float PhaseFrom(int randomValue);

    float GetPhase() const { return m_phase; }
    void SetPhase(float phase) { m_phase = phase; }
    CandleFlameRenderer* GetRenderer() const { return m_renderer; }

private:
    CandleFlameRenderer* m_renderer;
    float m_phase;
};
