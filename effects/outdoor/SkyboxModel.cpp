/*
 * Builds and draws the sky box. Init sets the model's bounds, makes one four-vertex buffer per
 * face and a single six-index buffer, loads one image per face and builds MaterialSkybox from
 * them. The model counts as initialised only once every step has succeeded. Render binds the
 * shared index buffer once, then binds each face's vertex buffer and lets the material draw that
 * face. It draws under a scissor rectangle that, in the reflection pass with a sea set, starts at
 * the first row the sea reads. Release undoes Init and is called by Init itself and by the
 * destructor.
 */
#include "effects/outdoor/SkyboxModel.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/CoreMath.h"
#include "core/texture/Texture.h"
#include "core/texture/TexturePrefetch.h"
#include "effects/outdoor/MaterialSkybox.h"
#include "effects/outdoor/OceanModel.h"
#include "platform/gpu/PassTimer.h"

#include <cfloat>
#include <string>
#include <vector>

// Two triangles, (0, 1, 2) and (0, 2, 3), sharing the diagonal from corner 0 to corner 2. One copy
// serves all five faces because every face buffer lists its corners in the same order.
const uint32_t SkyboxModel::FaceIndices[IndicesPerFace] = {0, 1, 2, 0, 2, 3};

namespace
{
// Min above max, so the box contains nothing until Init writes the real extent.
const float kEmptyBox[6] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
} // namespace

SkyboxModel::SkyboxModel(Core* core) : Model(core, "Skybox ", kEmptyBox, false, nullptr) {}

SkyboxModel::~SkyboxModel()
{
    Release();
}

