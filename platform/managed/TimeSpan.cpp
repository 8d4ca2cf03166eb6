// System.TimeSpan: arithmetic checked against the 64-bit tick range, the invariant text
// forms and parsing.
#include "platform/managed/TimeSpan.h"
#include <cmath>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace time_span_detail
{
[[noreturn]] void RaiseTooLong()
{
    RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                         "TimeSpan overflowed because the duration is too long.");
}

// The core library's Interval: round to whole milliseconds, then check the range.
TimeSpan Interval(double value, double scale)
{
    if (std::isnan(value))
        RaiseArgument("TimeSpan does not accept floating point Not-a-Number values.");
    double millis = value * scale + (value >= 0 ? 0.5 : -0.5);
    if (millis > double(INT64_MAX / TimeSpan::kTicksPerMillisecond) ||
        millis < double(INT64_MIN / TimeSpan::kTicksPerMillisecond))
        RaiseTooLong();
    return TimeSpan(int64_t(millis) * TimeSpan::kTicksPerMillisecond);
}

void AppendDigits(std::u16string& out, int64_t value, int width)
{
    char16_t buffer[24];
    int n = 0;
    do
    {
        buffer[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out.push_back(u'0');
    while (n > 0)
        out.push_back(buffer[--n]);
}

// Seven fraction digits; `trim` drops trailing zeros (and answers false when none remain).
bool AppendFraction(std::u16string& out, int64_t fraction, int digits, bool trim)
{
    int64_t scaled = fraction;
    for (int i = digits; i < 7; ++i)
        scaled /= 10;
    int width = digits;
    if (trim)
    {
        while (width > 0 && scaled % 10 == 0)
        {
            scaled /= 10;
            --width;
        }
        if (width == 0)
            return false;
    }
    AppendDigits(out, scaled, width);
    return true;
}

int RepeatCount(std::u16string_view f, size_t i)
{
    size_t j = i;
    while (j < f.size() && f[j] == f[i])
        ++j;
    return int(j - i);
}

void AppendCustom(std::u16string& out, const TimeSpan& t, std::u16string_view f)
{
    int64_t ticks = t.ticks;
    int64_t day = ticks / TimeSpan::kTicksPerDay;
    int64_t time = ticks % TimeSpan::kTicksPerDay;
    if (ticks < 0)
    {
        day = -day;
        time = -time;
    }
    int64_t hours = time / TimeSpan::kTicksPerHour % 24;
    int64_t minutes = time / TimeSpan::kTicksPerMinute % 60;
    int64_t seconds = time / TimeSpan::kTicksPerSecond % 60;
    int64_t fraction = time % TimeSpan::kTicksPerSecond;
    for (size_t i = 0; i < f.size();)
    {
        char16_t c = f[i];
        int n = RepeatCount(f, i);
        switch (c)
        {
        case u'h':
            if (n > 2)
                RaiseFormatException();
            AppendDigits(out, hours, n);
            i += size_t(n);
            break;
        case u'm':
            if (n > 2)
                RaiseFormatException();
            AppendDigits(out, minutes, n);
            i += size_t(n);
            break;
        case u's':
            if (n > 2)
                RaiseFormatException();
            AppendDigits(out, seconds, n);
            i += size_t(n);
            break;
        case u'f':
            if (n > 7)
                RaiseFormatException();
            AppendFraction(out, fraction, n, false);
            i += size_t(n);
            break;
        case u'F':
            if (n > 7)
                RaiseFormatException();
            AppendFraction(out, fraction, n, true);
            i += size_t(n);
            break;
        case u'd':
            if (n > 8)
                RaiseFormatException();
            AppendDigits(out, day, n);
            i += size_t(n);
            break;
        case u'\'':
        case u'"':
        {
            size_t close = f.find(c, i + 1);
            if (close == std::u16string_view::npos)
                RaiseFormatException();
            out.append(f.substr(i + 1, close - i - 1));
            i = close + 1;
            break;
        }
        case u'%':
            // "%h": one custom specifier on its own; "%%" is invalid.
            if (i + 1 >= f.size() || f[i + 1] == u'%')
                RaiseFormatException();
            ++i;
            break;
        case u'\\':
            if (i + 1 >= f.size())
                RaiseFormatException();
            out.push_back(f[i + 1]);
            i += 2;
            break;
        default: RaiseFormatException();
        }
    }
}
} // namespace time_span_detail

TimeSpan TimeSpan::FromParts(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds)
{
    int64_t totalMillis = ((int64_t(days) * 3600 * 24 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds) * 1000) +
                          milliseconds;
    if (totalMillis > INT64_MAX / kTicksPerMillisecond || totalMillis < INT64_MIN / kTicksPerMillisecond)
        RaiseArgumentOutOfRange(nullptr, "TimeSpan overflowed because the duration is too long.");
    return TimeSpan(totalMillis * kTicksPerMillisecond);
}

TimeSpan TimeSpan::FromDays(double value)
{
    return time_span_detail::Interval(value, 86400000.0);
}
TimeSpan TimeSpan::FromHours(double value)
{
    return time_span_detail::Interval(value, 3600000.0);
}
TimeSpan TimeSpan::FromMinutes(double value)
{
    return time_span_detail::Interval(value, 60000.0);
}
TimeSpan TimeSpan::FromSeconds(double value)
{
    return time_span_detail::Interval(value, 1000.0);
}
TimeSpan TimeSpan::FromMilliseconds(double value)
{
    return time_span_detail::Interval(value, 1.0);
}

double TimeSpan::get_TotalMilliseconds() const
{
    double temp = double(ticks) / double(kTicksPerMillisecond);
    const double maxMillis = double(INT64_MAX / kTicksPerMillisecond);
    if (temp > maxMillis)
        return maxMillis;
    if (temp < -maxMillis)
        return -maxMillis;
    return temp;
}

TimeSpan TimeSpan::Add(TimeSpan other) const
{
    int64_t result;
    if (__builtin_add_overflow(ticks, other.ticks, &result))
        time_span_detail::RaiseTooLong();
    return TimeSpan(result);
}

TimeSpan TimeSpan::Subtract(TimeSpan other) const
{
    int64_t result;
    if (__builtin_sub_overflow(ticks, other.ticks, &result))
        time_span_detail::RaiseTooLong();
    return TimeSpan(result);
}

TimeSpan TimeSpan::Negate() const
{
    if (ticks == INT64_MIN)
        RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                             "Negating the minimum value of a twos complement number is invalid.");
    return TimeSpan(-ticks);
}

