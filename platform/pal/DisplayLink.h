#pragma once
// A display link: calls back on its run loop's thread once every frameInterval vertical syncs
// of a screen refreshing at a fixed rate. Vertical syncs are counted on the loop's clock from
// the moment the link was made, so a late tick skips the syncs it missed instead of bunching.
// On Linux the loop is the main loop with the monotonic clock; tests give it a loop over a
// virtual clock and tick it by advancing the clock.
#include "platform/pal/RunLoop.h"

#include <functional>
#include <memory>
#include <mutex>

namespace pal
{
class Application;

class DisplayLink
{
public:
    typedef std::function<void(DisplayLink&)> Callback;

    // refreshRate <= 0 (or not a number) means 60 Hz. Not paused: the first tick comes at the
    // first sync after now. The application, when given, hears of every tick (its
    // "-quit-after-frames" count).
    DisplayLink(RunLoop& loop, double refreshRate, Callback callback, Application* application = nullptr);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Values below 1 become 1.
    void SetFrameInterval(int interval);
    int FrameInterval() const;
    void SetPaused(bool paused);
    bool Paused() const;
    // Stops for good; the callback is dropped. Inside the callback invalidate the link rather
    // than destroy it: the tick still uses the object after the callback returns.
    void Invalidate();
    bool IsValid() const;
    // Time of the sync of the tick being delivered (or of the last one).
    double Timestamp() const;
    // Seconds between two syncs.
    double Duration() const { return m_Period; }
    double RefreshRate() const { return 1.0 / m_Period; }

private:
    void ScheduleLocked();
    void Fire(const std::shared_ptr<TimerId>& timer);

    RunLoop& m_Loop;
    Application* m_Application;
    double m_Period;
    double m_Origin;
    mutable std::mutex m_Mutex;
    Callback m_Callback;
    int m_Interval = 1;
    bool m_Paused = false;
    bool m_Valid = true;
    bool m_InCallback = false;
    TimerId m_Timer = 0;
    double m_ScheduledSync = 0.0;
    double m_LastSync = -1.0e300;
    double m_Timestamp = 0.0;
};
} // namespace pal
