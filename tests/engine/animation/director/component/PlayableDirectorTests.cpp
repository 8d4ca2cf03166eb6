// The director component through real player-loop frames: a test playable asset whose playable
// is a script playable with a recording behaviour, the play controls, wrap modes, bindings,
// exposed references, the scripting calls and the stored form.
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/director/component/PlayableDirectorModule.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/animation/timeline/CombinedAssetBehaviour.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/animation/module/ModuleTestSupport.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace playabledirectortests
{
using timelinetest::Calls;
using timelinetest::LogContains;
using timelinetest::Take;

class RecordingBehaviour : public QuarnEngine::Playables::PlayableBehaviour
{
    MANAGED_OBJECT(RecordingBehaviour)
public:
    void OnGraphStart(PlayableHandle) { Calls().push_back("start"); }
    void OnBehaviourPlay(PlayableHandle, ScriptFrameInfo) { Calls().push_back("play"); }
    void PrepareFrame(PlayableHandle, ScriptFrameInfo) { Calls().push_back("prepare"); }
};

enum AssetMode
{
    kScriptPlayable = 0,
    kNullPlayable = 1,
    kWithAnimationOutput = 2,
};

class DirectorTestAsset : public QuarnEngine::Playables::PlayableAsset
{
    MANAGED_OBJECT(DirectorTestAsset)
public:
    static inline int mode = kScriptPlayable;
    static inline double duration = 0.25;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object*) override
    {
        if (mode == kNullPlayable)
            return PlayableHandle::Null();
        managed::Ref<RecordingBehaviour> behaviour = managed::New<RecordingBehaviour>();
        PlayableHandle handle = QuarnEngine::Playables::PlayableOps::CreateScript(graph, behaviour.Get(), 0);
        if (mode == kWithAnimationOutput)
        {
            AnimationPlayableOutput* output = CreateAnimationOutput(HandleTarget<PlayableGraph>(graph), "anim");
            output->SetReferenceObject(static_cast<::Object*>(ScriptingObjectGetCachedPtr(this)));
        }
        return handle;
    }
    double GetDuration() override { return duration; }
};

// An asset that overrides only CreatePlayable, counting its calls.
class CountingAsset : public QuarnEngine::Playables::PlayableAsset
{
    MANAGED_OBJECT(CountingAsset)
public:
    static inline int created = 0;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object*) override
    {
        ++created;
        return QuarnEngine::Playables::PlayableOps::Create(graph, 0);
    }
};

// A combined asset and behaviour that overrides nothing.
class PlainCombined : public QuarnEngine::Timeline::CombinedAssetBehaviour
{
    MANAGED_OBJECT(PlainCombined)
};

void RegisterTestClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::Playables::RegisterPlayableScriptingClasses();
    managed::Class* asset = QuarnEngine::Playables::RegisterPlayableAssetClass();
    managed::ClassBuilder<RecordingBehaviour>(image, "Tests", "RecordingBehaviour")
        .Parent(behaviour)
        .Method("OnGraphStart", &RecordingBehaviour::OnGraphStart)
        .Method("OnBehaviourPlay", &RecordingBehaviour::OnBehaviourPlay)
        .Method("PrepareFrame", &RecordingBehaviour::PrepareFrame);
    managed::ClassBuilder<DirectorTestAsset>(image, "Tests", "DirectorTestAsset").Parent(asset);
    managed::ClassBuilder<CountingAsset>(image, "Tests", "CountingAsset").Parent(asset);
    managed::Class* combined = managed::OpenAssembly("QuarnEngine.Timeline.dll")
                                   ->image.FindClass("QuarnEngine.Timeline", "CombinedAssetBehaviour");
    managed::ClassBuilder<PlainCombined>(image, "Tests", "PlainCombined").Parent(combined);
}

void BeforeStart()
{
    RegisterAnimatorClass();
    RegisterPlayableDirectorClass();
    RegisterPlayableDirectorScriptingCalls();
    managed::AddAssemblyRegistration("Tests.dll", &RegisterTestClasses);
}

class DirectorFixture : public timelinetest::TimelineFixture
{
public:
    static void SetUpTestSuite()
    {
        timelinetest::beforeStart = &BeforeStart;
        timelinetest::EnsureStarted();
        static bool once = [] {
            CreateManagedScriptForClass(DirectorTestAsset::StaticClass());
            CreateManagedScriptForClass(PlainCombined::StaticClass());
            CreateManagedScriptForClass(CountingAsset::StaticClass());
            InitializePlayableDirectorClass();
            InstallPlayableDirectorHooks();
            GetMessageHandler().ResolveCallbacks();
            return true;
        }();
        (void)once;
    }

protected:
    DirectorFixture()
    {
        DirectorTestAsset::mode = kScriptPlayable;
        DirectorTestAsset::duration = 0.25;
    }

    managed::Ref<DirectorTestAsset> NewAsset()
    {
        managed::Ref<DirectorTestAsset> asset = managed::DynamicCast<DirectorTestAsset>(
            QuarnEngine::Timeline::CreateScriptableObject(DirectorTestAsset::StaticClass()));
        EXPECT_TRUE(asset);
        DestroyLater(asset.Get());
        return asset;
    }
    static Object* Native(managed::Object* object) { return static_cast<Object*>(ScriptingObjectGetCachedPtr(object)); }

