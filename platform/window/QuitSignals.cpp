#include "platform/window/QuitSignals.h"

#include <SDL.h>

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace platform
{
namespace
{
volatile std::sig_atomic_t g_received = 0;
volatile std::sig_atomic_t g_loopReads = 0;

void OnSignal(int signal)
{
    // `timeout` signals the program and then its whole process group, so one stop can arrive
    // twice: the loop reads them as one.
    g_received = signal;
    if (g_loopReads)
        return;
    static const char message[] = "Vesk: ended by a signal\n";
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof(message) - 1);
    (void)ignored;
    ::_exit(QuitSignals::ExitCode(signal));
}
} // namespace

void QuitSignals::Install()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

void QuitSignals::SetLoopReads(bool loopReads)
{
    g_loopReads = loopReads ? 1 : 0;
}

bool QuitSignals::LoopReads()
{
    return g_loopReads != 0;
}

int QuitSignals::Received()
{
    return static_cast<int>(g_received);
}
} // namespace platform
