// The drivers' frame counter (runsh_frames) on a window of this test's own in the X display it
// runs in: it counts pictures drawn after it started, never the report a new damage object
// makes of the whole window at once. On an idle window whose owner has ended it must report
// the owner gone (1), not a picture (0); with pictures drawn one by one it ends only once as
// many were drawn as asked.
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace waitframestests_detail
{
pid_t Spawn(const std::string& window, const std::string& count, pid_t owner)
{
    const std::string pid = std::to_string(owner);
    char* args[] = {const_cast<char*>(QUARN_RUNSH_FRAMES), const_cast<char*>(window.c_str()),
                    const_cast<char*>(count.c_str()), const_cast<char*>(pid.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, QUARN_RUNSH_FRAMES, nullptr, nullptr, args, environ) != 0)
        return -1;
    return child;
}

int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Display_
{
    Display* display = XOpenDisplay(nullptr);
    ~Display_()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};
} // namespace waitframestests_detail

TEST(RunShFrames, CountsOnlyPicturesDrawnAfterItStarted)
{
    namespace d = waitframestests_detail;
    d::Display_ x;
    ASSERT_NE(nullptr, x.display) << "no X display (the test runs under scripts/with-xvfb)";
    const Window window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(x.display, window);
    XSync(x.display, False);
    GC gc = XCreateGC(x.display, window, 0, nullptr);
    const std::string id = std::to_string(window);

    // An owner that has already ended (a process that ends at once stands for the client):
    // nothing is drawn, so the counter can only see it gone.
    {
        char* trueArgs[] = {const_cast<char*>("true"), nullptr};
        pid_t gone = -1;
        ASSERT_EQ(0, posix_spawnp(&gone, "true", nullptr, nullptr, trueArgs, environ));
        int status = 0;
        ASSERT_EQ(gone, waitpid(gone, &status, 0));
        for (const char* count : {"1", "2"})
        {
            SCOPED_TRACE(std::string("frames ") + count + " on an idle window");
            pid_t child = d::Spawn(id, count, gone);
            ASSERT_GT(child, 0);
            ASSERT_EQ(child, waitpid(child, &status, 0));
            EXPECT_EQ(1, d::ExitStatus(status)) << "a picture was counted where none was drawn";
        }
    }

    // Pictures drawn one at a time until it ends: it cannot end before three were drawn.
    pid_t child = d::Spawn(id, "3", getpid());
    ASSERT_GT(child, 0);
    int drawn = 0, status = 0;
    pid_t ended3 = 0;
    while (ended3 == 0 && drawn < 1000000)
    {
        XSetForeground(x.display, gc, (drawn & 1) != 0 ? 0xff0000ul : 0x00ff00ul);
        XFillRectangle(x.display, window, gc, 0, 0, 64, 48);
        XSync(x.display, False);
        ++drawn;
        ended3 = waitpid(child, &status, WNOHANG);
    }
    if (ended3 == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the counter did not end after " << drawn << " pictures";
    }
    EXPECT_EQ(0, d::ExitStatus(status));
    EXPECT_GE(drawn, 3);
    XFreeGC(x.display, gc);
    XDestroyWindow(x.display, window);
}
