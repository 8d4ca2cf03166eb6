#pragma once
// The controls tests' world: the UI event tests' world (fixed 200 x 100 screen, overlay canvases
// with a graphic raycaster, an event system fed by a scripted input) with the controls' classes
// as scripts, and listeners that count the controls' events.
#include <string>
#include <vector>
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/controls/Toggle.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace controlstest
{
void EnsureControlsStarted();

// What the listeners saw: "click", "toggle:<name>:<0|1>", "value:<number>".
std::vector<std::string>& Heard();
std::string HeardText();

// Static managed methods that record into Heard() (delegates for the events' AddListener).
managed::Ref<managed::Delegate> ClickListener();
managed::Ref<managed::Delegate> BoolListener(const char* name);
managed::Ref<managed::Delegate> FloatListener();
// Records "pos:<x>,<y>".
managed::Ref<managed::Delegate> PositionListener();

class ControlsWorld : public eventstest::EventsWorld
{
public:
    ControlsWorld();
    ~ControlsWorld();
    // A control of the class on a plain graphic (its target graphic) centred at (x, y).
    template <typename T>
    T* MakeControl(const char* name, GameObject* parent, float x, float y, float w, float h, GameObject** out = nullptr)
    {
        GameObject* go = MakeGraphic(name, parent, x, y, w, h);
        if (out != nullptr)
            *out = go;
        return Add<T>(go);
    }
    // The first graphic of an object.
    static managed::Ref<UICore::Graphic> GraphicOf(GameObject* go);
    // The renderer colour of a graphic's object.
    static QuarnEngine::Color RendererColor(GameObject* go);
    // A left-button pointer payload of the active system with the press target given.
    managed::Ref<UIEvents::PointerEventInfo> Pointer(GameObject* pressTarget = nullptr,
                                                     UIEvents::PointerButton button = UIEvents::PointerButton::Left);
};
} // namespace controlstest
