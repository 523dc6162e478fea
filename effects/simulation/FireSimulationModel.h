// The fire of the indoor scene: a grid fluid on the GPU that carries a two-channel fire colour
// (temperature, density) through a velocity field kept divergence-free by a pressure solve.
// Each animated frame runs one step of 16 full-volume passes of "FireSimulation.fx"; the colour
// volume is ray-cast through the fire's transfer function. The constructor seeds the shared
// 15-bit generator with 15651 and every step draws exactly nine values from it, so two runs
// inject the same velocities.
#pragma once

#include "core/math/Vec4.h"
#include "effects/simulation/SimulationGrid.h"
#include "effects/volume/TransferFunctionVolumeModel.h"
#include "scene/ActivatableModel.h"

#include <memory>

class CoreTexture1D;
class Effect;
class Texture;

class FireSimulationModel : public TransferFunctionVolumeModel, public ActivatableModel
{
public:
    static constexpr float MaxTimestep = 0.1f;
    static constexpr uint32_t Seed = 15651;

    // Volumes of a step (the grid's pressure volumes are 4, 5 and 6).
    enum Volume
    {
        ColorVolume = 0,    // fire colour, carried and rendered
        InjectedColor = 1,  // colour after the base injection
        VelocityVolume = 2, // velocity, carried; forward result of its advection
        InjectedVelocity = 3,
        Corrected = 7, // corrected velocity; forward result of the colour advection
        Reverse = 8,   // reverse result of both advections
    };

    // The grid sizes are accepted and ignored: the grid is always 64^3. Takes ownership of the
    // transfer function. Throws CoreDirectXExc when the effect, one of its names, the slice
    // geometry or a volume cannot be had.
    FireSimulationModel(const std::string& name, Core* core, VolumeRenderer* renderer, uint32_t gridWidth,
                        uint32_t gridHeight, uint32_t gridDepth, const float box[6], CoreTexture1D* transferFunction);
    ~FireSimulationModel() override;

    // One simulation step while the animate flag is set.
    void Update(float dt, float time) override;
    // Casts the colour volume while the render flag is set, in the passes volumes draw in.
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    // The injected colour: temperature flickering with time, full density.
    static Vec4 InjectionColor(float time);
    // The three velocity sources of one step, from nine draws of the shared generator
    // (fourth components 0).
    struct Sources
    {
        Vec4 color, color1, color2;
    };
    static Sources DrawSources();

    SimulationGrid& Grid() { return *m_grid; }
    CoreEffect& GetEffect() const;

    // The stages of a step, each given the clamped dt.
    void InjectSources(float dt, float time);
    void AdvectVelocity(float dt);
    void ComputeDivergence();
    void SolvePressure();
    void Project();
    void AdvectColor(float dt);

private:
    // Forward (Timestep -dt from `source` into `forward`), reverse (+dt from `forward` into the
    // reverse volume) and correction into `corrected`; `traced` is the input both advections
    // read.
    struct Advection
    {
        CoreEffectTechnique* advect;
        CoreEffectTechnique* correct;
        CoreEffectShaderResourceVariable* traced;
        int source, forward, corrected;
    };
    void MacCormack(const Advection& advection, float dt);
    void InitEffect();
    void Release();

    gpu::Ref<Effect> m_effect;
    gpu::Ref<Texture> m_base;
    std::unique_ptr<SimulationGrid> m_grid;
    uint32_t m_gridWidth = SimulationGrid::Size;
    uint32_t m_gridHeight = SimulationGrid::Size;
    uint32_t m_gridDepth = SimulationGrid::Size;

    CoreEffectTechnique* m_advectVelocity = nullptr;
    CoreEffectTechnique* m_advectColor = nullptr;
    CoreEffectTechnique* m_advectVelocityMc = nullptr;
    CoreEffectTechnique* m_advectColorMc = nullptr;
    CoreEffectTechnique* m_fillSphere = nullptr;
    CoreEffectTechnique* m_fillSphereVelocity = nullptr;
    CoreEffectTechnique* m_drawBase = nullptr;
    CoreEffectTechnique* m_drawBaseVelocity = nullptr;
    PressureSolve m_solve;

    CoreEffectShaderResourceVariable* m_textureVelocity0 = nullptr;
    CoreEffectShaderResourceVariable* m_textureVelocityOld = nullptr;
    CoreEffectShaderResourceVariable* m_textureColor0 = nullptr;
    CoreEffectShaderResourceVariable* m_textureColor1 = nullptr;
    CoreEffectShaderResourceVariable* m_textureTempScalar1 = nullptr;
    CoreEffectShaderResourceVariable* m_textureBase = nullptr;
    CoreEffectScalarVariable* m_textureWidth = nullptr;
    CoreEffectScalarVariable* m_textureHeight = nullptr;
    CoreEffectScalarVariable* m_textureDepth = nullptr;
    CoreEffectScalarVariable* m_timestep = nullptr;
    CoreEffectVectorVariable* m_color = nullptr;
    CoreEffectVectorVariable* m_color1 = nullptr;
    CoreEffectVectorVariable* m_color2 = nullptr;
    CoreEffectVectorVariable* m_sphere = nullptr;
};
