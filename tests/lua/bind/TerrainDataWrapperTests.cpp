// The terrain data's wrappers driven from Lua: the limits through the terrain module's own
// internal calls, and the alphamap resolution refusing an object without a live terrain data.
#include <string>
#include "engine/terrain/bindings/TerrainBindings.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaterraindatawrappertests
{
class TerrainDataWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterTerrainScriptingCalls();
        QuarnEngine::RegisterTerrainScriptingClasses();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luaterraindatawrappertests

using luaterraindatawrappertests::TerrainDataWrapperTest;

TEST_F(TerrainDataWrapperTest, ScriptsReadTheLimits)
{
    EXPECT_EQ(Eval("local T = QuarnEngine.TerrainData\n"
                   "return T.Internal_GetMaximumResolution() .. ' ' .. T.Internal_GetMinimumDetailResolutionPerPatch() .. ' ' ..\n"
                   "  T.Internal_GetMaximumDetailResolutionPerPatch() .. ' ' .. T.Internal_GetMaximumDetailPatchCount() .. ' ' ..\n"
                   "  T.Internal_GetMinimumAlphamapResolution() .. ' ' .. T.Internal_GetMaximumAlphamapResolution() .. ' ' ..\n"
                   "  T.Internal_GetMinimumBaseMapResolution() .. ' ' .. T.Internal_GetMaximumBaseMapResolution()"),
              "34816 8 1000 10000 16 2048 16 2048");
    // The per-object call needs a terrain data: called on none it raises.
    EXPECT_EQ(Eval("return (pcall(function() return QuarnEngine.TerrainData.GetAlphamapResolutionInternal(nil) end))"),
              "false");
}
