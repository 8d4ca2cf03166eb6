#pragma once
// The object model, the job system and the physics module started once for the physics tests
// (their own program), a physics manager in its slot, log capture, and builders of game objects
// with transforms and physics components.
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

class GameObject;
class Transform;
namespace Quarn
{
class Component;
}
using Quarn::Component;
class Type;

namespace physicstestsupport
{
struct LoggedMessage
{
    std::string text;
    int mode;
    int instanceID;
};
std::vector<LoggedMessage>& Logged();
int CountLogged(const std::string& text);
void ClearLogged();

// An active game object with a transform at `position`, optionally under `parent`.
GameObject* MakeObject(const char* name, const Vector3f& position, Transform* parent = nullptr);
// Adds a component of the class (attaching runs its load with the activation mode).
Component* AddComponent(GameObject& go, const Type* type);
template <typename T>
T* Add(GameObject& go)
{
    return static_cast<T*>(AddComponent(go, T::GetTypeStatic()));
}
void Destroy(GameObject* go);
// Steps the physics manager `count` times with `dt`.
void Step(int count, float dt = 0.02f);
} // namespace physicstestsupport
