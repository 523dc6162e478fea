// Immutable state objects made from Direct3D-10-shaped descriptors (blend, depth-stencil,
// rasterizer, sampler) and input layouts. The device applies them at draw time, field by field
// through its state cache; a null state means the descriptor's defaults.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Object.h"

#include <vector>

namespace gpu
{
class BlendState : public Object
{
public:
    void GetDesc(BlendDesc* desc) const { *desc = m_desc; }

private:
    friend class Device;
    BlendState(Device* device, const BlendDesc& desc) : Object(device), m_desc(desc) {}
    BlendDesc m_desc;
};

class DepthStencilState : public Object
{
public:
    void GetDesc(DepthStencilDesc* desc) const { *desc = m_desc; }

private:
    friend class Device;
    DepthStencilState(Device* device, const DepthStencilDesc& desc) : Object(device), m_desc(desc) {}
    DepthStencilDesc m_desc;
};

class RasterizerState : public Object
{
public:
    void GetDesc(RasterizerDesc* desc) const { *desc = m_desc; }

private:
    friend class Device;
    RasterizerState(Device* device, const RasterizerDesc& desc) : Object(device), m_desc(desc) {}
    RasterizerDesc m_desc;
};

// A GL sampler object; bound to the texture unit of the texture it filters.
class SamplerState : public Object
{
public:
    void GetDesc(SamplerDesc* desc) const { *desc = m_desc; }
    uint32_t GlName() const { return m_glName; }

private:
    friend class Device;
    SamplerState(Device* device, const SamplerDesc& desc) : Object(device), m_desc(desc) {}
    ~SamplerState() override;
    SamplerDesc m_desc;
    uint32_t m_glName = 0;
};

// Vertex inputs resolved against a program's signature: one attribute per signature entry.
class InputLayout : public Object
{
public:
    struct Attribute
    {
        uint32_t location = 0;
        uint32_t slot = 0;
        uint32_t offset = 0;
        Format format = Format::UNKNOWN;
        bool perInstance = false;
        uint32_t stepRate = 0;
    };
    const std::vector<Attribute>& Attributes() const { return m_attributes; }
    uint32_t SlotMask() const { return m_slotMask; } // vertex-buffer slots the layout reads

private:
    friend class Device;
    explicit InputLayout(Device* device) : Object(device) {}
    std::vector<Attribute> m_attributes;
    uint32_t m_slotMask = 0;
};
} // namespace gpu
