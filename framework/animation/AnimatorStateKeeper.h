#pragma once
// A behaviour beside an Animator that keeps what the Animator loses while it is off: on disable
// it records the float, integer and bool parameters (by name hash) and each layer's current
// state; on enable it writes them back and plays the states again. Everything goes through the
// Animator's scripting calls. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace VelmoraRuntime
{
class AnimatorStateKeeper : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorStateKeeper)
public:
    struct SavedParameter
    {
        int32_t type;
        int32_t nameHash;
        float floatValue;
        int32_t intValue;
        bool boolValue;
    };

    managed::Ref<QuarnEngine::Object> animator;
    std::vector<SavedParameter> savedParameters;
    std::vector<int32_t> savedStates;

    void Awake();
    void OnEnable();
    void OnDisable();
    void Save();
    void Restore();
};

managed::Class* RegisterAnimatorStateKeeperClass();
} // namespace VelmoraRuntime
