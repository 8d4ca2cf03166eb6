// Xlib's macros (None, Bool, Status) clash with GoogleTest: this file builds on its own.
#include "tests/bridge/windowed/X11KeySender.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace windoweddeviceviews
{
// The window's title: WM_NAME, else the UTF-8 _NET_WM_NAME that SDL sets.
std::string TitleOf(Display* display, ::Window window)
{
    std::string title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    if (!title.empty())
        return title;
    Atom property = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data)
    {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return title;
}

// Sends Return to the first top-level window titled `title` once it appears.
void PressReturnIn(const std::string& title, std::atomic<bool>* sent)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!*sent && std::chrono::steady_clock::now() < until)
    {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count))
        {

            for (unsigned i = 0; i < count && !*sent; ++i)
            {
                XWindowAttributes attributes;
                if (TitleOf(display, children[i]) == title &&
                    XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                {
                    for (int type : {KeyPress, KeyRelease})
                    {
                        XEvent event;
                        std::memset(&event, 0, sizeof event);
                        event.xkey.type = type;
                        event.xkey.display = display;
                        event.xkey.window = children[i];
                        event.xkey.root = root;
                        event.xkey.same_screen = True;
                        event.xkey.keycode = XKeysymToKeycode(display, XK_Return);
                        XSendEvent(display, children[i], True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                                   &event);
                    }
                    XFlush(display);
                    *sent = true;
                }
            }
            if (children)
                XFree(children);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
}

} // namespace windoweddeviceviews
