// Scene loads as a game's scripts make them, against a model of which callbacks and events run,
// in which order and how many times for each kind of load.
#include <algorithm>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/SceneCleanup.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace scenewalktest
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}
void Note(const std::string& e)
{
    Events().push_back(e);
}
double FixedClock()
{
    return 5.0;
}

// The model. A single (or first) load: every loaded scene announced unloaded, the scene
// objects' unload callbacks, the loaded callbacks, the new scene made active, then the
// after-load clean-up (did-finish-load, the physics post-load, the calls waiting for a load)
// and last the completion callback. An additive load: no unload, no loaded callbacks, the
// active scene kept, then the same clean-up and completion. A call waiting for a load runs
// once, with the first load to finish after it was scheduled.
std::vector<std::string> Single(const std::string& name, int loadedBefore, bool delayedWaiting)
{
    std::vector<std::string> out(size_t(loadedBefore), "scene unloaded");
    for (const char* e : {"objects unloaded", "scene loaded", "active changed", "did finish load", "physics post-load"})
        out.push_back(e);
    if (delayedWaiting)
        out.push_back("after-load call");
    out.push_back("done " + name);
    return out;
}
std::vector<std::string> Additive(const std::string& name, bool delayedWaiting)
{
    std::vector<std::string> out = {"did finish load", "physics post-load"};
    if (delayedWaiting)
        out.push_back("after-load call");
    out.push_back("done " + name);
    return out;
}
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Show(const std::vector<std::string>& events)
{
    std::string s;
    for (const std::string& e : events)
        s += "  " + e + "\n";
    return s;
}
} // namespace scenewalktest

