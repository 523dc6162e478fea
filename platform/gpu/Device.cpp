#include "platform/gpu/Device.h"

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/SwapChain.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace gpu
{
namespace
{
constexpr GLuint kUnknownName = 0xFFFFFFFFu;
constexpr uint64_t kUnknownState = ~0ull;

std::function<bool(const char*)>& FailureHook()
{
    static std::function<bool(const char*)> hook;
    return hook;
}

Device* g_currentDevice = nullptr;
uint32_t g_liveDevices = 0;

bool IsLayeredTarget(GLenum target)
{
    return target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D ||
           target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}

GLenum ToGl(Blend b)
{
    switch (b)
    {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::Src1Color: return GL_SRC1_COLOR;
    case Blend::InvSrc1Color: return GL_ONE_MINUS_SRC1_COLOR;
    case Blend::Src1Alpha: return GL_SRC1_ALPHA;
    case Blend::InvSrc1Alpha: return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

GLenum ToGl(BlendOp op)
{
    switch (op)
    {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum ToGl(Comparison c)
{
    switch (c)
    {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    case Comparison::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum ToGl(StencilOp op)
{
    switch (op)
    {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum ToGl(AddressMode a)
{
    switch (a)
    {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp: return GL_CLAMP_TO_EDGE;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
    case AddressMode::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

GLenum ToGl(PrimitiveTopology t)
{
    switch (t)
    {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

bool FiltersLinearly(const SamplerDesc& d)
{
    return (static_cast<uint32_t>(d.filter) & 0x55u) != 0;
}

// Texture parameters matching Direct3D's default sampler, used when no sampler object is bound;
// integer and stencil reads need point filtering to be complete in GL.
void SetDefaultSampling(GLuint texture, bool pointOnly)
{
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, pointOnly ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, pointOnly ? GL_NEAREST : GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// GL errors reported through the debug output: printed in debug builds, and kept for the
// tests while capturing is on. Calls whose refusal the layer checks itself (storage and views
// the driver may not offer) suspend the record.
struct GlErrorLog
{
    bool capture = false;
    int suspended = 0;
    std::vector<std::string> errors;
};

GlErrorLog& ErrorLog()
{
    static GlErrorLog log;
    return log;
}

void GLAPIENTRY DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                              const GLchar* message, const void* user)
{
    if (type != GL_DEBUG_TYPE_ERROR)
        return;
    GlErrorLog& log = ErrorLog();
    if (log.suspended > 0)
        return;
#ifndef NDEBUG
    std::fprintf(stderr, "GL error: %s\n", message);
#endif
    constexpr size_t kMaxKept = 64; // a test that floods the log fails on the first ones
    if (log.capture && log.errors.size() < kMaxKept)
        log.errors.emplace_back(message, length >= 0 ? size_t(length) : std::strlen(message));
}

// Around a GL call whose error the layer reads back itself: clears the error flag before, and
// keeps the expected refusal out of the error record.
class CheckedGlCall
{
public:
    CheckedGlCall()
    {
        glGetError();
        ++ErrorLog().suspended;
    }
    ~CheckedGlCall() { --ErrorLog().suspended; }
    GLenum Error() const { return glGetError(); }
};

uint32_t MipExtent(uint32_t size, uint32_t level)
{
    const uint32_t s = size >> level;
    return s ? s : 1;
}

// The extent of one subresource: x, y, and the z range (depth slices, or the array slice).
struct Region
{
    uint32_t level = 0, x = 0, y = 0, z = 0, width = 1, height = 1, depth = 1;
};

uint32_t SubresourceCount(const Resource* r)
{
    return r->MipLevels() * (r->Dimension() == ResourceDimension::Texture3D ? 1 : r->Slices());
}

Region SubresourceRegion(const Resource* r, uint32_t subresource)
{
    Region region;
    region.level = subresource % r->MipLevels();
    const uint32_t slice = subresource / r->MipLevels();
    region.width = MipExtent(r->Width(), region.level);
    region.height = MipExtent(r->Height(), region.level);
    if (r->Dimension() == ResourceDimension::Texture3D)
        region.depth = MipExtent(r->Slices(), region.level);
    else if (r->GlTarget() == GL_TEXTURE_1D_ARRAY)
        region.y = slice;
    else
        region.z = slice;
    return region;
}

// Applies a box (in the subresource's texels) to a region; false when the box leaves it.
bool ApplyBox(Region* region, const Box* box, bool arrayOnY, bool arrayOnZ)
{
    if (!box)
        return true;
    if (box->right <= box->left || box->bottom <= box->top || box->back <= box->front)
        return false;
    if (box->right > region->width || box->bottom > (arrayOnY ? 1u : region->height) ||
        box->back > (arrayOnZ ? 1u : region->depth))
        return false;
    region->x = box->left;
    region->width = box->right - box->left;
    if (!arrayOnY)
    {
        region->y = box->top;
        region->height = box->bottom - box->top;
    }
    if (!arrayOnZ)
    {
        region->z = box->front;
        region->depth = box->back - box->front;
    }
    return true;
}
} // namespace

struct Device::Impl
{
    // What GL holds now (kUnknownName: not known, the next use sets it).
    GLuint drawFramebuffer = kUnknownName;
    GLuint program = kUnknownName;
    GLuint vertexArray = kUnknownName;
    GLuint textures[kMaxShaderResources];
    GLuint samplers[kMaxSamplers];
    GLuint uniformBuffers[kMaxConstantBuffers];
    uint32_t samplerEnd = 0;
    uint32_t clipDistances = 0xFFFFFFFFu;
    uint64_t blendState = kUnknownState; // id of the applied state object, 0 for the defaults
    uint64_t depthStencilState = kUnknownState;
    uint64_t rasterizerState = kUnknownState;
    float blendFactor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    uint32_t stencilRef = 0xFFFFFFFFu;
    bool viewportsKnown = false; // GL holds the first m_viewportCount of m_viewports

    std::map<std::array<uint64_t, kMaxRenderTargets + 1>, GLuint> framebuffers;
    struct VertexArray
    {
        GLuint name = 0;
        uint64_t buffers[kMaxVertexBuffers] = {};
        uint32_t strides[kMaxVertexBuffers] = {};
        uint32_t offsets[kMaxVertexBuffers] = {};
        uint64_t indexBuffer = 0;
    };
    std::unordered_map<uint64_t, VertexArray> vertexArrays;
    GLuint emptyFramebuffer = 0;
    GLint maxTextureSize = 0, max3DTextureSize = 0, maxArrayLayers = 0;

    void Forget()
    {
        drawFramebuffer = program = vertexArray = kUnknownName;
        std::fill(std::begin(textures), std::end(textures), kUnknownName);
        std::fill(std::begin(samplers), std::end(samplers), kUnknownName);
        std::fill(std::begin(uniformBuffers), std::end(uniformBuffers), kUnknownName);
        blendState = depthStencilState = rasterizerState = kUnknownState;
        std::fill(std::begin(blendFactor), std::end(blendFactor), -1.0f);
        stencilRef = 0xFFFFFFFFu;
        clipDistances = 0xFFFFFFFFu;
        viewportsKnown = false;
    }
};

// ---------------------------------------------------------------------------------------------
// Life cycle

Device::Device(SDL_Window* window, void* context) : Object(nullptr), m_window(window), m_context(context), m_gl(new Impl)
{
    m_gl->Forget();
    ++g_liveDevices;
}

uint32_t Device::LiveDeviceCount()
{
    return g_liveDevices;
}

Device::~Device()
{
    --g_liveDevices;
    MakeCurrent();
    for (auto& entry : m_gl->framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    for (auto& entry : m_gl->vertexArrays)
        glDeleteVertexArrays(1, &entry.second.name);
    glDeleteFramebuffers(1, &m_gl->emptyFramebuffer);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    if (g_currentDevice == this)
        g_currentDevice = nullptr;
}

Result Device::CreateDeviceAndSwapChain(SDL_Window* window, const SwapChainDesc& desc, Device** device,
                                        SwapChain** swapChain, std::string* reason)
{
    auto fail = [&](Result code, const std::string& why) {
        if (reason)
            *reason = why;
        return code;
    };
    if (device)
        *device = nullptr;
    if (swapChain)
        *swapChain = nullptr;
    if (!window || !device || !swapChain)
        return fail(kInvalidArg, "a window, a device and a swap-chain pointer are needed");
    if (FailureHook() && FailureHook()("CreateDeviceAndSwapChain"))
        return fail(kFail, "failure injected by a test");

    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return fail(kFail, std::string("cannot create the OpenGL context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(window, context);
    if (epoxy_gl_version() < 45)
    {
        SDL_GL_DeleteContext(context);
        return fail(kFail, "OpenGL 4.5 is needed, the driver offers " + std::to_string(epoxy_gl_version()));
    }
    Device* d = new Device(window, context);
    g_currentDevice = d;
    d->InitGl();

    SwapChain* chain = nullptr;
    Result r = SwapChain::Create(d, window, desc, &chain);
    if (Failed(r))
    {
        const std::string why = d->m_lastReason;
        d->Release();
        return fail(r, why);
    }
    *device = d;
    *swapChain = chain;
    return kOk;
}

void Device::InitGl()
{
#ifdef NDEBUG
    const bool debugOutput = ErrorLog().capture;
#else
    const bool debugOutput = true;
#endif
    if (debugOutput)
    {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS); // errors reach the callback inside the call that made them
        glDebugMessageCallback(DebugCallback, nullptr);
    }
    // Direct3D's clip volume: depth 0..1 and NDC y = +1 on row 0 of the target.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Writes to sRGB targets convert, as they do in Direct3D; only the present blit turns it off.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Indexed strips restart at the all-ones index, as they do in Direct3D.
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_gl->maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &m_gl->max3DTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &m_gl->maxArrayLayers);
    // Bound when no render target is: complete, but every draw into it is discarded.
    glCreateFramebuffers(1, &m_gl->emptyFramebuffer);
    glNamedFramebufferParameteri(m_gl->emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    glNamedFramebufferParameteri(m_gl->emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    m_gl->Forget();
}

void Device::MakeCurrent()
{
    if (g_currentDevice != this)
    {
        SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
        g_currentDevice = this;
    }
}

void Device::CaptureGlErrors(bool on)
{
    ErrorLog().capture = on;
}

std::vector<std::string> Device::TakeGlErrors()
{
    std::vector<std::string> errors;
    errors.swap(ErrorLog().errors);
    return errors;
}

void Device::SetFailureHook(std::function<bool(const char* call)> hook)
{
    FailureHook() = std::move(hook);
}

bool Device::InjectedFailure(const char* call)
{
    if (FailureHook() && FailureHook()(call))
    {
        m_lastReason = std::string(call) + ": failure injected by a test";
        return true;
    }
    return false;
}

Result Device::Fail(Result code, const std::string& reason)
{
    m_lastReason = reason;
    return code;
}

void Device::InvalidateStateCache()
{
    m_gl->Forget();
    m_framebufferDirty = true;
    m_resourcesDirty = true;
}

void Device::ForgetRasterizerState()
{
    m_gl->rasterizerState = kUnknownState;
}

void Device::Forget(Object* object)
{
    const uint64_t id = object->Id();
    bool isView = false;
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        if (m_renderTargets[i] == object)
            m_renderTargets[i] = nullptr, m_framebufferDirty = true;
    if (m_depthStencil == object)
        m_depthStencil = nullptr, m_framebufferDirty = true;
    for (auto& view : m_shaderResources)
        if (view == object)
            view = nullptr, m_resourcesDirty = true;
    for (auto& sampler : m_samplers)
        if (sampler == object)
            sampler = nullptr, m_resourcesDirty = true;
    for (auto& buffer : m_constantBuffers)
        if (buffer == object)
            buffer = nullptr;
    for (auto& buffer : m_vertexBuffers)
        if (buffer == object)
            buffer = nullptr;
    if (m_indexBuffer == object)
        m_indexBuffer = nullptr;
    if (m_layout == object)
        m_layout = nullptr;
    if (m_blendState == object)
        m_blendState = nullptr;
    if (m_depthStencilState == object)
        m_depthStencilState = nullptr;
    if (m_rasterizerState == object)
        m_rasterizerState = nullptr;

    if (dynamic_cast<View*>(object))
        isView = true;
    if (isView)
    {
        for (auto it = m_gl->framebuffers.begin(); it != m_gl->framebuffers.end();)
        {
            if (std::find(it->first.begin(), it->first.end(), id) != it->first.end())
            {
                if (m_gl->drawFramebuffer == it->second)
                    m_gl->drawFramebuffer = kUnknownName;
                glDeleteFramebuffers(1, &it->second);
                it = m_gl->framebuffers.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    auto vao = m_gl->vertexArrays.find(id);
    if (vao != m_gl->vertexArrays.end())
    {
        if (m_gl->vertexArray == vao->second.name)
            m_gl->vertexArray = kUnknownName;
        glDeleteVertexArrays(1, &vao->second.name);
        m_gl->vertexArrays.erase(vao);
    }
    // GL names die with the object and may come back for a new one: what the shadow holds of
    // texture, sampler and buffer bindings is no longer certain.
    if (dynamic_cast<Resource*>(object) || isView || dynamic_cast<SamplerState*>(object))
    {
        std::fill(std::begin(m_gl->textures), std::end(m_gl->textures), kUnknownName);
        std::fill(std::begin(m_gl->samplers), std::end(m_gl->samplers), kUnknownName);
        std::fill(std::begin(m_gl->uniformBuffers), std::end(m_gl->uniformBuffers), kUnknownName);
        m_resourcesDirty = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Resources

Resource::~Resource()
{
    if (m_glName)
    {
        if (m_dimension == ResourceDimension::Buffer)
            glDeleteBuffers(1, &m_glName);
        else
            glDeleteTextures(1, &m_glName);
    }
}

Result Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer)
{
    if (!buffer)
        return Fail(kInvalidArg, "CreateBuffer: no output pointer");
    *buffer = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateBuffer"))
        return kFail;
    if (desc.byteWidth == 0)
        return Fail(kInvalidArg, "CreateBuffer: the size is 0");
    if (desc.usage == Usage::Immutable && !(initialData && initialData->sysMem))
        return Fail(kInvalidArg, "CreateBuffer: an immutable buffer needs its data");
    Buffer* b = new Buffer(this);
    b->m_desc = desc;
    b->m_bindFlags = desc.bindFlags;
    b->m_width = desc.byteWidth;
    glCreateBuffers(1, &b->m_glName);
    GLenum error = GL_NO_ERROR;
    {
        CheckedGlCall storage;
        glNamedBufferStorage(b->m_glName, desc.byteWidth, initialData ? initialData->sysMem : nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
        error = storage.Error();
    }
    if (error != GL_NO_ERROR)
    {
        b->Release();
        return error == GL_OUT_OF_MEMORY ? Fail(kOutOfMemory, "CreateBuffer: out of memory")
                                         : Fail(kInvalidArg, "CreateBuffer: the driver refused the storage");
    }
    *buffer = b;
    return kOk;
}

Result Device::MakeTextureStorage(Resource* r, uint32_t target, Format format, uint32_t width, uint32_t height,
                                  uint32_t depthOrSlices, uint32_t mipLevels, const SubresourceData* initialData)
{
    const FormatInfo* info = GetFormatInfo(format);
    r->m_glTarget = target;
    r->m_storageFormat = format;
    r->m_width = width;
    r->m_height = height;
    r->m_slices = depthOrSlices;
    r->m_mipLevels = mipLevels;
    glCreateTextures(target, 1, &r->m_glName);
    GLenum error = GL_NO_ERROR;
    {
        CheckedGlCall storage;
        switch (target)
        {
        case GL_TEXTURE_1D: glTextureStorage1D(r->m_glName, mipLevels, info->glInternal, width); break;
        case GL_TEXTURE_1D_ARRAY:
            glTextureStorage2D(r->m_glName, mipLevels, info->glInternal, width, depthOrSlices);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(r->m_glName, mipLevels, info->glInternal, width, height); break;
        default:
            glTextureStorage3D(r->m_glName, mipLevels, info->glInternal, width, height, depthOrSlices);
            break;
        }
        error = storage.Error();
    }
    if (error != GL_NO_ERROR)
        return Fail(error == GL_OUT_OF_MEMORY ? kOutOfMemory : kInvalidArg,
                    "the driver refused texture storage of format " + std::to_string(static_cast<int>(format)));
    SetDefaultSampling(r->m_glName, info->integer);
    if (!initialData)
        return kOk;

    const bool is3D = target == GL_TEXTURE_3D;
    const uint32_t slices = is3D ? 1 : depthOrSlices;
    for (uint32_t slice = 0; slice < slices; ++slice)
    {
        for (uint32_t level = 0; level < mipLevels; ++level)
        {
            const SubresourceData& data = initialData[CalcSubresource(level, slice, mipLevels)];
            const uint32_t subresource = CalcSubresource(level, slice, mipLevels);
            if (data.sysMem)
            {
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
    const Format storage = ResolveStorageFormat(desc.format, desc.bindFlags);
    const FormatInfo* info = GetFormatInfo(storage);
    if (!info || info->depth)
        return Fail(kInvalidArg, "CreateTexture1D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    if (desc.width == 0 || desc.width > static_cast<uint32_t>(m_gl->maxTextureSize) || desc.arraySize == 0 ||
        desc.arraySize > static_cast<uint32_t>(m_gl->maxArrayLayers))
        return Fail(kInvalidArg, "CreateTexture1D: size out of range");
    const uint32_t full = FullMipCount(desc.width);
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture1D: more mip levels than the chain has");
    Texture1D* t = new Texture1D(this);
    t->m_desc = desc;
    t->m_desc.mipLevels = desc.mipLevels ? desc.mipLevels : full;
    t->m_bindFlags = desc.bindFlags;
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
    if (!info || info->stencilView || storage == Format::R24_UNORM_X8_TYPELESS)
        return Fail(kInvalidArg, "CreateTexture2D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    if ((desc.bindFlags & Bind::DepthStencil) && !info->depth)
        return Fail(kInvalidArg, "CreateTexture2D: depth binding needs a depth format");
    if (desc.sampleCount != 1)
        return Fail(kInvalidArg, "CreateTexture2D: only single-sampled textures are offered");
    const uint32_t maxSize = static_cast<uint32_t>(m_gl->maxTextureSize);
    if (desc.width == 0 || desc.height == 0 || desc.width > maxSize || desc.height > maxSize ||
        desc.arraySize == 0 || desc.arraySize > static_cast<uint32_t>(m_gl->maxArrayLayers))
        return Fail(kInvalidArg, "CreateTexture2D: size " + std::to_string(desc.width) + " x " +
                                     std::to_string(desc.height) + " x " + std::to_string(desc.arraySize) +
                                     " out of range");
    const bool cube = (desc.miscFlags & Misc::TextureCube) != 0;
    if (cube && (desc.arraySize % 6 != 0 || desc.width != desc.height))
        return Fail(kInvalidArg, "CreateTexture2D: a cube needs square faces in multiples of six slices");
    const uint32_t full = FullMipCount(desc.width, desc.height);
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture2D: more mip levels than the chain has");
    if (info->depth && initialData)
        return Fail(kInvalidArg, "CreateTexture2D: depth textures take no initial data");
    GLenum target = GL_TEXTURE_2D;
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
        return Fail(kInvalidArg, "CreateTexture3D: unsupported format " + std::to_string(static_cast<int>(desc.format)));
    const uint32_t maxSize = static_cast<uint32_t>(m_gl->max3DTextureSize);
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.width > maxSize || desc.height > maxSize ||
        desc.depth > maxSize)
        return Fail(kInvalidArg, "CreateTexture3D: size out of range");
    const uint32_t full = FullMipCount(desc.width, desc.height, desc.depth);
    if (desc.mipLevels > full)
        return Fail(kInvalidArg, "CreateTexture3D: more mip levels than the chain has");
    Texture3D* t = new Texture3D(this);
    t->m_desc = desc;
    t->m_desc.mipLevels = desc.mipLevels ? desc.mipLevels : full;
    t->m_bindFlags = desc.bindFlags;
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

// ---------------------------------------------------------------------------------------------
// Views

View::View(Device* device, Resource* resource) : Object(device), m_resource(resource)
{
    m_resource->AddRef();
}

View::~View()
{
    if (m_ownsTexture)
        glDeleteTextures(1, &m_glTexture);
    m_resource->Release();
}

bool View::Overlaps(const View& other) const
{
    if (m_resource != other.m_resource)
        return false;
    auto meet = [](uint32_t firstA, uint32_t countA, uint32_t firstB, uint32_t countB) {
        return firstA < firstB + countB && firstB < firstA + countA;
    };
    return meet(m_resourceFirstMip, m_resourceMipCount, other.m_resourceFirstMip, other.m_resourceMipCount) &&
           meet(m_resourceFirstSlice, m_resourceSliceCount, other.m_resourceFirstSlice, other.m_resourceSliceCount);
}

void View::GetResource(Resource** resource) const
{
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
    if (!storage->depth && wanted->depth)
        return Fail(kInvalidArg, "a depth view needs a texture of a depth format");
    if (storage->depth && !wanted->depth && !attachment && wanted->bytesPerTexel != storage->bytesPerTexel &&
        storage->format != Format::D24_UNORM_S8_UINT)
        return Fail(kInvalidArg, "a depth texture can only be viewed in a format of its size");
    if (!storage->depth && wanted->bytesPerTexel != storage->bytesPerTexel)
        return Fail(kInvalidArg, "the view format differs in size from the texture's");

    view->m_format = viewFormat;
    const bool is3D = r->Dimension() == ResourceDimension::Texture3D;
    view->m_resourceFirstMip = firstMip;
    view->m_resourceMipCount = mipCount;
    // A 3D texture is sampled whole; its targets name depth slices.
    view->m_resourceFirstSlice = (is3D && !attachment) ? 0 : firstSlice;
    view->m_resourceSliceCount = (is3D && !attachment) ? 0xFFFFFFFFu : sliceCount;
    const uint32_t totalSlices = is3D ? 1 : r->Slices();
    const bool wholeSlices = attachment ? (sliceCount == 1 || (firstSlice == 0 && sliceCount == totalSlices) ||
                                           is3D)
                                        : (firstSlice == 0 && sliceCount == totalSlices);
    const bool wholeMips = attachment || (firstMip == 0 && mipCount == r->MipLevels());
    const bool sameTarget = attachment || target == r->GlTarget();
    if (internal == storage->glInternal && wholeSlices && wholeMips && sameTarget && !wanted->stencilView)
    {
        view->m_glTexture = r->GlName();
        view->m_glTarget = r->GlTarget();
        view->m_firstMip = firstMip;
        view->m_firstSlice = firstSlice;
        view->m_sliceCount = sliceCount;
        view->m_layered = attachment && sliceCount > 1;
        return kOk;
    }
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
        mipCount = 1;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    GLenum viewError = GL_NO_ERROR;
    {
        CheckedGlCall view;
        glTextureView(name, target, r->GlName(), internal, firstMip, mipCount, is3D ? 0 : firstSlice,
                      is3D ? 1 : sliceCount);
        viewError = view.Error();
    }
    if (viewError != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return Fail(kInvalidArg, "the driver refused a view of this format or range");
    }
    SetDefaultSampling(name, wanted->integer || wanted->stencilView);
    if (wanted->stencilView)
    {
        glTextureParameteri(name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
        glTextureParameteri(name, GL_TEXTURE_SWIZZLE_G, GL_RED);
    }
    view->m_glTexture = name;
    view->m_ownsTexture = true;
    view->m_glTarget = target;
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
    const uint32_t slices = resource->Dimension() == ResourceDimension::Texture3D ? 1 : resource->Slices();
    switch (d.viewDimension)
    {
    case SrvDimension::Texture1D: target = GL_TEXTURE_1D; break;
    case SrvDimension::Texture2D: target = GL_TEXTURE_2D; break;
    case SrvDimension::Texture3D: target = GL_TEXTURE_3D; break;
    case SrvDimension::TextureCube:
        target = GL_TEXTURE_CUBE_MAP;
        sliceCount = 6;
        break;
    case SrvDimension::Texture1DArray:
    case SrvDimension::Texture2DArray:
        target = d.viewDimension == SrvDimension::Texture1DArray ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_2D_ARRAY;
        firstSlice = d.firstArraySlice;
        sliceCount = d.arraySize == kAll ? (firstSlice < slices ? slices - firstSlice : 0) : d.arraySize;
        break;
    default: return Fail(kInvalidArg, "CreateShaderResourceView: unsupported dimension");
    }
    if (sliceCount == 0 || firstSlice + sliceCount > slices)
        return Fail(kInvalidArg, "CreateShaderResourceView: slice range outside the texture");
    const uint32_t levels = resource->MipLevels();
    if (d.mostDetailedMip >= levels)
        return Fail(kInvalidArg, "CreateShaderResourceView: mip range outside the texture");
    const uint32_t mipCount = d.mipLevels == kAll ? levels - d.mostDetailedMip : d.mipLevels;
    if (mipCount == 0 || d.mostDetailedMip + mipCount > levels)
        return Fail(kInvalidArg, "CreateShaderResourceView: mip range outside the texture");
    if (d.format == Format::UNKNOWN)
        d.format = resource->StorageFormat();
    ShaderResourceView* v = new ShaderResourceView(this, resource);
    v->m_desc = d;
    const Result r = FillViewRange(v, d.format, target, d.mostDetailedMip, mipCount, firstSlice, sliceCount, false);
    if (Failed(r))
    {
        m_lastReason = "CreateShaderResourceView: " + m_lastReason;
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
    const uint32_t total = is3D ? MipExtent(resource->Slices(), mipSlice) : resource->Slices();
    if (!arrayDimension && !is3D)
    {
        firstSlice = 0;
        sliceCount = 1;
    }
    if (sliceCount == kAll)
        sliceCount = firstSlice < total ? total - firstSlice : 0;
    if (sliceCount == 0 || firstSlice + sliceCount > total)
        return Fail(kInvalidArg, "slice range outside the texture");
    if (is3D && sliceCount > 1 && sliceCount != total)
        return Fail(kInvalidArg, "a 3D target binds one depth slice or all of them");
    if (format == Format::UNKNOWN)
        format = resource->StorageFormat();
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
        const bool layers = resource->Dimension() == ResourceDimension::Texture3D || resource->Slices() > 1;
        d.viewDimension = resource->Dimension() == ResourceDimension::Texture3D ? RtvDimension::Texture3D
                          : layers ? RtvDimension::Texture2DArray
                                   : RtvDimension::Texture2D;
    }
    const FormatInfo* info = GetFormatInfo(d.format == Format::UNKNOWN ? resource->StorageFormat() : d.format);
    if (!info || info->depth)
        return Fail(kInvalidArg, "CreateRenderTargetView: not a colour format");
    RenderTargetView* v = new RenderTargetView(this, resource);
    v->m_desc = d;
    const bool arrayDim = d.viewDimension == RtvDimension::Texture1DArray || d.viewDimension == RtvDimension::Texture2DArray;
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
        d.viewDimension = resource->Slices() > 1 ? DsvDimension::Texture2DArray : DsvDimension::Texture2D;
    }
    const FormatInfo* info = GetFormatInfo(d.format == Format::UNKNOWN ? resource->StorageFormat() : d.format);
    if (!info || !info->depth || !storage->depth || info->glInternal != storage->glInternal)
        return Fail(kInvalidArg, "CreateDepthStencilView: the view and the texture need the same depth format");
    DepthStencilView* v = new DepthStencilView(this, resource);
    v->m_desc = d;
    const bool arrayDim = d.viewDimension == DsvDimension::Texture1DArray || d.viewDimension == DsvDimension::Texture2DArray;
    const Result r = CreateTargetView(v, resource, d.format, false, arrayDim, d.mipSlice, d.firstArraySlice, d.arraySize);
    if (Failed(r))
    {
        m_lastReason = "CreateDepthStencilView: " + m_lastReason;
        v->Release();
        return r;
    }
    *view = v;
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// State objects

SamplerState::~SamplerState()
{
    glDeleteSamplers(1, &m_glName);
}

Result Device::CreateBlendState(const BlendDesc& desc, BlendState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateBlendState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateBlendState"))
        return kFail;
    *state = new BlendState(this, desc);
    return kOk;
}

Result Device::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateDepthStencilState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateDepthStencilState"))
        return kFail;
    *state = new DepthStencilState(this, desc);
    return kOk;
}

Result Device::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateRasterizerState: no output pointer");
    *state = nullptr;
    if (InjectedFailure("CreateRasterizerState"))
        return kFail;
    *state = new RasterizerState(this, desc);
    return kOk;
}

Result Device::CreateSamplerState(const SamplerDesc& desc, SamplerState** state)
{
    if (!state)
        return Fail(kInvalidArg, "CreateSamplerState: no output pointer");
    *state = nullptr;
    MakeCurrent();
    if (InjectedFailure("CreateSamplerState"))
        return kFail;
    SamplerState* s = new SamplerState(this, desc);
    glCreateSamplers(1, &s->m_glName);
    const uint32_t f = static_cast<uint32_t>(desc.filter);
    const bool anisotropic = (f & 0x40u) != 0;
    const bool mipLinear = anisotropic || (f & 0x01u);
    const bool magLinear = anisotropic || (f & 0x04u);
    const bool minLinear = anisotropic || (f & 0x10u);
    const GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                       : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    const GLuint n = s->m_glName;
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, ToGl(desc.addressU));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, ToGl(desc.addressV));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_R, ToGl(desc.addressW));
    glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, desc.mipLODBias);
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, std::max(desc.minLOD, -1000.0f));
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, std::min(desc.maxLOD, 1000.0f));
    glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    if (anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(std::max(1u, desc.maxAnisotropy)));
    if (f & 0x80u)
    {
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, ToGl(desc.comparisonFunc));
    }
    *state = s;
    return kOk;
}

Result Device::CreateInputLayout(const InputElementDesc* elements, uint32_t elementCount,
                                 const SignatureElement* signature, uint32_t signatureCount, InputLayout** layout)
{
    if (!layout)
        return Fail(kInvalidArg, "CreateInputLayout: no output pointer");
    *layout = nullptr;
    if (InjectedFailure("CreateInputLayout"))
        return kFail;
    if (elementCount && !elements)
        return Fail(kInvalidArg, "CreateInputLayout: no elements");
    // Offsets of appended elements run per slot, in element order.
    std::vector<uint32_t> offsets(elementCount);
    uint32_t slotEnd[kMaxVertexBuffers] = {};
    for (uint32_t i = 0; i < elementCount; ++i)
    {
        const InputElementDesc& e = elements[i];
        const FormatInfo* info = GetFormatInfo(e.format);
        if (!e.semanticName || e.inputSlot >= kMaxVertexBuffers || !info || info->components == 0)
            return Fail(kInvalidArg, "CreateInputLayout: element " + std::to_string(i) + " is not a vertex input");
        offsets[i] = e.alignedByteOffset == kAppendAligned ? slotEnd[e.inputSlot] : e.alignedByteOffset;
        slotEnd[e.inputSlot] = offsets[i] + info->bytesPerTexel;
    }
    InputLayout* l = new InputLayout(this);
    for (uint32_t s = 0; s < signatureCount; ++s)
    {
        const SignatureElement& wanted = signature[s];
        uint32_t found = elementCount;
        for (uint32_t i = 0; i < elementCount && found == elementCount; ++i)
            if (elements[i].semanticIndex == wanted.semanticIndex &&
                strcasecmp(elements[i].semanticName, wanted.semanticName.c_str()) == 0)
                found = i;
        if (found == elementCount)
        {
            l->Release();
            return Fail(kInvalidArg, "CreateInputLayout: the vertex program reads " + wanted.semanticName +
                                         std::to_string(wanted.semanticIndex) + ", which the layout lacks");
        }
        const InputElementDesc& e = elements[found];
        InputLayout::Attribute a;
        a.location = wanted.location;
        a.slot = e.inputSlot;
        a.offset = offsets[found];
        a.format = e.format;
        a.perInstance = e.inputSlotClass == InputClassification::PerInstance;
        a.stepRate = e.instanceDataStepRate;
        l->m_attributes.push_back(a);
        l->m_slotMask |= 1u << e.inputSlot;
    }
    *layout = l;
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// Pipeline bindings

void Device::IASetInputLayout(InputLayout* layout)
{
    m_layout = layout;
}

void Device::IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                const uint32_t* offsets)
{
    for (uint32_t i = 0; i < count && startSlot + i < kMaxVertexBuffers; ++i)
    {
        m_vertexBuffers[startSlot + i] = buffers ? buffers[i] : nullptr;
        m_strides[startSlot + i] = strides ? strides[i] : 0;
        m_offsets[startSlot + i] = offsets ? offsets[i] : 0;
    }
}

void Device::IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset)
{
    m_indexBuffer = buffer;
    m_indexFormat = format;
    m_indexOffset = offset;
}

void Device::IASetPrimitiveTopology(PrimitiveTopology topology)
{
    m_topology = topology;
}

void Device::UseProgram(uint32_t glProgram, uint32_t clipDistances)
{
    MakeCurrent();
    m_program = glProgram;
    if (m_gl->program != glProgram)
    {
        glUseProgram(glProgram);
        m_gl->program = glProgram;
    }
    // (llvmpipe clips by every written distance even when disabled; conformant drivers need
    // the enables.)
    clipDistances = std::min<uint32_t>(clipDistances, 8);
    if (m_gl->clipDistances != clipDistances)
    {
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (i < clipDistances)
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
        m_gl->clipDistances = clipDistances;
    }
}

void Device::SetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers)
{
    MakeCurrent();
    for (uint32_t i = 0; i < count && startSlot + i < kMaxConstantBuffers; ++i)
    {
        const uint32_t slot = startSlot + i;
        m_constantBuffers[slot] = buffers ? buffers[i] : nullptr;
        const GLuint name = m_constantBuffers[slot] ? m_constantBuffers[slot]->GlName() : 0;
        if (m_gl->uniformBuffers[slot] != name)
        {
            glBindBufferBase(GL_UNIFORM_BUFFER, slot, name);
            m_gl->uniformBuffers[slot] = name;
        }
    }
}

void Device::SetShaderResources(uint32_t startUnit, uint32_t count, ShaderResourceView* const* views)
{
    for (uint32_t i = 0; i < count && startUnit + i < kMaxShaderResources; ++i)
    {
        m_shaderResources[startUnit + i] = views ? views[i] : nullptr;
        m_shaderResourceEnd = std::max(m_shaderResourceEnd, startUnit + i + 1);
    }
    m_resourcesDirty = true;
}

void Device::GetShaderResources(uint32_t startUnit, uint32_t count, ShaderResourceView** views) const
{
    for (uint32_t i = 0; i < count; ++i)
        views[i] = startUnit + i < kMaxShaderResources ? m_shaderResources[startUnit + i] : nullptr;
}

void Device::SetSamplers(uint32_t startUnit, uint32_t count, SamplerState* const* samplers)
{
    for (uint32_t i = 0; i < count && startUnit + i < kMaxSamplers; ++i)
    {
        m_samplers[startUnit + i] = samplers ? samplers[i] : nullptr;
        m_gl->samplerEnd = std::max(m_gl->samplerEnd, startUnit + i + 1);
    }
    m_resourcesDirty = true;
}

void Device::RSSetState(RasterizerState* state)
{
    m_rasterizerState = state;
}

void Device::RSSetViewports(uint32_t count, const Viewport* viewports)
{
    MakeCurrent();
    count = std::min(count, kMaxViewports);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Viewport& v = viewports[i];
        const Viewport& old = m_viewports[i];
        if (!m_gl->viewportsKnown || i >= m_viewportCount || std::memcmp(&v, &old, sizeof v) != 0)
        {
            glViewportIndexedf(i, v.topLeftX, v.topLeftY, v.width, v.height);
            glDepthRangeIndexed(i, v.minDepth, v.maxDepth);
        }
        m_viewports[i] = v;
    }
    m_viewportCount = count;
    m_gl->viewportsKnown = true;
}

void Device::RSGetViewports(uint32_t* count, Viewport* viewports) const
{
    if (!count)
        return;
    if (!viewports)
    {
        *count = m_viewportCount;
        return;
    }
    const uint32_t n = std::min(*count, m_viewportCount);
    for (uint32_t i = 0; i < n; ++i)
        viewports[i] = m_viewports[i];
    for (uint32_t i = n; i < *count; ++i)
        viewports[i] = Viewport{0, 0, 0, 0, 0, 0};
    *count = n;
}

void Device::RSSetScissorRects(uint32_t count, const Rect* rects)
{
    MakeCurrent();
    count = std::min(count, kMaxViewports);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Rect& r = rects[i];
        glScissorIndexed(i, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        m_scissors[i] = r;
    }
    m_scissorCount = count;
}

void Device::RSGetScissorRects(uint32_t* count, Rect* rects) const
{
    if (!count)
        return;
    if (!rects)
    {
        *count = m_scissorCount;
        return;
    }
    const uint32_t n = std::min(*count, m_scissorCount);
    for (uint32_t i = 0; i < n; ++i)
        rects[i] = m_scissors[i];
    *count = n;
}

void Device::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil)
{
    count = std::min(count, kMaxRenderTargets);
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        m_renderTargets[i] = (i < count && views) ? views[i] : nullptr;
    m_renderTargetCount = count;
    m_depthStencil = depthStencil;
    m_framebufferDirty = true;
    m_resourcesDirty = true;
}

void Device::OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil) const
{
    for (uint32_t i = 0; views && i < count; ++i)
    {
        views[i] = i < kMaxRenderTargets ? m_renderTargets[i] : nullptr;
        if (views[i])
            views[i]->AddRef();
    }
    if (depthStencil)
    {
        *depthStencil = m_depthStencil;
        if (m_depthStencil)
            m_depthStencil->AddRef();
    }
}

void Device::OMSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask)
{
    m_blendState = state;
    for (int i = 0; i < 4; ++i)
        m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
}

void Device::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef)
{
    m_depthStencilState = state;
    m_stencilRef = stencilRef;
}

void Device::ClearState()
{
    MakeCurrent();
    m_layout = nullptr;
    IASetVertexBuffers(0, kMaxVertexBuffers, nullptr, nullptr, nullptr);
    IASetIndexBuffer(nullptr, Format::R32_UINT, 0);
    m_topology = PrimitiveTopology::Undefined;
    UseProgram(0);
    SetConstantBuffers(0, kMaxConstantBuffers, nullptr);
    SetShaderResources(0, kMaxShaderResources, nullptr);
    SetSamplers(0, kMaxSamplers, nullptr);
    OMSetRenderTargets(0, nullptr, nullptr);
    OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    OMSetDepthStencilState(nullptr, 0);
    RSSetState(nullptr);
    m_viewportCount = 0;
    m_scissorCount = 0;
}

void Device::Flush()
{
    MakeCurrent();
    glFlush();
}

// ---------------------------------------------------------------------------------------------
// Draw-time application

uint32_t Device::FramebufferFor(RenderTargetView* const* views, uint32_t count, DepthStencilView* depthStencil)
{
    std::array<uint64_t, kMaxRenderTargets + 1> key{};
    bool any = depthStencil != nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        key[i] = views[i] ? views[i]->Id() : 0;
        any = any || views[i];
    }
    key[kMaxRenderTargets] = depthStencil ? depthStencil->Id() : 0;
    if (!any)
        return m_gl->emptyFramebuffer;
    auto it = m_gl->framebuffers.find(key);
    if (it != m_gl->framebuffers.end())
        return it->second;

    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    auto attach = [fbo](GLenum attachment, const View* v) {
        if (v->Layered() || !IsLayeredTarget(v->GlTarget()))
            glNamedFramebufferTexture(fbo, attachment, v->GlTexture(), v->FirstMip());
        else
            glNamedFramebufferTextureLayer(fbo, attachment, v->GlTexture(), v->FirstMip(), v->FirstSlice());
    };
    GLenum drawBuffers[kMaxRenderTargets];
    for (uint32_t i = 0; i < count; ++i)
    {
        drawBuffers[i] = views[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (views[i])
            attach(GL_COLOR_ATTACHMENT0 + i, views[i]);
    }
    if (count)
        glNamedFramebufferDrawBuffers(fbo, count, drawBuffers);
    else
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    glNamedFramebufferReadBuffer(fbo, GL_NONE);
    if (depthStencil)
    {
        const FormatInfo* info = GetFormatInfo(depthStencil->GetResource()->StorageFormat());
        attach(info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depthStencil);
    }
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        m_lastReason = "render targets do not form a complete framebuffer (status " + std::to_string(status) + ")";
    m_gl->framebuffers.emplace(key, fbo);
    return fbo;
}

Device::TargetUse Device::TargetUseOf(const View& view) const
{
    TargetUse use = TargetUse::None;
    auto check = [&](const View* target) {
        if (!target || target->GetResource() != view.GetResource())
            return;
        use = target->Overlaps(view) ? TargetUse::SameSubresources : std::max(use, TargetUse::OtherSubresources);
    };
    for (uint32_t i = 0; i < m_renderTargetCount && use != TargetUse::SameSubresources; ++i)
        check(m_renderTargets[i]);
    if (use != TargetUse::SameSubresources)
        check(m_depthStencil);
    return use;
}

void Device::ApplyFramebuffer()
{
    if (!m_framebufferDirty && m_gl->drawFramebuffer != kUnknownName)
        return;
    const GLuint fbo = FramebufferFor(m_renderTargets, m_renderTargetCount, m_depthStencil);
    if (m_gl->drawFramebuffer != fbo)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        m_gl->drawFramebuffer = fbo;
    }
    m_framebufferDirty = false;
}

void Device::ApplyStates()
{
    Impl& gl = *m_gl;
    const uint64_t blendId = m_blendState ? m_blendState->Id() : 0;
    if (gl.blendState != blendId)
    {
        static const BlendDesc kDefault;
        const BlendDesc& d = m_blendState ? m_blendState->m_desc : kDefault;
        for (GLuint i = 0; i < kMaxRenderTargets; ++i)
        {
            if (d.blendEnable[i])
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            const uint8_t m = d.renderTargetWriteMask[i];
            glColorMaski(i, (m & ColorWrite::Red) != 0, (m & ColorWrite::Green) != 0, (m & ColorWrite::Blue) != 0,
                         (m & ColorWrite::Alpha) != 0);
        }
        glBlendFuncSeparate(ToGl(d.srcBlend), ToGl(d.destBlend), ToGl(d.srcBlendAlpha), ToGl(d.destBlendAlpha));
        glBlendEquationSeparate(ToGl(d.blendOp), ToGl(d.blendOpAlpha));
        if (d.alphaToCoverageEnable)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        gl.blendState = blendId;
    }
    if (std::memcmp(gl.blendFactor, m_blendFactor, sizeof m_blendFactor) != 0)
    {
        glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
        std::memcpy(gl.blendFactor, m_blendFactor, sizeof m_blendFactor);
    }

    const uint64_t depthId = m_depthStencilState ? m_depthStencilState->Id() : 0;
    if (gl.depthStencilState != depthId || gl.stencilRef != m_stencilRef)
    {
        static const DepthStencilDesc kDefault;
        const DepthStencilDesc& d = m_depthStencilState ? m_depthStencilState->m_desc : kDefault;
        if (d.depthEnable)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(d.depthWriteMask == DepthWriteMask::All ? GL_TRUE : GL_FALSE);
        glDepthFunc(ToGl(d.depthFunc));
        if (d.stencilEnable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        const DepthStencilOpDesc* faces[2] = {&d.frontFace, &d.backFace};
        const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
        for (int f = 0; f < 2; ++f)
        {
            glStencilFuncSeparate(glFaces[f], ToGl(faces[f]->stencilFunc), static_cast<GLint>(m_stencilRef),
                                  d.stencilReadMask);
            glStencilOpSeparate(glFaces[f], ToGl(faces[f]->stencilFailOp), ToGl(faces[f]->stencilDepthFailOp),
                                ToGl(faces[f]->stencilPassOp));
        }
        glStencilMask(d.stencilWriteMask);
        gl.depthStencilState = depthId;
        gl.stencilRef = m_stencilRef;
    }

    const uint64_t rasterId = m_rasterizerState ? m_rasterizerState->Id() : 0;
    if (gl.rasterizerState != rasterId)
    {
        static const RasterizerDesc kDefault;
        const RasterizerDesc& d = m_rasterizerState ? m_rasterizerState->m_desc : kDefault;
        glPolygonMode(GL_FRONT_AND_BACK, d.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
        if (d.cullMode == CullMode::None)
            glDisable(GL_CULL_FACE);
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(d.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // Under the upper-left origin GL negates the facing sign, so Direct3D's clockwise front
        // faces are GL_CW here (measured on llvmpipe; the culling test keeps it honest).
        glFrontFace(d.frontCounterClockwise ? GL_CCW : GL_CW);
        const bool bias = d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f;
        if (bias)
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glPolygonOffset(d.slopeScaledDepthBias, static_cast<float>(d.depthBias));
        }
        else
        {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
        if (d.depthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        if (d.scissorEnable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        if (d.antialiasedLineEnable)
            glEnable(GL_LINE_SMOOTH);
        else
            glDisable(GL_LINE_SMOOTH);
        gl.rasterizerState = rasterId;
    }
}

void Device::ApplyInput()
{
    Impl& gl = *m_gl;
    const uint64_t key = m_layout ? m_layout->Id() : 0;
    auto it = gl.vertexArrays.find(key);
    if (it == gl.vertexArrays.end())
    {
        Impl::VertexArray entry;
        glCreateVertexArrays(1, &entry.name);
        if (m_layout)
        {
            for (const InputLayout::Attribute& a : m_layout->Attributes())
            {
                const FormatInfo* info = GetFormatInfo(a.format);
                glEnableVertexArrayAttrib(entry.name, a.location);
                if (info->integer)
                    glVertexArrayAttribIFormat(entry.name, a.location, info->components, info->vertexType, a.offset);
                else
                    glVertexArrayAttribFormat(entry.name, a.location, info->components, info->vertexType,
                                              info->normalized, a.offset);
                glVertexArrayAttribBinding(entry.name, a.location, a.slot);
                // A per-instance step rate of 0 repeats one element for every instance.
                glVertexArrayBindingDivisor(entry.name, a.slot,
                                            a.perInstance ? (a.stepRate ? a.stepRate : 0xFFFFFFFFu) : 0);
            }
        }
        it = gl.vertexArrays.emplace(key, entry).first;
    }
    Impl::VertexArray& vao = it->second;
    if (gl.vertexArray != vao.name)
    {
        glBindVertexArray(vao.name);
        gl.vertexArray = vao.name;
    }
    const uint32_t mask = m_layout ? m_layout->SlotMask() : 0;
    for (uint32_t slot = 0; slot < kMaxVertexBuffers; ++slot)
    {
        if (!(mask & (1u << slot)))
            continue;
        Buffer* b = m_vertexBuffers[slot];
        const uint64_t id = b ? b->Id() : 0;
        if (vao.buffers[slot] != id || vao.strides[slot] != m_strides[slot] || vao.offsets[slot] != m_offsets[slot])
        {
            glVertexArrayVertexBuffer(vao.name, slot, b ? b->GlName() : 0, m_offsets[slot], m_strides[slot]);
            vao.buffers[slot] = id;
            vao.strides[slot] = m_strides[slot];
            vao.offsets[slot] = m_offsets[slot];
        }
    }
    const uint64_t indexId = m_indexBuffer ? m_indexBuffer->Id() : 0;
    if (vao.indexBuffer != indexId)
    {
        glVertexArrayElementBuffer(vao.name, m_indexBuffer ? m_indexBuffer->GlName() : 0);
        vao.indexBuffer = indexId;
    }
}

void Device::ApplyShaderResources()
{
    if (!m_resourcesDirty)
        return;
    Impl& gl = *m_gl;
    const uint32_t end = std::max(m_shaderResourceEnd, gl.samplerEnd);
    bool barrier = false;
    for (uint32_t unit = 0; unit < end; ++unit)
    {
        ShaderResourceView* view = m_shaderResources[unit];
        // Direct3D unbinds a shader input that sees subresources bound for output; GL would
        // sample a feedback loop instead. Other subresources of a target's texture stay bound,
        // behind a barrier that makes earlier draws into them visible.
        const TargetUse use = view ? TargetUseOf(*view) : TargetUse::None;
        if (use == TargetUse::SameSubresources)
        {
            m_shaderResources[unit] = nullptr;
            view = nullptr;
        }
        barrier = barrier || use == TargetUse::OtherSubresources;
        const GLuint texture = view ? view->GlTexture() : 0;
        if (gl.textures[unit] != texture)
        {
            glBindTextureUnit(unit, texture);
            gl.textures[unit] = texture;
        }
        SamplerState* sampler = m_samplers[unit];
        GLuint samplerName = sampler ? sampler->GlName() : 0;
        // Integer and stencil textures are incomplete under linear filtering; their own point
        // sampling applies instead.
        if (view && sampler && FiltersLinearly(sampler->m_desc))
        {
            const FormatInfo* info = GetFormatInfo(view->ViewFormat());
            if (info && (info->integer || info->stencilView))
                samplerName = 0;
        }
        if (gl.samplers[unit] != samplerName)
        {
            glBindSampler(unit, samplerName);
            gl.samplers[unit] = samplerName;
        }
    }
    if (barrier)
        glTextureBarrier();
    // A barrier is needed before every draw while a target's texture is sampled.
    m_resourcesDirty = barrier;
}

bool Device::PrepareDraw()
{
    MakeCurrent();
    if (m_program == 0)
        return false;
    if (m_gl->program != m_program)
    {
        glUseProgram(m_program);
        m_gl->program = m_program;
    }
    ApplyFramebuffer();
    ApplyStates();
    ApplyInput();
    ApplyShaderResources();
    return true;
}

void Device::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    if (PrepareDraw())
        glDrawArrays(ToGl(m_topology), startVertex, vertexCount);
}

void Device::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                           uint32_t startInstance)
{
    if (PrepareDraw())
        glDrawArraysInstancedBaseInstance(ToGl(m_topology), startVertex, vertexCountPerInstance, instanceCount,
                                          startInstance);
}

void Device::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    DrawIndexedInstanced(indexCount, 1, startIndex, baseVertex, 0);
}

void Device::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                  int32_t baseVertex, uint32_t startInstance)
{
    if (!m_indexBuffer || !PrepareDraw())
        return;
    const bool shortIndices = m_indexFormat == Format::R16_UINT;
    const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (shortIndices ? 2 : 4);
    glDrawElementsInstancedBaseVertexBaseInstance(ToGl(m_topology), indexCountPerInstance,
                                                  shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                                  reinterpret_cast<const void*>(offset), instanceCount, baseVertex,
                                                  startInstance);
}

// ---------------------------------------------------------------------------------------------
// Clears, copies, uploads

void Device::ClearRenderTargetView(RenderTargetView* view, const float color[4])
{
    if (!view)
        return;
    MakeCurrent();
    RenderTargetView* views[1] = {view};
    const GLuint fbo = FramebufferFor(views, 1, nullptr);
    // Direct3D clears ignore the scissor and the write masks.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const FormatInfo* info = GetFormatInfo(view->ViewFormat());
    if (info && info->integer)
    {
        const GLuint values[4] = {static_cast<GLuint>(color[0]), static_cast<GLuint>(color[1]),
                                  static_cast<GLuint>(color[2]), static_cast<GLuint>(color[3])};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, 0, values);
    }
    else
    {
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
    }
    m_gl->blendState = kUnknownState;
    m_gl->rasterizerState = kUnknownState;
}

void Device::ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil)
{
    if (!view)
        return;
    MakeCurrent();
    const GLuint fbo = FramebufferFor(nullptr, 0, view);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const bool hasStencil = GetFormatInfo(view->GetResource()->StorageFormat())->stencil;
    const GLint s = stencil;
    if ((clearFlags & ClearFlag::Depth) && (clearFlags & ClearFlag::Stencil) && hasStencil)
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, s);
    else if (clearFlags & ClearFlag::Depth)
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    else if ((clearFlags & ClearFlag::Stencil) && hasStencil)
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    m_gl->depthStencilState = kUnknownState;
    m_gl->rasterizerState = kUnknownState;
}

void Device::UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                               uint32_t rowPitch, uint32_t depthPitch)
{
    Upload(resource, subresource, box, data, rowPitch, depthPitch);
}

Result Device::Upload(Resource* resource, uint32_t subresource, const Box* box, const void* data, uint32_t rowPitch,
                      uint32_t depthPitch)
{
    if (!resource || !data)
        return Fail(kInvalidArg, "UpdateSubresource: no resource or no data");
    MakeCurrent();
    if (resource->Dimension() == ResourceDimension::Buffer)
    {
        const uint32_t size = resource->Width();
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
    if (!ApplyBox(&region, box, target == GL_TEXTURE_1D_ARRAY,
                  resource->Dimension() != ResourceDimension::Texture3D))
    {
        return Fail(kInvalidArg, "UpdateSubresource: box outside the subresource");
    }
    const uint32_t bpt = info->bytesPerTexel;
    if (rowPitch == 0)
        rowPitch = region.width * bpt;
    if (rowPitch < region.width * bpt || rowPitch % bpt != 0)
    {
        return Fail(kInvalidArg, "UpdateSubresource: row pitch " + std::to_string(rowPitch) + " does not fit the rows");
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpt);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, depthPitch && rowPitch ? depthPitch / rowPitch : 0);
    const GLuint name = resource->GlName();
    if (target == GL_TEXTURE_1D)
        glTextureSubImage1D(name, region.level, region.x, region.width, info->glFormat, info->glType, data);
    else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_1D_ARRAY)
        glTextureSubImage2D(name, region.level, region.x, region.y, region.width, region.height, info->glFormat,
                            info->glType, data);
    else
        glTextureSubImage3D(name, region.level, region.x, region.y, region.z, region.width, region.height,
                            region.depth, info->glFormat, info->glType, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    return kOk;
}

void Device::CopyResource(Resource* destination, Resource* source)
{
    if (!destination || !source || destination == source)
        return;
    MakeCurrent();
    if (source->Dimension() == ResourceDimension::Buffer || destination->Dimension() == ResourceDimension::Buffer)
    {
        if (source->Dimension() == destination->Dimension())
            glCopyNamedBufferSubData(source->GlName(), destination->GlName(), 0, 0,
                                     std::min(source->Width(), destination->Width()));
        return;
    }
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
}

void Device::CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                   uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* sourceBox)
{
    if (!destination || !source)
        return;
    MakeCurrent();
    if (source->Dimension() == ResourceDimension::Buffer)
    {
        if (destination->Dimension() != ResourceDimension::Buffer)
            return;
        const uint32_t begin = sourceBox ? sourceBox->left : 0;
        const uint32_t end = sourceBox ? sourceBox->right : source->Width();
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
    to.x += x;
    if (destination->GlTarget() != GL_TEXTURE_1D_ARRAY)
        to.y += y;
    if (destination->Dimension() == ResourceDimension::Texture3D)
        to.z += z;
    glCopyImageSubData(source->GlName(), source->GlTarget(), from.level, from.x, from.y, from.z,
                       destination->GlName(), destination->GlTarget(), to.level, to.x, to.y, to.z, from.width,
                       from.height, from.depth);
}

void Device::GenerateMips(ShaderResourceView* view)
{
    if (!view)
        return;
    MakeCurrent();
    glGenerateTextureMipmap(view->GlTexture());
}

Result Device::ReadSubresource(Resource* resource, uint32_t subresource, std::vector<uint8_t>* data)
{
    if (!resource || !data)
        return Fail(kInvalidArg, "ReadSubresource: nothing to read into");
    MakeCurrent();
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
    const size_t bytes = size_t(r.width) * r.height * r.depth * info->bytesPerTexel;
    data->resize(bytes);
    glFinish();
    glGetTextureSubImage(resource->GlName(), r.level, r.x, r.y, r.z, r.width, r.height, r.depth, info->glFormat,
                         info->glType, static_cast<GLsizei>(bytes), data->data());
    return kOk;
}
} // namespace gpu
