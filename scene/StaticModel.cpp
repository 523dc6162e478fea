/*
 * Builds and draws a mesh from index and vertex data. The public constructor delegates to the
 * protected one, which checks the indices and material ranges and makes the index buffer; the
 * public one then checks the vertex byte count and makes the vertex buffer. A derived model can
 * call the protected constructor and make its own vertex buffer with CreateVertexBuffer. Render
 * checks the flags and the camera frustum, then DrawRanges binds the vertex buffer and lets each
 * material draw its own slice of the index buffer. DrawGeometry draws every index in one call, for
 * callers that have bound their own effect.
 */
#include "scene/StaticModel.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"

#include <algorithm>
#include <limits>

namespace
{
// Indices reach every vertex 16 bits wide up to this many vertices.
constexpr int ShortIndexVertexLimit = std::numeric_limits<uint16_t>::max() + 1;

// Both messages are built from what: "index buffer" gives the log format "Error creating index
// buffer, HRESULT = %x" and the error "Error creating index buffer". The byte count is narrowed to
// 32 bits.
gpu::Buffer* CreateBuffer(Core* core, const void* data, size_t bytes, uint32_t bind, const char* what)
{
    const std::string logFormat = std::string("Error creating ") + what + ", HRESULT = %x";
    const std::string error = std::string("Error creating ") + what;
    return CreateStaticBuffer(core, data, static_cast<uint32_t>(bytes), bind, logFormat.c_str(), error.c_str());
}

// The index data and the ranges must stay inside what the buffers hold: GL reads past them
// without bounds, where Direct3D would read zeros.
void CheckMesh(const std::vector<uint32_t>& indices, int stride, int vertexCount, const std::vector<int>& rangeEnds)
{
    // A zero vertex count passes this check, but then any index fails the next one, so only an
    // empty index list gets through.
    if (stride <= 0 || vertexCount < 0)
        throw CoreInvalidParameter("Model vertex stride or count out of range");
    // Each index must be below vertexCount: with 3 vertices, only 0, 1 and 2 pass.
    for (uint32_t index : indices)
        if (index >= static_cast<uint32_t>(vertexCount))
            throw CoreInvalidParameter("Model index out of the vertex range");
    int previous = 0;
    // Range ends must not decrease, must start at 0 or more, and must not pass the index count.
    // Equal neighbours make an empty range: ends {3, 3, 6} over 6 indices pass, while {3, 2}
    // throws.
    for (int end : rangeEnds)
    {
        if (end < previous || end > static_cast<int>(indices.size()))
            throw CoreInvalidParameter("Model material ranges out of order or past the indices");
        previous = end;
    }
}
} // namespace

StaticModel::StaticModel(const std::string& name, Core* core, std::vector<uint32_t> indices,
                         std::vector<uint8_t> vertices, int stride, int vertexCount, MaterialList materials,
                         std::vector<int> rangeEnds, const Matrix* parentTransform, const float box[6],
                         SphereRepresentation* spheres, bool castsShadow)
    : StaticModel(name, core, std::move(indices), stride, vertexCount, std::move(materials), std::move(rangeEnds),
                  parentTransform, box, spheres, castsShadow)
{
    // The delegated constructor has completed, so a throw from here runs the destructor.
    if (vertices.size() != static_cast<size_t>(stride) * static_cast<size_t>(vertexCount))
        throw CoreInvalidParameter("Model vertex data do not match the vertex count");
    // The buffer is made only after the size check, so it always holds exactly stride ×
    // vertexCount bytes.
    CreateVertexBuffer(vertices);
}

StaticModel::StaticModel(const std::string& name, Core* core, std::vector<uint32_t> indices, int stride,
                         int vertexCount, MaterialList materials, std::vector<int> rangeEnds,
                         const Matrix* parentTransform, const float box[6], SphereRepresentation* spheres,
                         bool castsShadow)
    : Model(core, name, box, castsShadow, spheres),
      m_stride(stride),
      m_vertexCount(vertexCount),
      m_indexCount(static_cast<int>(indices.size())),
      m_rangeEnds(std::move(rangeEnds)),
      m_materials(std::move(materials))
{
    // A null parentTransform leaves m_parentMatrix as Model's construction set it.
    if (parentTransform)
        m_parentMatrix = *parentTransform;
    m_render = true;
    m_animate = true;
    // Validation runs before any GPU buffer exists, so a bad mesh throws without allocating.
    CheckMesh(indices, stride, vertexCount, m_rangeEnds);
    CreateIndexBuffer(indices);
}

StaticModel::~StaticModel() = default;

bool StaticModel::HasShortIndices() const
{
    return m_indexFormat == gpu::Format::R16_UINT;
}

