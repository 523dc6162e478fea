// Turns window events into resize requests: maximise, restore from maximised and the end of a
// size change each ask for one; requests are coalesced until the loop takes them.
#pragma once

#include "platform/window/Window.h"

class ResizeTracker
{
public:
    void OnEvent(const platform::WindowEvent& event);

    // True once per batch of requests; clears the request.
    bool TakePending();

    bool WasMaximized() const { return m_wasMaximized; }

private:
    bool m_wasMaximized = false;
    bool m_pending = false;
};
