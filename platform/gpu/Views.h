// Views of a texture: shader-resource views (what a program samples), render-target and
// depth-stencil views (what a draw writes). A view holds a reference on its resource. When its
// format, dimension, mip range or slice range differs from the resource's own, it samples or
// attaches a GL texture view of the same storage.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Object.h"

namespace gpu
{
class Resource;

class View : public Object
{
public:
    Resource* GetResource() const { return m_resource; }
    // Adds a reference to the resource, as the Direct3D call does.
    void GetResource(Resource** resource) const;

    uint32_t GlTexture() const { return m_glTexture; } // the texture sampled or attached
    uint32_t GlTarget() const { return m_glTarget; }
    uint32_t FirstMip() const { return m_firstMip; } // level on m_glTexture to attach
    uint32_t FirstSlice() const { return m_firstSlice; }
    uint32_t SliceCount() const { return m_sliceCount; }
    bool Layered() const { return m_layered; } // attach every slice (selected by gl_Layer)
    Format ViewFormat() const { return m_format; }
    uint32_t ResourceFirstMip() const { return m_resourceFirstMip; } // in the resource's own numbering
    // True when the two views see a common subresource (mip level and slice) of one resource.
    bool Overlaps(const View& other) const;

protected:
    View(Device* device, Resource* resource);
    ~View() override;

    friend class Device;
    Resource* m_resource;
    uint32_t m_glTexture = 0;
    uint32_t m_glTarget = 0;
    bool m_ownsTexture = false; // m_glTexture is a texture view made for this view
    uint32_t m_firstMip = 0;
    uint32_t m_firstSlice = 0;
    uint32_t m_sliceCount = 1;
    bool m_layered = false;
    Format m_format = Format::UNKNOWN;
    // The subresources seen, in the resource's own mip and slice numbers (3D: depth slices).
    uint32_t m_resourceFirstMip = 0, m_resourceMipCount = 1;
    uint32_t m_resourceFirstSlice = 0, m_resourceSliceCount = 1;
};

class ShaderResourceView : public View
{
public:
    void GetDesc(ShaderResourceViewDesc* desc) const { *desc = m_desc; }
    const ShaderResourceViewDesc& Desc() const { return m_desc; }

private:
    friend class Device;
    ShaderResourceView(Device* device, Resource* resource) : View(device, resource) {}
    ShaderResourceViewDesc m_desc;
};

class RenderTargetView : public View
{
public:
    void GetDesc(RenderTargetViewDesc* desc) const { *desc = m_desc; }

private:
    friend class Device;
    RenderTargetView(Device* device, Resource* resource) : View(device, resource) {}
    RenderTargetViewDesc m_desc;
};

class DepthStencilView : public View
{
public:
    void GetDesc(DepthStencilViewDesc* desc) const { *desc = m_desc; }

private:
    friend class Device;
    DepthStencilView(Device* device, Resource* resource) : View(device, resource) {}
    DepthStencilViewDesc m_desc;
};
} // namespace gpu
