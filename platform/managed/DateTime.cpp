// System.DateTime: the proleptic Gregorian calendar on 100-nanosecond ticks, the platform's
// time zone through localtime_r, and the invariant text forms.
#include "platform/managed/DateTime.h"
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace date_time_detail
{
const int32_t kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const int32_t kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
const char16_t* const kDayNames[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                      u"Saturday"};
const char16_t* const kMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                         u"July",    u"August",   u"September", u"October", u"November", u"December"};

std::atomic<WallClockFunc> g_WallClock{nullptr};

int64_t SystemWallClock()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::once_flag g_TzOnce;
void EnsureTimeZone()
{
    std::call_once(g_TzOnce, [] { tzset(); });
}

[[noreturn]] void RaiseBadDate()
{
    RaiseArgumentOutOfRange(nullptr, "Year, Month, and Day parameters describe an un-representable DateTime.");
}

[[noreturn]] void RaiseOutOfRange()
{
    RaiseArgumentOutOfRange("value", "The added or subtracted value results in an un-representable DateTime.");
}

int64_t DateToTicks(int32_t year, int32_t month, int32_t day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        RaiseBadDate();
    const int32_t* days = DateTime::IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    if (day < 1 || day > days[month] - days[month - 1])
        RaiseBadDate();
    int64_t y = year - 1;
    int64_t n = y * 365 + y / 4 - y / 100 + y / 400 + days[month - 1] + day - 1;
    return n * TimeSpan::kTicksPerDay;
}

