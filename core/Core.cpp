/*
 * Wraps the GPU device and swap chain, and keeps the window-sized objects that are built and
 * released together: the back buffer, its render-target view, and a depth texture with
 * depth-stencil and shader-resource views. Create builds a Core through MakeObject, which runs
 * Init and releases the object on failure. Init creates the device and swap chain, then calls
 * CreateSizeDependent; Resize calls it again after ReleaseSizeDependent and ResizeBuffers. The
 * push and pop methods only move the current-view pointers, and ApplyRenderTargets binds them.
 * DeferClear keeps one pending clear, with references, until ApplyDeferredClears issues it.
 */
#include "core/Core.h"

#include "core/CoreLog.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/CoreTexture3D.h"
#include "platform/window/Window.h"

#include <new>
#include <utility>

// Nothing here sets it; Destroy clears it only when it points at the object being destroyed.
Core* Core::Instance = nullptr;

namespace
{
// Result codes are logged with %x, which expects an unsigned argument.
unsigned Hex(gpu::Result r)
{
    return static_cast<unsigned>(r);
}

// Runs an object's initialisation and hands the object out only when it succeeds.
template <typename T, typename InitFn>
CoreResult MakeObject(T** out, InitFn init)
{
    // nothrow new yields null instead of throwing, so a failed allocation becomes the OutOfMemory
    // code.
    T* object = new (std::nothrow) T();
    if (!object)
    {
        *out = nullptr;
        return CoreResultCode::OutOfMemory;
    }
    const CoreResult result = init(object);
    if (result != 0)
    {
        // The object is handed back through Release rather than delete, and *out is nulled, so on
        // failure the caller holds no partly set-up object.
        object->Release();
        *out = nullptr;
        return result;
    }
    *out = object;
    return 0;
}
} // namespace

CoreResult Core::Create(platform::Window* window, bool windowed, Core** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](Core* core) { return core->Init(window, windowed); });
}

CoreResult Core::Init(platform::Window* window, bool windowed)
{
    // Without a window the size stays 0 x 0 and the device is created with no window handle.
    int width = 0, height = 0;
    if (window)
        window->GetClientSize(&width, &height);
    m_currentRenderTargetView = nullptr;
    m_currentDepthStencilView = nullptr;
    CoreLog::Info("Initializing Direct3D10.");

    gpu::SwapChainDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.format = gpu::Format::R8G8B8A8_UNORM_SRGB;
    desc.bufferCount = 1;
    desc.windowed = windowed;
    desc.flags = gpu::SwapChainFlag::AllowModeSwitch;
    std::string reason;
    const gpu::Result hr = gpu::Device::CreateDeviceAndSwapChain(window ? window->Handle() : nullptr, desc,
                                                                 m_device.Put(), m_swapChain.Put(), &reason);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create the device and swap chain!, HRESULT = %x", Hex(hr));
        CoreLog::Info("%s", reason.c_str());
        // Only the device's out-of-memory result is told apart; every other failure becomes
        // DeviceFailure.
        return hr == gpu::kOutOfMemory ? CoreResultCode::OutOfMemory : CoreResultCode::DeviceFailure;
    }
    CoreResult result = CreateSizeDependent(desc.width, desc.height);
    if (result != 0)
    {
        // Memory that ran out is told apart: the caller knows the size and where it came from.
        if (m_device->LastFailure() == gpu::kOutOfMemory)
            result = CoreResultCode::OutOfMemory;
        // The targets go now, in Destroy's order, rather than with the release that follows.
        Destroy();
        return result;
    }
    return 0;
}

CoreResult Core::CreateSizeDependent(uint32_t width, uint32_t height)
{
    gpu::Ref<gpu::Texture2D> buffer;
    // Buffer 0 is the only one: bufferCount is 1 at creation and at ResizeBuffers.
    gpu::Result hr = m_swapChain->GetBuffer(0, buffer.Put());
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not get the backbuffer from the swap chain!, HRESULT = %x", Hex(hr));
        return CoreResultCode::DeviceFailure;
    }
    // The wrapper takes a reference of its own; the swap chain's goes with buffer.
    CoreResult result = CreateTexture2DFromResource(buffer, m_backBuffer.Put());
    // Each step runs only when all the earlier ones succeeded; the first nonzero code is returned
    // after everything built so far is released.
    if (result == 0)
        result = m_backBuffer->CreateRenderTargetView(nullptr, m_defaultRenderTargetView.Put());
    if (result == 0)
        result = CreateTexture2D(nullptr, width, height, 1, 1, gpu::Format::R32_TYPELESS, 0, 0, gpu::Usage::Default,
                                 gpu::Bind::DepthStencil | gpu::Bind::ShaderResource, 1, 0, m_depthTexture.Put());
    if (result != 0)
    {
        ReleaseSizeDependent();
        return result;
    }
    // The current pointers must be set to the new defaults, because the views they held were
    // released with the previous targets.
    m_currentRenderTargetView = m_defaultRenderTargetView;

    gpu::DepthStencilViewDesc dsv;
    dsv.format = gpu::Format::D32_FLOAT;
    dsv.viewDimension = gpu::DsvDimension::Texture2D;
    dsv.mipSlice = 0;
    hr = m_device->CreateDepthStencilView(m_depthTexture->m_texture, &dsv, m_defaultDepthStencilView.Put());
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create DepthStencilView, HRESULT = %x", Hex(hr));
        ReleaseSizeDependent();
        return CoreResultCode::DeviceFailure;
    }
    m_currentDepthStencilView = m_defaultDepthStencilView;

    gpu::ShaderResourceViewDesc srv;
    srv.format = gpu::Format::R32_FLOAT;
    srv.viewDimension = gpu::SrvDimension::Texture2D;
    srv.mostDetailedMip = 0;
    srv.mipLevels = 1;
    hr = m_device->CreateShaderResourceView(m_depthTexture->m_texture, &srv, m_depthShaderResourceView.Put());
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Could not create Shader Resource View, HRESULT = %x", Hex(hr));
        ReleaseSizeDependent();
        return CoreResultCode::DeviceFailure;
    }
    // Binds the fresh defaults so drawing goes into the new back buffer and depth texture.
    m_device->OMSetRenderTargets(1, &m_currentRenderTargetView, m_currentDepthStencilView);
    return 0;
}

