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

// Shows a modal box, or writes "caption: text" to stderr. The box is centred on the first display,
// and is shown for the owner when the owner fills that display (full screen). A process the
// window system starts for the box ends with this one, however this one ends.
void ShowMessageBox(const Window* owner, const char* caption, const char* text, MessageBoxKind kind);
} // namespace platform