void DateParts(int64_t ticks, int32_t& year, int32_t& month, int32_t& day, int32_t& dayOfYear)
{
    int64_t n = ticks / TimeSpan::kTicksPerDay;
    int64_t y400 = n / 146097;
    n -= y400 * 146097;
    int64_t y100 = n / 36524;
    if (y100 == 4)
        y100 = 3;
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n -= y4 * 1461;
    int64_t y1 = n / 365;
    if (y1 == 4)
        y1 = 3;
    year = int32_t(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    n -= y1 * 365;
    dayOfYear = int32_t(n + 1);
    bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
    const int32_t* days = leap ? kDaysToMonth366 : kDaysToMonth365;
    int32_t m = int32_t(n >> 5) + 1;
    while (n >= days[m])
        ++m;
    month = m;
    day = int32_t(n - days[m - 1] + 1);
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t Clamp(int64_t ticks)
{
    return ticks < 0 ? 0 : ticks > DateTime::kMaxTicks ? DateTime::kMaxTicks : ticks;
}

DateTime Checked(int64_t ticks, DateTimeKind kind)
{
    if (ticks < 0 || ticks > DateTime::kMaxTicks)
        RaiseOutOfRange();
    return DateTime(ticks, kind);
}

DateTime AddScaled(const DateTime& d, double value, int64_t scale)
{
    if (std::isnan(value))
        RaiseArgumentOutOfRange("value", "Value to add was out of range.");
    double millis = value * double(scale) + (value >= 0 ? 0.5 : -0.5);
    const double maxMillis = double(DateTime::kMaxTicks / TimeSpan::kTicksPerMillisecond);
    if (millis <= -maxMillis || millis >= maxMillis)
        RaiseArgumentOutOfRange("value", "Value to add was out of range.");
    return Checked(d.get_Ticks() + int64_t(millis) * TimeSpan::kTicksPerMillisecond, d.get_Kind());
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

int RepeatCount(std::u16string_view f, size_t i)
{
    size_t j = i;
    while (j < f.size() && f[j] == f[i])
        ++j;
    return int(j - i);
}

// The offset shown by "z" and "K": universal is zero, local and unspecified the zone's.
int64_t OffsetTicks(const DateTime& d)
{
    if (d.get_Kind() == kDateTimeKindUtc)
        return 0;
    return d.get_Ticks() - d.ToUniversalTime().get_Ticks();
}

void AppendOffset(std::u16string& out, int64_t offset, int count)
{
    out.push_back(offset < 0 ? u'-' : u'+');
    if (offset < 0)
        offset = -offset;
    int64_t hours = offset / TimeSpan::kTicksPerHour;
    int64_t minutes = offset / TimeSpan::kTicksPerMinute % 60;
    AppendDigits(out, hours, count == 1 ? 1 : 2);
    if (count >= 3)
    {
        out.push_back(u':');
        AppendDigits(out, minutes, 2);
    }
}

void AppendCustom(std::u16string& out, const DateTime& d, std::u16string_view f)
{
    int32_t year, month, day, dayOfYear;
    DateParts(d.get_Ticks(), year, month, day, dayOfYear);
    int64_t fraction = d.get_Ticks() % TimeSpan::kTicksPerSecond;
    for (size_t i = 0; i < f.size();)
    {
        char16_t c = f[i];
        int n = RepeatCount(f, i);
        switch (c)
        {
        case u'd':
            if (n <= 2)
                AppendDigits(out, day, n);
            else if (n == 3)
                out.append(std::u16string_view(kDayNames[d.get_DayOfWeek()]).substr(0, 3));
            else
                out.append(kDayNames[d.get_DayOfWeek()]);
            i += size_t(n);
            break;
        case u'M':
            if (n <= 2)
                AppendDigits(out, month, n);
            else if (n == 3)
                out.append(std::u16string_view(kMonthNames[month - 1]).substr(0, 3));
            else
                out.append(kMonthNames[month - 1]);
            i += size_t(n);
            break;
        case u'y':
            if (n <= 2)
                AppendDigits(out, year % 100, n);
            else
                AppendDigits(out, year, n);
            i += size_t(n);
            break;
        case u'h':
        {
            int32_t h = d.get_Hour() % 12;
            AppendDigits(out, h == 0 ? 12 : h, n > 2 ? 2 : n);
            i += size_t(n);
            break;
        }
        case u'H': AppendDigits(out, d.get_Hour(), n > 2 ? 2 : n); i += size_t(n); break;
        case u'm': AppendDigits(out, d.get_Minute(), n > 2 ? 2 : n); i += size_t(n); break;
        case u's': AppendDigits(out, d.get_Second(), n > 2 ? 2 : n); i += size_t(n); break;
        case u'f':
        case u'F':
        {
            if (n > 7)
                RaiseFormatException("Input string was not in a correct format.");
            int64_t scaled = fraction;
            for (int k = n; k < 7; ++k)
                scaled /= 10;
            int width = n;
            if (c == u'F')
                while (width > 0 && scaled % 10 == 0)
                {
                    scaled /= 10;
                    --width;
                }
            if (width > 0)
                AppendDigits(out, scaled, width);
            else if (!out.empty() && out.back() == u'.')
                out.pop_back(); // "ss.FFF" with no fraction shows no point
            i += size_t(n);
            break;
        }
        case u't':
            if (n == 1)
                out.push_back(d.get_Hour() < 12 ? u'A' : u'P');
            else
                out.append(d.get_Hour() < 12 ? u"AM" : u"PM");
            i += size_t(n);
            break;
        case u'g': out.append(u"A.D."); i += size_t(n); break;
        case u'z': AppendOffset(out, OffsetTicks(d), n); i += size_t(n); break;
        case u'K':
            if (d.get_Kind() == kDateTimeKindUtc)
                out.push_back(u'Z');
            else if (d.get_Kind() == kDateTimeKindLocal)
                AppendOffset(out, OffsetTicks(d), 3);
            ++i;
            break;
        case u':':
        case u'/': out.push_back(c); ++i; break;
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
        default: out.push_back(c); ++i; break;
        }
    }
}

const char16_t* StandardPattern(char16_t c)
{
    switch (c)
    {
    case u'd': return u"MM/dd/yyyy";
    case u'D': return u"dddd, dd MMMM yyyy";
    case u'f': return u"dddd, dd MMMM yyyy HH:mm";
    case u'F': return u"dddd, dd MMMM yyyy HH:mm:ss";
    case u'g': return u"MM/dd/yyyy HH:mm";
    case u'G': return u"MM/dd/yyyy HH:mm:ss";
    case u'm':
    case u'M': return u"MMMM dd";
    case u'o':
    case u'O': return u"yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
    case u'r':
    case u'R': return u"ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
    case u's': return u"yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case u't': return u"HH:mm";
    case u'T': return u"HH:mm:ss";
    case u'u': return u"yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case u'U': return u"dddd, dd MMMM yyyy HH:mm:ss";
    case u'y':
    case u'Y': return u"yyyy MMMM";
    default: return nullptr;
    }
}
} // namespace date_time_detail

DateTime::DateTime(int64_t ticks, DateTimeKind kind)
{
    if (ticks < 0 || ticks > kMaxTicks)
        RaiseArgumentOutOfRange("ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    if (kind < kDateTimeKindUnspecified || kind > kDateTimeKindLocal)
        RaiseArgument("Invalid DateTimeKind value.", "kind");
    dateData = uint64_t(ticks) | (uint64_t(kind) << 62);
}

DateTime DateTime::FromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                             int32_t millisecond, DateTimeKind kind)
{
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60)
        RaiseArgumentOutOfRange(nullptr, "Hour, Minute, and Second parameters describe an un-representable DateTime.");
    if (millisecond < 0 || millisecond >= 1000)
        RaiseArgumentOutOfRange("millisecond", "Valid values are between 0 and 999, inclusive.");
    int64_t ticks = date_time_detail::DateToTicks(year, month, day) + hour * TimeSpan::kTicksPerHour +
                    minute * TimeSpan::kTicksPerMinute + second * TimeSpan::kTicksPerSecond +
                    millisecond * TimeSpan::kTicksPerMillisecond;
    return DateTime(ticks, kind);
}

void SetWallClock(WallClockFunc clock)
{
    date_time_detail::g_WallClock.store(clock, std::memory_order_release);
}

void ResetLocalTimeZone()
{
    date_time_detail::EnsureTimeZone();
    tzset();
}

DateTime DateTime::get_UtcNow()
{
    WallClockFunc clock = date_time_detail::g_WallClock.load(std::memory_order_acquire);
    int64_t nanos = clock != nullptr ? clock() : date_time_detail::SystemWallClock();
    return DateTime(date_time_detail::Clamp(date_time_detail::FloorDiv(nanos, 100) + kUnixEpochTicks), kDateTimeKindUtc);
}

DateTime DateTime::get_Now()
{
    return get_UtcNow().ToLocalTime();
}

DateTime DateTime::get_Today()
{
    return get_Now().get_Date();
}

DateTime DateTime::MaxValue()
{
    return DateTime(kMaxTicks);
}

bool DateTime::IsLeapYear(int32_t year)
{
    if (year < 1 || year > 9999)
        RaiseArgumentOutOfRange("year", "Year must be between 1 and 9999.");
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DateTime::DaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        RaiseArgumentOutOfRange("month", "Month must be between one and twelve.");
    const int32_t* days = IsLeapYear(year) ? date_time_detail::kDaysToMonth366 : date_time_detail::kDaysToMonth365;
    return days[month] - days[month - 1];
}

int32_t DateTime::get_Year() const
{
    int32_t y, m, d, doy;
    date_time_detail::DateParts(get_Ticks(), y, m, d, doy);
    return y;
}

int32_t DateTime::get_Month() const
{
    int32_t y, m, d, doy;
    date_time_detail::DateParts(get_Ticks(), y, m, d, doy);
    return m;
}

int32_t DateTime::get_Day() const
{
    int32_t y, m, d, doy;
    date_time_detail::DateParts(get_Ticks(), y, m, d, doy);
    return d;
}

int32_t DateTime::get_DayOfYear() const
{
    int32_t y, m, d, doy;
    date_time_detail::DateParts(get_Ticks(), y, m, d, doy);
    return doy;
}

DateTime DateTime::get_Date() const
{
    int64_t ticks = get_Ticks();
    return DateTime(ticks - ticks % TimeSpan::kTicksPerDay, get_Kind());
}

TimeSpan DateTime::GetUtcOffset(int64_t utcTicks)
{
    date_time_detail::EnsureTimeZone();
    time_t seconds = time_t(date_time_detail::FloorDiv(utcTicks - kUnixEpochTicks, TimeSpan::kTicksPerSecond));
    tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr)
        return TimeSpan(0);
    return TimeSpan(int64_t(parts.tm_gmtoff) * TimeSpan::kTicksPerSecond);
}

