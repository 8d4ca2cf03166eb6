// URL texts from scripts: parse, take the credentials out, rebuild. A rebuilt URL must parse
// again to the same place without any user part.
#include "platform/pal/UrlConnectionParsing.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    pal::PercentDecode(text, &decoded);
    pal::UrlParts parts;
    if (!pal::ParseUrl(text, &parts))
        return 0;
    std::string user, password, rebuilt;
    if (!pal::ExtractUrlCredentials(parts, &user, &password, &rebuilt))
        return 0;
    pal::UrlParts again;
    if (!pal::ParseUrl(rebuilt, &again))
        __builtin_trap();
    if (again.hasUserInfo || again.host != parts.host || again.path != parts.path || again.query != parts.query ||
        again.fragment != parts.fragment || again.hasPort != parts.hasPort || again.port != parts.port)
        __builtin_trap();
    return 0;
}
