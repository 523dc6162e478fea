#include "effects/volume/TransferFunctionVolumeModel.h"

#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture3D.h"
#include "platform/gpu/Views.h"

TransferFunctionVolumeModel::TransferFunctionVolumeModel(Core* core, const std::string& name, const float box[6])
    : Model(core, name, box, false, nullptr)
{
}

TransferFunctionVolumeModel::~TransferFunctionVolumeModel() = default;

Matrix TransferFunctionVolumeModel::VolumeMatrixFromBox(const float box[6])
{
    Matrix m = Matrix::Identity();
    if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5])
    {
        m(0, 0) = m(1, 1) = m(2, 2) = 0.0f;
        return m;
    }
    m(0, 0) = box[3] - box[0];
    m(1, 1) = box[4] - box[1];
    m(2, 2) = box[5] - box[2];
    return m;
}
