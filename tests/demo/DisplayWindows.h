// The windows on an X display as another client sees them: what a process test checks of the
// program's windows (where its boxes land, whether any outlived it). Every lookup reads the
// server's state afresh; errors from windows that vanish meanwhile are ignored.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

class DisplayWindows
{
public:
    struct Found
    {
        unsigned long id = 0;
        int x = 0, y = 0; // the top-left corner on the screen
        int width = 0, height = 0;
        bool viewable = false;
        unsigned long transientFor = 0; // the window it was shown for, or 0
    };

    // name: a display name such as ":99"; IsOpen() tells whether it could be opened.
    explicit DisplayWindows(const std::string& name);
    ~DisplayWindows();
    DisplayWindows(const DisplayWindows&) = delete;
    DisplayWindows& operator=(const DisplayWindows&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Every window with this title, at any depth (a window manager re-parents top-level windows).
    std::vector<Found> Titled(const std::string& title);
    // Every window whose _NET_WM_PID is pid.
    std::vector<Found> OfProcess(long pid);
    // Whether the window still exists.
    bool Exists(unsigned long id);

private:
    template <class Match>
    std::vector<Found> Collect(Match match);

    _XDisplay* m_display = nullptr;
};
