// GPU device: clears, uploads, copies, mip generation and read-back.
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/FormatInfo.h"

#include <cstring>

namespace gpu
{
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Clears, copies, uploads

uint32_t Device::ClearFramebufferFor(RenderTargetView* target, DepthStencilView* depthStencil, int32_t* drawBuffer)
{
    // A view of the bound set is cleared through the set's framebuffer: the clear then lands
    // in the same batch of work as the draws that follow, where a framebuffer of its own would
    // make the renderer finish a batch that only clears.
    if (!m_atlasDraw)
    {
        // drawBuffer is written only when a render target matches, so the depth-stencil path may
        // pass null.
        if (depthStencil && depthStencil == m_depthStencil)
            return FramebufferFor(m_renderTargets, m_renderTargetCount, m_depthStencil);
        // A render target of the bound set is cleared at its own index i within the set's
        // framebuffer.
        for (uint32_t i = 0; target && i < m_renderTargetCount; ++i)
            if (m_renderTargets[i] == target)
            {
                *drawBuffer = static_cast<int32_t>(i);
                return FramebufferFor(m_renderTargets, m_renderTargetCount, m_depthStencil);
            }
    }
    // During atlas draws, or for an unbound view, the view gets a framebuffer of its own, where
    // drawBuffer stays at the caller's 0.
    if (target)
        return FramebufferFor(&target, 1, nullptr);
    return FramebufferFor(nullptr, 0, depthStencil);
}

void Device::ClearRenderTargetView(RenderTargetView* view, const float color[4])
{
    if (!view)
        return;
    MakeCurrent();
    Resource* resource = view->GetResource();
    // Each transfer settles the resources it touches with the layer atlas before its GL calls.
    m_gl->atlas.Settle(resource);
    const FormatInfo* info = GetFormatInfo(view->ViewFormat());
    // This path takes only float formats that are neither integer nor sRGB, because the color is
    // handed over as GL_RGBA floats for GL to convert into the texture's format.
    if (resource->GlMemory() && info && !info->integer && !info->srgb)
    {
        // A texture in memory its layer atlas shares is cleared on the main thread: cleared as a
        // render target it would stay among the driver's past targets, and every later draw
        // sampling it would wait for all draws queued before.
        const uint32_t level = view->ResourceFirstMip();
        // The clear spans the whole mip level from its origin, across the view's slices.
        glClearTexSubImage(view->GlTexture(), static_cast<GLint>(view->FirstMip()), 0, 0,
                           static_cast<GLint>(view->FirstSlice()),
                           static_cast<GLsizei>(MipExtent(resource->Width(), level)),
                           static_cast<GLsizei>(MipExtent(resource->Height(), level)),
                           static_cast<GLsizei>(view->SliceCount()), GL_RGBA, GL_FLOAT, color);
        resource->MarkWritten();
        return;
    }
    // 0 is the draw buffer of a framebuffer that holds only this view.
    GLint drawBuffer = 0;
    const GLuint fbo = ClearFramebufferFor(view, nullptr, &drawBuffer);
    // Direct3D clears ignore the scissor and the write masks.
    glDisable(GL_SCISSOR_TEST);
    // Only the cleared draw buffer's mask is opened, so the other attachments keep their masks.
    glColorMaski(static_cast<GLuint>(drawBuffer), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (info && info->integer)
    {
        // Integer targets receive each float truncated to an unsigned value, e.g. 3.7 becomes 3.
        const GLuint values[4] = {static_cast<GLuint>(color[0]), static_cast<GLuint>(color[1]),
                                  static_cast<GLuint>(color[2]), static_cast<GLuint>(color[3])};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, drawBuffer, values);
    }
    else
    {
        glClearNamedFramebufferfv(fbo, GL_COLOR, drawBuffer, color);
    }
    resource->MarkWritten();
    // The scissor and color mask changed above, so the cached blend and rasterizer states are
    // marked unknown and the next draw applies its own again.
    m_gl->blendState = kUnknownState;
    m_gl->rasterizerState = kUnknownState;
}

void Device::ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil)
{
    if (!view)
        return;
    MakeCurrent();
    // The view is found in the bound set or given its own framebuffer, as for render targets.
    const GLuint fbo = ClearFramebufferFor(nullptr, view, nullptr);
    glDisable(GL_SCISSOR_TEST);
    // Depth and stencil write masks are opened so the clear reaches every bit.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const bool hasStencil = GetFormatInfo(view->GetResource()->StorageFormat())->stencil;
    const GLint s = stencil;
    // Both flags on a format with stencil make one combined clear; the stencil flag on a
    // depth-only format is ignored, and flags of 0 clear nothing yet still mark the resource
    // written.
    if ((clearFlags & ClearFlag::Depth) && (clearFlags & ClearFlag::Stencil) && hasStencil)
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, s);
    else if (clearFlags & ClearFlag::Depth)
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    else if ((clearFlags & ClearFlag::Stencil) && hasStencil)
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    view->GetResource()->MarkWritten();
    // The depth and stencil masks changed, so the next draw reapplies its depth-stencil and
    // rasterizer states.
    m_gl->depthStencilState = kUnknownState;
    m_gl->rasterizerState = kUnknownState;
}

