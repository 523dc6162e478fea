// Process-wide diagnostic log: information and error entries on the diagnostic output
// (standard error on Linux, one write per entry). An error entry always ends the process, and
// where a desktop is there it is also shown in a message box, so the user learns why. Every
// call may come from any thread: entries are written whole and one at a time, and a second
// fatal error waits for the first one's box.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace platform
{
class Window;
}

#if defined(__GNUC__)
#define CORE_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define CORE_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

class CoreLog
{
public:
    // Size of the buffer that one entry (prefix, text and line end) is formatted into.
    static constexpr size_t EntryCapacity = 4096;

    static void Init();
    static void Stop();
    static void Info(const char* format, ...) CORE_PRINTF_FORMAT(1, 2);
    [[noreturn]] static void Error(const char* format, ...) CORE_PRINTF_FORMAT(1, 2);

    // 0 while the log is not started, 3 once Init has run.
    static int Mode();

    // The texts of the last few information entries (without prefix and line end), oldest
    // first, one per line: what a failure logged just before it was reported. An entry that
    // repeats the one before it counts once.
    static std::string RecentEntries();
    // The window that owns the box of an error entry (null: none).
    static void SetMessageBoxOwner(const platform::Window* owner);

    // Hooks so tests can observe entries and the fatal exit without ending the test process.
    using Sink = std::function<void(const char* text, size_t length)>;
    using MessageBoxHook = std::function<void(const char* caption, const char* text)>;
    using ExitHook = std::function<void(int code)>;
    // The sink is called under the log's lock (it must not log itself); the hooks are not.
    static void SetSink(Sink sink);                     // null restores standard error
    static void SetMessageBoxHook(MessageBoxHook hook); // null restores the platform box
    static void SetExitHook(ExitHook hook);             // null restores process exit; must not return

    // Formats "prefix + text + \n" into an entry of at most EntryCapacity - 1 characters. Text
    // that does not fit is cut at a UTF-8 character boundary and the entry still ends in "\n".
    static std::string FormatEntry(const char* prefix, const char* format, va_list args) CORE_PRINTF_FORMAT(2, 0);

private:
    static void Write(const std::string& entry);
};
