#include "framework/scene/SceneCalls.h"

#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/GeometryUtility.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Transform.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace SceneCalls
{
namespace
{
typedef managed::Object SceneObj;

template <typename T>
managed::Ref<T> SceneRefOf(managed::Object* o)
{
    return managed::Ref<T>(static_cast<T*>(o));
}
void SceneNeedReceiver(const managed::Object* o)
{
    if (o == nullptr)
        managed::ThrowNullReference();
}
} // namespace

std::string Name(managed::Object* o)
{
    if (o == nullptr)
        return std::string();
    static managed::InternalCall<managed::String* (*)(SceneObj*)> call("QuarnEngine.Object::get_name");
    managed::String* s = call(o);
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}

void SetName(managed::Object* o, const std::string& name)
{
    static managed::InternalCall<void (*)(SceneObj*, managed::String*)> call("QuarnEngine.Object::set_name");
    SceneNeedReceiver(o);
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str());
    call(o, text.Get());
}

void SetHideFlags(managed::Object* o, int32_t flags)
{
    static managed::InternalCall<void (*)(SceneObj*, int32_t)> call("QuarnEngine.Object::set_hideFlags");
    SceneNeedReceiver(o);
    call(o, flags);
}

void Destroy(managed::Object* o)
{
    if (o == nullptr)
        return;
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> call("QuarnEngine.Object::Destroy");
    call(static_cast<QuarnEngine::Object*>(o), 0.0f);
}

void DestroyImmediate(managed::Object* o)
{
    if (o == nullptr)
        return;
    static managed::InternalCall<void (*)(SceneObj*, bool)> call("QuarnEngine.Object::DestroyImmediate");
    call(o, false);
}

bool IsAlive(const managed::Object* o)
{
    return QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

managed::Ref<QuarnEngine::Object> GameObjectOf(managed::Object* component)
{
    SceneNeedReceiver(component);
    return managed::Ref<QuarnEngine::Object>(
        QuarnEngine::ComponentAccess::GetGameObject(static_cast<QuarnEngine::Component*>(component)).Get());
}

managed::Ref<QuarnEngine::Transform> TransformOf(managed::Object* component)
{
    SceneNeedReceiver(component);
    return QuarnEngine::ComponentAccess::GetTransform(static_cast<QuarnEngine::Component*>(component));
}

managed::Ref<QuarnEngine::Transform> GameObjectTransform(managed::Object* gameObject)
{
    static managed::InternalCall<SceneObj* (*)(SceneObj*)> call("QuarnEngine.GameObject::get_transform");
    SceneNeedReceiver(gameObject);
    return SceneRefOf<QuarnEngine::Transform>(call(gameObject));
}

managed::Ref<QuarnEngine::Object> ComponentOn(managed::Object* gameObject, managed::Class* klass)
{
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    return EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(gameObject), type.Get());
}

managed::Ref<QuarnEngine::Object> AddComponentTo(managed::Object* gameObject, managed::Class* klass)
{
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    return EngineCalls::AddComponent(static_cast<QuarnEngine::Object*>(gameObject), type.Get());
}

void SetActive(managed::Object* gameObject, bool active)
{
    static managed::InternalCall<void (*)(SceneObj*, bool)> call("QuarnEngine.GameObject::SetActive");
    SceneNeedReceiver(gameObject);
    call(gameObject, active);
}

void SetTag(managed::Object* gameObject, const char* tag)
{
    static managed::InternalCall<void (*)(SceneObj*, managed::String*)> call("QuarnEngine.GameObject::set_tag");
    SceneNeedReceiver(gameObject);
    managed::Ref<managed::String> text = managed::String::NewUTF8(tag);
    call(gameObject, text.Get());
}

void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays)
{
    static managed::InternalCall<void (*)(SceneObj*, SceneObj*, bool)> call("QuarnEngine.Transform::SetParent");
    SceneNeedReceiver(t);
    call(t, parent, worldPositionStays);
}

int32_t ChildCount(QuarnEngine::Transform* t)
{
    SceneNeedReceiver(t);
    return t->get_childCount();
}

