#pragma once
// Scrollbar: a selectable holding a value in 0..1 and a handle size in 0..1, optionally snapped
// to a number of steps; dragged by its handle, repeating page steps while the pointer is held
// beside the handle, and driven by the scroll view. It drives the handle's anchors along one
// axis. Main thread only.
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"

namespace UIControls
{
enum ScrollbarDirection : int32_t
{
    kScrollbarRightward = 0,
    kScrollbarLeftward = 1,
    kScrollbarUpward = 2,
    kScrollbarDownward = 3,
};

class Scrollbar : public Selectable,
                  public UIEvents::IBeginDragReceiver,
                  public UIEvents::IDragReceiver,
                  public UIEvents::IDragCandidateReceiver,
                  public UICore::ICanvasRebuildTarget
{
    MANAGED_OBJECT(Scrollbar)
public:
    Scrollbar();

    managed::Ref<QuarnEngine::RectTransform> GetHandleRect() const { return m_HandleRect; }
    void SetHandleRect(QuarnEngine::RectTransform* rect);
    int32_t GetDirection() const { return m_Direction; }
    void SetDirection(int32_t direction);
    // The stored value, snapped when there are more than one step (halves to even).
    float GetValue();
    void SetValue(float value) { ApplyValue(value, true); }
    float GetSize() const { return m_Size; }
    void SetSize(float size);
    int32_t GetNumberOfSteps() const { return m_NumberOfSteps; }
    void SetNumberOfSteps(int32_t steps);
    float GetStepSize();
    void ApplyValue(float value, bool notify);
    void ChangeDirection(int32_t direction, bool includeLayouts);
    managed::Ref<ScrollbarChangedEvent> GetOnValueChanged() const { return m_OnValueChanged; }
    void SetOnValueChanged(ScrollbarChangedEvent* e) { m_OnValueChanged = e; }

    void RefreshReferences();
    void UpdateVisuals();
    void UpdateDrag(UIEvents::PointerEventInfo* payload);
    bool MayDrag(UIEvents::PointerEventInfo* payload);
    // One step of the click repeat (false when it ends).
    bool RepeatStep(UIEvents::PointerEventInfo* payload);
    int32_t Axis() const { return m_Direction == kScrollbarRightward || m_Direction == kScrollbarLeftward ? 0 : 1; }
    bool IsReversed() const { return m_Direction == kScrollbarLeftward || m_Direction == kScrollbarDownward; }

    // ---- events and overrides
    void OnPointerDown(UIEvents::PointerEventInfo* payload) override;
    void OnPointerUp(UIEvents::PointerEventInfo* payload) override;
    void OnBeginDrag(UIEvents::PointerEventInfo* payload) override;
    void OnDrag(UIEvents::PointerEventInfo* payload) override;
    void OnDragCandidate(UIEvents::PointerEventInfo* payload) override;
    void OnMove(UIEvents::AxisEventInfo* payload) override;
    managed::Ref<Selectable> FindLeftNeighbour() override;
    managed::Ref<Selectable> FindRightNeighbour() override;
    managed::Ref<Selectable> FindUpNeighbour() override;
    managed::Ref<Selectable> FindDownNeighbour() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;

    // ---- ICanvasRebuildTarget (nothing to rebuild)
    void Rebuild(UICore::RebuildPhase) override {}
    managed::Ref<QuarnEngine::Transform> GetTransform() override { return OwnTransform(); }
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }

    // ---- serialized
    managed::Ref<QuarnEngine::RectTransform> m_HandleRect;
    int32_t m_Direction = kScrollbarRightward;
    float m_Value = 0;
    float m_Size = 0.2f;
    int32_t m_NumberOfSteps = 0;
    managed::Ref<ScrollbarChangedEvent> m_OnValueChanged;
    // ---- not serialized (the driven-property record has no effect at run time and is not kept)
    managed::Ref<QuarnEngine::RectTransform> m_ContainerRect;
    QuarnEngine::Vector2 m_DragOffset = QuarnEngine::Vector2(0, 0);
    managed::Ref<managed::Object> m_RepeatRoutine;
    bool m_RepeatWhilePressed = false;
};

void RegisterScrollbarClasses(managed::Image& image);
} // namespace UIControls
