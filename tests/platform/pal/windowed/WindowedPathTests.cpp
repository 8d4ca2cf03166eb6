// The SDL window path end to end: run once under Xvfb (X11 window, EGL window surface) and once
// with no display (offscreen driver, surfaceless EGL). PAL_EXPECT_DRIVER names the driver the
// run must get.
#include "platform/pal/Application.h"
#include "platform/pal/DisplayLink.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/HardwareKeys.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/SdlApplication.h"
#include "platform/pal/TextInput.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

#include <GLES3/gl3.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Xlib last: its macros would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace windowed_tests
{
struct ClientDelegate : pal::ApplicationDelegate
{
    pal::Application& app;
    std::vector<std::string> calls;
    std::unique_ptr<pal::Window> window;
    pal::ViewController root;
    pal::View mainView;
    std::unique_ptr<pal::GLContext> context;
    std::unique_ptr<pal::DisplayLink> link;
    GLuint renderbuffer = 0, framebuffer = 0;
    int presented = 0;
    bool escapeOnActive = false;
    std::vector<uint8_t> pushOnActive; // window events to push on the first activation
    uint32_t windowId = 0;
    std::vector<uint8_t> lastPicture;
    int pictureWidth = 0, pictureHeight = 0;
    int api = 3;
    bool halves = false; // frames clear the top half red and the bottom half blue, each the same
    std::vector<uint32_t> windowGrab; // the X window's pixels (0xRRGGBB) at the end of the run
    int grabWidth = 0, grabHeight = 0;

    explicit ClientDelegate(pal::Application& a) : app(a) {}

    bool DidFinishLaunching() override
    {
        calls.push_back("launch");
        pal::Screen* screen = pal::GetMainScreen();
        if (!screen)
            return false;
        window.reset(new pal::Window(screen->Bounds()));
        mainView.SetContentScaleFactor(screen->Scale());
        mainView.MakeGLESLayer();
        root.SetView(&mainView);
        window->SetRootViewController(&root);
        context = pal::GLContext::Create(api);
        if (!context || !pal::GLContext::SetCurrent(context.get()))
            return false;
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        context->RenderbufferStorageFromLayer(GL_RENDERBUFFER, mainView.Layer());
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        window->MakeKeyAndVisible(); // shows the SDL window: the first activation follows
        return true;
    }
    void DidBecomeActive() override
    {
        calls.push_back("active");
        if (escapeOnActive)
        {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = SDLK_ESCAPE;
            SDL_PushEvent(&key);
        }
        std::vector<uint8_t> events;
        events.swap(pushOnActive);
        for (uint8_t e : events)
        {
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = windowId;
            event.window.event = e;
            SDL_PushEvent(&event);
        }
        if (!link)
            link.reset(new pal::DisplayLink(app.MainRunLoop(), pal::GetMainScreen()->RefreshRate(),
                                            [this](pal::DisplayLink&) { Frame(); }, &app));
    }
    void Frame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (halves)
        {
            int w = mainView.Layer()->StorageWidth(), h = mainView.Layer()->StorageHeight();
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, h / 2, w, h - h / 2); // GL counts rows from the bottom
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(0, 0, w, h / 2);
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        else
        {
            glClearColor(0.0f, presented % 2 ? 1.0f : 0.5f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        if (context->PresentRenderbuffer(GL_RENDERBUFFER))
            ++presented;
    }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidEnterBackground() override { calls.push_back("background"); }
    void WillEnterForeground() override { calls.push_back("foreground"); }
    void WillTerminate() override
    {
        calls.push_back("terminate");
        if (link)
            link->Invalidate();
        window->ReadPicture(&lastPicture, &pictureWidth, &pictureHeight);
        if (halves)
            GrabWindow();
    }
    // What the X server shows in the window: every frame presented the same picture, and each
    // present asks the server for the window's size, so the frames before the last are shown.
    void GrabWindow()
    {
        pal::NativeWindow* native = pal::GetScreenNativeWindow(pal::GetMainScreen());
        unsigned long x11 = native ? native->X11Window() : 0;
        Display* display = x11 ? XOpenDisplay(nullptr) : nullptr;
        if (!display)
            return;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, x11, &attributes);
        XImage* image = XGetImage(display, x11, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image)
        {
            grabWidth = attributes.width;
            grabHeight = attributes.height;
            auto channel = [](unsigned long pixel, unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1))
                {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<uint32_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
            };
            for (int y = 0; y < grabHeight; ++y)
                for (int x = 0; x < grabWidth; ++x)
                {
                    unsigned long p = XGetPixel(image, x, y);
                    windowGrab.push_back(channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                                         channel(p, image->blue_mask));
                }
            XDestroyImage(image);
        }
        XCloseDisplay(display);
    }
    // The window (and its EGL surface) goes before the native window does.
    void Finish()
    {
        link.reset();
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
        window.reset();
        root.SetView(nullptr);
        pal::GLContext::SetCurrent(nullptr);
        context.reset();
    }
};

