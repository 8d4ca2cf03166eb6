#pragma once
// The engine services the world components call, reached by their internal-call names as the
// scripting API's own classes reach them (the registry is the seam: a program or test without
// the module gets System.MissingMethodException, which scripts see as a Lua error).
#include <cstdint>
#include <functional>
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class Array;
class Delegate;
class String;
} // namespace managed

namespace QuarnEngine
{
class AnimationCurve;
class Camera;
class Component;
class Object;
class Transform;
struct RaycastHit;
} // namespace QuarnEngine

namespace VelmoraGame
{
namespace WorldCalls
{
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

// Transform members not on the managed class.
Vector3 LocalPosition(QuarnEngine::Transform* t);
void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v);
Vector3 LocalScale(QuarnEngine::Transform* t);
void SetLocalScale(QuarnEngine::Transform* t, const Vector3& v);
Vector3 LossyScale(QuarnEngine::Transform* t);
void SetPositionAndRotation(QuarnEngine::Transform* t, const Vector3& p, const Quaternion& q);
// The transform of a component (null receiver: NullReferenceException).
managed::Ref<QuarnEngine::Transform> TransformOf(QuarnEngine::Component* c);

// GameObject.transform and GameObject.layer (null receiver: NullReferenceException); the game
// object of a component.
managed::Ref<QuarnEngine::Transform> GameObjectTransform(QuarnEngine::Object* gameObject);
int32_t GameObjectLayer(QuarnEngine::Object* gameObject);
managed::Ref<QuarnEngine::Object> GameObjectOf(QuarnEngine::Component* c);
// new GameObject(name).transform.
managed::Ref<QuarnEngine::Transform> NewGameObjectTransform(const char* name);

// Time.deltaTime, Time.unscaledDeltaTime, Time.realtimeSinceStartup, Time.timeScale.
float DeltaTime();
float UnscaledDeltaTime();
float RealtimeSinceStartup();
// Random.value: uniform in [0, 1].
float RandomValue();
// LayerMask.NameToLayer (-1 when the project has no such layer).
int32_t NameToLayer(const char* name);
// The engine class of that name in "QuarnEngine.dll" (Object when absent), as the type of a
// component's asset field: scenes store only fields typed as engine objects, an untyped
// (System.Object) field is left out when a scene is written.
managed::Class* EngineFieldType(const char* className);
// Shader.PropertyToID.
int32_t PropertyToID(const char* name);
// Material.EnableKeyword / DisableKeyword.
void SetMaterialKeyword(managed::Object* material, const char* keyword, bool on);
// Physics.RaycastNonAlloc into an array of RaycastHit (the project's trigger setting); a
// program without the 3D physics module hits nothing.
int32_t RaycastNonAlloc(const Vector3& origin, const Vector3& direction, managed::Array* hits, float maxDistance,
                        int32_t layerMask);
// Physics.Raycast with a hit record (the nearest hit).
bool Raycast(const Vector3& origin, const Vector3& direction, QuarnEngine::RaycastHit& hit, float maxDistance,
             int32_t layerMask);
// A new array of n RaycastHit values.
managed::Ref<managed::Array> NewRaycastHits(int32_t n);

// Camera.main (null when none); Camera.fieldOfView set.
managed::Ref<QuarnEngine::Camera> MainCamera();
void SetFieldOfView(QuarnEngine::Camera* camera, float degrees);
// Camera.stereoEnabled: a headset renders the camera and sets its field of view itself.
bool StereoEnabled(QuarnEngine::Camera* camera);
// The camera on the component's object or below it (active only), or null.
managed::Ref<QuarnEngine::Camera> CameraInChildren(QuarnEngine::Component* c);

// AnimationCurve.Evaluate (null curve: NullReferenceException); AnimationCurve.Linear and a
// two-key curve with flat tangents.
float Evaluate(QuarnEngine::AnimationCurve* curve, float time);
managed::Ref<QuarnEngine::AnimationCurve> LinearCurve(float timeStart, float valueStart, float timeEnd, float valueEnd);
managed::Ref<QuarnEngine::AnimationCurve> TwoKeyCurve(float time0, float value0, float time1, float value1);

// Script callbacks as C++ callables (null gives an empty callable); a managed exception the
// callback raises is logged and swallowed, as the engine does for message handlers.
std::function<void()> ActionOf(managed::Delegate* callback);
std::function<void(bool)> BoolActionOf(managed::Delegate* callback);

// Renderer.enabled set; Camera.layerCullDistances (32 floats) get and set; the camera component
// on a transform's object (or null).
void SetRendererEnabled(QuarnEngine::Component* renderer, bool enabled);
managed::Ref<managed::Array> LayerCullDistances(QuarnEngine::Camera* camera);
void SetLayerCullDistances(QuarnEngine::Camera* camera, managed::Array* distances);
float FarClipPlane(QuarnEngine::Camera* camera);
managed::Ref<QuarnEngine::Camera> CameraOf(QuarnEngine::Component* c);
// ManagedBehaviour.InvokeRepeating; Random.Range (floats); Application.isPlaying.
void InvokeRepeating(QuarnEngine::Object* behaviour, const char* method, float delay, float rate);
float RandomRange(float min, float max);
bool IsPlaying();

// Engine-object liveness: not null and its native object still there.
bool IsAlive(const QuarnEngine::Object* o);

// Quaternion helpers in the engine's own math: look rotation (identity for a zero forward),
// spherical interpolation (t clamped to [0, 1]) and the rotation of Euler angles in degrees.
Quaternion LookRotation(const Vector3& forward, const Vector3& up);
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
Quaternion Euler(float x, float y, float z);
// Euler angles in degrees, each in [0, 360).
Vector3 EulerAngles(const Quaternion& q);
Vector3 Rotate(const Quaternion& q, const Vector3& v);
// The rotation of degrees about the axis (any length; a zero axis gives the identity).
Quaternion AngleAxis(float degrees, const Vector3& axis);
Quaternion Multiply(const Quaternion& a, const Quaternion& b);
// The angle in degrees between two rotations.
float Angle(const Quaternion& a, const Quaternion& b);
} // namespace WorldCalls
} // namespace VelmoraGame
