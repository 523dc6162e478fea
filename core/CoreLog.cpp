#include "core/CoreLog.h"

#include "platform/window/MessageBox.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace
{
// Held from a fatal entry's box to the end of the process, so a second thread's fatal error
// waits rather than opening a second box.
std::mutex g_ending;
// Any thread may log (texture prefetch workers log from the image readers while the main thread
// sets up). g_lock guards everything below but the mode: entries reach the output one at a time
// and in the order they reach the recent list.
std::mutex g_lock;
std::atomic<int> g_mode{0};
const platform::Window* g_boxOwner = nullptr;
// The last few information entries, oldest first.
constexpr size_t kRecentEntries = 3;
std::deque<std::string> g_recent;
CoreLog::Sink g_sink;
CoreLog::MessageBoxHook g_messageBox;
CoreLog::ExitHook g_exit;

const char* const kInfoPrefix = "Core Information: ";
const char* const kErrorPrefix = "Core Error: ";

void WriteAll(int fd, const char* data, size_t length)
{
    // One write per entry keeps lines whole; loop only for the rare short write.
    while (length > 0)
    {
        ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

template <typename T>
T Locked(const T& value)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return value;
}

// With g_lock held.
void Emit(const std::string& entry)
{
    if (g_sink)
        g_sink(entry.data(), entry.size());
    else
        WriteAll(STDERR_FILENO, entry.data(), entry.size());
}

[[noreturn]] void EndProcess(int code)
{
    // The hook runs unlocked: a test's hook throws to end the call, and may log.
    if (const CoreLog::ExitHook hook = Locked(g_exit))
        hook(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

// Length of the longest prefix of text[0, limit) that does not split a UTF-8 sequence.
size_t Utf8Boundary(const char* text, size_t limit)
{
    size_t cut = limit;
    // Step back over continuation bytes to the lead byte of the last sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
} // namespace

void CoreLog::Init()
{
    g_mode = 3;
    Write("CoreLog initiated\n");
}

void CoreLog::Stop()
{
    if (g_mode == 0)
        return;
    Info("%s", "CoreLog stopped\n");
    g_mode = 0;
}

int CoreLog::Mode()
{
    return g_mode;
}

void CoreLog::Info(const char* format, ...)
{
    // Entries made while the log is not started are still written: they cost nothing and
    // help diagnose start-up and teardown.
    va_list args;
    va_start(args, format);
    std::string entry = FormatEntry(kInfoPrefix, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    Emit(entry);
    const size_t prefix = std::strlen(kInfoPrefix);
    std::string text = entry.substr(prefix, entry.size() - prefix - 1);
    // A message logged again on its way up (caught, logged, thrown on) is kept once, so that it
    // does not push the entry that names the file out of the few a failure's box shows.
    if (!g_recent.empty() && g_recent.back() == text)
        return;
    g_recent.push_back(std::move(text));
    if (g_recent.size() > kRecentEntries)
        g_recent.pop_front();
}

std::string CoreLog::RecentEntries()
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::string text;
    for (const std::string& entry : g_recent)
    {
        if (!text.empty())
            text += "\n";
        text += entry;
    }
    return text;
}

void CoreLog::SetMessageBoxOwner(const platform::Window* owner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_boxOwner = owner;
}

void CoreLog::Error(const char* format, ...)
{
    // The box and its hook run unlocked, so that other threads go on logging while it is shown.
    const MessageBoxHook messageBox = Locked(g_messageBox);
    if (g_mode == 0)
    {
        // Before the log is started the raw format text is shown, arguments not applied.
        const char* caption = "Critical Error, please call CoreLog::Init!";
        std::lock_guard<std::mutex> ending(g_ending);
        if (messageBox)
            messageBox(caption, format);
        else
            platform::ShowMessageBox(nullptr, caption, format, platform::MessageBoxKind::Error);
        EndProcess(1);
    }
    va_list args;
    va_start(args, format);
    std::string entry = FormatEntry(kErrorPrefix, format, args);
    va_end(args);
    Write(entry);
    // The show ends here, often long after set-up: a user without a terminal must still learn
    // why. Without a desktop the entry on standard error is the message.
    const size_t prefix = std::strlen(kErrorPrefix);
    const std::string text = entry.substr(prefix, entry.size() - prefix - 1);
    std::lock_guard<std::mutex> ending(g_ending);
    if (messageBox)
        messageBox("Error", text.c_str());
    else if (platform::CanShowMessageBoxes())
        platform::ShowMessageBox(Locked(g_boxOwner), "Error", text.c_str(), platform::MessageBoxKind::Error);
    EndProcess(1);
}

std::string CoreLog::FormatEntry(const char* prefix, const char* format, va_list args)
{
    // Room for the text: the capacity less the prefix, the line end and the terminator.
    std::string entry(prefix);
    const size_t room = EntryCapacity - entry.size() - 2;
    char text[EntryCapacity];
    int needed = std::vsnprintf(text, sizeof(text), format, args);
    size_t length = needed < 0 ? 0 : static_cast<size_t>(needed);
    if (length > room)
        length = Utf8Boundary(text, room);
    entry.append(text, length);
    entry.push_back('\n');
    return entry;
}

void CoreLog::Write(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Emit(entry);
}

void CoreLog::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_sink = std::move(sink);
}

void CoreLog::SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_messageBox = std::move(hook);
}

void CoreLog::SetExitHook(ExitHook hook)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_exit = std::move(hook);
}
