// Control behaviours and control clips: nested directors' time mapping and the guard against
// timelines that drive each other's directors, particle systems simulated by local time, prefab
// instances, time hooks, and the control clip's choices of what to drive.
#include <cmath>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/timeline/tracks/ControlTrack.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

namespace controltracktests
{
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;
typedef QuarnEngine::Playables::PlayableDirector ManagedDirector;

// A playable asset of a fixed duration whose playable is a plain playable.
class FixedAsset : public QuarnEngine::Playables::PlayableAsset
{
    MANAGED_OBJECT(FixedAsset)
public:
    double duration = 5.0;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object*) override { return ops::Create(graph, 0); }
    double GetDuration() override { return duration; }
};

// A script driven by control clips.
class HookScript : public QuarnEngine::ManagedBehaviour, public TimeHookTarget
{
    MANAGED_OBJECT(HookScript)
public:
    std::vector<std::string> calls;
    void SetTime(double t) override { calls.push_back("time:" + std::to_string(int(std::lround(t * 10)))); }
    void OnControlStart() override { calls.push_back("start"); }
    void OnControlStop() override { calls.push_back("stop"); }
};

class Control : public tracktest::TrackFixture
{
public:
    static void SetUpTestSuite()
    {
        TrackFixture::SetUpTestSuite();
        static bool once = [] {
            managed::Image* image = managed::GetOrCreateImage("Tests.dll");
            managed::Class* asset = managed::ClassBuilder<FixedAsset>(*image, "Tests", "FixedAsset")
                                        .Parent(QuarnEngine::Playables::PlayableAsset::StaticClass())
                                        .Get();
            CreateManagedScriptForClass(asset);
            managed::Class* hook = managed::ClassBuilder<HookScript>(*image, "Tests", "HookScript")
                                       .Parent(QuarnEngine::RegisterManagedBehaviourClass())
                                       .Get();
            CreateManagedScriptForClass(hook);
            return true;
        }();
        (void)once;
    }

protected:
    Control() { PlayableGraph::Create(*manager, graph); }
    ~Control() override
    {
        if (IsPlayableGraphHandleValid(graph))
            PlayableGraph::Destroy(graph);
    }
    PlayableGraphHandle graph = PlayableGraphHandle::Null();

    managed::Ref<FixedAsset> NewFixed(double duration)
    {
        managed::Ref<FixedAsset> asset = managed::DynamicCast<FixedAsset>(NewScriptable(FixedAsset::StaticClass()));
        asset->duration = duration;
        return asset;
    }
    ManagedDirector* Managed(PlayableDirector* director) { return static_cast<ManagedDirector*>(Wrapper(director)); }
    ::ParticleSystem* AddSystem(GameObject* go)
    {
        ::ParticleSystem* s = static_cast<::ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        go->AddComponentInternal(s);
        return s;
    }
    managed::Ref<ControlClipAsset> NewControl()
    {
        return managed::DynamicCast<ControlClipAsset>(NewScriptable(ControlClipAsset::StaticClass()));
    }
    static ScriptFrameInfo Info(int32_t flags = 0)
    {
        ScriptFrameInfo info{};
        info.flags = flags;
        info.effectiveSpeed = 1.0f;
        return info;
    }
};

TEST_F(Control, NestedDirectorTimeMappingByWrapMode)
{
    struct Case
    {
        int32_t wrap;
        double assetLength, clipTime, expected;
    } cases[] = {
        {0, 5.0, 7.0, 5.0}, {1, 5.0, 7.0, 2.0}, {2, 5.0, 7.0, 7.0}, {0, 5.0, -1.0, 0.0},
        {1, 0.05, 0.25, std::fmod(0.25, 0.1)}, {0, 0.05, 0.3, 0.1}, // a short asset lasts 0.1 s
    };
    for (const Case& c : cases)
    {
        PlayableDirector* director = NewDirector(NewFixed(c.assetLength).Get(), c.wrap, false);
        managed::Ref<NestedDirectorBehaviour> b = managed::New<NestedDirectorBehaviour>();
        b->m_Director = Managed(director);
        b->SyncDirectorTime(c.clipTime);
        EXPECT_NEAR(director->GetTime(), c.expected, 1e-9) << c.wrap << " " << c.clipTime;
    }
    EXPECT_FALSE(IsPlayableHandleValid(NestedDirectorBehaviour::Create(graph, nullptr).GetHandle()));
}

