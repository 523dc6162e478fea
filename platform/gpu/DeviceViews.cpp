// GPU device: shader-resource, render-target and depth-stencil views (GL texture views where
// the format or range differs from the resource's own).
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/FormatInfo.h"

namespace gpu
{
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Views

View::View(Device* device, Resource* resource) : Object(device), m_resource(resource)
{
    // The view holds one reference on its resource for its whole life, and the destructor releases
    // it, so the resource outlives every view made of it.
    m_resource->AddRef();
}

View::~View()
{
    // Only a GL texture view made by FillViewRange is owned. When the view borrows the resource's
    // own texture name, deleting it here would destroy the resource's storage.
    if (m_ownsTexture)
        glDeleteTextures(1, &m_glTexture);
    m_resource->Release();
}

// Two views overlap only when they share a resource and both their mip ranges and their slice
// ranges intersect.
bool View::Overlaps(const View& other) const
{
    if (m_resource != other.m_resource)
        return false;
    auto meet = [](uint32_t firstA, uint32_t countA, uint32_t firstB, uint32_t countB) {
        // The ranges are [first, first+count), and two of them meet when each starts before the
        // other ends. Mips first 0 count 3 and first 2 count 1 meet, since 0 < 3 and 2 < 3. First
        // 0 count 3 and first 3 count 1 do not, since 3 < 3 fails.
        return firstA < firstB + countB && firstB < firstA + countA;
    };
    return meet(m_resourceFirstMip, m_resourceMipCount, other.m_resourceFirstMip, other.m_resourceMipCount) &&
           meet(m_resourceFirstSlice, m_resourceSliceCount, other.m_resourceFirstSlice, other.m_resourceSliceCount);
}

void View::GetResource(Resource** resource) const
{
    // The reference is added before the pointer is handed out, so the caller owns one reference
    // and must release it.
    m_resource->AddRef();
    *resource = m_resource;
}

// Points the view at the resource's own texture when that already is what the view shows,
// else at a new GL texture view of the range in the view's format.
Result Device::FillViewRange(View* view, Format viewFormat, uint32_t target, uint32_t firstMip, uint32_t mipCount,
                             uint32_t firstSlice, uint32_t sliceCount, bool attachment)
{
    Resource* r = view->m_resource;
    const FormatInfo* storage = GetFormatInfo(r->StorageFormat());
    const FormatInfo* wanted = GetFormatInfo(viewFormat);
    if (!wanted)
        return Fail(kInvalidArg, "view format " + std::to_string(static_cast<int>(viewFormat)) + " is not offered");
    // Depth storage is read as its depth (or stencil) whatever colour format the view names.
    GLenum internal = storage->depth ? storage->glInternal : wanted->glInternal;
    // A colour texture can never be viewed as depth, whatever the sizes.
    if (!storage->depth && wanted->depth)
        return Fail(kInvalidArg, "a depth view needs a texture of a depth format");
    // Depth storage viewed through a colour format needs a format of the same texel size.
    // D24_UNORM_S8_UINT storage and attachments skip this check; for depth storage the internal
    // format comes from the storage anyway.
    if (storage->depth && !wanted->depth && !attachment && wanted->bytesPerTexel != storage->bytesPerTexel &&
        storage->format != Format::D24_UNORM_S8_UINT)
        return Fail(kInvalidArg, "a depth texture can only be viewed in a format of its size");
    // Colour views may reinterpret bits only between formats of equal size. R8G8B8A8_UNORM storage
    // (4 bytes) viewed as R32_UINT (4 bytes) passes this check; R16G16B16A16_FLOAT (8 bytes) does
    // not. The driver can still refuse the pair later, at the glTextureView call.
    if (!storage->depth && wanted->bytesPerTexel != storage->bytesPerTexel)
        return Fail(kInvalidArg, "the view format differs in size from the texture's");

    view->m_format = viewFormat;
    const bool is3D = r->Dimension() == ResourceDimension::Texture3D;
    view->m_resourceFirstMip = firstMip;
    view->m_resourceMipCount = mipCount;
    // A 3D texture is sampled whole; its targets name depth slices.
    view->m_resourceFirstSlice = (is3D && !attachment) ? 0 : firstSlice;
    // A sampled 3D view is recorded from slice 0 with the largest count, so Overlaps treats it as
    // covering the depth slices of target views.
    view->m_resourceSliceCount = (is3D && !attachment) ? 0xFFFFFFFFu : sliceCount;
    // A 3D texture counts as a single slice here, because its depth slices are not array layers.
    const uint32_t totalSlices = is3D ? 1 : r->Slices();
    // An attachment can use the resource's own texture when it targets one slice, all slices, or
    // any range of a 3D texture; a sampled view needs every slice. For a 6-slice array, an
    // attachment with first 2 count 1 shares the texture, while first 2 count 3 needs a new view.
    const bool wholeSlices = attachment ? (sliceCount == 1 || (firstSlice == 0 && sliceCount == totalSlices) || is3D)
                                        : (firstSlice == 0 && sliceCount == totalSlices);
    // Attachments name one mip level, which m_firstMip carries to the bind, so any level can share
    // the texture. A sampled view must span the whole chain.
    const bool wholeMips = attachment || (firstMip == 0 && mipCount == r->MipLevels());
    const bool sameTarget = attachment || target == r->GlTarget();
    // The resource's texture is reused only when nothing differs: the internal format, the covered
    // range and the target. Stencil reads are also excluded, because they need texture parameters
    // of their own.
    if (internal == storage->glInternal && wholeSlices && wholeMips && sameTarget && !wanted->stencilView)
    {
        view->m_glTexture = r->GlName();
        view->m_glTarget = r->GlTarget();
        view->m_firstMip = firstMip;
        // These offsets point into the shared texture, which starts at the resource's level 0 and
        // slice 0.
        view->m_firstSlice = firstSlice;
        view->m_sliceCount = sliceCount;
        // Only an attachment over several slices is bound layered; a single slice is bound as that
        // one layer.
        view->m_layered = attachment && sliceCount > 1;
        return kOk;
    }
    // Target views over part of the slices, or in another format, get a view whose target fits the
    // resource's shape rather than the target that was passed in.
    if (attachment)
    {
        // A render target over part of the slices, or in another format, attaches a view of
        // one level; 3D views cannot pick depth slices.
        if (is3D)
            target = GL_TEXTURE_3D;
        else if (r->GlTarget() == GL_TEXTURE_1D || r->GlTarget() == GL_TEXTURE_1D_ARRAY)
            target = GL_TEXTURE_1D_ARRAY;
        else if (r->GlTarget() == GL_TEXTURE_2D)
            target = GL_TEXTURE_2D;
        else
            target = GL_TEXTURE_2D_ARRAY;
        // An attachment view holds exactly one level, so that level becomes level 0 of the new
        // texture.
        mipCount = 1;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    GLenum viewError = GL_NO_ERROR;
    {
        CheckedGlCall view;
        // For a 3D texture the view takes layer 0 with one layer, which is the whole volume. The
        // chosen depth slice is kept in m_firstSlice for the bind.
        glTextureView(name, target, r->GlName(), internal, firstMip, mipCount, is3D ? 0 : firstSlice,
                      is3D ? 1 : sliceCount);
        viewError = view.Error();
    }
    // glTextureView fails for formats or ranges the driver won't reinterpret. The error captured
    // around that one call decides the outcome.
    if (viewError != GL_NO_ERROR)
    {
        // The name reserved by glGenTextures is deleted on failure, so a refused view leaves no
        // texture behind.
        glDeleteTextures(1, &name);
        return Fail(kInvalidArg, "the driver refused a view of this format or range");
    }
    // True is passed for integer formats and stencil reads, whose texels GL returns as integers.
    SetDefaultSampling(name, wanted->integer || wanted->stencilView);
    if (wanted->stencilView)
    {
        // These two calls make the depth-stencil view return stencil instead of depth. The swizzle
        // copies red into green, so a shader reading .r or .g gets the stencil value.
        glTextureParameteri(name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
        glTextureParameteri(name, GL_TEXTURE_SWIZZLE_G, GL_RED);
    }
    view->m_glTexture = name;
    view->m_ownsTexture = true;
    view->m_glTarget = target;
    // The new texture already starts at the requested mip and slice, so its offsets are 0. A 3D
    // attachment keeps its depth slice, because its view holds the whole volume.
    view->m_firstMip = 0;
    view->m_firstSlice = is3D ? firstSlice : 0;
    view->m_sliceCount = sliceCount;
    view->m_layered = attachment && sliceCount > 1;
    return kOk;
}

Result Device::CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                        ShaderResourceView** view)
{
    if (!view)
        return Fail(kInvalidArg, "CreateShaderResourceView: no output pointer");
    *view = nullptr;
    MakeCurrent();
    // An injected failure returns kFail before any object is made.
    if (InjectedFailure("CreateShaderResourceView"))
        return kFail;
    if (!resource || resource->Dimension() == ResourceDimension::Buffer)
        return Fail(kInvalidArg, "CreateShaderResourceView: needs a texture");
    ShaderResourceViewDesc d;
    if (desc)
    {
        d = *desc;
    }
    else
    {
        // With no desc, the view covers the whole texture in its storage format, with a dimension
        // taken from the GL target.
        d.format = resource->StorageFormat();
        switch (resource->GlTarget())
        {
        case GL_TEXTURE_1D: d.viewDimension = SrvDimension::Texture1D; break;
        case GL_TEXTURE_1D_ARRAY: d.viewDimension = SrvDimension::Texture1DArray; break;
        case GL_TEXTURE_2D: d.viewDimension = SrvDimension::Texture2D; break;
        case GL_TEXTURE_2D_ARRAY: d.viewDimension = SrvDimension::Texture2DArray; break;
        case GL_TEXTURE_CUBE_MAP: d.viewDimension = SrvDimension::TextureCube; break;
        case GL_TEXTURE_CUBE_MAP_ARRAY: d.viewDimension = SrvDimension::Texture2DArray; break;
        default: d.viewDimension = SrvDimension::Texture3D; break;
        }
    }
    GLenum target = 0;
    uint32_t firstSlice = 0, sliceCount = 1;
    // A 3D texture counts as one slice, so its only valid range is first 0 count 1.
    const uint32_t slices = resource->Dimension() == ResourceDimension::Texture3D ? 1 : resource->Slices();
    switch (d.viewDimension)
    {
    case SrvDimension::Texture1D: target = GL_TEXTURE_1D; break;
    case SrvDimension::Texture2D: target = GL_TEXTURE_2D; break;
    case SrvDimension::Texture3D: target = GL_TEXTURE_3D; break;
    case SrvDimension::TextureCube:
        target = GL_TEXTURE_CUBE_MAP;
        // A cube takes six slices starting at 0: a 6-slice resource passes the range check below,
        // while a 4-slice one fails it.
        sliceCount = 6;
        break;
    case SrvDimension::Texture1DArray:
    case SrvDimension::Texture2DArray:
        target = d.viewDimension == SrvDimension::Texture1DArray ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_2D_ARRAY;
        firstSlice = d.firstArraySlice;
        // kAll takes the rest of the slices from firstSlice: with 8 slices and first 3 that gives
        // 5. A first slice of 8 or more gives 0, which the next check rejects.
        sliceCount = d.arraySize == kAll ? (firstSlice < slices ? slices - firstSlice : 0) : d.arraySize;
        break;
    default: return Fail(kInvalidArg, "CreateShaderResourceView: unsupported dimension");
    }
    if (sliceCount == 0 || firstSlice + sliceCount > slices)
        return Fail(kInvalidArg, "CreateShaderResourceView: slice range outside the texture");
    const uint32_t levels = resource->MipLevels();
    if (d.mostDetailedMip >= levels)
        return Fail(kInvalidArg, "CreateShaderResourceView: mip range outside the texture");
    // The check above keeps mostDetailedMip below levels, so this subtraction cannot wrap: with 10
    // levels and most detailed 4, kAll gives 6.
    const uint32_t mipCount = d.mipLevels == kAll ? levels - d.mostDetailedMip : d.mipLevels;
    if (mipCount == 0 || d.mostDetailedMip + mipCount > levels)
        return Fail(kInvalidArg, "CreateShaderResourceView: mip range outside the texture");
    // An UNKNOWN format in the desc means the storage format.
    if (d.format == Format::UNKNOWN)
        d.format = resource->StorageFormat();
    ShaderResourceView* v = new ShaderResourceView(this, resource);
    v->m_desc = d;
    const Result r = FillViewRange(v, d.format, target, d.mostDetailedMip, mipCount, firstSlice, sliceCount, false);
    if (Failed(r))
    {
        // The reason the failing call left gets this method's name in front.
        m_lastReason = "CreateShaderResourceView: " + m_lastReason;
        // The view is reference counted, so it is released rather than deleted; it takes its
        // resource reference along.
        v->Release();
        return r;
    }
    *view = v;
    return kOk;
}

Result Device::CreateTargetView(View* view, Resource* resource, Format format, bool texture3DDimension,
                                bool arrayDimension, uint32_t mipSlice, uint32_t firstSlice, uint32_t sliceCount)
{
    if (mipSlice >= resource->MipLevels())
        return Fail(kInvalidArg, "mip slice outside the texture");
    const bool is3D = resource->Dimension() == ResourceDimension::Texture3D;
    if (texture3DDimension != is3D)
        return Fail(kInvalidArg, "view dimension does not fit the texture");
    // For a 3D texture the countable slices are the depth slices at this mip level, not the
    // resource's slice count.
    const uint32_t total = is3D ? MipExtent(resource->Slices(), mipSlice) : resource->Slices();
    // Non-array dimensions of 1D or 2D textures ignore the desc's slice range and bind slice 0
    // only.
    if (!arrayDimension && !is3D)
    {
        firstSlice = 0;
        sliceCount = 1;
    }
    if (sliceCount == kAll)
        sliceCount = firstSlice < total ? total - firstSlice : 0;
    if (sliceCount == 0 || firstSlice + sliceCount > total)
        return Fail(kInvalidArg, "slice range outside the texture");
    // With 8 depth slices at this level, a count of 1 or 8 passes and a count of 4 fails.
    if (is3D && sliceCount > 1 && sliceCount != total)
        return Fail(kInvalidArg, "a 3D target binds one depth slice or all of them");
    if (format == Format::UNKNOWN)
        format = resource->StorageFormat();
    // A target view always covers one mip level, and attachment is true here.
    return FillViewRange(view, format, resource->GlTarget(), mipSlice, 1, firstSlice, sliceCount, true);
}

Result Device::CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc, RenderTargetView** view)
{
    if (!view)
        return Fail(kInvalidArg, "CreateRenderTargetView: no output pointer");
    *view = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateRenderTargetView"))
        return kFail;
    if (!resource || resource->Dimension() == ResourceDimension::Buffer)
        return Fail(kInvalidArg, "CreateRenderTargetView: needs a texture");
    RenderTargetViewDesc d;
    if (desc)
        d = *desc;
    else
    {
        d.format = resource->StorageFormat();
        // The default is a 3D view for 3D textures, a 2D array for textures with several slices,
        // and plain 2D otherwise.
        const bool layers = resource->Dimension() == ResourceDimension::Texture3D || resource->Slices() > 1;
        d.viewDimension = resource->Dimension() == ResourceDimension::Texture3D ? RtvDimension::Texture3D
                          : layers                                              ? RtvDimension::Texture2DArray
                                                                                : RtvDimension::Texture2D;
    }
    // The check resolves UNKNOWN to the storage format; d.format itself stays UNKNOWN, and
    // CreateTargetView resolves it the same way.
    const FormatInfo* info = GetFormatInfo(d.format == Format::UNKNOWN ? resource->StorageFormat() : d.format);
    // Unknown formats and depth formats are both refused here.
    if (!info || info->depth)
        return Fail(kInvalidArg, "CreateRenderTargetView: not a colour format");
    RenderTargetView* v = new RenderTargetView(this, resource);
    v->m_desc = d;
    const bool arrayDim =
        d.viewDimension == RtvDimension::Texture1DArray || d.viewDimension == RtvDimension::Texture2DArray;
    const Result r = CreateTargetView(v, resource, d.format, d.viewDimension == RtvDimension::Texture3D, arrayDim,
                                      d.mipSlice, d.firstArraySlice, d.arraySize);
    if (Failed(r))
    {
        m_lastReason = "CreateRenderTargetView: " + m_lastReason;
        v->Release();
        return r;
    }
    *view = v;
    return kOk;
}

Result Device::CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc, DepthStencilView** view)
{
    if (!view)
        return Fail(kInvalidArg, "CreateDepthStencilView: no output pointer");
    *view = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateDepthStencilView"))
        return kFail;
    // Only 1D and 2D textures can take depth-stencil views; 3D textures and buffers are refused.
    if (!resource || (resource->Dimension() != ResourceDimension::Texture2D &&
                      resource->Dimension() != ResourceDimension::Texture1D))
        return Fail(kInvalidArg, "CreateDepthStencilView: needs a 1D or 2D texture");
    const FormatInfo* storage = GetFormatInfo(resource->StorageFormat());
    DepthStencilViewDesc d;
    if (desc)
        d = *desc;
    else
    {
        d.format = resource->StorageFormat();
        // The default dimension depends only on the slice count, even for a 1D texture.
        d.viewDimension = resource->Slices() > 1 ? DsvDimension::Texture2DArray : DsvDimension::Texture2D;
    }
    const FormatInfo* info = GetFormatInfo(d.format == Format::UNKNOWN ? resource->StorageFormat() : d.format);
    // The view and the storage must share a depth internal format. D24_UNORM_S8_UINT storage
    // accepts a R24_UNORM_X8_TYPELESS view, since both rows name GL_DEPTH24_STENCIL8, but it
    // refuses D32_FLOAT.
    if (!info || !info->depth || !storage->depth || info->glInternal != storage->glInternal)
        return Fail(kInvalidArg, "CreateDepthStencilView: the view and the texture need the same depth format");
    DepthStencilView* v = new DepthStencilView(this, resource);
    v->m_desc = d;
    const bool arrayDim =
        d.viewDimension == DsvDimension::Texture1DArray || d.viewDimension == DsvDimension::Texture2DArray;
    const Result r =
        CreateTargetView(v, resource, d.format, false, arrayDim, d.mipSlice, d.firstArraySlice, d.arraySize);
    if (Failed(r))
    {
        m_lastReason = "CreateDepthStencilView: " + m_lastReason;
        v->Release();
        return r;
    }
    *view = v;
    return kOk;
}
} // namespace gpu