class SceneLoadWalkTest : public SceneTest
{
public:
    void SetUp() override
    {
        SceneTest::SetUp();
        scenetest::WriteLevel("level0", "first", 0);
        scenetest::WriteSharedAssets("sharedassets0.assets", true);
        scenetest::WriteLevel("level1", "second", 2);
        scenetest::WriteSharedAssets("sharedassets1.assets", false);
        scenetest::SetBuildScenes({"Assets/Scenes/First.quarn", "Assets/Scenes/Second.quarn"});
        m_Time = new TimeManager(kMemDefault, &scenewalktest::FixedClock);
        m_Time->Reset();
        m_Time->ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, m_Time);
        m_Delayed = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        m_Delayed->SetTimeManager(m_Time);
        SetManagerPtr(kDelayedCallManagerSlot, m_Delayed);
        m_Physics = static_cast<SceneTestRenderSettings*>(
            Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, 0));
        m_Physics->onPostLoad = [] { scenewalktest::Note("physics post-load"); };
        SetManagerPtr(kPhysicsManagerSlot, m_Physics);
        Listen(true);
        scenewalktest::Events().clear();
    }
    void TearDown() override
    {
        Listen(false);
        SceneTest::TearDown();
        SetManagerPtr(kPhysicsManagerSlot, nullptr);
        DestroyObjectImmediate(m_Physics, true);
        m_Delayed->ClearAll();
        SetManagerPtr(kDelayedCallManagerSlot, nullptr);
        QUARN_DELETE(m_Delayed, kMemManager);
        SetManagerPtr(kTimeManagerSlot, nullptr);
        delete m_Time;
    }

    static void OnObjectsUnloaded() { scenewalktest::Note("objects unloaded"); }
    static void OnLoaded() { scenewalktest::Note("scene loaded"); }
    static void OnFinish() { scenewalktest::Note("did finish load"); }
    static void OnSceneUnloaded(int32_t) { scenewalktest::Note("scene unloaded"); }
    static void OnActive(Scene*, Scene*) { scenewalktest::Note("active changed"); }
    static void Listen(bool on)
    {
        CallbackArray* lists[] = {&EngineCallbacks::Get()[kSceneUnloadedCallbacks],
                                  &EngineCallbacks::Get()[kSceneLoadedCallbacks],
                                  &EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks]};
        void (*plain[])() = {&OnObjectsUnloaded, &OnLoaded, &OnFinish};
        for (int i = 0; i < 3; ++i)
        {
            if (on)
                lists[i]->Register(plain[i]);
            else
                lists[i]->Unregister(plain[i]);
        }
        if (on)
        {
            GetSceneEvents().sceneUnloaded.Register(&OnSceneUnloaded);
            GetSceneEvents().activeSceneChanged.Register(&OnActive);
        }
        else
        {
            GetSceneEvents().sceneUnloaded.Unregister(&OnSceneUnloaded);
            GetSceneEvents().activeSceneChanged.Unregister(&OnActive);
        }
    }

    // A call a script schedules to run after the next load, on an object kept across loads.
    void ScheduleAfterLoadCall()
    {
        if (m_Keeper == nullptr)
        {
            m_Keeper = MakeGO("keeper");
            M().DontDestroyOnLoad(m_Keeper);
        }
        m_Delayed->CallDelayed([](Object*, void*) -> int {
            scenewalktest::Note("after-load call");
            return 0;
        }, m_Keeper->GetInstanceID(), nullptr, nullptr, kAfterLoadingCompleted, 0.0f, 0.0f);
    }

    // A script's load: the operation with a completion callback noting "done <scene>"; `then`
    // (if any) runs inside that callback.
    LoadSceneOperation* Load(const char* name, int32_t mode, bool mustComplete, void (*then)() = nullptr)
    {
        LoadSceneOperation* op = M().LoadSceneAsync(name, -1, mode, mustComplete);
        EXPECT_NE(op, nullptr);
        if (op == nullptr)
            return nullptr;
        static std::vector<std::pair<LoadSceneOperation*, void (*)()>> thens;
        thens.emplace_back(op, then);
        op->SetCompletionHook([](ManagedBehaviour*, void*) {}, nullptr, op, [](void* self) {
            LoadSceneOperation* done = static_cast<LoadSceneOperation*>(self);
            scenewalktest::Note("done " + std::string(done->GetScene()->GetName().c_str()));
            for (auto& t : thens)
                if (t.first == done && t.second != nullptr)
                {
                    void (*run)() = t.second;
                    t.second = nullptr;
                    run();
                }
        });
        m_Ops.push_back(op);
        return op;
    }
    GameObject* Make(const char* name) { return MakeGO(name); }
    void ReleaseOps()
    {
        for (LoadSceneOperation* op : m_Ops)
            op->Release();
        m_Ops.clear();
    }
    void LoadFirst()
    {
        M().CreateAndActivateEmptyScene();
        Load("First", kSceneLoadFirstScene, false);
        GetPreloadManager().WaitForAll();
    }
    // A fresh world with the first scene in and nothing noted yet.
    void RestartWithFirstScene()
    {
        TearDown();
        SetUp();
        LoadFirst();
        ReleaseOps();
        scenewalktest::Events().clear();
    }
    // The row's events against the model, and the world a finished load leaves.
    void ExpectModel(const std::vector<std::string>& expected, size_t scenesAfter)
    {
        using scenewalktest::Show;
        EXPECT_EQ(scenewalktest::Events(), expected) << "got:\n" << Show(scenewalktest::Events()) << "model:\n"
                                                     << Show(expected);
        EXPECT_EQ(M().GetSceneCount(), scenesAfter);
        EXPECT_EQ(M().GetLoadingScenes().size(), 0u);
        EXPECT_NE(M().GetActiveScene(), nullptr);
        EXPECT_EQ(m_Delayed->GetCallCount(), 0u);
        ReleaseOps();
        m_Keeper = nullptr;
    }

    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Delayed = nullptr;
    SceneTestRenderSettings* m_Physics = nullptr;
    GameObject* m_Keeper = nullptr;
    std::vector<LoadSceneOperation*> m_Ops;
    static SceneLoadWalkTest* s_Self;
};
SceneLoadWalkTest* SceneLoadWalkTest::s_Self = nullptr;

