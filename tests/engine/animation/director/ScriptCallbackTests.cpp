// Script playable callbacks: the per-class cache with its generation, the eight methods found below
// PlayableBehaviour, and their delivery orders through play, frames, stop and destruction,
// checked per frame of the real player loop.
#include "engine/scripting/ScriptingRuntime.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace ScriptCallbackTests
{
using namespace directortest;

struct Callbacks : DirectorFixture
{
    // A game-time graph whose script output's source is a recorder.
    PlayableGraph* RecorderGraph(Playable** sourceOut, const char* tag = "r")
    {
        ScriptPlayableOutput* output = nullptr;
        PlayableGraph* graph = MakeGraph(&output);
        graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
        Playable* source = AddRecorder(graph, tag);
        output->SetSourcePlayable(source);
        *sourceOut = source;
        manager->ProcessCommands();
        return graph;
    }
};

TEST_F(Callbacks, IndicesFollowTheMethodsFoundBelowPlayableBehaviour)
{
    struct Case
    {
        const char* name;
        managed::Class* klass;
        bool positive;
    };
    const Case cases[] = {
        {"all eight", RecorderClass(), true},
        {"only ProcessFrame", OnlyProcessClass(), true},
        {"inherited from a script base", DerivedRecorderClass(), true},
        {"none (the base's own do not count)", SilentClass(), false},
        {"fields only", FieldsClass(), false},
    };
    for (const Case& c : cases)
    {
        const int16_t index = manager->ResolveScriptCallbacks(c.klass);
        if (c.positive)
        {
            EXPECT_GT(index, 0) << c.name;
            EXPECT_EQ(index & 3, manager->GetCallbackGeneration()) << c.name;
        }
        else
            EXPECT_EQ(index, -1) << c.name;
        EXPECT_EQ(manager->ResolveScriptCallbacks(c.klass), index) << c.name; // cached
    }
    const ScriptCallbackSet& only = manager->GetScriptCallbacks(manager->ResolveScriptCallbacks(OnlyProcessClass()));
    for (int i = 0; i < kScriptCallbackCount; ++i)
        EXPECT_EQ(only.methods[i] != nullptr, i == kScriptProcessFrame) << kScriptCallbackNames[i];
    // Indices that do not name a set answer the empty one.
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(4 * 100 + manager->GetCallbackGeneration()),
                        int16_t(4 + ((manager->GetCallbackGeneration() + 1) & 3))})
        for (int i = 0; i < kScriptCallbackCount; ++i)
            EXPECT_EQ(manager->GetScriptCallbacks(bad).methods[i], nullptr) << bad;
}

TEST_F(Callbacks, PlayFramesStopAndDestroyDeliverInOrder)
{
    Playable* source = nullptr;
    PlayableGraph* graph = RecorderGraph(&source);
    Playable* child = AddRecorder(graph, "c");
    ASSERT_TRUE(Playable::Connect(child, 0, source, -1));
    Take();
    graph->Play();
    Frame();
    EXPECT_EQ(Take(), "r:OnGraphStart r:OnBehaviourPlay c:OnGraphStart c:OnBehaviourPlay "
                      "r:PrepareFrame c:PrepareFrame r:ProcessFrame c:ProcessFrame");
    Frame();
    EXPECT_EQ(Take(), "r:PrepareFrame c:PrepareFrame r:ProcessFrame c:ProcessFrame");
    graph->Stop();
    Frame();
    EXPECT_EQ(Take(), "r:OnBehaviourPause r:OnGraphStop c:OnBehaviourPause c:OnGraphStop");
    Frame();
    EXPECT_EQ(Take(), "");
    PlayableGraph::Destroy(graph->GetHandle());
    Frame();
    EXPECT_EQ(Take(), "r:OnPlayableDestroy c:OnPlayableDestroy");
}

TEST_F(Callbacks, DestroyingAStartedGraphPausesStopsAndDestroys)
{
    Playable* source = nullptr;
    PlayableGraph* graph = RecorderGraph(&source);
    graph->Play();
    Frame();
    Take();
    PlayableGraph::Destroy(graph->GetHandle());
    Frame();
    EXPECT_EQ(Take(), "r:OnBehaviourPause r:OnGraphStop r:OnPlayableDestroy");
}

TEST_F(Callbacks, FirstEvaluationReportsThePlayStateFromUnknown)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    manager->ProcessCommands();
    Playable* playing = AddRecorder(graph, "p");
    Playable* paused = AddRecorder(graph, "q");
    paused->SetPlayState(kPlayStatePaused);
    output->SetSourcePlayable(playing);
    CreateScriptOutput(graph, "second")->SetSourcePlayable(paused);
    Take();
    graph->Evaluate(0.1);
    // Manual evaluation starts the graph; a paused behaviour hears Pause (-1 to 0), no frames.
    EXPECT_EQ(Take(), "p:OnGraphStart p:OnBehaviourPlay p:PrepareFrame q:OnGraphStart q:OnBehaviourPause "
                      "p:ProcessFrame");
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "p:PrepareFrame p:ProcessFrame");
    paused->SetPlayState(kPlayStatePlaying);
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "p:PrepareFrame q:OnBehaviourPlay q:PrepareFrame p:ProcessFrame q:ProcessFrame");
}

