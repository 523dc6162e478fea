// GPU device: buffers and textures with their GL storage and initial data.
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/FormatInfo.h"

namespace gpu
{
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Resources

Resource::~Resource()
{
    // A zero name means no GL object was made, so nothing is deleted; the dimension picks the
    // delete call because buffer and texture names are separate GL objects.
    if (m_glName)
    {
        if (m_dimension == ResourceDimension::Buffer)
            glDeleteBuffers(1, &m_glName);
        else
            glDeleteTextures(1, &m_glName);
    }
    // Only MakeTextureStorage sets m_glMemory, for a 3D texture whose storage the layer atlas made
    // in shared memory; the texture name above is deleted before its memory object.
    if (m_glMemory)
    {
        // Draws queued into the memory must be done before it is unmapped.
        glFinish();
        glDeleteMemoryObjectsEXT(1, &m_glMemory);
    }
}

// Validates the request, gives a new Buffer immutable GL storage of byteWidth bytes filled from
// initialData->sysMem when given, and hands it out only once the driver accepted the storage.
Result Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer)
{
    // The output is nulled before any other check, so every failure leaves the caller holding
    // null.
    if (!buffer)
        return Fail(kInvalidArg, "CreateBuffer: no output pointer");
    *buffer = nullptr;
    // The context is made current before the injected-failure check and before any GL call below.
    MakeCurrent();
    if (InjectedFailure("CreateBuffer"))
        return kFail;
    if (desc.byteWidth == 0)
        return Fail(kInvalidArg, "CreateBuffer: the size is 0");
    // An immutable buffer must receive its contents now; other usages may start without data.
    if (desc.usage == Usage::Immutable && !(initialData && initialData->sysMem))
        return Fail(kInvalidArg, "CreateBuffer: an immutable buffer needs its data");
    Buffer* b = new Buffer(this);
    b->m_desc = desc;
    b->m_bindFlags = desc.bindFlags;
    // m_width holds the byte size; Upload, CopyResource, CopySubresourceRegion and ReadSubresource
    // all read the buffer's length through Width().
    b->m_width = desc.byteWidth;
    glCreateBuffers(1, &b->m_glName);
    GLenum error = GL_NO_ERROR;
    {
        // The guard clears earlier errors first, so storage.Error() reports only this storage
        // call, and an expected refusal becomes a Result instead of an entry in the GL error
        // record.
        CheckedGlCall storage;
        // GL_DYNAMIC_STORAGE_BIT is what lets Upload later rewrite this immutable storage with
        // glNamedBufferSubData.
        glNamedBufferStorage(b->m_glName, desc.byteWidth, initialData ? initialData->sysMem : nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
        error = storage.Error();
    }
    if (error != GL_NO_ERROR)
    {
        // The new object is released so the GL name created above goes with it.
        b->Release();
        // Out of memory maps to kOutOfMemory; any other driver error is reported as an invalid
        // argument.
        return error == GL_OUT_OF_MEMORY ? Fail(kOutOfMemory, "CreateBuffer: out of memory")
                                         : Fail(kInvalidArg, "CreateBuffer: the driver refused the storage");
    }
    *buffer = b;
    return kOk;
}

// Records the shape on r, makes its GL name and immutable storage for the target, applies default
// sampling, then fills each subresource from initialData or clears it to zero. Callers have
// validated sizes and mip counts; on failure r keeps its GL name and the caller releases r.
Result Device::MakeTextureStorage(Resource* r, uint32_t target, Format format, uint32_t width, uint32_t height,
                                  uint32_t depthOrSlices, uint32_t mipLevels, const SubresourceData* initialData)
{
    // No null check on info: each create method has already refused a storage format without
    // FormatInfo.
    const FormatInfo* info = GetFormatInfo(format);
    r->m_glTarget = target;
    r->m_storageFormat = format;
    r->m_width = width;
    r->m_height = height;
    // m_slices holds the depth for 3D textures and the array size for every other target.
    r->m_slices = depthOrSlices;
    r->m_mipLevels = mipLevels;
    glCreateTextures(target, 1, &r->m_glName);
    GLenum error = GL_NO_ERROR;
    {
        CheckedGlCall storage;
        switch (target)
        {
        case GL_TEXTURE_1D: glTextureStorage1D(r->m_glName, mipLevels, info->glInternal, width); break;
        // A 1D array gets 2D storage whose height is the slice count, which is why uploads and
        // copies put the slice on y for GL_TEXTURE_1D_ARRAY.
        case GL_TEXTURE_1D_ARRAY:
            glTextureStorage2D(r->m_glName, mipLevels, info->glInternal, width, depthOrSlices);
            break;
        case GL_TEXTURE_2D:
        // A cube map takes 2D storage and GL makes its six faces from that one call; cube arrays
        // go to the default branch with depth equal to arraySize.
        case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(r->m_glName, mipLevels, info->glInternal, width, height); break;
        case GL_TEXTURE_3D:
            // The atlas receives the name's address, so it may set m_glName itself; when it
            // returns no memory object, the texture gets ordinary 3D storage below.
            r->m_glMemory = m_gl->atlas.MakeSharedStorage(&r->m_glName, info->glInternal, width, height, depthOrSlices,
                                                          mipLevels, info->bytesPerTexel);
            if (r->m_glMemory)
                break;
            [[fallthrough]];
        // Serves 2D arrays, cube arrays, and 3D textures the atlas did not place.
        default: glTextureStorage3D(r->m_glName, mipLevels, info->glInternal, width, height, depthOrSlices); break;
        }
        error = storage.Error();
    }
    // The message names the storage format's enum value, which may differ from the requested one.
    if (error != GL_NO_ERROR)
        return Fail(error == GL_OUT_OF_MEMORY ? kOutOfMemory : kInvalidArg,
                    "the driver refused texture storage of format " + std::to_string(static_cast<int>(format)));
    // info->integer selects point-only sampling for integer storage.
    SetDefaultSampling(r->m_glName, info->integer);
    // Without initialData the storage keeps whatever contents GL gave it.
    if (!initialData)
        return kOk;

    const bool is3D = target == GL_TEXTURE_3D;
    // A 3D texture counts as one slice because each level's whole depth is a single subresource;
    // other targets loop over arraySize slices, six per cube.
    const uint32_t slices = is3D ? 1 : depthOrSlices;
    for (uint32_t slice = 0; slice < slices; ++slice)
    {
        for (uint32_t level = 0; level < mipLevels; ++level)
        {
            // initialData holds one entry per subresource, read with the same index that Upload
            // receives.
            const SubresourceData& data = initialData[CalcSubresource(level, slice, mipLevels)];
            const uint32_t subresource = CalcSubresource(level, slice, mipLevels);
            // An entry without sysMem has its subresource cleared to zero instead of being left
            // undefined.
            if (data.sysMem)
            {
                // A null box uploads the whole subresource with the entry's pitches; a failure
                // returns at once, with earlier subresources already written.
                const Result uploaded =
                    Upload(r, subresource, nullptr, data.sysMem, data.sysMemPitch, data.sysMemSlicePitch);
                if (Failed(uploaded))
                    return uploaded;
            }
            else
            {
                const Region region = SubresourceRegion(r, subresource);
                glClearTexSubImage(r->m_glName, level, region.x, region.y, region.z, region.width, region.height,
                                   region.depth, info->glFormat, info->glType, nullptr);
            }
        }
    }
    return kOk;
}

Result Device::CreateTexture1D(const Texture1DDesc& desc, const SubresourceData* initialData, Texture1D** texture)
{
    if (!texture)
        return Fail(kInvalidArg, "CreateTexture1D: no output pointer");
    *texture = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateTexture1D"))
        return kFail;
    // Checks below run on the resolved storage format, while error messages name the requested
    // one.
    const Format storage = ResolveStorageFormat(desc.format, desc.bindFlags);
    const FormatInfo* info = GetFormatInfo(storage);
    // Depth formats are refused for 1D textures.
    if (!info || info->depth)
        return Fail(kInvalidArg,
                    "CreateTexture1D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    // Limits come from the driver values Impl holds, maxTextureSize and maxArrayLayers.
    if (desc.width == 0 || desc.width > static_cast<uint32_t>(m_gl->maxTextureSize) || desc.arraySize == 0 ||
        desc.arraySize > static_cast<uint32_t>(m_gl->maxArrayLayers))
        return Fail(kInvalidArg, "CreateTexture1D: size out of range");
    const uint32_t full = FullMipCount(desc.width);
    // A mipLevels of 0 passes this check and becomes the full chain below.
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture1D: more mip levels than the chain has");
    Texture1D* t = new Texture1D(this);
    t->m_desc = desc;
    t->m_desc.mipLevels = desc.mipLevels ? desc.mipLevels : full;
    t->m_bindFlags = desc.bindFlags;
    // arraySize 1 gives GL_TEXTURE_1D; 2 or more gives GL_TEXTURE_1D_ARRAY with the slices as its
    // height.
    const Result r = MakeTextureStorage(t, desc.arraySize > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D, storage,
                                        desc.width, 1, desc.arraySize, t->m_desc.mipLevels, initialData);
    if (Failed(r))
    {
        t->Release();
        return r;
    }
    *texture = t;
    return kOk;
}

Result Device::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData, Texture2D** texture)
{
    if (!texture)
        return Fail(kInvalidArg, "CreateTexture2D: no output pointer");
    *texture = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateTexture2D"))
        return kFail;
    const Format storage = ResolveStorageFormat(desc.format, desc.bindFlags);
    const FormatInfo* info = GetFormatInfo(storage);
    // Stencil-view formats and R24_UNORM_X8_TYPELESS are refused as the storage of a 2D texture.
    if (!info || info->stencilView || storage == Format::R24_UNORM_X8_TYPELESS)
        return Fail(kInvalidArg,
                    "CreateTexture2D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    // Depth binding requires a depth format; a depth format without the binding is still accepted.
    if ((desc.bindFlags & Bind::DepthStencil) && !info->depth)
        return Fail(kInvalidArg, "CreateTexture2D: depth binding needs a depth format");
    // Exactly one sample is required, so 0 is refused as well.
    if (desc.sampleCount != 1)
        return Fail(kInvalidArg, "CreateTexture2D: only single-sampled textures are offered");
    const uint32_t maxSize = static_cast<uint32_t>(m_gl->maxTextureSize);
    if (desc.width == 0 || desc.height == 0 || desc.width > maxSize || desc.height > maxSize || desc.arraySize == 0 ||
        desc.arraySize > static_cast<uint32_t>(m_gl->maxArrayLayers))
        return Fail(kInvalidArg, "CreateTexture2D: size " + std::to_string(desc.width) + " x " +
                                     std::to_string(desc.height) + " x " + std::to_string(desc.arraySize) +
                                     " out of range");
    const bool cube = (desc.miscFlags & Misc::TextureCube) != 0;
    // For example arraySize 12 with 256×256 faces gives two cubes; arraySize 8, or 256×128 faces,
    // is refused.
    if (cube && (desc.arraySize % 6 != 0 || desc.width != desc.height))
        return Fail(kInvalidArg, "CreateTexture2D: a cube needs square faces in multiples of six slices");
    const uint32_t full = FullMipCount(desc.width, desc.height);
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture2D: more mip levels than the chain has");
    // Refusing data here means MakeTextureStorage never uploads into, or clears, a depth format.
    if (info->depth && initialData)
        return Fail(kInvalidArg, "CreateTexture2D: depth textures take no initial data");
    GLenum target = GL_TEXTURE_2D;
    // Six cube slices give GL_TEXTURE_CUBE_MAP, twelve give GL_TEXTURE_CUBE_MAP_ARRAY, and twelve
    // non-cube slices give GL_TEXTURE_2D_ARRAY.
    if (cube)
        target = desc.arraySize == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_CUBE_MAP_ARRAY;
    else if (desc.arraySize > 1)
        target = GL_TEXTURE_2D_ARRAY;
    Texture2D* t = new Texture2D(this);
    t->m_desc = desc;
    t->m_desc.mipLevels = desc.mipLevels ? desc.mipLevels : full;
    t->m_bindFlags = desc.bindFlags;
    const Result r = MakeTextureStorage(t, target, storage, desc.width, desc.height, desc.arraySize,
                                        t->m_desc.mipLevels, initialData);
    if (Failed(r))
    {
        t->Release();
        return r;
    }
    *texture = t;
    return kOk;
}

Result Device::CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initialData, Texture3D** texture)
{
    if (!texture)
        return Fail(kInvalidArg, "CreateTexture3D: no output pointer");
    *texture = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateTexture3D"))
        return kFail;
    const Format storage = ResolveStorageFormat(desc.format, desc.bindFlags);
    const FormatInfo* info = GetFormatInfo(storage);
    if (!info || info->depth)
        return Fail(kInvalidArg,
                    "CreateTexture3D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    // All three axes are checked against max3DTextureSize; there is no array size for 3D textures.
    const uint32_t maxSize = static_cast<uint32_t>(m_gl->max3DTextureSize);
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.width > maxSize || desc.height > maxSize ||
        desc.depth > maxSize)
        return Fail(kInvalidArg, "CreateTexture3D: size out of range");
    // The full chain runs over all three axes.
    const uint32_t full = FullMipCount(desc.width, desc.height, desc.depth);
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture3D: more mip levels than the chain has");
    Texture3D* t = new Texture3D(this);
    t->m_desc = desc;
    t->m_desc.mipLevels = desc.mipLevels ? desc.mipLevels : full;
    t->m_bindFlags = desc.bindFlags;
    // GL_TEXTURE_3D lets MakeTextureStorage try the layer atlas's shared memory before ordinary
    // storage.
    const Result r = MakeTextureStorage(t, GL_TEXTURE_3D, storage, desc.width, desc.height, desc.depth,
                                        t->m_desc.mipLevels, initialData);
    if (Failed(r))
    {
        t->Release();
        return r;
    }
    *texture = t;
    return kOk;
}
} // namespace gpu