DateTime DateTime::ToLocalTime() const
{
    if (get_Kind() == kDateTimeKindLocal)
        return *this;
    int64_t ticks = get_Ticks();
    return DateTime(date_time_detail::Clamp(ticks + GetUtcOffset(ticks).ticks), kDateTimeKindLocal);
}

DateTime DateTime::ToUniversalTime() const
{
    if (get_Kind() == kDateTimeKindUtc)
        return *this;
    // The offset in force at that local time: taken at the instant the first guess names,
    // which settles on the zone's rule on either side of a change.
    int64_t local = get_Ticks();
    int64_t first = GetUtcOffset(local).ticks;
    int64_t offset = GetUtcOffset(local - first).ticks;
    return DateTime(date_time_detail::Clamp(local - offset), kDateTimeKindUtc);
}

DateTime DateTime::Add(TimeSpan value) const
{
    return date_time_detail::Checked(get_Ticks() + value.ticks, get_Kind());
}

DateTime DateTime::AddTicks(int64_t value) const
{
    int64_t ticks = get_Ticks();
    if (value > kMaxTicks - ticks || value < -ticks)
        date_time_detail::RaiseOutOfRange();
    return DateTime(ticks + value, get_Kind());
}

DateTime DateTime::AddMilliseconds(double value) const
{
    return date_time_detail::AddScaled(*this, value, 1);
}
DateTime DateTime::AddSeconds(double value) const
{
    return date_time_detail::AddScaled(*this, value, 1000);
}
DateTime DateTime::AddMinutes(double value) const
{
    return date_time_detail::AddScaled(*this, value, 60000);
}
DateTime DateTime::AddHours(double value) const
{
    return date_time_detail::AddScaled(*this, value, 3600000);
}
DateTime DateTime::AddDays(double value) const
{
    return date_time_detail::AddScaled(*this, value, 86400000);
}