TEST_F(Control, NestedDirectorPlaysEvaluatesAndStops)
{
    PlayableDirector* director = NewDirector(NewFixed(5.0).Get(), 0, false);
    auto playable = NestedDirectorBehaviour::Create(graph, Managed(director));
    managed::Ref<NestedDirectorBehaviour> b = playable.GetBehaviour();
    ops::SetTime(playable.GetHandle(), 1.5);
    b->OnBehaviourPlay(playable.GetHandle(), Info());
    EXPECT_EQ(director->GetPlayState(), kDirectorPlaying);
    EXPECT_DOUBLE_EQ(director->GetTime(), 1.5);
    // A manual evaluation pauses (while playing), syncs and evaluates.
    ops::SetTime(playable.GetHandle(), 2.5);
    b->PrepareFrame(playable.GetHandle(), Info(kFrameInfoManualEvaluation));
    EXPECT_EQ(director->GetPlayState(), kDirectorPaused);
    EXPECT_DOUBLE_EQ(director->GetTime(), 2.5);
    // Playback: synced only when the clip went behind the director, then played.
    ops::SetTime(playable.GetHandle(), 3.0);
    b->PrepareFrame(playable.GetHandle(), Info());
    EXPECT_DOUBLE_EQ(director->GetTime(), 2.5);
    EXPECT_EQ(director->GetPlayState(), kDirectorPlaying);
    ops::SetTime(playable.GetHandle(), 1.0);
    b->PrepareFrame(playable.GetHandle(), Info());
    EXPECT_DOUBLE_EQ(director->GetTime(), 1.0);
    b->OnBehaviourPause(playable.GetHandle(), Info());
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
}

// Two timelines whose control clips drive each other's directors: evaluating one evaluates the
// other once, which does not come back to the first (logged once).
TEST_F(Control, DirectorsDrivingEachOtherAreNotEvaluatedRecursively)
{
    managed::Ref<SequenceAsset> first = NewTimeline();
    managed::Ref<SequenceAsset> second = NewTimeline();
    PlayableDirector* a = NewDirector(first.Get(), 0, false);
    PlayableDirector* b = NewDirector(second.Get(), 0, false);
    auto controlOf = [&](SequenceAsset* timeline, PlayableDirector* driven) {
        managed::Ref<SequenceTrack> track = NewTrack(timeline, ControlSequenceTrack::StaticClass(), "control");
        managed::Ref<SequenceClip> clip = NewClip(track.Get(), 0.0, 10.0);
        ControlClipAsset* asset = dynamic_cast<ControlClipAsset*>(clip->m_Asset.Get());
        asset->m_SourceGameObject.defaultValue = Wrapper(driven->GetGameObjectPtr());
        asset->m_Active = false;
    };
    controlOf(first.Get(), b);
    controlOf(second.Get(), a);
    first->Invalidate();
    second->Invalidate();
    timelinetest::Logged().clear();
    a->SetTime(1.0);
    a->Evaluate();
    EXPECT_TRUE(IsPlayableGraphHandleValid(a->graph));
    EXPECT_TRUE(IsPlayableGraphHandleValid(b->graph));
    int logged = 0;
    for (const timelinetest::LoggedEntry& e : timelinetest::Logged())
        logged += e.message.find("is already being evaluated") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1);
    a->Evaluate();
    logged = 0;
    for (const timelinetest::LoggedEntry& e : timelinetest::Logged())
        logged += e.message.find("is already being evaluated") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1);
    a->Stop();
    b->Stop();
}

