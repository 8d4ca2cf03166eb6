// The cutscene player and the director chain over a director and timeline table of the test's
// own (state, time and bindings it sets), on the world's frames: binding by track name with the
// placeholder swap and the attachment hand-over, retargets, mutes at any depth, finish
// detection, a skip halfway that gives the actors back their parents and places, the callback
// taken before it runs (so one it sets stays), and the chain's hand-over window.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/TransformFollowers.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/CutscenePlayer.h"
#include "game/world/interaction/CutsceneTimeline.h"
#include "game/world/interaction/InteractionCalls.h"
#include "game/world/interaction/SkeletonBinder.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace cutsceneplayertests
{
using managed::Object;
using managed::Ref;
using VelmoraGame::CutscenePlayer;
using VelmoraGame::CutsceneTimelineCalls;

// A script callback made in C++.
class Callback : public managed::Object
{
    MANAGED_OBJECT(Callback)
public:
    std::function<void()> fn;
    void Run()
    {
        if (fn)
            fn();
    }
};

Ref<managed::Delegate> MakeCallback(std::function<void()> fn, std::vector<Ref<Callback>>& keep)
{
    static bool registered = [] {
        managed::ClassBuilder<Callback>(*managed::GetOrCreateImage("CutsceneTests.dll"), "CutsceneTests", "Callback")
            .Method("Run", &Callback::Run);
        return true;
    }();
    (void)registered;
    Ref<Callback> c = managed::New<Callback>();
    c->fn = std::move(fn);
    keep.push_back(c);
    return managed::Delegate::Create(Ref<Object>(c.Get()), managed::FindMethod(c->GetClass(), "Run", 0));
}

// The director and timeline the table answers for.
struct FakeTimeline
{
    std::map<Object*, int32_t> state;
    std::map<Object*, double> time;
    std::map<Object*, double> duration;
    Ref<Object> asset;
    std::vector<VelmoraGame::CutsceneOutput> outputs;
    std::vector<Ref<Object>> roots;
    std::map<Object*, std::vector<Ref<Object>>> children;
    std::map<Object*, bool> muted;
    std::map<std::pair<Object*, Object*>, Ref<Object>> bindings;
    std::vector<std::string> calls;
};
FakeTimeline& F()
{
    static FakeTimeline* f = new FakeTimeline();
    return *f;
}

void InstallFake()
{
    CutsceneTimelineCalls& c = VelmoraGame::GetCutsceneTimelineCalls();
    c.directorClass = []() -> managed::Class* { return nullptr; };
    c.state = [](Object* d) { return F().state[d]; };
    c.time = [](Object* d) { return F().time[d]; };
    c.duration = [](Object* d) { return F().duration[d]; };
    c.play = [](Object* d) {
        F().state[d] = 1;
        F().calls.push_back("play " + VelmoraGame::InteractionCalls::Name(static_cast<QuarnEngine::Object*>(d)));
    };
    c.stop = [](Object* d) {
        F().state[d] = 0;
        F().calls.push_back("stop " + VelmoraGame::InteractionCalls::Name(static_cast<QuarnEngine::Object*>(d)));
    };
    c.playableAsset = [](Object*) { return F().asset; };
    c.genericBinding = [](Object* d, Object* key) { return F().bindings[{d, key}]; };
    c.setGenericBinding = [](Object* d, Object* key, Object* value) { F().bindings[{d, key}] = Ref<Object>(value); };
    c.outputs = [](Object*) { return F().outputs; };
    c.asTrack = [](Object* source) { return Ref<Object>(source); };
    c.rootTracks = [](Object*) { return F().roots; };
    c.trackName = [](Object* t) { return VelmoraGame::InteractionCalls::Name(static_cast<QuarnEngine::Object*>(t)); };
    c.setTrackMuted = [](Object* t, bool m) { F().muted[t] = m; };
    c.childTracks = [](Object* t) { return F().children[t]; };
}

class CutscenePlayerTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    CutscenePlayerTest()
    {
        F() = FakeTimeline();
        InstallFake();
        behaviourtest::Logged().clear();
    }
    ~CutscenePlayerTest() override
    {
        F() = FakeTimeline();
        VelmoraGame::InstallEngineCutsceneTimeline();
    }
    static QuarnEngine::Object* W(GameObject* go)
    {
        return static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go));
    }
    static Ref<QuarnEngine::Transform> T(GameObject* go) { return VelmoraGame::WorldCalls::GameObjectTransform(W(go)); }
    // A player whose director is the given object, with a timeline of the named tracks.
    CutscenePlayer* NewPlayer(GameObject* directorGo, const std::vector<GameObject*>& tracks)
    {
        GameObject* go = Make("cutscene");
        CutscenePlayer* p = Add<CutscenePlayer>(go);
        p->director = Ref<Object>(W(directorGo));
        F().asset = Ref<Object>(W(go));
        for (GameObject* t : tracks)
        {
            F().outputs.push_back({VelmoraGame::InteractionCalls::Name(W(t)), Ref<Object>(W(t))});
            F().roots.push_back(Ref<Object>(W(t)));
        }
        return p;
    }
    std::vector<Ref<Callback>> keep;
};
} // namespace cutsceneplayertests

