// The two things a window manager does that the standalone test needs, on the display in DISPLAY:
//
//   hosts_xclient intern-wm-atoms   make the window-manager atoms exist, as on a managed desktop
//   hosts_xclient close <window>    ask the window to close, as a title bar's close button does
//
// JUCE looks the window-manager atoms up only if they exist; on a bare X server they do not, so the
// application would never recognise a close request. The X server must keep its atoms (no reset
// when the last client leaves) between `intern-wm-atoms` and the start of the application.

#include "WindowManagerAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Beside the atoms JUCE needs, the ones a desktop's window manager would also have set up.
constexpr const char* kDesktopAtoms[] = {"_NET_FRAME_EXTENTS", "_NET_WORKAREA"};

int internWindowManagerAtoms(Display* display)
{
    for (const char* name : kWindowManagerAtoms)
        XInternAtom(display, name, False);
    for (const char* name : kDesktopAtoms)
        XInternAtom(display, name, False);
    XSync(display, False);
    return 0;
}

bool advertisesProtocol(Display* display, Window window, Atom protocol)
{
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0)
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == protocol;
    XFree(protocols);
    return found;
}

// A window manager sends WM_DELETE_WINDOW only to a window that lists it in WM_PROTOCOLS; it
// kills any other client, so a window without it could not be closed politely.
int requestClose(Display* display, Window window)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!advertisesProtocol(display, window, deleteWindow))
    {
        std::fprintf(stderr, "window 0x%lx does not accept WM_DELETE_WINDOW\n", window);
        return 2;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }

    int result = 1;
    if (argc == 2 && std::strcmp(argv[1], "intern-wm-atoms") == 0)
        result = internWindowManagerAtoms(display);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        result = requestClose(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    else
        std::fprintf(stderr, "usage: %s intern-wm-atoms | close <window>\n", argv[0]);

    XCloseDisplay(display);
    return result;
}