TEST_F(Control, ParticleDriveSimulatesByLocalTime)
{
    GameObject* go = NewObject("sparks");
    ::ParticleSystem* system = AddSystem(go);
    go->Activate();
    system->SetLooping(true);
    const float duration = system->GetSettings().lengthInSec;
    auto playable = ParticleDriveBehaviour::Create(graph, static_cast<QuarnEngine::ParticleSystem*>(Wrapper(system)), 0);
    managed::Ref<ParticleDriveBehaviour> b = playable.GetBehaviour();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->m_RandomSeed, 1u);
    const PlayableHandle h = playable.GetHandle();
    auto at = [&](double t) {
        ops::SetTime(h, t);
        b->PrepareFrame(h, Info());
        return system->GetTime();
    };
    // Simulations use the fixed step: times land within one step of the local time.
    const float step = 0.021f;
    EXPECT_NEAR(at(1.0), 1.0f, step); // first: restart and simulate to the time
    EXPECT_EQ(system->GetRandomSeed(), 1u);
    EXPECT_FALSE(system->GetAutoRandomSeed());
    EXPECT_NEAR(at(1.1), 1.1f, step); // forward: only the difference
    const float before = system->GetTime();
    EXPECT_EQ(at(1.1), before);        // the same local time: nothing
    EXPECT_NEAR(at(0.4), 0.4f, step); // scrubbed back: restart
    EXPECT_NEAR(at(double(duration) - 0.05), duration - 0.05f, step);
    EXPECT_NEAR(at(double(duration) + 0.05), 0.05f, step); // wrapped into the next cycle
    b->OnBehaviourPause(h, Info());
    EXPECT_EQ(b->m_LastTime, -1.0f);
    EXPECT_EQ(ParticleDriveBehaviour::Create(graph, nullptr, 5).GetHandle(), PlayableHandle::Null());
}

TEST_F(Control, PrefabInstancesAndTimeHooks)
{
    EXPECT_EQ(tracktest::Raised([&] { PrefabSpawnBehaviour::Create(graph, nullptr, nullptr); })
                  .rfind("ArgumentNullException:", 0),
              0u);
    GameObject* prefab = NewObject("Crate");
    GameObject* parent = NewObject("parent");
    auto spawn = PrefabSpawnBehaviour::Create(graph, Wrapper(prefab), Wrapper(parent->QueryTransform()));
    managed::Ref<PrefabSpawnBehaviour> b = spawn.GetBehaviour();
    ASSERT_TRUE(b && b->m_Instance);
    GameObject* instance = static_cast<GameObject*>(Native(b->m_Instance.Get()));
    DestroyLater(b->m_Instance.Get());
    EXPECT_EQ(std::string(instance->GetName()), std::string("Crate") + PrefabSpawnBehaviour::kInstanceSuffix);
    EXPECT_FALSE(instance->IsSelfActive());
    EXPECT_EQ(instance->QueryTransform()->GetParent(), parent->QueryTransform());
    EXPECT_EQ(GetHideFlags(b->m_Instance.Get()), 20);
    b->Instantiate(Wrapper(prefab), nullptr); // one instance only
    EXPECT_TRUE(timelinetest::LogContains("already has the instance"));
    b->OnBehaviourPlay(spawn.GetHandle(), Info());
    EXPECT_TRUE(instance->IsSelfActive());
    b->OnBehaviourPause(spawn.GetHandle(), Info());
    EXPECT_FALSE(instance->IsSelfActive());

    GameObject* scripted = NewObject("scripted");
    managed::Ref<HookScript> script = QuarnEngine::GameObjectLookups::AddComponent<HookScript>(
        static_cast<QuarnEngine::GameObject*>(Wrapper(scripted)));
    ASSERT_TRUE(script);
    auto hook = TimeHookBehaviour::Create(graph, script.Get());
    managed::Ref<TimeHookBehaviour> h = hook.GetBehaviour();
    ASSERT_TRUE(h);
    ops::SetTime(hook.GetHandle(), 0.7);
    h->OnBehaviourPlay(hook.GetHandle(), Info());
    h->OnBehaviourPlay(hook.GetHandle(), Info());
    h->PrepareFrame(hook.GetHandle(), Info());
    h->OnBehaviourPause(hook.GetHandle(), Info());
    h->OnBehaviourPause(hook.GetHandle(), Info()); // twice: stop once
    const std::vector<std::string> expected = {"start", "time:7", "stop"};
    EXPECT_EQ(script->calls, expected);
    EXPECT_FALSE(IsPlayableHandleValid(TimeHookBehaviour::Create(graph, Owner()).GetHandle()));
}

