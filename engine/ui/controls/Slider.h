#pragma once
// Slider: a selectable holding a value between a minimum and a maximum (optionally whole
// numbers), shown by a fill rectangle (or a filled image) and a handle whose anchors it drives
// along one axis, changed by pointer press, drag and navigation moves. Main thread only.
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"

namespace QuarnEngine
{
class Camera;
}

namespace UIControls
{
enum SliderDirection : int32_t
{
    kSliderRightward = 0,
    kSliderLeftward = 1,
    kSliderUpward = 2,
    kSliderDownward = 3,
};

class Slider : public Selectable,
               public UIEvents::IDragReceiver,
               public UIEvents::IDragCandidateReceiver,
               public UICore::ICanvasRebuildTarget
{
    MANAGED_OBJECT(Slider)
public:
    Slider();

    managed::Ref<QuarnEngine::RectTransform> GetFillRect() const { return m_FillRect; }
    void SetFillRect(QuarnEngine::RectTransform* rect);
    managed::Ref<QuarnEngine::RectTransform> GetHandleRect() const { return m_HandleRect; }
    void SetHandleRect(QuarnEngine::RectTransform* rect);
    int32_t GetDirection() const { return m_Direction; }
    void SetDirection(int32_t direction);
    float GetMinValue() const { return m_MinValue; }
    void SetMinValue(float value);
    float GetMaxValue() const { return m_MaxValue; }
    void SetMaxValue(float value);
    bool GetWholeNumbers() const { return m_WholeNumbers; }
    void SetWholeNumbers(bool value);
    virtual float GetValue();
    virtual void SetValue(float value);
    virtual void ApplyValue(float value, bool notify);
    float GetNormalizedValue();
    void SetNormalizedValue(float t);
    float GetStepSize();
    void ChangeDirection(int32_t direction, bool includeLayouts);
    managed::Ref<SliderChangedEvent> GetOnValueChanged() const { return m_OnValueChanged; }
    void SetOnValueChanged(SliderChangedEvent* e) { m_OnValueChanged = e; }

    float ClampValue(float value);
    void RefreshReferences();
    void UpdateVisuals();
    void UpdateDrag(UIEvents::PointerEventInfo* payload, QuarnEngine::Camera* camera);
    bool MayDrag(UIEvents::PointerEventInfo* payload);
    int32_t Axis() const { return ControlAxis::AxisOf(m_Direction); }
    bool IsReversed() const { return ControlAxis::Reversed(m_Direction); }

    // ---- events and overrides
    void OnPointerDown(UIEvents::PointerEventInfo* payload) override;
    void OnDrag(UIEvents::PointerEventInfo* payload) override;
    void OnDragCandidate(UIEvents::PointerEventInfo* payload) override;
    void OnMove(UIEvents::AxisEventInfo* payload) override;
    managed::Ref<Selectable> FindLeftNeighbour() override;
    managed::Ref<Selectable> FindRightNeighbour() override;
    managed::Ref<Selectable> FindUpNeighbour() override;
    managed::Ref<Selectable> FindDownNeighbour() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDidApplyAnimationProperties() override;
    void OnRectTransformDimensionsChange() override;

    // ---- ICanvasRebuildTarget (nothing to rebuild)
    void Rebuild(UICore::RebuildPhase) override {}
    managed::Ref<QuarnEngine::Transform> GetTransform() override { return OwnTransform(); }
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }

    // ---- serialized
    managed::Ref<QuarnEngine::RectTransform> m_FillRect;
    managed::Ref<QuarnEngine::RectTransform> m_HandleRect;
    int32_t m_Direction = kSliderRightward;
    float m_MinValue = 0;
    float m_MaxValue = 1;
    bool m_WholeNumbers = false;
    float m_Value = 0;
    managed::Ref<SliderChangedEvent> m_OnValueChanged;
    // ---- not serialized (the driven-property record has no effect at run time and is not kept)
    managed::Ref<UICore::Image> m_FillImage;
    managed::Ref<QuarnEngine::Transform> m_FillTransform;
    managed::Ref<QuarnEngine::RectTransform> m_FillContainerRect;
    managed::Ref<QuarnEngine::Transform> m_HandleTransform;
    managed::Ref<QuarnEngine::RectTransform> m_HandleContainerRect;
    QuarnEngine::Vector2 m_DragOffset = QuarnEngine::Vector2(0, 0);
};

void RegisterSliderClasses(managed::Image& image);
} // namespace UIControls
