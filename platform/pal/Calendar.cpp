#include "platform/pal/Calendar.h"

#include <cmath>

namespace pal
{
const char* const kGregorianCalendar = "gregorian";
const char* const kBuddhistCalendar = "buddhist";
const char* const kChineseCalendar = "chinese";
const char* const kHebrewCalendar = "hebrew";
const char* const kIslamicCalendar = "islamic";
const char* const kIslamicCivilCalendar = "islamic-civil";
const char* const kJapaneseCalendar = "japanese";
const char* const kRepublicOfChinaCalendar = "roc";
const char* const kPersianCalendar = "persian";
const char* const kIndianCalendar = "indian";
const char* const kISO8601Calendar = "iso8601";

namespace calendar_detail
{
// Days from 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int64_t DaysInMonth(int64_t y, int64_t m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Seconds from 1970 to the platform's reference date.
const double kReferenceFromUnix = 978307200.0;

double AddMonths(double date, int64_t months)
{
    double unixSeconds = date + kReferenceFromUnix;
    double days = std::floor(unixSeconds / 86400.0);
    double timeOfDay = unixSeconds - days * 86400.0;
    int64_t y, m, d;
    CivilFromDays(int64_t(days), &y, &m, &d);
    int64_t total = y * 12 + (m - 1) + months;
    int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
    int64_t nm = total - ny * 12 + 1;
    int64_t nd = d < DaysInMonth(ny, nm) ? d : DaysInMonth(ny, nm);
    return double(DaysFromCivil(ny, nm, nd)) * 86400.0 + timeOfDay - kReferenceFromUnix;
}
} // namespace calendar_detail

std::shared_ptr<const Calendar> Calendar::WithIdentifier(const std::string& identifier)
{
    const char* const known[] = {kGregorianCalendar, kBuddhistCalendar,        kChineseCalendar, kHebrewCalendar,
                                 kIslamicCalendar,   kIslamicCivilCalendar,    kJapaneseCalendar,
                                 kRepublicOfChinaCalendar, kPersianCalendar, kIndianCalendar, kISO8601Calendar};
    for (const char* k : known)
        if (identifier == k)
            return std::make_shared<const Calendar>(identifier);
    return nullptr;
}

std::shared_ptr<const Calendar> Calendar::Current()
{
    return WithIdentifier(kGregorianCalendar);
}

bool Calendar::AddOneUnit(double date, uint32_t unit, double* result) const
{
    // Far dates (beyond some million years) have no calendar arithmetic here.
    if (!std::isfinite(date) || std::fabs(date) > 1e14)
        return false;
    switch (unit)
    {
    case kCalendarUnitSecond:
        *result = date + 1;
        return true;
    case kCalendarUnitMinute:
        *result = date + 60;
        return true;
    case kCalendarUnitHour:
        *result = date + 3600;
        return true;
    case kCalendarUnitDay:
    case kCalendarUnitWeekday:
        *result = date + 86400;
        return true;
    case kCalendarUnitWeek:
    case kCalendarUnitWeekdayOrdinal:
    case kCalendarUnitWeekOfMonth:
    case kCalendarUnitWeekOfYear:
        *result = date + 7 * 86400;
        return true;
    case kCalendarUnitMonth:
        *result = calendar_detail::AddMonths(date, 1);
        return true;
    case kCalendarUnitQuarter:
        *result = calendar_detail::AddMonths(date, 3);
        return true;
    case kCalendarUnitYear:
    case kCalendarUnitYearForWeekOfYear:
        *result = calendar_detail::AddMonths(date, 12);
        return true;
    default:
        return false;
    }
}
} // namespace pal
