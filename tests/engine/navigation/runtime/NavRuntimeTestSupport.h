#pragma once
#include "engine/object/Object.h"
// The navigation runtime tests' program: the object model with transforms and the navigation
// classes, the job system, the navigation manager (its class hooks run at start-up), log
// capture, builders of game objects, and navigation data baked from small floors.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/settings/NavMeshData.h"

class GameObject;
class Transform;
namespace Quarn
{
class Component;
}
using Quarn::Component;
class Type;

namespace navruntimetestsupport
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

GameObject* MakeObject(const char* name, const Vector3f& position, Transform* parent = nullptr);
Component* AddComponent(GameObject& go, const Type* type);
template <typename T> T* Add(GameObject& go)
{
    return static_cast<T*>(AddComponent(go, T::GetTypeStatic()));
}
void Destroy(GameObject* go);

// A navigation data object baked from a floor over [x0, x1] x [z0, z1] at height y (one or more
// tiles of 8 units), placed at the origin. Owned by the caller (DestroyData).
NavMeshData* MakeFloorData(float x0, float z0, float x1, float z1, float y = 0.0f);
void DestroyData(NavMeshData* data);

// Whether the running world is in play mode (the object model's flag).
using ::SetPlayMode;
} // namespace navruntimetestsupport
