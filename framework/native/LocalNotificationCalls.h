#pragma once
// The scripting API's QuarnEngine.iOS.LocalNotification and NotificationServices as the
// notification bindings use them: each member forwards to the engine's internal call of the
// same name (the registry is the seam; an absent binding raises MissingMethodException).
// The managed class is the engine assembly's one; until the scripting API registers it, a
// stand-in with the same layout (the native pointer first, at byte 16) is registered here.
#include <cstdint>
#include "platform/managed/DateTime.h"
#include "platform/managed/Runtime.h"

namespace VelmoraNative
{
class LocalNotificationCalls
{
public:
    // A new empty notification (the constructor's InitWrapper has run).
    static managed::Ref<managed::Object> New();
    // The fire date: a date-time that is not universal counts as local time and is converted
    // to universal time; the platform gets the seconds since 2001-01-01 00:00 UTC.
    static void SetFireDate(managed::Object* notification, managed::DateTime date);
    static void SetRepeatInterval(managed::Object* notification, int32_t calendarUnit);
    static void SetAlertAction(managed::Object* notification, managed::String* text);
    static void SetAlertBody(managed::Object* notification, managed::String* text);
    // A dictionary of text keys (never null for a live notification).
    static managed::Ref<managed::Object> GetUserInfo(managed::Object* notification);
    static void SetUserInfo(managed::Object* notification, managed::Object* dictionary);

    static void Schedule(managed::Object* notification);
    static void Cancel(managed::Object* notification);
    static void CancelAll();
    // The scheduled notifications in the platform's order (null when the scripting API has no
    // notification class).
    static managed::Ref<managed::Array> Scheduled();

    // The managed class used.
    static managed::Class* NotificationClass();
    // 2001-01-01 00:00 in ticks.
    static const int64_t kReferenceDateTicks = 631139040000000000LL;
};
} // namespace VelmoraNative
