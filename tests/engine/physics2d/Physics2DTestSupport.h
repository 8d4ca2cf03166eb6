#pragma once
// The object model and the 2D physics module started once for the 2D physics tests (their own
// program), the 2D settings in their slot, log capture, and builders of game objects with
// transforms and 2D physics components.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"

class GameObject;
class Transform;
namespace Quarn
{
class Component;
}
using Quarn::Component;
class Type;
class Physics2DSettings;

namespace physics2dtestsupport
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

Physics2DSettings& Settings();
// An active game object with a transform at `position`, optionally under `parent`.
GameObject* MakeObject(const char* name, const Vector3f& position, Transform* parent = nullptr);
Component* AddComponent(GameObject& go, const Type* type);
template <typename T>
T* Add(GameObject& go)
{
    return static_cast<T*>(AddComponent(go, T::GetTypeStatic()));
}
void Destroy(GameObject* go);
// Steps the 2D physics manager `count` times with `dt`.
void Step(int count, float dt = 0.02f);
} // namespace physics2dtestsupport
