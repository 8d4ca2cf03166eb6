#pragma once
// Toggle: an on/off selectable with a check-mark graphic that fades in and out, an optional
// group and a value event carrying the new state. ToggleGroup keeps its registered toggles
// mutually exclusive, optionally allowing all of them off. Main thread only.
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"

namespace UIControls
{
class ToggleGroup;

enum ToggleEffect : int32_t
{
    kToggleSnap = 0,
    kToggleFade = 1,
};

class Toggle : public Selectable,
               public UIEvents::IPointerClickReceiver,
               public UIEvents::ISubmitReceiver,
               public UICore::ICanvasRebuildTarget
{
    MANAGED_OBJECT(Toggle)
public:
    Toggle();

    managed::Ref<ToggleGroup> GetGroup() const { return m_Group; }
    void SetGroup(ToggleGroup* group);
    void JoinGroup(ToggleGroup* group, bool storeMember);
    bool GetIsOn() const { return m_IsOn; }
    // Both public setter forms: the value applied with notification.
    void SetIsOn(bool value) { ApplyValue(value, true); }
    void ApplyValue(bool value, bool notify);
    void PlayEffect(bool instant);
    void FlipValue();
    managed::Ref<ToggleChangedEvent> GetOnValueChanged() const { return m_OnValueChanged; }

    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
    void OnSubmit(UIEvents::EventDataBase* payload) override;

    // ---- hooks
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void OnDidApplyAnimationProperties() override;

    // ---- ICanvasRebuildTarget (nothing to rebuild)
    void Rebuild(UICore::RebuildPhase) override {}
    managed::Ref<QuarnEngine::Transform> GetTransform() override { return OwnTransform(); }
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }

    // ---- serialized
    int32_t m_Effect = kToggleFade;
    managed::Ref<UICore::Graphic> m_Checkmark;
    managed::Ref<ToggleGroup> m_Group;
    managed::Ref<ToggleChangedEvent> m_OnValueChanged;
    bool m_IsOn = false;
};

class ToggleGroup : public UICore::UIComponentBase
{
    MANAGED_OBJECT(ToggleGroup)
public:
    typedef managed::List<managed::Ref<Toggle>> ToggleList;
    ToggleGroup();

    bool GetAllowSwitchOff() const { return m_AllowSwitchOff; }
    void SetAllowSwitchOff(bool value) { m_AllowSwitchOff = value; }
    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    // A toggle that is not registered raises ArgumentException before any toggle changes.
    void NotifyToggleOn(Toggle* toggle);
    bool AnyTogglesOn();
    // The registered toggles that are on, in list order.
    managed::Ref<ToggleList> GetActiveToggles();
    void SetAllTogglesOff();
    int32_t ToggleCount() const { return m_Toggles->Count(); }

    // ---- serialized
    bool m_AllowSwitchOff = false;
    managed::Ref<ToggleList> m_Toggles;
};

void RegisterToggleClasses(managed::Image& image);
} // namespace UIControls
