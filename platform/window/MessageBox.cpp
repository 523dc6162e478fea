#include "platform/window/MessageBox.h"

#include "platform/window/QuitSignals.h"
#include "platform/window/Window.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform
{
namespace
{
// SDL shows its box from a child process it forks and waits for (X11; on Wayland the child runs
// zenity). A signal ends this process at once while a box is up, and the child would live on,
// re-parented, keeping the box (and, through the connection it inherited, the show's window) on
// the screen until someone answered it. So a child forked while a box is shown is killed by the
// kernel as soon as the thread that forked it, the one waiting for the box, ends.
std::atomic<pid_t> g_boxShownBy{0};

void TieChildToBoxProcess()
{
    const pid_t parent = g_boxShownBy.load();
    if (parent == 0)
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the request above took effect: then no signal comes.
    if (::getppid() != parent)
        ::_exit(1);
}

// Children forked between construction and destruction are tied to this process.
class ChildrenTiedToProcess
{
public:
    ChildrenTiedToProcess()
    {
        static std::once_flag registered;
        std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, TieChildToBoxProcess); });
        g_boxShownBy = ::getpid();
    }
    ~ChildrenTiedToProcess() { g_boxShownBy = 0; }
    ChildrenTiedToProcess(const ChildrenTiedToProcess&) = delete;
    ChildrenTiedToProcess& operator=(const ChildrenTiedToProcess&) = delete;
};

// The window SDL may place the box from, or null to have it centred on the first display. With a
// parent, SDL's X11 box is centred on the parent but counts the parent's position on the screen
// twice, and a box wider than a small window hangs over its sides: only a parent that fills the
// first display from its top-left corner (full screen) gives a box wholly on the screen. There
// the parent is worth keeping: a window manager then keeps the box above the full-screen window.
SDL_Window* PlacingParent(const Window* owner)
{
    SDL_Window* window = owner ? owner->Handle() : nullptr;
    SDL_Rect display;
    if (window == nullptr || SDL_GetDisplayBounds(0, &display) != 0)
        return nullptr;
    SDL_Rect area;
    SDL_GetWindowPosition(window, &area.x, &area.y);
    SDL_GetWindowSize(window, &area.w, &area.h);
    const bool fillsDisplay =
        area.x == 0 && area.y == 0 && display.x == 0 && display.y == 0 && area.w == display.w && area.h == display.h;
    return fillsDisplay ? window : nullptr;
}
} // namespace

bool EnvironmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool CanShowMessageBoxes()
{
    if (EnvironmentFlag("CI") || EnvironmentFlag("VESK_HEADLESS"))
        return false;
    return EnvironmentFlag("DISPLAY") || EnvironmentFlag("WAYLAND_DISPLAY");
}

void ShowMessageBox(const Window* owner, const char* caption, const char* text, MessageBoxKind kind)
{
    if (CanShowMessageBoxes())
    {
        Uint32 flags = kind == MessageBoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        // The box runs its own event loop, which reads no quit: a signal must end the process.
        const bool loopReads = QuitSignals::LoopReads();
        QuitSignals::SetLoopReads(false);
        int shown = -1;
        {
            const ChildrenTiedToProcess tied;
            shown = SDL_ShowSimpleMessageBox(flags, caption, text, PlacingParent(owner));
        }
        QuitSignals::SetLoopReads(loopReads);
        if (shown == 0)
            return;
    }
    std::string line = std::string(caption) + ": " + text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}
} // namespace platform
