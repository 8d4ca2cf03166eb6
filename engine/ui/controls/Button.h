#pragma once
// Button: a selectable that raises its click event when clicked with the left button or
// submitted; a submit also shows the pressed look for one fade duration. Main thread only.
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Selectable.h"

namespace UIControls
{
class Button : public Selectable, public UIEvents::IPointerClickReceiver, public UIEvents::ISubmitReceiver
{
    MANAGED_OBJECT(Button)
public:
    Button();
    managed::Ref<ClickEvent> GetOnClick() const { return m_OnClick; }
    void SetOnClick(ClickEvent* value) { m_OnClick = value; }
    // When active and interactable: the profiler marker, then the click event.
    void Press();
    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
    void OnSubmit(UIEvents::EventDataBase* payload) override;

    // ---- serialized
    managed::Ref<ClickEvent> m_OnClick;
};

void RegisterButtonClasses(managed::Image& image);
} // namespace UIControls