DateTime DateTime::AddMonths(int32_t months) const
{
    if (months < -120000 || months > 120000)
        RaiseArgumentOutOfRange("months", "Months value must be between +/-120000.");
    int32_t y, m, d, doy;
    date_time_detail::DateParts(get_Ticks(), y, m, d, doy);
    int32_t i = m - 1 + months;
    if (i >= 0)
    {
        m = i % 12 + 1;
        y = y + i / 12;
    }
    else
    {
        m = 12 + (i + 1) % 12;
        y = y + (i - 11) / 12;
    }
    if (y < 1 || y > 9999)
        RaiseArgumentOutOfRange("months", "The added or subtracted value results in an un-representable DateTime.");
    int32_t days = DaysInMonth(y, m);
    if (d > days)
        d = days;
    return DateTime(date_time_detail::DateToTicks(y, m, d) + get_Ticks() % TimeSpan::kTicksPerDay, get_Kind());
}

DateTime DateTime::AddYears(int32_t years) const
{
    if (years < -10000 || years > 10000)
        RaiseArgumentOutOfRange("years", "Years value must be between +/-10000.");
    return AddMonths(years * 12);
}

DateTime DateTime::SubtractSpan(TimeSpan value) const
{
    return date_time_detail::Checked(get_Ticks() - value.ticks, get_Kind());
}

