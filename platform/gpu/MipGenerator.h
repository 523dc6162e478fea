// Mip chains made by draw passes. The GL driver's own generation can run on the calling thread
// alone (llvmpipe does so for float formats); a full-screen draw per level, each texel the
// linear filter at its centre in the level above (the 2x2 box of a halving), is shared by the
// rasteriser's threads instead. The slices of an array take one instanced draw per level where
// the vertex stage may pick the layer, one draw each elsewhere. Serves colour textures and 2D
// arrays of the renderable, filterable formats; anything else is left to the driver.
#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>

namespace gpu
{
class Device;

namespace detail
{
class MipGenerator
{
public:
    // With the device's context current. False (nothing drawn) where the texture is not one it
    // serves; the caller's state cache must be forgotten after a true result.
    // With a region (texels of the most detailed level), only the texels of each level that
    // depend on it are drawn again; the rest keep what they hold.
    bool Generate(Device* device, uint32_t texture, uint32_t target, uint32_t glInternalFormat,
                  const Rect* region = nullptr);
    void Release(); // deletes every GL object

    // Whether a texture of this GL target and sized internal format is served.
    static bool Serves(uint32_t target, uint32_t glInternalFormat);

private:
    bool Init(Device* device);

    uint32_t m_programs[2] = {}; // sampling a 2D texture, a 2D array
    bool m_layered = false;      // the array program draws every slice of a level at once
    uint32_t m_framebuffer = 0;
    uint32_t m_vertexArray = 0;
    uint32_t m_sampler = 0;
    bool m_tried = false;
};
} // namespace detail
} // namespace gpu
