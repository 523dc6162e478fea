#include "effects/simulation/FireSimulationModel.h"

#include "core/Core.h"
#include "core/CoreEffect.h"
#include "core/CoreExc.h"
#include "core/CoreTexture1D.h"
#include "core/Effect.h"
#include "core/Random.h"
#include "core/Texture.h"

#include <algorithm>
#include <cmath>

namespace
{
const std::array<gpu::Format, SimulationGrid::VolumeCount> kFormats = {
    gpu::Format::R16G16_FLOAT,       gpu::Format::R16G16_FLOAT,       gpu::Format::R16G16B16A16_FLOAT,
    gpu::Format::R16G16B16A16_FLOAT, gpu::Format::R16_FLOAT,          gpu::Format::R16_FLOAT,
    gpu::Format::R16_FLOAT,          gpu::Format::R16G16B16A16_FLOAT, gpu::Format::R16G16B16A16_FLOAT};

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
    m_transferTexture = transferFunction;
    if (m_transferTexture)
    {
        gpu::ShaderResourceViewDesc desc;
        desc.format = m_transferTexture->m_format;
        desc.viewDimension = gpu::SrvDimension::Texture1D;
        desc.mostDetailedMip = 0;
        desc.mipLevels = 1;
        m_transferTexture->CreateShaderResourceView(&desc, &m_transferView); // a failure is only logged
    }
    try
    {
        InitEffect();
        Random::Seed(Seed);
        SimulationGrid::Set(m_textureWidth, static_cast<float>(SimulationGrid::Size));
        SimulationGrid::Set(m_textureHeight, static_cast<float>(SimulationGrid::Size));
        SimulationGrid::Set(m_textureDepth, static_cast<float>(SimulationGrid::Size));
        m_grid = std::make_unique<SimulationGrid>(core, kFormats, m_advectVelocity->m_passes[0]);
        m_volumeTexture = m_grid->Volume(ColorVolume); // owned by the grid
        m_volumeView = m_grid->View(ColorVolume);
        m_base = Texture::Get("FireBase.bmp", true);
        if (!m_base)
            throw CoreDirectXExc("Could not load the fire's base image");
    }
    catch (...)
    {
        Release();
        throw;
    }
}

FireSimulationModel::~FireSimulationModel()
{
    Release();
}

void FireSimulationModel::Release()
{
    m_grid.reset();
    m_volumeTexture = nullptr;
    m_volumeView = nullptr;
    if (m_effect)
        Effect::Release(m_effect);
    m_effect = nullptr;
    gpu::SafeRelease(m_transferView);
    if (m_transferTexture)
        m_transferTexture->Release();
    m_transferTexture = nullptr;
    if (m_base)
        Texture::Release(m_base);
    m_base = nullptr;
}

CoreEffect& FireSimulationModel::GetEffect() const
{
    return *m_effect->m_effect;
}

void FireSimulationModel::InitEffect()
{
    m_effect = Effect::Get("FireSimulation.fx");
    if (!m_effect)
        throw CoreDirectXExc("Failed compiling the FireSimulation Shader!");
    CoreEffect& e = *m_effect->m_effect;
    using SimulationLookup::Technique;
    using SimulationLookup::Variable;
    using ShaderResource = CoreEffectShaderResourceVariable;
    m_textureVelocity0 = Variable<ShaderResource>(e, "TextureVelocity0");
    m_solve.velocity = Variable<ShaderResource>(e, "TextureVelocity1");
    m_textureVelocityOld = Variable<ShaderResource>(e, "TextureVelocityOld");
    m_textureColor0 = Variable<ShaderResource>(e, "TextureColor0");
    m_textureColor1 = Variable<ShaderResource>(e, "TextureColor1");
    m_textureBase = Variable<ShaderResource>(e, "TextureBase");
    m_solve.divergence = Variable<ShaderResource>(e, "TextureTempScalar0");
    m_textureTempScalar1 = Variable<ShaderResource>(e, "TextureTempScalar1");
    m_solve.pressure = Variable<ShaderResource>(e, "TexturePressure");
    m_textureWidth = Variable<CoreEffectScalarVariable>(e, "TextureWidth");
    m_textureHeight = Variable<CoreEffectScalarVariable>(e, "TextureHeight");
    m_textureDepth = Variable<CoreEffectScalarVariable>(e, "TextureDepth");
    m_timestep = Variable<CoreEffectScalarVariable>(e, "Timestep");
    m_color = Variable<CoreEffectVectorVariable>(e, "Color");
    m_color1 = Variable<CoreEffectVectorVariable>(e, "Color1");
    m_color2 = Variable<CoreEffectVectorVariable>(e, "Color2");
    m_sphere = Variable<CoreEffectVectorVariable>(e, "Sphere");
    m_advectColor = Technique(e, "AdvectColor");
    m_advectColorMc = Technique(e, "AdvectColorMc");
    m_advectVelocity = Technique(e, "AdvectVelocity");
    m_advectVelocityMc = Technique(e, "AdvectVelocityMc");
    m_solve.computeDivergence = Technique(e, "ComputeDivergence");
    m_solve.jacobi = Technique(e, "ComputeJacobi");
    m_solve.project = Technique(e, "Project");
    m_fillSphere = Technique(e, "FillSphere");
    m_fillSphereVelocity = Technique(e, "FillSphereVelocity");
    m_drawBase = Technique(e, "DrawBase");
    m_drawBaseVelocity = Technique(e, "DrawBaseVelocity");
}

