// Creating a texture together with the views its user samples, renders or depth-tests it
// through, or throwing CoreDirectXExc: the one shape the renderers' targets, cube maps and lookup
// tables share. On a throw nothing is left behind: what was made is released and the outputs
// are null again, so a caller's own release path never sees half a texture.
#pragma once

#include "platform/gpu/Device.h"

#include <cstdint>

class Core;
class CoreTexture1D;
class CoreTexture2D;

// The messages thrown for each failing step; the defaults are the renderers' common wording.
struct TextureViewErrors
{
    const char* texture = "D3D Texture Buffer creation failed!";
    const char* shaderResource = "D3D Texture Buffer SRV creation failed!";
    const char* renderTarget = "D3D Texture Buffer RTV creation failed!";
    const char* depthStencil = "D3D Texture Buffer DSV creation failed!";
};

// One mip level, default usage, one sample. A view format left UNKNOWN takes the texture's
// (typeless depth textures name both). The shader-resource view sees every slice: a cube for
// TextureCube textures, an array when there are several slices, else one 2D image.
struct Texture2DRequest
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t arraySize = 1;
    gpu::Format format = gpu::Format::UNKNOWN;
    uint32_t bindFlags = gpu::Bind::ShaderResource;
    uint32_t miscFlags = 0;
    const void* const* slices = nullptr; // one pointer per slice, or null for an empty texture
    gpu::Format shaderResourceFormat = gpu::Format::UNKNOWN;
    gpu::Format depthStencilFormat = gpu::Format::UNKNOWN;
};

// Where the views go; a null pointer skips that view.
struct Texture2DViews
{
    gpu::ShaderResourceView** shaderResource = nullptr;
    gpu::RenderTargetView** renderTarget = nullptr;
    gpu::DepthStencilView** depthStencil = nullptr;
};

// The texture first, then its shader-resource, render-target and depth-stencil views (each view
// failure logs the device's result before the throw).
void CreateTexture2DWithViews(Core* core, const Texture2DRequest& request, CoreTexture2D** texture,
                              const Texture2DViews& views, const TextureViewErrors& errors = {});

// Releases an engine texture (any of the Core texture classes) and clears the pointer.
template <typename Texture>
void ReleaseTexture(Texture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

// A 1D lookup table of width texels (data: width texels of the format, or null) and its view.
void CreateTexture1DWithView(Core* core, const void* data, uint32_t width, gpu::Format format, CoreTexture1D** texture,
                             gpu::ShaderResourceView** view, const TextureViewErrors& errors = {});
