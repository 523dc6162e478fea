/*
 * Steps a GPU level-set liquid over a 64^3 SimulationGrid and hands the result to the volume
 * renderer for drawing. The constructor looks up every effect name before it builds the grid,
 * because the grid matches its slice layout against AdvectVelocity's first pass. In each Update,
 * the sources and the pool are injected and the level set is redistanced. Velocity then runs
 * InjectedVelocity → VelocityVolume → AdvectedVelocity → pressure projection → VelocityVolume. The
 * level set runs LevelSet → LevelSetScratch → redistancing → LevelSet. Every stage goes through
 * the grid's Bind, Draw and Unbind, all inside one Begin/End pair.
 */
#include "effects/simulation/FluidSimulationModel.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/texture/CoreTexture3D.h"
#include "effects/volume/EnvironmentMap.h"
#include "effects/volume/TransferFunctionVolumeModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <utility>

namespace
{
// The grid's volumes (see Volume): the level set's scratch volumes and the pressure solve's
// packed.
std::unique_ptr<SimulationGrid> MakeGrid(Core* core, CoreEffectPass* layoutPass)
{
    // These are the two unpacked layouts: one half-float channel per cell, or four for the
    // velocity volumes.
    const SimulationGrid::VolumeLayout one{gpu::Format::R16_FLOAT}, four{gpu::Format::R16G16B16A16_FLOAT};
    const SimulationGrid::VolumeLayout packed = SimulationGrid::PackedVolume;
    // The position of each entry is that volume's index. The order must match the Volume enum (0
    // LevelSet through 10 SolidVolume) and keep entries 4 to 6 packed for SimulationGrid's
    // pressure, divergence and pressure-scratch volumes.
    return std::unique_ptr<SimulationGrid>(new SimulationGrid(
        core, {one, packed, four, four, packed, packed, packed, one, four, packed, one}, layoutPass));
}

// The source sphere's centre in texture space.
constexpr float kSourceCentre[3] = {0.55f, 0.5f, 0.45f};
// The pool: the bottom 15 % of the volume.
constexpr float kPoolTop = 0.15f;
} // namespace

FluidSimulationModel::FluidSimulationModel(const std::string& name, Core* core, VolumeRenderer* renderer,
                                           uint32_t gridWidth, uint32_t gridHeight, uint32_t gridDepth,
                                           const float box[6], EnvironmentMap* environmentMap)
    : Model(core, name, box, false, nullptr),
      m_renderer(renderer),
      m_environmentMap(environmentMap),
      m_volumeMatrix(TransferFunctionVolumeModel::VolumeMatrixFromBox(box))
{
    // A throw leaves the members made so far to release themselves.
    InitEffect();
    // The shader's grid dimensions are always 64, whatever gridWidth, gridHeight and gridDepth
    // were passed in.
    SimulationGrid::Set(m_textureWidth, static_cast<float>(SimulationGrid::Size));
    SimulationGrid::Set(m_textureHeight, static_cast<float>(SimulationGrid::Size));
    SimulationGrid::Set(m_textureDepth, static_cast<float>(SimulationGrid::Size));
    // This must come after InitEffect, because m_advectVelocity is only found there and its first
    // pass is what the slice input layout is matched against.
    m_grid = MakeGrid(core, m_advectVelocity->m_passes[0]);
}

FluidSimulationModel::~FluidSimulationModel() = default;

void FluidSimulationModel::Release()
{
    m_grid.reset();
    m_effect = nullptr;
}

CoreEffect& FluidSimulationModel::GetEffect() const
{
    return *m_effect->m_effect;
}

