// The engine's device object: the GPU device and swap chain for the window, the back buffer
// with its render-target view, a depth texture of the back buffer's size (depth-stencil and
// shader-resource views), push/pop stacks of the current render-target and depth-stencil views,
// a stack of saved viewport sets, and the texture factories.
#pragma once

#include "core/CoreResult.h"
#include "core/ICoreBase.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"
#include "platform/gpu/SwapChain.h"

#include <istream>
#include <memory>
#include <vector>

namespace platform
{
class Window;
}
class CoreTexture1D;
class CoreTexture2D;
class CoreTexture3D;

class Core : public ICoreBase
{
public:
    // The Core the stream factory (and the texture cache) use; set by the director.
    static Core* Instance;

    Core() = default;

    // null out: 5; the object cannot be allocated: 7; Init's code when it fails (the Core is then
    // released and *out is null): 7 as well when the device ran out of memory for the swap chain
    // or the window-sized targets.
    static CoreResult Create(platform::Window* window, bool windowed, Core** out);
    CoreResult Init(platform::Window* window, bool windowed);
    // Rebuilds the back buffer and the depth objects at the new size. A zero width or height
    // (a minimised or collapsed window) keeps the current objects and returns 0.
    CoreResult Resize(uint32_t width, uint32_t height);

    // The back buffer with a reference added (null when there is none); the caller releases it.
    CoreTexture2D* GetBackBuffer();

    // The stacks bind nothing: ApplyRenderTargets binds the current views.
    void PushRenderTarget(gpu::RenderTargetView* view);
    void PushDepthStencil(gpu::DepthStencilView* view);
    void ApplyRenderTargets();
    void PopRenderTarget();
    void PopDepthStencil();
    void SaveViewports();
    void RestoreViewports();

    // A clear of a target and a depth (either may be null) held back until ApplyDeferredClears,
    // which the pass that first draws into them calls once it has bound them: the renderer then
    // clears each tile as that pass begins it rather than in a sweep over the targets of its
    // own. A second deferral before the apply replaces the first. The caller sees to it that
    // nothing reads or writes the views in between by other means than such a pass.
    void DeferClear(gpu::RenderTargetView* target, const float color[4], gpu::DepthStencilView* depthStencil,
                    float depth);
    // Issues the deferred clear, if any, and forgets it.
    void ApplyDeferredClears();

    // Texture factories: on success the caller owns one reference; on failure *out is null.
    CoreResult CreateTexture2D(const void* const* sliceData, uint32_t width, uint32_t height, uint32_t arraySize,
                               uint32_t mipLevels, gpu::Format format, uint32_t cpuAccessFlags, uint32_t miscFlags,
                               gpu::Usage usage, uint32_t bindFlags, uint32_t sampleCount, uint32_t sampleQuality,
                               CoreTexture2D** out);
    // names: see CoreTexture2D::InitFromStreams.
    CoreResult CreateTexture2DArray(const std::vector<std::istream*>& streams, CoreTexture2D** out,
                                    const std::vector<std::string>* names = nullptr);
    static CoreResult CreateTexture2DFromStream(std::istream& in, bool srgb, CoreTexture2D** out);
    // The same from an image decoded before; its pixels are taken.
    static CoreResult CreateTexture2DFromImage(CoreTexture2D::Image& image, bool srgb, CoreTexture2D** out);
    CoreResult CreateTexture2DFromResource(gpu::Texture2D* texture, CoreTexture2D** out);
    CoreResult CreateTexture1D(const void* const* data, uint32_t width, gpu::Format format, CoreTexture1D** out);
    CoreResult CreateTexture3D(uint32_t width, uint32_t height, uint32_t depth, gpu::Format format,
                               CoreTexture3D** out);

    // Read directly by the renderers; the owned ones read as raw pointers where they are passed.
    // Destroy releases them in an order of its own (views, then textures, then the swap chain
    // and the device), not in the order they stand here.
    gpu::Ref<gpu::Device> m_device;
    gpu::Ref<gpu::SwapChain> m_swapChain;
    gpu::Ref<CoreTexture2D> m_backBuffer;
    gpu::Ref<gpu::RenderTargetView> m_defaultRenderTargetView;
    gpu::RenderTargetView* m_currentRenderTargetView = nullptr; // borrowed
    std::vector<gpu::RenderTargetView*> m_renderTargetStack;    // borrowed
    gpu::Ref<CoreTexture2D> m_depthTexture;
    gpu::Ref<gpu::DepthStencilView> m_defaultDepthStencilView;
    gpu::DepthStencilView* m_currentDepthStencilView = nullptr; // borrowed
    std::vector<gpu::DepthStencilView*> m_depthStencilStack;    // borrowed
    gpu::Ref<gpu::ShaderResourceView> m_depthShaderResourceView;
    std::vector<uint32_t> m_viewportCountStack;
    std::vector<std::unique_ptr<gpu::Viewport[]>> m_viewportStack;

protected:
    void Destroy() override;

    struct DeferredClear
    {
        gpu::Ref<gpu::RenderTargetView> target;
        float color[4] = {};
        gpu::Ref<gpu::DepthStencilView> depthStencil;
        float depth = 1.0f;
    };
    DeferredClear m_deferredClear;

private:
    CoreResult CreateSizeDependent(uint32_t width, uint32_t height);
    void ReleaseSizeDependent();
};
