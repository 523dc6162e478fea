#include "effects/outdoor/OceanModel.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/CoreTexture2D.h"
#include "core/StaticBuffer.h"
#include "core/TextureArrayFiles.h"
#include "effects/outdoor/MaterialOcean.h"
#include "platform/gpu/PassTimer.h"

#include <cfloat>
#include <cmath>

namespace
{
const float kEmptyBox[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
constexpr uint32_t kVertexStride = 12;
} // namespace

OceanModel::OceanModel(Core* core) : Model(core, "Ocean", kEmptyBox, false, nullptr)
{
}

OceanModel::~OceanModel()
{
    Release();
}

bool OceanModel::Init(float innerRadius, float outerRadius)
{
    try
    {
        m_innerRadius = innerRadius;
        m_outerRadius = outerRadius;
        const float box[6] = {-outerRadius, 0.0f, -outerRadius, outerRadius, WaveHeight, outerRadius};
        for (int axis = 0; axis < 3; ++axis)
        {
            m_boxMin[axis] = box[axis];
            m_boxMax[axis] = box[axis + 3];
        }
        UpdateBounds();
        CreateGrid();
        LoadWaveTextures();
        if (!m_waveTexture)
            return false;
        CreateMaterial();
        return true;
    }
    catch (const CoreExc& e)
    {
        CoreLog::Info("%s", e.what());
        return false;
    }
}

void OceanModel::BuildGrid(float innerRadius, float outerRadius, std::vector<float>* positions,
                           std::vector<uint32_t>* indices)
{
    positions->clear();
    positions->reserve(static_cast<size_t>(Rings) * Segments * 3);
    const float ringsCubed = static_cast<float>(Rings) * Rings * Rings;
    for (int i = 0; i < Rings; ++i)
    {
        const float fi = static_cast<float>(i);
        const float radius = innerRadius + (outerRadius - innerRadius) * (fi * fi * fi) / ringsCubed;
        for (int j = 0; j < Segments; ++j)
        {
            const float angle = static_cast<float>(j) * 6.2831855f / static_cast<float>(Segments);
            positions->push_back(std::cos(angle) * radius);
            positions->push_back(fi);
            positions->push_back(std::sin(angle) * radius);
        }
    }

    indices->clear();
    indices->reserve(static_cast<size_t>(Rings - 1) * Segments * 6);
    const uint32_t s = Segments;
    for (uint32_t i = 0; i + 1 < static_cast<uint32_t>(Rings); ++i)
    {
        const uint32_t n = i + 1;
        for (uint32_t k = 1; k <= s; ++k)
        {
            const uint32_t wrapped = k < s ? k : 0; // the last segment closes onto the first
            const uint32_t quad[6] = {n * s + wrapped, n * s + k - 1, i * s + k - 1,
                                      i * s + wrapped, n * s + wrapped, i * s + k - 1};
            indices->insert(indices->end(), quad, quad + 6);
        }
    }
}

void OceanModel::CreateGrid()
{
    gpu::SafeRelease(m_indexBuffer);
    gpu::SafeRelease(m_vertexBuffer);
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    BuildGrid(m_innerRadius, m_outerRadius, &positions, &indices);
    m_vertexBuffer = CreateStaticBuffer(m_core, positions.data(), static_cast<uint32_t>(positions.size() * 4),
                                        gpu::Bind::VertexBuffer, "Error creating vertex buffer, HRESULT = %x",
                                        "Error creating vertex buffer");
    m_indexBuffer = CreateStaticBuffer(m_core, indices.data(), static_cast<uint32_t>(indices.size() * 4),
                                       gpu::Bind::IndexBuffer, "Error creating index buffer, HRESULT = %x",
                                       "Error creating index buffer");
    m_indexCount = static_cast<int32_t>(indices.size());
}

void OceanModel::LoadWaveTextures()
{
    gpu::SafeRelease(m_waveView);
    if (m_waveTexture)
        m_waveTexture->Release();
    m_waveTexture = nullptr;
    TextureArrayFiles::Load(m_core, "..\\textures\\waveanim\\hm_", FrameCount, ".tga",
                            "Failed loading wave animation textures!",
                            "Failed creating resource view for wave animation textures!", &m_waveTexture, &m_waveView);
}

void OceanModel::CreateMaterial()
{
    MaterialProperty* property = new MaterialProperty();
    property->AmbientColor = Vec3(0.0125f, 0.04687f, 0.09465f);
    property->DiffuseColor = Vec3(0.03645f, 0.07225f, 0.11405f);
    property->EmissiveColor = Vec3(0.0f, 0.0f, 0.0f);
    property->SpecularColor = Vec3(1.0f, 1.0f, 1.0f);
    property->Opacity = 0.3f;
    property->Shininess = 12.0f;
    property->Reflection = 0.0f;
    property->SHReceiver = false;
    property->Lighting = LightingModel::Specular;
    delete m_material;
    m_material = nullptr;
    m_material = new MaterialOcean(m_core, property, m_waveView);
}

void OceanModel::Release()
{
    gpu::SafeRelease(m_waveView);
    if (m_waveTexture)
        m_waveTexture->Release();
    m_waveTexture = nullptr;
    gpu::SafeRelease(m_indexBuffer);
    gpu::SafeRelease(m_vertexBuffer);
    delete m_material;
    m_material = nullptr;
}

float OceanModel::AdvancePhase(float phase, float dt)
{
    // A modulo rather than one subtraction: a long pause (a step of more than a whole loop)
    // must not carry the phase past the last frame.
    float next = std::fmod(phase + dt * PhaseRate, static_cast<float>(FrameCount));
    if (next < 0.0f)
        next += static_cast<float>(FrameCount);
    return next < static_cast<float>(FrameCount) ? next : 0.0f;
}

WaveFrames OceanModel::SelectFrames(float phase)
{
    WaveFrames frames;
    frames.first = static_cast<int>(std::floor(phase));
    frames.second = static_cast<int>(std::ceil(phase));
    if (frames.second >= FrameCount)
        frames.second = 0;
    frames.blend = phase - static_cast<float>(frames.first);
    return frames;
}

void OceanModel::Render(const Matrix* parentTransform, float dt, float /*time*/, SHLighting* /*lighting*/,
                        RenderPass pass, RenderTargetMap* targets)
{
    if (pass != RenderPass::Main && pass != RenderPass::MainShadowMap)
        return;
    if (!m_material || !m_vertexBuffer || !m_indexBuffer)
        return;
    const gpu::PassTimer::Scope timing("ocean");
    gpu::Device* device = m_core->m_device;
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_vertexBuffer, &kVertexStride, &offset);
    device->IASetIndexBuffer(m_indexBuffer, gpu::Format::R32_UINT, 0);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);

    m_phase = AdvancePhase(m_phase, dt);
    const WaveFrames frames = SelectFrames(m_phase);
    const Matrix world = parentTransform ? *parentTransform : Matrix::Identity();
    m_material->RenderWaves(&world, static_cast<unsigned>(m_indexCount), frames.first, frames.second, frames.blend,
                            pass, targets);
}
