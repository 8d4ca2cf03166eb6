#pragma once
// The engine services the scene helpers call, reached by their internal-call names as the
// scripting API's own classes reach them (the registry is the seam; a name that is not
// registered raises System.MissingMethodException, except where a program may lack the module:
// the physics queries then hit nothing). Main thread only.
#include <cstdint>
#include <string>
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
} // namespace managed

namespace QuarnEngine
{
class Camera;
class Component;
class Object;
class Transform;
struct Bounds;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
namespace SceneCalls
{
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

// Object.name get and set ("" for null); Object.hideFlags set; Object.Destroy and
// Object.DestroyImmediate (null: nothing).
std::string Name(managed::Object* o);
void SetName(managed::Object* o, const std::string& name);
void SetHideFlags(managed::Object* o, int32_t flags);
void Destroy(managed::Object* o);
void DestroyImmediate(managed::Object* o);
// Engine-object liveness: not null and its native object still there.
bool IsAlive(const managed::Object* o);

// Component.gameObject and Component.transform; GameObject.transform; the component of a class
// on a game object (null when none), and a new one added.
managed::Ref<QuarnEngine::Object> GameObjectOf(managed::Object* component);
managed::Ref<QuarnEngine::Transform> TransformOf(managed::Object* component);
managed::Ref<QuarnEngine::Transform> GameObjectTransform(managed::Object* gameObject);
managed::Ref<QuarnEngine::Object> ComponentOn(managed::Object* gameObject, managed::Class* klass);
managed::Ref<QuarnEngine::Object> AddComponentTo(managed::Object* gameObject, managed::Class* klass);
// GameObject.SetActive, GameObject.tag set.
void SetActive(managed::Object* gameObject, bool active);
void SetTag(managed::Object* gameObject, const char* tag);
// Transform: parent set (world position kept or not), child count and child by index, the
// local position, rotation and scale set.
void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays);
int32_t ChildCount(QuarnEngine::Transform* t);
managed::Ref<QuarnEngine::Transform> Child(QuarnEngine::Transform* t, int32_t index);
managed::Ref<QuarnEngine::Transform> Parent(QuarnEngine::Transform* t);
void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v);
void SetLocalRotation(QuarnEngine::Transform* t, const Quaternion& q);
void SetLocalScale(QuarnEngine::Transform* t, const Vector3& v);
// The world forward (+z) and right (+x) axes of a rotation.
Vector3 Forward(const Quaternion& q);
Vector3 Right(const Quaternion& q);

// Time.timeSinceLevelLoad.
float TimeSinceLevelLoad();
// Camera.main (null when none) and Behaviour.isActiveAndEnabled.
managed::Ref<QuarnEngine::Camera> MainCamera();
bool IsActiveAndEnabled(managed::Object* behaviour);
// QualitySettings.shadows (0: off).
int32_t QualityShadows();
// Renderer members (a null renderer raises a null reference).
int32_t ShadowCastingMode(managed::Object* renderer);
void SetShadowCastingMode(managed::Object* renderer, int32_t mode);
void SetReceiveShadows(managed::Object* renderer, bool value);
void SetLightProbeUsage(managed::Object* renderer, int32_t usage);
managed::Ref<managed::Object> SharedMaterial(managed::Object* renderer);
void SetSharedMaterial(managed::Object* renderer, managed::Object* material);
// MeshFilter.sharedMesh get and set; MeshCollider.sharedMesh set.
managed::Ref<managed::Object> SharedMesh(managed::Object* filter);
void SetSharedMesh(managed::Object* filter, managed::Object* mesh);
void SetColliderMesh(managed::Object* collider, managed::Object* mesh);
// Mesh.RecalculateBounds; Mesh.vertexCount; Mesh.SetIndices with a topology (1: lines... the
// engine's numbers: 0 triangles, 3 lines).
void RecalculateBounds(managed::Object* mesh);
int32_t VertexCount(managed::Object* mesh);
void SetIndices(managed::Object* mesh, managed::Array* indices, int32_t topology, int32_t subMesh);
// Material: a copy of a material, one made from a shader, the main texture get and set.
managed::Ref<managed::Object> CopyMaterial(managed::Object* source);
managed::Ref<managed::Object> MaterialFromShader(managed::Object* shader);
managed::Ref<managed::Object> FindShader(const char* name);
managed::Ref<managed::Object> MainTexture(managed::Object* material);
void SetMainTexture(managed::Object* material, managed::Object* texture);

// Physics.RaycastNonAlloc into an array of RaycastHit and Physics.RaycastAll (the project's
// trigger setting); a program without the 3D physics module hits nothing (0, null).
int32_t RaycastNonAlloc(const Vector3& origin, const Vector3& direction, managed::Array* hits, float maxDistance,
                        int32_t layerMask);
managed::Ref<managed::Array> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                        int32_t layerMask);
managed::Ref<managed::Array> NewRaycastHits(int32_t n);
// Collider.ClosestPointOnBounds.
Vector3 ClosestPointOnBounds(managed::Object* collider, const Vector3& position);
// GeometryUtility.TestPlanesAABB.
bool TestPlanesAABB(managed::Object* planes, const QuarnEngine::Bounds& bounds);
} // namespace SceneCalls
} // namespace VelmoraRuntime