void Core::ReleaseSizeDependent()
{
    // Its references go with the views they may hold, and before the device. Each view goes
    // before the texture it sees.
    m_deferredClear = DeferredClear();
    // Current pointers are borrowed but still refer to the released defaults, so they are nulled
    // alongside them.
    m_defaultRenderTargetView = nullptr;
    m_currentRenderTargetView = nullptr;
    m_defaultDepthStencilView = nullptr;
    m_currentDepthStencilView = nullptr;
    m_backBuffer = nullptr;
    m_depthShaderResourceView = nullptr;
    m_depthTexture = nullptr;
}

CoreResult Core::Resize(uint32_t width, uint32_t height)
{
    // A window with no area has nothing to render into: keep the targets until it has one.
    if (width == 0 || height == 0)
        return 0;
    // A Resize before a successful Init, or after Destroy, finds no swap chain.
    if (!m_swapChain)
        return CoreResultCode::DeviceFailure;
    gpu::SwapChainDesc desc;
    // Only the flags are taken from the current description, so the mode-switch permission set at
    // creation carries over to the new buffers.
    m_swapChain->GetDesc(&desc);
    ReleaseSizeDependent();
    // Every view was dropped and the targets are unbound first, so no reference to the back buffer
    // remains while its buffers are resized.
    m_device->OMSetRenderTargets(0, nullptr, nullptr);
    const gpu::Result hr = m_swapChain->ResizeBuffers(1, width, height, gpu::Format::R8G8B8A8_UNORM_SRGB, desc.flags);
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Backbuffer resize error!, HRESULT = %x", Hex(hr));
        // The size-dependent objects stay released, so no back buffer exists until a later Resize
        // succeeds.
        return CoreResultCode::DeviceFailure;
    }
    return CreateSizeDependent(width, height);
}

void Core::Destroy()
{
    // Destroy also runs after a failed Init, when the device or swap chain may not exist, so each
    // step checks for them first.
    if (m_device)
        m_device->OMSetRenderTargets(0, nullptr, nullptr);
    ReleaseSizeDependent();
    // A swap chain is released in windowed mode, so full screen is left first.
    if (m_swapChain)
        m_swapChain->SetFullscreenState(false);
    // The swap chain before the device it presents with.
    m_swapChain = nullptr;
    m_device = nullptr;
    m_viewportStack.clear();
    m_viewportCountStack.clear();
    if (Instance == this)
        Instance = nullptr;
}

CoreTexture2D* Core::GetBackBuffer()
{
    // Adds the caller's reference, as the header promises; a null back buffer is returned with
    // nothing added.
    if (m_backBuffer)
        m_backBuffer->AddRef();
    return m_backBuffer;
}

void Core::PushRenderTarget(gpu::RenderTargetView* view)
{
    // Pushing the view already current stores nothing. For example, from the default D, pushing A
    // and then A again leaves the stack as [D], so the first pop already returns to D.
    if (view != m_currentRenderTargetView)
        m_renderTargetStack.push_back(m_currentRenderTargetView);
    m_currentRenderTargetView = view;
}

void Core::PushDepthStencil(gpu::DepthStencilView* view)
{
    // The default view stands implicitly at the bottom of this stack.
    if (m_currentDepthStencilView != m_defaultDepthStencilView)
        m_depthStencilStack.push_back(m_currentDepthStencilView);
    m_currentDepthStencilView = view;
}

void Core::ApplyRenderTargets()
{
    // Nothing reaches the device between pushes and pops until this call, so callers apply after
    // changing either stack.
    m_device->OMSetRenderTargets(1, &m_currentRenderTargetView, m_currentDepthStencilView);
}

