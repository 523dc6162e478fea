#include "effects/volume/VolumeModel.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/files/StreamMark.h"
#include "core/math/CoreMath.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/CoreTextureShared.h"
#include "effects/volume/TransferFunction.h"
#include "effects/volume/VolumeRenderer.h"
#include "platform/gpu/PassTimer.h"
#include "platform/gpu/Views.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
template <typename Texture>
void CreateView(Texture* texture, gpu::SrvDimension dimension, gpu::ShaderResourceView** view)
{
    if (!texture)
        return;
    gpu::ShaderResourceViewDesc desc;
    desc.format = texture->m_format;
    desc.viewDimension = dimension;
    desc.mostDetailedMip = 0;
    desc.mipLevels = 1;
    // A failure is logged by the view helper; the model stays in use and draws nothing.
    CreateTextureShaderResourceView(texture->m_texture.Get(), &desc, view);
}

// The ".dat" volume as an R32_FLOAT cube, or null (logged, and why in `reason`) when the file does
// not read. A file longer than its samples is refused too: its header does not describe it, and
// the data would be read with the wrong sizes.
CoreTexture3D* LoadVolume(std::istream& in, Core* core, std::string* reason)
{
    CoreTexture3D* volume = new CoreTexture3D();
    volume->m_core = core;
    volume->m_mipLevels = 1;
    volume->m_usage = gpu::Usage::Default;
    volume->m_bindFlags = gpu::Bind::ShaderResource;
    bool made = false;
    *reason = "its contents cannot be read";
    if (!in.good())
    {
        CoreLog::Info("in is not good, skipping!");
    }
    else
    {
        std::unique_ptr<float[]> samples;
        if (volume->LoadDat(in, samples) != 0)
            CoreLog::Info("Couldn't load your 3D Texture (supported types are: *.dat)");
        else if (const uint64_t extra = StreamMark::Remaining(in); extra != 0)
            *reason = "it holds " + (extra == UINT64_MAX ? std::string("more") : std::to_string(extra)) +
                      " bytes after the " + std::to_string(volume->m_width) + " x " + std::to_string(volume->m_height) +
                      " x " + std::to_string(volume->m_depth) + " samples its header gives";
        else
            made = volume->CreateResource(samples.get()) == 0;
    }
    if (made)
        return volume;
    volume->Release();
    return nullptr;
}
} // namespace

std::string VolumeModel::NameFromPath(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

VolumeModel::VolumeModel(const std::string& name, Core* core, VolumeRenderer* renderer, CoreTexture3D* volume,
                         CoreTexture1D* transfer, const float box[6])
    : TransferFunctionVolumeModel(core, name, box)
{
    m_volumeTexture.Reset(volume);
    m_transferTexture.Reset(transfer);
    m_renderer = renderer;
    CreateView(transfer, gpu::SrvDimension::Texture1D, m_transferView.Put());
    CreateView(volume, gpu::SrvDimension::Texture3D, m_volumeView.Put());
    m_volumeMatrix = VolumeMatrixFromBox(box);
}

VolumeModel::~VolumeModel() = default;

VolumeModel* VolumeModel::Load(const std::string& volumePath, const std::string& transferPath, Core* core,
                               VolumeRenderer* renderer, const float box[6])
{
    std::ifstream in;
    std::string reason;
    if (!DataFile::Open(in, volumePath, std::ios::binary, &reason))
        throw CoreInputExc("Cannot open volume file: " + volumePath + " (" + reason + ")");
    CoreTexture3D* volume = LoadVolume(in, core, &reason);
    if (!volume)
        throw CoreInputExc("Cannot open volume file: " + volumePath + " (" + reason + ")");
    in.close();

    TransferFunction transfer;
    if (!transfer.Load(transferPath))
    {
        volume->Release();
        throw CoreInputExc("Cannot load transfer function file: " + transferPath);
    }
    std::vector<uint8_t> table(TransferFunction::TableBytes);
    transfer.ToRGBA8(table.data());
    const void* data[1] = {table.data()};
    CoreTexture1D* transferTexture = nullptr;
    if (core->CreateTexture1D(data, TransferFunction::TableSize, gpu::Format::R8G8B8A8_UNORM, &transferTexture) != 0)
    {
        volume->Release();
        throw CoreDirectXExc("Transfer function texture creation failed!");
    }

    VolumeModel* model = new VolumeModel(NameFromPath(volumePath), core, renderer, volume, transferTexture, box);
    Matrix local = Matrix::Identity();
    const float angle = -3.14159265358979f / 2.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    local(1, 1) = c;
    local(1, 2) = s;
    local(2, 1) = -s;
    local(2, 2) = c;
    model->SetLocalMatrix(local);
    return model;
}

void VolumeModel::Render(const Matrix* parentTransform, float, float, SHLighting*, RenderPass pass, RenderTargetMap*)
{
    if (!Visible || !m_renderer || !VolumeRenderer::DrawsIn(pass))
        return;
    const gpu::PassTimer::Scope timing("volume cast");
    m_renderer->RenderVolume(this, parentTransform, false, Alpha);
}