int32_t DateTime::CompareTo(DateTime other) const
{
    int64_t a = get_Ticks(), b = other.get_Ticks();
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t DateTime::GetHashCode() const
{
    int64_t ticks = get_Ticks();
    return int32_t(ticks) ^ int32_t(ticks >> 32);
}

void DateTime::AppendText(std::u16string& out, std::u16string_view format) const
{
    if (format.empty())
        format = u"G";
    if (format.size() == 1)
    {
        const char16_t* pattern = date_time_detail::StandardPattern(format[0]);
        if (pattern == nullptr)
            RaiseFormatException();
        DateTime shown = format[0] == u'U' ? ToUniversalTime() : *this;
        date_time_detail::AppendCustom(out, shown, pattern);
        return;
    }
    date_time_detail::AppendCustom(out, *this, format);
}

Ref<String> DateTime::ToString() const
{
    std::u16string out;
    AppendText(out, std::u16string_view());
    return NewString(out);
}

Ref<String> DateTime::ToStringFormat(const String* format) const
{
    std::u16string out;
    AppendText(out, ViewOf(format));
    return NewString(out);
}

Ref<String> DateTime::ToShortDateString() const
{
    std::u16string out;
    AppendText(out, u"d");
    return NewString(out);
}

Ref<String> DateTime::ToLongDateString() const
{
    std::u16string out;
    AppendText(out, u"D");
    return NewString(out);
}

Ref<String> DateTime::ToShortTimeString() const
{
    std::u16string out;
    AppendText(out, u"t");
    return NewString(out);
}

Ref<String> DateTime::ToLongTimeString() const
{
    std::u16string out;
    AppendText(out, u"T");
    return NewString(out);
}

namespace date_time_detail
{
struct Reader
{
    std::u16string_view t;
    size_t i = 0;
    bool At(char16_t c) const { return i < t.size() && t[i] == c; }
    bool Take(char16_t c)
    {
        if (!At(c))
            return false;
        ++i;
        return true;
    }
    // Exactly `min`..`max` digits.
    bool Number(int min, int max, int32_t& value)
    {
        value = 0;
        int n = 0;
        while (i < t.size() && n < max && t[i] >= u'0' && t[i] <= u'9')
        {
            value = value * 10 + (t[i++] - u'0');
            ++n;
        }
        return n >= min;
    }
};

bool MakeTicks(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int64_t& ticks)
{
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59)
        return false;
    const int32_t* days = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? kDaysToMonth366 : kDaysToMonth365;
    if (d < 1 || d > days[mo] - days[mo - 1])
        return false;
    ticks = DateToTicks(y, mo, d) + h * TimeSpan::kTicksPerHour + mi * TimeSpan::kTicksPerMinute +
            s * TimeSpan::kTicksPerSecond;
    return true;
}

// "HH:mm[:ss[.fffffff]]" after the date.
bool ReadTime(Reader& r, int32_t& h, int32_t& mi, int32_t& s, int64_t& fraction)
{
    if (!r.Number(1, 2, h) || !r.Take(u':') || !r.Number(2, 2, mi))
        return false;
    if (r.Take(u':'))
    {
        if (!r.Number(2, 2, s))
            return false;
        if (r.Take(u'.'))
        {
            int digits = 0;
            while (r.i < r.t.size() && r.t[r.i] >= u'0' && r.t[r.i] <= u'9')
            {
                if (digits < 7)
                {
                    fraction = fraction * 10 + (r.t[r.i] - u'0');
                    ++digits;
                }
                ++r.i;
            }
            if (digits == 0)
                return false;
            for (; digits < 7; ++digits)
                fraction *= 10;
        }
    }
    return true;
}

int MonthFromName(std::u16string_view name)
{
    for (int m = 0; m < 12; ++m)
        if (std::u16string_view(kMonthNames[m]).substr(0, 3) == name)
            return m + 1;
    return 0;
}

bool ParseDate(std::u16string_view text, DateTime& result)
{
    while (!text.empty() && (text.front() == u' ' || (text.front() >= u'\t' && text.front() <= u'\r')))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || (text.back() >= u'\t' && text.back() <= u'\r')))
        text.remove_suffix(1);
    Reader r{text};
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int64_t fraction = 0;
    int64_t ticks = 0;
    // "ddd, dd MMM yyyy HH:mm:ss GMT"
    if (text.size() >= 5 && text[3] == u',')
    {
        r.i = 4;
        if (!r.Take(u' ') || !r.Number(1, 2, d) || !r.Take(u' ') || r.i + 3 > text.size())
            return false;
        mo = MonthFromName(text.substr(r.i, 3));
        r.i += 3;
        if (mo == 0 || !r.Take(u' ') || !r.Number(4, 4, y) || !r.Take(u' ') || !ReadTime(r, h, mi, s, fraction))
            return false;
        if (text.substr(r.i) != u" GMT" || !MakeTicks(y, mo, d, h, mi, s, ticks))
            return false;
        // The "r" form names universal time; the core library answers it as local.
        result = DateTime(ticks + fraction, kDateTimeKindUtc).ToLocalTime();
        return true;
    }
    if (!r.Number(1, 4, y))
        return false;
    bool iso = r.At(u'-');
    if (iso)
    {
        if (!r.Take(u'-') || !r.Number(1, 2, mo) || !r.Take(u'-') || !r.Number(1, 2, d))
            return false;
    }
    else
    {
        // "MM/dd/yyyy": the first number was the month.
        mo = y;
        if (!r.Take(u'/') || !r.Number(1, 2, d) || !r.Take(u'/') || !r.Number(4, 4, y))
            return false;
    }
    bool hasTime = false;
    if (r.Take(u'T') || r.Take(u' '))
    {
        if (!ReadTime(r, h, mi, s, fraction))
            return false;
        hasTime = true;
    }
    if (!MakeTicks(y, mo, d, h, mi, s, ticks))
        return false;
    ticks += fraction;
    if (r.i == text.size())
    {
        result = DateTime(ticks);
        return true;
    }
    if (!hasTime)
        return false;
    // A zone: the instant converted to local time, as the core library's Parse answers.
    int64_t offset = 0;
    if (r.Take(u'Z'))
        offset = 0;
    else
    {
        bool negative = r.At(u'-');
        if (!r.Take(u'+') && !r.Take(u'-'))
            return false;
        int32_t oh = 0, om = 0;
        if (!r.Number(2, 2, oh))
            return false;
        r.Take(u':');
        if (!r.Number(2, 2, om) || oh > 14 || om > 59)
            return false;
        offset = (oh * 60 + om) * TimeSpan::kTicksPerMinute;
        if (negative)
            offset = -offset;
    }
    if (r.i != text.size())
        return false;
    int64_t utc = ticks - offset;
    if (utc < 0 || utc > DateTime::kMaxTicks)
        return false;
    result = DateTime(utc, kDateTimeKindUtc).ToLocalTime();
    return true;
}
} // namespace date_time_detail