managed::Ref<QuarnEngine::Transform> Child(QuarnEngine::Transform* t, int32_t index)
{
    SceneNeedReceiver(t);
    return t->GetChild(index);
}

managed::Ref<QuarnEngine::Transform> Parent(QuarnEngine::Transform* t)
{
    SceneNeedReceiver(t);
    return t->get_parentInternal();
}

void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(SceneObj*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    SceneNeedReceiver(t);
    call(t, &v);
}

void SetLocalRotation(QuarnEngine::Transform* t, const Quaternion& q)
{
    SceneNeedReceiver(t);
    t->set_localRotation(q);
}

void SetLocalScale(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(SceneObj*, const Vector3*)> call("QuarnEngine.Transform::INTERNAL_set_localScale");
    SceneNeedReceiver(t);
    call(t, &v);
}

Vector3 Forward(const Quaternion& q)
{
    return Quaternion::MultiplyVector(q, Vector3(0, 0, 1));
}

Vector3 Right(const Quaternion& q)
{
    return Quaternion::MultiplyVector(q, Vector3(1, 0, 0));
}

float TimeSinceLevelLoad()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_timeSinceLevelLoad");
    return call();
}

managed::Ref<QuarnEngine::Camera> MainCamera()
{
    return QuarnEngine::Camera::get_main();
}

bool IsActiveAndEnabled(managed::Object* behaviour)
{
    static managed::InternalCall<bool (*)(SceneObj*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    SceneNeedReceiver(behaviour);
    return call(behaviour);
}

int32_t QualityShadows()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.QualitySettings::get_shadows");
    return call();
}

int32_t ShadowCastingMode(managed::Object* renderer)
{
    static managed::InternalCall<int32_t (*)(SceneObj*)> call("QuarnEngine.Renderer::get_shadowCastingMode");
    SceneNeedReceiver(renderer);
    return call(renderer);
}

void SetShadowCastingMode(managed::Object* renderer, int32_t mode)
{
    static managed::InternalCall<void (*)(SceneObj*, int32_t)> call("QuarnEngine.Renderer::set_shadowCastingMode");
    SceneNeedReceiver(renderer);
    call(renderer, mode);
}

void SetReceiveShadows(managed::Object* renderer, bool value)
{
    static managed::InternalCall<void (*)(SceneObj*, bool)> call("QuarnEngine.Renderer::set_receiveShadows");
    SceneNeedReceiver(renderer);
    call(renderer, value);
}

void SetLightProbeUsage(managed::Object* renderer, int32_t usage)
{
    static managed::InternalCall<void (*)(SceneObj*, int32_t)> call("QuarnEngine.Renderer::set_lightProbeUsage");
    SceneNeedReceiver(renderer);
    call(renderer, usage);
}

managed::Ref<managed::Object> SharedMaterial(managed::Object* renderer)
{
    static managed::InternalCall<SceneObj* (*)(SceneObj*)> call("QuarnEngine.Renderer::get_sharedMaterial");
    SceneNeedReceiver(renderer);
    return managed::Ref<managed::Object>(call(renderer));
}

void SetSharedMaterial(managed::Object* renderer, managed::Object* material)
{
    static managed::InternalCall<void (*)(SceneObj*, SceneObj*)> call("QuarnEngine.Renderer::set_sharedMaterial");
    SceneNeedReceiver(renderer);
    call(renderer, material);
}

managed::Ref<managed::Object> SharedMesh(managed::Object* filter)
{
    static managed::InternalCall<SceneObj* (*)(SceneObj*)> call("QuarnEngine.MeshFilter::get_sharedMesh");
    SceneNeedReceiver(filter);
    return managed::Ref<managed::Object>(call(filter));
}

void SetSharedMesh(managed::Object* filter, managed::Object* mesh)
{
    static managed::InternalCall<void (*)(SceneObj*, SceneObj*)> call("QuarnEngine.MeshFilter::set_sharedMesh");
    SceneNeedReceiver(filter);
    call(filter, mesh);
}

