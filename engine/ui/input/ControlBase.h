#pragma once
// The base the input field and the drop-down build on: the interactive controls' Selectable.
// Until the controls library is part of the build this is a minimal stand-in with the members
// they override and call (interaction test, selection and press receivers, the state display,
// selecting itself); each does what a plain Selectable does when it has no transition to show.
#include <cstdint>
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"

namespace managed
{
class Image;
}

namespace UICore
{
class ControlBase : public UIComponentBase,
                       public UIEvents::ISelectReceiver,
                       public UIEvents::IDeselectReceiver,
                       public UIEvents::IPointerDownReceiver
{
    MANAGED_OBJECT(ControlBase)
public:
    // Interaction states (Normal 0, Highlighted 1, Pressed 2, Disabled 3).
    virtual bool CanInteract() { return m_Interactable; }
    bool GetInteractable() const { return m_Interactable; }
    void SetInteractable(bool value) { m_Interactable = value; }
    void OnSelect(UIEvents::EventDataBase*) override { m_Selected = true; }
    void OnDeselect(UIEvents::EventDataBase*) override { m_Selected = false; }
    void OnPointerDown(UIEvents::PointerEventInfo*) override { m_PointerDown = true; }
    virtual void ApplyState(int32_t state, bool instant)
    {
        (void)instant;
        m_ShownState = state;
    }

    // The active event system selects this control's game object.
    virtual void SelectThis();

    bool m_Interactable = true;
    bool m_Selected = false;
    bool m_PointerDown = false;
    int32_t m_ShownState = 0;
};

void RegisterControlBaseClass(managed::Image& image);
} // namespace UICore
