/*
 * Brings the engine up with an HDR renderer, runs each frame and brings it down again. Init
 * creates the device core, publishes it in Core::Instance and Effect::EngineCore, and then builds
 * the HDR renderer; Frame and Render only draw once that renderer has a scene target. Destroy
 * undoes Init in reverse, freeing the renderer before releasing the core.
 */
#include "demo/Main.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/Effect.h"
#include "demo/CameraKey.h"
#include "effects/screen/HDRRenderer.h"
#include "platform/window/Window.h"

Main* Main::Instance = nullptr;

int Main::Init(platform::Window* window, bool fullscreen)
{
    CoreLog::Init();
    m_window = window;
    m_fullscreen = fullscreen;
    if (fullscreen)
        platform::Window::ShowCursor(false);
    // The core is windowed exactly when the show is not fullscreen; its own failure code is
    // returned unchanged.
    const CoreResult result = Core::Create(window, !fullscreen, &m_core);
    if (result != 0)
        return result;
    Core::Instance = m_core;
    Effect::EngineCore = m_core;
    try
    {
        m_hdrRenderer = new HDRRenderer(m_core);
    }
    catch (CoreExc e)
    {
        CoreLog::Info("%s", e.what());
        // A renderer that cannot be built is reported as 8, kept distinct from the device codes
        // returned above.
        return 8;
    }
    m_hdrRenderer->Exposure = 0.8f;
    Effect::SetClipPlane(Vec3(0.0f, 1.0f, 0.0f), 100000.0f);
    return 0;
}

bool Main::Frame(float dt, float totalTime, bool windowActive)
{
    if (windowActive && m_window && m_window->IsKeyDown(platform::KeyEscape))
        return false;
    if (m_core)
    {
        const float background[4] = {0.0f, 0.125f, 0.3f, 1.0f};
        m_core->m_device->ClearRenderTargetView(m_core->m_defaultRenderTargetView, background);
        m_core->m_device->ClearDepthStencilView(m_core->m_defaultDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
        Render(dt, totalTime);
        m_core->m_swapChain->Present(0, 0);
    }
    return true;
}

void Main::Render(float dt, float totalTime)
{
    if (!m_hdrRenderer || !m_hdrRenderer->m_scene)
        return;
    m_hdrRenderer->BeginScene();
    // No scene is drawn yet: the scene target shows the background colour.
    const float background[4] = {0.0f, 0.125f, 0.3f, 1.0f};
    m_core->m_device->ClearRenderTargetView(m_hdrRenderer->m_scene->m_renderTargetView, background);
    gpu::RenderTargetView* backBuffer = m_core->m_defaultRenderTargetView;
    // The extra reference keeps the back buffer's view alive through the post chain and
    // PopRenderTarget, and it is dropped only after them.
    backBuffer->AddRef();
    m_hdrRenderer->Downscale();
    m_hdrRenderer->Bloom();
    m_hdrRenderer->MeasureLuminance(dt);
    m_hdrRenderer->ToneMap(backBuffer);
    // The viewport saved by the HDR renderer is put back before the render target is popped.
    m_core->m_device->RSSetViewports(1, &m_hdrRenderer->m_savedViewport);
    m_core->PopRenderTarget();
    backBuffer->Release();
}

int Main::Resize(int width, int height)
{
    // Negative sizes are ignored, but a zero size still passes through to the resize steps.
    if (!m_core || width < 0 || height < 0)
        return 0;
    const gpu::Viewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    m_core->m_device->RSSetViewports(1, &viewport);
    int hdrResult = 0;
    if (m_hdrRenderer)
    {
        // A failed rebuild at the new size is reported like a failed back-buffer resize; the
        // other steps of the resize still run.
        try
        {
            m_hdrRenderer->Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        }
        catch (CoreExc e)
        {
            CoreLog::Info("%s", e.what());
            hdrResult = 8;
        }
    }
    const int result = m_core->Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // The core's failure takes precedence: if the core returns a non-zero code, that code is
    // returned; if the core succeeds but the renderer threw, the result is 8.
    return result != 0 ? result : hdrResult;
}

void Main::LoadCameraPath(const char* path, std::vector<CameraKey>& out)
{
    CameraKey::LoadFile(path, out);
}

void Main::Destroy()
{
    // The renderer is deleted while the core it was made with still exists.
    delete m_hdrRenderer;
    m_hdrRenderer = nullptr;
    if (m_core)
    {
        // Core::Instance is cleared before the release so that nothing reaches a released core
        // through it.
        Core::Instance = nullptr;
        m_core->Release();
        m_core = nullptr;
    }
    if (m_fullscreen)
    {
        if (m_window)
            m_window->SetFullscreen(false);
        platform::Window::ShowCursor(true);
    }
    CoreLog::Stop();
}