void SetColliderMesh(managed::Object* collider, managed::Object* mesh)
{
    static managed::InternalCall<void (*)(SceneObj*, SceneObj*)> call("QuarnEngine.MeshCollider::set_sharedMesh");
    SceneNeedReceiver(collider);
    call(collider, mesh);
}

void RecalculateBounds(managed::Object* mesh)
{
    static managed::InternalCall<void (*)(SceneObj*)> call("QuarnEngine.Mesh::RecalculateBounds");
    SceneNeedReceiver(mesh);
    call(mesh);
}

int32_t VertexCount(managed::Object* mesh)
{
    static managed::InternalCall<int32_t (*)(SceneObj*)> call("QuarnEngine.Mesh::get_vertexCount");
    SceneNeedReceiver(mesh);
    return call(mesh);
}

void SetIndices(managed::Object* mesh, managed::Array* indices, int32_t topology, int32_t subMesh)
{
    static managed::InternalCall<void (*)(SceneObj*, int32_t, int32_t, managed::Array*, int32_t, bool)> call(
        "QuarnEngine.Mesh::SetIndicesImpl");
    SceneNeedReceiver(mesh);
    call(mesh, subMesh, topology, indices, indices != nullptr ? int32_t(indices->GetLength()) : 0, true);
}

managed::Ref<managed::Object> CopyMaterial(managed::Object* source)
{
    return managed::Ref<managed::Object>(QuarnEngine::MaterialMembers::ConstructWithMaterial(source).Get());
}

managed::Ref<managed::Object> MaterialFromShader(managed::Object* shader)
{
    return managed::Ref<managed::Object>(QuarnEngine::MaterialMembers::ConstructWithShader(shader).Get());
}

managed::Ref<managed::Object> FindShader(const char* name)
{
    static managed::InternalCall<SceneObj* (*)(managed::String*)> call("QuarnEngine.Shader::Find");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(call(text.Get()));
}

managed::Ref<managed::Object> MainTexture(managed::Object* material)
{
    SceneNeedReceiver(material);
    static managed::Ref<managed::String> const name = managed::String::NewUTF8("_MainTex");
    return managed::Ref<managed::Object>(QuarnEngine::MaterialMembers::GetTexture(material, name.Get()));
}

void SetMainTexture(managed::Object* material, managed::Object* texture)
{
    SceneNeedReceiver(material);
    static managed::Ref<managed::String> const name = managed::String::NewUTF8("_MainTex");
    QuarnEngine::MaterialMembers::SetTexture(material, name.Get(), texture);
}

int32_t RaycastNonAlloc(const Vector3& origin, const Vector3& direction, managed::Array* hits, float maxDistance,
                        int32_t layerMask)
{
    static managed::OptionalInternalCall<int32_t (*)(const Vector3*, const Vector3*, managed::Array*, float, int32_t,
                                                     int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc");
    auto f = call.Get();
    // 0: the project's setting for trigger colliders.
    return f != nullptr ? f(&origin, &direction, hits, maxDistance, layerMask, 0) : 0;
}

managed::Ref<managed::Array> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                        int32_t layerMask)
{
    static managed::OptionalInternalCall<managed::Array* (*)(const Vector3*, const Vector3*, float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_RaycastAll");
    auto f = call.Get();
    return managed::Ref<managed::Array>(f != nullptr ? f(&origin, &direction, maxDistance, layerMask, 0) : nullptr);
}

managed::Ref<managed::Array> NewRaycastHits(int32_t n)
{
    return managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit>(), uint64_t(n));
}

Vector3 ClosestPointOnBounds(managed::Object* collider, const Vector3& position)
{
    static managed::InternalCall<void (*)(SceneObj*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Collider::INTERNAL_CALL_ClosestPointOnBounds");
    SceneNeedReceiver(collider);
    Vector3 out(0, 0, 0);
    call(collider, &position, &out);
    return out;
}

bool TestPlanesAABB(managed::Object* planes, const QuarnEngine::Bounds& bounds)
{
    return QuarnEngine::GeometryUtility::TestPlanesAABB(planes, bounds);
}
} // namespace SceneCalls
} // namespace VelmoraRuntime
