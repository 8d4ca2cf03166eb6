#include "game/world/WorldCalls.h"

#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Transform.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace WorldCalls
{
namespace worldcalls_detail
{
using GetV3 = void (*)(managed::Object*, Vector3*);
using SetV3 = void (*)(managed::Object*, const Vector3*);

Vector3 Read(managed::InternalCall<GetV3>& call, QuarnEngine::Transform* t)
{
    if (t == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    Vector3 v{};
    call(t, &v);
    return v;
}
void Write(managed::InternalCall<SetV3>& call, QuarnEngine::Transform* t, const Vector3& v)
{
    if (t == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(t, &v);
}

Quaternionf ToNative(const Quaternion& q) { return Quaternionf(q.x, q.y, q.z, q.w); }
Quaternion FromNative(const Quaternionf& q) { return Quaternion(q.x, q.y, q.z, q.w); }
} // namespace worldcalls_detail

Vector3 LocalPosition(QuarnEngine::Transform* t)
{
    static managed::InternalCall<worldcalls_detail::GetV3> call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    return worldcalls_detail::Read(call, t);
}
void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<worldcalls_detail::SetV3> call("QuarnEngine.Transform::INTERNAL_set_localPosition");
    worldcalls_detail::Write(call, t, v);
}
Vector3 LocalScale(QuarnEngine::Transform* t)
{
    static managed::InternalCall<worldcalls_detail::GetV3> call("QuarnEngine.Transform::INTERNAL_get_localScale");
    return worldcalls_detail::Read(call, t);
}
void SetLocalScale(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<worldcalls_detail::SetV3> call("QuarnEngine.Transform::INTERNAL_set_localScale");
    worldcalls_detail::Write(call, t, v);
}
Vector3 LossyScale(QuarnEngine::Transform* t)
{
    static managed::InternalCall<worldcalls_detail::GetV3> call("QuarnEngine.Transform::INTERNAL_get_lossyScale");
    return worldcalls_detail::Read(call, t);
}
void SetPositionAndRotation(QuarnEngine::Transform* t, const Vector3& p, const Quaternion& q)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, const Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_SetPositionAndRotation");
    if (t == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(t, &p, &q);
}
managed::Ref<QuarnEngine::Transform> TransformOf(QuarnEngine::Component* c)
{
    return QuarnEngine::ComponentAccess::GetTransform(c);
}

managed::Ref<QuarnEngine::Transform> GameObjectTransform(QuarnEngine::Object* gameObject)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    if (gameObject == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(call(gameObject)));
}
int32_t GameObjectLayer(QuarnEngine::Object* gameObject)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.GameObject::get_layer");
    if (gameObject == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return call(gameObject);
}
managed::Ref<QuarnEngine::Object> GameObjectOf(QuarnEngine::Component* c)
{
    return managed::Ref<QuarnEngine::Object>(QuarnEngine::ComponentAccess::GetGameObject(c).Get());
}
managed::Ref<QuarnEngine::Transform> NewGameObjectTransform(const char* name)
{
    managed::Ref<QuarnEngine::Object> go = VelmoraRuntime::EngineCalls::CreateGameObject(name);
    return GameObjectTransform(go.Get());
}

float DeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_deltaTime");
    return call();
}
float UnscaledDeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_unscaledDeltaTime");
    return call();
}
float RealtimeSinceStartup()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_realtimeSinceStartup");
    return call();
}
float RandomValue()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Random::get_value");
    return call();
}
int32_t NameToLayer(const char* name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.LayerMask::NameToLayer");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return call(text.Get());
}
managed::Class* EngineFieldType(const char* className)
{
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", className);
    return klass != nullptr ? klass : managed::ClassOf<QuarnEngine::Object>();
}
int32_t PropertyToID(const char* name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.Shader::PropertyToID");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return call(text.Get());
}
void SetMaterialKeyword(managed::Object* material, const char* keyword, bool on)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> enable("QuarnEngine.Material::EnableKeyword");
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> disable("QuarnEngine.Material::DisableKeyword");
    managed::Ref<managed::String> s = managed::String::NewUTF8(keyword);
    if (on)
        enable(material, s.Get());
    else
        disable(material, s.Get());
}
int32_t RaycastNonAlloc(const Vector3& origin, const Vector3& direction, managed::Array* hits, float maxDistance,
                        int32_t layerMask)
{
    // A program without the 3D physics module has no ground: nothing is hit.
    static bool present = false; // looked up until the module is there, then once for all
    if (!present && !(present = managed::FindInternalCall("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc")))
        return 0;
    static managed::InternalCall<int32_t (*)(const Vector3*, const Vector3*, managed::Array*, float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc");
    // 0: the project's setting for trigger colliders.
    return call(&origin, &direction, hits, maxDistance, layerMask, 0);
}
bool Raycast(const Vector3& origin, const Vector3& direction, QuarnEngine::RaycastHit& hit, float maxDistance,
             int32_t layerMask)
{
    static bool present = false;
    if (!present && !(present = managed::FindInternalCall("QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast")))
        return false;
    static managed::InternalCall<bool (*)(const Vector3*, const Vector3*, QuarnEngine::RaycastHit*, float, int32_t,
                                          int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast");
    return call(&origin, &direction, &hit, maxDistance, layerMask, 0);
}
managed::Ref<managed::Array> NewRaycastHits(int32_t n)
{
    return managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit>(), uint64_t(n));
}

managed::Ref<QuarnEngine::Camera> MainCamera() { return QuarnEngine::Camera::get_main(); }
void SetFieldOfView(QuarnEngine::Camera* camera, float degrees)
{
    static managed::InternalCall<void (*)(managed::Object*, float)> call("QuarnEngine.Camera::set_fieldOfView");
    if (camera == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(camera, degrees);
}
bool StereoEnabled(QuarnEngine::Camera* camera)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Camera::get_stereoEnabled");
    if (camera == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return call(camera);
}
managed::Ref<QuarnEngine::Camera> CameraInChildren(QuarnEngine::Component* c)
{
    return QuarnEngine::ComponentLookups::GetComponentInChildren<QuarnEngine::Camera>(c, false);
}

float Evaluate(QuarnEngine::AnimationCurve* curve, float time)
{
    static managed::InternalCall<float (*)(void*, float)> call("QuarnEngine.AnimationCurve::Evaluate");
    if (curve == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return call(curve, time);
}
managed::Ref<QuarnEngine::AnimationCurve> LinearCurve(float timeStart, float valueStart, float timeEnd, float valueEnd)
{
    // AnimationCurve.Linear: both tangents the slope; a zero span is flat.
    const float slope = timeStart == timeEnd ? 0.0f : (valueEnd - valueStart) / (timeEnd - timeStart);
    managed::Ref<managed::Array> keys =
        managed::Array::New(managed::ClassOf<QuarnEngine::Keyframe>(), 2);
    QuarnEngine::Keyframe* k = static_cast<QuarnEngine::Keyframe*>(keys->GetData());
    k[0] = QuarnEngine::Keyframe{timeStart, valueStart, slope, slope};
    k[1] = QuarnEngine::Keyframe{timeEnd, valueEnd, slope, slope};
    return managed::New<QuarnEngine::AnimationCurve>(keys.Get());
}
managed::Ref<QuarnEngine::AnimationCurve> TwoKeyCurve(float time0, float value0, float time1, float value1)
{
    managed::Ref<managed::Array> keys =
        managed::Array::New(managed::ClassOf<QuarnEngine::Keyframe>(), 2);
    QuarnEngine::Keyframe* k = static_cast<QuarnEngine::Keyframe*>(keys->GetData());
    k[0] = QuarnEngine::Keyframe{time0, value0, 0.0f, 0.0f};
    k[1] = QuarnEngine::Keyframe{time1, value1, 0.0f, 0.0f};
    return managed::New<QuarnEngine::AnimationCurve>(keys.Get());
}

std::function<void()> ActionOf(managed::Delegate* callback)
{
    if (callback == nullptr)
        return {};
    managed::Ref<managed::Delegate> held(callback);
    return [held]() {
        managed::Ref<managed::Exception> error;
        held->Invoke(nullptr, error);
        if (error)
            QuarnEngine::Debug::LogException(error.Get());
    };
}
std::function<void(bool)> BoolActionOf(managed::Delegate* callback)
{
    if (callback == nullptr)
        return {};
    managed::Ref<managed::Delegate> held(callback);
    return [held](bool value) {
        void* args[1] = {&value};
        managed::Ref<managed::Exception> error;
        held->Invoke(args, error);
        if (error)
            QuarnEngine::Debug::LogException(error.Get());
    };
}

void SetRendererEnabled(QuarnEngine::Component* renderer, bool enabled)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Renderer::set_enabled");
    if (renderer == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(renderer, enabled);
}
managed::Ref<managed::Array> LayerCullDistances(QuarnEngine::Camera* camera)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*)> call("QuarnEngine.Camera::get_layerCullDistances");
    if (camera == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return managed::Ref<managed::Array>(call(camera));
}
void SetLayerCullDistances(QuarnEngine::Camera* camera, managed::Array* distances)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.Camera::set_layerCullDistances");
    if (camera == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(camera, distances);
}
float FarClipPlane(QuarnEngine::Camera* camera)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.Camera::get_farClipPlane");
    if (camera == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    return call(camera);
}
managed::Ref<QuarnEngine::Camera> CameraOf(QuarnEngine::Component* c)
{
    return QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Camera>(c);
}
void InvokeRepeating(QuarnEngine::Object* behaviour, const char* method, float delay, float rate)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*, float, float)> call(
        "QuarnEngine.ManagedBehaviour::InvokeRepeating");
    managed::Ref<managed::String> name = managed::String::NewUTF8(method);
    call(behaviour, name.Get(), delay, rate);
}
float RandomRange(float min, float max)
{
    static managed::InternalCall<float (*)(float, float)> call("QuarnEngine.Random::Range");
    return call(min, max);
}
bool IsPlaying()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Application::get_isPlaying");
    return call();
}