TEST_F(Control, ControlClipChoosesWhatToDrive)
{
    // Enabled when made: a seed of 0 became one from 1 to 9999; a non-zero seed stays.
    managed::Ref<ControlClipAsset> empty = NewControl();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_GE(empty->m_ParticleRandomSeed, 1u);
        EXPECT_LT(empty->m_ParticleRandomSeed, 10000u);
        empty->m_ParticleRandomSeed = 0;
        empty->OnEnable();
    }
    empty->m_ParticleRandomSeed = 77;
    empty->OnEnable();
    EXPECT_EQ(empty->m_ParticleRandomSeed, 77u);
    // No source, no prefab: a plain playable without inputs, infinite duration.
    PlayableHandle made = empty->CreatePlayable(graph, Owner());
    EXPECT_EQ(ops::GetInputCount(made), 0);
    EXPECT_TRUE(std::isinf(empty->GetDuration()));
    EXPECT_EQ(empty->GetClipFeatures(), 0xC);

    // One director whose asset lasts 3 s and loops.
    GameObject* holder = NewObject("holder");
    PlayableDirector* nested = NewDirector(NewFixed(3.0).Get(), 1, false);
    nested->GetGameObject().QueryTransform()->SetParent(holder->QueryTransform());
    managed::Ref<ControlClipAsset> asset = NewControl();
    asset->m_SourceGameObject.defaultValue = Wrapper(holder);
    made = asset->CreatePlayable(graph, Owner());
    EXPECT_DOUBLE_EQ(asset->GetDuration(), 3.0);
    EXPECT_EQ(asset->GetClipFeatures(), 0xD);
    ASSERT_EQ(ops::GetInputCount(made), 2); // activation, nested director
    EXPECT_NE(dynamic_cast<ActivationSwitchBehaviour*>(ops::GetBehaviour(ops::GetInput(made, 0)).Get()), nullptr);
    EXPECT_NE(dynamic_cast<NestedDirectorBehaviour*>(ops::GetBehaviour(ops::GetInput(made, 1)).Get()), nullptr);
    EXPECT_EQ(ops::GetInputWeight(made, 1), 1.0f);

    // With a particle system as well: duration stays infinite. A system at the root with more
    // below drives only the root.
    GameObject* fx = NewObject("fx");
    AddSystem(fx);
    GameObject* below = NewObject("below");
    AddSystem(below);
    below->QueryTransform()->SetParent(fx->QueryTransform());
    fx->QueryTransform()->SetParent(holder->QueryTransform());
    EXPECT_EQ(asset->GetControlableParticleSystems(Wrapper(holder)).size(), 1u);
    asset->CreatePlayable(graph, Owner());
    EXPECT_TRUE(std::isinf(asset->GetDuration()));
    EXPECT_EQ(asset->GetClipFeatures(), 0xC);

    // A director playing the timeline's own asset is never driven.
    managed::Ref<SequenceAsset> own = NewTimeline();
    PlayableDirector* owner = NewDirector(own.Get(), 2, false);
    nested->SetPlayableAsset(Native(own.Get()));
    fx->QueryTransform()->SetParent(nullptr);
    made = asset->CreatePlayable(graph, Wrapper(owner->GetGameObjectPtr()));
    EXPECT_EQ(ops::GetInputCount(made), 1); // activation only

    // The owner as the source, no prefab: warned, and made harmless in the asset itself.
    managed::Ref<ControlClipAsset> self = NewControl();
    self->m_SourceGameObject.defaultValue = Wrapper(owner->GetGameObjectPtr());
    self->m_SearchHierarchy = false;
    timelinetest::Logged().clear();
    self->CreatePlayable(graph, Wrapper(owner->GetGameObjectPtr()));
    EXPECT_TRUE(timelinetest::LogContains("controls the object that plays its timeline"));
    EXPECT_FALSE(self->m_Active);
    EXPECT_FALSE(self->m_UpdateDirector);

    // A prefab without a source: its instance has no parent and is the controlled object.
    managed::Ref<ControlClipAsset> spawner = NewControl();
    spawner->m_PrefabGameObject = Wrapper(NewObject("Rock"));
    made = spawner->CreatePlayable(graph, Owner());
    ASSERT_EQ(ops::GetInputCount(made), 2); // prefab, activation
    managed::Ref<PrefabSpawnBehaviour> spawned =
        managed::DynamicCast<PrefabSpawnBehaviour>(ops::GetBehaviour(ops::GetInput(made, 0)));
    ASSERT_TRUE(spawned && spawned->m_Instance);
    DestroyLater(spawned->m_Instance.Get());
    EXPECT_EQ(static_cast<GameObject*>(Native(spawned->m_Instance.Get()))->QueryTransform()->GetParent(), nullptr);
    managed::Ref<ActivationSwitchBehaviour> shown =
        managed::DynamicCast<ActivationSwitchBehaviour>(ops::GetBehaviour(ops::GetInput(made, 1)));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->m_Target.Get(), spawned->m_Instance.Get());

    // A source value of another type is an invalid cast.
    managed::Ref<ControlClipAsset> wrong = NewControl();
    wrong->m_SourceGameObject.defaultValue = Wrapper(holder->QueryTransform());
    EXPECT_EQ(tracktest::Raised([&] { wrong->CreatePlayable(graph, Owner()); }).rfind("InvalidCastException:", 0), 0u);
}
} // namespace controltracktests