TEST_F(SceneLoadWalkTest, EachKindOfLoadRunsItsCallbacksOnceInTheModelsOrder)
{
    using namespace scenewalktest;
    struct Row
    {
        const char* what;
        // Runs the script after the first scene is in (or, for the first row, instead of it).
        void (*script)(SceneLoadWalkTest&);
        std::vector<std::string> expected;
        size_t scenesAfter;
    };
    s_Self = this;
    const Row rows[] = {
        {"the player's first scene, a call waiting",
         [](SceneLoadWalkTest& t) {
             t.ScheduleAfterLoadCall();
             t.LoadFirst();
         },
         // The empty start scene is made active first.
         Join({{"active changed"}, Single("First", 1, true)}), 1},
        {"LoadScene single (completes at the next step)",
         [](SceneLoadWalkTest& t) {
             t.ScheduleAfterLoadCall();
             t.Load("Second", kSceneLoadSingle, true);
             SceneTest::StepPreload();
         },
         Single("Second", 1, true), 1},
        {"LoadScene additive (completes at the next step)",
         [](SceneLoadWalkTest& t) {
             t.ScheduleAfterLoadCall();
             t.Load("Second", kSceneLoadAdditive, true);
             SceneTest::StepPreload();
         },
         Additive("Second", true), 2},
        {"LoadSceneAsync single held by allowSceneActivation, then let go",
         [](SceneLoadWalkTest& t) {
             LoadSceneOperation* op = t.Load("Second", kSceneLoadSingle, false);
             op->SetAllowSceneActivation(false);
             EXPECT_TRUE(SceneTest::StepUntil([&] { return op->GetState() == 1; }));
             for (int i = 0; i < 10; ++i)
                 SceneTest::StepPreload();
             EXPECT_FLOAT_EQ(op->GetProgress(), 0.9f);
             EXPECT_TRUE(Events().empty()) << Show(Events());
             t.ScheduleAfterLoadCall();
             op->SetAllowSceneActivation(true);
             EXPECT_TRUE(SceneTest::StepUntil([&] { return op->IsDone(); }));
             EXPECT_EQ(op->GetProgress(), 1.0f);
         },
         Single("Second", 1, true), 1},
        {"LoadSceneAsync additive held, then let go",
         [](SceneLoadWalkTest& t) {
             LoadSceneOperation* op = t.Load("Second", kSceneLoadAdditive, false);
             op->SetAllowSceneActivation(false);
             EXPECT_TRUE(SceneTest::StepUntil([&] { return op->GetState() == 1; }));
             op->SetAllowSceneActivation(true);
             EXPECT_TRUE(SceneTest::StepUntil([&] { return op->IsDone(); }));
         },
         Additive("Second", false), 2},
        {"two additive loads at once, one call waiting",
         [](SceneLoadWalkTest& t) {
             t.ScheduleAfterLoadCall();
             t.Load("Second", kSceneLoadAdditive, false);
             t.Load("First", kSceneLoadAdditive, false);
             GetPreloadManager().WaitForAll();
         },
         Join({Additive("Second", true), Additive("First", false)}), 3},
        {"an additive load, then a single load at once",
         [](SceneLoadWalkTest& t) {
             t.Load("Second", kSceneLoadAdditive, false);
             t.Load("First", kSceneLoadSingle, false);
             EXPECT_TRUE(SceneTest::StepUntil([&] { return !GetPreloadManager().HasPendingWork(); }));
         },
         Join({Additive("Second", false), Single("First", 2, false)}), 1},
        {"a single load asked from inside an additive load's completion callback",
         [](SceneLoadWalkTest& t) {
             t.Load("Second", kSceneLoadAdditive, false, [] {
                 s_Self->ScheduleAfterLoadCall();
                 s_Self->Load("Second", kSceneLoadSingle, false);
             });
             EXPECT_TRUE(SceneTest::StepUntil([&] { return !GetPreloadManager().HasPendingWork(); }));
         },
         Join({Additive("Second", false), Single("Second", 2, true)}), 1},
        {"an additive load asked from inside a single load's completion callback",
         [](SceneLoadWalkTest& t) {
             t.Load("Second", kSceneLoadSingle, true, [] { s_Self->Load("First", kSceneLoadAdditive, true); });
             SceneTest::StepPreload();
             SceneTest::StepPreload();
         },
         Join({Single("Second", 1, false), Additive("First", false)}), 2},
        // An unload is no load: the scene is announced unloaded, no after-load clean-up runs,
        // and a call waiting for a load keeps waiting (it runs with the next load).
        {"SetActiveScene on an additive scene, then UnloadSceneAsync of it, then a single load",
         [](SceneLoadWalkTest& t) {
             LoadSceneOperation* op = t.Load("Second", kSceneLoadAdditive, true);
             SceneTest::StepPreload();
             EXPECT_TRUE(GetRuntimeSceneManager().SetActiveScene(op->GetScene()));
             t.ScheduleAfterLoadCall();
             UnloadSceneOperation* unload = CreateUnloadSceneOperation(op->GetScene());
             EXPECT_NE(unload, nullptr);
             GetPreloadManager().WaitForAll();
             EXPECT_EQ(t.m_Delayed->GetCallCount(), 1u);
             if (unload != nullptr)
                 unload->Release();
             t.Load("Second", kSceneLoadSingle, true);
             SceneTest::StepPreload();
         },
         Join({Additive("Second", false), {"active changed", "active changed", "scene unloaded"},
               Single("Second", 1, true)}),
         1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.script != rows[0].script)
            RestartWithFirstScene();
        else
        {
            TearDown();
            SetUp();
        }
        row.script(*this);
        ExpectModel(row.expected, row.scenesAfter);
    }
}

