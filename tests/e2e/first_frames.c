// Watches the screen for the first top-level window with the given title to map, then reads what it
// shows at a few spots, over and over for a while, from its very first frame on:
//   first-frames <title> <milliseconds>
// Prints one JSON line as soon as it watches ({"watching":true}), then one line per read:
// {"ms":<since the map>,"spots":[["#rrggbb",x,y],...]}, spots near the corners of the window's right
// half and the middle of its lower edge.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at.tv_sec * 1000.0 + at.tv_nsec / 1e6;
}

static int has_title(Display* display, Window window, const char* title) {
    char* name = NULL;
    int same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return same;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("{\"watching\":true}\n");
    fflush(stdout);

    Window mapped = 0;
    while (!mapped) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && has_title(display, event.xmap.window, argv[1]))
            mapped = event.xmap.window;
    }
    double start = now_ms();
    double until = start + atof(argv[2]);
    while (now_ms() < until) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, mapped, &attributes))
            break;
        int w = attributes.width, h = attributes.height;
        int spots[4][2] = {{w - 12, 12}, {w - 12, h - 12}, {w / 2 + 12, h - 12}, {w / 2 + 12, 12}};
        printf("{\"ms\":%.0f,\"spots\":[", now_ms() - start);
        for (int i = 0; i < 4; ++i) {
            XImage* image = XGetImage(display, mapped, spots[i][0], spots[i][1], 1, 1, AllPlanes, ZPixmap);
            unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
            if (image)
                XDestroyImage(image);
            printf("%s[\"#%06lx\",%d,%d]", i ? "," : "", pixel & 0xffffff, spots[i][0], spots[i][1]);
        }
        printf("]}\n");
        fflush(stdout);
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    XCloseDisplay(display);
    return 0;
}