void FluidSimulationModel::InitEffect()
{
    m_effect.Reset(Effect::Require("FluidSimulation.fx", "Failed compiling the FluidSimulation Shader!"));
    // In the order the effect's names are looked up: variables, then techniques.
    FindEffectNames(*m_effect->m_effect, "FluidSimulation.fx",
                    {{"TextureVelocity0", &m_textureVelocity0},
                     {"TextureVelocity1", &m_solve.velocity},
                     {"TextureColor0", &m_textureColor0},
                     {"TextureColor1", &m_textureColor1},
                     {"TextureTempScalar0", &m_solve.divergence},
                     {"TextureTempScalar1", &m_textureTempScalar1},
                     {"TexturePressure", &m_solve.pressure},
                     {"TextureObstacles", &m_textureObstacles},
                     {"TextureSolids", &m_textureSolids},
                     {"TextureWidth", &m_textureWidth},
                     {"TextureHeight", &m_textureHeight},
                     {"TextureDepth", &m_textureDepth},
                     {"Timestep", &m_timestep},
                     {"BoxMin", &m_poolMin},
                     {"BoxMax", &m_poolMax},
                     {"Color", &m_color},
                     {"Sphere", &m_sphere},
                     {"AdvectColor", &m_advectColor},
                     {"AdvectVelocity", &m_advectVelocity},
                     {"ComputeDivergence", &m_solve.computeDivergence},
                     {"ComputeJacobi", &m_solve.jacobi},
                     {"Project", &m_solve.project},
                     {"FillBox", &m_fillBox},
                     {"BorderBox", &m_borderBox},
                     {"DetectInterface", &m_detectInterface},
                     {"March", &m_march},
                     {"MarchToLevelSet", &m_marchToLevelSet},
                     {"ExtrapolateVelocity", &m_extrapolateVelocity},
                     {"FillSphere", &m_fillSphere},
                     {"FillSphereVelocity", &m_fillSphereVelocity},
                     {"MarkSolids", &m_markSolids}});
}

void FluidSimulationModel::SetRender(bool on)
{
    ActivatableModel::SetRender(on);
    if (m_environmentMap)
        m_environmentMap->SetRender(on);
}

void FluidSimulationModel::SetAnimate(bool on)
{
    ActivatableModel::SetAnimate(on);
    if (m_environmentMap)
        m_environmentMap->SetAnimate(on);
}

// box holds min x, y, z and then max x, y, z. For example, {-1, 0, -1, 1, 2, 1} gives m_boxMin
// (-1, 0, -1) and m_boxMax (1, 2, 1).
void FluidSimulationModel::SetBoundingBox(const float box[6])
{
    for (int axis = 0; axis < 3; ++axis)
    {
        m_boxMin[axis] = box[axis];
        m_boxMax[axis] = box[axis + 3];
    }
    m_volumeMatrix = TransferFunctionVolumeModel::VolumeMatrixFromBox(box);
}

// Large and zero frame times are bounded: a dt of 0.05 runs as 0.02, and a dt of 0 runs as 0.001.
float FluidSimulationModel::ClampTimestep(float dt)
{
    return std::clamp(dt, MinTimestep, MaxTimestep);
}

float FluidSimulationModel::SourceRadius() const
{
    // The radius is linear in the oscillator: 0 gives 0.03, 50 gives 0.035 and 100 gives 0.04.
    return static_cast<float>(m_oscillator) / 10000.0f + 0.03f;
}

// The oscillator moves by 5 per call and turns only after passing a bound. Starting from 0 it
// climbs 5, 10, ..., 105, then falls to -5 and climbs again, so the radius spans 0.0295 to 0.0405.
void FluidSimulationModel::AdvanceOscillator()
{
    m_oscillator += m_sourceRising ? OscillatorStep : -OscillatorStep;
    if (m_oscillator > 100 || m_oscillator < 0)
        m_sourceRising = !m_sourceRising;
}

void FluidSimulationModel::SetPool()
{
    // This is the pool as FillBox receives it: full width and depth, the bottom 15 % of the
    // height, and Color (0, 0, 0, -1).
    SimulationGrid::Set(m_poolMin, 0, 0, 0, 0);
    SimulationGrid::Set(m_poolMax, 1, kPoolTop, 1, 0);
    SimulationGrid::Set(m_color, 0, 0, 0, -1);
}

