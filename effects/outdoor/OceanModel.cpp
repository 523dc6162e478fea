/*
 * The ocean surface. Init builds a grid of rings around the origin split into chunks, loads the
 * wave animation array, derives the neighbour array from it and creates the material. Each Render
 * advances the wave phase by dt, picks two frames, culls the chunks against the current view and
 * projection, and hands the visible index runs to MaterialOcean. FirstReflectionRow repeats that
 * culling with the world stored by the last Render, to find how far down the reflection target the
 * sea can read. Release drops every GPU resource and the material, after which Render returns at
 * once.
 */
#include "effects/outdoor/OceanModel.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureArrayFiles.h"
#include "effects/outdoor/MaterialOcean.h"
#include "platform/gpu/PassTimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// An inverted box, which holds no point until Init sets the real bounds.
const float kEmptyBox[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
// Three floats of position per vertex.
constexpr uint32_t kVertexStride = 12;
} // namespace

OceanModel::OceanModel(Core* core) : Model(core, "Ocean", kEmptyBox, false, nullptr) {}

OceanModel::~OceanModel() = default;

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
        // Init fails when no wave array was created, before the neighbour array, which reads it,
        // and the material are made.
        if (!m_waveTexture)
            return false;
        CreateWaveNeighbours();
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
                           std::vector<uint32_t>* indices, std::vector<OceanChunk>* chunks)
{
    positions->clear();
    positions->reserve(static_cast<size_t>(Rings) * Segments * 3);
    const float ringsCubed = static_cast<float>(Rings) * Rings * Rings;
    for (int i = 0; i < Rings; ++i)
    {
        const float fi = static_cast<float>(i);
        // Rings grow with the cube of their index, so they crowd near the centre. At i = Rings / 2
        // the radius is inner + (outer - inner) / 8, and the last ring, i = Rings - 1, stays short
        // of outerRadius. The second component of each vertex carries the ring number i.
        const float radius = innerRadius + (outerRadius - innerRadius) * (fi * fi * fi) / ringsCubed;
        for (int j = 0; j < Segments; ++j)
        {
            // Segments points evenly spaced around each ring, at angle 2π j / Segments.
            const float angle = static_cast<float>(j) * 6.2831855f / static_cast<float>(Segments);
            positions->push_back(std::cos(angle) * radius);
            positions->push_back(fi);
            positions->push_back(std::sin(angle) * radius);
        }
    }

    indices->clear();
    indices->reserve(static_cast<size_t>(Rings - 1) * Segments * 6);
    if (chunks)
        chunks->clear();
    const uint32_t s = Segments;
    const float lift = MaxLift;
    // Chunks are bands of BandRings ring gaps by sectors of SectorSegments segments. The mins
    // below cut the last band and sector short, so every quad belongs to exactly one chunk.
    for (int band = 0; band * BandRings < Rings - 1; ++band)
        for (int sector = 0; sector * SectorSegments < Segments; ++sector)
        {
            // The chunk's index range starts where the indices end now. Its box starts inverted in
            // x and z, and in y it is fixed at ±MaxLift rather than taken from the vertices.
            OceanChunk chunk{
                {static_cast<uint32_t>(indices->size()), 0}, {FLT_MAX, -lift, FLT_MAX}, {-FLT_MAX, lift, -FLT_MAX}};
            const uint32_t ringEnd = static_cast<uint32_t>(std::min((band + 1) * BandRings, Rings - 1));
            const uint32_t segmentEnd = static_cast<uint32_t>(std::min((sector + 1) * SectorSegments, Segments));
            for (uint32_t i = static_cast<uint32_t>(band * BandRings); i < ringEnd; ++i)
            {
                const uint32_t n = i + 1;
                for (uint32_t k = static_cast<uint32_t>(sector * SectorSegments) + 1; k <= segmentEnd; ++k)
                {
                    const uint32_t wrapped = k < s ? k : 0; // the last segment closes onto the first
                    // Two triangles per quad between ring i and ring n over segments k - 1 and k.
                    // Only the x and z of its corners grow the chunk's box.
                    const uint32_t quad[6] = {n * s + wrapped, n * s + k - 1,   i * s + k - 1,
                                              i * s + wrapped, n * s + wrapped, i * s + k - 1};
                    indices->insert(indices->end(), quad, quad + 6);
                    for (const uint32_t v : quad)
                        for (const int axis : {0, 2})
                        {
                            chunk.boxMin[axis] = std::min(chunk.boxMin[axis], (*positions)[3 * v + axis]);
                            chunk.boxMax[axis] = std::max(chunk.boxMax[axis], (*positions)[3 * v + axis]);
                        }
                }
            }
            // The count of indices appended for this chunk, six per quad.
            chunk.indices.count = static_cast<uint32_t>(indices->size()) - chunk.indices.first;
            // chunks may be null; the indices are still built in full.
            if (chunks)
                chunks->push_back(chunk);
        }
}