void Device::UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                               uint32_t rowPitch, uint32_t depthPitch)
{
    // The Result is dropped, so a refused update returns without telling the caller.
    Upload(resource, subresource, box, data, rowPitch, depthPitch);
}

// Writes a byte range of a buffer, or one subresource of a texture optionally narrowed by a box,
// from caller memory laid out with the given pitches.
Result Device::Upload(Resource* resource, uint32_t subresource, const Box* box, const void* data, uint32_t rowPitch,
                      uint32_t depthPitch)
{
    if (!resource || !data)
        return Fail(kInvalidArg, "UpdateSubresource: no resource or no data");
    MakeCurrent();
    m_gl->atlas.Settle(resource);
    if (resource->Dimension() == ResourceDimension::Buffer)
    {
        const uint32_t size = resource->Width();
        // For buffers only left and right count, in bytes: left 16 and right 48 write 32 bytes at
        // offset 16; an empty or reversed range is refused.
        const uint32_t begin = box ? box->left : 0;
        const uint32_t end = box ? box->right : size;
        if (begin >= end || end > size)
        {
            return Fail(kInvalidArg, "UpdateSubresource: box outside the buffer");
        }
        glNamedBufferSubData(resource->GlName(), begin, end - begin, data);
        return kOk;
    }
    if (subresource >= SubresourceCount(resource))
    {
        return Fail(kInvalidArg, "UpdateSubresource: no such subresource");
    }
    const FormatInfo* info = GetFormatInfo(resource->StorageFormat());
    Region region = SubresourceRegion(resource, subresource);
    const GLenum target = resource->GlTarget();
    // The flags tell ApplyBox where the slice lives: on y for 1D arrays, on z for every texture
    // that is not 3D.
    if (!ApplyBox(&region, box, target == GL_TEXTURE_1D_ARRAY, resource->Dimension() != ResourceDimension::Texture3D))
    {
        return Fail(kInvalidArg, "UpdateSubresource: box outside the subresource");
    }
    const uint32_t bpt = info->bytesPerTexel;
    // A row pitch of 0 means tightly packed rows, e.g. 10 texels of 4 bytes make 40 bytes.
    if (rowPitch == 0)
        rowPitch = region.width * bpt;
    // GL takes the row length in texels, so the pitch must be a whole number of texels: pitch 48
    // with 4-byte texels gives a row length of 12, while pitch 42 is refused.
    if (rowPitch < region.width * bpt || rowPitch % bpt != 0)
    {
        return Fail(kInvalidArg, "UpdateSubresource: row pitch " + std::to_string(rowPitch) + " does not fit the rows");
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpt);
    // The image height is rows per slice: 40-byte rows with a depth pitch of 4000 give 100, and 0
    // tells GL to use the region's height.
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, depthPitch && rowPitch ? depthPitch / rowPitch : 0);
    const GLuint name = resource->GlName();
    // A 1D array goes through the 2D call, with y as the first slice and height as the slice
    // count.
    if (target == GL_TEXTURE_1D)
        glTextureSubImage1D(name, region.level, region.x, region.width, info->glFormat, info->glType, data);
    else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_1D_ARRAY)
        glTextureSubImage2D(name, region.level, region.x, region.y, region.width, region.height, info->glFormat,
                            info->glType, data);
    else
        glTextureSubImage3D(name, region.level, region.x, region.y, region.z, region.width, region.height, region.depth,
                            info->glFormat, info->glType, data);
    // The unpack lengths return to 0, so later uploads elsewhere see tight packing again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    resource->MarkWritten();
    return kOk;
}

