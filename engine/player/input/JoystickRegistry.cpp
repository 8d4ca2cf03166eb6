#include "engine/player/input/JoystickRegistry.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/player/input/TimeManager.h"

namespace
{
JoystickRegistry::ControllerNamesQuery s_ControllerNamesQuery = nullptr;
JoystickRegistry::ClockFunction s_Clock = nullptr;
JoystickRegistry* s_Registry = nullptr;

void QueryControllerNames(dynamic_array<core::string>& names)
{
    names.clear();
    if (s_ControllerNamesQuery != nullptr)
        s_ControllerNamesQuery(names);
}

double ReadClock()
{
    return s_Clock != nullptr ? s_Clock() : GetTimeSinceStartup();
}

void CreateJoystickRegistry(void*)
{
    GetJoystickRegistry();
}

void DestroyJoystickRegistry(void*)
{
    if (s_Registry != nullptr)
    {
        QUARN_DELETE(s_Registry, kMemInput);
        s_Registry = nullptr;
    }
}

RegisterRuntimeInitializeAndCleanup s_JoystickRegistryRegistration(CreateJoystickRegistry, DestroyJoystickRegistry);
} // namespace

JoystickRegistry::JoystickRegistry()
    : m_LastRefreshTime(-2.0), m_ControllerNames(kMemInput), m_Entries(kMemInput)
{
}

int32_t JoystickRegistry::FindOrAdd(const char* name, bool add)
{
    if (name == nullptr)
        return -1;
    int32_t index = -1;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].name == name)
        {
            index = int32_t(i);
            break;
        }
    }
    if (index < 0)
    {
        if (!add)
            return -1;
        m_Entries.push_back(Entry{core::string(name, kMemInput), true});
        index = int32_t(m_Entries.size()) - 1;
    }
    double now = ReadClock();
    if (now - m_LastRefreshTime > 1.0)
    {
        QueryControllerNames(m_ControllerNames);
        m_LastRefreshTime = now;
    }
    return int32_t(m_ControllerNames.size()) + index;
}

void JoystickRegistry::SetConnected(const char* name, bool connected)
{
    if (name == nullptr)
        return;
    for (Entry& entry : m_Entries)
        if (entry.name == name)
            entry.connected = connected;
}

void JoystickRegistry::GetJoystickNames(dynamic_array<core::string>& names) const
{
    QueryControllerNames(names);
    for (const Entry& entry : m_Entries)
        names.push_back(entry.connected ? entry.name : core::string());
}

void JoystickRegistry::SetControllerNamesQuery(ControllerNamesQuery query)
{
    s_ControllerNamesQuery = query;
}

void JoystickRegistry::SetClock(ClockFunction clock)
{
    s_Clock = clock;
}

JoystickRegistry& GetJoystickRegistry()
{
    if (s_Registry == nullptr)
    {
        s_Registry = QUARN_NEW(JoystickRegistry, kMemInput)();
    }
    return *s_Registry;
}
