#pragma once
// The engine services the interaction components call, by internal-call name like WorldCalls
// (a program without the module raises System.MissingMethodException, a Lua error to scripts):
// names, activation, hierarchy, cloning and destruction, skinned-mesh bones, colliders, ray
// casts through the screen, and the debug log.
#include <cstdint>
#include <string>
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class Delegate;
class String;
} // namespace managed

namespace QuarnEngine
{
class Camera;
class Component;
class Object;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
namespace InteractionCalls
{
// Object.name as UTF-8 (null receiver: NullReferenceException).
std::string Name(QuarnEngine::Object* o);
// GameObject.SetActive / activeSelf.
void SetActive(QuarnEngine::Object* gameObject, bool active);
bool ActiveSelf(QuarnEngine::Object* gameObject);
// Transform.Find (a direct child by name, or a slash-separated path); null when absent.
managed::Ref<QuarnEngine::Transform> Find(QuarnEngine::Transform* root, const std::string& path);
// Transform.parent and Transform.SetParent(parent, worldPositionStays).
managed::Ref<QuarnEngine::Transform> Parent(QuarnEngine::Transform* t);
void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays);
// Object.Instantiate (a clone) and Object.Destroy (at the end of the frame).
managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* original);
void Destroy(QuarnEngine::Object* o);
// GameObject.GetComponent / AddComponent / GetComponentsInChildren (active only) by class.
managed::Ref<managed::Object> GetComponent(QuarnEngine::Object* gameObject, managed::Class* klass);
managed::Ref<managed::Object> AddComponent(QuarnEngine::Object* gameObject, managed::Class* klass);
managed::Ref<managed::Array> GetComponentsInChildren(QuarnEngine::Object* gameObject, managed::Class* klass);
managed::Ref<managed::Array> GetComponents(QuarnEngine::Object* gameObject, managed::Class* klass);
managed::Ref<managed::Object> GetComponentInChildren(QuarnEngine::Object* gameObject, managed::Class* klass);

// SkinnedMeshRenderer.bones (a Transform array) and rootBone; BakeMesh into a mesh.
managed::Ref<managed::Array> Bones(QuarnEngine::Component* skinned);
void SetBones(QuarnEngine::Component* skinned, managed::Array* bones);
managed::Ref<QuarnEngine::Transform> RootBone(QuarnEngine::Component* skinned);
void SetRootBone(QuarnEngine::Component* skinned, QuarnEngine::Transform* bone);
void BakeMesh(QuarnEngine::Component* skinned, managed::Object* mesh);
// A new Transform array of n empty slots.
managed::Ref<managed::Array> NewTransformArray(uint64_t n);

// Collider.enabled set.
void SetColliderEnabled(QuarnEngine::Component* collider, bool enabled);
// Camera.ScreenPointToRay; Physics.RaycastAll (a program without 3D physics hits nothing).
QuarnEngine::Ray ScreenPointToRay(QuarnEngine::Camera* camera, const QuarnEngine::Vector3& point);
managed::Ref<managed::Array> RaycastAll(const QuarnEngine::Ray& ray, float maxDistance, int32_t layerMask);

// The callback as the engine's event action (what a no-argument UI event takes): the same
// target and method for each of its entries.
managed::Ref<managed::Delegate> AsEventAction(managed::Delegate* callback);

// Debug.Log / LogWarning / LogError of a text.
void Log(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);
} // namespace InteractionCalls
} // namespace VelmoraGame
