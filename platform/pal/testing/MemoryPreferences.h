#pragma once
// Preferences kept in memory; counts the flushes.
#include "platform/pal/Preferences.h"

namespace pal
{
class MemoryPreferences : public PreferencesMap
{
public:
    int synchronizeCalls = 0;
    bool Synchronize() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++synchronizeCalls;
        m_Dirty = false;
        return true;
    }
};
} // namespace pal
