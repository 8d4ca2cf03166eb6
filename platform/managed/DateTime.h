#pragma once
// System.DateTime: 100-nanosecond ticks since 0001-01-01 in the low 62 bits, the kind
// (Unspecified 0, Utc 1, Local 2) in the top two, as the core library lays it out. Local
// time is the platform's time zone (TZ, read through tzset/localtime_r). Formatting is
// invariant: "MM/dd/yyyy HH:mm:ss" by default, the standard formats d D f F g G m M o O r R
// s t T u U y Y and custom patterns.
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/TimeSpan.h"

namespace managed
{
enum DateTimeKind : int32_t
{
    kDateTimeKindUnspecified = 0,
    kDateTimeKindUtc = 1,
    kDateTimeKindLocal = 2,
};

struct DateTime
{
    static constexpr int64_t kMaxTicks = 3155378975999999999LL; // 9999-12-31 23:59:59.9999999
    static constexpr int64_t kUnixEpochTicks = 621355968000000000LL;
    static constexpr uint64_t kTicksMask = 0x3FFFFFFFFFFFFFFFull;

    uint64_t dateData = 0;

    constexpr DateTime() = default;
    // Ticks outside [0, kMaxTicks] raise ArgumentOutOfRangeException ("ticks").
    explicit DateTime(int64_t ticks, DateTimeKind kind = kDateTimeKindUnspecified);
    // Components out of range raise ArgumentOutOfRangeException.
    static DateTime FromParts(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                              int32_t second = 0, int32_t millisecond = 0,
                              DateTimeKind kind = kDateTimeKindUnspecified);

    static DateTime get_Now();
    static DateTime get_UtcNow();
    static DateTime get_Today();
    static DateTime MinValue() { return DateTime(); }
    static DateTime MaxValue();
    static bool IsLeapYear(int32_t year);
    static int32_t DaysInMonth(int32_t year, int32_t month);
    static DateTime SpecifyKind(DateTime value, DateTimeKind kind) { return DateTime(value.get_Ticks(), kind); }

    int64_t get_Ticks() const { return int64_t(dateData & kTicksMask); }
    DateTimeKind get_Kind() const { return DateTimeKind(dateData >> 62); }
    int32_t get_Year() const;
    int32_t get_Month() const;
    int32_t get_Day() const;
    int32_t get_DayOfYear() const;
    // Sunday 0 ... Saturday 6.
    int32_t get_DayOfWeek() const { return int32_t((get_Ticks() / TimeSpan::kTicksPerDay + 1) % 7); }
    int32_t get_Hour() const { return int32_t((get_Ticks() / TimeSpan::kTicksPerHour) % 24); }
    int32_t get_Minute() const { return int32_t((get_Ticks() / TimeSpan::kTicksPerMinute) % 60); }
    int32_t get_Second() const { return int32_t((get_Ticks() / TimeSpan::kTicksPerSecond) % 60); }
    int32_t get_Millisecond() const { return int32_t((get_Ticks() / TimeSpan::kTicksPerMillisecond) % 1000); }
    DateTime get_Date() const;
    TimeSpan get_TimeOfDay() const { return TimeSpan(get_Ticks() % TimeSpan::kTicksPerDay); }

    // Local to universal by the zone's offset at that local time; universal stays. An
    // unspecified kind counts as local (ToUniversalTime) or universal (ToLocalTime).
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    // The zone's offset from universal time at this instant (the value read as universal).
    static TimeSpan GetUtcOffset(int64_t utcTicks);

    // Results outside the range raise ArgumentOutOfRangeException; the kind is kept.
    DateTime Add(TimeSpan value) const;
    DateTime AddTicks(int64_t value) const;
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const;
    DateTime AddMinutes(double value) const;
    DateTime AddHours(double value) const;
    DateTime AddDays(double value) const;
    DateTime AddMonths(int32_t months) const;
    DateTime AddYears(int32_t years) const;
    TimeSpan SubtractDate(DateTime other) const { return TimeSpan(get_Ticks() - other.get_Ticks()); }
    DateTime SubtractSpan(TimeSpan value) const;
    // Compares ticks only, as the core library does.
    int32_t CompareTo(DateTime other) const;
    bool Equals(DateTime other) const { return get_Ticks() == other.get_Ticks(); }
    int32_t GetHashCode() const;

    void AppendText(std::u16string& out, std::u16string_view format) const;
    Ref<String> ToString() const;
    Ref<String> ToStringFormat(const String* format) const;
    Ref<String> ToShortDateString() const;
    Ref<String> ToLongDateString() const;
    Ref<String> ToShortTimeString() const;
    Ref<String> ToLongTimeString() const;

    // The invariant forms: "MM/dd/yyyy[ HH:mm[:ss[.fffffff]]]", ISO 8601
    // "yyyy-MM-dd[THH:mm[:ss[.fffffff]]][Z|+hh:mm]" (a zone gives a local result, as the
    // core library does), and the "r" form. FormatException otherwise.
    static DateTime Parse(std::u16string_view text);
    static bool TryParse(std::u16string_view text, DateTime& result);
    static DateTime ParseString(const String* text);
};

static_assert(sizeof(DateTime) == 8, "a DateTime is one 64-bit word");

// The clocks DateTime.UtcNow reads (nanoseconds since the Unix epoch); tests set their own.
typedef int64_t (*WallClockFunc)();
void SetWallClock(WallClockFunc clock); // null restores the system clock
// Re-reads the platform's time zone (TZ) after a change.
void ResetLocalTimeZone();

void RegisterDateTime(Image& image);
} // namespace managed
