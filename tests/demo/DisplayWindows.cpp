/*
 * Reads an X display's windows as another client sees them. The constructor installs an error
 * handler that swallows every error, then opens the display. Collect walks every window under the
 * root depth first and keeps those a title or process predicate accepts. For each match it fills a
 * Found with the screen position, size, mapped state and transient owner. Each query calls XSync
 * before reading, so requests already sent have been processed. Because Xlib's error handler is
 * process-wide, it is set even when the display fails to open.
 */
#include "tests/demo/DisplayWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// A window can go between listing it and reading it: the error that follows is expected.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Children of window, depth first, window itself included.
void ListTree(Display* display, Window window, std::vector<Window>* windows)
{
    windows->push_back(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree fails for a window destroyed since it was listed; the window itself has already
    // been pushed, and later steps drop it.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        ListTree(display, children[i], windows);
    if (children)
        XFree(children);
}

long ProcessOf(Display* display, Window window)
{
    // Because only_if_exists is True, this call never creates the atom; None means no window on
    // this server can carry the property, so no window matches.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // One 32-bit item is requested; Xlib returns format-32 items as C longs, which is why the
    // value is read as unsigned long rather than a 32-bit integer.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr)
    {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// WM_NAME's bytes whatever their encoding (SDL writes UTF-8, which XFetchName does not return).
std::string TitleOf(Display* display, Window window)
{
    XTextProperty name;
    std::string title;
    if (XGetWMName(display, window, &name) != 0 && name.value != nullptr)
    {
        // Only 8-bit text is copied; a 16- or 32-bit name gives an empty title.
        if (name.format == 8)
            title.assign(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
    }
    return title;
}
} // namespace

DisplayWindows::DisplayWindows(const std::string& name)
{
    XSetErrorHandler(IgnoreErrors);
    m_display = XOpenDisplay(name.c_str());
}

DisplayWindows::~DisplayWindows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// Precondition: IsOpen(); unlike the lookups, the screen size reads m_display without a null
// check.
int DisplayWindows::ScreenWidth() const
{
    return DisplayWidth(m_display, DefaultScreen(m_display));
}

int DisplayWindows::ScreenHeight() const
{
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

template <class Match>
std::vector<DisplayWindows::Found> DisplayWindows::Collect(Match match)
{
    std::vector<Found> found;
    if (!m_display)
        return found;
    // Waits until the server has handled every request sent so far, so the tree reflects them and
    // their errors are handled before the walk.
    XSync(m_display, False);
    std::vector<Window> windows;
    const Window root = DefaultRootWindow(m_display);
    ListTree(m_display, root, &windows);
    for (Window window : windows)
    {
        if (window == root || !match(m_display, window))
            continue;
        XWindowAttributes attributes;
        // A window that vanished between the walk and this call fails here and is left out.
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            continue;
        Found f;
        f.id = window;
        Window child = 0;
        // Translating the origin (0, 0) to root coordinates gives the on-screen corner even when a
        // window manager has re-parented the window into a frame; child is not used.
        XTranslateCoordinates(m_display, window, root, 0, 0, &f.x, &f.y, &child);
        f.width = attributes.width;
        f.height = attributes.height;
        f.viewable = attributes.map_state == IsViewable;
        Window owner = 0;
        // Without a WM_TRANSIENT_FOR hint, transientFor keeps its 0.
        if (XGetTransientForHint(m_display, window, &owner) != 0)
            f.transientFor = owner;
        found.push_back(f);
    }
    return found;
}

std::vector<DisplayWindows::Found> DisplayWindows::Titled(const std::string& title)
{
    return Collect([&title](Display* display, Window window) { return TitleOf(display, window) == title; });
}

std::vector<DisplayWindows::Found> DisplayWindows::OfProcess(long pid)
{
    return Collect([pid](Display* display, Window window) { return ProcessOf(display, window) == pid; });
}

bool DisplayWindows::Exists(unsigned long id)
{
    if (!m_display)
        return false;
    // A missing id raises an error that IgnoreErrors swallows, and XGetWindowAttributes then
    // returns 0, so the answer is false.
    XSync(m_display, False);
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, id, &attributes) != 0;
}
