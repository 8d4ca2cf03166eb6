#include "game/world/interaction/InteractionCalls.h"

#include <limits>
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace InteractionCalls
{
namespace interactioncalls_detail
{
void Check(const void* receiver)
{
    if (receiver == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
}
managed::Ref<managed::String> Text(const std::string& s) { return managed::String::NewUTF8(s.c_str(), s.size()); }
QuarnEngine::GameObject* AsGameObject(QuarnEngine::Object* o)
{
    Check(o);
    return static_cast<QuarnEngine::GameObject*>(o);
}
} // namespace interactioncalls_detail
namespace icd = interactioncalls_detail;

std::string Name(QuarnEngine::Object* o)
{
    icd::Check(o);
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Object::get_name");
    managed::Ref<managed::String> name(call(o));
    return name ? managed::Utf8Of(std::u16string_view(name->GetChars(), size_t(name->GetLength()))) : std::string();
}

void SetActive(QuarnEngine::Object* gameObject, bool active)
{
    icd::Check(gameObject);
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.GameObject::SetActive");
    call(gameObject, active);
}

bool ActiveSelf(QuarnEngine::Object* gameObject)
{
    icd::Check(gameObject);
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeSelf");
    return call(gameObject);
}

managed::Ref<QuarnEngine::Transform> Find(QuarnEngine::Transform* root, const std::string& path)
{
    icd::Check(root);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::String*)> call(
        "QuarnEngine.Transform::Find");
    managed::Ref<managed::String> text = icd::Text(path);
    return managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(call(root, text.Get())));
}

managed::Ref<QuarnEngine::Transform> Parent(QuarnEngine::Transform* t)
{
    icd::Check(t);
    return t->get_parentInternal();
}

void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays)
{
    icd::Check(t);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, bool)> call(
        "QuarnEngine.Transform::SetParent");
    call(t, parent, worldPositionStays);
}

managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* original)
{
    icd::Check(original);
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.Object::Internal_CloneSingle");
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(call(original)));
}

void Destroy(QuarnEngine::Object* o)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> call("QuarnEngine.Object::Destroy");
    call(o, 0.0f);
}

managed::Ref<managed::Object> GetComponent(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    return managed::Ref<managed::Object>(
        QuarnEngine::GenericLookupCalls::GameObjectFastPath(icd::AsGameObject(gameObject), klass));
}

managed::Ref<managed::Object> AddComponent(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    return managed::Ref<managed::Object>(
        QuarnEngine::GenericLookupCalls::AddComponent(icd::AsGameObject(gameObject), klass));
}

managed::Ref<managed::Array> GetComponentsInChildren(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    return managed::Ref<managed::Array>(QuarnEngine::GenericLookupCalls::GetComponentsInternal(
        icd::AsGameObject(gameObject), klass, true, true, false, false, nullptr));
}

managed::Ref<managed::Array> GetComponents(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    return managed::Ref<managed::Array>(QuarnEngine::GenericLookupCalls::GetComponentsInternal(
        icd::AsGameObject(gameObject), klass, true, false, true, false, nullptr));
}

managed::Ref<managed::Object> GetComponentInChildren(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    return managed::Ref<managed::Object>(
        QuarnEngine::GenericLookupCalls::GetComponentInChildren(icd::AsGameObject(gameObject), klass, false));
}

managed::Ref<managed::Array> Bones(QuarnEngine::Component* skinned)
{
    icd::Check(skinned);
    static managed::InternalCall<managed::Array* (*)(managed::Object*)> call("QuarnEngine.SkinnedMeshRenderer::get_bones");
    return managed::Ref<managed::Array>(call(skinned));
}

void SetBones(QuarnEngine::Component* skinned, managed::Array* bones)
{
    icd::Check(skinned);
    static managed::InternalCall<void (*)(managed::Object*, managed::Array*)> call(
        "QuarnEngine.SkinnedMeshRenderer::set_bones");
    call(skinned, bones);
}

managed::Ref<QuarnEngine::Transform> RootBone(QuarnEngine::Component* skinned)
{
    icd::Check(skinned);
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call(
        "QuarnEngine.SkinnedMeshRenderer::get_rootBone");
    return managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(call(skinned)));
}

void SetRootBone(QuarnEngine::Component* skinned, QuarnEngine::Transform* bone)
{
    icd::Check(skinned);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.SkinnedMeshRenderer::set_rootBone");
    call(skinned, bone);
}

void BakeMesh(QuarnEngine::Component* skinned, managed::Object* mesh)
{
    icd::Check(skinned);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.SkinnedMeshRenderer::BakeMesh");
    call(skinned, mesh);
}

managed::Ref<managed::Array> NewTransformArray(uint64_t n)
{
    return managed::Array::New(QuarnEngine::Transform::StaticClass(), n);
}

void SetColliderEnabled(QuarnEngine::Component* collider, bool enabled)
{
    icd::Check(collider);
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Collider::set_enabled");
    call(collider, enabled);
}

QuarnEngine::Ray ScreenPointToRay(QuarnEngine::Camera* camera, const QuarnEngine::Vector3& point)
{
    icd::Check(camera);
    return camera->ScreenPointToRay(point);
}

managed::Ref<managed::Array> RaycastAll(const QuarnEngine::Ray& ray, float maxDistance, int32_t layerMask)
{
    static managed::OptionalInternalCall<managed::Array* (*)(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*,
                                                             float, int32_t, int32_t)>
        call("QuarnEngine.Physics::INTERNAL_CALL_RaycastAll");
    auto f = call.Get();
    if (f == nullptr)
        return managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit>(), 0);
    // The project's trigger setting, as the scripting overload without one passes.
    return managed::Ref<managed::Array>(f(&ray.m_Origin, &ray.m_Direction, maxDistance, layerMask, 0));
}

managed::Ref<managed::Delegate> AsEventAction(managed::Delegate* callback)
{
    if (callback == nullptr)
        return managed::Ref<managed::Delegate>();
    managed::Class* action = QuarnEngine::EventActionClass();
    if (callback->GetClass() == action)
        return managed::Ref<managed::Delegate>(callback);
    managed::Ref<managed::Delegate> result;
    for (int i = 0; i < callback->GetInvocationCount(); ++i)
    {
        const managed::Delegate::Entry& e = callback->GetEntry(i);
        result = managed::Delegate::Combine(result, managed::Delegate::OfEntry(e, action));
    }
    return result;
}

void Log(const std::string& text) { QuarnEngine::Debug::Log(icd::Text(text).Get()); }
void LogWarning(const std::string& text) { QuarnEngine::Debug::LogWarning(icd::Text(text).Get()); }
void LogError(const std::string& text) { QuarnEngine::Debug::LogError(icd::Text(text).Get()); }
} // namespace InteractionCalls
} // namespace VelmoraGame
