#pragma once
// Two behaviours that copy animator parameters: AnimatorSynchronizer mirrors named bool, int and
// float parameters from a source Animator onto the Animator beside it every frame;
// AnimatorParameterPreset writes a fixed set of values once its Animator is ready (at once
// when it is, else at the first frame it is). Main thread only.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace VelmoraRuntime
{
class AnimatorSynchronizer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorSynchronizer)
public:
    static const char* const kMenuPath;
    managed::Ref<QuarnEngine::Object> sourceAnimator;
    std::vector<std::string> boolParameters;
    std::vector<std::string> intParameters;
    std::vector<std::string> floatParameters;
    // Run time: the own Animator and the hashes (each name list dropped once hashed).
    managed::Ref<QuarnEngine::Object> animator;
    std::vector<int32_t> boolHashes;
    std::vector<int32_t> intHashes;
    std::vector<int32_t> floatHashes;

    void Awake();
    void Update();
};

// A parameter value: type 1 float, 3 int, 4 bool, 9 trigger (set when boolValue, else reset).
struct AnimatorParameterValue
{
    std::string name;
    int32_t nameHash = 0;
    int32_t type = 0;
    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

class AnimatorParameterPreset : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorParameterPreset)
public:
    managed::Ref<QuarnEngine::Object> animator;
    bool applyOnEnable = true;
    std::vector<AnimatorParameterValue> parameters;
    // Waiting for the Animator to be ready.
    bool pending = false;

    void OnEnable();
    void Update();
    void Apply();
};

managed::Class* RegisterAnimatorSynchronizerClass();
managed::Class* RegisterAnimatorParameterPresetClass();
} // namespace VelmoraRuntime
