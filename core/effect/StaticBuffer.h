// Vertex and index buffers made once from initial data (default usage, no CPU access): the
// creation with its failure logged in the device's words and reported by exception.
#pragma once

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"

// logFormat (may be null) is logged with the device result ("... HRESULT = %x"); error is the
// text of the CoreDirectXExc thrown when the buffer cannot be made.
inline gpu::Buffer* CreateStaticBuffer(Core* core, const void* data, uint32_t bytes, uint32_t bindFlags,
                                       const char* logFormat, const char* error)
{
    gpu::BufferDesc desc;
    desc.byteWidth = bytes;
    desc.usage = gpu::Usage::Default;
    desc.bindFlags = bindFlags;
    gpu::SubresourceData initial;
    initial.sysMem = data;
    gpu::Buffer* buffer = nullptr;
    const gpu::Result hr = core->m_device->CreateBuffer(desc, &initial, &buffer);
    if (gpu::Failed(hr) || !buffer)
    {
        if (logFormat)
            CoreLog::Info(logFormat, static_cast<unsigned>(hr));
        throw CoreDirectXExc(error);
    }
    return buffer;
}