void FluidSimulationModel::Reset()
{
    SimulationGrid& grid = *m_grid;
    // RedistanceScratch is cleared to 1 everywhere. FillBox then writes the pool over it into
    // LevelSetScratch, and Redistance builds LevelSet from that.
    grid.Begin();
    const float outside[4] = {1, 1, 1, 1};
    grid.Clear(RedistanceScratch, outside); // the packed level set the pool fills
    grid.Draw(m_borderBox, ObstacleVolume); // drawn over the voxelised island, not cleared

    // ObstacleVolume is still the render target after BorderBox, so it is unbound before any
    // volume is read as an input.
    grid.Unbind();
    grid.Bind(m_textureColor0, RedistanceScratch);
    SetPool();
    grid.Draw(m_fillBox, LevelSetScratch);
    grid.Bind(m_textureColor0, -1);
    // Applying the pass again commits the nulled TextureColor0 to the device. That leaves
    // RedistanceScratch bound nowhere when Redistance writes into it.
    SimulationGrid::Apply(m_fillBox);

    // The obstacles stay bound only for Redistance's passes.
    grid.Bind(m_textureObstacles, ObstacleVolume);
    Redistance();
    grid.Bind(m_textureObstacles, -1);
    grid.End();
}

void FluidSimulationModel::Update(float dt, float time)
{
    // A paused model does no GPU work, and its oscillator holds still.
    if (!m_animate)
        return;
    const gpu::PassTimer::Scope timing("water step");
    SimulationGrid& grid = *m_grid;
    grid.Begin();
    SimulationGrid::Set(m_timestep, ClampTimestep(dt));
    grid.Bind(m_textureObstacles, ObstacleVolume);
    // MarkSolids relies on the obstacle binding made just above. It writes SolidVolume, which
    // ExtrapolateVelocity reads later in this step.
    MarkSolids();
    InjectSources();
    Redistance();
    // The oscillator moves after InjectSources has read SourceRadius, so this step's sphere uses
    // the radius from before the move.
    AdvanceOscillator();
    // Redistance left LevelSet as the render target; it is unbound here before becoming an input.
    grid.Unbind();
    grid.Bind(m_textureColor0, LevelSet); // read by every stage up to the projection
    ExtrapolateVelocity();
    AdvectVelocity();
    AdvectLevelSet();
    ComputeDivergence();
    SolvePressure();
    Project();
    grid.Bind(m_textureColor0, -1);
    // Applying AdvectColor again commits the nulled input, which frees LevelSet to be the final
    // target of the Redistance below.
    SimulationGrid::Apply(m_advectColor);
    // This second redistancing turns the advected level set in LevelSetScratch back into LevelSet,
    // which both Render and the next step read.
    Redistance();
    grid.Bind(m_textureObstacles, -1);
    grid.End();
}

void FluidSimulationModel::InjectSources()
{
    SimulationGrid& grid = *m_grid;
    // FillSphere draws a sphere centred at kSourceCentre with the oscillator's current radius. It
    // reads LevelSet and writes into RedistanceScratch.
    SimulationGrid::Set(m_color, 1, 1, 1, 1);
    SimulationGrid::Set(m_sphere, kSourceCentre[0], kSourceCentre[1], kSourceCentre[2], SourceRadius());
    grid.Bind(m_textureColor0, LevelSet);
    grid.Draw(m_fillSphere, RedistanceScratch);
    // RedistanceScratch is unbound as a target so that the pool fill can read it.
    grid.Unbind();

    grid.Bind(m_textureColor0, RedistanceScratch);
    SetPool();
    grid.Draw(m_fillBox, LevelSetScratch);

    // FillSphereVelocity uses the same Sphere, still set, with this Color. It reads VelocityVolume
    // and writes InjectedVelocity, which ExtrapolateVelocity consumes.
    SimulationGrid::Set(m_color, 5, -45, 5, 1);
    grid.Bind(m_textureColor0, LevelSet);
    grid.Bind(m_textureVelocity0, VelocityVolume);
    grid.Draw(m_fillSphereVelocity, InjectedVelocity);
    grid.Bind(m_textureColor0, -1);
    grid.Bind(m_textureVelocity0, -1);
    // Applying the pass again commits both nulled inputs to the device.
    SimulationGrid::Apply(m_fillSphereVelocity);
}

