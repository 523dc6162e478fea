#include "effects/simulation/FluidSimulationModel.h"

#include "core/Core.h"
#include "core/CoreEffect.h"
#include "core/CoreExc.h"
#include "core/Effect.h"
#include "effects/volume/TransferFunctionVolumeModel.h"

#include <algorithm>

namespace
{
const std::array<gpu::Format, SimulationGrid::VolumeCount> kFormats = {
    gpu::Format::R16G16B16A16_FLOAT, gpu::Format::R16G16B16A16_FLOAT, gpu::Format::R16G16B16A16_FLOAT,
    gpu::Format::R16G16B16A16_FLOAT, gpu::Format::R16_FLOAT,          gpu::Format::R16_FLOAT,
    gpu::Format::R16_FLOAT,          gpu::Format::R16_FLOAT,          gpu::Format::R16G16B16A16_FLOAT};

// The source sphere's centre in texture space.
constexpr float kSourceCentre[3] = {0.55f, 0.5f, 0.45f};
// The pool: the bottom 15 % of the volume.
constexpr float kPoolTop = 0.15f;
} // namespace

FluidSimulationModel::FluidSimulationModel(const std::string& name, Core* core, VolumeRenderer* renderer,
                                           uint32_t gridWidth, uint32_t gridHeight, uint32_t gridDepth,
                                           const float box[6], EnvironmentMap* environmentMap)
    : Model(core, name, box, false, nullptr), m_renderer(renderer), m_environmentMap(environmentMap),
      m_volumeMatrix(TransferFunctionVolumeModel::VolumeMatrixFromBox(box))
{
    try
    {
        InitEffect();
        SimulationGrid::Set(m_textureWidth, static_cast<float>(SimulationGrid::Size));
        SimulationGrid::Set(m_textureHeight, static_cast<float>(SimulationGrid::Size));
        SimulationGrid::Set(m_textureDepth, static_cast<float>(SimulationGrid::Size));
        m_grid = std::make_unique<SimulationGrid>(core, kFormats, m_advectVelocity->m_passes[0]);
    }
    catch (...)
    {
        Release();
        throw;
    }
}

FluidSimulationModel::~FluidSimulationModel()
{
    Release();
}

void FluidSimulationModel::Release()
{
    m_grid.reset();
    if (m_effect)
        Effect::Release(m_effect);
    m_effect = nullptr;
}

CoreEffect& FluidSimulationModel::GetEffect() const
{
    return *m_effect->m_effect;
}

void FluidSimulationModel::InitEffect()
{
    m_effect = Effect::Get("FluidSimulation.fx");
    if (!m_effect)
        throw CoreDirectXExc("Failed compiling the FluidSimulation Shader!");
    CoreEffect& e = *m_effect->m_effect;
    using SimulationLookup::Technique;
    using SimulationLookup::Variable;
    using ShaderResource = CoreEffectShaderResourceVariable;
    m_textureVelocity0 = Variable<ShaderResource>(e, "TextureVelocity0");
    m_solve.velocity = Variable<ShaderResource>(e, "TextureVelocity1");
    m_textureColor0 = Variable<ShaderResource>(e, "TextureColor0");
    m_textureColor1 = Variable<ShaderResource>(e, "TextureColor1");
    m_solve.divergence = Variable<ShaderResource>(e, "TextureTempScalar0");
    m_textureTempScalar1 = Variable<ShaderResource>(e, "TextureTempScalar1");
    m_solve.pressure = Variable<ShaderResource>(e, "TexturePressure");
    m_textureObstacles = Variable<ShaderResource>(e, "TextureObstacles");
    m_textureWidth = Variable<CoreEffectScalarVariable>(e, "TextureWidth");
    m_textureHeight = Variable<CoreEffectScalarVariable>(e, "TextureHeight");
    m_textureDepth = Variable<CoreEffectScalarVariable>(e, "TextureDepth");
    m_timestep = Variable<CoreEffectScalarVariable>(e, "Timestep");
    m_poolMin = Variable<CoreEffectVectorVariable>(e, "BoxMin");
    m_poolMax = Variable<CoreEffectVectorVariable>(e, "BoxMax");
    m_color = Variable<CoreEffectVectorVariable>(e, "Color");
    m_sphere = Variable<CoreEffectVectorVariable>(e, "Sphere");
    m_advectColor = Technique(e, "AdvectColor");
    m_advectVelocity = Technique(e, "AdvectVelocity");
    m_solve.computeDivergence = Technique(e, "ComputeDivergence");
    m_solve.jacobi = Technique(e, "ComputeJacobi");
    m_solve.project = Technique(e, "Project");
    m_fillBox = Technique(e, "FillBox");
    m_borderBox = Technique(e, "BorderBox");
    m_detectInterface = Technique(e, "DetectInterface");
    m_march = Technique(e, "March");
    m_extrapolateVelocity = Technique(e, "ExtrapolateVelocity");
    m_fillSphere = Technique(e, "FillSphere");
    m_fillSphereVelocity = Technique(e, "FillSphereVelocity");
}

