// Where two textures hold different bits, found on the GPU: one draw marks each 4x4 block of
// texels in which any bit differs, and only the small block map comes back. The rasteriser's
// threads share the draw, so asking costs a fraction of redoing what is derived from the
// texture, and the answer says which part of it to redo.
#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>
#include <vector>

namespace gpu
{
class Device;

namespace detail
{
class TexelComparer
{
public:
    static constexpr uint32_t Block = 4;

    // With the device's context current. Compares layer 0 of level 0 of two 2D or 2D array
    // textures over width x height texels, bit for bit (a NaN matches the same NaN; +0 and -0
    // differ). On true, *differing is the smallest rectangle of whole blocks (cut at the edges)
    // holding every texel that differs, empty (right <= left) where none does. False when the
    // textures cannot be compared. The caller's state cache must be forgotten afterwards.
    bool Compare(Device* device, uint32_t a, uint32_t aTarget, uint32_t b, uint32_t bTarget, uint32_t width,
                 uint32_t height, Rect* differing);
    void Release(); // deletes every GL object

private:
    bool Init(Device* device);

    uint32_t m_programs[2] = {}; // for 2D textures, for 2D arrays
    uint32_t m_framebuffer = 0;
    uint32_t m_vertexArray = 0;
    uint32_t m_blocks = 0; // one byte per block: 255 where a texel differs
    uint32_t m_blocksWide = 0, m_blocksHigh = 0;
    std::vector<uint8_t> m_map;
    bool m_tried = false;
};
} // namespace detail
} // namespace gpu
