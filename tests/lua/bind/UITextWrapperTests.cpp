// The text, input field and drop-down members as scripts use them: the wrappers of the
// "QuarnEngine.UI.dll" classes reach the "QuarnEngine.UI.Text::...", "...InputField::..." and
// "...Dropdown::..." internal calls, over stand-in classes and calls registered under those
// names (this program does not link the UI).
#include <string>
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/api/Behaviour.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luauitextwrappertests
{
class StandInText : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInText)
};
class StandInField : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInField)
};
class StandInDropdown : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInDropdown)
};

std::u16string g_Text = u"title";
std::u16string g_Value = u"42";
int32_t g_Limit = 0;
int32_t g_Choice = 0;
int32_t g_Options = 0;
bool g_Focused = false;

managed::String* GetString(const std::u16string& s)
{
    return managed::KeepLocal(managed::String::NewUTF16(s.data(), int32_t(s.size())));
}
managed::String* GetText(managed::Object*)
{
    return GetString(g_Text);
}
void SetText(managed::Object*, managed::String* v)
{
    g_Text = v != nullptr ? std::u16string(managed::ViewOf(v)) : std::u16string();
}
managed::String* GetValue(managed::Object*)
{
    return GetString(g_Value);
}
int32_t GetLimit(managed::Object*)
{
    return g_Limit;
}
void SetLimit(managed::Object*, int32_t v)
{
    g_Limit = v < 0 ? 0 : v;
}
void Activate(managed::Object*)
{
    g_Focused = true;
}
bool GetFocused(managed::Object*)
{
    return g_Focused;
}
int32_t GetChoice(managed::Object*)
{
    return g_Choice;
}
void SetChoice(managed::Object*, int32_t v)
{
    g_Choice = v;
}
void AddOption(managed::Object*, managed::String*)
{
    ++g_Options;
}
int32_t OptionCount(managed::Object*)
{
    return g_Options;
}

void RegisterStandIns(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterBehaviourClass();
    managed::Class* clippable = image.FindClass("QuarnEngine.UI", "ClippableGraphic");
    if (clippable == nullptr)
    {
        managed::Class* graphic = managed::CreateClass(&image, "QuarnEngine.UI", "Graphic");
        graphic->parent = behaviour;
        clippable = managed::CreateClass(&image, "QuarnEngine.UI", "ClippableGraphic");
        clippable->parent = graphic;
    }
    managed::ClassBuilder<StandInText>(image, "QuarnEngine.UI", "Text").Parent(clippable);
    managed::ClassBuilder<StandInField>(image, "QuarnEngine.UI", "InputField").Parent(behaviour);
    managed::ClassBuilder<StandInDropdown>(image, "QuarnEngine.UI", "Dropdown").Parent(behaviour);
}

class UITextWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        static bool once = [] {
            managed::AddAssemblyRegistration("QuarnEngine.UI.dll", &RegisterStandIns);
            managed::OpenAssembly("QuarnEngine.UI.dll");
            return true;
        }();
        (void)once;
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.UI.Text::get_text", &GetText);
        RegisterTypedInternalCall("QuarnEngine.UI.Text::set_text", &SetText);
        RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_text", &GetValue);
        RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_characterLimit", &GetLimit);
        RegisterTypedInternalCall("QuarnEngine.UI.InputField::set_characterLimit", &SetLimit);
        RegisterTypedInternalCall("QuarnEngine.UI.InputField::ActivateInputField", &Activate);
        RegisterTypedInternalCall("QuarnEngine.UI.InputField::get_isFocused", &GetFocused);
        RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::get_value", &GetChoice);
        RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::set_value", &SetChoice);
        RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::AddOption", &AddOption);
        RegisterTypedInternalCall("QuarnEngine.UI.Dropdown::get_optionCount", &OptionCount);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        text = managed::New<StandInText>();
        text->m_CachedPtr = &g_Text;
        VelmoraLua::LuaBind::PushObject(L, text.Get());
        lua_setglobal(L, "label");
        field = managed::New<StandInField>();
        field->m_CachedPtr = &g_Value;
        VelmoraLua::LuaBind::PushObject(L, field.Get());
        lua_setglobal(L, "field");
        dropdown = managed::New<StandInDropdown>();
        dropdown->m_CachedPtr = &g_Choice;
        VelmoraLua::LuaBind::PushObject(L, dropdown.Get());
        lua_setglobal(L, "dropdown");
    }
    void TearDown() override
    {
        text = nullptr;
        field = nullptr;
        dropdown = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<StandInText> text;
    managed::Ref<StandInField> field;
    managed::Ref<StandInDropdown> dropdown;
};
} // namespace luauitextwrappertests