// Objects a script makes at each point of a load: which scene each joins and whether it lives
// through the load. The model: before the new scene's activation begins, a new root joins the
// active scene (a single load then destroys it with the rest); from the moment the activation
// begins (the loaded callbacks of a single load) until the scene is announced, the scene
// being activated; after that (did-finish-load, the calls waiting for a load, the completion
// callback) the active scene, which a single load has replaced and an additive one kept.
TEST_F(SceneLoadWalkTest, ObjectsMadeDuringALoadJoinTheModelsScene)
{
    enum Point
    {
        kBeforeLoad,
        kWhileHeld,
        kInLoadedCallback,
        kInDidFinishLoad,
        kInAfterLoadCall,
        kInCompletion,
    };
    struct Row
    {
        const char* what;
        int32_t mode;
        Point point;
        bool alive;
        bool inNewScene; // else the first scene (or dead)
    };
    const Row rows[] = {
        {"single, made before the load", kSceneLoadSingle, kBeforeLoad, false, false},
        {"single, made while held at 0.9", kSceneLoadSingle, kWhileHeld, false, false},
        {"single, made in a loaded callback", kSceneLoadSingle, kInLoadedCallback, true, true},
        {"single, made in did-finish-load", kSceneLoadSingle, kInDidFinishLoad, true, true},
        {"single, made in a call waiting for the load", kSceneLoadSingle, kInAfterLoadCall, true, true},
        {"single, made in the completion callback", kSceneLoadSingle, kInCompletion, true, true},
        {"additive, made before the load", kSceneLoadAdditive, kBeforeLoad, true, false},
        {"additive, made while held at 0.9", kSceneLoadAdditive, kWhileHeld, true, false},
        {"additive, made in did-finish-load", kSceneLoadAdditive, kInDidFinishLoad, true, false},
        {"additive, made in a call waiting for the load", kSceneLoadAdditive, kInAfterLoadCall, true, false},
        {"additive, made in the completion callback", kSceneLoadAdditive, kInCompletion, true, false},
    };
    static int32_t made;
    static SceneLoadWalkTest* self;
    self = this;
    auto make = [] { made = self->Make("made during the load")->GetInstanceID(); };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        RestartWithFirstScene();
        Scene* first = M().GetActiveScene();
        made = 0;
        auto maker = [] {
            if (made == 0)
                made = self->Make("made during the load")->GetInstanceID();
        };
        void (*makeNow)() = +maker;
        if (row.point == kBeforeLoad)
            make();
        if (row.point == kInLoadedCallback)
            EngineCallbacks::Get()[kSceneLoadedCallbacks].Register(makeNow);
        if (row.point == kInDidFinishLoad)
            EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Register(makeNow);
        if (row.point == kInAfterLoadCall)
            m_Delayed->CallDelayed([](Object*, void*) -> int {
                if (made == 0)
                    made = self->Make("made during the load")->GetInstanceID();
                return 0;
            }, m_Physics->GetInstanceID(), nullptr, nullptr, kAfterLoadingCompleted, 0.0f, 0.0f);
        LoadSceneOperation* op = Load("Second", row.mode, false, row.point == kInCompletion ? makeNow : nullptr);
        ASSERT_NE(op, nullptr);
        op->SetAllowSceneActivation(false);
        EXPECT_TRUE(StepUntil([&] { return op->GetState() == 1; }));
        StepPreload();
        if (row.point == kWhileHeld)
            make();
        op->SetAllowSceneActivation(true);
        EXPECT_TRUE(StepUntil([&] { return !GetPreloadManager().HasPendingWork(); }));
        EngineCallbacks::Get()[kSceneLoadedCallbacks].Unregister(makeNow);
        EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Unregister(makeNow);
        EXPECT_NE(made, 0) << "the object was made";
        if (made == 0)
        {
            ReleaseOps();
            continue;
        }
        EXPECT_EQ(Alive(made), row.alive);
        if (Alive(made))
        {
            Object* o = FindObjectInInstanceIDMap(made);
            GameObject* go = static_cast<GameObject*>(o);
            Scene* expected = row.inNewScene ? op->GetScene() : first;
            const auto& roots = expected->GetRoots();
            EXPECT_NE(std::find(roots.begin(), roots.end(), go->QueryTransform()), roots.end())
                << "in " << (row.inNewScene ? "the new scene" : "the first scene");
        }
        ReleaseOps();
    }
}

