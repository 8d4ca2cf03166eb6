#include "framework/ui/UIFollowTarget.h"

#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace uifollowtarget_detail
{
typedef managed::Object MObj;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

QuarnEngine::Vector3 WorldToScreenPoint(QuarnEngine::Camera* camera, const QuarnEngine::Vector3& p)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Vector3*, QuarnEngine::Vector3*)> call(
        "QuarnEngine.Camera::INTERNAL_CALL_WorldToScreenPoint");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(camera, &p, &out);
    return out;
}

int32_t RenderMode(QuarnEngine::Canvas* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_renderMode");
    return call(canvas);
}

QuarnEngine::Camera* CanvasCamera(QuarnEngine::Canvas* canvas)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Canvas::get_worldCamera");
    return dynamic_cast<QuarnEngine::Camera*>(call(canvas));
}

QuarnEngine::Camera* MainCamera()
{
    static managed::InternalCall<MObj* (*)()> call("QuarnEngine.Camera::get_main");
    return dynamic_cast<QuarnEngine::Camera*>(call());
}

QuarnEngine::Vector3 WorldPosition(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_position");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

QuarnEngine::Vector3 LocalPosition(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_get_localPosition");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

void SetLocalPosition(QuarnEngine::Transform* t, const QuarnEngine::Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    call(t, &v);
}

void AssertPresent(const managed::Object* o, const char* what)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(what);
    QuarnEngine::Assertions::Assert::IsNotNull(
        const_cast<QuarnEngine::Object*>(static_cast<const QuarnEngine::Object*>(o)), message.Get());
}

managed::Ref<managed::Object> Tip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}

managed::Ref<managed::Object> Menu(const char* path)
{
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    return managed::Ref<managed::Object>(entry.Get());
}

MObj* Keep(managed::Object* o)
{
    return managed::KeepLocal(o);
}
} // namespace uifollowtarget_detail

namespace VelmoraRuntime
{
namespace uft = uifollowtarget_detail;

QuarnEngine::Vector3 UIFollowTarget::WorldToUIPoint(QuarnEngine::Camera* camera, QuarnEngine::Canvas* canvas,
                                                    QuarnEngine::RectTransform* rect, const QuarnEngine::Vector3& point)
{
    uft::AssertPresent(camera, "WorldToUIPoint needs a camera.");
    uft::AssertPresent(canvas, "WorldToUIPoint needs a canvas.");
    uft::AssertPresent(rect, "WorldToUIPoint needs a rectangle.");
    if (!uft::Alive(camera) || !uft::Alive(canvas) || !uft::Alive(rect))
        managed::ThrowNullReference();
    const QuarnEngine::Vector3 screen = uft::WorldToScreenPoint(camera, point);
    QuarnEngine::Camera* uiCamera = nullptr;
    switch (uft::RenderMode(canvas))
    {
    case 0:
        break;
    case 1:
    case 2:
        uiCamera = uft::CanvasCamera(canvas);
        break;
    default:
        return QuarnEngine::Vector3(0, 0, 0);
    }
    QuarnEngine::Vector2 local(0, 0);
    // The conversion's point is used whether or not it reported success (behind the camera too).
    QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, QuarnEngine::Vector2(screen.x, screen.y),
                                                                         uiCamera, local);
    return QuarnEngine::Vector3(local.x, local.y, 0);
}

void UIFollowTarget::DefaultCamera()
{
    if (!uft::Alive(WorldCamera.Get()))
        WorldCamera = uft::MainCamera();
}

void UIFollowTarget::Awake()
{
    m_Rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    DefaultCamera();
}

void UIFollowTarget::Start()
{
    DefaultCamera();
    Follow();
}

void UIFollowTarget::LateUpdate()
{
    Follow();
}

void UIFollowTarget::Follow()
{
    if (!uft::Alive(Target.Get()) || !uft::Alive(Canvas.Get()) || !uft::Alive(WorldCamera.Get()) ||
        !uft::Alive(m_Rect.Get()))
        return;
    // The point in the parent's rectangle is the follower's local position (its own rectangle's
    // local space is not where its position lives).
    managed::Ref<QuarnEngine::Transform> parent = UICore::UIObjectCalls::ParentOf(m_Rect.Get());
    QuarnEngine::RectTransform* parentRect = dynamic_cast<QuarnEngine::RectTransform*>(parent.Get());
    if (parentRect == nullptr)
        return;
    const QuarnEngine::Vector3 p =
        WorldToUIPoint(WorldCamera.Get(), Canvas.Get(), parentRect, uft::WorldPosition(Target.Get()));
    const QuarnEngine::Vector3 current = uft::LocalPosition(m_Rect.Get());
    uft::SetLocalPosition(m_Rect.Get(), QuarnEngine::Vector3(p.x, p.y, current.z));
}

