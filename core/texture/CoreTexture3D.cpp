/*
 * Creates the device's 3D textures. Init makes an empty single-mip volume of a given size. LoadDat
 * reads a volume file into a float cube and stores its side, sizes and histogram, so
 * CreateResource can then build a cube of that side from the stored description. Both creation
 * paths go through MakeVolume, which logs the device's code and maps any failure to DeviceFailure.
 * Destroy drops the view before the texture and frees the histogram.
 */
#include "core/texture/CoreTexture3D.h"

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/files/VolumeReader.h"
#include "core/texture/CoreTextureShared.h"
#include "platform/gpu/FormatInfo.h"

#include <vector>

namespace
{
CoreResult MakeVolume(Core* core, const gpu::Texture3DDesc& desc, const gpu::SubresourceData* data,
                      gpu::Texture3D** texture)
{
    // On success the new texture lands in *texture; a failing result is logged in hex and returned
    // as DeviceFailure.
    const gpu::Result hr = core->m_device->CreateTexture3D(desc, data, texture);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Couldn't create D3D Texture, HRESULT = %x!", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}
} // namespace

CoreResult CoreTexture3D::Init(Core* core, uint32_t width, uint32_t height, uint32_t depth, gpu::Format format)
{
    m_core = core;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    m_mipLevels = 1;
    m_cpuAccessFlags = 0;
    m_miscFlags = 0;
    m_usage = gpu::Usage::Default;
    // The description is stored before the device check, so a failed Init still leaves these
    // fields set.
    m_bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    // Without a device there is no texture to make: a failure, not an empty success.
    if (!m_core || !m_core->m_device)
        return CoreResultCode::InvalidParameter;
    gpu::Texture3DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipLevels = 1;
    desc.format = format;
    desc.bindFlags = m_bindFlags;
    return MakeVolume(m_core, desc, nullptr, m_texture.Put());
}

CoreResult CoreTexture3D::CreateResource(const float* data)
{
    if (!m_core || !m_core->m_device)
        return CoreResultCode::InvalidParameter;
    const uint32_t texelBytes = gpu::BytesPerTexel(m_format);
    // Initial data is measured as 4-byte floats, so any format whose texel size differs from
    // sizeof(float) is refused.
    if (data && texelBytes != sizeof(float))
        return RefuseInitialData(m_format);
    gpu::Texture3DDesc desc;
    // The side comes from LoadDat, so this call follows it; width, height and depth all take that
    // one side.
    desc.width = desc.height = desc.depth = m_cubeSide;
    desc.mipLevels = m_mipLevels;
    desc.format = m_format;
    desc.usage = m_usage;
    desc.bindFlags = m_bindFlags;
    desc.cpuAccessFlags = m_cpuAccessFlags;
    desc.miscFlags = m_miscFlags;
    // One entry per mip level: the data fill the top one, the lower ones start empty.
    const uint32_t levels = m_mipLevels ? m_mipLevels : gpu::FullMipCount(m_cubeSide, m_cubeSide, m_cubeSide);
    std::vector<gpu::SubresourceData> initial(levels);
    // Only the top level is filled: rows of side×4 bytes and slices of side²×4 bytes, e.g. side
    // 128 gives 512 and 65536.
    initial[0] = {data, m_cubeSide * 4, m_cubeSide * m_cubeSide * 4};
    // Without data no initial array is passed at all.
    return MakeVolume(m_core, desc, data ? initial.data() : nullptr, m_texture.Put());
}

CoreResult CoreTexture3D::LoadDat(std::istream& in, std::unique_ptr<float[]>& cube)
{
    VolumeSlot slot;
    const CoreResult result = ReadDat(in, slot, cube);
    // On a read failure nothing in this object changes.
    if (result != 0)
        return result;
    m_width = slot.width;
    m_height = slot.height;
    m_depth = slot.depth;
    m_format = gpu::Format::R32_FLOAT;
    m_cubeSide = slot.side;
    // The histogram's ownership moves here; Destroy frees it.
    m_histogram = std::move(slot.histogram);
    m_binCount = slot.binCount;
    m_largestBin = slot.largestBin;
    return 0;
}

void CoreTexture3D::Destroy()
{
    // The view first: it sees the texture.
    m_shaderResourceView = nullptr;
    m_texture = nullptr;
    m_histogram.reset();
}
