#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"

bool CallbackArray::RegisterRaw(void* function, void* functionWithUserData, void* userData)
{
    uint32_t count = m_Count.load(std::memory_order_relaxed);
    if (count >= kMaxCallback)
    {
        ErrorString("Callback registration failed. Increase kMaxCallback.");
        return false;
    }
    Entry& entry = m_Entries[count];
    if (function != nullptr)
    {
        entry.function = function;
        entry.hasUserData = false;
    }
    else
    {
        entry.function = functionWithUserData;
        entry.hasUserData = true;
    }
    entry.userData = userData;
    m_Count.store(count + 1, std::memory_order_release);
    return true;
}

void CallbackArray::UnregisterRaw(void* function, void* userData)
{
    uint32_t count = m_Count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_Entries[i].function != function || m_Entries[i].userData != userData)
            continue;
        for (uint32_t j = i + 1; j < count; ++j)
            m_Entries[j - 1] = m_Entries[j];
        m_Count.store(count - 1, std::memory_order_release);
        return;
    }
}

namespace
{
// Constant-initialised: ready before any static initialiser registers into it.
constinit EngineCallbacks s_EngineCallbacks;
} // namespace

EngineCallbacks& EngineCallbacks::Get()
{
    return s_EngineCallbacks;
}
