// The script utility's camera-zoom reset and effect limit called from Lua through the generated
// wrappers, reaching the follow camera above the main camera and the effect triggers' loads.
#include <gtest/gtest.h>
#include "engine/graphics/camera/Camera.h"
#include "framework/animation/EffectControl.h"
#include "game/ScriptUtility.h"
#include "game/world/GameCamera.h"
#include "platform/tween/Tween.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/EffectTriggers.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/ActorTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace scriptutilityreachtests
{
using actortestsupport::Triggers;
using VelmoraGame::EffectTrigger;

// Loads that stay pending while `g_Hold` is set (the fake pool's answers otherwise).
bool g_Hold = false;
int g_LoadCalls = 0;
managed::Enumerator HoldWhileSet()
{
    while (g_Hold)
        co_yield managed::Ref<managed::Object>();
}

class ScriptUtilityReachTest : public actortestsupport::ActorFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The two calls of the utility's class the wrappers reach (the rest of it needs the
        // bootstrap's world).
        static const bool once = [] {
            managed::RegisterTypedInternalCall("Velmora.Game.ScriptUtility::ResetCameraZoom",
                                               &VelmoraGame::ScriptUtility::ResetCameraZoom);
            managed::RegisterTypedInternalCall("Velmora.Game.ScriptUtility::SetEffectLimit",
                                               &VelmoraGame::ScriptUtility::SetEffectLimit);
            return true;
        }();
        (void)once;
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(luastatetest::S(luastatetest::ScriptsFolder().c_str()).Get());
        try
        {
            state->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state.Get()));
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        EffectTrigger::MaxConcurrent = 0;
        g_Hold = false;
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
    }
    void Run(const char* chunk) { ASSERT_EQ(luabindtest::Eval(L, (std::string(chunk) + " return 'ok'").c_str()), "ok") << chunk; }

    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

// The main camera's own object or one of its parents carries the follow camera: its extra field
// of view goes back to 0 and the camera shows the placement's. With the main camera inactive, or
// with a follow camera elsewhere, nothing changes.
TEST_F(ScriptUtilityReachTest, ResetCameraZoomClearsTheFollowCameraAboveTheMainCamera)
{
    GameObject* rig = Make("rig");
    GameObject* lens = Make("lens", Vector3f(0, 0, 0), rig);
    GameObject* elsewhere = Make("elsewhere");
    ::Camera* camera = AddCamera(lens, true);
    auto* gc = Add<VelmoraGame::GameCamera>(rig);
    auto* other = Add<VelmoraGame::GameCamera>(elsewhere);
    gc->followTransforms = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 1);
    managed::Ref<VelmoraGame::CameraTransform> only = managed::New<VelmoraGame::CameraTransform>();
    only->fieldOfView = 40.0f;
    gc->followTransforms->SetRef(0, only.Get());
    gc->autoResetFov = false;
    other->autoResetFov = false;
    Frames(12);
    gc->SetAdditionFov(12.0f);
    other->SetAdditionFov(7.0f);
    EXPECT_NEAR(52.0f, camera->GetFov(), 1e-4f);

    lens->Deactivate();
    Run("Velmora.Game.ScriptUtility.ResetCameraZoom()");
    EXPECT_EQ(12.0f, gc->GetAdditionFov()) << "the main camera is not active";

    lens->Activate();
    Run("Velmora.Game.ScriptUtility.ResetCameraZoom()");
    EXPECT_EQ(0.0f, gc->GetAdditionFov());
    EXPECT_NEAR(40.0f, camera->GetFov(), 1e-4f);
    EXPECT_EQ(7.0f, other->GetAdditionFov()) << "a follow camera away from the main camera stays";
}

// With a limit of 2 the third spawn waits for a free load slot and starts when one of the first
// two has its answer; a limit below 1 lifts it again.
TEST_F(ScriptUtilityReachTest, TheEffectLimitHoldsSpawnsBeyondItUntilALoadEnds)
{
    UseFakePool();
    std::vector<VelmoraRuntime::EffectControl*> made;
    prefabs["spark"] = [this, &made] {
        GameObject* go = Make("Spark");
        made.push_back(Add<VelmoraRuntime::EffectControl>(go));
        return go;
    };
    static VelmoraGame::ActorPoolServices held;
    held = VelmoraGame::GetActorPoolServices();
    static VelmoraGame::ActorPoolRequest (*fakeLoad)(const VelmoraRuntime::AssetID&) = nullptr;
    fakeLoad = held.load;
    held.load = [](const VelmoraRuntime::AssetID& id) {
        ++g_LoadCalls;
        VelmoraGame::ActorPoolRequest r = fakeLoad(id);
        managed::Ref<managed::IEnumerator> wait = HoldWhileSet();
        r.wait = managed::Ref<managed::Object>(wait.Get());
        return r;
    };
    VelmoraGame::SetActorPoolServices(&held);
    g_LoadCalls = 0;

    managed::Ref<EffectTrigger> t = managed::New<EffectTrigger>();
    t->eventName = managed::String::NewUTF8("Hit");
    t->effect = actortestsupport::Id("spark");
    MakeActor([&](VelmoraGame::ActorTriggerSet& s) { s.effects = Triggers(EffectTrigger::StaticClass(), {t.Get()}); });

    Run("Velmora.Game.ScriptUtility.SetEffectLimit(2)");
    EXPECT_EQ(2, EffectTrigger::MaxConcurrent);
    g_Hold = true;
    Raise("Hit");
    Raise("Hit");
    Raise("Hit");
    Frames(3);
    EXPECT_EQ(2, g_LoadCalls) << "the third spawn waits for a slot";
    EXPECT_EQ(2, EffectTrigger::RunningLoads());
    g_Hold = false;
    Frames(3);
    EXPECT_EQ(3, g_LoadCalls);
    EXPECT_EQ(0, EffectTrigger::RunningLoads());
    EXPECT_EQ(3u, made.size());
    EXPECT_EQ(3, t->ActiveCount());

    Run("Velmora.Game.ScriptUtility.SetEffectLimit(0)");
    g_Hold = true;
    for (int i = 0; i < 4; ++i)
        Raise("Hit");
    Frames(1);
    EXPECT_EQ(7, g_LoadCalls) << "no limit";
    g_Hold = false;
    Frames(3);
    EXPECT_EQ(0, EffectTrigger::RunningLoads());
}
} // namespace scriptutilityreachtests
