#include "demo/Main.h"

#include "core/Core.h"
#include "core/CoreLog.h"
#include "demo/CameraKey.h"
#include "platform/window/Window.h"

Main* Main::Instance = nullptr;

int Main::Init(platform::Window* window, bool fullscreen)
{
    CoreLog::Init();
    m_window = window;
    m_fullscreen = fullscreen;
    if (fullscreen)
        platform::Window::ShowCursor(false);
    const CoreResult result = Core::Create(window, !fullscreen, &m_core);
    if (result != 0)
        return result;
    Core::Instance = m_core;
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
        m_core->m_swapChain->Present(0, 0);
    }
    return true;
}

int Main::Resize(int width, int height)
{
    if (!m_core || width < 0 || height < 0)
        return 0;
    return m_core->Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void Main::LoadCameraPath(const char* path, std::vector<CameraKey>& out)
{
    CameraKey::LoadFile(path, out);
}

void Main::Destroy()
{
    if (m_core)
    {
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
