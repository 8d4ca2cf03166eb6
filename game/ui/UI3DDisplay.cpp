#include "game/ui/UI3DDisplay.h"

#include <algorithm>
#include <cmath>
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/UI3DDisplayLayerSync.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace ui3ddisplay_detail
{
typedef managed::Object MObj;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;
using UICore::UIObjectCalls;
namespace wc = VelmoraGame::WorldCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

#define QUARN_UI3D_CAMERA_VALUE(TYPE, NAME)                                                                            \
    TYPE Get_##NAME(QuarnEngine::Camera* c)                                                                           \
    {                                                                                                                  \
        static managed::InternalCall<TYPE (*)(MObj*)> call("QuarnEngine.Camera::get_" #NAME);                          \
        return call(c);                                                                                                \
    }                                                                                                                  \
    void Set_##NAME(QuarnEngine::Camera* c, TYPE v)                                                                   \
    {                                                                                                                  \
        static managed::InternalCall<void (*)(MObj*, TYPE)> call("QuarnEngine.Camera::set_" #NAME);                    \
        call(c, v);                                                                                                    \
    }
QUARN_UI3D_CAMERA_VALUE(bool, orthographic)
QUARN_UI3D_CAMERA_VALUE(float, orthographicSize)
QUARN_UI3D_CAMERA_VALUE(float, fieldOfView)
QUARN_UI3D_CAMERA_VALUE(float, nearClipPlane)
QUARN_UI3D_CAMERA_VALUE(float, farClipPlane)
QUARN_UI3D_CAMERA_VALUE(int32_t, cullingMask)
#undef QUARN_UI3D_CAMERA_VALUE

void SetTargetTexture(QuarnEngine::Camera* c, QuarnEngine::RenderTexture* texture)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.Camera::set_targetTexture");
    call(c, texture);
}

void ReleaseTemporary(QuarnEngine::RenderTexture* texture)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.RenderTexture::ReleaseTemporary");
    call(texture);
}

Quaternion LocalRotation(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, Quaternion*)> call("QuarnEngine.Transform::INTERNAL_get_localRotation");
    Quaternion q{0, 0, 0, 1};
    call(t, &q);
    return q;
}

void SetLocalRotation(QuarnEngine::Transform* t, const Quaternion& q)
{
    static managed::InternalCall<void (*)(MObj*, const Quaternion*)> call("QuarnEngine.Transform::INTERNAL_set_localRotation");
    call(t, &q);
}

void SetRotation(QuarnEngine::Transform* t, const Quaternion& q)
{
    static managed::InternalCall<void (*)(MObj*, const Quaternion*)> call("QuarnEngine.Transform::INTERNAL_set_rotation");
    call(t, &q);
}

managed::Ref<QuarnEngine::Transform> TransformOfObject(QuarnEngine::GameObject* go)
{
    return go != nullptr ? UIObjectCalls::TransformOf(go) : nullptr;
}

managed::Ref<QuarnEngine::Transform> TransformOfComponent(QuarnEngine::Component* c)
{
    managed::Ref<QuarnEngine::GameObject> go = UIObjectCalls::GameObjectOf(c);
    return go ? UIObjectCalls::TransformOf(go.Get()) : nullptr;
}

// A component over a lossy scale of 0 would be infinite: that axis keeps 1.
float Ratio(float own, float lossy) { return lossy != 0.0f && std::isfinite(own / lossy) ? own / lossy : 1.0f; }
} // namespace ui3ddisplay_detail

