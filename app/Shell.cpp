#include "app/Shell.h"

#include "app/Config.h"
#include "app/MainLoop.h"
#include "demo/Main.h"
#include "platform/window/Clock.h"
#include "platform/window/MessageBox.h"

#include <cstdio>
#include <string>

std::unique_ptr<platform::Window> InitWindow(bool* fullscreen)
{
    Config config = LoadConfig("config.txt");
    *fullscreen = config.fullscreen != 0;
    std::string error;
    auto window = platform::Window::Create("Vesk", config.width, config.height, *fullscreen, &error);
    if (!window)
        std::fprintf(stderr, "Vesk: %s\n", error.c_str());
    return window;
}

int InitEngine(platform::Window* window, bool fullscreen)
{
    Main::Instance = new Main();
    int result = Main::Instance->Init(window, fullscreen);
    if (result != 0)
    {
        Main::Instance->Release();
        Main::Instance = nullptr;
        return result;
    }
    return 0;
}

int RunShell()
{
    bool fullscreen = false;
    std::unique_ptr<platform::Window> window = InitWindow(&fullscreen);
    if (!window)
        return 1;

    if (InitEngine(window.get(), fullscreen) != 0)
    {
        platform::ShowMessageBox(window.get(), "Error", "Engine initialization failed!",
                                 platform::MessageBoxKind::Error);
        return -1;
    }

    platform::Window* w = window.get();
    MainLoop::Host host;
    host.pollEvent = [w](platform::WindowEvent* e) { return w->PollEvent(e); };
    host.counter = [] { return platform::PerformanceCounter(); };
    host.frequency = platform::PerformanceFrequency();
    host.isActive = [w] { return w->IsActive(); };
    host.clientSize = [w](int* width, int* height) { w->GetClientSize(width, height); };
    host.reportResizeFailure = [w] {
        platform::ShowMessageBox(w, "Error", "Backbuffer resize failed!", platform::MessageBoxKind::Error);
    };
    MainLoop::Target target;
    target.frame = [](float dt, float total, bool active) { return Main::Instance->Frame(dt, total, active); };
    target.resize = [](int width, int height) { return Main::Instance->Resize(width, height); };

    MainLoop loop(std::move(host), std::move(target));
    loop.Run();

    Main::Instance->Release();
    Main::Instance = nullptr;
    window.reset();
    platform::Window::Shutdown();
    return 0;
}
