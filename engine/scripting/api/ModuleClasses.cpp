#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Delegate.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
managed::Ref<GameObject> ComponentAccess::GetGameObject(const Component* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> call(
        "QuarnEngine.Component::get_gameObject()");
    return WrapperAs<GameObject>(call(self));
}

managed::Ref<Transform> ComponentAccess::GetTransform(const Component* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> call(
        "QuarnEngine.Component::get_transform()");
    return WrapperAs<Transform>(call(self));
}

managed::Ref<Rigidbody> Collider::get_attachedRigidbody()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call(
        "QuarnEngine.Collider::get_attachedRigidbody()");
    return WrapperAs<Rigidbody>(call(this));
}

managed::Ref<GUIElement> GUILayer::HitTest(Vector3 screenPosition)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.GUILayer::INTERNAL_CALL_HitTest");
    return WrapperAs<GUIElement>(call(this, &screenPosition));
}

Vector4 Renderer::GetLightmapScaleOffset()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector4*)> call(
        "QuarnEngine.Renderer::INTERNAL_get_lightmapScaleOffset(QuarnEngine.Vector4&)");
    Vector4 out(0, 0, 0, 0);
    call(this, &out);
    return out;
}

Ray Camera::ScreenPointToRay(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Ray*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay(QuarnEngine.Camera,QuarnEngine.Vector3&,QuarnEngine.Ray&)");
    Ray out(Vector3(0, 0, 0), Vector3(0, 0, 0));
    call(this, &position, &out);
    return out;
}

Vector3 Camera::WorldToScreenPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_WorldToScreenPoint(QuarnEngine.Camera,QuarnEngine.Vector3&,QuarnEngine."
        "Vector3&)");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}


void Camera::CalculateFrustumCorners(Rect viewport, float z, int32_t eye, managed::Array* outCorners)
{
    static managed::InternalCall<void (*)(managed::Object*, const Rect*, float, int32_t, managed::Object*)> call(
        "QuarnEngine.Camera::CalculateFrustumCorners");
    call(this, &viewport, z, eye, outCorners);
}

managed::Ref<managed::Object> Camera::RaycastTry(Ray ray, float distance, int32_t layerMask)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, const Ray*, float, int32_t)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_RaycastTry");
    return managed::Ref<managed::Object>(call(this, &ray, distance, layerMask));
}

managed::Ref<managed::Object> Camera::RaycastTry2D(Ray ray, float distance, int32_t layerMask)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, const Ray*, float, int32_t)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_RaycastTry2D");
    return managed::Ref<managed::Object>(call(this, &ray, distance, layerMask));
}

Matrix4x4 Camera::CalculateObliqueMatrix(Vector4 clipPlane)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector4*, Matrix4x4*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix");
    Matrix4x4 out = Matrix4x4::IdentityMatrix();
    call(this, &clipPlane, &out);
    return out;
}

Ray Camera::ViewportPointToRay(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Ray*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ViewportPointToRay");
    Ray out(Vector3(0, 0, 0), Vector3(0, 0, 0));
    call(this, &position, &out);
    return out;
}

Vector3 Camera::WorldToViewportPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_WorldToViewportPoint");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}

Vector3 Camera::ViewportToWorldPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ViewportToWorldPoint");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}

Vector3 Camera::ScreenToViewportPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}

Vector3 Camera::ViewportToScreenPoint(Vector3 position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_ViewportToScreenPoint");
    Vector3 out(0, 0, 0);
    call(this, &position, &out);
    return out;
}

managed::Ref<managed::Delegate> Camera::onPreCull;
managed::Ref<managed::Delegate> Camera::onPreRender;
managed::Ref<managed::Delegate> Camera::onPostRender;

namespace moduleclasses_camera_detail
{
// Calls the event's delegates with the camera; their failure goes on to the native caller,
// which logs it.
void Fire(const managed::Ref<managed::Delegate>& event, Camera* camera)
{
    managed::Ref<managed::Delegate> current = event;
    if (!current)
        return;
    void* args[1] = {camera};
    current->Call(args);
}
} // namespace moduleclasses_camera_detail

void Camera::FireOnPreCull(Camera* camera)
{
    moduleclasses_camera_detail::Fire(onPreCull, camera);
}
void Camera::FireOnPreRender(Camera* camera)
{
    moduleclasses_camera_detail::Fire(onPreRender, camera);
}
void Camera::FireOnPostRender(Camera* camera)
{
    moduleclasses_camera_detail::Fire(onPostRender, camera);
}

managed::Ref<Camera> Camera::get_main()
{
    static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.Camera::get_main()");
    return WrapperAs<Camera>(call());
}

float Camera::get_fieldOfView()
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.Camera::get_fieldOfView()");
    return call(this);
}

bool Physics2D::get_queriesHitTriggers()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Physics2D::get_queriesHitTriggers()");
    return call();
}

