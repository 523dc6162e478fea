/*
 * Builds, through Core, either a 2D texture with optional shader-resource, render-target and
 * depth-stencil views, or a 1D texture with a shader-resource view. Every output is nulled first.
 * The texture and each requested view are then made in order. The first failure releases
 * everything made so far and throws CoreDirectXExc with the caller's message for that step, so the
 * caller gets all requested objects or none.
 */
#include "core/TextureWithViews.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/CoreTexture1D.h"
#include "core/CoreTexture2D.h"

namespace
{
// The cube flag takes precedence over the array size. Otherwise arraySize 1 gives a plain 2D view
// and 2 or more gives an array view.
gpu::SrvDimension ShaderResourceDimension(const Texture2DRequest& request)
{
    if (request.miscFlags & gpu::Misc::TextureCube)
        return gpu::SrvDimension::TextureCube;
    return request.arraySize > 1 ? gpu::SrvDimension::Texture2DArray : gpu::SrvDimension::Texture2D;
}

// UNKNOWN as the view format means the view uses the texture's own format.
gpu::Format Either(gpu::Format viewFormat, gpu::Format textureFormat)
{
    return viewFormat == gpu::Format::UNKNOWN ? textureFormat : viewFormat;
}

// Releases the views made so far and the texture, then throws the step's message.
[[noreturn]] void Abandon(CoreTexture2D** texture, const Texture2DViews& views, const char* message)
{
    if (views.shaderResource)
        gpu::SafeRelease(*views.shaderResource);
    if (views.renderTarget)
        gpu::SafeRelease(*views.renderTarget);
    if (views.depthStencil)
        gpu::SafeRelease(*views.depthStencil);
    ReleaseTexture(*texture);
    throw CoreDirectXExc(message);
}

// Views mip 0 of the underlying device texture as a plain 2D depth-stencil. A failure logs the
// device result and returns DeviceFailure.
CoreResult CreateDepthStencilView(CoreTexture2D* texture, gpu::Format format, gpu::DepthStencilView** view)
{
    gpu::DepthStencilViewDesc desc;
    desc.format = format;
    desc.viewDimension = gpu::DsvDimension::Texture2D;
    desc.mipSlice = 0;
    const gpu::Result hr = texture->m_texture->GetDevice()->CreateDepthStencilView(texture->m_texture, &desc, view);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create DepthStencilView, HRESULT = %x", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}
} // namespace

void CreateTexture2DWithViews(Core* core, const Texture2DRequest& request, CoreTexture2D** texture,
                              const Texture2DViews& views, const TextureViewErrors& errors)
{
    *texture = nullptr;
    // Nulling the outputs first lets Abandon release exactly what was made, whichever step fails.
    if (views.shaderResource)
        *views.shaderResource = nullptr;
    if (views.renderTarget)
        *views.renderTarget = nullptr;
    if (views.depthStencil)
        *views.depthStencil = nullptr;
    // A failed create also goes through Abandon, which releases whatever *texture holds.
    if (core->CreateTexture2D(request.slices, request.width, request.height, request.arraySize, 1, request.format, 0,
                              request.miscFlags, gpu::Usage::Default, request.bindFlags, 1, 0, texture) != 0)
        Abandon(texture, views, errors.texture);
    if (views.shaderResource)
    {
        gpu::ShaderResourceViewDesc desc;
        desc.format = Either(request.shaderResourceFormat, request.format);
        desc.viewDimension = ShaderResourceDimension(request);
        desc.mostDetailedMip = 0;
        desc.mipLevels = 1;
        // Only this view and the depth-stencil view can override the format; the render-target
        // view always uses request.format.
        if ((*texture)->CreateShaderResourceView(&desc, views.shaderResource) != 0)
            Abandon(texture, views, errors.shaderResource);
    }
    if (views.renderTarget)
    {
        gpu::RenderTargetViewDesc desc;
        desc.format = request.format;
        desc.viewDimension = gpu::RtvDimension::Texture2D;
        desc.mipSlice = 0;
        if ((*texture)->CreateRenderTargetView(&desc, views.renderTarget) != 0)
            Abandon(texture, views, errors.renderTarget);
    }
    // This step comes last, so on failure Abandon also releases the shader-resource and
    // render-target views made above.
    if (views.depthStencil &&
        CreateDepthStencilView(*texture, Either(request.depthStencilFormat, request.format), views.depthStencil) != 0)
        Abandon(texture, views, errors.depthStencil);
}

void CreateTexture1DWithView(Core* core, const void* data, uint32_t width, gpu::Format format, CoreTexture1D** texture,
                             gpu::ShaderResourceView** view, const TextureViewErrors& errors)
{
    *texture = nullptr;
    *view = nullptr;
    // A null data pointer passes no initial data at all, rather than a one-element array that
    // holds null.
    const void* pointers[1] = {data};
    if (core->CreateTexture1D(data ? pointers : nullptr, width, format, texture) != 0)
    {
        ReleaseTexture(*texture);
        throw CoreDirectXExc(errors.texture);
    }
    gpu::ShaderResourceViewDesc desc;
    desc.format = format;
    desc.viewDimension = gpu::SrvDimension::Texture1D;
    desc.mostDetailedMip = 0;
    desc.mipLevels = 1;
    if ((*texture)->CreateShaderResourceView(&desc, view) != 0)
    {
        // Releases any view the failed call left, then the texture, so nothing outlives the throw.
        gpu::SafeRelease(*view);
        ReleaseTexture(*texture);
        throw CoreDirectXExc(errors.shaderResource);
    }
}
