#pragma once
// A behaviour a prefab may carry to override, for that prefab alone, how long the prefab pool
// keeps the loaded prefab and how the instance pools keep its released instances. It only
// holds three serialized values (in this order) and answers them.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace VelmoraRuntime
{
class PoolStrategy : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PoolStrategy)
public:
    static const char* const kMenuPath;

    PoolStrategy() = default;

    // Seconds the prefab stays loaded after its last user released it.
    float PrefabReleaseTime = 30.0f;
    // Seconds a released instance stays pooled.
    float InstanceReleaseTime = 60.0f;
    // The most instances pooled.
    int32_t InstanceMaxCount = 5;

    float get_PrefabReleaseTime() const { return PrefabReleaseTime; }
    float get_InstanceReleaseTime() const { return InstanceReleaseTime; }
    int32_t get_InstanceMaxCount() const { return InstanceMaxCount; }
};

// Registers the class (a script behaviour with its serialized fields) in "VelmoraRuntime.dll".
managed::Class* RegisterPoolStrategyClass();
} // namespace VelmoraRuntime
