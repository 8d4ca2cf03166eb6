// Waits until an X window has been drawn a number of times: the X server's damage reports on
// it, one for each picture the client puts in it (its presents). The run-as-./run.sh driver
// orders its input by the client's own frames this way, with nothing added to the client.
//   runsh_frames WINDOW COUNT PID
// Exits 0 once COUNT pictures were drawn after it started, 1 when the process PID ended first,
// 2 when the display or its damage extension is missing.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <signal.h>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: runsh_frames WINDOW COUNT PID\n");
        return 2;
    }
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const long count = std::strtol(argv[2], nullptr, 10);
    const pid_t pid = pid_t(std::strtol(argv[3], nullptr, 10));
    // The window goes when the client ends: the errors that brings are not this program's.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 2;
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase))
        return 2;
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    // A new damage object reports the whole window at once, drawn or not: that report is not a
    // picture (counted, it made every one-frame wait return at once and every N-frame wait end
    // a picture early).
    // Dropped first, then emptied: a picture drawn after the emptying reports again.
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
    }
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    long seen = 0;
    int status = 0;
    while (seen < count)
    {
        while (seen < count && XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XDamageNotify)
            {
                // Emptied, so the next picture reports again.
                XDamageSubtract(display, damage, None, None);
                XFlush(display);
                ++seen;
            }
        }
        if (seen >= count)
            break;
        // Not a clock for the order of things: only how often to look whether the client lives.
        if (kill(pid, 0) != 0)
        {
            status = 1;
            break;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return status;
}
