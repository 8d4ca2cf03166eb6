#pragma once
// The local-notification service for tests: keeps the schedule as the Linux backend does
// (copies, cancel by equality) but delivers nothing by itself, and records every call.
#include "platform/pal/LocalNotifications.h"

#include <string>
#include <vector>

namespace pal
{
class RecordingLocalNotifications : public LocalNotificationService
{
public:
    struct Call
    {
        std::string what; // "schedule", "cancel", "cancelAll"
        LocalNotification notification;
    };
    bool hasNotificationClass = true;
    bool answersScheduled = true;
    std::vector<Call> calls;
    std::vector<LocalNotification> schedule;

    bool HasNotificationClass() override { return hasNotificationClass; }
    bool AnswersScheduledLocalNotifications() override { return answersScheduled; }
    void Schedule(const LocalNotification& n) override
    {
        calls.push_back({"schedule", n});
        schedule.push_back(n);
    }
    void Cancel(const LocalNotification& n) override
    {
        calls.push_back({"cancel", n});
        for (auto it = schedule.begin(); it != schedule.end();)
            it = *it == n ? schedule.erase(it) : it + 1;
    }
    void CancelAll() override
    {
        calls.push_back({"cancelAll", LocalNotification()});
        schedule.clear();
    }
    std::vector<LocalNotification> Scheduled() override { return schedule; }
};
} // namespace pal