void FluidSimulationModel::SetRender(bool on)
{
    ActivatableModel::SetRender(on);
}

void FluidSimulationModel::SetAnimate(bool on)
{
    ActivatableModel::SetAnimate(on);
}

void FluidSimulationModel::SetBoundingBox(const float box[6])
{
    for (int axis = 0; axis < 3; ++axis)
    {
        m_boxMin[axis] = box[axis];
        m_boxMax[axis] = box[axis + 3];
    }
    m_volumeMatrix = TransferFunctionVolumeModel::VolumeMatrixFromBox(box);
}

float FluidSimulationModel::ClampTimestep(float dt)
{
    return std::clamp(dt, MinTimestep, MaxTimestep);
}

float FluidSimulationModel::SourceRadius() const
{
    return static_cast<float>(m_oscillator) / 10000.0f + 0.03f;
}

void FluidSimulationModel::AdvanceOscillator()
{
    m_oscillator += m_sourceRising ? OscillatorStep : -OscillatorStep;
    if (m_oscillator > 100 || m_oscillator < 0)
        m_sourceRising = !m_sourceRising;
}

void FluidSimulationModel::SetPool()
{
    SimulationGrid::Set(m_poolMin, 0, 0, 0, 0);
    SimulationGrid::Set(m_poolMax, 1, kPoolTop, 1, 0);
    SimulationGrid::Set(m_color, 0, 0, 0, -1);
}

void FluidSimulationModel::Reset()
{
    SimulationGrid& grid = *m_grid;
    grid.Begin();
    const float outside[4] = {-1, -1, -1, 1};
    grid.Clear(LevelSet, outside);
    SimulationGrid::Apply(m_borderBox);
    grid.Target(ObstacleVolume); // drawn over the voxelised island, not cleared
    grid.DrawSlices();

    grid.Unbind();
    grid.Bind(m_textureColor0, LevelSet);
    SetPool();
    SimulationGrid::Apply(m_fillBox);
    grid.Target(LevelSetScratch);
    grid.DrawSlices();
    grid.Bind(m_textureColor0, -1);
    SimulationGrid::Apply(m_fillBox);

    grid.Bind(m_textureObstacles, ObstacleVolume);
    Redistance();
    grid.Bind(m_textureObstacles, -1);
    grid.End();
}

void FluidSimulationModel::Update(float dt, float time)
{
    if (!m_animate)
        return;
    SimulationGrid& grid = *m_grid;
    grid.Begin();
    SimulationGrid::Set(m_timestep, ClampTimestep(dt));
    grid.Bind(m_textureObstacles, ObstacleVolume);
    InjectSources();
    Redistance();
    AdvanceOscillator();
    grid.Unbind();
    grid.Bind(m_textureColor0, LevelSet); // read by every stage up to the projection
    ExtrapolateVelocity();
    AdvectVelocity();
    AdvectLevelSet();
    ComputeDivergence();
    SolvePressure();
    Project();
    grid.Bind(m_textureColor0, -1);
    SimulationGrid::Apply(m_advectColor);
    Redistance();
    grid.Bind(m_textureObstacles, -1);
    grid.End();
}