TEST_F(Callbacks, FrameInformationCarriesTheStepAndItsFlags)
{
    Playable* source = nullptr;
    PlayableGraph* graph = RecorderGraph(&source);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    manager->ProcessCommands();
    source->wrapMode = kDirectorWrapLoop;
    source->duration = 1.0;
    Recorder* recorder = AsRecorder(source->GetScriptInstance());
    graph->Evaluate(0.75);
    const ScriptFrameInfo& info = recorder->prepareInfo;
    EXPECT_EQ(info.frameId, graph->frameId);
    EXPECT_DOUBLE_EQ(info.delta, 0.75);
    EXPECT_EQ(info.weight, 1.0f);
    EXPECT_EQ(info.effectiveWeight, 1.0f);
    EXPECT_EQ(info.effectiveSpeed, 1.0f);
    EXPECT_EQ(info.flags, kFrameInfoManualEvaluation);
    EXPECT_EQ(recorder->lastHandle, source->GetHandle());
    // The output's ProcessFrame batch walks as a frame update, with the pass's delta.
    EXPECT_EQ(recorder->lastInfo.flags, 0);
    EXPECT_DOUBLE_EQ(recorder->lastInfo.delta, 0.75);
    EXPECT_EQ(recorder->lastInfo.frameId, graph->frameId);
    graph->Evaluate(0.5);
    EXPECT_EQ(info.flags, kFrameInfoManualEvaluation | kFrameInfoLooped);
    source->SetTime(0.1);
    graph->Evaluate(0.5);
    EXPECT_EQ(info.flags, kFrameInfoManualEvaluation | kFrameInfoTimeWasSet);
    source->wrapMode = kDirectorWrapHold;
    source->time = 0.9;
    graph->Evaluate(0.5);
    EXPECT_EQ(info.flags, kFrameInfoManualEvaluation | kFrameInfoReachedDurationHold);
}

TEST_F(Callbacks, ExceptionsAreLoggedAndTheWalkGoesOn)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    Playable* thrower = AddPlayable(graph, NewInstance(ThrowerClass()));
    Playable* after = AddRecorder(graph, "after");
    ASSERT_TRUE(Playable::Connect(after, 0, thrower, -1));
    output->SetSourcePlayable(thrower);
    Take();
    Logged().clear();
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "thrower:PrepareFrame after:OnGraphStart after:OnBehaviourPlay after:PrepareFrame "
                      "after:ProcessFrame");
    bool logged = false;
    for (const LoggedEntry& e : Logged())
        logged = logged || e.message.find("prepare failed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Callbacks, SettingAnInstanceSendsOnPlayableCreate)
{
    PlayableGraph* graph = MakeGraph();
    Playable* playable = AddPlayable(graph);
    ScriptingObjectPtr instance = NewInstance(RecorderClass());
    AsRecorder(instance)->tag = "made";
    playable->SetScriptInstance(instance);
    EXPECT_EQ(Take(), "made:OnPlayableCreate");
    EXPECT_EQ(AsRecorder(instance)->lastHandle, playable->GetHandle());
    EXPECT_EQ(playable->GetScriptInstance(), instance);
    // Without OnPlayableCreate nothing is sent.
    playable->SetScriptInstance(NewInstance(OnlyProcessClass()));
    EXPECT_EQ(Take(), "");
}

TEST_F(Callbacks, AClearedCacheSilencesExistingPlayablesAndNewOnesResolveAfresh)
{
    Playable* old = nullptr;
    PlayableGraph* graph = RecorderGraph(&old, "old");
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    manager->ProcessCommands();
    graph->Evaluate(0.1);
    Take();
    const uint8_t generation = manager->GetCallbackGeneration();
    // The engine's object-unloading event clears the cache.
    EngineCallbacks::Get()[18].Invoke();
    EXPECT_EQ(manager->GetCallbackGeneration(), (generation + 1) & 3);
    Playable* fresh = AddRecorder(graph, "new");
    ASSERT_TRUE(Playable::Connect(fresh, 0, old, -1));
    EXPECT_GT(fresh->callbackIndex, 0);
    EXPECT_EQ(fresh->callbackIndex & 3, manager->GetCallbackGeneration());
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "new:OnGraphStart new:OnBehaviourPlay new:PrepareFrame new:ProcessFrame");
}

TEST_F(Callbacks, PlayablesWithoutCallbacksCostNothing)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    Playable* silent = AddPlayable(graph, NewInstance(SilentClass()));
    output->SetSourcePlayable(silent);
    graph->Evaluate(0.5);
    EXPECT_EQ(silent->callbackIndex, -1);
    EXPECT_DOUBLE_EQ(silent->time, 0.5);
    EXPECT_EQ(Take(), "");
}

