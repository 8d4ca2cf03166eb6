// The UI controls as scripts use them: a Lua function given to a button's AddClickListener or a
// slider's AddValueListener becomes the listener delegate handed to the control's internal call,
// and the slider's value property goes through its calls. Stand-in classes and calls are
// registered under the controls' names (this program does not link the UI).
#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luauicontrolwrappertests
{
class StandInSelectable : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInSelectable)
};
class StandInButton : public StandInSelectable
{
    MANAGED_OBJECT(StandInButton)
};
class StandInSlider : public StandInSelectable
{
    MANAGED_OBJECT(StandInSlider)
};

managed::Ref<managed::Delegate> g_Click;
managed::Ref<managed::Delegate> g_Value;
float g_SliderValue = 0;

void AddClick(managed::Object*, managed::Object* callback)
{
    g_Click = managed::Ref<managed::Delegate>(dynamic_cast<managed::Delegate*>(callback));
}
void AddValue(managed::Object*, managed::Object* callback)
{
    g_Value = managed::Ref<managed::Delegate>(dynamic_cast<managed::Delegate*>(callback));
}
float GetValue(managed::Object*)
{
    return g_SliderValue;
}
void SetValue(managed::Object*, float v)
{
    g_SliderValue = v;
}

// Made in the UI assembly's image directly (another test of this program may have opened it).
void RegisterStandIns()
{
    static bool made = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.UI.dll");
        managed::Class* behaviour = QuarnEngine::RegisterBehaviourClass();
        if (image.FindClass("QuarnEngine.UI", "Selectable") == nullptr)
            managed::ClassBuilder<StandInSelectable>(image, "QuarnEngine.UI", "Selectable").Parent(behaviour);
        if (image.FindClass("QuarnEngine.UI", "Button") == nullptr)
            managed::ClassBuilder<StandInButton>(image, "QuarnEngine.UI", "Button")
                .Parent(StandInSelectable::StaticClass());
        if (image.FindClass("QuarnEngine.UI", "Slider") == nullptr)
            managed::ClassBuilder<StandInSlider>(image, "QuarnEngine.UI", "Slider")
                .Parent(StandInSelectable::StaticClass());
        return true;
    }();
    (void)made;
}

class UIControlWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterStandIns();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.UI.Button::AddClickListener", &AddClick);
        RegisterTypedInternalCall("QuarnEngine.UI.Slider::AddValueListener", &AddValue);
        RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_value", &GetValue);
        RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_value", &SetValue);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        button = managed::New<StandInButton>();
        button->m_CachedPtr = &g_SliderValue;
        slider = managed::New<StandInSlider>();
        slider->m_CachedPtr = &g_SliderValue;
        VelmoraLua::LuaBind::PushObject(L, button.Get());
        lua_setglobal(L, "button");
        VelmoraLua::LuaBind::PushObject(L, slider.Get());
        lua_setglobal(L, "slider");
    }
    void TearDown() override
    {
        g_Click = nullptr;
        g_Value = nullptr;
        button = nullptr;
        slider = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<StandInButton> button;
    managed::Ref<StandInSlider> slider;
};
} // namespace luauicontrolwrappertests

using luauicontrolwrappertests::UIControlWrapperTest;

TEST_F(UIControlWrapperTest, LuaFunctionsListenToClicksAndValues)
{
    namespace t = luauicontrolwrappertests;
    Run(L, "clicks = 0 button:AddClickListener(function() clicks = clicks + 1 end)");
    ASSERT_TRUE(t::g_Click);
    t::g_Click->Call(nullptr);
    t::g_Click->Call(nullptr);
    EXPECT_EQ(Eval("return clicks"), "2");

    Run(L, "last = -1 slider:AddValueListener(function(v) last = v end) slider.value = 0.25");
    EXPECT_EQ(0.25f, t::g_SliderValue);
    ASSERT_TRUE(t::g_Value);
    float v = 0.75f;
    void* args[1] = {&v};
    t::g_Value->Call(args);
    EXPECT_EQ(Eval("return last"), "0.75");
    EXPECT_EQ(Eval("return slider.value"), "0.25");
}
