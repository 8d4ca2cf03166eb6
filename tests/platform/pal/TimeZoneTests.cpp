#include "platform/pal/Calendar.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/TimeZone.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

namespace paltimezonetests
{
void PutBE32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xFF));
}

struct Tzif
{
    char version = '2';
    std::vector<int64_t> times;
    std::vector<uint8_t> indices;
    std::vector<int32_t> offsets{0};
    uint8_t isdst = 0;
    std::string chars = std::string("UTC\0", 4);
    std::string footer = "\nUTC0\n";
    int typeCountOverride = -1;

    std::string Header(char v) const
    {
        std::string h = "TZif";
        h.push_back(v);
        h.append(15, '\0');
        uint32_t types = typeCountOverride >= 0 ? uint32_t(typeCountOverride) : uint32_t(offsets.size());
        const uint32_t counts[6] = {0, 0, 0, uint32_t(times.size()), types, uint32_t(chars.size())};
        for (uint32_t c : counts)
            PutBE32(h, c);
        return h;
    }
    std::string Block(size_t timeSize) const
    {
        std::string b;
        for (int64_t t : times)
        {
            if (timeSize == 8)
                PutBE32(b, uint32_t(uint64_t(t) >> 32));
            PutBE32(b, uint32_t(t));
        }
        for (uint8_t i : indices)
            b.push_back(char(i));
        for (int32_t o : offsets)
        {
            PutBE32(b, uint32_t(o));
            b.push_back(char(isdst));
            b.push_back(0);
        }
        b += chars;
        return b;
    }
    std::string Bytes() const
    {
        std::string out = Header(version) + Block(4);
        if (version != 0)
            out += Header(version) + Block(8) + footer;
        return out;
    }
};

class PalTimeZone : public ::testing::Test
{
protected:
    void TearDown() override { pal::SetTimeZoneDirectory(nullptr); }
    std::string Write(const std::string& relative, const std::string& bytes)
    {
        std::string path = m_Folders.Root() + "/" + relative;
        EXPECT_TRUE(pal::WriteFileAtomically(path, bytes.data(), bytes.size(), 0644));
        return path;
    }
    pal::TemporaryFolders m_Folders;
};

