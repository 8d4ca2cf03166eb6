#include "engine/ui/controls/Selectable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/images/UIImages.h"
#include "platform/managed/Runtime.h"

namespace selectable_detail
{
typedef managed::Object MObj;

bool GroupInteractable(MObj* group)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_interactable");
    return call(group);
}
// Active and enabled: a group being switched off or destroyed tells its controls while it is
// still attached, and is no longer counted by then.
bool GroupEnabled(MObj* group)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(group);
}
bool GroupIgnoresParents(MObj* group)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_ignoreParentGroups");
    return call(group);
}

QuarnEngine::Quaternion Conjugate(const QuarnEngine::Quaternion& q)
{
    return QuarnEngine::Quaternion(-q.x, -q.y, -q.z, q.w);
}

bool ApproximatelyZero(QuarnEngine::Vector2 v)
{
    // The engine's vector equality against zero.
    return v.x * v.x + v.y * v.y < 9.99999944e-11f;
}

bool SameSprite(const QuarnEngine::Object* a, const QuarnEngine::Object* b)
{
    return QuarnEngine::ObjectIdentity::op_Equality(a, b);
}
} // namespace selectable_detail

namespace UIControls
{
managed::Ref<Selectable::SelectableList> Selectable::s_ActiveSelectables;

// ---------------- records ----------------
TransitionColors TransitionColors::GetDefault()
{
    TransitionColors c;
    c.m_NormalColor = QuarnEngine::Color(1, 1, 1, 1);
    c.m_HighlightedColor = QuarnEngine::Color(245.0f / 255.0f, 245.0f / 255.0f, 245.0f / 255.0f, 1);
    c.m_PressedColor = QuarnEngine::Color(200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f, 1);
    c.m_DisabledColor = QuarnEngine::Color(200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f, 128.0f / 255.0f);
    c.m_ColorMultiplier = 1.0f;
    c.m_FadeDuration = 0.1f;
    return c;
}

bool TransitionColors::operator==(const TransitionColors& o) const
{
    using QuarnEngine::Color;
    return Color::Equal(m_NormalColor, o.m_NormalColor) && Color::Equal(m_HighlightedColor, o.m_HighlightedColor) &&
           Color::Equal(m_PressedColor, o.m_PressedColor) && Color::Equal(m_DisabledColor, o.m_DisabledColor) &&
           m_ColorMultiplier == o.m_ColorMultiplier && m_FadeDuration == o.m_FadeDuration;
}

bool TransitionColors::Equals(const managed::Object* other) const
{
    const TransitionColors* o =
        static_cast<const TransitionColors*>(QuarnEngine::BoxedValueOf(other, managed::ClassOf<TransitionColors>()));
    return o != nullptr && *this == *o;
}

int32_t TransitionColors::GetHashCode() const
{
    // The default hash of a value record: its first field's hash.
    const QuarnEngine::Color& c = m_NormalColor;
    uint32_t bits[4];
    static_assert(sizeof(bits) == sizeof(c), "colour of four floats");
    std::memcpy(bits, &c, sizeof(bits));
    return int32_t(bits[0] ^ (bits[1] << 2) ^ (bits[2] >> 2) ^ (bits[3] >> 1));
}

bool SpriteState::operator==(const SpriteState& o) const
{
    namespace d = selectable_detail;
    return d::SameSprite(m_HighlightedSprite.Get(), o.m_HighlightedSprite.Get()) &&
           d::SameSprite(m_PressedSprite.Get(), o.m_PressedSprite.Get()) &&
           d::SameSprite(m_DisabledSprite.Get(), o.m_DisabledSprite.Get());
}

const char* const TransitionTriggers::kDefaultNormal = "Normal";
const char* const TransitionTriggers::kDefaultHighlighted = "Highlighted";
const char* const TransitionTriggers::kDefaultPressed = "Pressed";
const char* const TransitionTriggers::kDefaultDisabled = "Disabled";

TransitionTriggers::TransitionTriggers()
    : m_NormalTrigger(managed::String::NewUTF8(kDefaultNormal)),
      m_HighlightedTrigger(managed::String::NewUTF8(kDefaultHighlighted)),
      m_PressedTrigger(managed::String::NewUTF8(kDefaultPressed)),
      m_DisabledTrigger(managed::String::NewUTF8(kDefaultDisabled))
{
}

bool Navigation::operator==(const Navigation& o) const
{
    namespace d = selectable_detail;
    return m_Mode == o.m_Mode && d::SameSprite(m_SelectOnUp.Get(), o.m_SelectOnUp.Get()) &&
           d::SameSprite(m_SelectOnDown.Get(), o.m_SelectOnDown.Get()) &&
           d::SameSprite(m_SelectOnLeft.Get(), o.m_SelectOnLeft.Get()) &&
           d::SameSprite(m_SelectOnRight.Get(), o.m_SelectOnRight.Get());
}

SelectableAnimatorHooks& GetSelectableAnimatorHooks()
{
    static SelectableAnimatorHooks hooks;
    return hooks;
}

// ---------------- helpers ----------------
bool ControlHelpers::IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

void ControlHelpers::AddProfilerMarker(const char* name, managed::Object* context)
{
    // Every value change of a control passes here: no name lookup per call.
    static managed::OptionalInternalCall<void (*)(managed::String*, managed::Object*)> call(
        "QuarnEngine.UISystemProfilerApi::AddMarker");
    void (*fn)(managed::String*, managed::Object*) = call.Get();
    if (fn == nullptr)
        return;
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    fn(text.Get(), context);
}

float ControlHelpers::UnscaledDeltaTime()
{
    return UICore::TweenClock::unscaledDeltaTime();
}

managed::Ref<managed::Object> ControlHelpers::StartCoroutine(QuarnEngine::Behaviour* host, managed::Object* routine)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    return managed::Ref<managed::Object>(start(host, routine));
}

