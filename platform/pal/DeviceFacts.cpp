#include "platform/pal/DeviceFacts.h"

#include "platform/pal/LinuxDeviceFacts.h"

#include <atomic>

namespace pal
{
namespace
{
std::atomic<DeviceFacts*> g_CurrentDeviceFacts{nullptr};

DeviceFacts& LinuxFacts()
{
    static LinuxDeviceFacts facts;
    return facts;
}
} // namespace

DeviceFacts& GetDeviceFacts()
{
    DeviceFacts* current = g_CurrentDeviceFacts.load();
    return current ? *current : LinuxFacts();
}

void SetDeviceFacts(DeviceFacts* backend)
{
    g_CurrentDeviceFacts.store(backend);
}
} // namespace pal
