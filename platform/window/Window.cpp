/*
 * Wraps SDL2's video subsystem for the show's single window. EnsureVideo starts video lazily on
 * the first call that needs it (bounds or Create) and refuses an off-screen driver unless headless
 * running was asked for. Create checks the size, reads the usable bounds, centres the client area,
 * sets the OpenGL attributes and makes the window. PollEvent turns SDL events into WindowEvents
 * one per call and records key-downs in m_pressed, which WasKeyPressed then reads and clears.
 * SetFullscreen saves the windowed client size before it enters full screen, and GetClientSize
 * reports that saved size while full screen lasts.
 */
#include "platform/window/Window.h"

#include "platform/window/MessageBox.h"

#include <SDL.h>

namespace platform
{
namespace
{
bool EnsureVideo(std::string* error)
{
    // Once video runs, the hints and the driver check below have already been applied, so later
    // calls return here without repeating them.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return true;
    // Keep the desktop compositor running and let X11 tools find the window by its class.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The final 0 keeps any WMCLASS already set in the environment.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "MorvessaClass", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        if (error)
            *error = std::string("cannot start the video subsystem: ") + SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drawing off screen, and the show would play unseen.
    // That is what the tests want, and they say so; anyone else is told.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The driver name is checked for null before it is compared.
    const bool offScreen = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    // Either flag counts as consent to run unseen: VESK_HEADLESS, or SDL_VIDEODRIVER choosing the
    // driver explicitly.
    if (offScreen && !EnvironmentFlag("VESK_HEADLESS") && !EnvironmentFlag("SDL_VIDEODRIVER"))
    {
        // Stopping video again means a later call does not find the subsystem running and wrongly
        // report success.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (error)
            *error = "there is no display to show the window on (DISPLAY is not set or cannot be opened); "
                     "set VESK_HEADLESS=1 to run without one";
        return false;
    }
    return true;
}

// Only Escape and L have a Key; every other scancode becomes KeyUnknown, which PollEvent still
// reports but never records as pressed.
int MapKey(SDL_Scancode code)
{
    switch (code)
    {
    case SDL_SCANCODE_ESCAPE: return KeyEscape;
    case SDL_SCANCODE_L: return KeyL;
    default: return KeyUnknown;
    }
}

// The inverse of MapKey; KeyUnknown and KeyCount give SDL_SCANCODE_UNKNOWN, which IsKeyDown treats
// as not down.
SDL_Scancode ScancodeOf(Key key)
{
    switch (key)
    {
    case KeyEscape: return SDL_SCANCODE_ESCAPE;
    case KeyL: return SDL_SCANCODE_L;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}
} // namespace

// The offset is half of (usable size − outer size). Example with all frames 0: usable {0, 0, 1920,
// 1080} and client 1280 × 720 give x = 320 and y = 180; an odd gap such as 1366 − 1279 = 87 gives
// 43.
void CentreWindow(const Rect& usable, int clientWidth, int clientHeight, int frameLeft, int frameTop, int frameRight,
                  int frameBottom, int* x, int* y)
{
    // Outer rectangle of the window around the client rectangle (0, 0, w, h).
    const int left = -frameLeft, top = -frameTop;
    const int right = clientWidth + frameRight, bottom = clientHeight + frameBottom;
    *x = usable.x + (usable.width + left - right) / 2;
    *y = usable.y + (usable.height + top - bottom) / 2;
}

void Window::Shutdown()
{
    // Ends every SDL subsystem, not just video.
    SDL_Quit();
}

bool Window::UsableDisplayBounds(Rect* bounds, std::string* error)
{
    if (!EnsureVideo(error))
        return false;
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0)
    {
        if (error)
            *error = std::string("cannot read the display bounds: ") + SDL_GetError();
        return false;
    }
    *bounds = {r.x, r.y, r.w, r.h};
    return true;
}

std::unique_ptr<Window> Window::Create(const char* title, int clientWidth, int clientHeight, bool fullscreen,
                                       std::string* error)
{
    // Checked before anything else, so a bad size fails without starting video.
    if (clientWidth <= 0 || clientHeight <= 0)
    {
        if (error)
            *error = "the window size must be positive, got " + std::to_string(clientWidth) + " x " +
                     std::to_string(clientHeight);
        return nullptr;
    }
    Rect usable;
    if (!UsableDisplayBounds(&usable, error))
        return nullptr;

    // The frame size is known only once a window manager has decorated the window; the client
    // area is what is centred, and SDL positions the client area.
    int x = 0, y = 0;
    // Frames of 0 make the result the client area's own corner.
    CentreWindow(usable, clientWidth, clientHeight, 0, 0, 0, 0, &x, &y);

    // These attributes are read when the window and its GL context are made, so they have to be
    // set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Depth and stencil sizes of 0 ask for a default framebuffer with neither buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
    // m_width and m_height still receive the requested client size, so GetClientSize reports that
    // size and not the display's.
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = SDL_CreateWindow(title, x, y, clientWidth, clientHeight, flags);
    if (window == nullptr)
    {
        if (error)
            *error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<Window>(new Window(window, clientWidth, clientHeight));
}

Window::~Window()
{
    SDL_DestroyWindow(m_window);
}

bool Window::PollEvent(WindowEvent* event)
{
    SDL_Event e;
    // Only mouse motion goes round the loop again; every other event returns at once, so each call
    // yields at most one event.
    while (SDL_PollEvent(&e))
    {
        WindowEvent out;
        switch (e.type)
        {
        case SDL_QUIT: out.type = WindowEvent::Type::Quit; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE: out.type = WindowEvent::Type::Quit; break;
            case SDL_WINDOWEVENT_MAXIMIZED: out.type = WindowEvent::Type::Maximized; break;
            case SDL_WINDOWEVENT_MINIMIZED: out.type = WindowEvent::Type::Minimized; break;
            case SDL_WINDOWEVENT_RESTORED: out.type = WindowEvent::Type::Restored; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.type = WindowEvent::Type::SizeChanged;
                // data1 and data2 hold the new client width and height.
                out.width = e.window.data1;
                out.height = e.window.data2;
                break;
            case SDL_WINDOWEVENT_MOVED: out.type = WindowEvent::Type::Moved; break;
            case SDL_WINDOWEVENT_EXPOSED: out.type = WindowEvent::Type::Exposed; break;
            default: out.type = WindowEvent::Type::Other; break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = e.type == SDL_KEYDOWN ? WindowEvent::Type::KeyDown : WindowEvent::Type::KeyUp;
            out.key = MapKey(e.key.keysym.scancode);
            // SDL also sends key-downs for an auto-repeating held key, and these set the flag
            // again.
            if (e.type == SDL_KEYDOWN && out.key != KeyUnknown)
                m_pressed[out.key] = true;
            break;
        case SDL_MOUSEMOTION:
            // Nothing in the show uses the mouse; motion bursts are dropped here.
            continue;
        default: out.type = WindowEvent::Type::Other; break;
        }
        *event = out;
        return true;
    }
    return false;
}

bool Window::IsActive() const
{
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window::IsKeyDown(Key key) const
{
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    SDL_Scancode code = ScancodeOf(key);
    // count bounds the state array, so a code outside it reads as up.
    return code != SDL_SCANCODE_UNKNOWN && static_cast<int>(code) < count && state[code] != 0;
}

bool Window::WasKeyPressed(Key key)
{
    // KeyUnknown and out-of-range values never index m_pressed.
    if (key <= KeyUnknown || key >= KeyCount)
        return false;
    const bool pressed = m_pressed[key];
    // Clearing the flag reports each recorded press only once.
    m_pressed[key] = false;
    return pressed;
}

void Window::GetClientSize(int* width, int* height) const
{
    // A desktop full-screen window is as large as the display; rendering at that size would
    // cost the square of the display's scale over the size asked for.
    if (IsFullscreen())
    {
        *width = m_width;
        *height = m_height;
        return;
    }
    SDL_GetWindowSize(m_window, width, height);
}

void Window::SetFullscreen(bool fullscreen)
{
    // The size is saved only on the way in from windowed; saving it while already full screen
    // would store the display-sized window instead.
    if (fullscreen && !IsFullscreen())
        SDL_GetWindowSize(m_window, &m_width, &m_height);
    SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool Window::IsFullscreen() const
{
    // The mask also includes the plain SDL_WINDOW_FULLSCREEN bit, so exclusive full screen counts
    // too.
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Window::ShowCursor(bool show)
{
    // Cursor visibility applies to the whole process, which is why this is static.
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}
} // namespace platform
