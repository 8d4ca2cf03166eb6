#include "platform/pal/TimeZone.h"

#include "platform/pal/FileUtil.h"

#include <cstdint>
#include <mutex>

namespace pal
{
namespace timezone_detail
{
std::mutex g_DirectoryMutex;
std::string g_Directory = "/usr/share/zoneinfo";

uint32_t ReadBE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int64_t ReadBE64(const unsigned char* p)
{
    return int64_t((uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4));
}

struct Counts
{
    uint64_t isut, isstd, leap, time, type, chars;
};

// Reads one header at `at`; false when it is cut short or not a TZif header.
bool ReadHeader(const std::string& bytes, size_t at, char* version, Counts* c)
{
    if (bytes.size() < at || bytes.size() - at < 44)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    if (p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f')
        return false;
    *version = char(p[4]);
    if (*version != 0 && *version != '2' && *version != '3' && *version != '4')
        return false;
    c->isut = ReadBE32(p + 20);
    c->isstd = ReadBE32(p + 24);
    c->leap = ReadBE32(p + 28);
    c->time = ReadBE32(p + 32);
    c->type = ReadBE32(p + 36);
    c->chars = ReadBE32(p + 40);
    // RFC 8536: at least one type and one abbreviation byte; the indicator arrays are empty
    // or one per type; at most 256 types (indices are one byte).
    if (c->type == 0 || c->type > 256 || c->chars == 0)
        return false;
    if ((c->isut != 0 && c->isut != c->type) || (c->isstd != 0 && c->isstd != c->type))
        return false;
    return true;
}

// Checks one data block of `timeSize`-byte times; returns its size or 0 when it is invalid.
size_t CheckBlock(const std::string& bytes, size_t at, const Counts& c, size_t timeSize)
{
    const uint64_t size = c.time * timeSize + c.time + c.type * 6 + c.chars + c.leap * (timeSize + 4) + c.isstd + c.isut;
    if (bytes.size() < at || bytes.size() - at < size)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    int64_t previous = INT64_MIN;
    for (uint64_t i = 0; i < c.time; ++i)
    {
        int64_t t = timeSize == 8 ? ReadBE64(p + i * 8) : int64_t(int32_t(ReadBE32(p + i * 4)));
        if (i > 0 && t <= previous)
            return 0;
        previous = t;
    }
    const unsigned char* indices = p + c.time * timeSize;
    for (uint64_t i = 0; i < c.time; ++i)
        if (indices[i] >= c.type)
            return 0;
    const unsigned char* types = indices + c.time;
    for (uint64_t i = 0; i < c.type; ++i)
    {
        const unsigned char* t = types + i * 6;
        if (int32_t(ReadBE32(t)) == INT32_MIN || t[4] > 1 || t[5] >= c.chars)
            return 0;
    }
    const unsigned char* indicators = types + c.type * 6 + c.chars + c.leap * (timeSize + 4);
    for (uint64_t i = 0; i < c.isstd + c.isut; ++i)
        if (indicators[i] > 1)
            return 0;
    return size_t(size);
}
} // namespace timezone_detail

bool IsPlainTimeZoneName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/')
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || name[i] == '/')
        {
            size_t length = i - partStart;
            if (length == 0 || (length == 1 && name[partStart] == '.'))
                return false;
            partStart = i + 1;
            continue;
        }
        char c = name[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '+' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

bool IsValidTZif(const std::string& bytes)
{
    using namespace timezone_detail;
    char version = 0;
    Counts c;
    if (!ReadHeader(bytes, 0, &version, &c))
        return false;
    size_t first = CheckBlock(bytes, 44, c, 4);
    if (first == 0)
        return false;
    if (version == 0)
        return true;
    size_t second = 44 + first;
    char version2 = 0;
    Counts c2;
    if (!ReadHeader(bytes, second, &version2, &c2) || version2 != version)
        return false;
    size_t block = CheckBlock(bytes, second + 44, c2, 8);
    if (block == 0)
        return false;
    // The footer: a POSIX TZ string between two newlines.
    size_t footer = second + 44 + block;
    if (footer >= bytes.size() || bytes[footer] != '\n')
        return false;
    size_t end = bytes.find('\n', footer + 1);
    return end != std::string::npos;
}

void SetTimeZoneDirectory(const char* folder)
{
    std::lock_guard<std::mutex> lock(timezone_detail::g_DirectoryMutex);
    timezone_detail::g_Directory = folder != nullptr ? folder : "/usr/share/zoneinfo";
}

std::string GetTimeZoneDirectory()
{
    std::lock_guard<std::mutex> lock(timezone_detail::g_DirectoryMutex);
    return timezone_detail::g_Directory;
}

std::shared_ptr<const TimeZone> TimeZone::WithName(const std::string& name)
{
    // The name is checked before it reaches the file system.
    if (!IsPlainTimeZoneName(name))
        return nullptr;
    std::string bytes;
    if (!ReadWholeFile(GetTimeZoneDirectory() + "/" + name, &bytes, 1u << 20))
        return nullptr;
    if (!IsValidTZif(bytes))
        return nullptr;
    return std::make_shared<const TimeZone>(name);
}
} // namespace pal