void ControlHelpers::StopCoroutine(QuarnEngine::Behaviour* host, managed::Object* routine)
{
    if (!IsAlive(host) || routine == nullptr)
        return;
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> stop(
        "QuarnEngine.ManagedBehaviour::StopCoroutineViaEnumerator_Auto");
    stop(host, routine);
}

float ControlHelpers::RoundHalfEven(float value)
{
    return std::nearbyint(value);
}

// ---------------- Selectable ----------------
Selectable::Selectable()
    : m_Colors(TransitionColors::GetDefault()),
      m_AnimationTriggers(managed::New<TransitionTriggers>()),
      m_CanvasGroupScratch(managed::New<managed::List<managed::Ref<QuarnEngine::Component>>>())
{
}

Selectable::~Selectable() = default;

Selectable::SelectableList* Selectable::GetActiveSelectables()
{
    if (!s_ActiveSelectables)
        s_ActiveSelectables = managed::New<SelectableList>();
    return s_ActiveSelectables.Get();
}

UIEvents::GameObjectRef Selectable::GetOwnerObject() const
{
    return QuarnEngine::ComponentAccess::GetGameObject(this);
}

managed::Ref<QuarnEngine::Transform> Selectable::OwnTransform() const
{
    return QuarnEngine::ComponentAccess::GetTransform(this);
}

void Selectable::SetNavigation(const Navigation& value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Navigation, value))
        ApplyCurrentState(false);
}

void Selectable::SetTransition(int32_t value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Transition, value))
        ApplyCurrentState(false);
}

void Selectable::SetColors(const TransitionColors& value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Colors, value))
        ApplyCurrentState(false);
}

void Selectable::SetSpriteState(const SpriteState& value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_SpriteState, value))
        ApplyCurrentState(false);
}

void Selectable::SetAnimationTriggers(TransitionTriggers* value)
{
    // A reference comparison.
    if (m_AnimationTriggers.Get() == value)
        return;
    m_AnimationTriggers = value;
    ApplyCurrentState(false);
}

managed::Ref<UICore::Graphic> Selectable::GetTargetGraphic() const
{
    return m_TargetGraphic;
}