namespace controltracktests
{
TEST_F(Control, ControlClipGathersItsObjectsProperties)
{
    struct Collector : PropertyCollector
    {
        std::vector<std::string> seen;
        void PushActiveGameObject(managed::Object* go) override { seen.push_back("push:" + GetObjectName(go)); }
        void PopActiveGameObject() override { seen.push_back("pop"); }
        void AddFromClip(managed::Object*) override { seen.push_back("clip"); }
        void AddFromName(const std::string& name) override { seen.push_back(name); }
        void AddFromComponent(managed::Object* go, managed::Object*) override
        {
            seen.push_back("component:" + GetObjectName(go));
        }
        void AddObjectProperties(managed::Object*, managed::Object*) override { seen.push_back("object"); }
    };
    GameObject* holder = NewObject("holder");
    GameObject* fx = NewObject("fx");
    AddSystem(fx);
    fx->QueryTransform()->SetParent(holder->QueryTransform());
    managed::Ref<HookScript> script = QuarnEngine::GameObjectLookups::AddComponent<HookScript>(
        static_cast<QuarnEngine::GameObject*>(Wrapper(holder)));
    ASSERT_TRUE(script);
    managed::Ref<ControlClipAsset> asset = NewControl();
    Collector none;
    asset->GatherProperties(nullptr, &none); // no source: nothing
    EXPECT_TRUE(none.seen.empty());
    asset->m_SourceGameObject.defaultValue = Wrapper(holder);
    Collector collector;
    asset->GatherProperties(nullptr, &collector);
    const std::vector<std::string> expected = {"push:fx",
                                               ControlClipAsset::kParticleSeedProperty,
                                               ControlClipAsset::kParticleAutoSeedProperty,
                                               "pop",
                                               "push:holder",
                                               ActivationSequenceTrack::kActivePropertyName,
                                               "pop",
                                               "component:holder"};
    EXPECT_EQ(collector.seen, expected);
}
} // namespace controltracktests