TimeSpan TimeSpan::Duration() const
{
    if (ticks == INT64_MIN)
        RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                             "The duration cannot be returned for TimeSpan.MinValue because the absolute value of TimeSpan.MinValue exceeds the value of TimeSpan.MaxValue.");
    return TimeSpan(ticks < 0 ? -ticks : ticks);
}

void TimeSpan::AppendText(std::u16string& out, std::u16string_view format) const
{
    using namespace time_span_detail;
    char16_t standard = format.size() == 1 ? format[0] : u'\0';
    if (format.empty())
        standard = u'c';
    if (standard == u'\0' || (standard != u'c' && standard != u't' && standard != u'T' && standard != u'g' &&
                              standard != u'G'))
    {
        if (format.size() == 1)
            RaiseFormatException();
        AppendCustom(out, *this, format);
        return;
    }
    int64_t day = ticks / kTicksPerDay;
    int64_t time = ticks % kTicksPerDay;
    if (ticks < 0)
    {
        out.push_back(u'-');
        day = -day;
        time = -time;
    }
    int64_t hours = time / kTicksPerHour % 24;
    int64_t minutes = time / kTicksPerMinute % 60;
    int64_t seconds = time / kTicksPerSecond % 60;
    int64_t fraction = time % kTicksPerSecond;
    if (standard == u'g')
    {
        if (day != 0)
        {
            AppendDigits(out, day, 1);
            out.push_back(u':');
        }
        AppendDigits(out, hours, 1);
    }
    else if (standard == u'G')
    {
        AppendDigits(out, day, 1);
        out.push_back(u':');
        AppendDigits(out, hours, 2);
    }
    else
    {
        if (day != 0)
        {
            AppendDigits(out, day, 1);
            out.push_back(u'.');
        }
        AppendDigits(out, hours, 2);
    }
    out.push_back(u':');
    AppendDigits(out, minutes, 2);
    out.push_back(u':');
    AppendDigits(out, seconds, 2);
    if (standard == u'G')
    {
        out.push_back(u'.');
        AppendDigits(out, fraction, 7);
    }
    else if (standard == u'g')
    {
        if (fraction != 0)
        {
            out.push_back(u'.');
            AppendFraction(out, fraction, 7, true);
        }
    }
    else if (fraction != 0)
    {
        out.push_back(u'.');
        AppendDigits(out, fraction, 7);
    }
}