void ExpectDriver(const pal::SdlApplication& app)
{
    const char* expected = std::getenv("PAL_EXPECT_DRIVER");
    if (expected && *expected)
    {
        EXPECT_STREQ(app.VideoDriver(), expected);
        EXPECT_STREQ(pal::GLPlatformName(), std::string(expected) == "x11" ? "x11" : "surfaceless");
    }
}

TEST(WindowedPath, LaunchActivateDrawAndQuitAfterFrames)
{
    const char* argv[] = {"client", "-window-size", "320x200", "-window-scale", "2", "-quit-after-frames", "6"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(7, argv));
    ASSERT_TRUE(app.IsOpen());
    pal::SetApplication(&app);
    ClientDelegate delegate(app);
    EXPECT_EQ(pal::GetMainScreen()->Bounds(), pal::MakeRect(0, 0, 160, 100));
    EXPECT_GT(pal::GetMainScreen()->RefreshRate(), 0.0);
    EXPECT_EQ(app.Run(&delegate), 0);
    ExpectDriver(app);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    EXPECT_EQ(app.FrameTicks(), 6);
    EXPECT_EQ(delegate.presented, 6);
    ASSERT_EQ(delegate.pictureWidth, 320);
    ASSERT_EQ(delegate.pictureHeight, 200);
    // The last frame (the sixth, odd count 5) was full green.
    const uint8_t* centre = delegate.lastPicture.data() + (100 * 320 + 160) * 4;
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    delegate.Finish();
    pal::SetApplication(nullptr);
}

// The picture reaches the X window on the API the run asks for (PAL_WINDOWED_API; 2 runs with
// MESA_GLES_VERSION_OVERRIDE=2.0, which keeps the context to what an API 2 device has).
TEST(WindowedPath, TheXWindowShowsThePresentedPicture)
{
    const char* argv[] = {"client", "-window-size", "200x120", "-window-scale", "1", "-quit-after-frames", "6"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(7, argv));
    ASSERT_TRUE(app.IsOpen());
    if (pal::GetScreenNativeWindow(pal::GetMainScreen()) == nullptr ||
        pal::GetScreenNativeWindow(pal::GetMainScreen())->X11Window() == 0)
        GTEST_SKIP() << "no X window (headless run)";
    ClientDelegate delegate(app);
    const char* api = std::getenv("PAL_WINDOWED_API");
    delegate.api = api && *api ? std::atoi(api) : 3;
    delegate.halves = true;
    EXPECT_EQ(app.Run(&delegate), 0);
    ASSERT_TRUE(delegate.context);
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (delegate.api == 2)
    {
        EXPECT_EQ(version.rfind("OpenGL ES 2.", 0), 0u) << version;
    }
    EXPECT_EQ(delegate.presented, 6);
    ASSERT_EQ(delegate.grabWidth, 200);
    ASSERT_EQ(delegate.grabHeight, 120);
    // Rows of the window from the top: red above the middle, blue below it, nothing black.
    int wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
        {
            uint32_t want = y < 60 ? 0xff0000u : 0x0000ffu;
            uint32_t got = delegate.windowGrab[static_cast<size_t>(y) * 200 + x];
            if (got != want && wrong++ < 4)
                ADD_FAILURE() << "window pixel " << x << "," << y << " is " << std::hex << got << ", not " << want;
        }
    EXPECT_EQ(wrong, 0);
    delegate.Finish();
}

TEST(WindowedPath, EscapeTerminatesTheRun)
{
    const char* argv[] = {"client", "-window-size", "64x48"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(3, argv));
    ASSERT_TRUE(app.IsOpen());
    ClientDelegate delegate(app);
    delegate.escapeOnActive = true;
    EXPECT_EQ(app.Run(&delegate), 0);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    EXPECT_EQ(app.State(), pal::ApplicationState::kTerminated);
    delegate.Finish();
}
TEST(WindowedPath, WindowEventsDriveTheLifeCycle)
{
    const char* argv[] = {"client", "-window-size", "64x48"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(3, argv));
    ASSERT_TRUE(app.IsOpen());
    ClientDelegate delegate(app);
    delegate.windowId = app.MainWindowId();
    delegate.pushOnActive = {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                             SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_CLOSE};
    pal::BeginGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(app.Run(&delegate), 0);
    pal::EndGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                        "active", "terminate"}));
    delegate.Finish();
}

