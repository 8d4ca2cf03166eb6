#pragma once
// Local notifications: the notification object with every property scripts set, and the
// service on the shared application that schedules, cancels and lists them. The Linux backend
// keeps the schedule for the run and hands each due notification to the application
// delegate on the main run loop, as to an application in the foreground; a repeating one is
// then moved to its next date, any other one leaves the schedule. The test backend
// (testing/RecordingLocalNotifications.h) records.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pal
{
class Calendar;
class DictionaryValue;
class RunLoop;
class TimeZone;

// The platform's default sound name.
extern const char* const kLocalNotificationDefaultSoundName; // "UILocalNotificationDefaultSoundName"

// A value: copies are independent (the user information is immutable once set and shared).
struct LocalNotification
{
    // Seconds since 2001-01-01 UTC; none: due at once.
    std::optional<double> fireDate;
    std::shared_ptr<const TimeZone> timeZone;
    uint32_t repeatInterval = 0; // a calendar unit, 0: no repeat
    std::shared_ptr<const Calendar> repeatCalendar;
    std::optional<std::string> alertBody;
    std::optional<std::string> alertAction;
    bool hasAction = true;
    std::optional<std::string> alertLaunchImage;
    int32_t applicationIconBadgeNumber = 0;
    std::optional<std::string> soundName;
    std::shared_ptr<const DictionaryValue> userInfo;

    // Every property equal (zones and calendars by name, user information deeply).
    bool operator==(const LocalNotification& other) const;
    bool operator!=(const LocalNotification& other) const { return !(*this == other); }
};

class LocalNotificationService
{
public:
    virtual ~LocalNotificationService() = default;
    // Whether the platform has the notification class at all.
    virtual bool HasNotificationClass() { return true; }
    // Whether the shared application answers the scheduled-list query.
    virtual bool AnswersScheduledLocalNotifications() { return true; }
    // Keeps a copy.
    virtual void Schedule(const LocalNotification& notification) = 0;
    // Removes every scheduled notification equal to the argument.
    virtual void Cancel(const LocalNotification& notification) = 0;
    virtual void CancelAll() = 0;
    // Copies, in scheduling order.
    virtual std::vector<LocalNotification> Scheduled() = 0;
};

// The process's service: the Linux backend on the current application's main loop unless a
// test installed another. The caller keeps ownership of what it installs; null restores.
LocalNotificationService& GetLocalNotificationService();
void SetLocalNotificationService(LocalNotificationService* service);

class LinuxLocalNotificationService final : public LocalNotificationService
{
public:
    // loop: where deliveries run (null: the current application's main loop, looked up when a
    // notification is scheduled). The current date is the loop clock's reading plus an offset
    // fixed on first use: `dateAtFirstUse` when given, else the system's wall clock then, so
    // timers follow the loop's monotonic (or virtual) clock.
    explicit LinuxLocalNotificationService(RunLoop* loop = nullptr, std::optional<double> dateAtFirstUse = std::nullopt);
    ~LinuxLocalNotificationService() override;

    void Schedule(const LocalNotification& notification) override;
    void Cancel(const LocalNotification& notification) override;
    void CancelAll() override;
    std::vector<LocalNotification> Scheduled() override;

    // Seconds since 2001-01-01 UTC by the loop's clock (the wall clock before any loop).
    double CurrentDate();

private:
    struct Entry
    {
        uint64_t id;
        LocalNotification notification;
    };
    struct Shared;
    void ArmLocked(const Entry& entry);
    static void Fire(const std::shared_ptr<Shared>& shared, uint64_t id);

    std::shared_ptr<Shared> m_Shared;
};
} // namespace pal
