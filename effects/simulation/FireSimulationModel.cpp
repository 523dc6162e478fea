/*
 * Steps a fire on a GPU grid once per animated frame and hands the grid's colour volume to a
 * volume renderer for casting. The constructor looks up the effect's names before anything else,
 * because the grid takes its layout from the velocity advection's first pass and the size
 * variables must exist before they are set. A step brackets its stages with the grid's Begin and
 * End. It injects the base colour and random velocities, advects the velocity MacCormack-style,
 * makes it divergence-free through the shared PressureSolve, then advects the colour by it. Stages
 * pass data through numbered volumes bound to effect variables, so a binding made in one stage can
 * be read in the next.
 */
#include "effects/simulation/FireSimulationModel.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/math/Random.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/Texture.h"
#include "effects/volume/VolumeRenderer.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <cmath>

namespace
{
// The grid's volumes (see Volume), the pressure solve's packed.
std::unique_ptr<SimulationGrid> MakeGrid(Core* core, CoreEffectPass* layoutPass)
{
    // Volumes 0 and 1 take the two-channel colour, 2, 3, 7 and 8 are four-channel, and 4 to 6 use
    // the pressure solve's packed layout, in the numbering of the Volume enum.
    const SimulationGrid::VolumeLayout two{gpu::Format::R16G16_FLOAT}, four{gpu::Format::R16G16B16A16_FLOAT};
    const SimulationGrid::VolumeLayout packed = SimulationGrid::PackedVolume;
    return std::unique_ptr<SimulationGrid>(
        new SimulationGrid(core, {two, two, four, four, packed, packed, packed, four, four}, layoutPass));
}

// r = rand() / 32768 in floating point: [0, 1).
float Draw()
{
    return static_cast<float>(Random::Next()) / 32768.0f;
}
} // namespace

FireSimulationModel::FireSimulationModel(const std::string& name, Core* core, VolumeRenderer* renderer,
                                         uint32_t gridWidth, uint32_t gridHeight, uint32_t gridDepth,
                                         const float box[6], CoreTexture1D* transferFunction)
    : TransferFunctionVolumeModel(core, name, box)
{
    m_renderer = renderer;
    m_volumeMatrix = VolumeMatrixFromBox(box);
    m_transferTexture.Reset(transferFunction);
    if (m_transferTexture)
    {
        gpu::ShaderResourceViewDesc desc;
        desc.format = m_transferTexture->m_format;
        desc.viewDimension = gpu::SrvDimension::Texture1D;
        desc.mostDetailedMip = 0;
        desc.mipLevels = 1;
        m_transferTexture->CreateShaderResourceView(&desc, m_transferView.Put()); // a failure is only logged
    }
    // A throw leaves the members made so far to release themselves.
    InitEffect();
    // Seeded after the effect loads, so each model made restarts the shared generator's sequence.
    Random::Seed(Seed);
    // The shader's texture dimensions follow the fixed grid size, not the constructor's grid
    // arguments.
    SimulationGrid::Set(m_textureWidth, static_cast<float>(SimulationGrid::Size));
    SimulationGrid::Set(m_textureHeight, static_cast<float>(SimulationGrid::Size));
    SimulationGrid::Set(m_textureDepth, static_cast<float>(SimulationGrid::Size));
    // Needs InitEffect first: the layout pass comes from the velocity advection technique.
    m_grid = MakeGrid(core, m_advectVelocity->m_passes[0]);
    // The model's volume members share the grid's colour volume, so what a step writes into
    // ColorVolume is what gets cast.
    m_volumeTexture = gpu::Ref<CoreTexture3D>::Share(m_grid->Volume(ColorVolume));
    m_volumeView = gpu::Ref<gpu::ShaderResourceView>::Share(m_grid->View(ColorVolume));
    m_base.Reset(Texture::Get("FireBase.bmp", true));
    if (!m_base)
        throw CoreDirectXExc("Could not load the fire's base image");
}

FireSimulationModel::~FireSimulationModel() = default;

void FireSimulationModel::Release()
{
    m_grid.reset();
    m_volumeTexture = nullptr;
    m_volumeView = nullptr;
    m_effect = nullptr;
    m_transferView = nullptr;
    m_transferTexture = nullptr;
    m_base = nullptr;
}

