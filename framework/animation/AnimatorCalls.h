#pragma once
// The Animator's scripting calls the framework's animator components use, reached by their
// internal-call names (the managed Animator is the first argument), and the sibling lookup.
#include <cstdint>
#include <vector>
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
} // namespace managed
namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
namespace AnimatorCalls
{
typedef managed::Object M;
// The Animator on the component's game object; null when there is none.
managed::Ref<QuarnEngine::Object> FindAnimatorBeside(managed::Object* component);
// The wrapper still has its native Animator.
bool IsAlive(M* animator);
int32_t StringToHash(managed::String* name);
int32_t StringToHash(const char* name);
bool IsInitialized(M* animator);
float GetFloat(M* animator, int32_t id);
int32_t GetInteger(M* animator, int32_t id);
bool GetBool(M* animator, int32_t id);
void SetFloat(M* animator, int32_t id, float value);
void SetInteger(M* animator, int32_t id, int32_t value);
void SetBool(M* animator, int32_t id, bool value);
void SetTrigger(M* animator, int32_t id);
void ResetTrigger(M* animator, int32_t id);
// The Animator's own state behaviour instances of the class and its subclasses
// (Animator.GetBehaviours); none for a dead Animator, a null class, no controller or a program
// without the animator module.
void GetBehaviours(M* animator, managed::Class* klass, std::vector<managed::Ref<managed::Object>>& out);
} // namespace AnimatorCalls
} // namespace VelmoraRuntime