void StaticModel::CreateIndexBuffer(const std::vector<uint32_t>& indices)
{
    // The format follows the vertex count, not the largest index. With 65536 vertices the top
    // index 65535 still fits 16 bits; with 65537 the buffer takes 32 bits. The format is set even
    // for an empty index list.
    m_indexFormat = m_vertexCount <= ShortIndexVertexLimit ? gpu::Format::R16_UINT : gpu::Format::R32_UINT;
    // No indices means no index buffer, and both draw paths then return at once.
    if (indices.empty())
        return;
    if (HasShortIndices())
    {
        // Each index is truncated to 16 bits. No bits are lost, because CheckMesh kept every index
        // below a vertex count of at most 65536.
        const std::vector<uint16_t> narrow(indices.begin(), indices.end());
        m_indexBuffer.Reset(
            CreateBuffer(m_core, narrow.data(), narrow.size() * 2, gpu::Bind::IndexBuffer, "index buffer"));
    }
    else
    {
        m_indexBuffer.Reset(
            CreateBuffer(m_core, indices.data(), indices.size() * 4, gpu::Bind::IndexBuffer, "index buffer"));
    }
}

void StaticModel::CreateVertexBuffer(const std::vector<uint8_t>& vertices)
{
    // Empty vertex data leaves no vertex buffer, so the draw paths do nothing.
    if (!vertices.empty())
        m_vertexBuffer.Reset(
            CreateBuffer(m_core, vertices.data(), vertices.size(), gpu::Bind::VertexBuffer, "vertex buffer"));
}

Matrix* StaticModel::GetSphereTransform(Matrix* out, int sphereIndex) const
{
    return MatrixMultiply(out, &m_localMatrix, &m_parentMatrix);
}

void StaticModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                         RenderTargetMap* targets)
{
    if (m_render)
    {
        // In a depth pass, a model that casts no shadow returns before RenderChildren, so its
        // children are skipped too.
        if (pass == RenderPass::Depth && !m_castsShadow)
            return;
        Matrix world;
        // world is local × parent matrix, then × the caller's transform.
        MatrixMultiply(&world, &m_localMatrix, &m_parentMatrix);
        MatrixMultiply(&world, &world, parentTransform);
        const float box[6] = {m_boxMin[0], m_boxMin[1], m_boxMin[2], m_boxMax[0], m_boxMax[1], m_boxMax[2]};
        // Without a current camera every model draws. The box goes to the test as min x, y, z
        // followed by max x, y, z.
        if (!Effect::CurrentCamera || Effect::CurrentCamera->IsBoxVisible(box, world))
            DrawRanges(world, pass);
    }
    // Children receive the caller's parentTransform, not this model's world.
    RenderChildren(parentTransform, dt, time, lighting, pass, targets);
}

void StaticModel::RenderChildren(const Matrix* parentTransform, float dt, float time, SHLighting* lighting,
                                 RenderPass pass, RenderTargetMap* targets)
{
    for (Model* child : m_children)
        child->Render(parentTransform, dt, time, lighting, pass, targets);
}

gpu::Device* StaticModel::BindVertexBuffer()
{
    gpu::Device* device = m_core->m_device;
    const uint32_t stride = static_cast<uint32_t>(m_stride);
    const uint32_t offset = 0;
    device->IASetVertexBuffers(0, 1, &m_vertexBuffer, &stride, &offset);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    return device;
}

void StaticModel::DrawRanges(const Matrix& world, RenderPass pass)
{
    if (!m_vertexBuffer || !m_indexBuffer)
        return;
    gpu::Device* device = BindVertexBuffer();
    // The index-buffer offset is in bytes: a range starting at index 300 binds at byte 600 with
    // 16-bit indices, or 1200 with 32-bit.
    const uint32_t indexBytes = HasShortIndices() ? 2 : 4;
    // Materials or range ends beyond the shorter of the two lists are never drawn.
    const size_t ranges = std::min(m_materials.size(), m_rangeEnds.size());
    int start = 0;
    for (size_t k = 0; k < ranges; ++k)
    {
        const int end = m_rangeEnds[k];
        // An empty range or a null material is skipped, but start still moves to end. With ends
        // {3, 3, 9}, the third material draws 6 indices from index 3.
        if (end > start && m_materials[k])
        {
            device->IASetIndexBuffer(m_indexBuffer, m_indexFormat, indexBytes * static_cast<uint32_t>(start));
            m_materials[k]->Render(&world, static_cast<unsigned>(end - start), pass);
        }
        start = end;
    }
}

void StaticModel::DrawGeometry()
{
    if (!m_vertexBuffer || !m_indexBuffer)
        return;
    gpu::Device* device = BindVertexBuffer();
    device->IASetIndexBuffer(m_indexBuffer, m_indexFormat, 0);
    // A single call draws all m_indexCount indices from index 0, with base vertex 0.
    device->DrawIndexed(static_cast<uint32_t>(m_indexCount), 0, 0);
}