    // A director on a new game object, disabled while its asset is set, then enabled.
    PlayableDirector* NewDirector(managed::Object* asset, int32_t initialState = 1, int32_t wrapMode = 2)
    {
        GameObject* go = CreateGameObjectWithComponents("director", "Transform", "PlayableDirector", nullptr);
        DestroyLater(static_cast<managed::Object*>(GetScriptingWrapperForObject(go)));
        PlayableDirector* director = go->QueryComponent<PlayableDirector>();
        director->SetEnabled(false);
        director->m_InitialState = initialState;
        director->playOnEnable = initialState;
        director->SetWrapMode(wrapMode);
        director->SetPlayableAsset(asset != nullptr ? Native(asset) : nullptr);
        director->SetEnabled(true);
        return director;
    }
    static Playable* Root(PlayableDirector* director) { return HandleTarget<Playable>(director->rootPlayable); }
};

TEST_F(DirectorFixture, PlaysOnEnableDeliversCallbacksAndClearsAfterTheDurationWithWrapNone)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    PlayableDirector* director = NewDirector(asset.Get());
    ASSERT_TRUE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->GetPlayState(), kDirectorPlaying);
    ASSERT_NE(Root(director), nullptr);
    EXPECT_EQ(Root(director)->duration, 0.25);
    EXPECT_EQ(Root(director)->wrapMode, 2);
    Frame(0.1);
    const std::string first = Take();
    EXPECT_NE(first.find("start"), std::string::npos) << first;
    EXPECT_NE(first.find("play"), std::string::npos) << first;
    EXPECT_NE(first.find("prepare"), std::string::npos) << first;
    for (int i = 0; i < 2; ++i)
    {
        Frame(0.1);
        EXPECT_NE(Take().find("prepare"), std::string::npos);
        EXPECT_TRUE(IsPlayableGraphHandleValid(director->graph));
    }
    // The root reaches its duration on this frame; the finish check clears the graph on it or the next.
    Frame(0.1);
    Frame(0.1);
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->graph.version, 69);
    EXPECT_EQ(director->rootPlayable.version, 10);
    EXPECT_EQ(director->GetPlayState(), kDirectorPaused);
    EXPECT_EQ(director->GetTime(), 0.0);
}

TEST_F(DirectorFixture, HoldAndLoopKeepPlayingPastTheDuration)
{
    for (int32_t wrap : {0, 1})
    {
        managed::Ref<DirectorTestAsset> asset = NewAsset();
        PlayableDirector* director = NewDirector(asset.Get(), 1, wrap);
        for (int i = 0; i < 6; ++i)
            Frame(0.1);
        EXPECT_TRUE(IsPlayableGraphHandleValid(director->graph)) << wrap;
        EXPECT_EQ(director->GetPlayState(), kDirectorPlaying) << wrap;
        director->Stop();
    }
}

TEST_F(DirectorFixture, InitialStatePausedWaitsForPlayAndStopPauseResumeEvaluate)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    DirectorTestAsset::duration = 10.0;
    PlayableDirector* director = NewDirector(asset.Get(), 0);
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->graph.version, 0);
    director->SetInitialTime(0.05);
    director->Play();
    ASSERT_TRUE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->GetTime(), 0.05);
    // The first step keeps the time just set; the next one moves on.
    Frame(0.1);
    Frame(0.1);
    const double played = director->GetTime();
    EXPECT_GT(played, 0.05);

    // Pause keeps the graph and its time.
    director->Pause();
    EXPECT_TRUE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->playOnEnable, 0);
    Frame(0.1);
    EXPECT_EQ(director->GetTime(), played);
    EXPECT_EQ(director->GetPlayState(), kDirectorPaused);
    director->Resume();
    EXPECT_EQ(director->playOnEnable, 1);
    Frame(0.1);
    EXPECT_EQ(director->GetPlayState(), kDirectorPlaying);

    // Stop drops the graph and goes back to the initial time and state.
    director->Stop();
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->GetTime(), 0.05);
    EXPECT_EQ(director->playOnEnable, 0);

    // Evaluate on a stopped director instantiates and plays it.
    Take();
    director->Evaluate();
    EXPECT_TRUE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->playOnEnable, 1);
    EXPECT_NE(Take().find("prepare"), std::string::npos);

    // Disabling remembers the time and the play state; enabling plays again from there.
    Frame(0.05);
    director->SetEnabled(false);
    EXPECT_EQ(director->GetPlayState(), kDirectorPaused);
    const double kept = director->time;
    director->SetEnabled(true);
    EXPECT_EQ(director->GetTime(), kept);
    EXPECT_EQ(director->GetPlayState(), kDirectorPlaying);
}

