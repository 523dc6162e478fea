// The water of the indoor scene: a level-set liquid on the GPU with the voxelised island as
// obstacles, a pulsing spherical source pouring downwards and a pool kept filled at the bottom
// of the volume. Each animated frame runs one step of 24 full-volume passes of
// "FluidSimulation.fx"; the level set is ray-cast with reflections of the environment map.
// Switching the water's render or animate flag switches the map's as well.
#pragma once

#include "core/math/Matrix.h"
#include "effects/simulation/SimulationGrid.h"
#include "scene/ActivatableModel.h"
#include "scene/Model.h"

#include <memory>

class EnvironmentMap;
class Effect;
class VolumeRenderer;

class FluidSimulationModel : public Model, public ActivatableModel
{
public:
    static constexpr float MinTimestep = 0.001f;
    static constexpr float MaxTimestep = 0.02f;
    static constexpr int OscillatorStep = 5;

    enum Volume
    {
        LevelSet = 0,        // carried and rendered
        LevelSetScratch = 1, // packed: after injection and advection; redistancing buffer
        VelocityVolume = 2,  // carried
        InjectedVelocity = 3,
        ObstacleVolume = 7,    // the voxelised island and the border
        AdvectedVelocity = 8,  // the advected velocity
        RedistanceScratch = 9, // packed: the other redistancing buffer; the level set the fills read
        SolidVolume = 10,      // the solid marks of each cell and its neighbours, from the obstacles
    };

    // The grid sizes are ignored (always 64). environmentMap may be null. Throws
    // CoreDirectXExc when the effect, one of its names, the slice geometry or a volume cannot be
    // had.
    FluidSimulationModel(const std::string& name, Core* core, VolumeRenderer* renderer, uint32_t gridWidth,
                         uint32_t gridHeight, uint32_t gridDepth, const float box[6], EnvironmentMap* environmentMap);
    ~FluidSimulationModel() override;

    void SetRender(bool on) override;
    void SetAnimate(bool on) override;
    // Takes the six values as the model's box (centre and radius stay) and the volume matrix.
    void SetBoundingBox(const float box[6]);
    // The initial level set: the pool, after the voxeliser has written the obstacles.
    void Reset();

    void Update(float dt, float time) override;
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    static float ClampTimestep(float dt);
    // The source radius of the next step (texture space), then the oscillator moves on.
    float SourceRadius() const;
    void AdvanceOscillator();
    int Oscillator() const { return m_oscillator; }

    SimulationGrid& Grid() { return *m_grid; }
    CoreEffect& GetEffect() const;
    const Matrix& GetVolumeMatrix() const { return m_volumeMatrix; }
    CoreTexture3D* GetObstacleTexture() const { return m_grid->Volume(ObstacleVolume); }
    gpu::RenderTargetView* GetObstacleTarget() const { return m_grid->TargetView(ObstacleVolume); }
    gpu::ShaderResourceView* GetLevelSetView() const { return m_grid->View(LevelSet); }
    uint32_t GetGridWidth() const { return m_gridWidth; }
    uint32_t GetGridHeight() const { return m_gridHeight; }
    uint32_t GetGridDepth() const { return m_gridDepth; }

    // The stages of a step.
    void InjectSources();
    void Redistance();
    void ExtrapolateVelocity();
    void AdvectVelocity();
    void AdvectLevelSet();
    void ComputeDivergence();
    void SolvePressure();
    void Project();
    // Rebuilds the solid marks when the obstacles changed since they were built.
    void MarkSolids();

private:
    void InitEffect();
    void Release();
    void SetPool();

    VolumeRenderer* m_renderer;
    EnvironmentMap* m_environmentMap;
    Matrix m_volumeMatrix;
    gpu::Ref<Effect> m_effect;
    std::unique_ptr<SimulationGrid> m_grid;
    uint32_t m_gridWidth = SimulationGrid::Size;
    uint32_t m_gridHeight = SimulationGrid::Size;
    uint32_t m_gridDepth = SimulationGrid::Size;
    bool m_sourceRising = true;
    int m_oscillator = 0;

    CoreEffectTechnique* m_advectColor = nullptr;
    CoreEffectTechnique* m_advectVelocity = nullptr;
    CoreEffectTechnique* m_fillBox = nullptr;
    CoreEffectTechnique* m_borderBox = nullptr;
    CoreEffectTechnique* m_detectInterface = nullptr;
    CoreEffectTechnique* m_march = nullptr;
    CoreEffectTechnique* m_marchToLevelSet = nullptr;
    CoreEffectTechnique* m_extrapolateVelocity = nullptr;
    CoreEffectTechnique* m_fillSphere = nullptr;
    CoreEffectTechnique* m_fillSphereVelocity = nullptr;
    CoreEffectTechnique* m_markSolids = nullptr;
    PressureSolve m_solve;

    CoreEffectShaderResourceVariable* m_textureVelocity0 = nullptr;
    CoreEffectShaderResourceVariable* m_textureColor0 = nullptr;
    CoreEffectShaderResourceVariable* m_textureColor1 = nullptr;
    CoreEffectShaderResourceVariable* m_textureTempScalar1 = nullptr;
    CoreEffectShaderResourceVariable* m_textureObstacles = nullptr;
    CoreEffectShaderResourceVariable* m_textureSolids = nullptr;
    uint64_t m_solidsVersion = ~0ull; // the obstacles' content version the marks were built from
    CoreEffectScalarVariable* m_textureWidth = nullptr;
    CoreEffectScalarVariable* m_textureHeight = nullptr;
    CoreEffectScalarVariable* m_textureDepth = nullptr;
    CoreEffectScalarVariable* m_timestep = nullptr;
    CoreEffectVectorVariable* m_poolMin = nullptr;
    CoreEffectVectorVariable* m_poolMax = nullptr;
    CoreEffectVectorVariable* m_color = nullptr;
    CoreEffectVectorVariable* m_sphere = nullptr;
};