CoreEffect& FireSimulationModel::GetEffect() const
{
    // Valid only after InitEffect has succeeded and before Release, as m_effect is dereferenced
    // unchecked.
    return *m_effect->m_effect;
}

void FireSimulationModel::InitEffect()
{
    m_effect.Reset(Effect::Require("FireSimulation.fx", "Failed compiling the FireSimulation Shader!"));
    // In the order the effect's names are looked up: variables, then techniques.
    FindEffectNames(*m_effect->m_effect, "FireSimulation.fx",
                    {{"TextureVelocity0", &m_textureVelocity0},
                     {"TextureVelocity1", &m_solve.velocity},
                     {"TextureVelocityOld", &m_textureVelocityOld},
                     {"TextureColor0", &m_textureColor0},
                     {"TextureColor1", &m_textureColor1},
                     {"TextureBase", &m_textureBase},
                     {"TextureTempScalar0", &m_solve.divergence},
                     {"TextureTempScalar1", &m_textureTempScalar1},
                     {"TexturePressure", &m_solve.pressure},
                     {"TextureWidth", &m_textureWidth},
                     {"TextureHeight", &m_textureHeight},
                     {"TextureDepth", &m_textureDepth},
                     {"Timestep", &m_timestep},
                     {"Color", &m_color},
                     {"Color1", &m_color1},
                     {"Color2", &m_color2},
                     {"Sphere", &m_sphere},
                     {"AdvectColor", &m_advectColor},
                     {"AdvectColorMc", &m_advectColorMc},
                     {"AdvectVelocity", &m_advectVelocity},
                     {"AdvectVelocityMc", &m_advectVelocityMc},
                     {"ComputeDivergence", &m_solve.computeDivergence},
                     {"ComputeJacobi", &m_solve.jacobi},
                     {"Project", &m_solve.project},
                     {"FillSphere", &m_fillSphere},
                     {"FillSphereVelocity", &m_fillSphereVelocity},
                     {"DrawBase", &m_drawBase},
                     {"DrawBaseVelocity", &m_drawBaseVelocity}});
}

Vec4 FireSimulationModel::InjectionColor(float time)
{
    // Temperature stays within [0.7, 0.715]: at time π/4, sin 2t = 1 gives 0.7 + 0.005 × 3 =
    // 0.715.
    return Vec4(0.7f + 0.005f * std::fabs(3.0f * std::sin(2.0f * time)), 1.0f, 0.0f, 0.0f);
}

FireSimulationModel::Sources FireSimulationModel::DrawSources()
{
    // All nine values are drawn before any is used, so this loop, not the evaluation order of the
    // Vec4 arguments, fixes which draw feeds which component.
    float r[9];
    for (float& value : r)
        value = Draw();
    Sources s;
    // Each source's x and z span ± a bound and y spans [0, bound): color ±10 and [0, 25), color1
    // ±15, [0, 10), ±5, and color2 ±5, [0, 40), ±15. For example, r[2] = 0.25 gives color.x = −5.
    s.color = Vec4((2 * r[2] - 1) * 10, r[1] * 25, (2 * r[0] - 1) * 10, 0);
    s.color1 = Vec4((2 * r[5] - 1) * 15, r[4] * 10, (2 * r[3] - 1) * 5, 0);
    s.color2 = Vec4((2 * r[8] - 1) * 5, r[7] * 40, (2 * r[6] - 1) * 15, 0);
    return s;
}

void FireSimulationModel::Update(float dt, float time)
{
    // A paused model draws nothing from the generator, so its sequence resumes where it stopped.
    if (!m_animate)
        return;
    const gpu::PassTimer::Scope timing("fire step");
    SimulationGrid& grid = *m_grid;
    grid.Begin();
    // A long frame is cut to MaxTimestep: a 0.25 s frame steps only 0.1 s, and the rest is not
    // caught up.
    dt = std::min(dt, MaxTimestep);
    SimulationGrid::Set(m_timestep, dt);
    InjectSources(dt, time);
    AdvectVelocity(dt);
    ComputeDivergence();
    SolvePressure();
    Project();
    AdvectColor(dt);
    // The injected colour, bound since InjectSources, is cleared here and the colour advection
    // re-applied with it unbound before End.
    grid.Bind(m_textureColor1, -1);
    SimulationGrid::Apply(m_advectColor);
    grid.End();
}