// Copies a whole resource onto another; a pair that does not fit leaves the destination untouched.
void Device::CopyResource(Resource* destination, Resource* source)
{
    if (!destination || !source || destination == source)
        return;
    MakeCurrent();
    m_gl->atlas.Settle(source);
    m_gl->atlas.Settle(destination);
    // A buffer paired with a texture copies nothing; two buffers copy as many bytes as the smaller
    // one holds.
    if (source->Dimension() == ResourceDimension::Buffer || destination->Dimension() == ResourceDimension::Buffer)
    {
        if (source->Dimension() == destination->Dimension())
            glCopyNamedBufferSubData(source->GlName(), destination->GlName(), 0, 0,
                                     std::min(source->Width(), destination->Width()));
        return;
    }
    // Formats may differ as long as the bytes per texel match, since the copies below move raw
    // texels.
    if (source->Dimension() != destination->Dimension() || source->Width() != destination->Width() ||
        source->Height() != destination->Height() || source->Slices() != destination->Slices() ||
        source->MipLevels() != destination->MipLevels() ||
        BytesPerTexel(source->StorageFormat()) != BytesPerTexel(destination->StorageFormat()))
    {
        m_lastReason = "CopyResource: the resources differ in shape or texel size";
        return;
    }
    for (uint32_t level = 0; level < source->MipLevels(); ++level)
    {
        // For a 3D texture the region's depth is the level's depth; for other targets all slices
        // go in one copy per level, on the height for 1D arrays and on the layers otherwise.
        Region region = SubresourceRegion(source, level);
        uint32_t layers = region.depth;
        uint32_t height = region.height;
        if (source->GlTarget() == GL_TEXTURE_1D_ARRAY)
            height = source->Slices();
        else if (source->Dimension() != ResourceDimension::Texture3D)
            layers = source->Slices();
        glCopyImageSubData(source->GlName(), source->GlTarget(), level, 0, 0, 0, destination->GlName(),
                           destination->GlTarget(), level, 0, 0, 0, region.width, height, layers);
    }
    destination->MarkWritten();
}

void Device::CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                   uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* sourceBox)
{
    if (!destination || !source)
        return;
    MakeCurrent();
    m_gl->atlas.Settle(source);
    m_gl->atlas.Settle(destination);
    if (source->Dimension() == ResourceDimension::Buffer)
    {
        if (destination->Dimension() != ResourceDimension::Buffer)
            return;
        const uint32_t begin = sourceBox ? sourceBox->left : 0;
        const uint32_t end = sourceBox ? sourceBox->right : source->Width();
        // For buffers x is the destination byte offset; the copy happens only when the source
        // range is non-empty and fits both buffers, and a buffer source with a texture destination
        // copies nothing.
        if (begin < end && end <= source->Width() && x + (end - begin) <= destination->Width())
            glCopyNamedBufferSubData(source->GlName(), destination->GlName(), begin, x, end - begin);
        return;
    }
    if (sourceSubresource >= SubresourceCount(source) || destinationSubresource >= SubresourceCount(destination))
    {
        m_lastReason = "CopySubresourceRegion: no such subresource";
        return;
    }
    Region from = SubresourceRegion(source, sourceSubresource);
    if (!ApplyBox(&from, sourceBox, source->GlTarget() == GL_TEXTURE_1D_ARRAY,
                  source->Dimension() != ResourceDimension::Texture3D))
    {
        m_lastReason = "CopySubresourceRegion: box outside the source";
        return;
    }
    Region to = SubresourceRegion(destination, destinationSubresource);
    // The destination point is added to the subresource's origin; y is skipped for 1D arrays,
    // where it holds the slice, and z counts only for 3D textures, where it is a depth offset
    // instead of a slice.
    to.x += x;
    if (destination->GlTarget() != GL_TEXTURE_1D_ARRAY)
        to.y += y;
    if (destination->Dimension() == ResourceDimension::Texture3D)
        to.z += z;
    // The size always comes from the source region.
    glCopyImageSubData(source->GlName(), source->GlTarget(), from.level, from.x, from.y, from.z, destination->GlName(),
                       destination->GlTarget(), to.level, to.x, to.y, to.z, from.width, from.height, from.depth);
    destination->MarkWritten();
}

