// RemoteSettings.Updated as scripts see it: a Lua handler added with `+` runs on the main thread
// once a new "prefs" section has been stored, not for a section the store refuses, and no more
// after `-`.
#include <string>
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/connect/RemoteSettingsStore.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaremotesettingstests
{
using QuarnEngine::Connect::RemoteSettingsStore;

// What the connect client queues when its store changed.
void NotifyJob(void*)
{
    QuarnEngine::Connect::NotifyRemoteSettingsUpdated();
}

class RemoteSettingsWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterRemoteSettingsBindings();
        // The engine lists its assemblies at start-up; this program has no engine start-up.
        if (FindScriptingClass("QuarnEngine.dll", "QuarnEngine", "RemoteSettings") == nullptr)
            ScriptingAddLoadedImage(managed::GetOrCreateImage("QuarnEngine.dll"));
        CreateBackgroundWorker();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        store.SetUpdatedCallback(&NotifyJob);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    // A configuration section as the cloud handler hands it over, then the next frame's
    // main-thread callbacks.
    void Deliver(const char* key, const char* text)
    {
        JSONReadTransfer reader(text, 0, kMemTempAlloc, false);
        RemoteSettingsStore::OnPrefs(&store, key, reader);
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
    }
    RemoteSettingsStore store;
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(RemoteSettingsWrapperTest, LuaHandlersRunOnEachStoredPrefsSectionUntilRemoved)
{
    EXPECT_EQ(Eval("hits = 0 seen = {} "
                   "onUpdate = function() hits = hits + 1 end "
                   "other = function() seen[#seen + 1] = hits end "
                   "local rs = QuarnEngine.RemoteSettings "
                   "rs.Updated = rs.Updated + onUpdate "
                   "rs.Updated = rs.Updated + other "
                   "return hits"),
              "0");
    Deliver("prefs", "{\"prefs\":{\"lives\":3,\"name\":\"x\"}}");
    EXPECT_EQ(Eval("return hits .. ' ' .. #seen .. ' ' .. seen[1]"), "1 1 1") << "both handlers, in order";
    EXPECT_EQ(store.GetInt("lives", 0), 3);
    // Sections the store refuses leave the settings alone and tell nobody.
    Deliver("prefs", "{\"prefs\":[1,2]}");
    Deliver("connect", "{\"prefs\":{\"lives\":4}}");
    EXPECT_EQ(Eval("return hits"), "1");
    Deliver("prefs", "{\"prefs\":{}}");
    EXPECT_EQ(Eval("return hits"), "2");
    EXPECT_EQ(Eval("local rs = QuarnEngine.RemoteSettings "
                   "rs.Updated = rs.Updated - onUpdate rs.Updated = rs.Updated - other return hits"),
              "2");
    Deliver("prefs", "{\"prefs\":{\"lives\":5}}");
    EXPECT_EQ(Eval("return hits .. ' ' .. #seen"), "2 2");
    // Only an event operand (`Updated + f`, `Updated - f`) can be assigned.
    std::string error = Eval("QuarnEngine.RemoteSettings.Updated = 5");
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
}
} // namespace luaremotesettingstests
