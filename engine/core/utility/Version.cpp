#include "engine/core/utility/Version.h"
#include "engine/core/log/Log.h"

namespace
{
// This engine's own version and build revision.
const char kVersion[] = "1207.3.15f2";
const char kVersionWithRevision[] = "1207.3.15f2 (5c1e9a07d3b4)";

const char kInvalidVersionFormat[] = "Invalid version provided - %s or end of string expected, got %c";

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of digits as a decimal number; stops at the first non-digit. The caller has checked
// that the first character is a digit.
int32_t ReadNumber(const char*& p)
{
    uint32_t value = 0;
    while (IsDigit(*p))
        value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    return static_cast<int32_t>(value);
}

// A numeric field: the end of the text gives 0; a digit starts a number; anything else is an
// error. Returns false on the error.
bool ReadNumberField(const char*& p, int32_t& out)
{
    if (*p == 0)
        return true;
    if (!IsDigit(*p))
    {
        ErrorStringMsg(kInvalidVersionFormat, "number digit(0 - 9)", *p);
        return false;
    }
    out = ReadNumber(p);
    return true;
}

// Minor and build: the end of the text gives 0; otherwise a "." and a number.
bool ReadSeparatedField(const char*& p, int32_t& out)
{
    if (*p == 0)
        return true;
    if (*p != '.')
    {
        ErrorStringMsg(kInvalidVersionFormat, "separator (.)", *p);
        return false;
    }
    ++p;
    return ReadNumberField(p, out);
}
} // namespace

Version ParseVersion(const char* text)
{
    Version v;
    const char* p = text ? text : "";
    if (!ReadNumberField(p, v.major))
        return v;
    if (!ReadSeparatedField(p, v.minor))
        return v;
    if (!ReadSeparatedField(p, v.build))
        return v;

    char c = *p;
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    switch (c)
    {
    case 0:
        v.releaseType = kVersionFinal;
        break;
    case 'a':
        v.releaseType = kVersionAlpha;
        ++p;
        break;
    case 'b':
        v.releaseType = kVersionBeta;
        ++p;
        break;
    case 'f':
        v.releaseType = kVersionFinal;
        ++p;
        break;
    case 'p':
        v.releaseType = kVersionPatch;
        ++p;
        break;
    case 'x':
        // Experimental versions carry no release number.
        v.releaseType = kVersionExperimental;
        return v;
    default:
        ErrorStringMsg(kInvalidVersionFormat, "release type(a|b|f|p|x)", *p);
        return v;
    }
    ReadNumberField(p, v.releaseNumber);
    return v;
}

bool VersionLess(const Version& a, const Version& b)
{
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    if (a.build != b.build)
        return a.build < b.build;
    if (a.releaseType != b.releaseType)
        return a.releaseType < b.releaseType;
    return a.releaseNumber < b.releaseNumber;
}

const char* GetVersionWithRevision()
{
    return kVersionWithRevision;
}

const char* GetEngineVersion()
{
    return kVersion;
}
