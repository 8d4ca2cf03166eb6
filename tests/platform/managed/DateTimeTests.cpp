#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "platform/managed/DateTime.h"
#include "platform/managed/Stopwatch.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace datetimetests
{
std::string Text(const managed::DateTime& d, const char16_t* format)
{
    std::u16string out;
    d.AppendText(out, format);
    return managed::Utf8Of(out);
}
std::string SpanText(const managed::TimeSpan& t, const char16_t* format)
{
    std::u16string out;
    t.AppendText(out, format);
    return managed::Utf8Of(out);
}

// Sets TZ for one test and restores it after.
class ZoneScope
{
public:
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_Had = old != nullptr;
        if (m_Had)
            m_Old = old;
        setenv("TZ", zone, 1);
        managed::ResetLocalTimeZone();
    }
    ~ZoneScope()
    {
        if (m_Had)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        managed::ResetLocalTimeZone();
    }

private:
    bool m_Had = false;
    std::string m_Old;
};

int64_t s_FakeNanos = 0;
int64_t FakeClock()
{
    return s_FakeNanos;
}
} // namespace datetimetests

TEST(DateTimeTest, CalendarPartsTicksAndKind)
{
    using managed::DateTime;
    DateTime d = DateTime::FromParts(2024, 2, 29, 23, 59, 58, 123, managed::kDateTimeKindUtc);
    EXPECT_EQ(d.get_Year(), 2024);
    EXPECT_EQ(d.get_Month(), 2);
    EXPECT_EQ(d.get_Day(), 29);
    EXPECT_EQ(d.get_Hour(), 23);
    EXPECT_EQ(d.get_Minute(), 59);
    EXPECT_EQ(d.get_Second(), 58);
    EXPECT_EQ(d.get_Millisecond(), 123);
    EXPECT_EQ(d.get_DayOfYear(), 60);
    EXPECT_EQ(d.get_DayOfWeek(), 4); // a Thursday
    EXPECT_EQ(d.get_Kind(), managed::kDateTimeKindUtc);
    // The Unix epoch and the reference dates the engine converts with.
    EXPECT_EQ(DateTime::FromParts(1970, 1, 1).get_Ticks(), DateTime::kUnixEpochTicks);
    EXPECT_EQ(DateTime::FromParts(2001, 1, 1).get_Ticks(), 631139040000000000LL);
    EXPECT_EQ(DateTime::FromParts(9999, 12, 31, 23, 59, 59, 999).get_Ticks() + 9999, DateTime::kMaxTicks);
    DateTime last(DateTime::kMaxTicks);
    EXPECT_EQ(last.get_Year(), 9999);
    EXPECT_EQ(last.get_DayOfYear(), 365);
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_FALSE(DateTime::IsLeapYear(1900));
    EXPECT_EQ(DateTime::DaysInMonth(2023, 2), 28);

    EXPECT_EQ(texttest::RaisedBy([] { DateTime::FromParts(2023, 2, 29); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([] { DateTime::FromParts(2023, 13, 1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([] { DateTime(-1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([] { DateTime::FromParts(1, 1, 1, 24); }), "System.ArgumentOutOfRangeException");
}

TEST(DateTimeTest, ArithmeticKeepsTheKindAndClampsMonthEnds)
{
    using managed::DateTime;
    using managed::TimeSpan;
    DateTime d = DateTime::FromParts(2023, 1, 31, 12, 0, 0, 0, managed::kDateTimeKindLocal);
    EXPECT_EQ(texttest::Utf8(d.AddMonths(1).ToString().Get()), "02/28/2023 12:00:00");
    EXPECT_EQ(d.AddMonths(1).get_Kind(), managed::kDateTimeKindLocal);
    EXPECT_EQ(texttest::Utf8(d.AddMonths(-13).ToString().Get()), "12/31/2021 12:00:00");
    EXPECT_EQ(texttest::Utf8(DateTime::FromParts(2024, 2, 29).AddYears(1).ToString().Get()), "02/28/2025 00:00:00");
    EXPECT_EQ(d.AddDays(1.5).get_Day(), 2);
    EXPECT_EQ(d.AddHours(-12).get_Hour(), 0);
    EXPECT_EQ(d.AddSeconds(0.0004).get_Ticks(), d.get_Ticks()); // rounds to the millisecond
    EXPECT_EQ(d.AddMilliseconds(1.5).get_Ticks() - d.get_Ticks(), 20000);
    TimeSpan diff = DateTime::FromParts(2023, 3, 1).SubtractDate(DateTime::FromParts(2023, 2, 1));
    EXPECT_EQ(diff.get_Days(), 28);
    EXPECT_EQ(d.Add(TimeSpan::FromParts(1, 2, 3, 4)).get_Minute(), 3);
    EXPECT_EQ(d.CompareTo(d.AddTicks(1)), -1);
    EXPECT_TRUE(d.Equals(DateTime::SpecifyKind(d, managed::kDateTimeKindUtc)));
    EXPECT_EQ(texttest::RaisedBy([&] { DateTime(DateTime::kMaxTicks).AddTicks(1); }),
              "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { DateTime().AddDays(-1); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([&] { d.AddYears(9000); }), "System.ArgumentOutOfRangeException");
}

TEST(DateTimeTest, StandardAndCustomFormats)
{
    using managed::DateTime;
    DateTime d = DateTime::FromParts(2009, 6, 15, 13, 45, 30, 90, managed::kDateTimeKindUtc).AddTicks(1234);
    struct Case
    {
        const char16_t* format;
        const char* expected;
    };
    const Case cases[] = {
        {u"", "06/15/2009 13:45:30"},
        {u"d", "06/15/2009"},
        {u"D", "Monday, 15 June 2009"},
        {u"f", "Monday, 15 June 2009 13:45"},
        {u"F", "Monday, 15 June 2009 13:45:30"},
        {u"g", "06/15/2009 13:45"},
        {u"M", "June 15"},
        {u"o", "2009-06-15T13:45:30.0901234Z"},
        {u"R", "Mon, 15 Jun 2009 13:45:30 GMT"},
        {u"s", "2009-06-15T13:45:30"},
        {u"t", "13:45"},
        {u"T", "13:45:30"},
        {u"u", "2009-06-15 13:45:30Z"},
        {u"U", "Monday, 15 June 2009 13:45:30"},
        {u"Y", "2009 June"},
        {u"yy-M-d h:m:s tt", "09-6-15 1:45:30 PM"},
        {u"yyyyy ddd MMM", "02009 Mon Jun"},
        {u"HH:mm:ss.fff", "13:45:30.090"},
        {u"ss.FFFF", "30.0901"},
        {u"'at' HH\\h zzz K", "at 13h +00:00 Z"},
        {u"%d", "15"},
        {u"g", "06/15/2009 13:45"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datetimetests::Text(d, c.format), c.expected) << managed::Utf8Of(c.format);
    EXPECT_EQ(datetimetests::Text(DateTime::FromParts(2009, 6, 15, 13, 45, 30), u"ss.FFF"), "30");
    EXPECT_EQ(texttest::RaisedBy([&] { datetimetests::Text(d, u"q"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([&] { datetimetests::Text(d, u"'open"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([&] { datetimetests::Text(d, u"ffffffff"); }), "System.FormatException");
}

TEST(DateTimeTest, LocalTimeFollowsThePlatformZoneIncludingDaylightSaving)
{
    using managed::DateTime;
    datetimetests::ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    DateTime winter = DateTime::FromParts(2023, 1, 15, 12, 0, 0, 0, managed::kDateTimeKindUtc);
    DateTime summer = DateTime::FromParts(2023, 7, 15, 12, 0, 0, 0, managed::kDateTimeKindUtc);
    EXPECT_EQ(winter.ToLocalTime().get_Hour(), 7);
    EXPECT_EQ(summer.ToLocalTime().get_Hour(), 8);
    EXPECT_EQ(summer.ToLocalTime().get_Kind(), managed::kDateTimeKindLocal);
    EXPECT_EQ(summer.ToLocalTime().ToUniversalTime().get_Ticks(), summer.get_Ticks());
    EXPECT_EQ(winter.ToLocalTime().ToUniversalTime().get_Ticks(), winter.get_Ticks());
    // Unspecified counts as local when made universal.
    EXPECT_EQ(DateTime::FromParts(2023, 7, 15, 8, 0, 0).ToUniversalTime().get_Hour(), 12);
    EXPECT_EQ(datetimetests::Text(summer.ToLocalTime(), u"zzz|zz|z|K"), "-04:00|-04|-4|-04:00");
    // Local near the edges clamps instead of failing.
    EXPECT_EQ(DateTime(0, managed::kDateTimeKindUtc).ToLocalTime().get_Ticks(), 0);
    EXPECT_EQ(DateTime(DateTime::kMaxTicks, managed::kDateTimeKindLocal).ToUniversalTime().get_Ticks(),
              DateTime::kMaxTicks);
    // Parsing an ISO text with a zone answers local time.
    DateTime parsed = DateTime::Parse(u"2023-07-15T12:00:00Z");
    EXPECT_EQ(parsed.get_Kind(), managed::kDateTimeKindLocal);
    EXPECT_EQ(parsed.get_Hour(), 8);
}

TEST(DateTimeTest, NowReadsTheWallClockSeam)
{
    using managed::DateTime;
    datetimetests::ZoneScope zone("UTC0");
    datetimetests::s_FakeNanos = (int64_t(1700000000) * 1000000000LL) + 123456789;
    managed::SetWallClock(&datetimetests::FakeClock);
    DateTime now = DateTime::get_UtcNow();
    EXPECT_EQ(now.get_Ticks(), DateTime::kUnixEpochTicks + 17000000001234567LL);
    EXPECT_EQ(now.get_Kind(), managed::kDateTimeKindUtc);
    EXPECT_EQ(DateTime::get_Now().get_Kind(), managed::kDateTimeKindLocal);
    EXPECT_EQ(texttest::Utf8(DateTime::get_Today().ToString().Get()), "11/14/2023 00:00:00");
    managed::SetWallClock(nullptr);
    int64_t real = DateTime::get_UtcNow().get_Ticks();
    EXPECT_GT(real, DateTime::FromParts(2020, 1, 1).get_Ticks());
}

TEST(DateTimeTest, ParsingTheInvariantFormsAndRejectingOthers)
{
    using managed::DateTime;
    EXPECT_EQ(DateTime::Parse(u" 06/15/2009 13:45:30 ").get_Ticks(),
              DateTime::FromParts(2009, 6, 15, 13, 45, 30).get_Ticks());
    EXPECT_EQ(DateTime::Parse(u"2009-06-15").get_Ticks(), DateTime::FromParts(2009, 6, 15).get_Ticks());
    EXPECT_EQ(DateTime::Parse(u"2009-06-15T13:45:30.5").get_Millisecond(), 500);
    EXPECT_EQ(DateTime::Parse(u"2009-06-15T13:45:30.0901234").get_Ticks() % 10000000, 901234);
    const char16_t* bad[] = {u"", u"2009", u"2009-13-01", u"2009-02-30", u"06/15/09", u"2009-06-15T25:00",
                             u"2009-06-15 13:45:30 junk", u"Mon, 15 Xyz 2009 13:45:30 GMT", u"2009-06-15T1:2",
                             u"2009-06-15+02:00"};
    for (const char16_t* t : bad)
        EXPECT_EQ(texttest::RaisedBy([&] { DateTime::Parse(t); }), "System.FormatException") << managed::Utf8Of(t);
    DateTime kept(5);
    EXPECT_FALSE(DateTime::TryParse(u"nope", kept));
    EXPECT_EQ(kept.get_Ticks(), 5);
    // The "r" text reads back to the same instant.
    DateTime utc = DateTime::FromParts(2009, 6, 15, 13, 45, 30, 0, managed::kDateTimeKindUtc);
    std::u16string r;
    utc.AppendText(r, u"r");
    EXPECT_EQ(DateTime::Parse(r).ToUniversalTime().get_Ticks(), utc.get_Ticks());
    EXPECT_EQ(texttest::RaisedBy([] { DateTime::ParseString(nullptr); }), "System.ArgumentNullException");
}

TEST(TimeSpanTest, PartsTotalsAndCheckedArithmetic)
{
    using managed::TimeSpan;
    TimeSpan t = TimeSpan::FromParts(1, 2, 3, 4, 5);
    EXPECT_EQ(t.get_Days(), 1);
    EXPECT_EQ(t.get_Hours(), 2);
    EXPECT_EQ(t.get_Minutes(), 3);
    EXPECT_EQ(t.get_Seconds(), 4);
    EXPECT_EQ(t.get_Milliseconds(), 5);
    EXPECT_DOUBLE_EQ(TimeSpan::FromParts(0, 36, 0, 0).get_TotalDays(), 1.5);
    EXPECT_EQ(TimeSpan::FromSeconds(1.0005).get_Ticks(), 10010000); // rounds to the millisecond
    EXPECT_EQ(TimeSpan::FromMilliseconds(-1.5).get_Ticks(), -20000);
    EXPECT_EQ(TimeSpan(-5).Duration().get_Ticks(), 5);
    EXPECT_EQ(texttest::RaisedBy([] { TimeSpan(INT64_MAX).Add(TimeSpan(1)); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { TimeSpan(INT64_MIN).Negate(); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { TimeSpan::FromDays(1e300); }), "System.OverflowException");
    EXPECT_EQ(texttest::RaisedBy([] { TimeSpan::FromSeconds(std::nan("")); }), "System.ArgumentException");
}

TEST(TimeSpanTest, TextFormsAndParsing)
{
    using managed::TimeSpan;
    struct Case
    {
        TimeSpan value;
        const char16_t* format;
        const char* expected;
    };
    const Case cases[] = {
        {TimeSpan(0), u"", "00:00:00"},
        {TimeSpan::FromParts(1, 2, 3, 4, 5), u"", "1.02:03:04.0050000"},
        {TimeSpan(-TimeSpan::kTicksPerMinute * 90), u"c", "-01:30:00"},
        {TimeSpan::FromParts(1, 2, 3, 4, 500), u"g", "1:2:03:04.5"},
        {TimeSpan::FromParts(0, 2, 3, 4), u"G", "0:02:03:04.0000000"},
        {TimeSpan::FromParts(3, 2, 3, 4, 50), u"dd\\.hh\\:mm\\:ss\\.ff", "03.02:03:04.05"},
        {TimeSpan::FromParts(0, 2, 3, 4, 50), u"%m' min'", "3 min"},
        {TimeSpan::FromParts(0, 2, 3, 4, 0), u"h\\:mm\\:ss\\.FFF", "2:03:04."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datetimetests::SpanText(c.value, c.format), c.expected) << managed::Utf8Of(c.format);
    EXPECT_EQ(texttest::RaisedBy([] { datetimetests::SpanText(TimeSpan(1), u"hh:mm"); }), "System.FormatException");
    EXPECT_EQ(texttest::RaisedBy([] { datetimetests::SpanText(TimeSpan(1), u"x"); }), "System.FormatException");

    EXPECT_EQ(TimeSpan::Parse(u" 1.02:03:04.5 ").get_Ticks(), TimeSpan::FromParts(1, 2, 3, 4, 500).get_Ticks());
    EXPECT_EQ(TimeSpan::Parse(u"-02:30").get_Ticks(), -TimeSpan::FromParts(0, 2, 30, 0).get_Ticks());
    EXPECT_EQ(TimeSpan::Parse(u"7").get_Days(), 7);
    for (const char16_t* t : {u"", u"1:", u"a", u"1.2", u"01:02:03:04", u"1:2:3.", u"--1"})
        EXPECT_EQ(texttest::RaisedBy([&] { TimeSpan::Parse(t); }), "System.FormatException") << managed::Utf8Of(t);
    for (const char16_t* t : {u"24:00", u"00:60", u"00:00:60", u"00:00:00.12345678", u"99999999"})
        EXPECT_EQ(texttest::RaisedBy([&] { TimeSpan::Parse(t); }), "System.OverflowException") << managed::Utf8Of(t);
}

TEST(StopwatchTest, MeasuresTheMonotonicClockAcrossStartsAndStops)
{
    datetimetests::s_FakeNanos = 1000;
    managed::SetStopwatchClock(&datetimetests::FakeClock);
    managed::Ref<managed::Stopwatch> watch = managed::Stopwatch::StartNew();
    EXPECT_TRUE(watch->get_IsRunning());
    datetimetests::s_FakeNanos += 1500000000; // 1.5 s
    EXPECT_EQ(watch->get_ElapsedMilliseconds(), 1500);
    watch->Stop();
    datetimetests::s_FakeNanos += 1000000000; // stopped: not counted
    watch->Start();
    datetimetests::s_FakeNanos += 250000; // 0.25 ms
    EXPECT_EQ(watch->get_ElapsedTicks(), 1500250000);
    EXPECT_EQ(watch->get_Elapsed().get_Ticks(), 15002500);
    watch->Restart();
    EXPECT_EQ(watch->get_ElapsedTicks(), 0);
    watch->Reset();
    EXPECT_FALSE(watch->get_IsRunning());
    managed::SetStopwatchClock(nullptr);
    int64_t a = managed::Stopwatch::GetTimestamp();
    int64_t b = managed::Stopwatch::GetTimestamp();
    EXPECT_LE(a, b);
    managed::Class* c = managed::GetCorlib()->FindClass("System.Diagnostics", "Stopwatch");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(managed::FindMethod(c, "get_Elapsed", 0), nullptr);
}