namespace VelmoraGame
{
namespace u3d = ui3ddisplay_detail;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

void UI3DDisplay::FindLayerSync()
{
    if (u3d::Alive(layerSync.Get()) || !u3d::Alive(displayCamera.Get()))
        return;
    managed::Ref<QuarnEngine::GameObject> go = u3d::UIObjectCalls::GameObjectOf(displayCamera.Get());
    managed::Ref<managed::Object> found = u3d::UIObjectCalls::GetComponent(go.Get(), UI3DDisplayLayerSync::StaticClass());
    if (!found)
        found = u3d::UIObjectCalls::AddComponent(go.Get(), UI3DDisplayLayerSync::StaticClass());
    layerSync = managed::Ref<UI3DDisplayLayerSync>(dynamic_cast<UI3DDisplayLayerSync*>(found.Get()));
}

void UI3DDisplay::Awake()
{
    if (!u3d::Alive(displayImage.Get()))
    {
        managed::Ref<QuarnEngine::GameObject> go = u3d::UIObjectCalls::GameObjectOf(this);
        managed::Ref<managed::Object> raw = u3d::UIObjectCalls::GetComponent(go.Get(), UICore::RawImage::StaticClass());
        displayImage = managed::Ref<UICore::RawImage>(dynamic_cast<UICore::RawImage*>(raw.Get()));
    }
    const bool showing = u3d::Alive(displayObject.Get());
    if (u3d::Alive(displayImage.Get()) && !showing)
        u3d::UIObjectCalls::SetEnabled(displayImage.Get(), false);
    if (u3d::Alive(displayCamera.Get()) && !showing)
    {
        u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), false);
        FindLayerSync();
    }
}

void UI3DDisplay::OnEnable()
{
    if (!u3d::Alive(displayObject.Get()) || renderTexture)
        return;
    if (u3d::Alive(displayImage.Get()))
    {
        FitTextureSize();
        renderTexture = QuarnEngine::RenderTexture::GetTemporary(textureWidth, textureHeight, 16, 7, 0, 1);
        displayImage->SetTexture(renderTexture.Get());
        u3d::UIObjectCalls::SetEnabled(displayImage.Get(), true);
    }
    if (u3d::Alive(displayCamera.Get()))
    {
        u3d::SetTargetTexture(displayCamera.Get(), renderTexture.Get());
        u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), true);
    }
}

void UI3DDisplay::OnDisable()
{
    if (!renderTexture)
        return;
    u3d::ReleaseTemporary(renderTexture.Get());
    renderTexture = nullptr;
    if (u3d::Alive(displayImage.Get()))
    {
        displayImage->SetTexture(nullptr);
        u3d::UIObjectCalls::SetEnabled(displayImage.Get(), false);
    }
    if (u3d::Alive(displayCamera.Get()))
    {
        u3d::SetTargetTexture(displayCamera.Get(), nullptr);
        u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), false);
    }
}

void UI3DDisplay::OnDestroy()
{
    if (renderTexture)
    {
        u3d::ReleaseTemporary(renderTexture.Get());
        renderTexture = nullptr;
        if (u3d::Alive(displayImage.Get()))
            displayImage->SetTexture(nullptr);
        if (u3d::Alive(displayCamera.Get()))
        {
            u3d::SetTargetTexture(displayCamera.Get(), nullptr);
            u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), false);
        }
    }
    if (u3d::Alive(layerSync.Get()))
        layerSync->SetTarget(nullptr);
}

void UI3DDisplay::Update() { UpdateOrthographicSize(); }

void UI3DDisplay::FitTextureSize()
{
    if (fitted || !u3d::Alive(displayImage.Get()))
        return;
    fitted = true;
    u3d::UIObjectCalls::SetEnabled(displayImage.Get(), true);
    managed::Ref<QuarnEngine::GameObject> go = u3d::UIObjectCalls::GameObjectOf(displayImage.Get());
    auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(u3d::UIObjectCalls::TransformOf(go.Get()).Get());
    if (rect == nullptr)
        return;
    const QuarnEngine::Rect r = rect->get_rect();
    float w = std::floor(r.m_Width);
    float h = std::floor(r.m_Height);
    // A rectangle of no area would make an invalid texture: the default size stays.
    if (!(w >= 1.0f) || !(h >= 1.0f))
        return;
    if (!(h <= float(kMaxTextureHeight) && w <= float(kMaxTextureWidth)))
    {
        const float s = std::max(w / float(kMaxTextureWidth), h / float(kMaxTextureHeight));
        w = std::floor(w / s);
        h = std::floor(h / s);
    }
    textureWidth = std::max(1, int32_t(w));
    textureHeight = std::max(1, int32_t(h));
}

managed::Ref<QuarnEngine::RenderTexture> UI3DDisplay::CreateRenderTexture()
{
    FitTextureSize();
    return QuarnEngine::RenderTexture::GetTemporary(textureWidth, textureHeight, 16, 7, 0, 1);
}

