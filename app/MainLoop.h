// The main loop: each pass handles the pending window events, applies a resize at one safe
// point, and hands the measured duration of the previous pass to the frame callback.
#pragma once

#include "app/ResizeTracker.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>

class MainLoop
{
public:
    // What the loop needs from the platform; the shell binds it to the window, tests to fakes.
    struct Host
    {
        std::function<bool(platform::WindowEvent*)> pollEvent;
        std::function<uint64_t()> counter;
        uint64_t frequency = 1;
        std::function<bool()> isActive;
        std::function<void(int*, int*)> clientSize;
        std::function<void()> reportResizeFailure;
    };

    // What the loop drives: the director's frame and resize.
    struct Target
    {
        std::function<bool(float dt, float totalTime, bool windowActive)> frame;
        std::function<int(int width, int height)> resize;
    };

    MainLoop(Host host, Target target) : m_host(std::move(host)), m_target(std::move(target)) {}

    // Runs until the window is closed, a frame reports the end of the show, or a resize fails.
    void Run();

    bool ResizeFailed() const { return m_stop; }
    bool QuitReceived() const { return m_quit; }

private:
    void ApplyResize();

    Host m_host;
    Target m_target;
    ResizeTracker m_resize;
    bool m_stop = false;
    bool m_quit = false;
};
