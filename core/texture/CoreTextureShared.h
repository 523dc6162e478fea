// Pieces shared by the engine texture classes: refusing initial data of a format whose texel
// size is unknown, and creating views through the device with the device's result logged.
#pragma once

#include "core/CoreLog.h"
#include "core/CoreResult.h"
#include "platform/gpu/Device.h"

// Logs and returns the refusal of initial data for a format without a known texel size: rows of
// such data could not be measured.
inline CoreResult RefuseInitialData(gpu::Format format)
{
    CoreLog::Info("No texel size known for texture format %u, initial data refused!", static_cast<unsigned>(format));
    return CoreResultCode::InvalidParameter;
}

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
