#pragma once
// Process-wide numbering of joysticks registered by name (VR input, the scripting API):
// registered joysticks are numbered after the game controllers, and every name is listed.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class JoystickRegistry
{
public:
    // Fills the names of the connected game controllers; installed by the game-controller code.
    typedef void (*ControllerNamesQuery)(dynamic_array<core::string>& names);
    // Seconds of the start-up clock; GetTimeSinceStartup unless a test gives its own.
    typedef double (*ClockFunction)();

    JoystickRegistry();

    // -1 for a null name, or when the name is unknown and adding was not asked; otherwise the
    // number of game controllers plus the entry's index.
    int32_t FindOrAdd(const char* name, bool add);
    void SetConnected(const char* name, bool connected);
    // The game controllers' names, then one per entry (empty for a disconnected one).
    void GetJoystickNames(dynamic_array<core::string>& names) const;

    int32_t GetEntryCount() const { return int32_t(m_Entries.size()); }

    static void SetControllerNamesQuery(ControllerNamesQuery query);
    static void SetClock(ClockFunction clock);

private:
    struct Entry
    {
        core::string name;
        bool connected;
    };

    double m_LastRefreshTime;
    dynamic_array<core::string> m_ControllerNames;
    dynamic_array<Entry> m_Entries;
};

// Created with the runtime and destroyed at its cleanup; created on first use before that.
JoystickRegistry& GetJoystickRegistry();