void Device::GenerateMips(ShaderResourceView* view)
{
    GenerateMips(view, nullptr);
}

void Device::GenerateMips(ShaderResourceView* view, const Rect& region)
{
    GenerateMips(view, &region);
}

// A null region asks for the whole texture; a region only reaches the device's passes, since the
// driver's fallback ignores it.
void Device::GenerateMips(ShaderResourceView* view, const Rect* region)
{
    if (!view)
        return;
    MakeCurrent();
    m_gl->atlas.Settle(view->GetResource());
    const FormatInfo* info = GetFormatInfo(view->ViewFormat());
    // The driver's generation, where the device's passes do not serve, makes every level again.
    if (info && m_gl->mips.Generate(this, view->GlTexture(), view->GlTarget(), info->glInternal, region))
        InvalidateStateCache();
    else
        glGenerateTextureMipmap(view->GlTexture());
    view->GetResource()->MarkWritten();
}

bool Device::CompareTexels(ShaderResourceView* a, ShaderResourceView* b, Rect* differing)
{
    // Comparison is refused unless both views hold one slice in the same format; a refusal returns
    // false.
    if (!a || !b || !differing || a->SliceCount() != 1 || b->SliceCount() != 1 || a->ViewFormat() != b->ViewFormat())
        return false;
    const Resource* ra = a->GetResource();
    const Resource* rb = b->GetResource();
    // Each extent is taken at its view's first mip of the resource, and both views must match in
    // width and height.
    const uint32_t width = MipExtent(ra->Width(), a->ResourceFirstMip());
    const uint32_t height = MipExtent(ra->Height(), a->ResourceFirstMip());
    if (width != MipExtent(rb->Width(), b->ResourceFirstMip()) ||
        height != MipExtent(rb->Height(), b->ResourceFirstMip()))
        return false;
    MakeCurrent();
    m_gl->atlas.Settle(ra);
    m_gl->atlas.Settle(rb);
    const bool compared = m_gl->compare.Compare(this, a->GlTexture(), a->GlTarget(), b->GlTexture(), b->GlTarget(),
                                                width, height, differing);
    // The state cache is invalidated after every compare, whatever its outcome.
    InvalidateStateCache();
    return compared;
}

// Reads a whole buffer, or one texture subresource as tightly packed texels, resizing data to fit.
Result Device::ReadSubresource(Resource* resource, uint32_t subresource, std::vector<uint8_t>* data)
{
    if (!resource || !data)
        return Fail(kInvalidArg, "ReadSubresource: nothing to read into");
    MakeCurrent();
    m_gl->atlas.Settle(resource);
    if (resource->Dimension() == ResourceDimension::Buffer)
    {
        data->resize(resource->Width());
        glGetNamedBufferSubData(resource->GlName(), 0, resource->Width(), data->data());
        return kOk;
    }
    if (subresource >= SubresourceCount(resource))
        return Fail(kInvalidArg, "ReadSubresource: no such subresource");
    const FormatInfo* info = GetFormatInfo(resource->StorageFormat());
    const Region r = SubresourceRegion(resource, subresource);
    // The product is formed in size_t so large levels do not overflow 32 bits: a 64×32 level of
    // 4-byte texels needs 8192 bytes.
    const size_t bytes = size_t(r.width) * r.height * r.depth * info->bytesPerTexel;
    data->resize(bytes);
    // glFinish waits for all queued GL work to complete before the texels are read.
    glFinish();
    glGetTextureSubImage(resource->GlName(), r.level, r.x, r.y, r.z, r.width, r.height, r.depth, info->glFormat,
                         info->glType, static_cast<GLsizei>(bytes), data->data());
    return kOk;
}
} // namespace gpu