TEST_F(DirectorFixture, DeactivationRemembersTheTimeAndDestructionResets)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    DirectorTestAsset::duration = 10.0;
    PlayableDirector* director = NewDirector(asset.Get(), 1, 0);
    director->SetInitialTime(0.5);
    director->Stop();
    director->Play();
    Frame(0.1);
    Frame(0.1);
    const double played = director->GetTime();
    EXPECT_GT(played, 0.5);
    // A plain deactivation drops the graph but keeps the time and that it played.
    director->Deactivate(kNormalDeactivate);
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->time, played);
    EXPECT_EQ(director->playOnEnable, 1);
    // The operations that destroy go back to the initial time and state.
    director->Play();
    director->m_InitialState = 0;
    director->Deactivate(kWillDestroySingleComponentDeactivate);
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->time, 0.5);
    EXPECT_EQ(director->playOnEnable, 0);
    // Loading resets the time and the play-on-enable state from the stored ones.
    director->time = 3.0;
    director->PostLoad(0);
    EXPECT_EQ(director->time, 0.5);
    EXPECT_EQ(director->playOnEnable, 0);
}

TEST_F(DirectorFixture, NullPlayableIsLoggedAndRootOutputRules)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    DirectorTestAsset::mode = kNullPlayable;
    PlayableDirector* director = NewDirector(asset.Get());
    EXPECT_TRUE(LogContains("PlayableAsset returned a null Playable on Instantiate"));
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_EQ(director->graph.version, 69);

    // Without outputs of its own the graph gets a script output "root" fed by the root playable.
    DirectorTestAsset::mode = kScriptPlayable;
    director->Play();
    PlayableGraph* graph = director->GetGraph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->GetOutputCount(), 1);
    PlayableOutput* output = graph->GetOutput(0);
    EXPECT_EQ(output->GetOutputType(), kPlayableOutputScript);
    EXPECT_EQ(output->GetReferenceObject(), Native(asset.Get())->GetInstanceID());
    EXPECT_EQ(output->GetSourcePlayable(), Root(director));
    EXPECT_EQ(output->GetSourceInputPort(), -1);
    EXPECT_TRUE(graph->GetResolver() == GetScriptingWrapperForObject(director));

    // An asset that makes its own output gets no "root" one.
    director->Stop();
    DirectorTestAsset::mode = kWithAnimationOutput;
    director->Play();
    ASSERT_NE(director->GetGraph(), nullptr);
    ASSERT_EQ(director->GetGraph()->GetOutputCount(), 1);
    EXPECT_EQ(director->GetGraph()->GetOutput(0)->GetOutputType(), kPlayableOutputAnimation);
}

TEST_F(DirectorFixture, GenericBindingsBindAnimatorsToTheTracksOutputs)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    DirectorTestAsset::mode = kWithAnimationOutput;
    PlayableDirector* director = NewDirector(asset.Get());
    Object* track = Native(asset.Get());
    AnimationPlayableOutput* output = static_cast<AnimationPlayableOutput*>(director->GetGraph()->GetOutput(0));
    EXPECT_EQ(output->GetTarget(), nullptr);

    // A null value stores the key with 0.
    director->SetGenericBinding(track, nullptr);
    EXPECT_TRUE(director->HasGenericBinding(track));
    EXPECT_EQ(director->GetGenericBinding(track), nullptr);
    director->SetGenericBinding(nullptr, track);
    EXPECT_EQ(director->m_SceneBindings.size(), 1u);

    GameObject* rig = CreateGameObjectWithComponents("rig", "Transform", "Animator", nullptr);
    DestroyLater(static_cast<managed::Object*>(GetScriptingWrapperForObject(rig)));
    Animator* animator = rig->QueryComponent<Animator>();
    director->SetGenericBinding(track, rig);
    EXPECT_EQ(director->m_SceneBindings.size(), 1u);
    EXPECT_EQ(director->GetGenericBinding(track), rig);
    EXPECT_EQ(output->GetTarget(), static_cast<AnimationOutputTarget*>(animator));
    // The Animator itself binds the same way.
    director->SetGenericBinding(track, animator);
    EXPECT_EQ(output->GetTarget(), static_cast<AnimationOutputTarget*>(animator));
    // Clearing the graph releases the target.
    director->Stop();
    EXPECT_EQ(director->GetGraph(), nullptr);
}

TEST_F(DirectorFixture, ExposedReferencesAreASortedTable)
{
    PlayableDirector* director = NewDirector(nullptr);
    managed::Ref<DirectorTestAsset> a = NewAsset();
    managed::Ref<DirectorTestAsset> b = NewAsset();
    for (int32_t id : {7, 3, 5})
        director->SetReferenceValue(id, Native(a.Get()));
    director->SetReferenceValue(5, Native(b.Get()));
    ASSERT_EQ(director->m_ExposedReferences.m_References.size(), 3u);
    EXPECT_EQ(director->m_ExposedReferences.m_References[0].id, 3);
    EXPECT_EQ(director->m_ExposedReferences.m_References[2].id, 7);
    struct Case
    {
        int32_t id;
        bool found;
        Object* object;
    };
    const Case cases[] = {{3, true, Native(a.Get())}, {5, true, Native(b.Get())}, {4, false, nullptr}, {9, false, nullptr}};
    for (const Case& c : cases)
    {
        bool found = !c.found;
        EXPECT_EQ(director->GetReferenceValue(c.id, found), c.object) << c.id;
        EXPECT_EQ(found, c.found) << c.id;
    }
    director->ClearReferenceValue(3);
    director->ClearReferenceValue(4);
    bool found = true;
    EXPECT_EQ(director->GetReferenceValue(3, found), nullptr);
    EXPECT_FALSE(found);
    // A stored object that is gone answers null, found.
    director->SetReferenceValue(11, nullptr);
    EXPECT_EQ(director->GetReferenceValue(11, found), nullptr);
    EXPECT_TRUE(found);
}

