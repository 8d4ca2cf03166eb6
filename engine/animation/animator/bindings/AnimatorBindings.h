#pragma once
// The scripting class QuarnEngine.Animator (the wrapper of native Animators, registered in
// "QuarnEngine.dll") with its parameter calls by name and by id; a failed call names the
// parameter in a warning.
#include <limits>
#include "engine/scripting/api/Behaviour.h"

namespace QuarnEngine
{
class Animator : public Behaviour
{
    MANAGED_OBJECT(Animator)
};

void RegisterAnimatorScriptingClasses();
} // namespace QuarnEngine

void RegisterAnimatorScriptingCalls();
// The message a parameter call's result gives ("" for none): type mismatch, missing parameter,
// curve-controlled parameter; any other code (combined codes too) names nothing.
const char* AnimatorParameterFailureFormat(uint32_t code);
// The time of a play request that leaves the state's time as it is.
const float kAnimatorKeepStateTime = -std::numeric_limits<float>::infinity();
