// Graphs a script can close into cycles or share inputs in, driven from Lua: playing, stopping,
// evaluating and destroying them ends, each row in a process of its own with a time bound.
#include <string>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/bindings/PlayableScript.h"
#include "lua/bind/LuaBindSupport.h"
#include "tests/lua/bind/ChildRun.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaplayablecycletests
{
int ProcessDirectorCommands(lua_State*)
{
    GetDirectorManager().ProcessCommands();
    return 0;
}

class PlayableCycleWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        CreateDirectorManager();
        RegisterPlayableScriptingCalls();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_register(L, "processCommands", &ProcessDirectorCommands);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        GetDirectorManager().ProcessCommands();
        DestroyDirectorManager();
        LuaStateTest::TearDown();
    }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(PlayableCycleWrapperTest, CyclesSharedInputsAndLongChainsEndEveryPass)
{
    struct Shape
    {
        const char* name;
        const char* build; // leaves the output's source in `root`
    };
    const Shape shapes[] = {
        {"self-loop", "root = P.Playable.Create(g, 1)\n"
                      "assert(P.Playable.Connect(g, root, 0, root, 0))\n"},
        {"two-node cycle", "root = P.Playable.Create(g, 1)\n"
                           "local b = P.Playable.Create(g, 1)\n"
                           "assert(P.Playable.Connect(g, b, 0, root, 0))\n"
                           "assert(P.Playable.Connect(g, root, 0, b, 0))\n"},
        {"chain of 200000", "root = P.Playable.Create(g, 1)\n"
                            "local last = root\n"
                            "for i = 1, 200000 do\n"
                            "  local n = P.Playable.Create(g, 1)\n"
                            "  assert(P.Playable.Connect(g, n, 0, last, 0))\n"
                            "  last = n\n"
                            "end\n"},
    };
    const struct
    {
        const char* name;
        const char* run;
    } passes[] = {
        {"Play", "g:Play()\nprocessCommands()\n"},
        {"Stop", "g:Play()\nprocessCommands()\ng:Stop()\nprocessCommands()\n"},
        {"Evaluate", "g:Evaluate(0.1)\n"},
        {"Destroy", "g:Play()\nprocessCommands()\ng:Destroy()\nprocessCommands()\n"},
    };
    for (const Shape& shape : shapes)
        for (const auto& pass : passes)
        {
            SCOPED_TRACE(std::string(shape.name) + ", " + pass.name);
            const std::string chunk = std::string("P = QuarnEngine.Playables\n"
                                                  "g = P.PlayableGraph.Create()\n") +
                                      shape.build +
                                      "local o = P.PlayableOutput.CreateScriptOutput(g, 'o')\n"
                                      "o:SetSourcePlayable(root)\n" +
                                      pass.run + "tell('ended')\n";
            EXPECT_EQ(luabindchild::LastToldInChild(L, chunk), "ended");
        }
}
} // namespace luaplayablecycletests
