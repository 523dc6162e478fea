// A 1D texture of the engine (lookup tables): the device texture and the description it was
// made from, reference-counted.
#pragma once

#include "core/CoreResult.h"
#include "core/ICoreBase.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

class Core;

class CoreTexture1D : public ICoreBase
{
public:
    CoreTexture1D() = default;

    // Mip levels 1, array size 1, default usage, shader-resource binding. data: one pointer to
    // width texels of the format, or null for an empty texture.
    CoreResult Init(Core* core, const void* const* data, uint32_t width, gpu::Format format);
    CoreResult CreateResource(const void* const* data);
    CoreResult CreateShaderResourceView(const gpu::ShaderResourceViewDesc* desc, gpu::ShaderResourceView** view);

    gpu::Ref<gpu::Texture1D> m_texture; // reads as the raw pointer where it is passed
    Core* m_core = nullptr;
    uint32_t m_width = 0;
    uint32_t m_mipLevels = 0;
    uint32_t m_cpuAccessFlags = 0;
    uint32_t m_miscFlags = 0;
    uint32_t m_arraySize = 0;
    gpu::Usage m_usage = gpu::Usage::Default;
    uint32_t m_bindFlags = 0;
    gpu::Format m_format = gpu::Format::UNKNOWN;

protected:
    void Destroy() override;
};