TEST_F(DirectorFixture, ScriptingCallsOfTheManagedClass)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    PlayableDirector* director = NewDirector(asset.Get(), 0);
    managed::Ref<QuarnEngine::Playables::PlayableDirector> wrapper = managed::DynamicCast<QuarnEngine::Playables::PlayableDirector>(
        managed::Ref<managed::Object>(static_cast<managed::Object*>(GetScriptingWrapperForObject(director))));
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->GetTime(), 0.0);
    wrapper->SetInitialTime(4.0);
    EXPECT_EQ(wrapper->GetTime(), 4.0);
    EXPECT_EQ(wrapper->GetInitialTime(), 4.0);
    EXPECT_EQ(wrapper->GetDuration(), 0.25);
    EXPECT_EQ(wrapper->GetPlayableGraph().version, 0);
    EXPECT_TRUE(wrapper->GetPlayableAsset() == asset.Get());
    wrapper->SetExtrapolationMode(1);
    EXPECT_EQ(wrapper->GetExtrapolationMode(), 1);
    wrapper->SetTimeUpdateMode(3);
    EXPECT_EQ(wrapper->GetTimeUpdateMode(), 3);
    wrapper->Play();
    EXPECT_TRUE(IsPlayableGraphHandleValid(wrapper->GetPlayableGraph()));
    EXPECT_EQ(HandleTarget<PlayableGraph>(wrapper->GetPlayableGraph())->GetTimeUpdateMode(), 3);
    EXPECT_EQ(wrapper->GetState(), 1);
    wrapper->SetTime(0.1);
    EXPECT_EQ(Root(director)->GetTime(), 0.1);
    // A manual graph of a director that is not manual any more counts as paused.
    wrapper->SetTimeUpdateMode(1);
    EXPECT_EQ(wrapper->GetState(), 0);
    wrapper->Stop();

    QuarnEngine::PropertyName key{12};
    bool valid = false;
    wrapper->SetReferenceValue(key, asset.Get());
    EXPECT_TRUE(wrapper->GetReferenceValue(key, valid) == asset.Get());
    EXPECT_TRUE(valid);
    wrapper->ClearReferenceValue(key);
    EXPECT_EQ(wrapper->GetReferenceValue(key, valid), nullptr);
    EXPECT_FALSE(valid);
    wrapper->SetGenericBinding(asset.Get(), nullptr);
    EXPECT_TRUE(wrapper->HasGenericBinding(asset.Get()));
    EXPECT_EQ(wrapper->GetGenericBinding(asset.Get()), nullptr);
    wrapper->SetPlayableAsset(nullptr);
    EXPECT_EQ(wrapper->GetPlayableAsset(), nullptr);
    EXPECT_EQ(wrapper->GetDuration(), 0.0);

    // A wrapper without its native director raises NullReferenceException with an empty message.
    managed::Ref<QuarnEngine::Playables::PlayableDirector> empty = managed::New<QuarnEngine::Playables::PlayableDirector>();
    try
    {
        empty->Play();
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_STREQ(e.exception->GetClass()->name, "NullReferenceException");
        EXPECT_TRUE(!e.exception->m_Message || e.exception->m_Message->GetLength() == 0);
    }
}

// The stored form's class of an exposed reference: one constructed value class per argument, of
// the engine's generic definition, with the name and default as its fields.
TEST_F(DirectorFixture, ExposedReferenceClassesAreConstructedOncePerArgument)
{
    managed::Class* objectClass = QuarnEngine::RegisterObjectClass();
    managed::Class* assetClass = DirectorTestAsset::StaticClass();
    managed::Class* a = QuarnEngine::ExposedReferenceClass(assetClass);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(QuarnEngine::ExposedReferenceClass(assetClass), a);
    managed::Class* o = QuarnEngine::ExposedReferenceClass(objectClass);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o, a);
    EXPECT_EQ(QuarnEngine::ExposedReferenceClass(nullptr), nullptr);
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* definition = engine->FindClass("QuarnEngine", "ExposedReference`1");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(definition->IsGeneric());
    EXPECT_EQ(a->genericDefinition, definition);
    EXPECT_EQ(a->image, engine);
    EXPECT_TRUE(a->IsValueType());
    EXPECT_EQ(a->typeCode, managed::kTypeGenericInst);
    const managed::Class* args[1] = {assetClass};
    EXPECT_EQ(managed::FindGenericInstance(definition, args, 1), a);
    ASSERT_EQ(a->fields.size(), 2u);
    EXPECT_STREQ(a->fields[0]->name, "exposedName");
    EXPECT_STREQ(a->fields[1]->name, "defaultValue");
    EXPECT_EQ(a->fields[1]->type, objectClass);
    // A made value is the empty reference; its default is held as a reference field.
    managed::Ref<managed::Object> boxed = a->CreateInstance();
    ASSERT_TRUE(boxed);
    EXPECT_EQ(managed::Unbox<QuarnEngine::ExposedReference<DirectorTestAsset>>(boxed.Get()).exposedName.id, 0);
    EXPECT_TRUE(managed::ValueHasReferences(a));
    // Scripts get the same classes from Type.MakeGenericType over the definition, also for an
    // argument no engine field has used yet.
    managed::Ref<managed::Array> typeArgs = managed::Array::New(managed::Corlib().type, 1);
    typeArgs->SetRef(0, managed::TypeObject::Of(assetClass).Get());
    managed::Ref<managed::TypeObject> made = managed::TypeObject::Of(definition)->MakeGenericType(typeArgs.Get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetTypeClass(), a);
    managed::Class* fresh = DirectorTestAsset::StaticClass()->GetArrayClass(1);
    typeArgs->SetRef(0, managed::TypeObject::Of(fresh).Get());
    made = managed::TypeObject::Of(definition)->MakeGenericType(typeArgs.Get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetTypeClass()->genericDefinition, definition);
    EXPECT_EQ(made->GetTypeClass(), QuarnEngine::ExposedReferenceClass(fresh));
}