namespace
{
// The highest y / w over the part of a box in front of the near plane (clip z >= 0): its
// corners there and the points where its edges cross the plane; -1 when none is in front.
float TopInFront(const float clip[8][4])
{
    // Starts at -1, the bottom of the screen, so a box wholly behind the near plane leaves it
    // there.
    float top = -1.0f;
    const auto take = [&top](float y, float w) {
        // A point with w near 0 or below cannot be projected, so the top is taken as 1, the top of
        // the screen.
        top = w > 1e-6f ? std::max(top, y / w) : 1.0f;
    };
    for (int a = 0; a < 8; ++a)
    {
        if (clip[a][2] >= 0.0f)
            take(clip[a][1], clip[a][3]);
        // Each of the 12 edges is visited once, from the corner that lacks the edge's bit. Only
        // edges whose ends lie on opposite sides of z = 0 are crossed.
        for (int bit = 1; bit < 8; bit <<= 1)
        {
            const int b = a | bit;
            if (b == a || (clip[a][2] >= 0.0f) == (clip[b][2] >= 0.0f))
                continue;
            // t is where z reaches 0 along a to b. Example: z = 2 at a and z = -2 at b give t =
            // 0.5, the midpoint.
            const float t = clip[a][2] / (clip[a][2] - clip[b][2]);
            take(clip[a][1] + t * (clip[b][1] - clip[a][1]), clip[a][3] + t * (clip[b][3] - clip[a][3]));
        }
    }
    return top;
}
} // namespace

void OceanModel::VisibleRuns(const std::vector<OceanChunk>& chunks, const Matrix& worldViewProjection,
                             std::vector<IndexRun>* runs, float* top)
{
    runs->clear();
    if (top)
        *top = -1.0f;
    const Matrix& m = worldViewProjection;
    for (const OceanChunk& chunk : chunks)
    {
        // Per side of the view, whether every corner lies beyond it; a small margin keeps
        // rounding from cutting a chunk that only touches the side.
        bool beyond[5] = {true, true, true, true, true};
        float clip[8][4];
        for (int corner = 0; corner < 8; ++corner)
        {
            // Corner bits 1, 2 and 4 choose max or min on x, y and z.
            const float p[3] = {corner & 1 ? chunk.boxMax[0] : chunk.boxMin[0],
                                corner & 2 ? chunk.boxMax[1] : chunk.boxMin[1],
                                corner & 4 ? chunk.boxMax[2] : chunk.boxMin[2]};
            float* c = clip[corner];
            // Row-vector transform: clip = (p, 1) times m.
            for (int i = 0; i < 4; ++i)
                c[i] = p[0] * m.m[0][i] + p[1] * m.m[1][i] + p[2] * m.m[2][i] + m.m[3][i];
            const float margin = 1e-3f * std::fabs(c[3]) + 1e-3f;
            beyond[0] = beyond[0] && c[0] < -c[3] - margin;
            beyond[1] = beyond[1] && c[0] > c[3] + margin;
            beyond[2] = beyond[2] && c[1] < -c[3] - margin;
            beyond[3] = beyond[3] && c[1] > c[3] + margin;
            beyond[4] = beyond[4] && c[3] < -margin; // behind the eye, so before the near plane too
        }
        // A chunk is dropped only when all eight corners lie beyond the same side. One whose
        // corners are beyond different sides is kept, so the test errs towards drawing.
        if (beyond[0] || beyond[1] || beyond[2] || beyond[3] || beyond[4])
            continue;
        if (top)
            *top = std::min(std::max(*top, TopInFront(clip)), 1.0f);
        // Chunks come in index order, so adjacent visible chunks merge. Example: a run ending at
        // index 600 and a chunk starting at 600 become one run and one DrawIndexed call.
        if (!runs->empty() && runs->back().first + runs->back().count == chunk.indices.first)
            runs->back().count += chunk.indices.count;
        else
            runs->push_back(chunk.indices);
    }
}

