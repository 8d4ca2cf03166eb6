#pragma once
// Calendars by identifier (the platform's identifier strings) and the calendar units a
// repeating notification counts in. The current calendar is the Gregorian one. Date arithmetic
// is proleptic Gregorian in universal time for every calendar: the other calendars share its
// days, hours and weeks; their months and years are counted as Gregorian ones here.
#include <cstdint>
#include <memory>
#include <string>

namespace pal
{
extern const char* const kGregorianCalendar;        // "gregorian"
extern const char* const kBuddhistCalendar;         // "buddhist"
extern const char* const kChineseCalendar;          // "chinese"
extern const char* const kHebrewCalendar;           // "hebrew"
extern const char* const kIslamicCalendar;          // "islamic"
extern const char* const kIslamicCivilCalendar;     // "islamic-civil"
extern const char* const kJapaneseCalendar;         // "japanese"
extern const char* const kRepublicOfChinaCalendar;  // "roc"
extern const char* const kPersianCalendar;          // "persian"
extern const char* const kIndianCalendar;           // "indian"
extern const char* const kISO8601Calendar;          // "iso8601"

// Calendar units (bit values as the platform numbers them).
enum CalendarUnit : uint32_t
{
    kCalendarUnitEra = 1u << 1,
    kCalendarUnitYear = 1u << 2,
    kCalendarUnitMonth = 1u << 3,
    kCalendarUnitDay = 1u << 4,
    kCalendarUnitHour = 1u << 5,
    kCalendarUnitMinute = 1u << 6,
    kCalendarUnitSecond = 1u << 7,
    kCalendarUnitWeek = 1u << 8,
    kCalendarUnitWeekday = 1u << 9,
    kCalendarUnitWeekdayOrdinal = 1u << 10,
    kCalendarUnitQuarter = 1u << 11,
    kCalendarUnitWeekOfMonth = 1u << 12,
    kCalendarUnitWeekOfYear = 1u << 13,
    kCalendarUnitYearForWeekOfYear = 1u << 14,
};

class Calendar
{
public:
    // Null for an identifier that is not one of the constants above.
    static std::shared_ptr<const Calendar> WithIdentifier(const std::string& identifier);
    static std::shared_ptr<const Calendar> Current();

    const std::string& Identifier() const { return m_Identifier; }
    bool operator==(const Calendar& other) const { return m_Identifier == other.m_Identifier; }

    // The date (seconds since 2001-01-01 UTC) one repeat interval of `unit` later; a month
    // step keeps the day of the month, clamped to the month's length. False for a unit that
    // does not repeat (0, era, or anything else).
    bool AddOneUnit(double date, uint32_t unit, double* result) const;

    explicit Calendar(std::string identifier) : m_Identifier(std::move(identifier)) {}

private:
    std::string m_Identifier;
};
} // namespace pal