Vec4 FireSimulationModel::InjectionColor(float time)
{
    return Vec4(0.7f + 0.005f * std::fabs(3.0f * std::sin(2.0f * time)), 1.0f, 0.0f, 0.0f);
}

FireSimulationModel::Sources FireSimulationModel::DrawSources()
{
    float r[9];
    for (float& value : r)
        value = Draw();
    Sources s;
    s.color = Vec4((2 * r[2] - 1) * 10, r[1] * 25, (2 * r[0] - 1) * 10, 0);
    s.color1 = Vec4((2 * r[5] - 1) * 15, r[4] * 10, (2 * r[3] - 1) * 5, 0);
    s.color2 = Vec4((2 * r[8] - 1) * 5, r[7] * 40, (2 * r[6] - 1) * 15, 0);
    return s;
}

void FireSimulationModel::Update(float dt, float time)
{
    if (!m_animate)
        return;
    SimulationGrid& grid = *m_grid;
    grid.Begin();
    dt = std::min(dt, MaxTimestep);
    SimulationGrid::Set(m_timestep, dt);
    InjectSources(dt, time);
    AdvectVelocity(dt);
    ComputeDivergence();
    SolvePressure();
    Project();
    AdvectColor(dt);
    grid.Bind(m_textureColor1, -1);
    SimulationGrid::Apply(m_advectColor);
    grid.End();
}

void FireSimulationModel::InjectSources(float dt, float time)
{
    SimulationGrid& grid = *m_grid;
    m_textureBase->m_shaderResource->SetResource(m_base->m_shaderResourceView);
    grid.Bind(m_textureColor0, ColorVolume);
    const Vec4 color = InjectionColor(time);
    SimulationGrid::Set(m_color, color.x, color.y, color.z, color.w);
    grid.Target(InjectedColor);
    SimulationGrid::Apply(m_drawBase);
    grid.DrawSlices();

    const Sources sources = DrawSources();
    SimulationGrid::Set(m_color, sources.color.x, sources.color.y, sources.color.z, 0);
    SimulationGrid::Set(m_color1, sources.color1.x, sources.color1.y, sources.color1.z, 0);
    SimulationGrid::Set(m_color2, sources.color2.x, sources.color2.y, sources.color2.z, 0);
    grid.Bind(m_textureColor0, VelocityVolume);
    grid.Target(InjectedVelocity);
    SimulationGrid::Apply(m_drawBaseVelocity);
    grid.DrawSlices();

    m_textureBase->m_shaderResource->SetResource(nullptr);
    grid.Bind(m_textureColor0, -1);
    SimulationGrid::Apply(m_drawBase);
    grid.Unbind();
    grid.Bind(m_textureColor1, InjectedColor); // read by both advections
}

void FireSimulationModel::AdvectVelocity(float dt)
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_solve.velocity, InjectedVelocity);
    SimulationGrid::Set(m_timestep, -dt);
    SimulationGrid::Apply(m_advectVelocity);
    grid.Target(VelocityVolume);
    grid.DrawSlices();

    grid.Target(Reverse);
    SimulationGrid::Set(m_timestep, dt);
    grid.Bind(m_solve.velocity, VelocityVolume);
    SimulationGrid::Apply(m_advectVelocity);
    grid.DrawSlices();

    grid.Target(Corrected);
    grid.Bind(m_textureVelocity0, VelocityVolume);
    grid.Bind(m_solve.velocity, Reverse);
    grid.Bind(m_textureVelocityOld, InjectedVelocity);
    SimulationGrid::Apply(m_advectVelocityMc);
    grid.DrawSlices();

    grid.Bind(m_textureVelocity0, -1);
    grid.Bind(m_solve.velocity, -1);
    grid.Bind(m_textureVelocityOld, -1);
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
    m_grid->Project(m_solve, Corrected, VelocityVolume);
    SimulationGrid::Apply(m_solve.project);
}

void FireSimulationModel::AdvectColor(float dt)
{
    SimulationGrid& grid = *m_grid;
    grid.Unbind();
    grid.Bind(m_textureVelocity0, VelocityVolume);
    SimulationGrid::Set(m_timestep, -dt);
    SimulationGrid::Apply(m_advectColor);
    grid.Target(Corrected);
    grid.DrawSlices();

    grid.Target(Reverse);
    SimulationGrid::Set(m_timestep, dt);
    grid.Bind(m_textureVelocity0, Corrected);
    SimulationGrid::Apply(m_advectColor);
    grid.DrawSlices();

    grid.Target(ColorVolume);
    grid.Bind(m_textureVelocity0, Corrected);
    grid.Bind(m_solve.velocity, Reverse);
    grid.Bind(m_textureVelocityOld, VelocityVolume);
    SimulationGrid::Apply(m_advectColorMc);
    grid.DrawSlices();

    grid.Bind(m_textureVelocity0, -1);
    grid.Bind(m_solve.velocity, -1);
    grid.Bind(m_textureVelocityOld, -1);
}

void FireSimulationModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting,
                                 RenderPass pass, RenderTargetMap* targets)
{
    if (!m_render || !m_renderer)
        return;
    // The cast goes through the volume renderer once it joins this module.
}