TEST(WindowedPath, ResizingTheWindowReshapesTheMainWindowAndItsOrientation)
{
    const char* argv[] = {"client", "-window-size", "200x100", "-window-scale", "1", "-quit-after-frames", "3"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(7, argv));
    ASSERT_TRUE(app.IsOpen());
    ClientDelegate delegate(app);
    loop.Post([&] { pal::SetStatusBarOrientation(pal::kOrientationPortrait); });
    EXPECT_EQ(app.Run(&delegate), 0);
    // The SDL window was asked for the portrait shape; the main window took it at once.
    EXPECT_EQ(delegate.window->Bounds().size, (pal::Size{100, 200}));
    EXPECT_EQ(pal::GetDeviceOrientation(), pal::kOrientationPortrait);
    EXPECT_EQ(delegate.pictureWidth, 100);
    EXPECT_EQ(delegate.pictureHeight, 200);
    delegate.Finish();
    pal::SetStatusBarOrientation(0);
}
TEST(WindowedPath, MouseFingersAndKeysReachTouchesAndTheEditor)
{
    const char* argv[] = {"client", "-window-size", "200x100", "-window-scale", "1"};
    pal::RunLoop loop;
    pal::SdlApplication app(loop, pal::ParseWindowOptions(5, argv));
    ASSERT_TRUE(app.IsOpen());
    ClientDelegate delegate(app);
    std::vector<std::string> touches;
    pal::SetTouchHandler([&](pal::TouchEventKind kind, const pal::TouchSet& set, const pal::TouchSet& all) {
        for (const pal::TouchRef& t : set)
        {
            pal::Point p = t->LocationInWindow();
            touches.push_back(std::to_string(int(kind)) + ":" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                              " taps " + std::to_string(t->TapCount()) + " of " + std::to_string(all.size()));
        }
    });
    pal::TextEditor editor(pal::MakeRect(0, 0, 100, 30), false);
    uint32_t id = app.MainWindowId();
    loop.Post([&] {
        editor.BecomeFirstResponder();
        std::vector<SDL_Event> events(9);
        for (SDL_Event& e : events)
            e = SDL_Event{};
        events[0].type = SDL_MOUSEBUTTONDOWN;
        events[0].button = SDL_MouseButtonEvent{SDL_MOUSEBUTTONDOWN, 0, id, 0, SDL_BUTTON_LEFT, SDL_PRESSED, 2, 0, 50, 20};
        events[1].type = SDL_MOUSEMOTION;
        events[1].motion.windowID = id;
        events[1].motion.state = SDL_BUTTON_LMASK;
        events[1].motion.x = 60;
        events[1].motion.y = 30;
        events[2].type = SDL_MOUSEBUTTONUP;
        events[2].button = SDL_MouseButtonEvent{SDL_MOUSEBUTTONUP, 0, id, 0, SDL_BUTTON_LEFT, SDL_RELEASED, 2, 0, 60, 30};
        events[3].type = SDL_FINGERDOWN;
        events[3].tfinger.touchId = 5;
        events[3].tfinger.fingerId = 9;
        events[3].tfinger.x = 0.5f;
        events[3].tfinger.y = 0.5f;
        events[3].tfinger.windowID = id;
        events[4] = events[3];
        events[4].type = SDL_FINGERUP;
        events[5].type = SDL_TEXTINPUT;
        std::snprintf(events[5].text.text, sizeof(events[5].text.text), "h\xC3\xA9!");
        events[6].type = SDL_KEYDOWN;
        events[6].key.keysym.sym = SDLK_BACKSPACE;
        events[7].type = SDL_KEYDOWN;
        events[7].key.keysym.sym = SDLK_ESCAPE; // cancels the editor; does not quit
        events[8].type = SDL_WINDOWEVENT;
        events[8].window.windowID = id;
        events[8].window.event = SDL_WINDOWEVENT_CLOSE;
        for (SDL_Event& e : events)
            SDL_PushEvent(&e);
    });
    EXPECT_EQ(app.Run(&delegate), 0);
    pal::SetTouchHandler(nullptr);
    EXPECT_EQ(touches, (std::vector<std::string>{"0:50,20 taps 2 of 1", "1:60,30 taps 2 of 1", "2:60,30 taps 2 of 1",
                                                 "0:100,50 taps 1 of 1", "2:100,50 taps 1 of 1"}));
    EXPECT_EQ(editor.TextUtf8(), "h\xC3\xA9");
    EXPECT_EQ(pal::FirstResponderEditor(), nullptr);
    EXPECT_EQ(delegate.calls.back(), "terminate");
    delegate.Finish();
}
// Keys as a desktop keyboard gives them, against a model of what a game expects: the queue's
// presses and releases, folded over a held set, leave held exactly the keys whose finger is still
// down; a key held when the focus goes elsewhere is let go (its release goes to the other window);
// a release under another layout than its press (the layout switched in between) lets go the key
// that was pressed. Auto-repeats press nothing more.
TEST(WindowedPath, KeyReleasesMatchTheirPressesAcrossLayoutsAndFocusLoss)
{
    struct Key
    {
        uint32_t type; // SDL_KEYDOWN, SDL_KEYUP or SDL_WINDOWEVENT (focus lost)
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint8_t repeat;
    };
    const Key kFocusLost{SDL_WINDOWEVENT, SDL_SCANCODE_UNKNOWN, 0, 0};
    const struct Row
    {
        const char* label;
        std::vector<Key> events;
        std::map<int32_t, bool> heldAtEnd; // code -> held
        int presses;
    } kRows[] = {
        {"a pressed and released",
         {{SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0}, {SDL_KEYUP, SDL_SCANCODE_A, 'a', 0}},
         {{'a', false}},
         1},
        {"still held at the end", {{SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0}}, {{'a', true}}, 1},
        {"auto-repeat",
         {{SDL_KEYDOWN, SDL_SCANCODE_SPACE, ' ', 0},
          {SDL_KEYDOWN, SDL_SCANCODE_SPACE, ' ', 1},
          {SDL_KEYDOWN, SDL_SCANCODE_SPACE, ' ', 1},
          {SDL_KEYUP, SDL_SCANCODE_SPACE, ' ', 0}},
         {{' ', false}},
         1},
        {"layout switched between press and release",
         {{SDL_KEYDOWN, SDL_SCANCODE_Y, 'z', 0}, {SDL_KEYUP, SDL_SCANCODE_Y, 'y', 0}},
         {{'z', false}, {'y', false}},
         1},
        {"layout switched, arrow and letter",
         {{SDL_KEYDOWN, SDL_SCANCODE_Q, 'a', 0},
          {SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 0},
          {SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT, 0},
          {SDL_KEYUP, SDL_SCANCODE_Q, 'q', 0}},
         {{'a', false}, {'q', false}, {pal::kKeyLeft, false}},
         2},
        {"focus lost with keys held",
         {{SDL_KEYDOWN, SDL_SCANCODE_W, 'w', 0}, {SDL_KEYDOWN, SDL_SCANCODE_F5, SDLK_F5, 0}, kFocusLost},
         {{'w', false}, {pal::kKeyF1 + 4, false}},
         2},
        {"focus lost, then the system's own release",
         {{SDL_KEYDOWN, SDL_SCANCODE_D, 'd', 0}, kFocusLost, {SDL_KEYUP, SDL_SCANCODE_D, 'd', 0}},
         {{'d', false}},
         1},
        // The layout switched while A was held; Q now gives the code A gave: the code is held
        // while either finger is down.
        {"two keys on one code, the first released",
         {{SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0},
          {SDL_KEYDOWN, SDL_SCANCODE_Q, 'a', 0},
          {SDL_KEYUP, SDL_SCANCODE_A, 'q', 0}},
         {{'a', true}},
         2},
        {"two keys on one code, the second released",
         {{SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0},
          {SDL_KEYDOWN, SDL_SCANCODE_Q, 'a', 0},
          {SDL_KEYUP, SDL_SCANCODE_Q, 'a', 0}},
         {{'a', true}},
         2},
        {"a key the queue does not take, released under another layout",
         {{SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON, 0xF6, 0}, {SDL_KEYUP, SDL_SCANCODE_SEMICOLON, ';', 0}},
         {{';', false}},
         0},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        pal::HardwareKeyEvent drained;
        while (pal::PopHardwareKey(drained))
        {
        }
        const char* argv[] = {"client", "-window-size", "64x48"};
        pal::RunLoop loop;
        pal::SdlApplication app(loop, pal::ParseWindowOptions(3, argv));
        ASSERT_TRUE(app.IsOpen());
        ClientDelegate delegate(app);
        const uint32_t id = app.MainWindowId();
        loop.Post([&] {
            for (const Key& k : row.events)
            {
                SDL_Event e{};
                e.type = k.type;
                if (k.type == SDL_WINDOWEVENT)
                {
                    e.window.windowID = id;
                    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                }
                else
                {
                    e.key.windowID = id;
                    e.key.state = k.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                    e.key.repeat = k.repeat;
                    e.key.keysym.scancode = k.scancode;
                    e.key.keysym.sym = k.sym;
                }
                SDL_PushEvent(&e);
            }
            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.windowID = id;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            SDL_PushEvent(&close);
        });
        EXPECT_EQ(app.Run(&delegate), 0);
        delegate.Finish();
        std::map<int32_t, bool> held;
        for (const auto& expected : row.heldAtEnd)
            held[expected.first] = false;
        int presses = 0;
        pal::HardwareKeyEvent e;
        while (pal::PopHardwareKey(e))
        {
            held[e.code] = e.pressed;
            presses += e.pressed ? 1 : 0;
        }
        EXPECT_EQ(held, row.heldAtEnd);
        EXPECT_EQ(presses, row.presses);
    }
}
} // namespace windowed_tests