void Selectable::SetTargetGraphic(UICore::Graphic* value)
{
    if (UICore::PropertySetter::SetReferenceIfChanged(m_TargetGraphic, managed::Ref<UICore::Graphic>(value)))
        ApplyCurrentState(false);
}

void Selectable::SetInteractable(bool value)
{
    if (!UICore::PropertySetter::SetValueIfChanged(m_Interactable, value))
        return;
    if (!m_Interactable)
    {
        managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
        if (system && UIEvents::SameObject(system->GetCurrentSelection().Get(), GetOwnerObject().Get()))
            system->Select(nullptr);
    }
    else
        EvaluateState(nullptr);
    ApplyCurrentState(false);
}

managed::Ref<UICore::Image> Selectable::GetImage() const
{
    return managed::Ref<UICore::Image>(dynamic_cast<UICore::Image*>(m_TargetGraphic.Get()));
}

void Selectable::SetImage(UICore::Image* value)
{
    m_TargetGraphic = value;
}

managed::Ref<QuarnEngine::Behaviour> Selectable::GetAnimator()
{
    SelectableAnimatorHooks& hooks = GetSelectableAnimatorHooks();
    if (hooks.getAnimator == nullptr)
        return nullptr;
    return hooks.getAnimator(this);
}

bool Selectable::IsPressedNow()
{
    return IsActive() && m_PointerInside && m_PointerDown;
}

// ---- state ----
void Selectable::EvaluateState(UIEvents::EventDataBase* payload)
{
    if (IsPressedNow())
    {
        m_CurrentState = kStatePressed;
        return;
    }
    m_CurrentState = IsHighlightedFor(payload) ? kStateHighlighted : kStateNormal;
}

bool Selectable::IsHighlightedFor(UIEvents::EventDataBase* payload)
{
    if (!IsActive() || IsPressedNow())
        return false;
    bool h = m_Selected;
    if (UIEvents::PointerEventInfo* pointer = dynamic_cast<UIEvents::PointerEventInfo*>(payload))
    {
        QuarnEngine::GameObject* press = pointer->pressTarget.Get();
        const bool pressIsThis = press != nullptr && UIEvents::SameObject(press, GetOwnerObject().Get());
        // A press target that is gone counts as none.
        const bool pressIsNull = !UIEvents::IsLive(press);
        h = h || (m_PointerDown && !m_PointerInside && pressIsThis) ||
            (!m_PointerDown && m_PointerInside && pressIsThis) || (!m_PointerDown && m_PointerInside && pressIsNull);
    }
    else
        h = h || m_PointerInside;
    return h;
}

void Selectable::EvaluateAndApply(UIEvents::EventDataBase* payload)
{
    if (!IsActive() || !CanInteract())
        return;
    EvaluateState(payload);
    ApplyCurrentState(false);
}

void Selectable::ApplyCurrentState(bool instant)
{
    InteractionState s = m_CurrentState;
    if (IsActive() && !CanInteract())
        s = kStateDisabled;
    ApplyState(s, instant);
}

void Selectable::ApplyState(InteractionState state, bool instant)
{
    QuarnEngine::Color color;
    QuarnEngine::Object* sprite = nullptr;
    managed::String* trigger = nullptr;
    TransitionTriggers* triggers = m_AnimationTriggers.Get();
    switch (state)
    {
    case kStateNormal:
        color = m_Colors.m_NormalColor;
        trigger = triggers != nullptr ? triggers->m_NormalTrigger.Get() : nullptr;
        break;
    case kStateHighlighted:
        color = m_Colors.m_HighlightedColor;
        sprite = m_SpriteState.m_HighlightedSprite.Get();
        trigger = triggers != nullptr ? triggers->m_HighlightedTrigger.Get() : nullptr;
        break;
    case kStatePressed:
        color = m_Colors.m_PressedColor;
        sprite = m_SpriteState.m_PressedSprite.Get();
        trigger = triggers != nullptr ? triggers->m_PressedTrigger.Get() : nullptr;
        break;
    case kStateDisabled:
    default:
        color = m_Colors.m_DisabledColor;
        sprite = m_SpriteState.m_DisabledSprite.Get();
        trigger = triggers != nullptr ? triggers->m_DisabledTrigger.Get() : nullptr;
        break;
    }
    if (!GameObjectActiveInHierarchy())
        return;
    switch (m_Transition)
    {
    case kTransitionTint:
        StartTint(QuarnEngine::Color::MultiplyScalar(color, m_Colors.m_ColorMultiplier), instant);
        break;
    case kTransitionSprite:
        SwapSprite(sprite);
        break;
    case kTransitionTrigger:
        FireTrigger(trigger);
        break;
    default:
        break;
    }
}

