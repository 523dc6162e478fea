#include "app/ResizeTracker.h"

using platform::WindowEvent;

void ResizeTracker::OnEvent(const WindowEvent& event)
{
    switch (event.type)
    {
    case WindowEvent::Type::Maximized:
        m_wasMaximized = true;
        m_pending = true;
        break;
    case WindowEvent::Type::Restored:
        if (m_wasMaximized)
        {
            m_wasMaximized = false;
            m_pending = true;
        }
        break;
    case WindowEvent::Type::SizeChanged:
        // X11 has no end-of-drag event; every new size asks, and the loop applies the last
        // one once per pass.
        m_pending = true;
        break;
    default: break;
    }
}

bool ResizeTracker::TakePending()
{
    bool pending = m_pending;
    m_pending = false;
    return pending;
}
