#pragma once
// Selectable: the base of every interactive UI control. It keeps the control's interaction state
// (from pointer, selection and enable events and from its interactable switch and the canvas
// groups above it), shows that state by a colour tint of its target graphic, a sprite swap on
// its target image or an animator trigger, answers navigation (hand-set neighbours or the
// geometric search over every enabled selectable) and keeps the static list of enabled
// selectables. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
// The engine classes the UI headers below hold references to (complete types for their holders).
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/images/UIImages.h"
#include "platform/managed/List.h"

namespace managed
{
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class Behaviour;
class CanvasGroup;
class RectTransform;
class Transform;
} // namespace QuarnEngine

namespace UIControls
{
class Selectable;

enum InteractionState : int32_t
{
    kStateNormal = 0,
    kStateHighlighted = 1,
    kStatePressed = 2,
    kStateDisabled = 3,
};

enum TransitionKind : int32_t
{
    kTransitionNone = 0,
    kTransitionTint = 1,
    kTransitionSprite = 2,
    kTransitionTrigger = 3,
};

// Bit 0: automatic search left and right; bit 1: up and down; Manual: the stored neighbours.
enum NavigationMode : int32_t
{
    kNavigationOff = 0,
    kNavigationHorizontal = 1,
    kNavigationVertical = 2,
    kNavigationAllAxes = 3,
    kNavigationManual = 4,
};

// The colour block of a selectable (a value record).
struct TransitionColors
{
    QuarnEngine::Color m_NormalColor;
    QuarnEngine::Color m_HighlightedColor;
    QuarnEngine::Color m_PressedColor;
    QuarnEngine::Color m_DisabledColor;
    float m_ColorMultiplier;
    float m_FadeDuration;

    static TransitionColors GetDefault();
    // The four colours under the engine's colour equality, multiplier and duration exactly.
    bool operator==(const TransitionColors& other) const;
    bool operator!=(const TransitionColors& other) const { return !(*this == other); }
    // False unless the object is a boxed TransitionColors.
    bool Equals(const managed::Object* other) const;
    int32_t GetHashCode() const;
};

// The sprites of the sprite swap (a value record; engine object references).
struct SpriteState
{
    managed::Ref<QuarnEngine::Object> m_HighlightedSprite;
    managed::Ref<QuarnEngine::Object> m_PressedSprite;
    managed::Ref<QuarnEngine::Object> m_DisabledSprite;

    // The three sprites in order under the engine's object equality.
    bool operator==(const SpriteState& other) const;
    bool operator!=(const SpriteState& other) const { return !(*this == other); }
};

// The animator trigger names of the four states (shared by reference).
class TransitionTriggers : public managed::Object
{
    MANAGED_OBJECT(TransitionTriggers)
public:
    TransitionTriggers();
    managed::Ref<managed::String> m_NormalTrigger;
    managed::Ref<managed::String> m_HighlightedTrigger;
    managed::Ref<managed::String> m_PressedTrigger;
    managed::Ref<managed::String> m_DisabledTrigger;

    static const char* const kDefaultNormal;
    static const char* const kDefaultHighlighted;
    static const char* const kDefaultPressed;
    static const char* const kDefaultDisabled;
};

// The navigation record of a selectable (a value record).
struct Navigation
{
    int32_t m_Mode = kNavigationAllAxes;
    managed::Ref<Selectable> m_SelectOnUp;
    managed::Ref<Selectable> m_SelectOnDown;
    managed::Ref<Selectable> m_SelectOnLeft;
    managed::Ref<Selectable> m_SelectOnRight;