using cutsceneplayertests::CutscenePlayerTest;
using cutsceneplayertests::F;
using cutsceneplayertests::MakeCallback;
using VelmoraGame::CutscenePlayer;
typedef managed::Ref<managed::Object> MRef;

TEST_F(CutscenePlayerTest, SkipHalfwayRestoresTheBoundActorsParentsAndPlacesAndCallsBackOnce)
{
    GameObject* directorGo = Make("director");
    GameObject* heroTrack = Make("Hero");
    GameObject* guardTrack = Make("Guard");
    CutscenePlayer* player = NewPlayer(directorGo, {heroTrack, guardTrack});
    // The timeline was authored with a placeholder on the hero track carrying an attachment.
    GameObject* bone = Make("hand");
    GameObject* placeholder = Make("placeholder");
    VelmoraGame::BoneAttachment* authored = Add<VelmoraGame::BoneAttachment>(placeholder);
    authored->bone = T(bone);
    authored->offset = worldtestsupport::V(1, 2, 3);
    F().bindings[{W(directorGo), W(heroTrack)}] = MRef(W(placeholder));

    GameObject* camp = Make("camp", Vector3f(10, 0, 0));
    GameObject* hero = Make("hero", Vector3f(11, 0, 0), camp);
    GameObject* guard = Make("guard", Vector3f(-4, 0, 2));
    ASSERT_TRUE(player->Bind(W(hero), "Hero"));
    ASSERT_TRUE(player->Bind(W(guard), "Guard"));
    EXPECT_FALSE(VelmoraGame::InteractionCalls::ActiveSelf(W(placeholder)));
    EXPECT_EQ(W(hero), (F().bindings[{W(directorGo), W(heroTrack)}].Get()));
    EXPECT_EQ(W(guard), (F().bindings[{W(directorGo), W(guardTrack)}].Get()));
    MRef copied =
        VelmoraGame::InteractionCalls::GetComponent(W(hero), VelmoraGame::BoneAttachment::StaticClass());
    ASSERT_TRUE(copied);
    EXPECT_EQ(T(bone).Get(), dynamic_cast<VelmoraGame::BoneAttachment*>(copied.Get())->bone.Get());
    EXPECT_FLOAT_EQ(2.0f, dynamic_cast<VelmoraGame::BoneAttachment*>(copied.Get())->offset.y);

    int finished = 0;
    player->SetOnFinished(MakeCallback([&] { ++finished; }, keep).Get());
    player->Play();
    Frame(0.1); // the player sees the director playing
    // Halfway the timeline has moved the actors and taken the hero out of its camp.
    F().time[W(directorGo)] = 1.0;
    hero->GetTransform().SetParent(nullptr, WorldPositionStays);
    hero->GetTransform().SetPosition(Vector3f(50, 5, 50));
    guard->GetTransform().SetPosition(Vector3f(0, 9, 0));
    player->Skip();
    EXPECT_EQ(1, finished);
    EXPECT_EQ(&camp->GetTransform(), hero->GetTransform().GetParent());
    EXPECT_NEAR(11.0f, Position(hero).x, 1e-4f);
    EXPECT_NEAR(0.0f, Position(hero).y, 1e-4f);
    EXPECT_NEAR(-4.0f, Position(guard).x, 1e-4f);
    EXPECT_NEAR(0.0f, Position(guard).y, 1e-4f);
    EXPECT_TRUE(player->boundObjects.empty());
    // The next frame sees the stopped director once more: nothing left to restore, no callback.
    Frames(3);
    EXPECT_EQ(1, finished);
    EXPECT_FALSE(player->wasPlaying);
    // The attachment the actor was lent is gone.
    EXPECT_FALSE(VelmoraGame::InteractionCalls::GetComponent(W(hero), VelmoraGame::BoneAttachment::StaticClass()));
}