void Selectable::StartTint(const QuarnEngine::Color& color, bool instant)
{
    if (!ControlHelpers::IsAlive(m_TargetGraphic.Get()))
        return;
    m_TargetGraphic->FadeColor(color, instant ? 0.0f : m_Colors.m_FadeDuration, true, true);
}

void Selectable::SwapSprite(QuarnEngine::Object* sprite)
{
    managed::Ref<UICore::Image> image = GetImage();
    if (!ControlHelpers::IsAlive(image.Get()))
        return;
    image->SetOverrideSprite(sprite);
}

void Selectable::FireTrigger(managed::String* name)
{
    if (m_Transition != kTransitionTrigger)
        return;
    managed::Ref<QuarnEngine::Behaviour> animator = GetAnimator();
    if (!ControlHelpers::IsAlive(animator.Get()))
        return;
    SelectableAnimatorHooks& hooks = GetSelectableAnimatorHooks();
    if (hooks.isActiveAndEnabled == nullptr || !hooks.isActiveAndEnabled(animator.Get()))
        return;
    if (hooks.hasBoundPlayables == nullptr || !hooks.hasBoundPlayables(animator.Get()))
        return;
    if (name == nullptr || name->GetLength() == 0 || hooks.setTrigger == nullptr || hooks.resetTrigger == nullptr)
        return;
    TransitionTriggers* t = m_AnimationTriggers.Get();
    if (t != nullptr)
    {
        hooks.resetTrigger(animator.Get(), t->m_NormalTrigger.Get());
        hooks.resetTrigger(animator.Get(), t->m_PressedTrigger.Get());
        hooks.resetTrigger(animator.Get(), t->m_HighlightedTrigger.Get());
        hooks.resetTrigger(animator.Get(), t->m_DisabledTrigger.Get());
    }
    hooks.setTrigger(animator.Get(), name);
}

void Selectable::ClearStateInstantly()
{
    managed::Ref<managed::String> normalTrigger =
        m_AnimationTriggers ? m_AnimationTriggers->m_NormalTrigger : managed::Ref<managed::String>();
    m_PointerInside = false;
    m_PointerDown = false;
    m_Selected = false;
    switch (m_Transition)
    {
    case kTransitionTint:
        StartTint(QuarnEngine::Color(1, 1, 1, 1), true);
        break;
    case kTransitionSprite:
        SwapSprite(nullptr);
        break;
    case kTransitionTrigger:
        FireTrigger(normalTrigger.Get());
        break;
    default:
        break;
    }
}

// ---- events ----
void Selectable::OnPointerEnter(UIEvents::PointerEventInfo* payload)
{
    m_PointerInside = true;
    EvaluateAndApply(payload);
}

void Selectable::OnPointerExit(UIEvents::PointerEventInfo* payload)
{
    m_PointerInside = false;
    EvaluateAndApply(payload);
}

void Selectable::OnPointerDown(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    if (CanInteract() && m_Navigation.m_Mode != kNavigationOff)
    {
        managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
        if (system)
            system->Select(GetOwnerObject().Get(), payload);
    }
    m_PointerDown = true;
    EvaluateAndApply(payload);
}

void Selectable::OnPointerUp(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    m_PointerDown = false;
    EvaluateAndApply(payload);
}

void Selectable::OnSelect(UIEvents::EventDataBase* payload)
{
    m_Selected = true;
    EvaluateAndApply(payload);
}

void Selectable::OnDeselect(UIEvents::EventDataBase* payload)
{
    m_Selected = false;
    EvaluateAndApply(payload);
}

