// The drawable mesh of an imported scene: one vertex buffer in one of the layouts of
// scene/VertexLayouts.h, one index buffer whose triangles are grouped by material, and one owned
// Material per group. Indices are stored 16 bits wide when every vertex can be reached so, else
// 32 bits. Drawing skips a model whose box lies outside the current camera's frustum.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"
#include "scene/ActivatableModel.h"
#include "scene/Material.h"
#include "scene/Model.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu
{
class Buffer;
class Device;
} // namespace gpu

class StaticModel : public Model, public ActivatableModel
{
public:
    using MaterialList = std::vector<std::unique_ptr<Material>>;

    // vertices: vertexCount × stride bytes; indices: triangles into them, grouped by material:
    // materials[k] draws indices [rangeEnds[k − 1], rangeEnds[k]) (the first range from 0).
    // parentTransform (null: identity) becomes the parent matrix. Everything handed over is
    // owned by the model from the call on, also when the constructor throws. Throws
    // CoreInvalidParameter when an index reaches past the vertices, a range end falls or goes
    // past the indices, or the vertex bytes do not match count and stride; CoreDirectXExc
    // "Error creating vertex buffer" / "Error creating index buffer" when a buffer cannot be
    // made.
    StaticModel(const std::string& name, Core* core, std::vector<uint32_t> indices, std::vector<uint8_t> vertices,
                int stride, int vertexCount, MaterialList materials, std::vector<int> rangeEnds,
                const Matrix* parentTransform, const float box[6], SphereRepresentation* spheres, bool castsShadow);
    ~StaticModel() override;

    // local matrix × parent matrix, whatever the sphere.
    Matrix* GetSphereTransform(Matrix* out, int sphereIndex) const override;
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;
    // Binds the buffers and draws every index with no material: the caller has bound its own
    // effect pass and input layout.
    virtual void DrawGeometry();

    const MaterialList& GetMaterials() const { return m_materials; }
    const std::vector<int>& GetRangeEnds() const { return m_rangeEnds; }
    int GetStride() const { return m_stride; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetIndexCount() const { return m_indexCount; }
    bool HasShortIndices() const;

protected:
    // For a derived model that makes its own vertex buffer: everything but the vertex buffer.
    StaticModel(const std::string& name, Core* core, std::vector<uint32_t> indices, int stride, int vertexCount,
                MaterialList materials, std::vector<int> rangeEnds, const Matrix* parentTransform, const float box[6],
                SphereRepresentation* spheres, bool castsShadow);

    // Creates the vertex buffer of m_vertexCount × m_stride bytes from vertices.
    void CreateVertexBuffer(const std::vector<uint8_t>& vertices);
    // Draws the material ranges with world (the visibility test and the flags are the caller's).
    void DrawRanges(const Matrix& world, RenderPass pass);
    void RenderChildren(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                        RenderTargetMap* targets);

    gpu::Ref<gpu::Buffer> m_indexBuffer;
    gpu::Ref<gpu::Buffer> m_vertexBuffer;
    gpu::Format m_indexFormat = gpu::Format::R32_UINT;
    int m_stride = 0;
    int m_vertexCount = 0;
    int m_indexCount = 0;
    std::vector<int> m_rangeEnds;
    MaterialList m_materials;

private:
    void CreateIndexBuffer(const std::vector<uint32_t>& indices);
    // Binds the vertex buffer in slot 0 and the triangle-list topology; returns the device.
    gpu::Device* BindVertexBuffer();
};