TEST(PalTimeZoneNames, OnlyPlainTzDatabaseNamesPass)
{
    struct Case
    {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"UTC", true},
        {"Europe/Berlin", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Etc/GMT+5", true},
        {"Etc/GMT-14", true},
        {"America/Port-au-Prince", true},
        {"", false},
        {"/etc/passwd", false},
        {"/usr/share/zoneinfo/UTC", false},
        {"..", false},
        {"../UTC", false},
        {"Europe/../../etc/passwd", false},
        {"Europe/..", false},
        {"a..b", false},
        {".", false},
        {"./UTC", false},
        {"Europe//Berlin", false},
        {"Europe/", false},
        {"Europe\\Berlin", false},
        {std::string("UTC\0x", 5), false},
        {"UTC\n", false},
        {"Europe/Ber\x7Flin", false},
        {"Europe/B\xC3\xA9rlin", false},
        {"Europe Berlin", false},
        {std::string(256, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.plain, pal::IsPlainTimeZoneName(c.name)) << c.name;
}

TEST_F(PalTimeZone, SystemZonesLoadByName)
{
    if (pal::GetTimeZoneDirectory() != "/usr/share/zoneinfo" || !pal::TimeZone::WithName("UTC"))
        GTEST_SKIP() << "no system zone files (package tzdata)";
    for (const char* name : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/Argentina/Buenos_Aires"})
    {
        std::shared_ptr<const pal::TimeZone> zone = pal::TimeZone::WithName(name);
        ASSERT_TRUE(zone) << name;
        EXPECT_EQ(name, zone->Name());
        std::string bytes;
        ASSERT_TRUE(pal::ReadWholeFile(std::string("/usr/share/zoneinfo/") + name, &bytes));
        EXPECT_TRUE(pal::IsValidTZif(bytes)) << name;
    }
    EXPECT_FALSE(pal::TimeZone::WithName("Nowhere/Atlantis"));
    EXPECT_FALSE(pal::TimeZone::WithName("Europe")); // a folder, not a zone file
}

TEST_F(PalTimeZone, ZoneFilesMustBeValidTzif)
{
    Tzif good;
    Tzif v1 = good;
    v1.version = 0;
    Tzif withTransitions = good;
    withTransitions.times = {-100, 0, 1000};
    withTransitions.indices = {0, 1, 0};
    withTransitions.offsets = {0, 3600};
    EXPECT_TRUE(pal::IsValidTZif(good.Bytes()));
    EXPECT_TRUE(pal::IsValidTZif(v1.Bytes()));
    EXPECT_TRUE(pal::IsValidTZif(withTransitions.Bytes()));

    std::vector<std::pair<const char*, std::string>> bad;
    bad.emplace_back("empty", "");
    bad.emplace_back("text", "not a zone file at all, but long enough to hold a header......");
    std::string magic = good.Bytes();
    magic[3] = 'g';
    bad.emplace_back("magic", magic);
    Tzif version5 = good;
    version5.version = '5';
    bad.emplace_back("version", version5.Bytes());
    Tzif noTypes = good;
    noTypes.typeCountOverride = 0;
    bad.emplace_back("no types", noTypes.Bytes());
    bad.emplace_back("cut short", good.Bytes().substr(0, 50));
    Tzif badIndex = withTransitions;
    badIndex.indices = {0, 2, 0};
    bad.emplace_back("type index", badIndex.Bytes());
    Tzif unordered = withTransitions;
    unordered.times = {0, 0, 1000};
    bad.emplace_back("order", unordered.Bytes());
    Tzif dst = good;
    dst.isdst = 2;
    bad.emplace_back("dst flag", dst.Bytes());
    Tzif minOffset = good;
    minOffset.offsets = {INT32_MIN};
    bad.emplace_back("offset", minOffset.Bytes());
    Tzif noFooter = good;
    noFooter.footer = "";
    bad.emplace_back("footer missing", noFooter.Bytes());
    Tzif openFooter = good;
    openFooter.footer = "\nUTC0";
    bad.emplace_back("footer open", openFooter.Bytes());
    std::string mixed = good.Bytes();
    mixed[54 + 4] = '3'; // the second header (after 44 + 10 bytes) names another version
    bad.emplace_back("versions", mixed);
    for (const auto& b : bad)
        EXPECT_FALSE(pal::IsValidTZif(b.second)) << b.first;

    pal::SetTimeZoneDirectory(m_Folders.Root().c_str());
    Write("Test/Good", good.Bytes());
    Write("Test/Bad", magic);
    EXPECT_TRUE(pal::TimeZone::WithName("Test/Good"));
    EXPECT_FALSE(pal::TimeZone::WithName("Test/Bad"));
}

TEST_F(PalTimeZone, NamesNeverLeaveTheZoneFolder)
{
    // A valid zone file sits outside the zone folder; no spelling of a path reaches it.
    Tzif good;
    std::string outside = Write("outside", good.Bytes());
    Write("zoneinfo/Inside", good.Bytes());
    pal::SetTimeZoneDirectory((m_Folders.Root() + "/zoneinfo").c_str());
    EXPECT_TRUE(pal::TimeZone::WithName("Inside"));
    for (const std::string& name : {std::string("../outside"), outside, std::string("Inside/../../outside"),
                                    std::string("..\\outside")})
        EXPECT_FALSE(pal::TimeZone::WithName(name)) << name;
}

TEST(PalCalendar, IdentifiersAndTheCurrentCalendar)
{
    for (const char* id : {pal::kGregorianCalendar, pal::kBuddhistCalendar, pal::kChineseCalendar, pal::kHebrewCalendar,
                           pal::kIslamicCalendar, pal::kIslamicCivilCalendar, pal::kJapaneseCalendar,
                           pal::kRepublicOfChinaCalendar, pal::kPersianCalendar, pal::kIndianCalendar,
                           pal::kISO8601Calendar})
    {
        std::shared_ptr<const pal::Calendar> c = pal::Calendar::WithIdentifier(id);
        ASSERT_TRUE(c) << id;
        EXPECT_EQ(id, c->Identifier());
    }
    EXPECT_FALSE(pal::Calendar::WithIdentifier("julian"));
    EXPECT_FALSE(pal::Calendar::WithIdentifier(""));
    EXPECT_EQ(pal::kGregorianCalendar, pal::Calendar::Current()->Identifier());
}

TEST(PalCalendar, OneRepeatIntervalLater)
{
    // Dates as seconds since 2001-01-01 UTC.
    const double jan31 = 30 * 86400.0 + 3600;   // 2001-01-31 01:00
    const double feb29of2004 = 1154 * 86400.0;                      // 2004-02-29 00:00
    struct Case
    {
        double date;
        uint32_t unit;
        bool repeats;
        double next;
    };
    const Case cases[] = {
        {100, pal::kCalendarUnitSecond, true, 101},
        {100, pal::kCalendarUnitMinute, true, 160},
        {100, pal::kCalendarUnitHour, true, 3700},
        {100, pal::kCalendarUnitDay, true, 86500},
        {100, pal::kCalendarUnitWeekday, true, 86500},
        {100, pal::kCalendarUnitWeek, true, 100 + 7 * 86400.0},
        {100, pal::kCalendarUnitWeekOfYear, true, 100 + 7 * 86400.0},
        {jan31, pal::kCalendarUnitMonth, true, jan31 + 28 * 86400.0},        // to 2001-02-28
        {feb29of2004, pal::kCalendarUnitYear, true, feb29of2004 + 365 * 86400.0}, // to 2005-02-28
        {0, pal::kCalendarUnitQuarter, true, (31 + 28 + 31) * 86400.0},      // to 2001-04-01
        {-86400.0, pal::kCalendarUnitMonth, true, 30 * 86400.0},             // 2000-12-31 to 2001-01-31
        {100, 0, false, 0},
        {100, pal::kCalendarUnitEra, false, 0},
        {100, pal::kCalendarUnitDay | pal::kCalendarUnitHour, false, 0},
        {1e300, pal::kCalendarUnitMonth, false, 0},
    };
    std::shared_ptr<const pal::Calendar> gregorian = pal::Calendar::Current();
    for (const Case& c : cases)
    {
        double next = -1;
        ASSERT_EQ(c.repeats, gregorian->AddOneUnit(c.date, c.unit, &next)) << c.date << " unit " << c.unit;
        if (c.repeats)
        {
            EXPECT_EQ(c.next, next) << c.date << " unit " << c.unit;
        }
    }
}
} // namespace paltimezonetests
