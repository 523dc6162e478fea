// Message boxes that appear only when a person can answer them; on a machine without a
// display, or under CI, the message goes to standard error instead.
#pragma once

namespace platform
{
class Window;

enum class MessageBoxKind
{
    Error,
    Information
};

// True when the environment variable is set to something other than "" or "0".
bool EnvironmentFlag(const char* name);

// True when a box would be seen: a display is set and neither CI nor VESK_HEADLESS is.
bool CanShowMessageBoxes();

// Shows a modal box owned by the window (or none), or writes "caption: text" to stderr.
void ShowMessageBox(const Window* owner, const char* caption, const char* text, MessageBoxKind kind);
} // namespace platform