int OceanModel::FirstReflectionRow(const Matrix& viewProjection, int height) const
{
    Matrix worldViewProjection;
    // Uses the world stored by the last Render.
    MatrixMultiply(&worldViewProjection, &m_world, &viewProjection);
    std::vector<IndexRun> runs;
    // VisibleRuns overwrites this start value with -1 before raising it.
    float top = 1.0f;
    VisibleRuns(m_chunks, worldViewProjection, &runs, &top);
    // The sea's pixel at device y reads the target's row (0.5 - 0.5 y) height, moved by up to
    // Distortion of the height, and its neighbour below; two rows more for rounding.
    const float row = (0.5f - 0.5f * top - Distortion) * static_cast<float>(height) - 2.0f;
    return row > 0.0f ? static_cast<int>(std::floor(row)) : 0;
}

void OceanModel::CreateGrid()
{
    // The old buffers are dropped first, so a failed rebuild leaves no stale buffer behind.
    m_indexBuffer = nullptr;
    m_vertexBuffer = nullptr;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    BuildGrid(m_innerRadius, m_outerRadius, &positions, &indices, &m_chunks);
    // Sizes are in bytes: four per float and four per 32-bit index.
    m_vertexBuffer.Reset(CreateStaticBuffer(m_core, positions.data(), static_cast<uint32_t>(positions.size() * 4),
                                            gpu::Bind::VertexBuffer, "Error creating vertex buffer, HRESULT = %x",
                                            "Error creating vertex buffer"));
    m_indexBuffer.Reset(CreateStaticBuffer(m_core, indices.data(), static_cast<uint32_t>(indices.size() * 4),
                                           gpu::Bind::IndexBuffer, "Error creating index buffer, HRESULT = %x",
                                           "Error creating index buffer"));
    m_indexCount = static_cast<int32_t>(indices.size());
}

void OceanModel::LoadWaveTextures()
{
    m_waveView = nullptr;
    m_waveTexture = nullptr;
    TextureArrayFiles::Load(
        m_core, "..\\textures\\waveanim\\hm_", FrameCount, ".tga", "Failed loading wave animation textures!",
        "Failed creating resource view for wave animation textures!", m_waveTexture.Put(), m_waveView.Put());
}

std::vector<uint8_t> OceanModel::WaveNeighbours(const std::vector<uint8_t>& frames, int size, int frameCount)
{
    const size_t n = static_cast<size_t>(std::max(size, 0));
    const size_t texels = n * n * static_cast<size_t>(std::max(frameCount, 0));
    std::vector<uint8_t> packed(texels * 4);
    // Too few input bytes give an all-zero array of the full size rather than a partial one.
    if (frames.size() < texels * 4)
        return packed;
    for (size_t k = 0; k < static_cast<size_t>(frameCount); ++k)
        for (size_t y = 0; y < n; ++y)
            for (size_t x = 0; x < n; ++x)
            {
                const auto height = [&](size_t u, size_t v) {
                    // Only byte 0 of each input texel is read as the height. Coordinates wrap
                    // modulo size, so the last column's right neighbour is column 0.
                    return frames[((k * n + v % n) * n + u % n) * 4];
                };
                uint8_t* texel = &packed[((k * n + y) * n + x) * 4];
                // Output channels hold the height here, the height to the right, the height below,
                // and 255 in alpha. Example: with size 4, x = 3 reads its right neighbour from
                // column 0.
                texel[0] = height(x, y);
                texel[1] = height(x + 1, y);
                texel[2] = height(x, y + 1);
                texel[3] = 255;
            }
    return packed;
}

