// Compute dispatches for the layers above the device, where it offers them (GL 4.3 or
// GL_ARB_compute_shader): a GLSL 450 compute program whose images are one level and slice of a
// view's texture each, in the view's format, bound at units 0, 1, ... in the order given. A
// dispatch sees every draw and dispatch before it, and those after it see its stores. On
// llvmpipe a dispatch runs on all the rasteriser's threads without a draw's binning and tiles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gpu
{
class Device;
class View;

class ComputeProgram
{
public:
    // One image of a dispatch: the view's most detailed level and first slice, as a 2D image.
    struct Image
    {
        View* view = nullptr;
        bool written = false; // stored into (else only loaded)
    };

    // Null where the device offers no compute or the source does not compile or link; *log (if
    // given) then says why.
    static std::unique_ptr<ComputeProgram> Create(Device* device, const char* glsl, std::string* log = nullptr);
    ~ComputeProgram();
    ComputeProgram(const ComputeProgram&) = delete;
    ComputeProgram& operator=(const ComputeProgram&) = delete;

    // The program's int and ivec4 uniforms at their locations, kept for every later dispatch.
    void SetInt(int32_t location, int32_t value);
    void SetInt4(int32_t location, int32_t x, int32_t y, int32_t z, int32_t w);

    // Runs groupsX x groupsY x groupsZ work groups over the images (none where a count is 0).
    // The device's state cache is forgotten afterwards; its bindings are kept.
    void Dispatch(const Image* images, uint32_t imageCount, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ = 1);

private:
    ComputeProgram(Device* device, uint32_t program) : m_device(device), m_program(program) {}

    Device* m_device;
    uint32_t m_program;
};
} // namespace gpu