std::array<SkyboxVertex, 4> SkyboxModel::FaceVertices(int face, float s, float height)
{
    // Each face spans y from height - s to height + s: s = 100 and height = 20 give -80 to 120, so
    // the box is centred on (0, height, 0).
    const float lo = height - s;
    const float hi = height + s;
    // Corners in vertex order; texture coordinates (0, 0), (1, 0), (1, 1), (0, 1).
    const float corners[FaceCount][4][3] = {
        {{-s, lo, -s}, {s, lo, -s}, {s, hi, -s}, {-s, hi, -s}}, {{s, hi, s}, {s, hi, -s}, {s, lo, -s}, {s, lo, s}},
        {{-s, hi, s}, {s, hi, s}, {s, lo, s}, {-s, lo, s}},     {{-s, lo, s}, {-s, lo, -s}, {-s, hi, -s}, {-s, hi, s}},
        {{-s, hi, -s}, {s, hi, -s}, {s, hi, s}, {-s, hi, s}},
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::array<SkyboxVertex, 4> vertices{};
    for (int c = 0; c < 4; ++c)
        vertices[c] = {corners[face][c][0], corners[face][c][1], corners[face][c][2], uv[c][0], uv[c][1]};
    return vertices;
}

bool SkyboxModel::Init(float halfSize, float height)
{
    // Also after an Init that failed half-way, whose pieces are still held.
    Release();
    try
    {
        m_boxMin[0] = -halfSize;
        m_boxMin[1] = height - halfSize;
        m_boxMin[2] = -halfSize;
        m_boxMax[0] = halfSize;
        m_boxMax[1] = height + halfSize;
        m_boxMax[2] = halfSize;
        UpdateBounds();
        CreateBuffers(halfSize, height);
        LoadTextures();
        // The material is built only after all five textures are in m_textures, and from them.
        m_material = new MaterialSkybox(m_core, m_textures);
        // Set last, so Render draws nothing from a model whose Init stopped part-way.
        m_initialised = true;
        return true;
    }
    catch (const CoreExc& e)
    {
        // Only CoreExc is caught here; any other exception leaves Init with m_initialised still
        // false.
        CoreLog::Info("Error loading skybox: %s", e.what());
        return false;
    }
}

void SkyboxModel::CreateBuffers(float halfSize, float height)
{
    m_stride = sizeof(SkyboxVertex);
    for (int face = 0; face < FaceCount; ++face)
    {
        // Four vertices of 20 bytes each make an 80-byte buffer per face, pushed in face order so
        // m_faceBuffers[face] matches FaceVertices(face).
        const std::array<SkyboxVertex, 4> vertices = FaceVertices(face, halfSize, height);
        m_faceBuffers.emplace_back(
            CreateStaticBuffer(m_core, vertices.data(), sizeof(vertices), gpu::Bind::VertexBuffer,
                               "Error creating vertex buffer, HRESULT = %x", "Error creating vertex buffer"));
    }
    m_indexBuffer.Reset(CreateStaticBuffer(m_core, FaceIndices, sizeof(FaceIndices), gpu::Bind::IndexBuffer,
                                           "Error creating index buffer, HRESULT = %x", "Error creating index buffer"));
}

void SkyboxModel::LoadTextures()
{
    std::vector<std::string> files;
    for (int n = 1; n <= FaceCount; ++n)
        files.push_back("night" + std::to_string(n) + ".png");
    // The faces decode side by side while each is made into a texture.
    const TexturePrefetch ahead(files, true);
    for (const std::string& file : files)
    {
        // A missing image throws, and Init returns false. Textures already pushed stay in
        // m_textures until Release, and their order matches the face index.
        Texture* texture = Texture::Get(file, true);
        if (!texture)
            throw CoreExc("Skybox texture could not be loaded!");
        m_textures.push_back(texture);
    }
}

void SkyboxModel::Release()
{
    m_initialised = false;
    // The material is deleted before the textures it was built from are released.
    delete m_material;
    m_material = nullptr;
    for (Texture* texture : m_textures)
        Texture::Release(texture);
    m_textures.clear();
    m_faceBuffers.clear();
    m_indexBuffer = nullptr;
}

void SkyboxModel::Render(const Matrix* parentTransform, float /*dt*/, float /*time*/, SHLighting* /*lighting*/,
                         RenderPass pass, RenderTargetMap* /*targets*/)
{
    if (!m_initialised || pass == RenderPass::Refraction || pass == RenderPass::Depth)
        return;
    const gpu::PassTimer::Scope timing("sky");
    gpu::Device* device = m_core->m_device;
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    device->IASetIndexBuffer(m_indexBuffer, gpu::Format::R32_UINT, 0);
    // With no parent, world is m_parentMatrix alone.
    const Matrix parent = parentTransform ? *parentTransform : Matrix::Identity();
    Matrix world;
    MatrixMultiply(&world, &m_parentMatrix, &parent);
    // The rows from `first` on are drawn: in the reflection pass those the sea can read, in the
    // main pass all. (The sea does not cover every pixel below its horizon: near the horizon its
    // thinnest triangles, snapped to the raster, can turn their backs and leave a pixel open.)
    uint32_t count = 1;
    gpu::Viewport viewport{};
    device->RSGetViewports(&count, &viewport);
    const int width = static_cast<int>(viewport.width), height = static_cast<int>(viewport.height);
    int first = 0;
    if (m_sea && pass == RenderPass::Reflection)
    {
        Matrix viewProjection;
        MatrixMultiply(&viewProjection, &Effect::CurrentView, &Effect::CurrentProjection);
        first = m_sea->FirstReflectionRow(viewProjection, height);
    }
    // This covers the case where FirstReflectionRow puts every row out of the sea's reach: nothing
    // is drawn and the scissor is left as it was.
    if (first >= height)
        return;
    uint32_t scissorCount = 1;
    // The full viewport is the value restored if the query fills nothing in.
    gpu::Rect saved{0, 0, width, height};
    device->RSGetScissorRects(&scissorCount, &saved);
    // For a viewport 512 rows high at top 0 with first = 200, rows 200 to 511 pass the scissor.
    const gpu::Rect rows{static_cast<int>(viewport.topLeftX), static_cast<int>(viewport.topLeftY) + first,
                         static_cast<int>(viewport.topLeftX) + width, static_cast<int>(viewport.topLeftY) + height};
    device->RSSetScissorRects(1, &rows);
    const uint32_t offset = 0;
    // The loop never indexes past the buffers actually made.
    for (int face = 0; face < FaceCount && face < static_cast<int>(m_faceBuffers.size()); ++face)
    {
        device->IASetVertexBuffers(0, 1, &m_faceBuffers[face], &m_stride, &offset);
        m_material->RenderFace(&world, IndicesPerFace, face, pass);
    }
    // Puts back the scissor that was bound before, so later models are not clipped to the sky's
    // rows.
    device->RSSetScissorRects(1, &saved);
}
