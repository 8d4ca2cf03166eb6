// The UI event classes as scripts use them: a Lua function added to an event trigger becomes the
// trigger's listener delegate, and the pointer payload it is called with reads through the
// "QuarnEngine.EventSystems.PointerEventInfo::..." calls. Stand-in classes and calls are
// registered under those names (this program does not link the UI).
#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luauieventwrappertests
{
class StandInTrigger : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInTrigger)
};
class StandInPayload : public managed::Object
{
    MANAGED_OBJECT(StandInPayload)
};
class StandInPointer : public StandInPayload
{
    MANAGED_OBJECT(StandInPointer)
};

managed::Ref<managed::Delegate> g_Listener;
int32_t g_ListenerKind = -1;

void AddListener(managed::Object*, int32_t kind, managed::Object* callback)
{
    g_ListenerKind = kind;
    g_Listener = managed::Ref<managed::Delegate>(dynamic_cast<managed::Delegate*>(callback));
}
int32_t PointerId(managed::Object*)
{
    return 7;
}
void Position(managed::Object*, QuarnEngine::Vector2* out)
{
    *out = QuarnEngine::Vector2(3, 4);
}
bool IsUsed(managed::Object*)
{
    return false;
}

void RegisterStandIns(managed::Image& image)
{
    const char* ns = "QuarnEngine.EventSystems";
    managed::Class* behaviour = QuarnEngine::RegisterBehaviourClass();
    managed::ClassBuilder<StandInTrigger>(image, ns, "EventTrigger").Parent(behaviour);
    managed::ClassBuilder<StandInPayload>(image, ns, "EventDataBase");
    managed::ClassBuilder<StandInPointer>(image, ns, "PointerEventInfo").Parent(StandInPayload::StaticClass());
}

class UIEventWrapperTest : public luastatetest::LuaStateTest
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
        RegisterTypedInternalCall("QuarnEngine.EventSystems.EventTrigger::AddListener", &AddListener);
        RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_pointerId", &PointerId);
        RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_position", &Position);
        RegisterTypedInternalCall("QuarnEngine.EventSystems.EventDataBase::IsUsed", &IsUsed);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        trigger = managed::New<StandInTrigger>();
        trigger->m_CachedPtr = &g_ListenerKind;
        VelmoraLua::LuaBind::PushObject(L, trigger.Get());
        lua_setglobal(L, "trigger");
    }
    void TearDown() override
    {
        g_Listener = nullptr;
        trigger = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<StandInTrigger> trigger;
};
} // namespace luauieventwrappertests

using luauieventwrappertests::UIEventWrapperTest;

TEST_F(UIEventWrapperTest, ALuaFunctionListensToClicksAndReadsThePointer)
{
    namespace t = luauieventwrappertests;
    Run(L, "clicked = 'no' trigger:AddListener(4, function(p) clicked = p.pointerId .. ':' .. p.position.x .. "
           "':' .. tostring(p:IsUsed()) end)");
    EXPECT_EQ(4, t::g_ListenerKind);
    ASSERT_TRUE(t::g_Listener);
    managed::Ref<t::StandInPointer> pointer = managed::New<t::StandInPointer>();
    void* args[1] = {pointer.Get()};
    t::g_Listener->Call(args);
    EXPECT_EQ(Eval("return clicked"), "7:3:false");
}
