#include "platform/window/MessageBox.h"

#include "platform/window/QuitSignals.h"
#include "platform/window/Window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace platform
{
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
        SDL_Window* parent = owner ? owner->Handle() : nullptr;
        // The box runs its own event loop, which reads no quit: a signal must end the process.
        const bool loopReads = QuitSignals::LoopReads();
        QuitSignals::SetLoopReads(false);
        const int shown = SDL_ShowSimpleMessageBox(flags, caption, text, parent);
        QuitSignals::SetLoopReads(loopReads);
        if (shown == 0)
            return;
    }
    std::string line = std::string(caption) + ": " + text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}
} // namespace platform
