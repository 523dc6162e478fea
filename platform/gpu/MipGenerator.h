// Mip chains made by passes the rasteriser's threads share, where the GL driver's generation can
// run on the calling thread alone (llvmpipe does so for float formats): each texel the linear
// filter at its centre in the level above (the 2x2 box of a halving). Every pass waits for the
// one before, so below their large first level the 32-bit float formats take compute dispatches
// of up to six levels each (a 1536 chain: one draw, two dispatches), bit for bit the texels the
// draws make. The large levels, a level the dispatches cannot tile and the half formats take a
// full-screen draw, one instanced draw for every slice of an array where the vertex stage may
// pick the layer. Serves colour textures and 2D arrays of the renderable, filterable float
// formats; anything else is left to the driver.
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
    // dispatches false: every level drawn, as where compute is missing (tests compare the two).
    explicit MipGenerator(bool dispatches = true) : m_dispatches(dispatches) {}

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
    static constexpr uint32_t kMaxLevels = 32;
    static constexpr uint32_t kStageLevels = 6;         // written by one dispatch at most
    static constexpr uint32_t kWholeLevelTexels = 4096; // a level read this small: one group writes the rest
    // A level read this large is drawn: a dispatch costs more per texel than a draw, which pays
    // where the draw's wait is small beside its work (a 1024 or 1536 map's first level).
    static constexpr uint32_t kDrawnTexels = 1u << 20;

    // The texture and the size of each of its levels.
    struct Chain
    {
        uint32_t texture = 0, format = 0, layers = 1, levels = 0;
        bool array = false;
        uint32_t widths[kMaxLevels] = {}, heights[kMaxLevels] = {};
    };
    // One dispatch: count levels from first on, each group writing a span of each.
    struct Stage
    {
        uint32_t first = 0, count = 0; // count 0: the level first is drawn
        uint32_t groupsX = 1, groupsY = 1;
        uint32_t spanX[kStageLevels] = {}, spanY[kStageLevels] = {};
    };

    bool Init(Device* device);
    uint32_t ComputeProgram(Device* device, bool array); // 0 where compute is missing
    static bool Computes(uint32_t glInternalFormat);
    Stage PlanStage(const Chain& chain, uint32_t level) const;
    void Dispatch(const Chain& chain, const Stage& stage, uint32_t program);
    void SetDrawState(bool scissor); // the draws' fixed state, scissored for a region
    void Draw(const Chain& chain, uint32_t level);

    uint32_t m_programs[2] = {}; // sampling a 2D texture, a 2D array
    bool m_layered = false;      // the array program draws every slice of a level at once
    uint32_t m_framebuffer = 0;
    uint32_t m_vertexArray = 0;
    uint32_t m_computePrograms[2] = {}; // the same for dispatches
    bool m_computeTried[2] = {};
    uint32_t m_samplers[2] = {}; // the draws' (one level), the dispatches' (by lod)
    bool m_tried = false;
    bool m_dispatches;
};
} // namespace detail
} // namespace gpu