TEST_F(DirectorFixture, ExposedReferencesResolveThroughTheDirector)
{
    PlayableDirector* director = NewDirector(nullptr);
    managed::Object* resolver = static_cast<managed::Object*>(GetScriptingWrapperForObject(director));
    managed::Ref<DirectorTestAsset> stored = NewAsset();
    managed::Ref<DirectorTestAsset> fallback = NewAsset();
    director->SetReferenceValue(21, Native(stored.Get()));
    director->SetReferenceValue(22, nullptr);
    GameObject* go = CreateGameObjectWithComponents("other type", "Transform", nullptr);
    DestroyLater(static_cast<managed::Object*>(GetScriptingWrapperForObject(go)));
    director->SetReferenceValue(23, go);
    struct Case
    {
        int32_t id;
        managed::Object* resolver;
        managed::Object* expected;
    };
    const Case cases[] = {
        {21, resolver, stored.Get()},   // the table's value
        {20, resolver, fallback.Get()}, // not in the table: the default
        {22, resolver, nullptr},        // stored, its object gone: null
        {21, nullptr, fallback.Get()},  // no resolver: the default
    };
    for (const Case& c : cases)
    {
        QuarnEngine::ExposedReference<DirectorTestAsset> reference;
        reference.exposedName.id = c.id;
        reference.defaultValue = managed::Ref<managed::Object>(fallback.Get());
        EXPECT_TRUE(reference.Resolve(c.resolver).Get() == c.expected) << c.id;
    }
    QuarnEngine::ExposedReference<DirectorTestAsset> wrongType;
    wrongType.exposedName.id = 23;
    try
    {
        wrongType.Resolve(resolver);
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_STREQ(e.exception->GetClass()->name, "InvalidCastException");
    }
}

TEST_F(DirectorFixture, CombinedAssetBehaviourRunsACopyOfItselfWithInfiniteDurationAndNoOutputs)
{
    managed::Ref<PlainCombined> combined = managed::DynamicCast<PlainCombined>(
        QuarnEngine::Timeline::CreateScriptableObject(PlainCombined::StaticClass()));
    ASSERT_TRUE(combined);
    DestroyLater(combined.Get());
    EXPECT_TRUE(std::isinf(combined->GetDuration()));
    EXPECT_TRUE(combined->GetOutputs().empty());
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    const PlayableHandle handle = combined->CreatePlayable(graph, Owner());
    ASSERT_TRUE(IsPlayableHandleValid(handle));
    EXPECT_EQ(QuarnEngine::Playables::PlayableOps::GetInputCount(handle), 0);
    managed::Ref<managed::Object> behaviour = QuarnEngine::Playables::PlayableOps::GetBehaviour(handle);
    ASSERT_TRUE(behaviour);
    EXPECT_EQ(behaviour->GetClass(), PlainCombined::StaticClass());
    EXPECT_TRUE(behaviour.Get() != combined.Get());
    DestroyLater(behaviour.Get());
    // The typed form makes its behaviour from the template the same way.
    auto typed = QuarnEngine::Playables::ScriptPlayable<PlainCombined>::Create(graph, combined.Get(), 2);
    ASSERT_TRUE(IsPlayableHandleValid(typed.GetHandle()));
    EXPECT_EQ(QuarnEngine::Playables::PlayableOps::GetInputCount(typed.GetHandle()), 2);
    DestroyLater(typed.GetBehaviour().Get());
    // A template that is no engine object cannot be copied.
    managed::Ref<RecordingBehaviour> plain = managed::New<RecordingBehaviour>();
    EXPECT_FALSE(IsPlayableHandleValid(QuarnEngine::Playables::ScriptPlayable<RecordingBehaviour>::Create(graph, plain.Get(), 0).GetHandle()));
    Frame(0.1);
    Frame(0.1);
    PlayableGraph::Destroy(graph);
}

// ---- stored form -------------------------------------------------------------------------------