using luauitextwrappertests::UITextWrapperTest;

TEST_F(UITextWrapperTest, AScriptReadsTheFieldsValueAndSetsTextLimitAndChoice)
{
    EXPECT_EQ(Eval("return field.text"), "42");
    Run(L, "label.text = 'Entered: ' .. field.text");
    EXPECT_EQ(Eval("return label.text"), "Entered: 42");
    Run(L, "field.characterLimit = -3");
    EXPECT_EQ(Eval("return field.characterLimit"), "0");
    Run(L, "field:ActivateInputField()");
    EXPECT_EQ(Eval("return tostring(field.isFocused)"), "true");
    Run(L, "dropdown:AddOption('one') dropdown:AddOption('two') dropdown.value = 1");
    EXPECT_EQ(Eval("return dropdown.optionCount .. ',' .. dropdown.value"), "2,1");
}

namespace luauitextwrappertests
{
lua_State* g_FrameState = nullptr;
int g_FrameErrors = 0;
// The frame's script update, as the game's bootstrap calls its kept Lua function each frame.
void CallOnFrame()
{
    lua_getglobal(g_FrameState, "OnFrame");
    if (lua_pcall(g_FrameState, 0, 0, 0) != 0)
    {
        ++g_FrameErrors;
        lua_pop(g_FrameState, 1);
    }
}
} // namespace luauitextwrappertests

// A script reading a long text a hundred times a frame, for hundreds of frames run through the
// player loop with the runtime's slot guard: every read is a new string handed out by the call,
// and the frame lets go of them all, so the locals and the managed heap stay where they were.
TEST_F(UITextWrapperTest, ReadingTextEveryFrameLeavesTheLocalsAndHeapFlat)
{
    namespace t = luauitextwrappertests;
    t::g_Text = std::u16string(1000, u'x');
    Run(L, "function OnFrame() for i = 1, 100 do local s = label.text; assert(#s == 1000) end end");
    const PlayerLoopCallbacksRecord savedSlots = PlayerLoopCallbacks;
    const PlayerLoopSlotGuard savedGuard = GetPlayerLoopSlotGuard();
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    PlayerLoopCallbacks[kScriptUpdate] = &t::CallOnFrame;
    InstallPlayerLoopSlotGuard();
    t::g_FrameState = L;
    t::g_FrameErrors = 0;
    for (int i = 0; i < 10; ++i)
        PlayerLoop();
    const size_t locals = managed::GetLocalObjectCount();
    const int64_t heap = managed::GetHeapUsedBytes();
    for (int i = 0; i < 300; ++i)
        PlayerLoop();
    const int64_t grown = managed::GetHeapUsedBytes() - heap;
    const size_t localsAfter = managed::GetLocalObjectCount();
    PlayerLoopCallbacks = savedSlots;
    SetPlayerLoopSlotGuard(savedGuard);
    t::g_Text = u"title";
    EXPECT_EQ(t::g_FrameErrors, 0);
    EXPECT_EQ(localsAfter, locals) << "what the frames parked was let go";
    EXPECT_LT(grown, 256 * 1024) << "managed heap grew";
}