DateTime DateTime::Parse(std::u16string_view text)
{
    DateTime result;
    if (!date_time_detail::ParseDate(text, result))
        RaiseFormatException("String was not recognized as a valid DateTime.");
    return result;
}

bool DateTime::TryParse(std::u16string_view text, DateTime& result)
{
    DateTime parsed;
    if (!date_time_detail::ParseDate(text, parsed))
        return false;
    result = parsed;
    return true;
}

DateTime DateTime::ParseString(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("s");
    return Parse(ViewOf(text));
}

namespace date_time_detail
{
DateTime CtorTicks(int64_t ticks) { return DateTime(ticks); }
DateTime CtorTicksKind(int64_t ticks, int32_t kind) { return DateTime(ticks, DateTimeKind(kind)); }
DateTime CtorDate(int32_t y, int32_t m, int32_t d) { return DateTime::FromParts(y, m, d); }
DateTime CtorDateTime(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s)
{
    return DateTime::FromParts(y, m, d, h, mi, s);
}
DateTime CtorDateTimeKind(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t kind)
{
    return DateTime::FromParts(y, m, d, h, mi, s, 0, DateTimeKind(kind));
}
DateTime CtorDateTimeMillis(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms)
{
    return DateTime::FromParts(y, m, d, h, mi, s, ms);
}
int32_t KindOf(const DateTime* self) { return self->get_Kind(); }
DateTime SpecifyKindOf(DateTime value, int32_t kind) { return DateTime::SpecifyKind(value, DateTimeKind(kind)); }
TimeSpan Op_SubtractDates(DateTime a, DateTime b) { return a.SubtractDate(b); }
DateTime Op_SubtractSpan(DateTime a, TimeSpan b) { return a.SubtractSpan(b); }
DateTime Op_AddSpan(DateTime a, TimeSpan b) { return a.Add(b); }
bool Op_Equality(DateTime a, DateTime b) { return a.get_Ticks() == b.get_Ticks(); }
bool Op_Inequality(DateTime a, DateTime b) { return a.get_Ticks() != b.get_Ticks(); }
bool Op_LessThan(DateTime a, DateTime b) { return a.get_Ticks() < b.get_Ticks(); }
bool Op_GreaterThan(DateTime a, DateTime b) { return a.get_Ticks() > b.get_Ticks(); }
bool Op_LessThanOrEqual(DateTime a, DateTime b) { return a.get_Ticks() <= b.get_Ticks(); }
bool Op_GreaterThanOrEqual(DateTime a, DateTime b) { return a.get_Ticks() >= b.get_Ticks(); }
int32_t Compare(DateTime a, DateTime b) { return a.CompareTo(b); }
DateTime s_MinValue;
DateTime s_MaxValue(DateTime::kMaxTicks);
} // namespace date_time_detail

