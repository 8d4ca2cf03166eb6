#pragma once
// QuarnEngine.Animator's members that pass a Vector3 to the animation module's internal calls by
// address (the IK goal positions and the look-at position), for the wrapper lists, which call
// internal calls with values. The animator is found by name, so this library does not link the
// animation module.
#include <cstdint>
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Object;
}

namespace VelmoraLua
{
struct AnimatorBind
{
    static QuarnEngine::Vector3 GetIKPosition(managed::Object* animator, int32_t goal);
    static void SetIKPosition(managed::Object* animator, int32_t goal, const QuarnEngine::Vector3& goalPosition);
    static void SetLookAtPosition(managed::Object* animator, const QuarnEngine::Vector3& lookAtPosition);
};
} // namespace VelmoraLua
