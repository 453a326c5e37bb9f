/*
 * Reads window state from an X server through Xlib and sends windows a polite request to close.
 * The connection lasts as long as the object; if it could not be opened, listing gives an empty
 * result and a close request does nothing. Listing first finds which child of the root holds the
 * focus and then reads the children one by one, so the focus is slightly older than the other
 * values.
 */
#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace functional {

namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

// Errors for windows that vanish between listing and reading are expected while the shell runs.
int ignore_errors(Display*, XErrorEvent*) {
    // Xlib ignores this value. The failing call still returns zero to its caller, which is what
    // the checks below rely on.
    return 0;
}

}  // namespace

X11Probe::X11Probe(const std::string& display) {
    m_display = XOpenDisplay(display.c_str());
    // The handler applies to the whole process, not to this connection. Xlib's default one would
    // print the error and exit.
    XSetErrorHandler(ignore_errors);
}

X11Probe::~X11Probe() {
    if (m_display != nullptr) {
        XCloseDisplay(as_display(m_display));
    }
}

std::vector<TopLevel> X11Probe::top_levels(const std::string& title) {
    std::vector<TopLevel> result;
    Display* display = as_display(m_display);
    if (display == nullptr) {
        return result;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The top-level window that holds the focus: walk up from the focused window to the root.
    Window root_window = DefaultRootWindow(display);
    Window focused_top = 0;
    // The focus can also be None or PointerRoot, which are not windows; the walk is then skipped
    // and no result is marked focused.
    for (Window current = focus;
         current != 0 && current != PointerRoot && current != root_window;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root_window) {
            focused_top = current;
            break;
        }
        current = parent;
    }

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root_window, &root, &parent, &children, &count) == 0) {
        return result;
    }
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr) {
            continue;
        }
        // Copied first so that Xlib's buffer can be freed before any of the later exits from this
        // pass.
        const std::string window_title = name;
        XFree(name);
        if (window_title != title) {
            continue;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) {
            continue;
        }
        result.push_back({children[i], window_title, attributes.map_state == IsViewable,
                          attributes.override_redirect != 0, attributes.width, attributes.height,
                          children[i] == focused_top});
    }
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

void X11Probe::request_close(unsigned long window) {
    Display* display = as_display(m_display);
    if (display == nullptr) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the values travel in data.l as longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests; without the flush this one could wait until a later call.
    XFlush(display);
}

}  // namespace functional
