#include "Classes/PlatformStrings.h"

#include "engine/core/memory/MemoryMacros.h"

#include <cstring>
#include <vector>

namespace
{
// Every kept text stays listed here until exit: callers may hold one after its slot was
// reset, and the list keeps the copies owned rather than lost.
std::mutex g_KeptMutex;
std::vector<const char*>* g_Kept = nullptr;
} // namespace

const char* KeepPlatformString(const std::string& text)
{
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemString, text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    std::lock_guard<std::mutex> lock(g_KeptMutex);
    if (!g_Kept)
        g_Kept = QUARN_NEW(std::vector<const char*>, kMemString)();
    g_Kept->push_back(copy);
    return copy;
}
