/*
 * Creates a 2D texture with any of its three views, or a 1D texture with its shader-resource view,
 * throwing CoreDirectXExc with the caller's message at the first step that fails. The outputs are
 * nulled first, and everything is built into gpu::Ref owners. Only after the last step succeeds is
 * it detached into the outputs, so a throw releases what was made and the outputs stay null. Every
 * view addresses mip 0 with one level, matching the single-mip textures requested.
 */
#include "core/texture/TextureWithViews.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/gpu/Ref.h"

namespace
{
// The cube flag is checked before the slice count, so a cube with arraySize 6 gets TextureCube
// rather than Texture2DArray; without the flag, arraySize 4 gives Texture2DArray and 1 gives
// Texture2D.
gpu::SrvDimension ShaderResourceDimension(const Texture2DRequest& request)
{
    if (request.miscFlags & gpu::Misc::TextureCube)
        return gpu::SrvDimension::TextureCube;
    return request.arraySize > 1 ? gpu::SrvDimension::Texture2DArray : gpu::SrvDimension::Texture2D;
}

// UNKNOWN means the view has no format of its own, so it takes the texture's; a typeless depth
// texture instead names a readable format for its shader-resource view and a depth format for its
// depth-stencil view.
gpu::Format Either(gpu::Format viewFormat, gpu::Format textureFormat)
{
    return viewFormat == gpu::Format::UNKNOWN ? textureFormat : viewFormat;
}

// Unlike the other views, this one is made through the texture's device, and a failure is logged
// with the device's result before the caller turns the non-zero code into a throw.
CoreResult CreateDepthStencilView(CoreTexture2D* texture, gpu::Format format, gpu::DepthStencilView** view)
{
    gpu::DepthStencilViewDesc desc;
    desc.format = format;
    desc.viewDimension = gpu::DsvDimension::Texture2D;
    desc.mipSlice = 0;
    const gpu::Result hr = texture->m_texture->GetDevice()->CreateDepthStencilView(texture->m_texture, &desc, view);
    if (gpu::Failed(hr))
    {
        // The result is cast to unsigned so that it matches the %x conversion.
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
    if (views.shaderResource)
        *views.shaderResource = nullptr;
    if (views.renderTarget)
        *views.renderTarget = nullptr;
    if (views.depthStencil)
        *views.depthStencil = nullptr;
    // Everything is made into owning references and handed out only when all of it exists: a
    // throw releases what was made and leaves the outputs null.
    gpu::Ref<CoreTexture2D> made;
    gpu::Ref<gpu::ShaderResourceView> shaderResource;
    gpu::Ref<gpu::RenderTargetView> renderTarget;
    gpu::Ref<gpu::DepthStencilView> depthStencil;
    // Any non-zero result is a failure; request.slices supplies the initial contents, and null
    // leaves the texture empty.
    if (core->CreateTexture2D(request.slices, request.width, request.height, request.arraySize, 1, request.format, 0,
                              request.miscFlags, gpu::Usage::Default, request.bindFlags, 1, 0, made.Put()) != 0)
        throw CoreDirectXExc(errors.texture);
    if (views.shaderResource)
    {
        gpu::ShaderResourceViewDesc desc;
        desc.format = Either(request.shaderResourceFormat, request.format);
        desc.viewDimension = ShaderResourceDimension(request);
        desc.mostDetailedMip = 0;
        desc.mipLevels = 1;
        if (made->CreateShaderResourceView(&desc, shaderResource.Put()) != 0)
            throw CoreDirectXExc(errors.shaderResource);
    }
    if (views.renderTarget)
    {
        gpu::RenderTargetViewDesc desc;
        // The render-target view always uses the texture's own format: unlike the other two views,
        // the request has no separate format for it.
        desc.format = request.format;
        desc.viewDimension = gpu::RtvDimension::Texture2D;
        desc.mipSlice = 0;
        if (made->CreateRenderTargetView(&desc, renderTarget.Put()) != 0)
            throw CoreDirectXExc(errors.renderTarget);
    }
    if (views.depthStencil &&
        CreateDepthStencilView(made, Either(request.depthStencilFormat, request.format), depthStencil.Put()) != 0)
        throw CoreDirectXExc(errors.depthStencil);
    *texture = made.Detach();
    if (views.shaderResource)
        *views.shaderResource = shaderResource.Detach();
    if (views.renderTarget)
        *views.renderTarget = renderTarget.Detach();
    if (views.depthStencil)
        *views.depthStencil = depthStencil.Detach();
}

void CreateTexture1DWithView(Core* core, const void* data, uint32_t width, gpu::Format format, CoreTexture1D** texture,
                             gpu::ShaderResourceView** view, const TextureViewErrors& errors)
{
    *texture = nullptr;
    *view = nullptr;
    gpu::Ref<CoreTexture1D> made; // released on a throw, as is the view
    gpu::Ref<gpu::ShaderResourceView> shaderResource;
    const void* pointers[1] = {data};
    // With data, the one pointer is wrapped in a one-element array; with null, no initial-data
    // array is passed, so the texture starts without contents.
    if (core->CreateTexture1D(data ? pointers : nullptr, width, format, made.Put()) != 0)
        throw CoreDirectXExc(errors.texture);
    gpu::ShaderResourceViewDesc desc;
    desc.format = format;
    desc.viewDimension = gpu::SrvDimension::Texture1D;
    desc.mostDetailedMip = 0;
    desc.mipLevels = 1;
    if (made->CreateShaderResourceView(&desc, shaderResource.Put()) != 0)
        throw CoreDirectXExc(errors.shaderResource);
    *texture = made.Detach();
    *view = shaderResource.Detach();
}