void Core::PopRenderTarget()
{
    // An empty stack means the current view was the bottom one, so a pop falls back to the default
    // instead of failing.
    if (m_renderTargetStack.empty())
    {
        m_currentRenderTargetView = m_defaultRenderTargetView;
        return;
    }
    m_currentRenderTargetView = m_renderTargetStack.back();
    m_renderTargetStack.pop_back();
}

void Core::PopDepthStencil()
{
    if (m_depthStencilStack.empty())
    {
        m_currentDepthStencilView = m_defaultDepthStencilView;
        return;
    }
    m_currentDepthStencilView = m_depthStencilStack.back();
    m_depthStencilStack.pop_back();
}

void Core::SaveViewports()
{
    uint32_t count = 0;
    // The first call with a null array asks only for the count; the second call fills the array.
    m_device->RSGetViewports(&count, nullptr);
    // At least one element is allocated, so a count of 0 still gives a non-null array; the count
    // saved stays 0.
    std::unique_ptr<gpu::Viewport[]> viewports(new gpu::Viewport[count ? count : 1]);
    m_device->RSGetViewports(&count, viewports.get());
    m_viewportStack.push_back(std::move(viewports));
    // The two stacks are pushed and popped together, so the entries at the same index describe the
    // same save.
    m_viewportCountStack.push_back(count);
}

void Core::RestoreViewports()
{
    if (m_viewportStack.empty())
    {
        CoreLog::Info("Vieport restore without any save before!");
        return;
    }
    // Saves nest: each restore applies the latest save still on the stack and removes it.
    m_device->RSSetViewports(m_viewportCountStack.back(), m_viewportStack.back().get());
    m_viewportStack.pop_back();
    m_viewportCountStack.pop_back();
}

void Core::DeferClear(gpu::RenderTargetView* target, const float color[4], gpu::DepthStencilView* depthStencil,
                      float depth)
{
    // The references keep the views alive until the apply, whatever happens to their owners.
    m_deferredClear.target = gpu::Ref<gpu::RenderTargetView>::Share(target);
    for (int i = 0; i < 4; ++i)
        m_deferredClear.color[i] = color[i];
    m_deferredClear.depthStencil = gpu::Ref<gpu::DepthStencilView>::Share(depthStencil);
    m_deferredClear.depth = depth;
}

void Core::ApplyDeferredClears()
{
    // The pending clear is moved out and the member reset before anything is issued, so each
    // deferral is cleared once, and its references go when clear leaves scope.
    DeferredClear clear = std::move(m_deferredClear);
    m_deferredClear = DeferredClear();
    if (clear.target)
        m_device->ClearRenderTargetView(clear.target, clear.color);
    if (clear.depthStencil)
        m_device->ClearDepthStencilView(clear.depthStencil, gpu::ClearFlag::Depth, clear.depth, 0);
}

CoreResult Core::CreateTexture2D(const void* const* sliceData, uint32_t width, uint32_t height, uint32_t arraySize,
                                 uint32_t mipLevels, gpu::Format format, uint32_t cpuAccessFlags, uint32_t miscFlags,
                                 gpu::Usage usage, uint32_t bindFlags, uint32_t sampleCount, uint32_t sampleQuality,
                                 CoreTexture2D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](CoreTexture2D* t) {
        return t->Init(this, sliceData, width, height, arraySize, mipLevels, format, cpuAccessFlags, miscFlags, usage,
                       bindFlags, sampleCount, sampleQuality);
    });
}

CoreResult Core::CreateTexture2DArray(const std::vector<std::istream*>& streams, CoreTexture2D** out,
                                      const std::vector<std::string>* names)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](CoreTexture2D* t) { return t->InitFromStreams(this, streams, names); });
}

CoreResult Core::CreateTexture2DFromStream(std::istream& in, bool srgb, CoreTexture2D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    // The static factories pass the shared Instance, so it must be set before they are called.
    return MakeObject(out, [&](CoreTexture2D* t) { return t->InitFromStream(Instance, in, srgb); });
}

CoreResult Core::CreateTexture2DFromImage(CoreTexture2D::Image& image, bool srgb, CoreTexture2D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](CoreTexture2D* t) { return t->InitFromImage(Instance, image, srgb); });
}

CoreResult Core::CreateTexture2DFromResource(gpu::Texture2D* texture, CoreTexture2D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    // CreateSizeDependent wraps the swap chain's back buffer through this factory.
    return MakeObject(out, [&](CoreTexture2D* t) { return t->InitFromResource(this, texture); });
}

CoreResult Core::CreateTexture1D(const void* const* data, uint32_t width, gpu::Format format, CoreTexture1D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](CoreTexture1D* t) { return t->Init(this, data, width, format); });
}

CoreResult Core::CreateTexture3D(uint32_t width, uint32_t height, uint32_t depth, gpu::Format format,
                                 CoreTexture3D** out)
{
    if (!out)
        return CoreResultCode::InvalidParameter;
    return MakeObject(out, [&](CoreTexture3D* t) { return t->Init(this, width, height, depth, format); });
}
