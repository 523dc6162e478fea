#include "app/Shell.h"

#include "app/Config.h"
#include "app/MainLoop.h"
#include "app/RunFolder.h"
#include "core/CoreLog.h"
#include "core/audio/CoreAudio.h"
#include "demo/Main.h"
#include "platform/window/Clock.h"
#include "platform/window/MessageBox.h"
#include "platform/window/QuitSignals.h"

#include <cstdio>
#include <string>

namespace
{
// The exit code of a show that could not start or had to stop.
constexpr int kFailure = -1;

// The end of every run: the sound device goes after the last sound object, the window system
// after the last window.
int EndProcess(std::unique_ptr<platform::Window> window, int code)
{
    CoreAudio::DestroyShared();
    window.reset();
    platform::Window::Shutdown();
    return code;
}
} // namespace

std::unique_ptr<platform::Window> InitWindow(bool* fullscreen)
{
    const char* const path = "config.txt";
    Config config = LoadConfig(path);
    *fullscreen = config.fullscreen != 0;
    // A window of a few pixels would play the show where no one sees it: refused, as a size the
    // window system refuses is.
    const std::string tooSmall = ConfigSizeProblem(config, path);
    if (!tooSmall.empty())
    {
        std::fprintf(stderr, "Vesk: cannot create the window: %s\n", tooSmall.c_str());
        return nullptr;
    }
    // The size is the one thing here a user chooses: when the window, or the show's targets at
    // its size, cannot be made, say where it came from.
    const char* const origin = config.fromFile ? "from config.txt" : "the default; config.txt can set another";
    Main::ClientSizeOrigin = origin;
    std::string error;
    auto window = platform::Window::Create("Vesk", config.width, config.height, *fullscreen, &error);
    if (!window)
    {
        std::string where;
        if (error.compare(0, 24, "cannot create the window") == 0 || error.compare(0, 15, "the window size") == 0)
            where = " (client size " + std::to_string(config.width) + " x " + std::to_string(config.height) + ", " +
                    origin + ")";
        std::fprintf(stderr, "Vesk: %s%s\n", error.c_str(), where.c_str());
    }
    return window;
}

int InitEngine(platform::Window* window, bool fullscreen, std::string* reason)
{
    Main::Instance = new Main();
    int result = Main::Instance->Init(window, fullscreen);
    if (result != 0)
    {
        // What set-up logged last is why it failed; the teardown logs more.
        if (reason)
            *reason = CoreLog::RecentEntries();
        Main::Instance->Release();
        Main::Instance = nullptr;
        return result;
    }
    return 0;
}

int RunShell()
{
    platform::QuitSignals::Install();
    // Every path of the show is relative to the folder it runs in, config.txt's too.
    RunFolder::Use();
    bool fullscreen = false;
    std::unique_ptr<platform::Window> window = InitWindow(&fullscreen);
    if (!window)
        return EndProcess(nullptr, 1);

    std::string reason;
    if (InitEngine(window.get(), fullscreen, &reason) != 0)
    {
        const std::string text = "Engine initialization failed!" + (reason.empty() ? "" : "\n\n" + reason);
        platform::ShowMessageBox(window.get(), "Error", text.c_str(), platform::MessageBoxKind::Error);
        return EndProcess(std::move(window), kFailure);
    }

    platform::Window* w = window.get();
    MainLoop::Host host;
    bool signalTaken = false;
    host.pollEvent = [w, &signalTaken](platform::WindowEvent* e) {
        // A signal reaches the loop as one quit, so the show is torn down in order.
        if (!signalTaken && platform::QuitSignals::Received() != 0)
        {
            signalTaken = true;
            *e = platform::WindowEvent();
            e->type = platform::WindowEvent::Type::Quit;
            return true;
        }
        return w->PollEvent(e);
    };
    host.counter = [] {
        return platform::PerformanceCounter();
    };
    host.frequency = platform::PerformanceFrequency();
    host.isActive = [w] {
        return w->IsActive();
    };
    host.clientSize = [w](int* width, int* height) {
        w->GetClientSize(width, height);
    };
    host.reportResizeFailure = [w] {
        platform::ShowMessageBox(w, "Error", "Backbuffer resize failed!", platform::MessageBoxKind::Error);
    };
    MainLoop::Target target;
    target.frame = [](float dt, float total, bool active) {
        return Main::Instance->Frame(dt, total, active);
    };
    target.resize = [](int width, int height) {
        return Main::Instance->Resize(width, height);
    };

    MainLoop loop(std::move(host), std::move(target));
    platform::QuitSignals::SetLoopReads(true);
    loop.Run();
    platform::QuitSignals::SetLoopReads(false);

    Main::Instance->Release();
    Main::Instance = nullptr;
    const int signal = platform::QuitSignals::Received();
    // A failed resize stopped the show: that is a failure, not the end of the show.
    const int code = signal != 0 ? platform::QuitSignals::ExitCode(signal) : loop.ResizeFailed() ? kFailure : 0;
    return EndProcess(std::move(window), code);
}
