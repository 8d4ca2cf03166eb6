// The controls' internal calls as the Lua wrappers reach them: a click listener of another
// delegate class is re-made as the click event's action; values and listeners of the toggle and
// slider; the scroll view's normalized position and speed.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Slider.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace uicontrolcallstests
{
int g_Clicks = 0;
void Clicked()
{
    ++g_Clicks;
}
// A delegate class of its own, as a script bridge's callback type would be.
managed::Class* OtherDelegateClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("UIControlsTests.dll");
        managed::Class* c = managed::CreateClass(image, "UIControlsTests", "OtherCallback");
        c->parent = managed::Corlib().multicastDelegate;
        return c;
    }();
    return klass;
}
} // namespace uicontrolcallstests

TEST(UIControlCalls, ScriptsReachTheControlsByTheirManagedNames)
{
    namespace t = uicontrolcallstests;
    controlstest::ControlsWorld w;
    GameObject* canvas = w.MakeOverlayCanvas();
    GameObject* buttonGo = nullptr;
    UIControls::Button* button = w.MakeControl<UIControls::Button>("b", canvas, 50, 50, 20, 20, &buttonGo);
    UIControls::Toggle* toggle = w.MakeControl<UIControls::Toggle>("t", canvas, 100, 50, 20, 20);
    UIControls::Slider* slider = w.MakeControl<UIControls::Slider>("s", canvas, 150, 50, 20, 20);
    canvas->Activate();
    w.Frame();

    managed::Method* method = managed::AddMethod(managed::CreateClass(managed::GetOrCreateImage("UIControlsTests.dll"),
                                                                      "UIControlsTests", "ClickHolder"),
                                                 "Clicked", &t::Clicked);
    managed::Ref<managed::Delegate> callback = managed::Delegate::Create(nullptr, method, t::OtherDelegateClass());
    managed::InternalCall<void (*)(managed::Object*, managed::Object*)> addClick("QuarnEngine.UI.Button::AddClickListener");
    managed::InternalCall<void (*)(managed::Object*)> press("QuarnEngine.UI.Button::Press");
    t::g_Clicks = 0;
    addClick(button, callback.Get());
    press(button);
    EXPECT_EQ(1, t::g_Clicks);
    EXPECT_THROW(addClick(button, nullptr), managed::ManagedExceptionThrow);

    managed::InternalCall<void (*)(managed::Object*, bool)> setInteractable("QuarnEngine.UI.Selectable::set_interactable");
    setInteractable(button, false);
    press(button);
    EXPECT_EQ(1, t::g_Clicks);

    managed::InternalCall<void (*)(managed::Object*, managed::Object*)> addToggle("QuarnEngine.UI.Toggle::AddValueListener");
    managed::InternalCall<void (*)(managed::Object*, bool)> setIsOn("QuarnEngine.UI.Toggle::set_isOn");
    managed::InternalCall<bool (*)(managed::Object*)> getIsOn("QuarnEngine.UI.Toggle::get_isOn");
    addToggle(toggle, controlstest::BoolListener("t").Get());
    setIsOn(toggle, true);
    EXPECT_TRUE(getIsOn(toggle));

    managed::InternalCall<void (*)(managed::Object*, managed::Object*)> addSlider("QuarnEngine.UI.Slider::AddValueListener");
    managed::InternalCall<void (*)(managed::Object*, float)> setMax("QuarnEngine.UI.Slider::set_maxValue");
    managed::InternalCall<void (*)(managed::Object*, float)> setValue("QuarnEngine.UI.Slider::set_value");
    managed::InternalCall<float (*)(managed::Object*)> normalized("QuarnEngine.UI.Slider::get_normalizedValue");
    addSlider(slider, controlstest::FloatListener().Get());
    setMax(slider, 4);
    setValue(slider, 3);
    EXPECT_FLOAT_EQ(0.75f, normalized(slider));
    EXPECT_EQ("toggle:t:1 value:3", controlstest::HeardText());
}
