// The layout components and the game's safe-area adapter as scripts use them: the wrappers reach
// the "QuarnEngine.UI.<class>::..." and "Velmora.Game.SafeAreaAdapter::..." internal calls, over
// stand-in classes and calls registered under those names (this program links neither).
#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luauilayoutwrappertests
{
class StandInGroup : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInGroup)
};
class StandInScaler : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInScaler)
};
class StandInAdapter : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInAdapter)
};

float g_Spacing = 0;
QuarnEngine::Vector2 g_Reference(800, 600);
int g_Applied = 0;
managed::Ref<StandInAdapter> g_Adapter;

float GetSpacing(managed::Object*) { return g_Spacing; }
void SetSpacing(managed::Object*, float v) { g_Spacing = v; }
void GetReference(managed::Object*, QuarnEngine::Vector2* out) { *out = g_Reference; }
void SetReference(managed::Object*, const QuarnEngine::Vector2* v) { g_Reference = *v; }
void Apply(managed::Object* self)
{
    if (self == g_Adapter.Get())
        ++g_Applied;
}
managed::Object* GetOrAdd(managed::Object*) { return g_Adapter.Get(); }

void RegisterStandIns()
{
    static bool done = [] {
        managed::Class* behaviour = QuarnEngine::RegisterBehaviourClass();
        managed::Image& ui = *managed::GetOrCreateImage("QuarnEngine.UI.dll");
        managed::Class* base = ui.FindClass("QuarnEngine.UI", "LayoutGroup");
        if (base == nullptr)
        {
            base = managed::CreateClass(&ui, "QuarnEngine.UI", "LayoutGroup");
            base->parent = behaviour;
        }
        managed::Class* linear = ui.FindClass("QuarnEngine.UI", "LinearLayoutGroup");
        if (linear == nullptr)
        {
            linear = managed::CreateClass(&ui, "QuarnEngine.UI", "LinearLayoutGroup");
            linear->parent = base;
        }
        managed::ClassBuilder<StandInGroup>(ui, "QuarnEngine.UI", "VerticalLayoutGroup").Parent(linear);
        managed::ClassBuilder<StandInScaler>(ui, "QuarnEngine.UI", "CanvasScaler").Parent(behaviour);
        managed::Image& game = *managed::GetOrCreateImage("VelmoraGame.dll");
        managed::ClassBuilder<StandInAdapter>(game, "Velmora.Game", "SafeAreaAdapter").Parent(behaviour);
        return true;
    }();
    (void)done;
}

class UILayoutWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterStandIns();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::get_spacing", &GetSpacing);
        RegisterTypedInternalCall("QuarnEngine.UI.LinearLayoutGroup::set_spacing", &SetSpacing);
        RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::INTERNAL_get_referenceResolution", &GetReference);
        RegisterTypedInternalCall("QuarnEngine.UI.CanvasScaler::INTERNAL_set_referenceResolution", &SetReference);
        RegisterTypedInternalCall("Velmora.Game.SafeAreaAdapter::Apply", &Apply);
        RegisterTypedInternalCall("Velmora.Game.SafeAreaAdapter::GetOrAdd", &GetOrAdd);
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        group = managed::New<StandInGroup>();
        group->m_CachedPtr = &g_Spacing;
        VelmoraLua::LuaBind::PushObject(L, group.Get());
        lua_setglobal(L, "group");
        scaler = managed::New<StandInScaler>();
        scaler->m_CachedPtr = &g_Reference;
        VelmoraLua::LuaBind::PushObject(L, scaler.Get());
        lua_setglobal(L, "scaler");
        g_Adapter = managed::New<StandInAdapter>();
        g_Adapter->m_CachedPtr = &g_Applied;
        g_Applied = 0;
    }
    void TearDown() override
    {
        group = nullptr;
        scaler = nullptr;
        g_Adapter = nullptr;
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<StandInGroup> group;
    managed::Ref<StandInScaler> scaler;
};
} // namespace luauilayoutwrappertests

using luauilayoutwrappertests::UILayoutWrapperTest;

TEST_F(UILayoutWrapperTest, AScriptSetsSpacingAndReferenceAndAppliesTheSafeArea)
{
    Run(L, "group.spacing = 6.5");
    EXPECT_EQ(Eval("return group.spacing"), "6.5");
    Run(L, "scaler.referenceResolution = Vector2.New(1136, 640)");
    EXPECT_EQ(Eval("local r = scaler.referenceResolution return r.x .. 'x' .. r.y"), "1136x640");
    Run(L, "local a = Velmora.Game.SafeAreaAdapter.GetOrAdd(nil) a:Apply()");
    EXPECT_EQ(1, luauilayoutwrappertests::g_Applied);
}
