#pragma once
// Time zones by tz database name ("Europe/Berlin"), read from the system's zone files
// (/usr/share/zoneinfo, package tzdata). Names come from scripts: only a plain tz database
// name reaches the file system, and only a valid TZif file makes a zone.
#include <memory>
#include <string>

namespace pal
{
class TimeZone
{
public:
    // Null for a name that is not a plain tz database name, a missing zone file or one that is
    // not a valid TZif file.
    static std::shared_ptr<const TimeZone> WithName(const std::string& name);

    const std::string& Name() const { return m_Name; }
    bool operator==(const TimeZone& other) const { return m_Name == other.m_Name; }

    explicit TimeZone(std::string name) : m_Name(std::move(name)) {}

private:
    std::string m_Name;
};

// Letters, digits and "/_-+." only, in slash-separated parts that are neither empty, "." nor
// hold ".."; not absolute; at most 255 bytes.
bool IsPlainTimeZoneName(const std::string& name);
// Whether the bytes are a well-formed TZif file (versions 1 to 4): header, counts, block
// sizes, transition order, type indices and, from version 2, the second block and its footer.
bool IsValidTZif(const std::string& bytes);
// The folder zone files are read from; tests point it elsewhere, null restores the default.
void SetTimeZoneDirectory(const char* folder);
std::string GetTimeZoneDirectory();
} // namespace pal
