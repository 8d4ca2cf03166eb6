// Audio playable graphs as scripts build them: the graph, clip and mixer playables and the audio
// output as boxed handle values, wired through the playables' checks into the native graph.
#include <string>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/audio/bindings/AudioPlayableScript.h"
#include "engine/audio/playables/AudioClipPlayable.h"
#include "lua/bind/LuaBindSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luaaudioplayablewrappertests
{
class AudioPlayableWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        // The graph value's calls are the playables' own, as the client registers them.
        RegisterPlayableScriptingCalls();
        CreateDirectorManager();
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
    template <typename T>
    const T* Global(const char* name)
    {
        lua_getglobal(L, name);
        managed::Object* box = VelmoraLua::LuaStack::ToObject(L, -1);
        lua_pop(L, 1);
        return box != nullptr ? static_cast<const T*>(managed::ValueAddress(box)) : nullptr;
    }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(AudioPlayableWrapperTest, ScriptsBuildAGraphOfClipAndMixerPlayablesIntoAnOutput)
{
    Run(L, "graph = QuarnEngine.Playables.PlayableGraph.Create()\n"
           "clip = QuarnEngine.Audio.AudioClipPlayable.Create(graph, nil, true)\n"
           "mixer = QuarnEngine.Audio.AudioMixerPlayable.Create(graph, 1, true)\n"
           "connected = mixer:ConnectInput(0, clip, 0.5)\n"
           "output = QuarnEngine.Audio.AudioPlayableOutput.Create(graph, 'music', nil)\n"
           "output:SetSourcePlayable(mixer)\n"
           "clip.startDelay = 0.75\n"
           "graph:Play()");
    EXPECT_EQ(Eval("return graph:IsValid()"), "true");
    EXPECT_EQ(Eval("return connected"), "true");
    EXPECT_EQ(Eval("return clip:GetLooped()"), "true");
    EXPECT_EQ(Eval("return clip.startDelay"), "0.75");
    EXPECT_EQ(Eval("return clip:IsPlaying()"), "false");
    EXPECT_EQ(Eval("return mixer:GetAutoNormalizeVolumes()"), "true");
    EXPECT_EQ(Eval("return output:GetTarget()"), "nil");

    const PlayableGraphHandle* graph = Global<PlayableGraphHandle>("graph");
    const QuarnEngine::AudioClipPlayableValue* clip = Global<QuarnEngine::AudioClipPlayableValue>("clip");
    const QuarnEngine::AudioMixerPlayableValue* mixer = Global<QuarnEngine::AudioMixerPlayableValue>("mixer");
    const QuarnEngine::AudioPlayableOutputValue* output = Global<QuarnEngine::AudioPlayableOutputValue>("output");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(output, nullptr);
    PlayableGraph* native = HandleTarget<PlayableGraph>(*graph);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetPlayableCount(), 2);
    Playable* mixerNative = HandleTarget<Playable>(mixer->m_Handle);
    ASSERT_NE(mixerNative, nullptr);
    EXPECT_EQ(mixerNative->GetInputPlayable(0), HandleTarget<Playable>(clip->m_Handle));
    EXPECT_EQ(mixerNative->GetInputWeight(0), 0.5f);
    AudioPlayableOutput* outputNative = dynamic_cast<AudioPlayableOutput*>(HandleTarget<PlayableOutput>(output->m_Handle));
    ASSERT_NE(outputNative, nullptr);
    EXPECT_EQ(outputNative->GetSourcePlayable(), mixerNative);
    EXPECT_TRUE(outputNative->NeedsRefresh());
    GetDirectorManager().ProcessCommands();
    EXPECT_TRUE(native->IsPlaying());

    // A negative input count and a destroyed graph raise into the script.
    const std::string negative = Eval("return QuarnEngine.Audio.AudioMixerPlayable.Create(graph, -2, false)");
    EXPECT_NE(negative.find("Playable Input Count cannot be a negative number."), std::string::npos) << negative;
    Run(L, "graph:Destroy()");
    EXPECT_EQ(Eval("return graph:IsValid()"), "false");
    EXPECT_EQ(Eval("return (pcall(QuarnEngine.Audio.AudioClipPlayable.Create, graph, nil, false))"), "false");
}
} // namespace luaaudioplayablewrappertests