void RegisterDateTime(Image& image)
{
    using namespace date_time_detail;
    // System.DateTimeKind.
    Class* kind = CreateClass(&image, "System", "DateTimeKind");
    kind->kind = kClassKindEnum;
    kind->typeCode = kTypeValueType;
    kind->instanceSize = 4;
    kind->parent = Corlib().enumType;
    kind->elementClass = Corlib().int32;
    static const char* const kKindNames[3] = {"Unspecified", "Utc", "Local"};
    static int32_t kKindValues[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
    {
        Field* f = CreateField(kind, kKindNames[i], kind, 0, kFieldPublic | kFieldStatic | kFieldLiteral);
        f->staticAddress = &kKindValues[i];
    }

    ClassBuilder<DateTime> b(image, "System", "DateTime");
    b.Field("dateData", &DateTime::dateData, Corlib().uint64, kFieldPrivate)
        .StaticField("MinValue", &s_MinValue, kFieldPublic | kFieldInitOnly)
        .StaticField("MaxValue", &s_MaxValue, kFieldPublic | kFieldInitOnly)
        .Method("get_Now", &DateTime::get_Now)
        .Method("get_UtcNow", &DateTime::get_UtcNow)
        .Method("get_Today", &DateTime::get_Today)
        .Method("IsLeapYear", &DateTime::IsLeapYear)
        .Method("DaysInMonth", &DateTime::DaysInMonth)
        .Method("get_Ticks", &DateTime::get_Ticks)
        .Method("get_Year", &DateTime::get_Year)
        .Method("get_Month", &DateTime::get_Month)
        .Method("get_Day", &DateTime::get_Day)
        .Method("get_DayOfYear", &DateTime::get_DayOfYear)
        .Method("get_DayOfWeek", &DateTime::get_DayOfWeek)
        .Method("get_Hour", &DateTime::get_Hour)
        .Method("get_Minute", &DateTime::get_Minute)
        .Method("get_Second", &DateTime::get_Second)
        .Method("get_Millisecond", &DateTime::get_Millisecond)
        .Method("get_Date", &DateTime::get_Date)
        .Method("get_TimeOfDay", &DateTime::get_TimeOfDay)
        .Method("ToUniversalTime", &DateTime::ToUniversalTime)
        .Method("ToLocalTime", &DateTime::ToLocalTime)
        .Method("Add", &DateTime::Add)
        .Method("AddTicks", &DateTime::AddTicks)
        .Method("AddMilliseconds", &DateTime::AddMilliseconds)
        .Method("AddSeconds", &DateTime::AddSeconds)
        .Method("AddMinutes", &DateTime::AddMinutes)
        .Method("AddHours", &DateTime::AddHours)
        .Method("AddDays", &DateTime::AddDays)
        .Method("AddMonths", &DateTime::AddMonths)
        .Method("AddYears", &DateTime::AddYears)
        .Method("Subtract", &DateTime::SubtractDate)
        .Method("Subtract", &DateTime::SubtractSpan)
        .Method("CompareTo", &DateTime::CompareTo)
        .Method("Equals", &DateTime::Equals)
        .Method("GetHashCode", &DateTime::GetHashCode, kMethodPublic | kMethodVirtual)
        .Method("ToString", &DateTime::ToString, kMethodPublic | kMethodVirtual)
        .Method("ToString", &DateTime::ToStringFormat)
        .Method("ToShortDateString", &DateTime::ToShortDateString)
        .Method("ToLongDateString", &DateTime::ToLongDateString)
        .Method("ToShortTimeString", &DateTime::ToShortTimeString)
        .Method("ToLongTimeString", &DateTime::ToLongTimeString)
        .Method("Parse", &DateTime::ParseString)
        .Method("Compare", &Compare)
        .Method("op_Subtraction", &Op_SubtractDates)
        .Method("op_Subtraction", &Op_SubtractSpan)
        .Method("op_Addition", &Op_AddSpan)
        .Method("op_Equality", &Op_Equality)
        .Method("op_Inequality", &Op_Inequality)
        .Method("op_LessThan", &Op_LessThan)
        .Method("op_GreaterThan", &Op_GreaterThan)
        .Method("op_LessThanOrEqual", &Op_LessThanOrEqual)
        .Method("op_GreaterThanOrEqual", &Op_GreaterThanOrEqual)
        .SelfMethod("get_Kind", &KindOf);
    b.Get()->methods.back()->returnType = kind;
    Method* specify = AddMethod(b.Get(), "SpecifyKind", &SpecifyKindOf);
    specify->parameters[1] = kind;
    Method* ctors[6] = {AddMethod(b.Get(), ".ctor", &CtorTicks),        AddMethod(b.Get(), ".ctor", &CtorTicksKind),
                        AddMethod(b.Get(), ".ctor", &CtorDate),         AddMethod(b.Get(), ".ctor", &CtorDateTime),
                        AddMethod(b.Get(), ".ctor", &CtorDateTimeKind), AddMethod(b.Get(), ".ctor", &CtorDateTimeMillis)};
    for (Method* m : ctors)
    {
        m->flags = kMethodPublic | kMethodSpecialName;
        m->returnType = Corlib().voidType;
    }
    // The kind parameters are DateTimeKind.
    ctors[1]->parameters[1] = kind;
    ctors[4]->parameters[6] = kind;
}
} // namespace managed
