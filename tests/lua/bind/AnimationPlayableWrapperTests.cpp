// Animation playables and curves as scripts use them: a mixer of clip playables feeding an
// animation output, built from Lua through the boxed handle values; the two-key curves.
#include <string>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "lua/bind/LuaBindSupport.h"
#include "platform/managed/Class.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaanimationplayablewrappertests
{
class AnimationPlayableWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        CreateDirectorManager();
        RegisterPlayableScriptingCalls();
        RegisterAnimationPlayableScriptingCalls();
        QuarnEngine::Animations::RegisterAnimationPlayableValueClasses();
        QuarnEngine::RegisterAnimationCurveBindings();
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        if (image->FindClass("QuarnEngine", "AnimationCurve") == nullptr)
            QuarnEngine::RegisterAnimationCurve(*image);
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
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(AnimationPlayableWrapperTest, AMixerOfClipPlayablesFeedsAnAnimationOutput)
{
    Run(L, "A = QuarnEngine.Animations\n"
           "graph = QuarnEngine.Playables.PlayableGraph.Create()\n"
           "idle = A.AnimationClipPlayable.Create(graph, nil)\n"
           "spin = A.AnimationClipPlayable.Create(graph, nil)\n"
           "mixer = A.AnimationMixerPlayable.Create(graph, 2)\n"
           "okIdle = mixer:ConnectInput(0, idle, 0.75)\n"
           "okSpin = mixer:ConnectInput(1, spin, 0.25)\n"
           "out = A.AnimationPlayableOutput.Create(graph, 'anim', nil)\n"
           "out:SetSourcePlayable(mixer)\n"
           "graph:Play()");
    EXPECT_EQ(Eval("return okIdle and okSpin"), "true");
    EXPECT_EQ(Eval("return idle:GetAnimationClip()"), "nil");
    EXPECT_EQ(Eval("return out:GetTarget()"), "nil");
    EXPECT_EQ(Eval("return graph:GetOutputCount()"), "1");
    // An input outside the mixer's two raises.
    EXPECT_EQ(Eval("return (pcall(function() mixer:SetInputWeight(2, 1) end))"), "false");

    lua_getglobal(L, "out");
    managed::Object* box = VelmoraLua::LuaStack::ToObject(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(box, nullptr);
    const auto* output = static_cast<const QuarnEngine::Animations::AnimationPlayableOutput*>(managed::ValueAddress(box));
    AnimationPlayableOutput* native = dynamic_cast<AnimationPlayableOutput*>(HandleTarget<PlayableOutput>(output->m_Handle));
    ASSERT_NE(native, nullptr);
    Playable* source = native->GetSourcePlayable();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetInputCount(), 2);
    EXPECT_FLOAT_EQ(source->GetInputWeight(0), 0.75f);
}

// Scripts construct "ExposedReference`1" over an object type through System.Type, as the engine
// does; a non-generic type refuses with the runtime's error.
TEST_F(AnimationPlayableWrapperTest, ScriptsMakeExposedReferenceTypes)
{
    QuarnEngine::Playables::RegisterPlayableDirectorScriptingClasses();
    EXPECT_EQ(Eval("local def = System.Type.GetType('QuarnEngine.ExposedReference`1')\n"
                   "local made = def:MakeGenericType(System.Type.GetType('QuarnEngine.Object'))\n"
                   "return made.Name .. '|' .. made:GetGenericTypeDefinition().FullName .. '|' .. "
                   "tostring(made.FullName:find('QuarnEngine.Object', 1, true) ~= nil)"),
              "ExposedReference`1|QuarnEngine.ExposedReference`1|true");
    EXPECT_EQ(Eval("local def = System.Type.GetType('QuarnEngine.ExposedReference`1')\n"
                   "local o = System.Type.GetType('QuarnEngine.Object')\n"
                   "return def:MakeGenericType(o).FullName == def:MakeGenericType(o).FullName"),
              "true");
    EXPECT_EQ(Eval("local ok, e = pcall(function() return System.Type.GetType('System.String'):MakeGenericType("
                   "System.Type.GetType('System.String')) end)\n"
                   "return tostring(ok) .. ' ' .. tostring(tostring(e):find('GenericTypeDefinition', 1, true) ~= nil)"),
              "false true");
}

TEST_F(AnimationPlayableWrapperTest, TwoKeyCurves)
{
    EXPECT_EQ(Eval("return QuarnEngine.AnimationCurve.Linear(0, 0, 2, 1):Evaluate(1)"), "0.5");
    EXPECT_EQ(Eval("return QuarnEngine.AnimationCurve.FlatEnds(0, 0, 1, 1):Evaluate(0.5)"), "0.5");
    EXPECT_EQ(Eval("return QuarnEngine.AnimationCurve.Linear(0, 0, 2, 1).length"), "2");
}
TEST_F(AnimationPlayableWrapperTest, CurveTextRoundTripsAndMalformedTextGivesNil)
{
    Run(L, "H = VelmoraRuntime.AnimatorHelper\n"
           "text = H.CurveToText(QuarnEngine.AnimationCurve.Linear(0, 0, 2, 1))\n"
           "back = H.CurveFromText(text)");
    EXPECT_EQ(Eval("local n = 0 for _ in string.gmatch(text, '[^,]+') do n = n + 1 end return n"), "13");
    EXPECT_EQ(Eval("return back:Evaluate(1)"), "0.5");
    EXPECT_EQ(Eval("return back.length"), "2");
    // A key count the parts cannot hold, a non-number, too few parts.
    EXPECT_EQ(Eval("return H.CurveFromText('0,0,99999999,0,0,0,0,0')"), "nil");
    EXPECT_EQ(Eval("return H.CurveFromText('0,0,1,0,x,0,0,0')"), "nil");
    EXPECT_EQ(Eval("return H.CurveFromText('0,0')"), "nil");
    // The dispatcher's component forms need a component.
    EXPECT_EQ(Eval("return (pcall(function() VelmoraRuntime.AnimatorEventDispatcher.WaitEvent(nil, 'x') end))"),
              "false");
}
} // namespace luaanimationplayablewrappertests