    static Navigation GetDefault() { return Navigation(); }
    bool operator==(const Navigation& other) const;
    bool operator!=(const Navigation& other) const { return !(*this == other); }
};

// The animator that trigger transitions drive. The animator module fills these; while it has
// not, there is no animator and triggers are skipped.
struct SelectableAnimatorHooks
{
    // The Animator component of the selectable's game object, or null.
    managed::Ref<QuarnEngine::Behaviour> (*getAnimator)(Selectable* owner) = nullptr;
    bool (*isActiveAndEnabled)(QuarnEngine::Behaviour* animator) = nullptr;
    bool (*hasBoundPlayables)(QuarnEngine::Behaviour* animator) = nullptr;
    void (*setTrigger)(QuarnEngine::Behaviour* animator, managed::String* name) = nullptr;
    void (*resetTrigger)(QuarnEngine::Behaviour* animator, managed::String* name) = nullptr;
};
SelectableAnimatorHooks& GetSelectableAnimatorHooks();

class Selectable : public UICore::UIComponentBase,
                   public UIEvents::IMoveReceiver,
                   public UIEvents::IPointerDownReceiver,
                   public UIEvents::IPointerUpReceiver,
                   public UIEvents::IPointerEnterReceiver,
                   public UIEvents::IPointerExitReceiver,
                   public UIEvents::ISelectReceiver,
                   public UIEvents::IDeselectReceiver
{
    MANAGED_OBJECT(Selectable)
public:
    typedef managed::List<managed::Ref<Selectable>> SelectableList;

    Selectable();
    ~Selectable() override;

    // The live list of enabled selectables, in the order of enabling.
    static SelectableList* GetActiveSelectables();

    // ---- properties (setters: set-if-changed, then the current state re-applied)
    Navigation GetNavigation() const { return m_Navigation; }
    void SetNavigation(const Navigation& value);
    int32_t GetTransition() const { return m_Transition; }
    void SetTransition(int32_t value);
    TransitionColors GetColors() const { return m_Colors; }
    void SetColors(const TransitionColors& value);
    SpriteState GetSpriteState() const { return m_SpriteState; }
    void SetSpriteState(const SpriteState& value);
    managed::Ref<TransitionTriggers> GetAnimationTriggers() const { return m_AnimationTriggers; }
    void SetAnimationTriggers(TransitionTriggers* value);
    managed::Ref<UICore::Graphic> GetTargetGraphic() const;
    void SetTargetGraphic(UICore::Graphic* value);
    bool GetInteractable() const { return m_Interactable; }
    void SetInteractable(bool value);
    // The target graphic when it is an image; the setter stores without re-evaluation.
    managed::Ref<UICore::Image> GetImage() const;
    void SetImage(UICore::Image* value);
    managed::Ref<QuarnEngine::Behaviour> GetAnimator();

    bool IsPressedNow();
    // Obsolete form: the payload is ignored.
    bool IsPressedNow(UIEvents::EventDataBase*) { return IsPressedNow(); }
    InteractionState GetCurrentState() const { return m_CurrentState; }
    bool GetPointerInside() const { return m_PointerInside; }
    void SetPointerInside(bool v) { m_PointerInside = v; }
    bool GetPointerDown() const { return m_PointerDown; }
    void SetPointerDown(bool v) { m_PointerDown = v; }
    bool GetSelected() const { return m_Selected; }
    void SetSelected(bool v) { m_Selected = v; }

    // ---- overridable operations
    virtual bool CanInteract() { return m_CanvasGroupsAllow && m_Interactable; }
    virtual void ClearStateInstantly();
    virtual void ApplyState(InteractionState state, bool instant);
    virtual managed::Ref<Selectable> FindLeftNeighbour();
    virtual managed::Ref<Selectable> FindRightNeighbour();
    virtual managed::Ref<Selectable> FindUpNeighbour();
    virtual managed::Ref<Selectable> FindDownNeighbour();
    void OnMove(UIEvents::AxisEventInfo* payload) override;
    void OnPointerDown(UIEvents::PointerEventInfo* payload) override;
    void OnPointerUp(UIEvents::PointerEventInfo* payload) override;
    void OnPointerEnter(UIEvents::PointerEventInfo* payload) override;
    void OnPointerExit(UIEvents::PointerEventInfo* payload) override;
    void OnSelect(UIEvents::EventDataBase* payload) override;
    void OnDeselect(UIEvents::EventDataBase* payload) override;
    virtual void SelectThis();

    // ---- hooks of the component base
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnCanvasGroupChanged() override;
    void OnTransformParentChanged() override;
    void OnDidApplyAnimationProperties() override;

    // ---- the state machine and navigation
    managed::Ref<Selectable> FindNeighbour(const QuarnEngine::Vector3& direction);
    static QuarnEngine::Vector3 EdgePoint(QuarnEngine::RectTransform* rect, QuarnEngine::Vector2 direction);
    void MoveSelectionTo(UIEvents::AxisEventInfo* payload, Selectable* target);
    void EvaluateState(UIEvents::EventDataBase* payload);
    bool IsHighlightedFor(UIEvents::EventDataBase* payload);
    void EvaluateAndApply(UIEvents::EventDataBase* payload);
    void ApplyCurrentState(bool instant);
    void StartTint(const QuarnEngine::Color& color, bool instant);
    void SwapSprite(QuarnEngine::Object* sprite);
    void FireTrigger(managed::String* name);
    // The owner's game object and transform.
    UIEvents::GameObjectRef GetOwnerObject() const;
    managed::Ref<QuarnEngine::Transform> OwnTransform() const;

    // ---- serialized
    Navigation m_Navigation;
    int32_t m_Transition = kTransitionTint;
    TransitionColors m_Colors;
    SpriteState m_SpriteState;
    managed::Ref<TransitionTriggers> m_AnimationTriggers;
    bool m_Interactable = true;
    managed::Ref<UICore::Graphic> m_TargetGraphic;
    // ---- not serialized
    bool m_CanvasGroupsAllow = true;
    InteractionState m_CurrentState = kStateNormal;
    bool m_PointerInside = false;
    bool m_PointerDown = false;
    bool m_Selected = false;
    managed::Ref<managed::List<managed::Ref<QuarnEngine::Component>>> m_CanvasGroupScratch;

    static managed::Ref<SelectableList> s_ActiveSelectables;
};

// Shared helpers of the controls.
struct ControlHelpers
{
    static bool IsAlive(const QuarnEngine::Object* object);
    // "QuarnEngine.UISystemProfilerApi::AddMarker" when the engine has it.
    static void AddProfilerMarker(const char* name, managed::Object* context);
    static float UnscaledDeltaTime();
    // Starts a coroutine on the behaviour; answers the coroutine object (may be null).
    static managed::Ref<managed::Object> StartCoroutine(QuarnEngine::Behaviour* host, managed::Object* routine);
    static void StopCoroutine(QuarnEngine::Behaviour* host, managed::Object* routine);
    // Round to nearest, halves to even.
    static float RoundHalfEven(float value);
    // Clamped to 0..1, NaN (a script's 0/0, a damaged file's value) to 0: a control's fraction
    // stays a number for its listeners and anchors.
    static float Fraction01(float value) { return value > 0 ? (value < 1 ? value : 1.0f) : 0.0f; }
};

// The axis (0 x, 1 y) and reversal of a direction: Rightward 0, Leftward 1, Upward 2,
// Downward 3 for the slider and the scrollbar alike.
struct ControlAxis
{
    static int32_t AxisOf(int32_t direction) { return direction == 0 || direction == 1 ? 0 : 1; }
    static bool Reversed(int32_t direction) { return direction == 1 || direction == 3; }
    static float Get(const QuarnEngine::Vector2& v, int32_t axis) { return axis == 0 ? v.x : v.y; }
    static void Set(QuarnEngine::Vector2& v, int32_t axis, float value) { (axis == 0 ? v.x : v.y) = value; }
};

void RegisterSelectableClasses(managed::Image& image);
} // namespace UIControls
