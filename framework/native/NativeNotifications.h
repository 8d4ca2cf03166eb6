#pragma once
// NativeNotifications: local notifications for scripts through the engine's notification API.
// The fire time is a file time of the local time zone (100-nanosecond intervals since
// 1601-01-01 00:00 local time); the notification id rides in the user info under kIdKey.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
} // namespace managed

namespace VelmoraNative
{
class NativeNotifications
{
public:
    // A negative fire time (or one past the last representable date) raises
    // ArgumentOutOfRangeException before anything is scheduled.
    static void Schedule(int32_t id, int64_t fireTime, managed::String* action, managed::String* body);
    // Index 0..8 sets the repeat interval of the table; any other index sets none.
    static void ScheduleRepeating(int32_t id, int64_t fireTime, int32_t repeatIndex, managed::String* action,
                                  managed::String* body);
    // Cancels every scheduled notification whose user info holds the id under kIdKey
    // (notifications without the key are not ours and are skipped). A value that is not a
    // 32-bit integer raises InvalidCastException, a null one NullReferenceException; those
    // cancelled before stay cancelled.
    static void Cancel(int32_t id);
    // The argument is not used (scripts may leave it out: 50).
    static void CancelAll(int32_t unused);

    static const char* const kIdKey;
    // The engine's CalendarUnit value for a repeat index, or 0 for none.
    static int32_t RepeatIntervalFor(int32_t index);
    // The file time's offset to ticks since 0001-01-01.
    static const int64_t kFileTimeOffsetTicks = 504911232000000000LL;
};

managed::Class* RegisterNativeNotificationsClass();
} // namespace VelmoraNative