Ref<String> TimeSpan::ToString() const
{
    std::u16string out;
    AppendText(out, std::u16string_view());
    return NewString(out);
}

Ref<String> TimeSpan::ToStringFormat(const String* format) const
{
    std::u16string out;
    AppendText(out, ViewOf(format));
    return NewString(out);
}

namespace time_span_detail
{
enum ParseResult
{
    kSpanOk,
    kSpanBadFormat,
    kSpanOverflow,
};

bool ReadNumber(std::u16string_view t, size_t& i, int64_t& value, int& digits)
{
    value = 0;
    digits = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
    {
        if (value < 100000000000LL)
            value = value * 10 + (t[i] - u'0');
        ++digits;
        ++i;
    }
    return digits > 0;
}

ParseResult ParseSpan(std::u16string_view t, TimeSpan& result)
{
    while (!t.empty() && (t.front() == u' ' || (t.front() >= u'\t' && t.front() <= u'\r')))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == u' ' || (t.back() >= u'\t' && t.back() <= u'\r')))
        t.remove_suffix(1);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && t[i] == u'-')
    {
        negative = true;
        ++i;
    }
    int64_t first;
    int digits;
    if (!ReadNumber(t, i, first, digits))
        return kSpanBadFormat;
    int64_t days = 0, hours = 0, minutes = 0, seconds = 0, fraction = 0;
    if (i == t.size())
        days = first;
    else
    {
        if (t[i] == u'.')
        {
            days = first;
            ++i;
            if (!ReadNumber(t, i, hours, digits))
                return kSpanBadFormat;
        }
        else
            hours = first;
        if (i >= t.size() || t[i] != u':')
            return kSpanBadFormat;
        ++i;
        if (!ReadNumber(t, i, minutes, digits))
            return kSpanBadFormat;
        if (i < t.size() && t[i] == u':')
        {
            ++i;
            if (!ReadNumber(t, i, seconds, digits))
                return kSpanBadFormat;
            if (i < t.size() && t[i] == u'.')
            {
                ++i;
                size_t start = i;
                if (!ReadNumber(t, i, fraction, digits))
                    return kSpanBadFormat;
                if (i - start > 7)
                    return kSpanOverflow;
                for (size_t k = i - start; k < 7; ++k)
                    fraction *= 10;
            }
        }
        if (i != t.size())
            return kSpanBadFormat;
    }
    if (days > 10675199 || hours > 23 || minutes > 59 || seconds > 59)
        return kSpanOverflow;
    int64_t ticks = ((days * 24 + hours) * 60 + minutes) * 60 * TimeSpan::kTicksPerSecond +
                    seconds * TimeSpan::kTicksPerSecond + fraction;
    if (ticks < 0)
        return kSpanOverflow;
    result = TimeSpan(negative ? -ticks : ticks);
    return kSpanOk;
}
} // namespace time_span_detail

TimeSpan TimeSpan::Parse(std::u16string_view text)
{
    TimeSpan result;
    switch (time_span_detail::ParseSpan(text, result))
    {
    case time_span_detail::kSpanOk: return result;
    case time_span_detail::kSpanBadFormat: RaiseFormatException("String was not recognized as a valid TimeSpan.");
    default:
        RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                             "The TimeSpan could not be parsed because at least one of the numeric components is out of range or contains too many digits.");
    }
}

bool TimeSpan::TryParse(std::u16string_view text, TimeSpan& result)
{
    TimeSpan parsed;
    if (time_span_detail::ParseSpan(text, parsed) != time_span_detail::kSpanOk)
        return false;
    result = parsed;
    return true;
}

TimeSpan TimeSpan::ParseString(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("input");
    return Parse(ViewOf(text));
}