void OceanModel::CreateWaveNeighbours()
{
    m_neighbourView = nullptr;
    m_neighbourTexture = nullptr;
    gpu::Device* device = m_core->m_device;
    const CoreTexture2D& waves = *m_waveTexture;
    // The read-back needs square RGBA8 frames, exactly FrameCount of them, to match the packing
    // above.
    if (waves.m_width != waves.m_height || waves.m_arraySize != FrameCount ||
        waves.m_format != gpu::Format::R8G8B8A8_UNORM)
    {
        // Frames in another form still lift the surface, which is then shaded flat.
        CoreLog::Info("The wave animation frames are not square RGBA8 frames: the sea is shaded without slopes");
        return;
    }
    const size_t frameBytes = static_cast<size_t>(waves.m_width) * waves.m_height * 4;
    std::vector<uint8_t> frames(frameBytes * FrameCount);
    std::vector<uint8_t> frame;
    for (uint32_t k = 0; k < FrameCount; ++k)
    {
        // Slice k starts at subresource k times the mip count, since an array's subresources run
        // through every mip of one slice before the next slice.
        if (gpu::Failed(device->ReadSubresource(waves.m_texture, k * waves.m_mipLevels, &frame)) ||
            frame.size() != frameBytes)
            throw CoreDirectXExc("Could not read the wave animation frames back!");
        std::copy(frame.begin(), frame.end(), frames.begin() + static_cast<std::ptrdiff_t>(k * frameBytes));
    }
    const std::vector<uint8_t> packed = WaveNeighbours(frames, static_cast<int>(waves.m_width), FrameCount);

    gpu::Texture2DDesc desc;
    desc.width = desc.height = waves.m_width;
    desc.arraySize = FrameCount;
    desc.format = gpu::Format::R8G8B8A8_UNORM;
    desc.bindFlags = gpu::Bind::ShaderResource;
    std::vector<gpu::SubresourceData> data(FrameCount);
    for (size_t k = 0; k < data.size(); ++k)
    {
        data[k].sysMem = &packed[k * frameBytes];
        data[k].sysMemPitch = waves.m_width * 4;
    }
    // On failure the texture is dropped before throwing, so no half-built pair remains.
    if (gpu::Failed(device->CreateTexture2D(desc, data.data(), m_neighbourTexture.Put())) ||
        gpu::Failed(device->CreateShaderResourceView(m_neighbourTexture, nullptr, m_neighbourView.Put())))
    {
        m_neighbourTexture = nullptr;
        throw CoreDirectXExc("Failed creating the wave neighbour textures!");
    }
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
    m_material.reset();
    // The material takes the views as they are now. m_neighbourView stays null when the frames
    // were not square RGBA8.
    m_material = std::make_unique<MaterialOcean>(m_core, property, m_waveView, m_neighbourView);
}

void OceanModel::Release()
{
    // After this, Render returns at once because the material and buffers are gone, and only Init
    // builds them again.
    m_neighbourView = nullptr;
    m_neighbourTexture = nullptr;
    m_waveView = nullptr;
    m_waveTexture = nullptr;
    m_indexBuffer = nullptr;
    m_vertexBuffer = nullptr;
    m_material.reset();
}

float OceanModel::AdvancePhase(float phase, float dt)
{
    // A modulo rather than one subtraction: a long pause (a step of more than a whole loop)
    // must not carry the phase past the last frame.
    float next = std::fmod(phase + dt * PhaseRate, static_cast<float>(FrameCount));
    if (next < 0.0f)
        next += static_cast<float>(FrameCount);
    // For a negative remainder, adding FrameCount can round to exactly FrameCount; that case
    // becomes 0.
    return next < static_cast<float>(FrameCount) ? next : 0.0f;
}

WaveFrames OceanModel::SelectFrames(float phase)
{
    WaveFrames frames;
    // Example: phase 3.25 gives frames 3 and 4 with blend 0.25, and a whole phase 5 gives frames 5
    // and 5 with blend 0. A phase above FrameCount - 1 pairs the last frame with frame 0.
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
    // Other passes draw nothing.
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
    // Stored for FirstReflectionRow, which culls with the same world.
    m_world = world;
    Matrix worldView;
    Matrix worldViewProjection;
    MatrixMultiply(&worldView, &world, &Effect::CurrentView);
    MatrixMultiply(&worldViewProjection, &worldView, &Effect::CurrentProjection);
    // m_drawAllChunks replaces culling with one run over all indices.
    if (m_drawAllChunks)
        m_runs.assign(1, IndexRun{0, static_cast<uint32_t>(m_indexCount)});
    else
        VisibleRuns(m_chunks, worldViewProjection, &m_runs);
    m_material->RenderWaves(&world, m_runs, frames.first, frames.second, frames.blend, pass, targets);
}
