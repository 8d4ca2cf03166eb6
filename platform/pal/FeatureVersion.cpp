#include "platform/pal/FeatureVersion.h"

#include <mutex>

namespace pal
{
const char* const kFeatureVersion = "10.0";

namespace featureversion_detail
{
std::mutex g_Mutex;
std::string& Current()
{
    static std::string s_Version = kFeatureVersion;
    return s_Version;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace featureversion_detail

std::string FeatureVersion()
{
    std::lock_guard<std::mutex> lock(featureversion_detail::g_Mutex);
    return featureversion_detail::Current();
}

void SetFeatureVersion(const char* version)
{
    std::lock_guard<std::mutex> lock(featureversion_detail::g_Mutex);
    featureversion_detail::Current() = version ? version : kFeatureVersion;
}

int CompareVersionNumeric(const char* a, const char* b)
{
    using featureversion_detail::IsDigit;
    a = a ? a : "";
    b = b ? b : "";
    while (*a && *b)
    {
        if (IsDigit(*a) && IsDigit(*b))
        {
            while (*a == '0' && IsDigit(a[1]))
                ++a;
            while (*b == '0' && IsDigit(b[1]))
                ++b;
            const char* ea = a;
            const char* eb = b;
            while (IsDigit(*ea))
                ++ea;
            while (IsDigit(*eb))
                ++eb;
            if (ea - a != eb - b)
                return ea - a < eb - b ? -1 : 1;
            for (; a != ea; ++a, ++b)
                if (*a != *b)
                    return *a < *b ? -1 : 1;
            continue;
        }
        if (*a != *b)
            return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
        ++a;
        ++b;
    }
    return *a ? 1 : *b ? -1 : 0;
}

bool FeatureVersionAtLeast(const char* version)
{
    return CompareVersionNumeric(FeatureVersion().c_str(), version) >= 0;
}
} // namespace pal