void Selectable::OnMove(UIEvents::AxisEventInfo* payload)
{
    if (payload == nullptr)
        return;
    switch (payload->GetDirection())
    {
    case UIEvents::NavDirection::Left:
        MoveSelectionTo(payload, FindLeftNeighbour().Get());
        break;
    case UIEvents::NavDirection::Up:
        MoveSelectionTo(payload, FindUpNeighbour().Get());
        break;
    case UIEvents::NavDirection::Right:
        MoveSelectionTo(payload, FindRightNeighbour().Get());
        break;
    case UIEvents::NavDirection::Down:
        MoveSelectionTo(payload, FindDownNeighbour().Get());
        break;
    default:
        break;
    }
}

void Selectable::MoveSelectionTo(UIEvents::AxisEventInfo* payload, Selectable* target)
{
    if (!ControlHelpers::IsAlive(target) || !target->IsActive())
        return;
    payload->SetSelection(target->GetOwnerObject().Get());
}

void Selectable::SelectThis()
{
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system || system->IsSelecting())
        return;
    system->Select(GetOwnerObject().Get());
}

// ---- navigation ----
managed::Ref<Selectable> Selectable::FindLeftNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationManual)
        return m_Navigation.m_SelectOnLeft;
    if ((m_Navigation.m_Mode & kNavigationHorizontal) != 0)
        return FindNeighbour(QuarnEngine::Quaternion::MultiplyVector(OwnTransform()->get_rotation(),
                                                                     QuarnEngine::Vector3(-1, 0, 0)));
    return nullptr;
}

managed::Ref<Selectable> Selectable::FindRightNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationManual)
        return m_Navigation.m_SelectOnRight;
    if ((m_Navigation.m_Mode & kNavigationHorizontal) != 0)
        return FindNeighbour(QuarnEngine::Quaternion::MultiplyVector(OwnTransform()->get_rotation(),
                                                                     QuarnEngine::Vector3(1, 0, 0)));
    return nullptr;
}

managed::Ref<Selectable> Selectable::FindUpNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationManual)
        return m_Navigation.m_SelectOnUp;
    if ((m_Navigation.m_Mode & kNavigationVertical) != 0)
        return FindNeighbour(QuarnEngine::Quaternion::MultiplyVector(OwnTransform()->get_rotation(),
                                                                     QuarnEngine::Vector3(0, 1, 0)));
    return nullptr;
}

managed::Ref<Selectable> Selectable::FindDownNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationManual)
        return m_Navigation.m_SelectOnDown;
    if ((m_Navigation.m_Mode & kNavigationVertical) != 0)
        return FindNeighbour(QuarnEngine::Quaternion::MultiplyVector(OwnTransform()->get_rotation(),
                                                                     QuarnEngine::Vector3(0, -1, 0)));
    return nullptr;
}

QuarnEngine::Vector3 Selectable::EdgePoint(QuarnEngine::RectTransform* rect, QuarnEngine::Vector2 dir)
{
    if (rect == nullptr)
        return QuarnEngine::Vector3(0, 0, 0);
    if (!selectable_detail::ApproximatelyZero(dir))
    {
        const float m = std::max(std::fabs(dir.x), std::fabs(dir.y));
        dir = QuarnEngine::Vector2(dir.x / m, dir.y / m);
    }
    const QuarnEngine::Rect r = rect->get_rect();
    const QuarnEngine::Vector2 c = r.get_center();
    return QuarnEngine::Vector3(c.x + r.get_width() * dir.x * 0.5f, c.y + r.get_height() * dir.y * 0.5f, 0.0f);
}