namespace controltracktests
{
// The source reference is stored: a clip loaded from data still finds its object through the
// director that plays it, and falls back to the stored default where the director has no entry.
TEST_F(Control, StoredSourceResolvesThroughTheDirector)
{
    GameObject* holder = NewObject("holder");
    PlayableDirector* nested = NewDirector(NewFixed(3.0).Get(), 1, false);
    nested->GetGameObject().QueryTransform()->SetParent(holder->QueryTransform());
    GameObject* fallback = NewObject("fallback");
    PlayableDirector* outer = NewDirector(NewFixed(1.0).Get(), 2, false);
    outer->SetReferenceValue(41, holder);

    managed::Ref<ControlClipAsset> asset = NewControl();
    asset->m_SourceGameObject.exposedName.id = 41;
    asset->m_SourceGameObject.defaultValue = Wrapper(fallback);
    asset->m_PostPlayback = kAfterPlaybackActive;
    asset->m_SearchHierarchy = false;
    ManagedScriptCache entry;
    entry.klass = ControlClipAsset::StaticClass();
    dynamic_array<uint8_t> bytes = timelinetest::WriteStored(asset.Get(), entry);
    managed::Ref<ControlClipAsset> loaded = NewControl();
    timelinetest::ReadStored(bytes, loaded.Get(), entry);

    // The fields after the reference still line up.
    EXPECT_EQ(loaded->m_PostPlayback, kAfterPlaybackActive);
    EXPECT_FALSE(loaded->m_SearchHierarchy);
    EXPECT_EQ(loaded->m_SourceGameObject.exposedName.id, 41);
    EXPECT_EQ(loaded->m_SourceGameObject.defaultValue.Get(), Wrapper(fallback));
    EXPECT_EQ(loaded->m_SourceGameObject.Resolve(Managed(outer)).Get(), Wrapper(holder));
    EXPECT_EQ(loaded->m_SourceGameObject.Resolve(Managed(nested)).Get(), Wrapper(fallback));

    // Compiled in a graph the director resolves for, the clip drives the holder's director.
    loaded->m_SearchHierarchy = true;
    PlayableGraphHandle own = PlayableGraphHandle::Null();
    PlayableGraph* g = PlayableGraph::Create(*manager, own);
    ASSERT_NE(g, nullptr);
    g->SetResolver(Managed(outer));
    PlayableHandle made = loaded->CreatePlayable(own, Owner());
    EXPECT_DOUBLE_EQ(loaded->GetDuration(), 3.0);
    ASSERT_EQ(ops::GetInputCount(made), 2); // activation, nested director
    EXPECT_NE(dynamic_cast<NestedDirectorBehaviour*>(ops::GetBehaviour(ops::GetInput(made, 1)).Get()), nullptr);
    PlayableGraph::Destroy(own);

    // A clip stored without a name keeps only its default.
    managed::Ref<ControlClipAsset> plain = NewControl();
    plain->m_SourceGameObject.defaultValue = Wrapper(holder);
    dynamic_array<uint8_t> plainBytes = timelinetest::WriteStored(plain.Get(), entry);
    managed::Ref<ControlClipAsset> plainLoaded = NewControl();
    timelinetest::ReadStored(plainBytes, plainLoaded.Get(), entry);
    EXPECT_EQ(plainLoaded->m_SourceGameObject.exposedName.id, 0);
    EXPECT_EQ(plainLoaded->m_SourceGameObject.Resolve(Managed(outer)).Get(), Wrapper(holder));
}
} // namespace controltracktests
