#include "lua/bind/AnimatorBind.h"

#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
QuarnEngine::Vector3 AnimatorBind::GetIKPosition(managed::Object* animator, int32_t goal)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, QuarnEngine::Vector3*)> call(
        "QuarnEngine.Animator::INTERNAL_CALL_GetIKPositionInternal");
    QuarnEngine::Vector3 position{0, 0, 0};
    call(animator, goal, &position);
    return position;
}

void AnimatorBind::SetIKPosition(managed::Object* animator, int32_t goal, const QuarnEngine::Vector3& goalPosition)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, const QuarnEngine::Vector3*)> call(
        "QuarnEngine.Animator::INTERNAL_CALL_SetIKPositionInternal");
    call(animator, goal, &goalPosition);
}

void AnimatorBind::SetLookAtPosition(managed::Object* animator, const QuarnEngine::Vector3& lookAtPosition)
{
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Vector3*)> call(
        "QuarnEngine.Animator::INTERNAL_CALL_SetLookAtPositionInternal");
    call(animator, &lookAtPosition);
}
} // namespace VelmoraLua
