#include "engine/scripting/PluginInterfaces.h"
#include <map>
#include <mutex>
#include <utility>

namespace plugininterfaces_detail
{
std::mutex gMutex;
std::map<std::pair<uint64_t, uint64_t>, void*>& Registry()
{
    static std::map<std::pair<uint64_t, uint64_t>, void*> registry;
    return registry;
}

void* GetSplit(uint64_t high, uint64_t low)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = Registry().find({high, low});
    return it != Registry().end() ? it->second : nullptr;
}

// A null pointer removes the entry.
void RegisterSplit(uint64_t high, uint64_t low, void* ptr)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (ptr == nullptr)
        Registry().erase({high, low});
    else
        Registry()[{high, low}] = ptr;
}

void* Get(QuarnInterfaceGUID guid)
{
    return GetSplit(guid.high, guid.low);
}

void Register(QuarnInterfaceGUID guid, void* ptr)
{
    RegisterSplit(guid.high, guid.low, ptr);
}

IQuarnInterfaces gInterfaces = {Get, Register, GetSplit, RegisterSplit};
} // namespace plugininterfaces_detail

IQuarnInterfaces* GetPluginInterfaces()
{
    return &plugininterfaces_detail::gInterfaces;
}
