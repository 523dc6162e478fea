// A 3D texture of the engine: empty render volumes for the simulations, and the float cube of
// a ".dat" volume file with the histogram of its samples.
#pragma once

#include "core/CoreResult.h"
#include "core/ICoreBase.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

#include <istream>
#include <memory>

class Core;

class CoreTexture3D : public ICoreBase
{
public:
    CoreTexture3D() = default;

    // An empty width × height × depth texture, bound for sampling and rendering.
    CoreResult Init(Core* core, uint32_t width, uint32_t height, uint32_t depth, gpu::Format format);
    // A cube of the side LoadDat set, with the stored description; data: side³ texels or null.
    CoreResult CreateResource(const float* data);
    // Reads a ".dat" volume: sizes, format R32_FLOAT, cube side, histogram; hands out the cube.
    CoreResult LoadDat(std::istream& in, std::unique_ptr<float[]>& cube);

    // Both read as raw pointers where they are passed; the view is attached by the user and
    // released here, before the texture it sees.
    gpu::Ref<gpu::Texture3D> m_texture;
    gpu::Ref<gpu::ShaderResourceView> m_shaderResourceView;
    Core* m_core = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_mipLevels = 0;
    uint32_t m_cpuAccessFlags = 0;
    uint32_t m_miscFlags = 0;
    gpu::Usage m_usage = gpu::Usage::Default;
    uint32_t m_bindFlags = 0;
    gpu::Format m_format = gpu::Format::UNKNOWN;
    std::unique_ptr<uint32_t[]> m_histogram;
    uint32_t m_binCount = 0;
    uint32_t m_largestBin = 0;
    uint32_t m_cubeSide = 0;

protected:
    void Destroy() override;
};