managed::Ref<Selectable> Selectable::FindNeighbour(const QuarnEngine::Vector3& direction)
{
    using QuarnEngine::Vector3;
    managed::Ref<QuarnEngine::Transform> own = OwnTransform();
    const Vector3 d = direction.Normalized();
    const Vector3 local3 = QuarnEngine::Quaternion::MultiplyVector(selectable_detail::Conjugate(own->get_rotation()), d);
    const QuarnEngine::Vector2 local(local3.x, local3.y);
    const Vector3 origin =
        own->TransformPoint(EdgePoint(dynamic_cast<QuarnEngine::RectTransform*>(own.Get()), local));
    managed::Ref<Selectable> best;
    float bestScore = -std::numeric_limits<float>::infinity();
    SelectableList* list = GetActiveSelectables();
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        managed::Ref<Selectable> c = list->Get(i);
        if (c.Get() == this || !ControlHelpers::IsAlive(c.Get()))
            continue;
        if (!c->CanInteract() || c->m_Navigation.m_Mode == kNavigationOff)
            continue;
        managed::Ref<QuarnEngine::Transform> ct = c->OwnTransform();
        Vector3 centre(0, 0, 0);
        if (QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(ct.Get()))
        {
            const QuarnEngine::Vector2 cc = rect->get_rect().get_center();
            centre = Vector3(cc.x, cc.y, 0);
        }
        const Vector3 p = ct->TransformPoint(centre);
        const Vector3 v = Vector3::Subtract(p, origin);
        const float dot = Vector3::Dot(d, v);
        if (dot <= 0)
            continue;
        const float score = dot / Vector3::SqrMagnitudeOf(v);
        if (score > bestScore)
        {
            best = c;
            bestScore = score;
        }
    }
    return best;
}

// ---- life cycle ----
void Selectable::Awake()
{
    if (!m_TargetGraphic)
        m_TargetGraphic = QuarnEngine::ComponentLookups::GetComponent<UICore::Graphic>(this);
}

void Selectable::OnEnable()
{
    UIComponentBase::OnEnable();
    GetActiveSelectables()->Add(managed::Ref<Selectable>(this));
    m_CurrentState = m_Selected ? kStateHighlighted : kStateNormal;
    ApplyCurrentState(true);
}

void Selectable::OnDisable()
{
    GetActiveSelectables()->Remove(managed::Ref<Selectable>(this));
    ClearStateInstantly();
    UIComponentBase::OnDisable();
}

void Selectable::OnDestroy()
{
    // Selectables linked by hand name each other both ways: a destroyed one lets its links go, or
    // two of them would keep each other (and all they hold) for the rest of the process.
    m_Navigation.m_SelectOnUp = nullptr;
    m_Navigation.m_SelectOnDown = nullptr;
    m_Navigation.m_SelectOnLeft = nullptr;
    m_Navigation.m_SelectOnRight = nullptr;
    UIComponentBase::OnDestroy();
}

void Selectable::OnDidApplyAnimationProperties()
{
    ApplyCurrentState(false);
}

void Selectable::OnTransformParentChanged()
{
    UIComponentBase::OnTransformParentChanged();
    // Moved under other groups (or out from under its own): nothing else tells it.
    OnCanvasGroupChanged();
}

void Selectable::OnCanvasGroupChanged()
{
    namespace d = selectable_detail;
    bool allow = true;
    managed::Ref<QuarnEngine::Transform> t = OwnTransform();
    while (ControlHelpers::IsAlive(t.Get()))
    {
        m_CanvasGroupScratch->Clear();
        QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::CanvasGroup>(t.Get(), m_CanvasGroupScratch.Get());
        bool stop = false;
        for (int32_t i = 0; i < m_CanvasGroupScratch->Count(); ++i)
        {
            QuarnEngine::Component* group = m_CanvasGroupScratch->Get(i).Get();
            // A group switched off locks nothing, like its alpha fading nothing.
            if (!ControlHelpers::IsAlive(group) || !d::GroupEnabled(group))
                continue;
            const bool interactable = d::GroupInteractable(group);
            allow = allow && interactable;
            if (!interactable || d::GroupIgnoresParents(group))
                stop = true;
        }
        if (stop)
            break;
        t = t->get_parentInternal();
    }
    m_CanvasGroupScratch->Clear();
    if (allow != m_CanvasGroupsAllow)
    {
        m_CanvasGroupsAllow = allow;
        ApplyCurrentState(false);
    }
}
} // namespace UIControls