// Older layouts: version 1 kept the wrap mode as "m_ExtrapolationMode", version 2 the scene
// references per asset.
class OldLayoutDirector : public PlayableDirector
{
public:
    OldLayoutDirector() : PlayableDirector(kMemBaseObject) {}
    struct SceneReferences
    {
        PPtr<Object> asset;
        dynamic_array<PPtr<GameObject>> sceneReferences{kMemTempAlloc};
        static const char* GetTypeString() { return "DirectorSceneReferences"; }
        template <class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(asset, "asset");
            transfer.Transfer(sceneReferences, "sceneReferences");
        }
    };
    template <class T>
    void Old(T& transfer)
    {
        Behaviour::Transfer(transfer);
        transfer.SetVersion(version);
        transfer.Transfer(m_PlayableAsset, "m_PlayableAsset");
        transfer.Transfer(m_InitialState, "m_InitialState");
        if (version == 1)
            transfer.Transfer(extrapolation, "m_ExtrapolationMode");
        else
            transfer.Transfer(m_WrapMode, "m_WrapMode");
        transfer.Transfer(m_DirectorUpdateMode, "m_DirectorUpdateMode");
        transfer.Transfer(m_InitialTime, "m_InitialTime");
        transfer.Transfer(m_SceneBindings, "m_SceneBindings");
        transfer.Align();
        transfer.Transfer(sceneReferences, "m_SceneReferences");
        transfer.Align();
    }
    void Transfer(TypeTreeBuildTransfer& transfer) override { Old(transfer); }
    void Transfer(BinaryWriteTransfer& transfer) override { Old(transfer); }
    int version = 1;
    int32_t extrapolation = 0;
    dynamic_array<SceneReferences> sceneReferences{kMemTempAlloc};
};

TEST_F(DirectorFixture, StoredFormRoundTripsSortsReferencesAndUpgradesOldVersions)
{
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    managed::Ref<DirectorTestAsset> other = NewAsset();
    PlayableDirector* director = NewDirector(asset.Get(), 0, 1);
    director->m_DirectorUpdateMode = 2;
    director->m_InitialTime = 1.5;
    director->m_SceneBindings.push_back(DirectorGenericBinding{PPtr<Object>(11), PPtr<Object>(12)});
    // Written unsorted on purpose: the reader sorts.
    for (int32_t id : {7, 3, 5})
        director->m_ExposedReferences.m_References.push_back(ExposedReferenceEntry{id, PPtr<Object>(100 + id)});
    dynamic_array<uint8_t> bytes = moduletest::WriteObject(*director);
    TypeTree tree;
    GenerateTypeTree(*director, tree, 0);
    struct Reader
    {
        const char* name;
        bool (*read)(Object&, dynamic_array<uint8_t>&, const TypeTree&);
    };
    const Reader readers[] = {
        {"binary", [](Object& o, dynamic_array<uint8_t>& b, const TypeTree&) { return moduletest::ReadObject(o, b); }},
        {"typetree",
         [](Object& o, dynamic_array<uint8_t>& b, const TypeTree& t) { return moduletest::ReadObjectWithTree(o, t, b); }},
    };
    for (const Reader& r : readers)
    {
        PlayableDirector* copy = NewDirector(nullptr);
        ASSERT_TRUE(r.read(*copy, bytes, tree)) << r.name;
        EXPECT_EQ(copy->m_PlayableAsset, director->m_PlayableAsset) << r.name;
        EXPECT_EQ(copy->m_InitialState, 0) << r.name;
        EXPECT_EQ(copy->m_WrapMode, 1) << r.name;
        EXPECT_EQ(copy->m_DirectorUpdateMode, 2) << r.name;
        EXPECT_EQ(copy->m_InitialTime, 1.5) << r.name;
        ASSERT_EQ(copy->m_SceneBindings.size(), 1u) << r.name;
        EXPECT_EQ(copy->m_SceneBindings[0].value.GetInstanceID(), 12) << r.name;
        ASSERT_EQ(copy->m_ExposedReferences.m_References.size(), 3u) << r.name;
        const int32_t ids[] = {3, 5, 7};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(copy->m_ExposedReferences.m_References[i].id, ids[i]) << r.name;
            EXPECT_EQ(copy->m_ExposedReferences.m_References[i].object.GetInstanceID(), 100 + ids[i]) << r.name;
        }
    }

    // Version 1: the extrapolation mode is the wrap mode. Version 2: a scene-references record
    // binds its asset to its first game object unless the asset is bound already.
    GameObject* first = CreateGameObjectWithComponents("first", "Transform", nullptr);
    DestroyLater(static_cast<managed::Object*>(GetScriptingWrapperForObject(first)));
    const int32_t assetID = Native(asset.Get())->GetInstanceID();
    const int32_t otherID = Native(other.Get())->GetInstanceID();
    struct Upgrade
    {
        int version;
        bool alreadyBound;
        int32_t wrap;
        size_t bindings;
    };
    const Upgrade upgrades[] = {{1, false, 1, 2}, {2, false, 2, 2}, {2, true, 2, 1}};
    for (const Upgrade& u : upgrades)
    {
        OldLayoutDirector old;
        old.version = u.version;
        old.extrapolation = 1;
        old.m_WrapMode = 2;
        old.m_SceneBindings.push_back(DirectorGenericBinding{PPtr<Object>(u.alreadyBound ? assetID : otherID), PPtr<Object>(0)});
        OldLayoutDirector::SceneReferences record;
        record.asset = PPtr<Object>(assetID);
        record.sceneReferences.push_back(PPtr<GameObject>(first->GetInstanceID()));
        old.sceneReferences.push_back(record);
        // An empty list adds nothing.
        OldLayoutDirector::SceneReferences empty;
        empty.asset = PPtr<Object>(otherID);
        old.sceneReferences.push_back(empty);
        TypeTree oldTree;
        GenerateTypeTree(old, oldTree, 0);
        dynamic_array<uint8_t> oldBytes = moduletest::WriteObject(old);
        PlayableDirector* loaded = NewDirector(nullptr);
        ASSERT_TRUE(moduletest::ReadObjectWithTree(*loaded, oldTree, oldBytes)) << u.version;
        EXPECT_EQ(loaded->m_WrapMode, u.wrap) << u.version;
        ASSERT_EQ(loaded->m_SceneBindings.size(), u.bindings) << u.version;
        if (!u.alreadyBound)
        {
            EXPECT_EQ(loaded->m_SceneBindings[1].key.GetInstanceID(), assetID);
            EXPECT_EQ(loaded->m_SceneBindings[1].value.GetInstanceID(), first->GetInstanceID());
        }
    }
}

