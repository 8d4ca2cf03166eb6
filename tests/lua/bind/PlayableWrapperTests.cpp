// Playables as scripts build them: plain playables and script outputs as boxed handle values,
// connected and weighted through the playables' checks, the graph's queries and the enums.
#include <string>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/PlayableScript.h"
#include "lua/bind/LuaBindSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaplayablewrappertests
{
class PlayableWrapperTest : public luastatetest::LuaStateTest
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
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        GetDirectorManager().ProcessCommands();
        DestroyDirectorManager();
        LuaStateTest::TearDown();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    PlayableGraphHandle graph()
    {
        lua_getglobal(L, "graph");
        managed::Object* box = VelmoraLua::LuaStack::ToObject(L, -1);
        lua_pop(L, 1);
        return box != nullptr ? *static_cast<const PlayableGraphHandle*>(managed::ValueAddress(box))
                              : PlayableGraphHandle::Null();
    }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(PlayableWrapperTest, ScriptsConnectWeightAndQueryPlayablesAndOutputs)
{
    Run(L, "P = QuarnEngine.Playables\n"
           "graph = P.PlayableGraph.Create()\n"
           "mixer = P.Playable.Create(graph, 2)\n"
           "a = P.Playable.Create(graph)\n"
           "b = P.Playable.Create(graph)\n"
           "okA = P.Playable.Connect(graph, a, 0, mixer, 0)\n"
           "okB = P.Playable.Connect(graph, b, 0, mixer, 1)\n"
           "mixer:SetInputWeight(1, 0.25)\n"
           "mixer:SetDuration(3)\n"
           "mixer:SetTime(1.5)\n"
           "out = P.PlayableOutput.CreateScriptOutput(graph, 'root')\n"
           "out:SetSourcePlayable(mixer)\n"
           "graph:Play()");
    EXPECT_EQ(Eval("return okA and okB"), "true");
    EXPECT_EQ(Eval("return mixer:GetInputCount()"), "2");
    EXPECT_EQ(Eval("return mixer:GetInputWeight(1)"), "0.25");
    EXPECT_EQ(Eval("return mixer:GetDuration()"), "3");
    EXPECT_EQ(Eval("return mixer:GetTime()"), "1.5");
    EXPECT_EQ(Eval("return graph:GetPlayableCount()"), "3");
    EXPECT_EQ(Eval("return graph:GetOutputCount()"), "1");
    EXPECT_EQ(Eval("return graph:GetRootPlayableCount()"), "1");
    EXPECT_EQ(Eval("return graph:GetRootPlayable(0):GetDuration()"), "3");
    EXPECT_EQ(Eval("return graph:GetRootPlayable(5):IsValid()"), "false");
    EXPECT_EQ(Eval("return out:IsValid()"), "true");
    // An index equal to the input count is outside the inputs.
    EXPECT_EQ(Eval("return (pcall(function() return mixer:GetInputWeight(2) end))"), "false");
    EXPECT_EQ(Eval("return P.Playable.Null():IsValid()"), "false");
    EXPECT_EQ(Eval("return P.PlayableOutput.Null():IsValid()"), "false");
    EXPECT_EQ(Eval("return P.DirectorWrapMode.None == P.DirectorWrapMode.None and P.DirectorWrapMode.None ~= "
                   "P.DirectorWrapMode.Loop and P.PlayState.Playing ~= nil and P.DirectorUpdateMode.Manual ~= nil"),
              "true");

    PlayableGraph* native = HandleTarget<PlayableGraph>(graph());
    ASSERT_NE(native, nullptr);
    ASSERT_EQ(native->GetOutputCount(), 1);
    EXPECT_EQ(native->GetOutput(0)->GetOutputType(), kPlayableOutputScript);
    EXPECT_EQ(native->GetOutput(0)->GetSourcePlayable()->GetInputCount(), 2);
    // Once the graph is gone its playables' handles are stale.
    Run(L, "graph:Destroy()");
    GetDirectorManager().ProcessCommands();
    EXPECT_EQ(Eval("return (pcall(function() return mixer:GetTime() end))"), "false");
}
} // namespace luaplayablewrappertests