void FluidSimulationModel::Redistance()
{
    SimulationGrid& grid = *m_grid;
    // The caller must leave the level set to redistance in LevelSetScratch. DetectInterface reads
    // it into RedistanceScratch, and the marching sweeps then rebuild LevelSet from there.
    grid.Unbind();
    grid.Bind(m_textureColor1, LevelSetScratch);
    grid.Draw(m_detectInterface, RedistanceScratch);
    grid.Unbind();
    // Three sweeps between the packed volumes, ending in LevelSetScratch; the fourth into the
    // level set.
    int from = RedistanceScratch, to = LevelSetScratch;
    for (int sweep = 0; sweep < 3; ++sweep)
    {
        grid.Bind(m_textureColor1, from);
        grid.Draw(m_march, to);
        grid.Unbind();
        // The sweeps go RedistanceScratch → LevelSetScratch, then back, then forward again. After
        // the loop, `from` is LevelSetScratch.
        std::swap(from, to);
    }
    grid.Bind(m_textureColor1, from);
    grid.Draw(m_marchToLevelSet, LevelSet);
    grid.Unbind();
    // The marching input is released so that neither packed volume stays bound when it becomes a
    // later target.
    grid.Bind(m_textureColor1, -1);
}

void FluidSimulationModel::MarkSolids()
{
    const uint64_t version = m_grid->Volume(ObstacleVolume)->m_texture->ContentVersion();
    // Equal versions mean the obstacles have not changed, so the pass is skipped. m_solidsVersion
    // starts at ~0ull.
    if (version == m_solidsVersion)
        return;
    SimulationGrid& grid = *m_grid;
    // This needs TextureObstacles bound by the caller, as Update binds it.
    grid.Draw(m_markSolids, SolidVolume);
    grid.Unbind();
    m_solidsVersion = version;
}

void FluidSimulationModel::ExtrapolateVelocity()
{
    SimulationGrid& grid = *m_grid;
    // m_solve.velocity is TextureVelocity1, the same slot the pressure solve reads. Here it
    // carries the injected velocity.
    grid.Bind(m_solve.velocity, InjectedVelocity);
    grid.Bind(m_textureSolids, SolidVolume);
    grid.Draw(m_extrapolateVelocity, VelocityVolume);
    grid.Bind(m_solve.velocity, -1);
    grid.Bind(m_textureSolids, -1);
}

void FluidSimulationModel::AdvectVelocity()
{
    SimulationGrid& grid = *m_grid;
    // ExtrapolateVelocity left VelocityVolume as the target, so it is unbound before being read.
    grid.Unbind();
    grid.Bind(m_textureVelocity0, VelocityVolume);
    grid.Draw(m_advectVelocity, AdvectedVelocity);
    grid.Bind(m_textureVelocity0, -1);
}

void FluidSimulationModel::AdvectLevelSet()
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_textureVelocity0, VelocityVolume);
    // AdvectColor moves the level set bound at TextureColor0 (LevelSet, bound by Update) along
    // VelocityVolume.
    grid.Draw(m_advectColor, LevelSetScratch);
    grid.Bind(m_textureVelocity0, -1);
}

void FluidSimulationModel::ComputeDivergence()
{
    m_grid->ComputeDivergence(m_solve, AdvectedVelocity);
}

void FluidSimulationModel::SolvePressure()
{
    m_grid->SolvePressure(m_solve);
}

void FluidSimulationModel::Project()
{
    // The projected velocity lands in VelocityVolume, which the next step's FillSphereVelocity
    // reads.
    m_grid->Project(m_solve, AdvectedVelocity, VelocityVolume);
}

void FluidSimulationModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting,
                                  RenderPass pass, RenderTargetMap* targets)
{
    // Nothing is drawn when rendering is off, when there is no renderer, or when the pass is one
    // VolumeRenderer does not draw in.
    if (!m_render || !m_renderer || !VolumeRenderer::DrawsIn(pass))
        return;
    const gpu::PassTimer::Scope timing("water cast");
    WaterLevelSet water;
    water.model = this;
    water.volumeMatrix = m_volumeMatrix;
    water.width = m_gridWidth;
    water.height = m_gridHeight;
    water.depth = m_gridDepth;
    water.levelSet = m_grid->View(LevelSet);
    // Without an environment map, the renderer receives a null cube view.
    water.environment = m_environmentMap ? m_environmentMap->GetCubeView() : nullptr;
    m_renderer->RenderWaterLevelSet(water, parentTransform);
}
