// The show's one window on SDL2: creation centred in the usable display area, window events
// in our own vocabulary, key state, focus, cursor and full-screen state. The window is
// created OpenGL-capable (4.5 core) so the GPU layer can make its context on it.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace platform
{
struct WindowEvent
{
    enum class Type
    {
        Quit, // the window was closed or the process asked to quit
        Maximized,
        Minimized,
        Restored,
        SizeChanged, // the client area has a new size (the end of a size change)
        Moved,
        Exposed,
        KeyDown,
        KeyUp,
        Other
    };
    Type type = Type::Other;
    int width = 0; // SizeChanged: the new client size
    int height = 0;
    int key = 0; // KeyDown/KeyUp: one of Key
};

enum Key
{
    KeyUnknown = 0,
    KeyEscape,
    KeyL,
    KeyCount
};

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
};

class Window
{
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates and shows the window with the given client size; null with a reason on failure.
    static std::unique_ptr<Window> Create(const char* title, int clientWidth, int clientHeight, bool fullscreen,
                                          std::string* error);

    // Ends the window system once every window is gone, at the end of the program; a later
    // Create starts it again.
    static void Shutdown();

    // The area of the primary display not taken by panels and docks.
    static bool UsableDisplayBounds(Rect* bounds, std::string* error);

    // Removes one pending event; false when there is none.
    bool PollEvent(WindowEvent* event);

    bool IsActive() const;
    bool IsKeyDown(Key key) const;
    // Whether a key-down event for key was polled since the last call: a press shorter than a
    // frame is over before the key state is read, but its event is not.
    bool WasKeyPressed(Key key);
    // The size the show renders at. Windowed: the client area. Full screen: the window covers
    // the display, but its client size stays the one it was given (as a display mode of that
    // size would have it), and the picture is scaled to the display when presented.
    void GetClientSize(int* width, int* height) const;
    // Entering full screen keeps the current client size as the size to render at.
    void SetFullscreen(bool fullscreen);
    bool IsFullscreen() const;
    static void ShowCursor(bool show);

    SDL_Window* Handle() const { return m_window; }

private:
    Window(SDL_Window* window, int width, int height) : m_window(window), m_width(width), m_height(height) {}
    SDL_Window* m_window;
    int m_width, m_height; // the client size in full screen
    bool m_pressed[KeyCount] = {};
};

// Top-left corner that centres a client area in the usable area, the frame decoration of the
// window taken into account; halves round toward zero as signed integer division does.
void CentreWindow(const Rect& usable, int clientWidth, int clientHeight, int frameLeft, int frameTop, int frameRight,
                  int frameBottom, int* x, int* y);
} // namespace platform
