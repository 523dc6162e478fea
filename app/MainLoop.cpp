#include "app/MainLoop.h"

void MainLoop::Run()
{
    double total = 0.0, previous = 0.0;
    bool lastFrame = true;
    while (!m_quit)
    {
        if (!lastFrame || m_stop)
            break;
        const uint64_t start = m_host.counter();

        // Every pending event is handled, so a burst of events cannot delay a quit or a resize
        // by one pass each; the pass is still timed as a whole.
        platform::WindowEvent event;
        while (m_host.pollEvent(&event))
        {
            if (event.type == platform::WindowEvent::Type::Quit)
                m_quit = true;
            else
                m_resize.OnEvent(event);
        }
        if (m_resize.TakePending())
            ApplyResize();

        // After a failed resize the device has no back buffer: no frame runs on it.
        if (!m_stop)
            lastFrame =
                m_target.frame(static_cast<float>(total - previous), static_cast<float>(total), m_host.isActive());

        const uint64_t end = m_host.counter();
        previous = total;
        total += static_cast<double>(end - start) / static_cast<double>(m_host.frequency);
    }
}

void MainLoop::ApplyResize()
{
    int width = 0, height = 0;
    m_host.clientSize(&width, &height);
    // A minimised or collapsed window keeps its targets until it has a real size again.
    if (width <= 0 || height <= 0)
        return;
    if (m_target.resize(width, height) != 0)
    {
        m_stop = true;
        m_host.reportResizeFailure();
    }
}