Quaternion UI3DDisplay::DisplayRotation() const
{
    const Quaternion r = u3d::wc::Euler(rotation.x, rotation.y, rotation.z);
    const Vector3 axis = u3d::wc::Rotate(r, Vector3{0, 1, 0});
    return u3d::wc::Multiply(r, u3d::wc::AngleAxis(dragAngle, axis));
}

void UI3DDisplay::ApplyWorldRotation()
{
    if (!u3d::Alive(displayObject.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> t = u3d::TransformOfObject(displayObject.Get());
    u3d::SetRotation(t.Get(), DisplayRotation());
}

void UI3DDisplay::DisplayCore(QuarnEngine::GameObject* object, bool orthographic, Vector3 objectOffset,
                              Vector3 cameraPosition, Quaternion cameraRotation, float size, float fieldOfView,
                              float nearClip, float farClip)
{
    QuarnEngine::Assertions::Assert::IsNotNull(static_cast<QuarnEngine::Object*>(u3d::Alive(displayImage.Get()) ? displayImage.Get() : nullptr),
                                   managed::String::NewUTF8("UI3DDisplay: the display image is not set.").Get());
    QuarnEngine::Assertions::Assert::IsNotNull(static_cast<QuarnEngine::Object*>(u3d::Alive(displayCamera.Get()) ? displayCamera.Get() : nullptr),
                                   managed::String::NewUTF8("UI3DDisplay: the display camera is not set.").Get());
    if (!u3d::Alive(displayImage.Get()) || !u3d::Alive(displayCamera.Get()))
        managed::ThrowNullReference();
    displayObject = managed::Ref<QuarnEngine::GameObject>(object);
    if (!renderTexture)
    {
        FitTextureSize();
        renderTexture = QuarnEngine::RenderTexture::GetTemporary(textureWidth, textureHeight, 16, 7, 0, 1);
        displayImage->SetTexture(renderTexture.Get());
        u3d::SetTargetTexture(displayCamera.Get(), renderTexture.Get());
    }
    QuarnEngine::Camera* camera = displayCamera.Get();
    u3d::Set_cullingMask(camera, int32_t(1u << uint32_t(displayLayer & 31)));
    u3d::UIObjectCalls::SetEnabled(camera, true);
    managed::Ref<QuarnEngine::GameObject> cameraObject = u3d::UIObjectCalls::GameObjectOf(camera);
    u3d::UIObjectCalls::SetActive(cameraObject.Get(), true);
    FindLayerSync();
    if (layerSync)
    {
        layerSync->SetTarget(object);
        layerSync->SetLayer(displayLayer);
    }
    u3d::UIObjectCalls::SetEnabled(displayImage.Get(), true);

    managed::Ref<QuarnEngine::Transform> own = u3d::TransformOfComponent(this);
    managed::Ref<QuarnEngine::Transform> holder = own;
    if (u3d::Alive(autoFitTransform.Get()))
    {
        u3d::wc::SetLocalScale(autoFitTransform.Get(), Vector3{1, 1, 1});
        holder = autoFitTransform;
    }
    managed::Ref<QuarnEngine::Transform> t = u3d::TransformOfObject(object);
    if (!t)
        managed::ThrowNullReference();
    u3d::UIObjectCalls::SetParent(t.Get(), holder.Get(), true);
    u3d::wc::SetLocalPosition(t.Get(), Vector3{0, 0, 0});
    u3d::SetLocalRotation(t.Get(), Quaternion{0, 0, 0, 1});
    u3d::wc::SetLocalScale(t.Get(), Vector3{1, 1, 1});

    u3d::Set_orthographic(camera, orthographic);
    u3d::Set_orthographicSize(camera, size);
    u3d::Set_fieldOfView(camera, fieldOfView);
    u3d::Set_nearClipPlane(camera, nearClip);
    u3d::Set_farClipPlane(camera, farClip);
    orthographicSize = size;

    u3d::SetLocalRotation(t.Get(), DisplayRotation());
    u3d::wc::SetLocalScale(t.Get(), scale);
    const Vector3 local = u3d::wc::LocalPosition(t.Get());
    basePosition = Vector3{local.x + objectOffset.x, local.y + objectOffset.y, local.z + objectOffset.z};
    u3d::wc::SetLocalPosition(t.Get(), basePosition);

    u3d::UIObjectCalls::SetLayer(cameraObject.Get(), 0);
    managed::Ref<QuarnEngine::Transform> cameraTransform = u3d::TransformOfObject(cameraObject.Get());
    u3d::wc::SetLocalPosition(cameraTransform.Get(), Vector3{basePosition.x + cameraPosition.x, basePosition.y + cameraPosition.y,
                                                            basePosition.z + cameraPosition.z});
    u3d::SetLocalRotation(cameraTransform.Get(), cameraRotation);

    if (u3d::Alive(autoFitTransform.Get()))
    {
        const Vector3 mine = u3d::wc::LocalScale(own.Get());
        const Vector3 lossy = u3d::wc::LossyScale(autoFitTransform.Get());
        u3d::wc::SetLocalScale(autoFitTransform.Get(),
                               Vector3{u3d::Ratio(mine.x, lossy.x), u3d::Ratio(mine.y, lossy.y), u3d::Ratio(mine.z, lossy.z)});
    }
    UpdateOrthographicSize();
}

void UI3DDisplay::UpdateOrthographicSize()
{
    if (!u3d::Alive(autoFitTransform.Get()))
        return;
    const float fit = u3d::wc::LocalScale(autoFitTransform.Get()).x;
    if (!scaleCompensation)
    {
        if (u3d::Alive(displayCamera.Get()))
            u3d::Set_orthographicSize(displayCamera.Get(), orthographicSize * fit);
        return;
    }
    if (!u3d::Alive(displayCamera.Get()) || !u3d::Get_orthographic(displayCamera.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> own = u3d::TransformOfComponent(this);
    managed::Ref<QuarnEngine::Transform> parent = own ? u3d::UIObjectCalls::ParentOf(own.Get()) : nullptr;
    const float p = parent ? u3d::wc::LossyScale(parent.Get()).x : 1.0f;
    if (p >= compensationThreshold)
        return;
    u3d::Set_orthographicSize(displayCamera.Get(),
                              orthographicSize * fit * std::pow(p / compensationThreshold, compensationExponent));
}

void UI3DDisplay::Display(QuarnEngine::GameObject* object, Vector3 cameraPosition, Vector3 cameraEuler)
{
    DisplayCore(object, false, Vector3{0, 0, 0}, cameraPosition, u3d::wc::Euler(cameraEuler.x, cameraEuler.y, cameraEuler.z),
                0.0f, 40.0f, 0.3f, 500.0f);
}

void UI3DDisplay::Display(QuarnEngine::GameObject* object, Vector3 objectOffset, Vector3 cameraPosition, Vector3 cameraEuler)
{
    DisplayCore(object, false, objectOffset, cameraPosition, u3d::wc::Euler(cameraEuler.x, cameraEuler.y, cameraEuler.z), 0.0f,
                40.0f, 0.3f, 500.0f);
}

void UI3DDisplay::Display(QuarnEngine::GameObject* object, Vector3 cameraPosition, Vector3 cameraEuler, float fieldOfView,
                          float nearClip, float farClip)
{
    DisplayCore(object, false, Vector3{0, 0, 0}, cameraPosition, u3d::wc::Euler(cameraEuler.x, cameraEuler.y, cameraEuler.z),
                0.0f, fieldOfView, nearClip, farClip);
}

void UI3DDisplay::DisplayOrthographic(QuarnEngine::GameObject* object, Vector3 cameraPosition, Vector3 cameraEuler)
{
    DisplayCore(object, true, Vector3{0, 0, 0}, cameraPosition, u3d::wc::Euler(cameraEuler.x, cameraEuler.y, cameraEuler.z),
                200.0f, 60.0f, 0.3f, 200.0f);
}

void UI3DDisplay::DisplayOrthographic(QuarnEngine::GameObject* object, Vector3 cameraPosition, Vector3 cameraEuler,
                                      float size, float nearClip, float farClip)
{
    DisplayCore(object, true, Vector3{0, 0, 0}, cameraPosition, u3d::wc::Euler(cameraEuler.x, cameraEuler.y, cameraEuler.z),
                size, 60.0f, nearClip, farClip);
}

void UI3DDisplay::Display(QuarnEngine::GameObject* object, QuarnEngine::Camera* templateCamera)
{
    if (!u3d::Alive(templateCamera))
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> t = u3d::TransformOfComponent(templateCamera);
    DisplayCore(object, u3d::Get_orthographic(templateCamera), Vector3{0, 0, 0}, u3d::wc::LocalPosition(t.Get()),
                u3d::LocalRotation(t.Get()), u3d::Get_orthographicSize(templateCamera), u3d::Get_fieldOfView(templateCamera),
                u3d::Get_nearClipPlane(templateCamera), u3d::Get_farClipPlane(templateCamera));
}

void UI3DDisplay::SetDisplayCamera(QuarnEngine::Camera* camera)
{
    if (displayCamera.Get() == camera)
        return;
    // The camera left kept drawing into the texture the display hands back to the pool when it
    // ends, and its object's layer sync kept the displayed object's layers.
    if (renderTexture && u3d::Alive(displayCamera.Get()))
    {
        u3d::SetTargetTexture(displayCamera.Get(), nullptr);
        u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), false);
    }
    if (u3d::Alive(layerSync.Get()))
        layerSync->SetTarget(nullptr);
    layerSync = nullptr;
    displayCamera = managed::Ref<QuarnEngine::Camera>(camera);
    if (!renderTexture || !u3d::Alive(displayCamera.Get()))
        return;
    u3d::SetTargetTexture(displayCamera.Get(), renderTexture.Get());
    u3d::Set_cullingMask(displayCamera.Get(), int32_t(1u << uint32_t(displayLayer & 31)));
    u3d::UIObjectCalls::SetEnabled(displayCamera.Get(), true);
    FindLayerSync();
    if (layerSync && u3d::Alive(displayObject.Get()))
    {
        layerSync->SetTarget(displayObject.Get());
        layerSync->SetLayer(displayLayer);
    }
}

void UI3DDisplay::ClearDisplay()
{
    if (u3d::Alive(layerSync.Get()))
        layerSync->SetTarget(nullptr);
    displayObject = nullptr;
}

void UI3DDisplay::ResetRotation()
{
    dragAngle = 0;
    ApplyWorldRotation();
}

void UI3DDisplay::SetRotation(float x, float y, float z)
{
    rotation = Vector3{x, y, z};
    ApplyWorldRotation();
}

void UI3DDisplay::SetScale(float x, float y, float z)
{
    scale = Vector3{x, y, z};
    if (!u3d::Alive(displayObject.Get()))
        return;
    u3d::wc::SetLocalScale(u3d::TransformOfObject(displayObject.Get()).Get(), scale);
}

void UI3DDisplay::OnDrag(UIEvents::PointerEventInfo* eventData)
{
    if (eventData == nullptr)
        managed::ThrowNullReference();
    if (!u3d::Alive(displayObject.Get()) || !(dragSpeed > 0.0f))
        return;
    dragAngle -= dragSpeed * eventData->delta.x * u3d::wc::DeltaTime();
    ApplyWorldRotation();
}

void RegisterUI3DDisplayClasses(managed::Image& image)
{
    managed::ClassBuilder<UI3DDisplay>(image, gamenames::kGameNamespace, "UI3DDisplay")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("displayImage", &UI3DDisplay::displayImage, UICore::RawImage::StaticClass(), managed::kFieldPublic)
        .Field("displayCamera", &UI3DDisplay::displayCamera, QuarnEngine::Camera::StaticClass(), managed::kFieldPublic)
        .Field("displayLayer", &UI3DDisplay::displayLayer)
        .Field("dragSpeed", &UI3DDisplay::dragSpeed)
        .Field("rotation", &UI3DDisplay::rotation)
        .Field("scale", &UI3DDisplay::scale)
        .Field("autoFitTransform", &UI3DDisplay::autoFitTransform, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
        .Field("scaleCompensation", &UI3DDisplay::scaleCompensation)
        .Field("compensationThreshold", &UI3DDisplay::compensationThreshold)
        .Field("compensationExponent", &UI3DDisplay::compensationExponent)
        .Method("Awake", &UI3DDisplay::Awake)
        .Method("OnEnable", &UI3DDisplay::OnEnable)
        .Method("OnDisable", &UI3DDisplay::OnDisable)
        .Method("OnDestroy", &UI3DDisplay::OnDestroy)
        .Method("Update", &UI3DDisplay::Update)
        .Method("ClearDisplay", &UI3DDisplay::ClearDisplay)
        .Method("ResetRotation", &UI3DDisplay::ResetRotation);
    using u3d::MObj;
#define QUARN_UI3D_CALL(NAME) "Velmora.Game.UI3DDisplay::" NAME
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("Display"), +[](MObj* o, MObj* go, Vector3 p, Vector3 e) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->Display(dynamic_cast<QuarnEngine::GameObject*>(go), p, e);
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("DisplayWithOffset"),
                                       +[](MObj* o, MObj* go, Vector3 offset, Vector3 p, Vector3 e) {
                                           auto* d = dynamic_cast<UI3DDisplay*>(o);
                                           if (d == nullptr)
                                               managed::ThrowNullReference();
                                           d->Display(dynamic_cast<QuarnEngine::GameObject*>(go), offset, p, e);
                                       });
    managed::RegisterTypedInternalCall(
        QUARN_UI3D_CALL("DisplayWithLens"),
        +[](MObj* o, MObj* go, Vector3 p, Vector3 e, float fov, float nearClip, float farClip) {
            auto* d = dynamic_cast<UI3DDisplay*>(o);
            if (d == nullptr)
                managed::ThrowNullReference();
            d->Display(dynamic_cast<QuarnEngine::GameObject*>(go), p, e, fov, nearClip, farClip);
        });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("DisplayOrthographic"),
                                       +[](MObj* o, MObj* go, Vector3 p, Vector3 e) {
                                           auto* d = dynamic_cast<UI3DDisplay*>(o);
                                           if (d == nullptr)
                                               managed::ThrowNullReference();
                                           d->DisplayOrthographic(dynamic_cast<QuarnEngine::GameObject*>(go), p, e);
                                       });
    managed::RegisterTypedInternalCall(
        QUARN_UI3D_CALL("DisplayOrthographicWithSize"),
        +[](MObj* o, MObj* go, Vector3 p, Vector3 e, float size, float nearClip, float farClip) {
            auto* d = dynamic_cast<UI3DDisplay*>(o);
            if (d == nullptr)
                managed::ThrowNullReference();
            d->DisplayOrthographic(dynamic_cast<QuarnEngine::GameObject*>(go), p, e, size, nearClip, farClip);
        });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("DisplayWithCamera"), +[](MObj* o, MObj* go, MObj* camera) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->Display(dynamic_cast<QuarnEngine::GameObject*>(go), dynamic_cast<QuarnEngine::Camera*>(camera));
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("ClearDisplay"), +[](MObj* o) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->ClearDisplay();
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("ResetRotation"), +[](MObj* o) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->ResetRotation();
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("SetRotation"), +[](MObj* o, float x, float y, float z) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->SetRotation(x, y, z);
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("SetScale"), +[](MObj* o, float x, float y, float z) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->SetScale(x, y, z);
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("OnDrag"), +[](MObj* o, MObj* e) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->OnDrag(dynamic_cast<UIEvents::PointerEventInfo*>(e));
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("get_autoFitTransform"), +[](MObj* o) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        return static_cast<MObj*>(managed::KeepLocal(d->autoFitTransform.Get()));
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("get_displayCamera"), +[](MObj* o) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        return static_cast<MObj*>(managed::KeepLocal(d->displayCamera.Get()));
    });
    managed::RegisterTypedInternalCall(QUARN_UI3D_CALL("set_displayCamera"), +[](MObj* o, MObj* camera) {
        auto* d = dynamic_cast<UI3DDisplay*>(o);
        if (d == nullptr)
            managed::ThrowNullReference();
        d->SetDisplayCamera(dynamic_cast<QuarnEngine::Camera*>(camera));
    });
#undef QUARN_UI3D_CALL
}
} // namespace VelmoraGame
