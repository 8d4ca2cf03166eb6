#include "platform/pal/DisplayLink.h"

#include "platform/pal/Application.h"
#include "platform/pal/Clock.h"

#include <cmath>
#include <memory>

namespace pal
{
DisplayLink::DisplayLink(RunLoop& loop, double refreshRate, Callback callback, Application* application)
    : m_Loop(loop),
      m_Application(application),
      m_Period(1.0 / (refreshRate > 0.0 && std::isfinite(refreshRate) ? refreshRate : 60.0)),
      m_Origin(loop.GetClock().Now()),
      m_Callback(std::move(callback))
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ScheduleLocked();
}

DisplayLink::~DisplayLink()
{
    Invalidate();
}

void DisplayLink::ScheduleLocked()
{
    if (m_Timer)
    {
        m_Loop.InvalidateTimer(m_Timer);
        m_Timer = 0;
    }
    if (!m_Valid || m_Paused)
        return;
    double now = m_Loop.GetClock().Now();
    // The first sync not before now, but at least frameInterval syncs after the last tick.
    double syncs = std::ceil((now - m_Origin) / m_Period - 1e-9);
    double next = m_Origin + syncs * m_Period;
    double earliest = m_LastSync + m_Interval * m_Period;
    if (next < earliest - m_Period * 1e-6)
        next = earliest;
    m_ScheduledSync = next;
    // The task learns its own id so that a superseded firing is ignored.
    auto holder = std::make_shared<TimerId>(0);
    // A hair early, so that a clock summed from sync periods is not a rounding short of it.
    m_Timer = m_Loop.PostAfter(next - now - m_Period * 1e-6, [this, holder] { Fire(holder); });
    *holder = m_Timer;
}

void DisplayLink::Fire(const std::shared_ptr<TimerId>& timer)
{
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (*timer != m_Timer || !m_Valid || m_Paused)
            return;
        m_Timer = 0;
        // A late firing stands for the latest sync that has passed.
        double now = m_Loop.GetClock().Now();
        double latest = m_Origin + std::floor((now - m_Origin) / m_Period + 1e-5) * m_Period;
        m_LastSync = latest > m_ScheduledSync ? latest : m_ScheduledSync;
        m_Timestamp = m_LastSync;
        callback = m_Callback;
        m_InCallback = true;
    }
    if (callback)
        callback(*this);
    Application* application = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_InCallback = false;
        application = m_Valid ? m_Application : nullptr;
        if (!m_Valid)
            m_Callback = nullptr;
        else if (!m_Timer)
            ScheduleLocked();
    }
    if (application)
        application->NoteFrameTick();
}

void DisplayLink::SetFrameInterval(int interval)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    interval = interval < 1 ? 1 : interval;
    if (interval == m_Interval)
        return;
    m_Interval = interval;
    if (!m_InCallback)
        ScheduleLocked();
}

int DisplayLink::FrameInterval() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Interval;
}

void DisplayLink::SetPaused(bool paused)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (paused == m_Paused)
        return;
    m_Paused = paused;
    // Inside the callback the tick's end schedules the next one.
    if (!m_InCallback || paused)
        ScheduleLocked();
}

bool DisplayLink::Paused() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Paused;
}

void DisplayLink::Invalidate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Valid = false;
    if (m_Timer)
        m_Loop.InvalidateTimer(m_Timer);
    m_Timer = 0;
    if (!m_InCallback)
        m_Callback = nullptr;
}

bool DisplayLink::IsValid() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Valid;
}

double DisplayLink::Timestamp() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Timestamp;
}
} // namespace pal
