/*
 * Creates and runs GL compute programs on a Device. Create checks for compute support and links
 * the GLSL source. The uniform setters write straight into the program without binding it.
 * Dispatch binds the images to units, fences memory on both sides of the dispatch, unbinds the
 * units and marks written resources. It then tells the device to forget its state cache, because
 * glUseProgram and the image units bypassed it.
 */
#include "platform/gpu/ComputeProgram.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/GlslProgram.h"

#include <epoxy/gl.h>

namespace gpu
{
std::unique_ptr<ComputeProgram> ComputeProgram::Create(Device* device, const char* glsl, std::string* log)
{
    if (!device || !glsl)
        return nullptr;
    device->MakeCurrent();
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_ARB_compute_shader"))
    {
        if (log)
            *log = "the device offers no compute shaders";
        return nullptr;
    }
    std::string messages;
    const uint32_t program = LinkGlslComputeProgram(device, glsl, &messages);
    if (!program)
    {
        if (log)
            *log = messages;
        return nullptr;
    }
    return std::unique_ptr<ComputeProgram>(new ComputeProgram(device, program));
}

ComputeProgram::~ComputeProgram()
{
    DeleteGlslProgram(m_device, m_program);
}

void ComputeProgram::SetInt(int32_t location, int32_t value)
{
    m_device->MakeCurrent();
    // glProgramUniform sets the value without binding the program, so the device's current program
    // is untouched.
    glProgramUniform1i(m_program, location, value);
}

void ComputeProgram::SetInt4(int32_t location, int32_t x, int32_t y, int32_t z, int32_t w)
{
    m_device->MakeCurrent();
    glProgramUniform4i(m_program, location, x, y, z, w);
}

void ComputeProgram::Dispatch(const Image* images, uint32_t imageCount, uint32_t groupsX, uint32_t groupsY,
                              uint32_t groupsZ)
{
    // A zero group count returns before any binding or barrier is made.
    if (groupsX == 0 || groupsY == 0 || groupsZ == 0)
        return;
    m_device->MakeCurrent();
    glUseProgram(m_program);
    for (uint32_t unit = 0; unit < imageCount; ++unit)
    {
        const View* view = images[unit].view;
        const FormatInfo* info = view ? GetFormatInfo(view->ViewFormat()) : nullptr;
        // A null view, or a format without FormatInfo, leaves that unit unbound.
        if (info)
            glBindImageTexture(unit, view->GlTexture(), static_cast<GLint>(view->FirstMip()), GL_FALSE,
                               static_cast<GLint>(view->FirstSlice()),
                               images[unit].written ? GL_READ_WRITE : GL_READ_ONLY, info->glInternal);
    }
    // What the draws and dispatches before wrote, seen by this one; what it stores, seen by the
    // draws, dispatches, copies and read-backs after it.
    const GLbitfield seen = GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                            GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT;
    glMemoryBarrier(seen);
    glDispatchCompute(groupsX, groupsY, groupsZ);
    glMemoryBarrier(seen);
    for (uint32_t unit = 0; unit < imageCount; ++unit)
    {
        // Texture 0 clears the unit, so no view stays bound to an image unit after the dispatch.
        glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
        if (images[unit].written && images[unit].view)
            images[unit].view->GetResource()->MarkWritten();
    }
    // glUseProgram above changed the current program behind the device's shadow state. Forgetting
    // it makes the next draw bind its own program again.
    m_device->InvalidateStateCache();
}
} // namespace gpu
