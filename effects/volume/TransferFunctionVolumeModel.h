// The scene-graph node of a volume drawn through a transfer function: a model holding a 3D
// volume texture, a 1D transfer-function texture, their views, the ray caster that draws it and
// the volume matrix that scales the unit cube to the volume's box. The model holds a reference
// to each texture and view it names.
#pragma once

#include "core/math/Matrix.h"
#include "platform/gpu/Ref.h"
#include "scene/Model.h"

class CoreTexture1D;
class CoreTexture3D;
class VolumeRenderer;
namespace gpu
{
class ShaderResourceView;
}

class TransferFunctionVolumeModel : public Model
{
public:
    // box: minimum x, y, z then maximum x, y, z; the model casts no shadow and has no spheres.
    TransferFunctionVolumeModel(Core* core, const std::string& name, const float box[6]);
    ~TransferFunctionVolumeModel() override;

    // diag(maxX − minX, maxY − minY, maxZ − minZ, 1), or diag(0, 0, 0, 1) when any minimum is
    // greater than its maximum.
    static Matrix VolumeMatrixFromBox(const float box[6]);

    const Matrix& GetVolumeMatrix() const { return m_volumeMatrix; }
    CoreTexture3D* GetVolumeTexture() const { return m_volumeTexture; }
    CoreTexture1D* GetTransferTexture() const { return m_transferTexture; }
    gpu::ShaderResourceView* GetVolumeView() const { return m_volumeView; }
    gpu::ShaderResourceView* GetTransferView() const { return m_transferView; }
    VolumeRenderer* GetRenderer() const { return m_renderer; }

protected:
    gpu::Ref<CoreTexture3D> m_volumeTexture;
    gpu::Ref<CoreTexture1D> m_transferTexture;
    gpu::Ref<gpu::ShaderResourceView> m_transferView;
    gpu::Ref<gpu::ShaderResourceView> m_volumeView;
    VolumeRenderer* m_renderer = nullptr;
    Matrix m_volumeMatrix = Matrix::Identity();
};
