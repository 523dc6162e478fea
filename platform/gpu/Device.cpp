// The GPU device: its life cycle (context, GL defaults, the record of GL errors, failure
// injection, forgetting dead objects) and the pipeline bindings it keeps for draw time. The
// other jobs live beside it: DeviceResources, DeviceViews, DeviceStates, DeviceCaches (draw-time
// application), DeviceTransfers.
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/SwapChain.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gpu
{
using namespace detail;

namespace
{
// Shared by every device. An empty function means no hook, and SetFailureHook replaces it.
std::function<bool(const char*)>& FailureHook()
{
    static std::function<bool(const char*)> hook;
    return hook;
}

// The device whose context MakeCurrent last made current, so it can skip the SDL call. A device's
// destructor clears it if it points there.
Device* g_currentDevice = nullptr;
// Raised by the constructor and lowered by the destructor, for LiveDeviceCount.
uint32_t g_liveDevices = 0;

// GL errors reported through the debug output: printed in debug builds, and kept for the
// tests while capturing is on. Calls whose refusal the layer checks itself (storage and views
// the driver may not offer) suspend the record.
struct GlErrorLog
{
    // Set by CaptureGlErrors. Only devices whose InitGl runs while it is on (or debug builds)
    // install the callback.
    bool capture = false;
    // A nesting count raised by CheckedGlCall, so guards can nest.
    int suspended = 0;
    std::vector<std::string> errors;
};

GlErrorLog& ErrorLog()
{
    static GlErrorLog log;
    return log;
}

// Mesa unloads its GL driver when the window's display closes, at the end of the program, and
// what the driver still holds only in its own static data (llvmpipe keeps two blocks from its
// first mipmap generation) is then unreachable: the leak check at exit reports it, from a module
// it can no longer name. Each loaded driver ("*_dri.so") stays loaded to the end of the process
// instead, as in a program that never closes its display.
void KeepGlDriversLoaded()
{
    // Collects every loaded module whose name ends in "_dri.so". The name must be longer than the
    // suffix, so a bare "_dri.so" is not taken.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::string suffix = "_dri.so";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD only reopens modules already loaded. With RTLD_NODELETE, and the handle never
    // closed, they stay until the process ends.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void GLAPIENTRY DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                              const GLchar* message, const void* user)
{
    // Only messages of error type are printed or kept; other debug messages are dropped.
    if (type != GL_DEBUG_TYPE_ERROR)
        return;
    GlErrorLog& log = ErrorLog();
    if (log.suspended > 0)
        return;
#ifndef NDEBUG
    std::fprintf(stderr, "GL error: %s\n", message);
#endif
    constexpr size_t kMaxKept = 64; // a test that floods the log fails on the first ones
    // The message is copied with the given length when that is non-negative, else up to its
    // terminator.
    if (log.capture && log.errors.size() < kMaxKept)
        log.errors.emplace_back(message, length >= 0 ? size_t(length) : std::strlen(message));
}
} // namespace

namespace detail
{
CheckedGlCall::CheckedGlCall()
{
    // Reading the error flag clears any pending error, so the caller's own check after the call
    // sees only that call's error.
    glGetError();
    ++ErrorLog().suspended;
}

CheckedGlCall::~CheckedGlCall()
{
    --ErrorLog().suspended;
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Life cycle

Device::Device(SDL_Window* window, void* context)
    : Object(nullptr), m_window(window), m_context(context), m_gl(new Impl)
{
    // Starts the shadow state as unknown. InitGl forgets again after its own raw GL calls.
    m_gl->Forget();
    ++g_liveDevices;
}

uint32_t Device::LiveDeviceCount()
{
    return g_liveDevices;
}

Device::~Device()
{
    // MakeCurrent comes before the deletions so they reach this device's context. The context
    // itself is deleted last, after the GL objects it holds.
    --g_liveDevices;
    MakeCurrent();
    for (auto& entry : m_gl->framebuffers)
        glDeleteFramebuffers(1, &entry.second);
    for (auto& entry : m_gl->vertexArrays)
        glDeleteVertexArrays(1, &entry.second.name);
    glDeleteFramebuffers(1, &m_gl->emptyFramebuffer);
    m_gl->atlas.Release();
    m_gl->mips.Release();
    m_gl->compare.Release();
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
    // Both outputs are nulled before any check, so every failure path leaves them null.
    if (device)
        *device = nullptr;
    if (swapChain)
        *swapChain = nullptr;
    if (!window || !device || !swapChain)
        return fail(kInvalidArg, "a window, a device and a swap-chain pointer are needed");
    // Calls the hook directly, since no device exists yet to record the reason.
    if (FailureHook() && FailureHook()("CreateDeviceAndSwapChain"))
        return fail(kFail, "failure injected by a test");

    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return fail(kFail, std::string("cannot create the OpenGL context: ") + SDL_GetError() +
                               " (the show needs OpenGL 4.5 core)");
    SDL_GL_MakeCurrent(window, context);
    // Runs after the context is current, when the driver module is loaded.
    KeepGlDriversLoaded();
    // epoxy reports 4.5 as 45. The context is deleted here because no Device owns it yet.
    if (epoxy_gl_version() < 45)
    {
        SDL_GL_DeleteContext(context);
        return fail(kFail, "OpenGL 4.5 is needed, the driver offers " + std::to_string(epoxy_gl_version()));
    }
    Device* d = new Device(window, context);
    // SDL_GL_MakeCurrent was called directly above, so the new device is already current.
    g_currentDevice = d;
    d->InitGl();

    SwapChain* chain = nullptr;
    Result r = SwapChain::Create(d, window, desc, &chain);
    if (Failed(r))
    {
        // The reason is copied before Release, which may destroy the device and its m_lastReason
        // with it.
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
    // In release builds debug output is on only when capturing was on at creation.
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
    // Cube maps filter across face edges rather than clamping at each face.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Indexed strips restart at the all-ones index, as they do in Direct3D.
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    // One-byte alignment lets tightly packed rows of any width upload and read back without
    // padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_gl->maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &m_gl->max3DTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &m_gl->maxArrayLayers);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Renderers named llvmpipe or softpipe count as software, and the layer atlas is set up for
    // them.
    const bool software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    m_gl->atlas.Init(software, m_gl->maxTextureSize);
    // Bound when no render target is: complete, but every draw into it is discarded.
    glCreateFramebuffers(1, &m_gl->emptyFramebuffer);
    // Without attachments a framebuffer needs a default size to be complete; 1x1 suffices.
    glNamedFramebufferParameteri(m_gl->emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    glNamedFramebufferParameteri(m_gl->emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    m_gl->Forget();
}

void Device::MakeCurrent()
{
    // Skips the SDL call when this device is already current.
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
    // Swapping hands over the kept errors and leaves the log empty.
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
        // Recorded like a real failure, so LastReason and LastFailure report it.
        m_lastReason = std::string(call) + ": failure injected by a test";
        m_lastFailure = kFail;
        return true;
    }
    return false;
}

Result Device::Fail(Result code, const std::string& reason)
{
    m_lastReason = reason;
    m_lastFailure = code;
    return code;
}

void Device::SetLayerHooks(uint32_t glProgram, bool hooked)
{
    if (hooked)
        m_gl->atlas.AddProgram(glProgram);
    else
        m_gl->atlas.ForgetProgram(glProgram);
}

void Device::InvalidateStateCache()
{
    m_gl->Forget();
    m_framebufferDirty = true;
    m_resourcesDirty = true;
}

void Device::ForgetRasterizerState()
{
    // kUnknownState makes the next draw apply the rasterizer state again.
    m_gl->rasterizerState = kUnknownState;
}

void Device::Forget(Object* object)
{
    const uint64_t id = object->Id();
    bool isView = false;
    // Every binding slot that points at the dying object is cleared. Targets dirty the
    // framebuffer, and views and samplers dirty the resources, so the next draw rebinds.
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
        m_gl->atlas.ForgetView(id);
        for (auto it = m_gl->framebuffers.begin(); it != m_gl->framebuffers.end();)
        {
            // Cached framebuffers are keyed by the ids of the views they attach. Any that holds
            // the dead view is deleted, and if it was the draw framebuffer the shadow becomes
            // unknown so the next one is bound anew.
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
    // Vertex arrays are keyed by object id, so only a dying object that owns one has an entry
    // here.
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
// Pipeline bindings

void Device::IASetInputLayout(InputLayout* layout)
{
    m_layout = layout;
}

void Device::IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                const uint32_t* offsets)
{
    // Writes stop at kMaxVertexBuffers: startSlot = kMaxVertexBuffers - 1 with count 3 sets one
    // slot. Null arrays give null buffers and zero strides and offsets.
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
    // glUseProgram is issued only when the program differs from the shadow.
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
        // A null buffer binds name 0. The GL call is skipped when the slot already holds that
        // name.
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
        // Only grows; clearing units with null views never lowers it.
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
    // Counts above kMaxViewports are cut to kMaxViewports.
    count = std::min(count, kMaxViewports);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Viewport& v = viewports[i];
        const Viewport& old = m_viewports[i];
        // The GL calls are skipped only when the shadow is known, the slot was within the previous
        // count and the bytes are equal.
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
    // With 2 bound and *count 4, two are copied, entries 2 and 3 are zeroed and *count becomes 2.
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
        // A Direct3D rectangle becomes x, y, width and height. Inverted edges give size 0: left
        // 10, right 5 makes width 0. Unlike viewports, scissors are always sent.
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
    // Entries past the bound count are left as they were, not zeroed.
    const uint32_t n = std::min(*count, m_scissorCount);
    for (uint32_t i = 0; i < n; ++i)
        rects[i] = m_scissors[i];
    *count = n;
}

void Device::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil)
{
    count = std::min(count, kMaxRenderTargets);
    // Every slot past count is nulled, so targets from an earlier, larger set do not linger.
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        m_renderTargets[i] = (i < count && views) ? views[i] : nullptr;
    m_renderTargetCount = count;
    m_depthStencil = depthStencil;
    m_framebufferDirty = true;
    // Resources turn dirty too: a shader input that reads a subresource bound as a target is
    // unbound at draw time, so a new target set can change those bindings.
    m_resourcesDirty = true;
}

void Device::OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil) const
{
    for (uint32_t i = 0; views && i < count; ++i)
    {
        // Slots past kMaxRenderTargets return null. Each view returned gets a reference the caller
        // must release.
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
    // A null blend factor means all ones.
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
    // Made current first, because UseProgram and SetConstantBuffers below issue GL calls.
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
    // Only the counts are reset; the GL viewports and scissors stay as they were.
    m_viewportCount = 0;
    m_scissorCount = 0;
}

void Device::Flush()
{
    MakeCurrent();
    glFlush();
}
} // namespace gpu
