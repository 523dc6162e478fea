#include "demo/Main.h"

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
    return 0;
}

bool Main::Frame(float dt, float totalTime, bool windowActive)
{
    if (windowActive && m_window && m_window->IsKeyDown(platform::KeyEscape))
        return false;
    return true;
}

int Main::Resize(int width, int height)
{
    return 0;
}

void Main::LoadCameraPath(const char* path, std::vector<CameraKey>& out)
{
    CameraKey::LoadFile(path, out);
}

void Main::Destroy()
{
    if (m_fullscreen)
    {
        if (m_window)
            m_window->SetFullscreen(false);
        platform::Window::ShowCursor(true);
    }
    CoreLog::Stop();
}