TEST_F(DirectorFixture, ConsistencyCheckDropsAnAssetThatIsNoPlayableAsset)
{
    PlayableDirector* director = NewDirector(nullptr);
    GameObject* go = CreateGameObjectWithComponents("plain", "Transform", nullptr);
    DestroyLater(static_cast<managed::Object*>(GetScriptingWrapperForObject(go)));
    director->m_PlayableAsset = PPtr<Object>(go->GetInstanceID());
    director->CheckConsistency();
    EXPECT_EQ(director->m_PlayableAsset.GetInstanceID(), 0);
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    director->m_PlayableAsset = PPtr<Object>(Native(asset.Get())->GetInstanceID());
    director->CheckConsistency();
    EXPECT_NE(director->m_PlayableAsset.GetInstanceID(), 0);
}
TEST_F(DirectorFixture, TheAssetEntryPointsSkipADestroyedAssetAndDefaultToAnEndlessDuration)
{
    using QuarnEngine::Playables::PlayableAsset;
    managed::Ref<CountingAsset> asset = managed::DynamicCast<CountingAsset>(
        QuarnEngine::Timeline::CreateScriptableObject(CountingAsset::StaticClass()));
    ASSERT_TRUE(asset);
    PlayableGraph* graph = nullptr;
    PlayableGraphHandle g = PlayableGraphHandle::Null();
    PlayableGraph::Create(*GetDirectorManagerPtr(), g);
    graph = HandleTarget<PlayableGraph>(g);
    ASSERT_NE(graph, nullptr);
    CountingAsset::created = 0;
    EXPECT_TRUE(IsPlayableHandleValid(PlayableAsset::Internal_CreatePlayable(asset.Get(), g, nullptr)));
    EXPECT_EQ(CountingAsset::created, 1);
    EXPECT_EQ(PlayableAsset::Internal_GetPlayableAssetDuration(asset.Get()), std::numeric_limits<double>::infinity());
    // Destroyed: equal to null, so the null playable without asking the asset.
    DestroyObjectImmediate(Native(asset.Get()));
    EXPECT_EQ(PlayableAsset::Internal_CreatePlayable(asset.Get(), g, nullptr), PlayableHandle::Null());
    EXPECT_EQ(PlayableAsset::Internal_CreatePlayable(nullptr, g, nullptr), PlayableHandle::Null());
    EXPECT_EQ(CountingAsset::created, 1);
    PlayableGraph::Destroy(g);
}

// A binding holds references, so it never crosses to native code by value: the marshalling
// refuses it naming the binding type's backing field, the field the class really declares.
TEST_F(DirectorFixture, ABindingPassedByValueRaisesTheReferenceFieldMarshallingError)
{
    using QuarnEngine::Playables::PlayableBinding;
    QuarnEngine::Playables::RegisterPlayableAssetClass();
    managed::Class* klass = managed::ClassOf<PlayableBinding>();
    ASSERT_NE(klass, nullptr);
    bool declared = false;
    for (const managed::Field* f : klass->fields)
        declared = declared || std::strcmp(f->name, "<sourceBindingType>k__BackingField") == 0;
    EXPECT_TRUE(declared);
    PlayableBinding binding;
    binding.streamName = managed::String::NewUTF8("Animation");
    try
    {
        QuarnEngine::Playables::MarshalPlayableBindingByValue(binding);
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_STREQ(e.exception->GetClass()->name, "MarshalDirectiveException");
        ASSERT_TRUE(e.exception->m_Message);
        EXPECT_EQ(managed::Utf8Of(e.exception->m_Message.Get()),
                  "Cannot marshal field '<sourceBindingType>k__BackingField' of type 'PlayableBinding': Reference type "
                  "field marshaling is not supported.");
    }
}