TEST_F(CutscenePlayerTest, BindMatchesTrackNamesExactlyKeepsTheActorsOwnAttachmentAndRetargetsDirectChildren)
{
    GameObject* directorGo = Make("director");
    GameObject* track = Make("Hero");
    CutscenePlayer* player = NewPlayer(directorGo, {track});
    GameObject* actor = Make("actor");
    EXPECT_FALSE(player->Bind(W(actor), "hero"));
    EXPECT_FALSE(player->Bind(nullptr, "Hero"));
    EXPECT_TRUE(player->boundObjects.empty());

    GameObject* placeholder = Make("placeholder");
    VelmoraGame::BoneAttachment* lent = Add<VelmoraGame::BoneAttachment>(placeholder);
    lent->offset = worldtestsupport::V(7, 7, 7);
    F().bindings[{W(directorGo), W(track)}] = MRef(W(placeholder));
    VelmoraGame::BoneAttachment* own = Add<VelmoraGame::BoneAttachment>(actor);
    own->offset = worldtestsupport::V(1, 1, 1);

    // Followers re-pointed into the actor by name: a direct child matches, a grandchild not.
    GameObject* head = Make("Head", Vector3f(0, 0, 0), actor);
    GameObject* deep = Make("Wrap", Vector3f(0, 0, 0), actor);
    GameObject* tip = Make("Tip", Vector3f(0, 0, 0), deep);
    (void)tip;
    GameObject* oldHead = Make("Head");
    GameObject* oldTip = Make("Tip");
    GameObject* cameraGo = Make("camera follower");
    VelmoraGame::OffsetFollower* headFollower = Add<VelmoraGame::OffsetFollower>(cameraGo);
    headFollower->target = T(oldHead);
    GameObject* otherGo = Make("tip follower");
    VelmoraGame::OffsetFollower* tipFollower = Add<VelmoraGame::OffsetFollower>(otherGo);
    tipFollower->target = T(oldTip);
    player->retargets = managed::Array::New(VelmoraGame::OffsetFollower::StaticClass(), 2);
    player->retargets->SetRef(0, headFollower);
    player->retargets->SetRef(1, tipFollower);

    ASSERT_TRUE(player->Bind(W(actor), "Hero"));
    MRef kept = VelmoraGame::InteractionCalls::GetComponent(W(actor), VelmoraGame::BoneAttachment::StaticClass());
    EXPECT_EQ(own, kept.Get());
    EXPECT_FLOAT_EQ(1.0f, own->offset.x);
    EXPECT_EQ(T(head).Get(), headFollower->target.Get());
    EXPECT_EQ(T(oldTip).Get(), tipFollower->target.Get());
    EXPECT_EQ(1u, player->boundObjects.size());
}