// ---- LegacyToggleSprite
void LegacyToggleSprite::Start()
{
    m_Toggle = QuarnEngine::ComponentLookups::GetComponent<UIControls::Toggle>(this);
    if (!uft::Alive(m_Toggle.Get()))
        managed::ThrowNullReference();
    managed::Ref<UICore::Graphic> graphic = m_Toggle->GetTargetGraphic();
    m_Image = managed::Ref<UICore::Image>(dynamic_cast<UICore::Image*>(graphic.Get()));
    if (!uft::Alive(m_Image.Get()))
        managed::ThrowNullReference();
    m_NormalSprite = m_Image->GetSprite();
    OnToggleChanged(m_Toggle->GetIsOn());
    managed::Method* m = managed::FindMethod(GetClass(), "OnToggleChanged", 1);
    if (m != nullptr && m_Toggle->GetOnValueChanged())
        m_Toggle->GetOnValueChanged()->AddListener(managed::Delegate::Create(managed::Ref<managed::Object>(this), m));
}

void LegacyToggleSprite::OnDestroy()
{
    if (!uft::Alive(m_Toggle.Get()) || !m_Toggle->GetOnValueChanged())
        return;
    managed::Method* m = managed::FindMethod(GetClass(), "OnToggleChanged", 1);
    managed::Ref<managed::Delegate> mine = managed::Delegate::Create(managed::Ref<managed::Object>(this), m);
    m_Toggle->GetOnValueChanged()->RemoveListener(mine.Get());
}

void LegacyToggleSprite::OnToggleChanged(bool isOn)
{
    if (uft::Alive(m_Image.Get()))
        m_Image->SetSprite(isOn ? ToggledSprite.Get() : m_NormalSprite.Get());
}

void RegisterUIFollowTargetClasses()
{
    static const bool done = [] {
        managed::OpenAssembly(UICore::kUIAssemblyName);
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::ClassBuilder<UIFollowTarget>(image, ns, "UIFollowTarget")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .AttributeInstance(uft::Menu("Velmora/UI/Control/UI Follow Target"))
            .Field("Target", &UIFollowTarget::Target, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
            .Field("WorldCamera", &UIFollowTarget::WorldCamera, QuarnEngine::Camera::StaticClass(), managed::kFieldPublic)
            .Field("Canvas", &UIFollowTarget::Canvas, QuarnEngine::Canvas::StaticClass(), managed::kFieldPublic)
            .Method("Awake", &UIFollowTarget::Awake)
            .Method("Start", &UIFollowTarget::Start)
            .Method("LateUpdate", &UIFollowTarget::LateUpdate);
        auto legacy = managed::ClassBuilder<LegacyToggleSprite>(image, ns, "LegacyToggleSprite");
        legacy.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        legacy.Field("ToggledSprite", &LegacyToggleSprite::ToggledSprite, QuarnEngine::RegisterObjectClass(),
                     managed::kFieldPublic);
        legacy.FieldAttributeInstance(uft::Tip("The sprite changed when toggled."));
        legacy.Method("Start", &LegacyToggleSprite::Start)
            .Method("OnDestroy", &LegacyToggleSprite::OnDestroy)
            .Method("OnToggleChanged", &LegacyToggleSprite::OnToggleChanged);
        using uft::MObj;
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::get_Target", +[](MObj* o) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            return uft::Keep(f->Target.Get());
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::set_Target", +[](MObj* o, MObj* v) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            f->Target = dynamic_cast<QuarnEngine::Transform*>(v);
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::get_WorldCamera", +[](MObj* o) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            return uft::Keep(f->WorldCamera.Get());
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::set_WorldCamera", +[](MObj* o, MObj* v) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            f->WorldCamera = dynamic_cast<QuarnEngine::Camera*>(v);
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::get_Canvas", +[](MObj* o) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            return uft::Keep(f->Canvas.Get());
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.UIFollowTarget::set_Canvas", +[](MObj* o, MObj* v) {
            UIFollowTarget* f = dynamic_cast<UIFollowTarget*>(o);
            if (f == nullptr)
                managed::ThrowNullReference();
            f->Canvas = dynamic_cast<QuarnEngine::Canvas*>(v);
        });
        managed::RegisterTypedInternalCall(
            "VelmoraRuntime.UIFollowTarget::INTERNAL_CALL_WorldToUIPoint",
            +[](MObj* camera, MObj* canvas, MObj* rect, const QuarnEngine::Vector3* point, QuarnEngine::Vector3* out) {
                *out = UIFollowTarget::WorldToUIPoint(dynamic_cast<QuarnEngine::Camera*>(camera),
                                                      dynamic_cast<QuarnEngine::Canvas*>(canvas),
                                                      dynamic_cast<QuarnEngine::RectTransform*>(rect), *point);
            });
        managed::RegisterTypedInternalCall("VelmoraRuntime.LegacyToggleSprite::get_ToggledSprite", +[](MObj* o) {
            LegacyToggleSprite* l = dynamic_cast<LegacyToggleSprite*>(o);
            if (l == nullptr)
                managed::ThrowNullReference();
            return uft::Keep(l->ToggledSprite.Get());
        });
        managed::RegisterTypedInternalCall("VelmoraRuntime.LegacyToggleSprite::set_ToggledSprite", +[](MObj* o, MObj* v) {
            LegacyToggleSprite* l = dynamic_cast<LegacyToggleSprite*>(o);
            if (l == nullptr)
                managed::ThrowNullReference();
            l->ToggledSprite = dynamic_cast<QuarnEngine::Object*>(v);
        });
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
