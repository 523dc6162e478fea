// GPU resources: buffers and 1D, 2D (arrays, cube maps) and 3D textures. Every texture lives in
// immutable GL storage so that views of other formats, mip ranges and slices can be made on it.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Object.h"

namespace gpu
{
enum class ResourceDimension
{
    Buffer,
    Texture1D,
    Texture2D,
    Texture3D,
};

class Resource : public Object
{
public:
    ResourceDimension Dimension() const { return m_dimension; }
    uint32_t GlName() const { return m_glName; }
    uint32_t GlTarget() const { return m_glTarget; }
    // The memory object the texture's storage lies in, where it shares it (LayerAtlas.h); else 0.
    uint32_t GlMemory() const { return m_glMemory; }
    // Texture geometry in one form: slices are array slices (1D/2D) or depth slices (3D).
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Slices() const { return m_slices; }
    uint32_t MipLevels() const { return m_mipLevels; }
    // The format the storage was made in (a typeless format resolved by the bind flags).
    Format StorageFormat() const { return m_storageFormat; }
    uint32_t BindFlags() const { return m_bindFlags; }
    // Counts the device's writes into the texture (draws, clears, uploads, copies), so that a
    // copy of its texels knows when it went stale.
    uint64_t ContentVersion() const { return m_contentVersion; }
    void MarkWritten() { ++m_contentVersion; }

protected:
    Resource(Device* device, ResourceDimension dimension) : Object(device), m_dimension(dimension) {}
    ~Resource() override;

    friend class Device;
    ResourceDimension m_dimension;
    uint32_t m_glName = 0;
    uint32_t m_glTarget = 0;
    uint32_t m_glMemory = 0;
    uint32_t m_width = 1, m_height = 1, m_slices = 1, m_mipLevels = 1;
    Format m_storageFormat = Format::UNKNOWN;
    uint32_t m_bindFlags = 0;
    uint64_t m_contentVersion = 0;
};

class Buffer : public Resource
{
public:
    void GetDesc(BufferDesc* desc) const { *desc = m_desc; }
    const BufferDesc& Desc() const { return m_desc; }

private:
    friend class Device;
    explicit Buffer(Device* device) : Resource(device, ResourceDimension::Buffer) {}
    BufferDesc m_desc;
};

class Texture1D : public Resource
{
public:
    void GetDesc(Texture1DDesc* desc) const { *desc = m_desc; }
    const Texture1DDesc& Desc() const { return m_desc; }

private:
    friend class Device;
    explicit Texture1D(Device* device) : Resource(device, ResourceDimension::Texture1D) {}
    Texture1DDesc m_desc;
};

class Texture2D : public Resource
{
public:
    void GetDesc(Texture2DDesc* desc) const { *desc = m_desc; }
    const Texture2DDesc& Desc() const { return m_desc; }

private:
    friend class Device;
    friend class SwapChain;
    explicit Texture2D(Device* device) : Resource(device, ResourceDimension::Texture2D) {}
    Texture2DDesc m_desc;
};

class Texture3D : public Resource
{
public:
    void GetDesc(Texture3DDesc* desc) const { *desc = m_desc; }
    const Texture3DDesc& Desc() const { return m_desc; }

private:
    friend class Device;
    explicit Texture3D(Device* device) : Resource(device, ResourceDimension::Texture3D) {}
    Texture3DDesc m_desc;
};
} // namespace gpu
