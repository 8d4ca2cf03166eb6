#include "Classes/PlatformStrings.h"

#include "engine/core/memory/MemoryMacros.h"

#include <cstring>

const char* KeepPlatformString(const std::string& text)
{
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemString, text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