// Loads asked from inside the after-load clean-up itself (a did-finish-load listener, a call
// waiting for a load) and a wait asked from inside one: the model runs the outer load's clean-up
// and completion to their end, then the inner load with a clean-up of its own; a call scheduled
// from inside a waiting call waits for the next load.
TEST_F(SceneLoadWalkTest, LoadsAskedFromInsideTheCleanUpRunAfterItWithTheirOwn)
{
    using namespace scenewalktest;
    enum From
    {
        kFromDidFinishLoad,
        kFromWaitingCall,
    };
    struct Row
    {
        const char* what;
        From from;
        int32_t outerMode;
        int32_t innerMode; // -1: the inner step schedules another waiting call, no load
        bool innerMustComplete;
        std::vector<std::string> expected;
        size_t scenesAfter;
    };
    const Row rows[] = {
        {"did-finish-load asks a single LoadScene", kFromDidFinishLoad, kSceneLoadAdditive, kSceneLoadSingle, true,
         Join({Additive("Second", false), Single("First", 2, false)}), 1},
        {"did-finish-load asks an additive LoadSceneAsync", kFromDidFinishLoad, kSceneLoadSingle, kSceneLoadAdditive,
         false, Join({Single("Second", 1, false), Additive("First", false)}), 2},
        {"a waiting call asks a single LoadScene", kFromWaitingCall, kSceneLoadAdditive, kSceneLoadSingle, true,
         Join({Additive("Second", true), Single("First", 2, false)}), 1},
        {"a waiting call asks an additive LoadSceneAsync", kFromWaitingCall, kSceneLoadSingle, kSceneLoadAdditive,
         false,
         Join({Single("Second", 1, true), Additive("First", false)}), 2},
        {"a waiting call schedules another, then a second load runs it", kFromWaitingCall, kSceneLoadAdditive, -1,
         false,
         Join({Additive("Second", true), Additive("First", true)}), 3},
    };
    static const Row* current;
    static int asked;
    s_Self = this;
    auto inner = [] {
        if (asked++ != 0)
            return;
        if (current->innerMode < 0)
            s_Self->ScheduleAfterLoadCall();
        else
            s_Self->Load("First", current->innerMode, current->innerMustComplete);
    };
    void (*innerNow)() = +inner;
    static void (*step)();
    step = innerNow;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        RestartWithFirstScene();
        current = &row;
        asked = 0;
        if (row.from == kFromDidFinishLoad)
            EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Register(innerNow);
        else
        {
            ScheduleAfterLoadCall();
            m_Delayed->CallDelayed([](Object*, void*) -> int {
                step();
                return 0;
            }, m_Keeper->GetInstanceID(), nullptr, nullptr, kAfterLoadingCompleted, 0.0f, 0.0f);
        }
        Load("Second", row.outerMode, false);
        EXPECT_TRUE(StepUntil([&] { return !GetPreloadManager().HasPendingWork(); }));
        if (row.innerMode < 0)
        {
            EXPECT_EQ(m_Delayed->GetCallCount(), 1u) << "the call made inside a waiting call waits";
            Load("First", kSceneLoadAdditive, false);
            EXPECT_TRUE(StepUntil([&] { return !GetPreloadManager().HasPendingWork(); }));
        }
        EngineCallbacks::Get()[kDidFinishSceneLoadCallbacks].Unregister(innerNow);
        ExpectModel(row.expected, row.scenesAfter);
    }
}