namespace moduleclasses_detail
{
// Input's class static: the cached main gyroscope (null until first asked).
managed::Ref<GyroscopeHandle> g_MainGyro;

managed::Ref<Rigidbody> AttachedRigidbodyOf(Collider* self)
{
    return self->get_attachedRigidbody();
}
Vector4 LightmapScaleOffsetOf(Renderer* self)
{
    return self->GetLightmapScaleOffset();
}
Ray ScreenPointToRayOf(Camera* self, Vector3 p)
{
    return self->ScreenPointToRay(p);
}
Vector3 WorldToScreenPointOf(Camera* self, Vector3 p)
{
    return self->WorldToScreenPoint(p);
}
} // namespace moduleclasses_detail

managed::Ref<GyroscopeHandle> Input::GetMainGyro()
{
    if (!moduleclasses_detail::g_MainGyro)
    {
        static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Input::mainGyroIndex_Internal()");
        moduleclasses_detail::g_MainGyro = managed::New<GyroscopeHandle>(call());
    }
    return moduleclasses_detail::g_MainGyro;
}

void Input::ResetMainGyro()
{
    moduleclasses_detail::g_MainGyro = nullptr;
}

void RegisterModuleClasses(managed::Image& image)
{
    namespace d = moduleclasses_detail;
    managed::Class* component = RegisterComponentClass();
    managed::Class* behaviour = RegisterBehaviourClass();
    managed::ClassBuilder<Rigidbody>(image, "QuarnEngine", "Rigidbody").Parent(component);
    managed::Class* collider = managed::ClassBuilder<Collider>(image, "QuarnEngine", "Collider")
                                   .Parent(component)
                                   .SelfMethod("get_attachedRigidbody", &d::AttachedRigidbodyOf);
    managed::ClassBuilder<CharacterController>(image, "QuarnEngine", "CharacterController").Parent(collider);
    managed::ClassBuilder<Collider2D>(image, "QuarnEngine", "Collider2D").Parent(behaviour);
    managed::Class* renderer = managed::ClassBuilder<Renderer>(image, "QuarnEngine", "Renderer")
                                   .Parent(component)
                                   .SelfMethod("GetLightmapScaleOffset", &d::LightmapScaleOffsetOf);
    managed::ClassBuilder<MeshFilter>(image, "QuarnEngine", "MeshFilter").Parent(component);
    managed::ClassBuilder<LODGroup>(image, "QuarnEngine", "LODGroup").Parent(component);
    managed::ClassBuilder<MeshRenderer>(image, "QuarnEngine", "MeshRenderer").Parent(renderer);
    managed::ClassBuilder<SkinnedMeshRenderer>(image, "QuarnEngine", "SkinnedMeshRenderer").Parent(renderer);
    managed::ClassBuilder<Camera>(image, "QuarnEngine", "Camera")
        .Parent(behaviour)
        .SelfMethod("ScreenPointToRay", &d::ScreenPointToRayOf)
        .SelfMethod("WorldToScreenPoint", &d::WorldToScreenPointOf)
        .Method("FireOnPreCull", &Camera::FireOnPreCull)
        .Method("FireOnPreRender", &Camera::FireOnPreRender)
        .Method("FireOnPostRender", &Camera::FireOnPostRender);
    managed::ClassBuilder<Canvas>(image, "QuarnEngine", "Canvas").Parent(behaviour);
    managed::ClassBuilder<Skybox>(image, "QuarnEngine", "Skybox").Parent(behaviour);
    managed::Class* guiElement = managed::ClassBuilder<GUIElement>(image, "QuarnEngine", "GUIElement").Parent(behaviour);
    managed::ClassBuilder<GUITexture>(image, "QuarnEngine", "GUITexture").Parent(guiElement);
    managed::ClassBuilder<GUILayer>(image, "QuarnEngine", "GUILayer").Parent(behaviour);
    managed::ClassBuilder<Halo>(image, "QuarnEngine", "Halo").Parent(behaviour);
    managed::ClassBuilder<LensFlare>(image, "QuarnEngine", "LensFlare").Parent(behaviour);
    managed::ClassBuilder<Flare>(image, "QuarnEngine", "Flare").Parent(RegisterObjectClass());
    managed::ClassBuilder<Mesh>(image, "QuarnEngine", "Mesh").Parent(RegisterObjectClass());
    managed::Class* texture =
        managed::ClassBuilder<Texture>(image, "QuarnEngine", "Texture").Parent(RegisterObjectClass());
    managed::ClassBuilder<Texture2D>(image, "QuarnEngine", "Texture2D").Parent(texture);
    managed::ClassBuilder<Material>(image, "QuarnEngine", "Material").Parent(RegisterObjectClass());
    managed::ClassBuilder<ShaderVariantCollection>(image, "QuarnEngine", "ShaderVariantCollection")
        .Parent(RegisterObjectClass());
    managed::Class* physics2D = MakeStaticClass(image, "QuarnEngine", "Physics2D");
    managed::AddMethod(physics2D, "get_queriesHitTriggers", &Physics2D::get_queriesHitTriggers);
    managed::Class* input = MakeStaticClass(image, "QuarnEngine", "Input");
    managed::AddMethod(input, "GetGyroInternal", &Input::GetMainGyro, managed::kMethodPrivate);
    AddStaticFieldOfClass(input, "m_MainGyro", GyroscopeHandle::StaticClass(), &d::g_MainGyro);
}
} // namespace QuarnEngine
