// Asks every top-level window with the given title to close, as a window manager's close button does:
//   close-window <title>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

// Walks the window tree from this window down and returns how many windows matched. It goes deeper
// than the root's children because a reparenting window manager puts application windows inside
// its own frames. The name must equal the title exactly, and a match does not end the search.
static int close_matching(Display* display, Window window, const char* title, Atom protocols,
                          Atom delete_window) {
    int closed = 0;
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        if (strcmp(name, title) == 0) {
            XEvent event = {0};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            // The client finds the request in the first data word of a WM_PROTOCOLS message and
            // closes by its own code, so it may also ask the user first.
            event.xclient.data.l[0] = (long)delete_window;
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the X server delivers the event to the client that created
            // the window.
            XSendEvent(display, window, False, NoEventMask, &event);
            closed = 1;
        }
        XFree(name);
    }
    Window root, parent, *children = NULL;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            closed += close_matching(display, children[i], title, protocols, delete_window);
        if (children)
            XFree(children);
    }
    return closed;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    int closed = close_matching(display, DefaultRootWindow(display), argv[1],
                                XInternAtom(display, "WM_PROTOCOLS", False),
                                XInternAtom(display, "WM_DELETE_WINDOW", False));
    XFlush(display);
    XCloseDisplay(display);
    // Two matches print 2 and exit 0; no match prints 0 and exits 1.
    printf("%d\n", closed);
    return closed ? 0 : 1;
}