void FireSimulationModel::InjectSources(float dt, float time)
{
    SimulationGrid& grid = *m_grid;
    // m_color carries the injection colour for the base draw and is then overwritten by the first
    // velocity source, so the base colour must be drawn first.
    m_textureBase->m_shaderResource->SetResource(m_base->m_shaderResourceView);
    grid.Bind(m_textureColor0, ColorVolume);
    const Vec4 color = InjectionColor(time);
    SimulationGrid::Set(m_color, color.x, color.y, color.z, color.w);
    grid.Draw(m_drawBase, InjectedColor);

    const Sources sources = DrawSources();
    SimulationGrid::Set(m_color, sources.color.x, sources.color.y, sources.color.z, 0);
    SimulationGrid::Set(m_color1, sources.color1.x, sources.color1.y, sources.color1.z, 0);
    SimulationGrid::Set(m_color2, sources.color2.x, sources.color2.y, sources.color2.z, 0);
    grid.Bind(m_textureColor0, VelocityVolume);
    grid.Draw(m_drawBaseVelocity, InjectedVelocity);

    // The base and colour inputs are cleared and the base technique re-applied with them unset
    // before the grid unbinds its volumes.
    m_textureBase->m_shaderResource->SetResource(nullptr);
    grid.Bind(m_textureColor0, -1);
    SimulationGrid::Apply(m_drawBase);
    grid.Unbind();
    grid.Bind(m_textureColor1, InjectedColor); // read by both advections
}

void FireSimulationModel::MacCormack(const Advection& a, float dt)
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(a.traced, a.source);
    // The forward trace steps back by dt and the reverse trace steps forward from its result;
    // Timestep is left at +dt for later passes.
    SimulationGrid::Set(m_timestep, -dt);
    grid.Draw(a.advect, a.forward);

    SimulationGrid::Set(m_timestep, dt);
    grid.Bind(a.traced, a.forward);
    grid.Draw(a.advect, Reverse);

    // The correction reads the forward result, the reverse result and the original source through
    // three velocity inputs, whatever quantity is advected.
    grid.Bind(m_textureVelocity0, a.forward);
    grid.Bind(m_solve.velocity, Reverse);
    grid.Bind(m_textureVelocityOld, a.source);
    grid.Draw(a.correct, a.corrected);

    grid.Bind(m_textureVelocity0, -1);
    grid.Bind(m_solve.velocity, -1);
    grid.Bind(m_textureVelocityOld, -1);
}

void FireSimulationModel::AdvectVelocity(float dt)
{
    // The injected velocity carries itself.
    MacCormack({m_advectVelocity, m_advectVelocityMc, m_solve.velocity, InjectedVelocity, VelocityVolume, Corrected},
               dt);
    SimulationGrid::Apply(m_advectVelocityMc);
}

void FireSimulationModel::ComputeDivergence()
{
    m_grid->ComputeDivergence(m_solve, Corrected);
}

void FireSimulationModel::SolvePressure()
{
    m_grid->SolvePressure(m_solve);
}

void FireSimulationModel::Project()
{
    // The projected velocity goes back into VelocityVolume, which leaves Corrected free for the
    // colour advection's forward result.
    m_grid->Project(m_solve, Corrected, VelocityVolume);
    SimulationGrid::Apply(m_solve.project);
}

void FireSimulationModel::AdvectColor(float dt)
{
    // The injected colour (bound since the injection) is carried by the projected velocity; the
    // reverse pass is handed the forward colour where the velocity was.
    MacCormack({m_advectColor, m_advectColorMc, m_textureVelocity0, VelocityVolume, Corrected, ColorVolume}, dt);
}

void FireSimulationModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting,
                                 RenderPass pass, RenderTargetMap* targets)
{
    if (!m_render || !m_renderer || !VolumeRenderer::DrawsIn(pass))
        return;
    const gpu::PassTimer::Scope timing("fire cast");
    m_renderer->RenderVolume(this, parentTransform, true, 1.0f);
}
