#include "engine/core/utility/GUID.h"
#include "engine/core/containers/String.h"

void GUIDToChars(const GUID& guid, char* out32)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int w = 0; w < 4; ++w)
    {
        uint32_t v = guid.data[w];
        for (int n = 0; n < 8; ++n)
        {
            out32[w * 8 + n] = kDigits[v & 0xF];
            v >>= 4;
        }
    }
}

core::string GUIDToString(const GUID& guid)
{
    char text[32];
    GUIDToChars(guid, text);
    return core::string(text, 32, kMemString);
}