TEST_F(CutscenePlayerTest, MutesReachNestedTracksAndStopNeverCallsBack)
{
    GameObject* directorGo = Make("director");
    GameObject* group = Make("Group");
    GameObject* fx = Make("Fx");
    GameObject* inner = Make("Inner");
    GameObject* deepFx = Make("Fx");
    CutscenePlayer* player = NewPlayer(directorGo, {group, fx});
    F().children[W(group)] = {MRef(W(inner))};
    F().children[W(inner)] = {MRef(W(deepFx))};
    player->SetTrackMuted("Fx", true);
    EXPECT_TRUE(F().muted[W(fx)]);
    EXPECT_TRUE(F().muted[W(deepFx)]);
    EXPECT_EQ(0u, F().muted.count(W(group)));
    player->SetTrackMuted("Fx", false);
    EXPECT_FALSE(F().muted[W(deepFx)]);

    int finished = 0;
    player->SetOnFinished(MakeCallback([&] { ++finished; }, keep).Get());
    player->Play();
    Frame(0.1);
    player->Stop();
    Frames(2);
    EXPECT_EQ(0, finished);
    EXPECT_FALSE(player->onFinished);
    // Skip of a director that is not playing does nothing.
    player->SetOnFinished(MakeCallback([&] { ++finished; }, keep).Get());
    player->Skip();
    EXPECT_EQ(0, finished);
}

TEST_F(CutscenePlayerTest, NaturalEndCallsBackOnceAndACallbackSetInsideStaysForTheNextCutscene)
{
    GameObject* directorGo = Make("director");
    CutscenePlayer* player = NewPlayer(directorGo, {Make("Hero")});
    int first = 0;
    int second = 0;
    managed::Ref<managed::Delegate> chained = MakeCallback([&] { ++second; }, keep);
    player->SetOnFinished(MakeCallback(
                              [&] {
                                  ++first;
                                  player->SetOnFinished(chained.Get());
                                  player->Play();
                              },
                              keep)
                              .Get());
    player->Play();
    Frame(0.1);
    F().state[W(directorGo)] = 0; // the timeline reached its end
    Frame(0.1);
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, second);
    EXPECT_EQ(chained.Get(), player->onFinished.Get());
    Frame(0.1); // the chained run is seen playing
    F().state[W(directorGo)] = 0;
    Frame(0.1);
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, second);
    EXPECT_FALSE(player->onFinished);
}

TEST_F(CutscenePlayerTest, WithoutADirectorPlayStopAndSkipDoNothingAndBindRaises)
{
    GameObject* go = Make("lonely");
    CutscenePlayer* player = Add<CutscenePlayer>(go);
    player->Play();
    player->Stop();
    player->Skip();
    EXPECT_TRUE(F().calls.empty());
    GameObject* actor = Make("actor");
    EXPECT_THROW(player->Bind(W(actor), "Hero"), managed::ManagedExceptionThrow);
    EXPECT_THROW(player->SetTrackMuted("Hero", true), managed::ManagedExceptionThrow);
}

TEST_F(CutscenePlayerTest, DirectorChainHandsOverOnlyWithinItsWindowWhilePlaying)
{
    GameObject* firstGo = Make("first");
    GameObject* nextGo = Make("second act");
    F().duration[W(firstGo)] = 3.0;
    GameObject* go = Make("chain");
    VelmoraGame::DirectorChain* chain = Add<VelmoraGame::DirectorChain>(go);
    chain->director = MRef(W(firstGo));
    chain->next = MRef(W(nextGo));
    F().state[W(firstGo)] = 1;
    F().time[W(firstGo)] = 2.99;
    Frame(0.02); // start reads the duration
    EXPECT_DOUBLE_EQ(3.0, chain->duration);
    EXPECT_TRUE(F().calls.empty());
    F().time[W(firstGo)] = 3.0002; // skipped past the window
    Frame(0.02);
    EXPECT_TRUE(F().calls.empty());
    F().state[W(firstGo)] = 0;
    F().time[W(firstGo)] = 3.00005; // in the window but not playing
    Frame(0.02);
    EXPECT_TRUE(F().calls.empty());
    F().state[W(firstGo)] = 1;
    Frame(0.02);
    ASSERT_EQ(2u, F().calls.size());
    EXPECT_EQ("stop first", F().calls[0]);
    EXPECT_EQ("play second act", F().calls[1]);
    EXPECT_TRUE(behaviourtest::LogContains("second act"));
}