void FluidSimulationModel::InjectSources()
{
    SimulationGrid& grid = *m_grid;
    SimulationGrid::Set(m_color, 1, 1, 1, 1);
    SimulationGrid::Set(m_sphere, kSourceCentre[0], kSourceCentre[1], kSourceCentre[2], SourceRadius());
    grid.Bind(m_textureColor0, LevelSet);
    SimulationGrid::Apply(m_fillSphere);
    grid.Target(SourceLevelSet);
    grid.DrawSlices();
    grid.Unbind();

    grid.Bind(m_textureColor0, SourceLevelSet);
    SetPool();
    SimulationGrid::Apply(m_fillBox);
    grid.Target(LevelSetScratch);
    grid.DrawSlices();

    SimulationGrid::Set(m_color, 5, -45, 5, 1);
    grid.Bind(m_textureColor0, LevelSet);
    grid.Bind(m_textureVelocity0, VelocityVolume);
    SimulationGrid::Apply(m_fillSphereVelocity);
    grid.Target(InjectedVelocity);
    grid.DrawSlices();
    grid.Bind(m_textureColor0, -1);
    grid.Bind(m_textureVelocity0, -1);
    SimulationGrid::Apply(m_fillSphereVelocity);
}

void FluidSimulationModel::Redistance()
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_textureColor1, LevelSetScratch);
    SimulationGrid::Apply(m_detectInterface);
    grid.Target(LevelSet);
    grid.DrawSlices();
    grid.Unbind();
    for (int round = 0; round < 2; ++round)
    {
        grid.Bind(m_textureColor1, LevelSet);
        SimulationGrid::Apply(m_march);
        grid.Target(LevelSetScratch);
        grid.DrawSlices();
        grid.Unbind();
        grid.Bind(m_textureColor1, LevelSetScratch);
        SimulationGrid::Apply(m_march);
        grid.Target(LevelSet);
        grid.DrawSlices();
        grid.Unbind();
    }
    grid.Bind(m_textureColor1, -1);
}

void FluidSimulationModel::ExtrapolateVelocity()
{
    SimulationGrid& grid = *m_grid;
    grid.Bind(m_solve.velocity, InjectedVelocity);
    SimulationGrid::Apply(m_extrapolateVelocity);
    grid.Target(VelocityVolume);
    grid.DrawSlices();
    grid.Bind(m_solve.velocity, -1);
}

void FluidSimulationModel::AdvectVelocity()
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_textureVelocity0, VelocityVolume);
    SimulationGrid::Apply(m_advectVelocity);
    grid.Target(SourceLevelSet);
    grid.DrawSlices();
    grid.Bind(m_textureVelocity0, -1);
}

void FluidSimulationModel::AdvectLevelSet()
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_textureVelocity0, VelocityVolume);
    SimulationGrid::Apply(m_advectColor);
    grid.Target(LevelSetScratch);
    grid.DrawSlices();
    grid.Bind(m_textureVelocity0, -1);
}

void FluidSimulationModel::ComputeDivergence()
{
    m_grid->ComputeDivergence(m_solve, SourceLevelSet);
}

void FluidSimulationModel::SolvePressure()
{
    m_grid->SolvePressure(m_solve);
}

void FluidSimulationModel::Project()
{
    m_grid->Project(m_solve, SourceLevelSet, VelocityVolume);
}

void FluidSimulationModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting,
                                  RenderPass pass, RenderTargetMap* targets)
{
    if (!m_render || !m_renderer)
        return;
}
