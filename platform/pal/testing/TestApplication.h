#pragma once
// The test backend of the application: a virtual clock, a main loop the test turns by hand and
// window events the test feeds. Installs itself as the process's application for its lifetime.
#include "platform/pal/Application.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/VirtualClock.h"

namespace pal
{
// Built before the Application base, which keeps a reference to the loop.
struct TestApplicationParts
{
    VirtualClock m_Clock;
    RunLoop m_OwnLoop{&m_Clock};
};

class TestApplication : private TestApplicationParts, public Application
{
public:
    TestApplication() : Application(m_OwnLoop) { SetApplication(this); }
    ~TestApplication() override { SetApplication(nullptr); }

    VirtualClock& Clock() { return m_Clock; }
    // One turn of the main loop, then layout, as the real loop does.
    int Step()
    {
        int ran = m_OwnLoop.RunOneTurn();
        LayoutWindowsIfNeeded();
        return ran;
    }
    // Moves the clock, then one turn.
    int Advance(double seconds)
    {
        m_Clock.Advance(seconds);
        return Step();
    }
    void Feed(WindowEvent event) { HandleWindowEvent(event); }

protected:
    void PumpEvents(double) override {}
};
} // namespace pal
