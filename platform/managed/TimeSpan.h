#pragma once
// System.TimeSpan: a signed count of 100-nanosecond ticks. Arithmetic that leaves the 64-bit
// range raises System.OverflowException; the double-taking constructors round to the
// millisecond, as the core library does.
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/Object.h"

namespace managed
{
class String;
class Image;

struct TimeSpan
{
    static constexpr int64_t kTicksPerMillisecond = 10000;
    static constexpr int64_t kTicksPerSecond = kTicksPerMillisecond * 1000;
    static constexpr int64_t kTicksPerMinute = kTicksPerSecond * 60;
    static constexpr int64_t kTicksPerHour = kTicksPerMinute * 60;
    static constexpr int64_t kTicksPerDay = kTicksPerHour * 24;

    int64_t ticks = 0;

    constexpr TimeSpan() = default;
    constexpr explicit TimeSpan(int64_t t) : ticks(t) {}
    // (hours, minutes, seconds) and (days, hours, minutes, seconds[, milliseconds]).
    static TimeSpan FromParts(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds = 0);

    static TimeSpan FromTicks(int64_t t) { return TimeSpan(t); }
    static TimeSpan FromDays(double value);
    static TimeSpan FromHours(double value);
    static TimeSpan FromMinutes(double value);
    static TimeSpan FromSeconds(double value);
    static TimeSpan FromMilliseconds(double value);

    int64_t get_Ticks() const { return ticks; }
    int32_t get_Days() const { return int32_t(ticks / kTicksPerDay); }
    int32_t get_Hours() const { return int32_t((ticks / kTicksPerHour) % 24); }
    int32_t get_Minutes() const { return int32_t((ticks / kTicksPerMinute) % 60); }
    int32_t get_Seconds() const { return int32_t((ticks / kTicksPerSecond) % 60); }
    int32_t get_Milliseconds() const { return int32_t((ticks / kTicksPerMillisecond) % 1000); }
    double get_TotalDays() const { return double(ticks) / double(kTicksPerDay); }
    double get_TotalHours() const { return double(ticks) / double(kTicksPerHour); }
    double get_TotalMinutes() const { return double(ticks) / double(kTicksPerMinute); }
    double get_TotalSeconds() const { return double(ticks) / double(kTicksPerSecond); }
    double get_TotalMilliseconds() const;

    TimeSpan Add(TimeSpan other) const;
    TimeSpan Subtract(TimeSpan other) const;
    TimeSpan Negate() const;
    TimeSpan Duration() const;
    int32_t CompareTo(TimeSpan other) const { return ticks < other.ticks ? -1 : ticks > other.ticks ? 1 : 0; }
    bool Equals(TimeSpan other) const { return ticks == other.ticks; }
    int32_t GetHashCode() const { return int32_t(ticks) ^ int32_t(ticks >> 32); }

    // "[-][d.]hh:mm:ss[.fffffff]"; formats "c", "t", "T", "g", "G" and custom patterns
    // ("hh\:mm\:ss", "%d", "fff"). A bad format raises FormatException.
    void AppendText(std::u16string& out, std::u16string_view format) const;
    Ref<String> ToString() const;
    Ref<String> ToStringFormat(const String* format) const;

    // "[ws][-][d.]hh:mm[:ss[.fffffff]][ws]" or a whole number of days; FormatException on a
    // bad form, OverflowException on a component out of range.
    static TimeSpan Parse(std::u16string_view text);
    static bool TryParse(std::u16string_view text, TimeSpan& result);
    static TimeSpan ParseString(const String* text);

    static constexpr int64_t kMaxTicks = INT64_MAX;
    static constexpr int64_t kMinTicks = INT64_MIN;
};

static_assert(sizeof(TimeSpan) == 8, "a TimeSpan is its tick count");

void RegisterTimeSpan(Image& image);
} // namespace managed