bool IsAlive(const QuarnEngine::Object* o) { return QuarnEngine::ObjectIdentity::IsAlive(o); }

Quaternion LookRotation(const Vector3& forward, const Vector3& up)
{
    Quaternionf q = Quaternionf::identity();
    if (!LookRotationToQuaternion(Vector3f(forward.x, forward.y, forward.z), Vector3f(up.x, up.y, up.z), q))
        q = Quaternionf::identity();
    return worldcalls_detail::FromNative(q);
}
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return worldcalls_detail::FromNative(
        QuaternionSlerp(worldcalls_detail::ToNative(a), worldcalls_detail::ToNative(b), t));
}
Quaternion Euler(float x, float y, float z)
{
    const float k = 3.14159265358979f / 180.0f;
    return worldcalls_detail::FromNative(EulerToQuaternion(Vector3f(x * k, y * k, z * k)));
}
Vector3 EulerAngles(const Quaternion& q)
{
    const Vector3f r = QuaternionToEuler(worldcalls_detail::ToNative(q));
    auto positive = [](float radians) {
        float d = radians * (180.0f / 3.14159265358979f);
        d = std::fmod(d, 360.0f);
        if (d < 0.0f)
            d += 360.0f;
        return d >= 360.0f ? 0.0f : d;
    };
    return Vector3{positive(r.x), positive(r.y), positive(r.z)};
}
Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    const Vector3f r = RotateVectorByQuat(worldcalls_detail::ToNative(q), Vector3f(v.x, v.y, v.z));
    return Vector3{r.x, r.y, r.z};
}
Quaternion AngleAxis(float degrees, const Vector3& axis)
{
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(length > 0.000001f))
        return Quaternion{0, 0, 0, 1};
    const float half = degrees * (3.14159265358979f / 180.0f) * 0.5f;
    const float s = std::sin(half) / length;
    return Quaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}
Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    return worldcalls_detail::FromNative(worldcalls_detail::ToNative(a) * worldcalls_detail::ToNative(b));
}
float Angle(const Quaternion& a, const Quaternion& b)
{
    return QuaternionAngle(worldcalls_detail::ToNative(a), worldcalls_detail::ToNative(b)) * (180.0f / 3.14159265358979f);
}
} // namespace WorldCalls
} // namespace VelmoraGame
