// SIGINT and SIGTERM (Ctrl-C, kill, timeout) end the program promptly at any moment. While
// the main loop runs they become a quit that the loop reads, so the show is torn down in
// order; anywhere else (set-up, a message box with its own event loop, teardown) the process
// ends at once. Either way the exit code is 128 + the signal's number.
#pragma once

namespace platform
{
class QuitSignals
{
public:
    // Installs the handlers in place of the window system's own, which only queue a quit
    // event that nothing reads outside the main loop. Call before the window system starts.
    static void Install();

    // While set, a signal is only recorded for the loop to read.
    static void SetLoopReads(bool loopReads);
    static bool LoopReads();

    // The signal received, or 0.
    static int Received();

    // The exit code for a received signal.
    static int ExitCode(int signal) { return 128 + signal; }
};
} // namespace platform