namespace time_span_detail
{
TimeSpan Op_Addition(TimeSpan a, TimeSpan b) { return a.Add(b); }
TimeSpan Op_Subtraction(TimeSpan a, TimeSpan b) { return a.Subtract(b); }
TimeSpan Op_UnaryNegation(TimeSpan a) { return a.Negate(); }
bool Op_Equality(TimeSpan a, TimeSpan b) { return a.ticks == b.ticks; }
bool Op_Inequality(TimeSpan a, TimeSpan b) { return a.ticks != b.ticks; }
bool Op_LessThan(TimeSpan a, TimeSpan b) { return a.ticks < b.ticks; }
bool Op_GreaterThan(TimeSpan a, TimeSpan b) { return a.ticks > b.ticks; }
bool Op_LessThanOrEqual(TimeSpan a, TimeSpan b) { return a.ticks <= b.ticks; }
bool Op_GreaterThanOrEqual(TimeSpan a, TimeSpan b) { return a.ticks >= b.ticks; }
TimeSpan Make3(int32_t h, int32_t m, int32_t s) { return TimeSpan::FromParts(0, h, m, s); }
TimeSpan Make4(int32_t d, int32_t h, int32_t m, int32_t s) { return TimeSpan::FromParts(d, h, m, s); }
TimeSpan Make5(int32_t d, int32_t h, int32_t m, int32_t s, int32_t ms) { return TimeSpan::FromParts(d, h, m, s, ms); }
TimeSpan s_Zero;
TimeSpan s_MaxValue(INT64_MAX);
TimeSpan s_MinValue(INT64_MIN);
} // namespace time_span_detail

void RegisterTimeSpan(Image& image)
{
    using namespace time_span_detail;
    ClassBuilder<TimeSpan> b(image, "System", "TimeSpan");
    b.Field("_ticks", &TimeSpan::ticks, kFieldPrivate)
        .StaticField("Zero", &s_Zero, kFieldPublic | kFieldInitOnly)
        .StaticField("MaxValue", &s_MaxValue, kFieldPublic | kFieldInitOnly)
        .StaticField("MinValue", &s_MinValue, kFieldPublic | kFieldInitOnly)
        .Constructor<int64_t>()
        .Method("get_Ticks", &TimeSpan::get_Ticks)
        .Method("get_Days", &TimeSpan::get_Days)
        .Method("get_Hours", &TimeSpan::get_Hours)
        .Method("get_Minutes", &TimeSpan::get_Minutes)
        .Method("get_Seconds", &TimeSpan::get_Seconds)
        .Method("get_Milliseconds", &TimeSpan::get_Milliseconds)
        .Method("get_TotalDays", &TimeSpan::get_TotalDays)
        .Method("get_TotalHours", &TimeSpan::get_TotalHours)
        .Method("get_TotalMinutes", &TimeSpan::get_TotalMinutes)
        .Method("get_TotalSeconds", &TimeSpan::get_TotalSeconds)
        .Method("get_TotalMilliseconds", &TimeSpan::get_TotalMilliseconds)
        .Method("Add", &TimeSpan::Add)
        .Method("Subtract", &TimeSpan::Subtract)
        .Method("Negate", &TimeSpan::Negate)
        .Method("Duration", &TimeSpan::Duration)
        .Method("CompareTo", &TimeSpan::CompareTo)
        .Method("Equals", &TimeSpan::Equals)
        .Method("GetHashCode", &TimeSpan::GetHashCode, kMethodPublic | kMethodVirtual)
        .Method("ToString", &TimeSpan::ToString, kMethodPublic | kMethodVirtual)
        .Method("ToString", &TimeSpan::ToStringFormat)
        .Method("FromTicks", &TimeSpan::FromTicks)
        .Method("FromDays", &TimeSpan::FromDays)
        .Method("FromHours", &TimeSpan::FromHours)
        .Method("FromMinutes", &TimeSpan::FromMinutes)
        .Method("FromSeconds", &TimeSpan::FromSeconds)
        .Method("FromMilliseconds", &TimeSpan::FromMilliseconds)
        .Method("Parse", &TimeSpan::ParseString)
        .Method("op_Addition", &Op_Addition)
        .Method("op_Subtraction", &Op_Subtraction)
        .Method("op_UnaryNegation", &Op_UnaryNegation)
        .Method("op_Equality", &Op_Equality)
        .Method("op_Inequality", &Op_Inequality)
        .Method("op_LessThan", &Op_LessThan)
        .Method("op_GreaterThan", &Op_GreaterThan)
        .Method("op_LessThanOrEqual", &Op_LessThanOrEqual)
        .Method("op_GreaterThanOrEqual", &Op_GreaterThanOrEqual);
    // The component constructors build through the checked path.
    for (Method* m : {AddMethod(b.Get(), ".ctor", &Make3), AddMethod(b.Get(), ".ctor", &Make4),
                      AddMethod(b.Get(), ".ctor", &Make5)})
    {
        m->flags = kMethodPublic | kMethodSpecialName;
        m->returnType = Corlib().voidType;
    }
}
} // namespace managed
