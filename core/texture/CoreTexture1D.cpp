/*
 * Init fixes a one-level, one-slice, shader-resource description in the members and passes at most
 * one initial data pointer to CreateResource. CreateResource turns the members into a device
 * description and creates the texture into m_texture. Device failures are logged and returned as
 * DeviceFailure. Views come from the shared helper on m_texture, and Destroy drops it.
 */
#include "core/texture/CoreTexture1D.h"

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/texture/CoreTextureShared.h"
#include "platform/gpu/FormatInfo.h"

CoreResult CoreTexture1D::Init(Core* core, const void* const* data, uint32_t width, gpu::Format format)
{
    m_core = core;
    m_width = width;
    m_format = format;
    m_mipLevels = 1;
    m_arraySize = 1;
    m_usage = gpu::Usage::Default;
    m_bindFlags = gpu::Bind::ShaderResource;
    m_cpuAccessFlags = 0;
    m_miscFlags = 0;
    const void* copy[1] = {nullptr};
    if (data)
    {
        // Only the first pointer is read; a null one is logged.
        copy[0] = data[0];
        if (!copy[0])
            CoreLog::Info("Data[%d] == NULL , skipping!", 0);
    }
    return CreateResource(data ? copy : nullptr);
}

CoreResult CoreTexture1D::CreateResource(const void* const* data)
{
    // Without a device there is no texture to make: a failure, not an empty success.
    if (!m_core || !m_core->m_device)
        return CoreResultCode::InvalidParameter;
    gpu::Texture1DDesc desc;
    desc.width = m_width;
    desc.mipLevels = m_mipLevels;
    desc.arraySize = m_arraySize;
    desc.format = m_format;
    desc.usage = m_usage;
    desc.bindFlags = m_bindFlags;
    desc.cpuAccessFlags = m_cpuAccessFlags;
    desc.miscFlags = m_miscFlags;
    const uint32_t texelBytes = gpu::BytesPerTexel(m_format);
    // A format without a texel size cannot give a row pitch, so initial data is refused.
    if (data && texelBytes == 0)
        return RefuseInitialData(m_format);
    // The pitch is texel bytes times width, e.g. 4 bytes × 256 = 1024; a 1D texture has no slice
    // pitch.
    gpu::SubresourceData initial{data ? data[0] : nullptr, texelBytes * m_width, 0};
    const gpu::Result hr = m_core->m_device->CreateTexture1D(desc, data ? &initial : nullptr, m_texture.Put());
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Couldn't create D3D Texture, HRESULT = %x!", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}

CoreResult CoreTexture1D::CreateShaderResourceView(const gpu::ShaderResourceViewDesc* desc,
                                                   gpu::ShaderResourceView** view)
{
    return CreateTextureShaderResourceView(m_texture.Get(), desc, view);
}

void CoreTexture1D::Destroy()
{
    m_texture = nullptr;
}
