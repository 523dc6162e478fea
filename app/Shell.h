// The process entry's work: read "config.txt", open the window, set up the director, run the
// main loop and release the director again.
#pragma once

#include "platform/window/Window.h"

#include <memory>
#include <string>

// Creates and shows the window titled "Vesk" with the configured client size; null with the
// reason written to standard error when it cannot be created.
std::unique_ptr<platform::Window> InitWindow(bool* fullscreen);

// Creates the director and runs its set-up; 0 on success, else the set-up's code (the director
// is then released and Main::Instance is null) and, when asked, the entries set-up logged last.
int InitEngine(platform::Window* window, bool fullscreen, std::string* reason = nullptr);

// The whole life of the process; returns its exit code.
int RunShell();