// The fields a damaged file stores for a director, read by both readers and then played: a play
// state, wrap or update mode outside its enum reads as the field's default and a non-finite
// initial time as 0, so the director plays on the game clock and ends; the script setters refuse
// such modes, as the graph's own setter does.
TEST_F(DirectorFixture, DamagedStoredModesAndTimesReadAsDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        int32_t state, wrap, update;
        double initial;
        int32_t wantState, wantWrap, wantUpdate;
        double wantInitial;
    };
    const Row rows[] = {
        {1, 7, 1, 0, 1, 2, 1, 0},        {1, -1, 1, 0, 1, 2, 1, 0},     {1, 2, 9, 0, 1, 2, 1, 0},
        {1, 2, -4, 0, 1, 2, 1, 0},       {5, 2, 1, 0, 1, 2, 1, 0},      {-1, 2, 1, 0, 1, 2, 1, 0},
        {1, 2, 1, nan, 1, 2, 1, 0},      {1, 2, 1, inf, 1, 2, 1, 0},    {1, 2, 1, -inf, 1, 2, 1, 0},
        {0, 1, 3, 0.125, 0, 1, 3, 0.125}, {1, 0, 0, -2, 1, 0, 0, -2},   {1, 2, 2, 0.1, 1, 2, 2, 0.1},
    };
    managed::Ref<DirectorTestAsset> asset = NewAsset();
    for (const Row& r : rows)
    {
        PlayableDirector* source = NewDirector(asset.Get(), 0, 2);
        source->m_InitialState = r.state;
        source->m_WrapMode = r.wrap;
        source->m_DirectorUpdateMode = r.update;
        source->m_InitialTime = r.initial;
        dynamic_array<uint8_t> bytes = moduletest::WriteObject(*source);
        TypeTree tree;
        GenerateTypeTree(*source, tree, 0);
        for (int reader = 0; reader < 2; ++reader)
        {
            PlayableDirector* copy = NewDirector(nullptr);
            copy->SetEnabled(false);
            ASSERT_TRUE(reader == 0 ? moduletest::ReadObject(*copy, bytes) : moduletest::ReadObjectWithTree(*copy, tree, bytes));
            const std::string row = std::to_string(r.state) + " " + std::to_string(r.wrap) + " " +
                                    std::to_string(r.update) + " " + std::to_string(r.initial) + " reader " +
                                    std::to_string(reader);
            EXPECT_EQ(copy->m_InitialState, r.wantState) << row;
            EXPECT_EQ(copy->m_WrapMode, r.wantWrap) << row;
            EXPECT_EQ(copy->m_DirectorUpdateMode, r.wantUpdate) << row;
            EXPECT_EQ(copy->m_InitialTime, r.wantInitial) << row;
            // Loaded and played: the game clock moves it and, wrap None, it ends past 0.25 s.
            copy->PostLoad(0);
            copy->SetEnabled(true);
            if (r.wantUpdate != 1 || r.wantWrap != 2)
            {
                copy->Stop();
                continue;
            }
            copy->Play();
            ASSERT_TRUE(IsPlayableGraphHandleValid(copy->graph)) << row;
            Frame(0.1);
            Frame(0.1);
            EXPECT_GT(copy->GetTime(), r.wantInitial) << row;
            for (int i = 0; i < 6 && IsPlayableGraphHandleValid(copy->graph); ++i)
                Frame(0.1);
            EXPECT_FALSE(IsPlayableGraphHandleValid(copy->graph)) << row << ": never ended";
        }
        source->Stop();
    }

    PlayableDirector* director = NewDirector(asset.Get(), 0, 1);
    director->SetUpdateMode(2);
    for (int32_t bad : {-1, 3, 7})
    {
        director->SetWrapMode(bad);
        EXPECT_EQ(director->GetWrapMode(), 1) << bad;
    }
    for (int32_t bad : {-1, 4, 100})
    {
        director->SetUpdateMode(bad);
        EXPECT_EQ(director->GetUpdateMode(), 2) << bad;
    }
    director->Play();
    ASSERT_NE(director->GetGraph(), nullptr);
    director->GetGraph()->SetTimeUpdateMode(9);
    EXPECT_EQ(director->GetGraph()->GetTimeUpdateMode(), 2);
    director->Stop();
}

// The length an asset answers, as the director's root and its duration property take it: a NaN
// answer counts as none (endless), the others stand.
TEST_F(DirectorFixture, AnAssetLengthThatIsNotANumberCountsAsEndless)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        double answered, taken;
    };
    const Row rows[] = {{std::numeric_limits<double>::quiet_NaN(), inf}, {inf, inf}, {0.25, 0.25}, {0, 0}};
    for (const Row& r : rows)
    {
        DirectorTestAsset::duration = r.answered;
        managed::Ref<DirectorTestAsset> asset = NewAsset();
        PlayableDirector* director = NewDirector(asset.Get(), 1, 0);
        ASSERT_NE(Root(director), nullptr) << r.answered;
        EXPECT_EQ(Root(director)->duration, r.taken) << r.answered;
        EXPECT_EQ(director->GetDuration(), r.taken) << r.answered;
        for (int i = 0; i < 4; ++i)
            Frame(0.1);
        EXPECT_FALSE(std::isnan(director->GetTime())) << r.answered;
        EXPECT_NEAR(director->GetTime(), std::min(0.3, r.taken), 1e-6) << r.answered; // float clock deltas
        director->Stop();
    }
}
} // namespace playabledirectortests