// ---- outputs ---------------------------------------------------------------------------------

class AnimationLikeOutput : public PlayableOutput
{
public:
    explicit AnimationLikeOutput(PlayableGraph* graph) : PlayableOutput(graph, 0) {}
    int32_t GetOutputType() override { return kPlayableOutputAnimation; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>&) override {}
    void PostEvaluate() override {}
};

TEST_F(Callbacks, OutputsAcceptSourcesOfTheirKindOrAnyKind)
{
    ScriptPlayableOutput* script = nullptr;
    PlayableGraph* graph = MakeGraph(&script);
    EXPECT_EQ(script->weight, 1.0f);
    EXPECT_EQ(script->sourceInputPort, -1);
    EXPECT_EQ(script->referenceObject, 0);
    EXPECT_EQ(script->source, PlayableHandle::Null());
    EXPECT_EQ(script->target, 0u);
    EXPECT_EQ(script->nameHash, ComputePlayableOutputNameHash("out"));
    EXPECT_EQ(ComputePlayableOutputNameHash(""), 0u);
    AnimationLikeOutput* animation = QUARN_NEW_ALIGNED(AnimationLikeOutput, kMemDirector, 16)(graph);
    graph->AddOutput(animation);
    Playable* any = AddPlayable(graph);
    Playable* animationKind = AddPlayable(graph, nullptr, kPlayableKindAnimation);
    struct Case
    {
        PlayableOutput* output;
        Playable* source;
        bool accepted;
    };
    for (const Case& c : {Case{animation, any, true}, Case{animation, animationKind, true},
                          Case{script, animationKind, false}, Case{script, any, true}})
    {
        c.output->source = PlayableHandle::Null();
        c.output->needsPostEvaluate = 0;
        EXPECT_EQ(c.output->SetSourcePlayable(c.source), c.accepted);
        EXPECT_EQ(c.output->GetSourcePlayable(), c.accepted ? c.source : nullptr);
        EXPECT_EQ(c.output->needsPostEvaluate, c.accepted ? 1 : 0);
    }
    EXPECT_TRUE(script->SetSourcePlayable(nullptr));
    EXPECT_EQ(script->source, PlayableHandle::Null());
}

TEST_F(Callbacks, ScriptOutputPortChoosesWhereTheProcessFrameWalkStarts)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    Playable* source = AddRecorder(graph, "s");
    Playable* in0 = AddRecorder(graph, "i0");
    Playable* in1 = AddRecorder(graph, "i1");
    ASSERT_TRUE(Playable::Connect(in0, 0, source, -1));
    ASSERT_TRUE(Playable::Connect(in1, 0, source, -1));
    output->SetSourcePlayable(source);
    ScriptingObjectPtr data = NewInstance(SilentClass());
    output->SetUserData(data);
    graph->Evaluate(0); // start
    struct Case
    {
        int32_t port;
        const char* walked;
    };
    for (const Case& c : {Case{1, "i1:ProcessFrame"}, Case{5, "s:ProcessFrame i0:ProcessFrame i1:ProcessFrame"},
                          Case{-1, "s:ProcessFrame i0:ProcessFrame i1:ProcessFrame"}, Case{0, "i0:ProcessFrame"}})
    {
        output->SetSourceInputPort(c.port);
        Take();
        dynamic_array<PlayableOutput*> batch(kMemTempAlloc);
        batch.push_back(output);
        ScriptPlayableOutput::ProcessFrameBatch(batch);
        EXPECT_EQ(Take(), c.walked) << c.port;
    }
    EXPECT_EQ(AsRecorder(in0->GetScriptInstance())->lastPlayerData, data);
    // An empty entry at the port skips the output.
    Playable::Disconnect(source, 1);
    output->SetSourceInputPort(1);
    Take();
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "s:PrepareFrame i0:PrepareFrame");
    // A paused playable stops the walk below it.
    output->SetSourceInputPort(-1);
    source->SetPlayState(kPlayStatePaused);
    graph->Evaluate(0.1);
    EXPECT_EQ(Take(), "s:OnBehaviourPause i0:OnBehaviourPause");
}

TEST_F(Callbacks, GraphDestructionReleasesOutputsAndTheirUserData)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    ScriptingObjectPtr data = NewInstance(SilentClass());
    managed::Object* object = static_cast<managed::Object*>(data);
    managed::Ref<managed::Object> keep(object);
    const uint32_t held = object->GetRefCount();
    output->SetUserData(data);
    EXPECT_EQ(object->GetRefCount(), held + 1);
    PlayableOutputHandle handle = output->GetHandle();
    EXPECT_EQ(output->GetUserData(), data);
    PlayableGraph::Destroy(graph->GetHandle());
    manager->ProcessCommands();
    EXPECT_FALSE(IsPlayableOutputHandleValid(handle));
    EXPECT_EQ(object->GetRefCount(), held);
}
} // namespace ScriptCallbackTests
