// Creates shader-resource and render-target views of an engine texture through the device,
// logging the device's result on failure; shared by the 1D and 2D texture classes.
#pragma once

#include "core/CoreLog.h"
#include "core/CoreResult.h"
#include "platform/gpu/Device.h"

template <typename Texture>
CoreResult CreateTextureShaderResourceView(Texture* texture, const gpu::ShaderResourceViewDesc* desc,
                                           gpu::ShaderResourceView** view)
{
    if (!texture)
        return CoreResultCode::InvalidParameter;
    const gpu::Result hr = texture->GetDevice()->CreateShaderResourceView(texture, desc, view);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create Shader Resource View, HRESULT = %x", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}

template <typename Texture>
CoreResult CreateTextureRenderTargetView(Texture* texture, const gpu::RenderTargetViewDesc* desc,
                                         gpu::RenderTargetView** view)
{
    if (!texture)
        return CoreResultCode::InvalidParameter;
    const gpu::Result hr = texture->GetDevice()->CreateRenderTargetView(texture, desc, view);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create RenderTargetView, HRESULT = %x", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}
