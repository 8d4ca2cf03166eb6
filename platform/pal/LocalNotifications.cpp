#include "platform/pal/LocalNotifications.h"

#include "platform/pal/Application.h"
#include "platform/pal/Calendar.h"
#include "platform/pal/Clock.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/TimeZone.h"
#include "platform/pal/Values.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace pal
{
const char* const kLocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

namespace localnotifications_detail
{
template <typename T>
bool SamePointee(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// The wall clock as a platform date; only read to place "now" once, never for durations.
double WallClockDate()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 - 978307200.0;
}

std::atomic<LocalNotificationService*> g_Service{nullptr};

// Far (or infinite) dates wait in steps of at most ten years: a delivery that wakes early
// checks the date and waits again, so no timer holds a value the loop cannot wait for.
double BoundedDelay(double delay)
{
    const double kMaxDelay = 10 * 365 * 86400.0;
    if (!(delay > 0))
        return 0;
    return delay < kMaxDelay ? delay : kMaxDelay;
}
} // namespace localnotifications_detail

bool LocalNotification::operator==(const LocalNotification& o) const
{
    using localnotifications_detail::SamePointee;
    bool sameUserInfo = (!userInfo && !o.userInfo) || (userInfo && o.userInfo && userInfo->Equals(*o.userInfo));
    return fireDate == o.fireDate && SamePointee(timeZone, o.timeZone) && repeatInterval == o.repeatInterval &&
           SamePointee(repeatCalendar, o.repeatCalendar) && alertBody == o.alertBody && alertAction == o.alertAction &&
           hasAction == o.hasAction && alertLaunchImage == o.alertLaunchImage &&
           applicationIconBadgeNumber == o.applicationIconBadgeNumber && soundName == o.soundName && sameUserInfo;
}

LocalNotificationService& GetLocalNotificationService()
{
    if (LocalNotificationService* s = localnotifications_detail::g_Service.load())
        return *s;
    // Lives for the process: deliveries may still be queued on a loop at exit.
    static LinuxLocalNotificationService* process = new LinuxLocalNotificationService();
    return *process;
}

void SetLocalNotificationService(LocalNotificationService* service)
{
    localnotifications_detail::g_Service.store(service);
}

struct LinuxLocalNotificationService::Shared
{
    std::mutex mutex;
    RunLoop* fixedLoop = nullptr;
    std::optional<double> dateAtFirstUse;
    RunLoop* offsetLoop = nullptr;
    double dateMinusClock = 0;
    std::vector<Entry> entries;
    uint64_t nextId = 1;

    RunLoop* Loop()
    {
        if (fixedLoop != nullptr)
            return fixedLoop;
        Application* application = GetApplication();
        return application != nullptr ? &application->MainRunLoop() : nullptr;
    }

    double Now()
    {
        RunLoop* loop = Loop();
        if (loop == nullptr)
            return dateAtFirstUse ? *dateAtFirstUse : localnotifications_detail::WallClockDate();
        if (loop != offsetLoop)
        {
            double date = dateAtFirstUse ? *dateAtFirstUse : localnotifications_detail::WallClockDate();
            dateMinusClock = date - loop->GetClock().Now();
            offsetLoop = loop;
        }
        return dateMinusClock + loop->GetClock().Now();
    }
};

LinuxLocalNotificationService::LinuxLocalNotificationService(RunLoop* loop, std::optional<double> dateAtFirstUse)
    : m_Shared(std::make_shared<Shared>())
{
    m_Shared->fixedLoop = loop;
    m_Shared->dateAtFirstUse = dateAtFirstUse;
}

LinuxLocalNotificationService::~LinuxLocalNotificationService()
{
    // Queued deliveries hold only a weak reference and find nothing.
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    m_Shared->entries.clear();
}

double LinuxLocalNotificationService::CurrentDate()
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    return m_Shared->Now();
}

void LinuxLocalNotificationService::ArmLocked(const Entry& entry)
{
    RunLoop* loop = m_Shared->Loop();
    if (loop == nullptr)
        return; // kept; nothing can deliver it in a process without an application
    double delay = entry.notification.fireDate ? *entry.notification.fireDate - m_Shared->Now() : 0.0;
    std::weak_ptr<Shared> weak = m_Shared;
    uint64_t id = entry.id;
    loop->PostAfter(localnotifications_detail::BoundedDelay(delay), [weak, id] { Fire(weak.lock(), id); });
}

void LinuxLocalNotificationService::Fire(const std::shared_ptr<Shared>& shared, uint64_t id)
{
    if (!shared)
        return;
    LocalNotification delivered;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        auto it = shared->entries.begin();
        while (it != shared->entries.end() && it->id != id)
            ++it;
        if (it == shared->entries.end())
            return; // cancelled
        double now = shared->Now();
        RunLoop* loop = shared->Loop();
        std::weak_ptr<Shared> weak = shared;
        if (it->notification.fireDate && *it->notification.fireDate > now)
        {
            // Early (the loop moved on another clock): wait for the rest.
            if (loop != nullptr)
                loop->PostAfter(localnotifications_detail::BoundedDelay(*it->notification.fireDate - now),
                                [weak, id] { Fire(weak.lock(), id); });
            return;
        }
        delivered = it->notification;
        std::shared_ptr<const Calendar> calendar =
            it->notification.repeatCalendar ? it->notification.repeatCalendar : Calendar::Current();
        double next = it->notification.fireDate ? *it->notification.fireDate : now;
        bool repeats = calendar->AddOneUnit(next, it->notification.repeatInterval, &next);
        // Firings missed while the process could not deliver are skipped, not replayed.
        for (int guard = 0; repeats && next <= now && guard < 1000000; ++guard)
            repeats = calendar->AddOneUnit(next, it->notification.repeatInterval, &next);
        if (repeats && next <= now)
            repeats = false;
        if (repeats && loop != nullptr)
        {
            it->notification.fireDate = next;
            loop->PostAfter(localnotifications_detail::BoundedDelay(next - now), [weak, id] { Fire(weak.lock(), id); });
        }
        else
            shared->entries.erase(it);
    }
    Application* application = GetApplication();
    if (application != nullptr && application->Delegate() != nullptr)
        application->Delegate()->DidReceiveLocalNotification(delivered);
}

void LinuxLocalNotificationService::Schedule(const LocalNotification& notification)
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    m_Shared->entries.push_back(Entry{m_Shared->nextId++, notification});
    ArmLocked(m_Shared->entries.back());
}

void LinuxLocalNotificationService::Cancel(const LocalNotification& notification)
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    auto& entries = m_Shared->entries;
    for (auto it = entries.begin(); it != entries.end();)
        it = it->notification == notification ? entries.erase(it) : it + 1;
}

void LinuxLocalNotificationService::CancelAll()
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    m_Shared->entries.clear();
}

std::vector<LocalNotification> LinuxLocalNotificationService::Scheduled()
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    std::vector<LocalNotification> out;
    out.reserve(m_Shared->entries.size());
    for (const Entry& e : m_Shared->entries)
        out.push_back(e.notification);
    return out;
}
} // namespace pal
