#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/support/ResidentMemory.h"

// Timed script calls (delayed and repeating invokes, coroutine waits) over frames of 0.1 s at
// several time scales, against a model of their due times written here in doubles.
namespace timedcallwalktests
{
using behaviourtest::Calls;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kFrame = 0.1;
const int kFrames = 12;

// Calls of `name` per frame, "a b c ..." for frames 1..kFrames.
std::string PerFrame(const std::vector<int>& counts)
{
    std::string out;
    for (int n : counts)
        out += (out.empty() ? "" : " ") + std::to_string(n);
    return out;
}

// The invoke model: scheduled between frames at game time 0, the first call is due at the
// delay (a negative one: at once) from the base, then every rate; frame k (game time
// k x dt x scale) runs the calls due up to its time that were not run before. A rate of 0 is a
// single call. The base is the earlier of the fixed-step time and the frame's time (`base`, 0 or
// less, where the fixed steps lag behind).
std::vector<int> InvokeModel(double delay, double rate, double scale, double base)
{
    std::vector<int> counts;
    if (std::isnan(delay))
        return std::vector<int>(kFrames, 0);
    const double first = base + (delay > 0 || rate == 0 ? delay : 0.0);
    long done = 0;
    for (int k = 1; k <= kFrames; ++k)
    {
        const double t = k * kFrame * scale;
        long due = 0;
        if (t >= first)
            due = rate == 0 ? 1 : long(std::floor((t - first) / rate)) + 1;
        if (std::isinf(first) && first > 0)
            due = 0;
        counts.push_back(int(due - done));
        done = due;
    }
    return counts;
}

class TimedCallWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        go = world.MakeGameObject("timed");
        id = world.AddScript(*go, behaviourtest::SteeredClass())->GetInstanceID();
        go->Activate();
        world.Frame(kFrame);
        Calls().clear();
        behaviourtest::Logged().clear();
    }
    ManagedBehaviour* Script() const { return static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(id)); }
    // Runs the frames, counting `name` in each.
    std::vector<int> Count(const std::string& name)
    {
        std::vector<int> counts;
        for (int k = 0; k < kFrames; ++k)
        {
            Calls().clear();
            world.Frame(kFrame);
            int n = 0;
            for (const std::string& c : Calls())
                n += c == name;
            counts.push_back(n);
        }
        return counts;
    }
    behaviourtest::World world;
    GameObject* go = nullptr;
    int32_t id = 0;
};

// Delays and rates a script or a stored field hands to Invoke and InvokeRepeating. The rows
// keep their due times off the frames' times (0.1 x k x scale), where rounding decides.
TEST_F(TimedCallWalk, InvokesRunAtTheirDelayThenEveryRate)
{
    struct Row
    {
        const char* what;
        float delay;
        float rate;
        float scale;
    };
    const Row rows[] = {
        {"once after 0.25 s", 0.25f, 0.0f, 1.0f},
        {"once at once", 0.0f, 0.0f, 1.0f},
        {"once, negative delay", -2.0f, 0.0f, 1.0f},
        {"once, NaN delay (never)", kNaN, 0.0f, 1.0f},
        {"once, infinite delay (never)", kInf, 0.0f, 1.0f},
        {"once, -infinite delay", -kInf, 0.0f, 1.0f},
        {"repeating 0.07 from 0.015", 0.015f, 0.07f, 1.0f},
        {"repeating 0.25 from 0", 0.0f, 0.25f, 1.0f},
        {"repeating 0.03 (several a frame)", 0.01f, 0.03f, 1.0f},
        {"repeating, huge rate", 0.015f, 1e30f, 1.0f},
        {"repeating, infinite rate", 0.015f, kInf, 1.0f},
        {"repeating at half speed", 0.015f, 0.07f, 0.5f},
        {"repeating in a paused game", 0.015f, 0.07f, 0.0f},
        {"repeating from at once in a paused game", 0.0f, 0.07f, 0.0f},
        {"repeating from at once", 0.0f, 0.065f, 1.0f},
        {"repeating, negative delay", -0.35f, 0.065f, 1.0f},
        {"repeating, delay -1e6", -1e6f, 0.065f, 1.0f},
        {"repeating, delay -1e30", -1e30f, 0.065f, 1.0f},
        {"repeating, -infinite delay", -kInf, 0.065f, 1.0f},
        {"repeating, NaN delay (never)", kNaN, 0.065f, 1.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        world.time.SetTimeScale(row.scale);
        // The first frame at a new scale is counted from the last one at the old.
        world.Frame(kFrame);
        Calls().clear();
        const double frameTime = world.time.GetFrameClock().time;
        const double base = std::min(world.time.GetFixedTime(), frameTime) - frameTime;
        InvokeDelayed(*Script(), "Ping", row.delay, row.rate);
        EXPECT_EQ(PerFrame(Count("Ping")), PerFrame(InvokeModel(row.delay, row.rate, row.scale, base)));
        CancelInvokeAll(*Script());
        EXPECT_FALSE(IsInvokingAll(*Script()));
    }
    world.time.SetTimeScale(1.0f);
    // Rates the rule refuses: negative, NaN, -infinity, at or below 0.00001 (a call that would
    // stay due for ever within one update). The script gets the engine's exception and nothing
    // is scheduled.
    for (float rate : {-1.0f, kNaN, -kInf, 1e-6f, 0.00001f})
    {
        SCOPED_TRACE("refused rate " + std::to_string(rate));
        bool raised = false;
        try
        {
            InvokeDelayed(*Script(), "Ping", 0.0f, rate);
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_FALSE(IsInvokingAll(*Script()));
        EXPECT_EQ(PerFrame(Count("Ping")), PerFrame(std::vector<int>(kFrames, 0)));
    }
}

// A coroutine's waits: WaitForSeconds of every kind of value, at every time scale, against the
// model: the step after the wait runs in the update of the first later frame whose game time has
// reached the start plus the seconds (never for NaN or infinity); null waits a frame.
TEST_F(TimedCallWalk, WaitForSecondsResumesInTheFirstFrameItsTimeIsReached)
{
    struct Row
    {
        float seconds;
        float scale;
    };
    const Row rows[] = {
        {0.25f, 1.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {-kInf, 1.0f}, {kInf, 1.0f},  {kNaN, 1.0f},   {1e30f, 1.0f},
        {0.22f, 0.5f}, {0.0f, 0.0f}, {0.25f, 0.0f}, {-1.0f, 0.0f}, {0.95f, 1.0f}, {5e-4f, 0.01f},
    };
    static float seconds = 0;
    struct Body
    {
        static managed::Enumerator Run()
        {
            co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(seconds));
            Calls().push_back("resumed");
        }
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("seconds " + std::to_string(row.seconds) + " at scale " + std::to_string(row.scale));
        world.time.SetTimeScale(row.scale);
        world.Frame(kFrame);
        seconds = row.seconds;
        managed::Ref<managed::IEnumerator> e = Body::Run();
        ASSERT_NE(Script()->StartCoroutineManaged(e.Get()), nullptr);
        std::vector<int> model(kFrames, 0);
        if (!std::isnan(row.seconds))
            for (int k = 1; k <= kFrames; ++k)
                if (k * kFrame * row.scale >= double(row.seconds))
                {
                    model[k - 1] = 1;
                    break;
                }
        EXPECT_EQ(PerFrame(Count("resumed")), PerFrame(model));
        EXPECT_EQ(behaviourtest::LogContains("float.NaN has been passed into WaitForSeconds"), std::isnan(row.seconds));
        Script()->StopAllCoroutines();
        EXPECT_EQ(Script()->CountCoroutines(), 0);
        behaviourtest::Logged().clear();
    }
    world.time.SetTimeScale(1.0f);
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
using behaviourtest::Walker;

enum class Ends
{
    Deactivate,       // SetActive(false) on the object
    Disable,          // enabled = false
    DestroyLater,     // Destroy(gameObject)
    DestroyNow,       // DestroyImmediate(gameObject)
    DestroyScriptNow, // DestroyImmediate(script)
};

struct StartScene
{
    std::string hook;
    bool invoke = false; // InvokeRepeating("Ping", 0, 0.13) in place of StartCoroutine("Run")
    bool done = false;
};
StartScene g_Start;

void StartFromHook(Walker&, ManagedBehaviour& native, const char* name)
{
    if (g_Start.done || g_Start.hook != name)
        return;
    g_Start.done = true;
    if (g_Start.invoke)
        InvokeDelayed(native, "Ping", 0.0f, 0.13f);
    else
        native.StartCoroutineByName("Run", nullptr);
}

// A script starting a coroutine or a repeating invoke from the very call its end runs (OnDisable,
// OnDestroy), then three frames. Model: a coroutine runs its first step at its start when its
// object is still active (not yet deactivated on its way to destruction), and steps on (one a
// frame) only while its script lives on an active object; disabling keeps coroutines. A repeating invoke
// goes on while its script lives (on an inactive object too) and stops with it. Nothing is left
// behind: no coroutine record, no delayed call.
TEST(TimedCallStarts, FromTheCallThatEndsTheScript)
{
    struct Row
    {
        const char* what;
        Ends end;
        const char* hook;
        bool invoke;
        const char* frames;
    };
    const Row rows[] = {
        {"coroutine from OnDisable of a deactivation", Ends::Deactivate, "OnDisable", false, "w:OnDisable | - | - | -"},
        {"coroutine from OnDisable of a disabling", Ends::Disable, "OnDisable", false,
         "w:OnDisable w:co1 | w:co2 | w:co3 | w:coEnd"},
        {"coroutine from OnDisable of a Destroy", Ends::DestroyLater, "OnDisable", false,
         "w:OnDisable w:co1 | w:OnDestroy | - | -"},
        {"coroutine from OnDestroy of a Destroy", Ends::DestroyLater, "OnDestroy", false,
         "w:OnDisable | w:OnDestroy | - | -"},
        {"coroutine from OnDisable of a DestroyImmediate", Ends::DestroyNow, "OnDisable", false,
         "w:OnDisable w:OnDestroy | - | - | -"},
        {"coroutine from OnDestroy of a DestroyImmediate", Ends::DestroyNow, "OnDestroy", false,
         "w:OnDisable w:OnDestroy | - | - | -"},
        {"coroutine from OnDestroy of the script's DestroyImmediate", Ends::DestroyScriptNow, "OnDestroy", false,
         "w:OnDisable w:OnDestroy w:co1 | - | - | -"},
        {"coroutine from OnDisable of the script's DestroyImmediate", Ends::DestroyScriptNow, "OnDisable", false,
         "w:OnDisable w:co1 w:OnDestroy | - | - | -"},
        {"invoke from OnDestroy of the script's DestroyImmediate", Ends::DestroyScriptNow, "OnDestroy", true,
         "w:OnDisable w:OnDestroy | - | - | -"},
        {"invoke from OnDisable of a deactivation", Ends::Deactivate, "OnDisable", true,
         "w:OnDisable | w:Ping | w:Ping | w:Ping"},
        {"invoke from OnDestroy of a Destroy", Ends::DestroyLater, "OnDestroy", true,
         "w:OnDisable | w:OnDestroy | - | -"},
        {"invoke from OnDestroy of a DestroyImmediate", Ends::DestroyNow, "OnDestroy", true,
         "w:OnDisable w:OnDestroy | - | - | -"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const int liveBefore = Coroutine::LiveCount();
        std::string frames;
        {
            behaviourtest::World world;
            GameObject* go = world.MakeGameObject("w", true);
            ManagedBehaviour* b = world.AddScript(*go, behaviourtest::WalkerClass());
            static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = "w";
            go->Activate();
            world.Frame(kFrame);
            const int32_t goID = go->GetInstanceID();
            const int32_t scriptID = b->GetInstanceID();
            g_Start = StartScene();
            g_Start.hook = row.hook;
            g_Start.invoke = row.invoke;
            Calls().clear();
            Walker::onCall = &StartFromHook;
            switch (row.end)
            {
            case Ends::Deactivate:
                go->Deactivate();
                break;
            case Ends::Disable:
                b->SetEnabled(false);
                break;
            case Ends::DestroyLater:
                DestroyObjectFromScripting(goID, 0.0f);
                break;
            case Ends::DestroyNow:
                DestroyObjectImmediate(go);
                break;
            case Ends::DestroyScriptNow:
                DestroyObjectImmediate(b);
                break;
            }
            auto take = [&]
            {
                std::string frame;
                for (const std::string& c : Calls())
                    if (c.find(":Update") == std::string::npos)
                        frame += (frame.empty() ? "" : " ") + c;
                Calls().clear();
                return frame.empty() ? std::string("-") : frame;
            };
            frames = take();
            for (int f = 0; f < 3; ++f)
            {
                world.Frame(kFrame);
                frames += " | " + take();
            }
            Walker::onCall = nullptr;
            // What is left once the script is gone.
            if (FindObjectInInstanceIDMap(scriptID) != nullptr && FindObjectInInstanceIDMap(goID) != nullptr)
            {
                if (row.invoke)
                    CancelInvokeAll(*b);
                else
                    b->StopAllCoroutines();
            }
            EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
            EXPECT_EQ(Coroutine::LiveCount(), liveBefore);
        }
        EXPECT_EQ(frames, row.frames);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
enum class Stop
{
    None,
    OuterByRecord,     // StopCoroutine(the outer's Coroutine)
    OuterByEnumerator, // StopCoroutine(the outer's enumerator)
    MidByEnumerator,   // StopCoroutine(the middle enumerator)
    InnerByEnumerator, // StopCoroutine(the inner enumerator: the running one stops itself)
    All,               // StopAllCoroutines
    DestroyScript,     // DestroyImmediate(script)
    Deactivate,        // SetActive(false)
    Disable,           // enabled = false
};

struct NestScene
{
    Stop stop = Stop::None;
    bool fromOutside = false; // between frames rather than inside the inner's step
    // The outer starts the middle one itself and waits for its handle (yield StartCoroutine(...)).
    bool explicitMid = false;
    ManagedBehaviour* script = nullptr;
    Coroutine* outer = nullptr;
    Coroutine* mid = nullptr;
    managed::Ref<managed::Object> midHandle;
    managed::Ref<managed::IEnumerator> outerE, midE, innerE;
};
NestScene g_Nest;

void NestStop()
{
    NestScene& s = g_Nest;
    switch (s.stop)
    {
    case Stop::None:
        break;
    case Stop::OuterByRecord:
        s.script->StopCoroutineByCoroutine(s.outer);
        break;
    case Stop::OuterByEnumerator:
        s.script->StopCoroutineByEnumerator(s.outerE.Get());
        break;
    case Stop::MidByEnumerator:
        s.script->StopCoroutineByEnumerator(s.midE.Get());
        break;
    case Stop::InnerByEnumerator:
        s.script->StopCoroutineByEnumerator(s.innerE.Get());
        break;
    case Stop::All:
        s.script->StopAllCoroutines();
        break;
    case Stop::DestroyScript:
        DestroyObjectImmediate(s.script);
        break;
    case Stop::Deactivate:
        s.script->GetGameObjectPtr()->Deactivate();
        break;
    case Stop::Disable:
        s.script->SetEnabled(false);
        break;
    }
}

managed::Enumerator InnerNest()
{
    Calls().push_back("i1");
    co_yield nullptr;
    Calls().push_back("i2");
    if (!g_Nest.fromOutside)
        NestStop();
    co_yield nullptr;
    Calls().push_back("i3");
}
managed::Enumerator MidNest()
{
    Calls().push_back("m1");
    g_Nest.innerE = InnerNest();
    co_yield managed::Ref<managed::Object>(g_Nest.innerE);
    Calls().push_back("m2");
    co_yield nullptr;
    Calls().push_back("m3");
}
managed::Enumerator OuterNest()
{
    Calls().push_back("o1");
    g_Nest.midE = MidNest();
    if (g_Nest.explicitMid)
    {
        g_Nest.mid = g_Nest.script->StartCoroutineManaged(g_Nest.midE.Get());
        g_Nest.midHandle =
            managed::Ref<managed::Object>(static_cast<managed::Object*>(Coroutine::MakeManaged(g_Nest.mid)));
        co_yield g_Nest.midHandle;
    }
    else
        co_yield managed::Ref<managed::Object>(g_Nest.midE);
    Calls().push_back("o2");
}

// Nested yields three deep (outer yields a middle enumerator, which yields an inner one), stopped
// in the inner's second step or between frames. Model: a coroutine waiting on an enumerator it
// yielded resumes in the step its child ends; stopping a coroutine (by its record, its enumerator,
// all, or its script going away or its object being deactivated) ends it and every enumerator
// below it, and never resumes what waits on it (the outer stopped through the middle's stop is
// left waiting, as a stopped child never resumes its parent); disabling stops nothing. A coroutine
// the outer started itself and waits for by its handle is its own: it goes on when the outer stops.
TEST_F(TimedCallWalk, NestedYieldsStopWithEverythingBelowThem)
{
    struct Row
    {
        Stop stop;
        bool fromOutside;
        const char* frames;
        bool explicitMid = false;
    };
    const Row rows[] = {
        {Stop::None, false, "o1 m1 i1 | i2 | i3 m2 | m3 o2 | -"},
        {Stop::OuterByRecord, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::OuterByEnumerator, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::MidByEnumerator, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::InnerByEnumerator, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::All, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::DestroyScript, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::Deactivate, false, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::Disable, false, "o1 m1 i1 | i2 | i3 m2 | m3 o2 | -"},
        {Stop::OuterByRecord, true, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::OuterByEnumerator, true, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::MidByEnumerator, true, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::InnerByEnumerator, true, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::All, true, "o1 m1 i1 | i2 | - | - | -"},
        {Stop::None, false, "o1 m1 i1 | i2 | i3 m2 | m3 o2 | -", true},
        {Stop::OuterByRecord, false, "o1 m1 i1 | i2 | i3 m2 | m3 | -", true},
        {Stop::OuterByEnumerator, true, "o1 m1 i1 | i2 | i3 m2 | m3 | -", true},
        {Stop::MidByEnumerator, false, "o1 m1 i1 | i2 | - | - | -", true},
        {Stop::All, false, "o1 m1 i1 | i2 | - | - | -", true},
    };
    const int liveBefore = Coroutine::LiveCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE("stop " + std::to_string(int(row.stop)) + (row.fromOutside ? " from outside" : " from inside") +
                     (row.explicitMid ? ", the middle started by the outer" : ""));
        if (Script() == nullptr)
        {
            // The last row destroyed the script: a fresh one.
            id = world.AddScript(*go, behaviourtest::SteeredClass())->GetInstanceID();
        }
        if (!go->IsActive())
            go->Activate();
        Script()->SetEnabled(true);
        world.Frame(kFrame);
        g_Nest = NestScene();
        g_Nest.stop = row.stop;
        g_Nest.fromOutside = row.fromOutside;
        g_Nest.explicitMid = row.explicitMid;
        g_Nest.script = Script();
        Calls().clear();
        g_Nest.outerE = OuterNest();
        g_Nest.outer = Script()->StartCoroutineManaged(g_Nest.outerE.Get());
        ASSERT_NE(g_Nest.outer, nullptr);
        // Held as a script holds the Coroutine it was given.
        managed::Ref<managed::Object> handle(static_cast<managed::Object*>(Coroutine::MakeManaged(g_Nest.outer)));
        auto take = []
        {
            std::string frame;
            for (const std::string& c : Calls())
                if (c.find(":") == std::string::npos)
                    frame += (frame.empty() ? "" : " ") + c;
            Calls().clear();
            return frame.empty() ? std::string("-") : frame;
        };
        std::string frames = take();
        for (int f = 0; f < 4; ++f)
        {
            world.Frame(kFrame);
            if (f == 0 && row.fromOutside)
                NestStop();
            frames += " | " + take();
        }
        EXPECT_EQ(frames, row.frames);
        if (ManagedBehaviour* s = Script())
        {
            EXPECT_EQ(s->CountCoroutines(), 0);
            s->StopAllCoroutines();
        }
        // As the handles' finalizers do.
        Coroutine::ReleaseFromManaged(g_Nest.outer);
        static_cast<QuarnEngine::Coroutine*>(handle.Get())->m_Ptr = nullptr;
        if (g_Nest.midHandle)
        {
            Coroutine::ReleaseFromManaged(g_Nest.mid);
            static_cast<QuarnEngine::Coroutine*>(g_Nest.midHandle.Get())->m_Ptr = nullptr;
        }
        g_Nest = NestScene();
        EXPECT_EQ(Coroutine::LiveCount(), liveBefore);
        EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// WaitForEndOfFrame and WaitForFixedUpdate, yielded twice in a row, at every time scale. Model:
// the end of frame comes every frame whatever the scale, after the frame's update pass (each
// wait ends in the frame after the one it began in: the first in frame 1, the second in frame
// 2); a fixed-step wait ends at the next fixed step (both in frame 1 at scale 1, five steps a
// frame), which at scale 0 never comes, at scale 0.1 comes every other frame (0.01 s of game
// time a frame, steps of 0.02 s).
TEST_F(TimedCallWalk, EndOfFrameAndFixedStepWaitsAtEveryTimeScale)
{
    struct Row
    {
        bool fixed;
        float scale;
        const char* frames;
    };
    const Row rows[] = {
        {false, 1.0f, "1 1 0 0 0 0"}, {false, 0.0f, "1 1 0 0 0 0"}, {false, 0.1f, "1 1 0 0 0 0"},
        {true, 1.0f, "2 0 0 0 0 0"},  {true, 0.0f, "0 0 0 0 0 0"},  {true, 0.1f, "-"},
    };
    static bool fixed = false;
    struct Body
    {
        static managed::Enumerator Run()
        {
            for (int i = 0; i < 2; ++i)
            {
                if (fixed)
                    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForFixedUpdate>());
                else
                    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForEndOfFrame>());
                Calls().push_back("resumed");
            }
        }
        // Started after the waiting one: its steps come in each frame's update pass.
        static managed::Enumerator Frames()
        {
            for (int i = 0; i < 6; ++i)
            {
                co_yield nullptr;
                Calls().push_back("update");
            }
        }
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.fixed ? "fixed" : "end of frame") + " at scale " + std::to_string(row.scale));
        world.time.SetTimeScale(row.scale);
        world.Frame(kFrame);
        world.Frame(kFrame);
        fixed = row.fixed;
        const double fixedBefore = world.time.GetFixedTime();
        managed::Ref<managed::IEnumerator> e = Body::Run();
        ASSERT_NE(Script()->StartCoroutineManaged(e.Get()), nullptr);
        managed::Ref<managed::IEnumerator> frames = Body::Frames();
        ASSERT_NE(Script()->StartCoroutineManaged(frames.Get()), nullptr);
        std::vector<int> counts;
        std::vector<bool> stepped;
        double fixedLast = fixedBefore;
        for (int k = 0; k < 6; ++k)
        {
            Calls().clear();
            world.Frame(kFrame);
            counts.push_back(int(std::count(Calls().begin(), Calls().end(), std::string("resumed"))));
            // The end of the frame comes after the frame's update pass.
            if (!row.fixed && counts.back() != 0)
            {
                const auto resumed = std::find(Calls().begin(), Calls().end(), std::string("resumed"));
                EXPECT_NE(std::find(Calls().begin(), resumed, std::string("update")), resumed) << "frame " << k + 1;
            }
            stepped.push_back(world.time.GetFixedTime() > fixedLast);
            fixedLast = world.time.GetFixedTime();
        }
        std::string expected = row.frames;
        if (expected == "-")
        {
            // One resume in each of the first two frames that ran a fixed step.
            std::vector<int> model(6, 0);
            int left = 2;
            for (int k = 0; k < 6 && left > 0; ++k)
                if (stepped[k])
                {
                    model[k] = 1;
                    --left;
                }
            EXPECT_EQ(left, 0);
            expected = PerFrame(model);
        }
        EXPECT_EQ(PerFrame(counts), expected);
        Script()->StopAllCoroutines();
    }
    world.time.SetTimeScale(1.0f);
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
using behaviourtest::Recorder;

// Many scripts switched on and off in one frame, before and after their Start, as a pool or a
// menu does. Model: a script's Start runs once, in the first frame it is enabled at the frame's
// start pass, before its first Update; a script disabled again before that runs neither until
// enabled; each script's Update runs in each frame it is enabled; nothing is left pending after a
// frame. The cancel visits per switch stay bounded (each script's own calls only).
TEST(TimedCallStarts, ManyScriptsSwitchedBeforeAndAfterTheirStart)
{
    struct Row
    {
        const char* what;
        const char* before; // switches before the first frame: 'd' disable, 'e' enable
        const char* after;  // switches between the first and the second frame
        int starts;         // per script over both frames
        int updates;
    };
    const Row rows[] = {
        {"left alone", "", "", 1, 2},
        {"disabled before Start", "d", "", 0, 0},
        {"disabled and enabled before Start", "de", "", 1, 2},
        {"switched three times before Start", "ded", "", 0, 0},
        {"disabled before Start, enabled after a frame", "d", "e", 1, 1},
        {"switched after Start", "", "dede", 1, 2},
        {"disabled after Start", "", "d", 1, 1},
    };
    const int kScripts = 3000;
    // The rows run twice; the resident set after each.
    std::vector<size_t> resident;
    for (int round = 0; round < 2; ++round)
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.what);
            {
                behaviourtest::World world;
                GameObject* go = world.MakeGameObject("pool");
                go->Activate();
                std::vector<int32_t> ids;
                for (int i = 0; i < kScripts; ++i)
                {
                    ManagedBehaviour* b = world.AddScript(*go, behaviourtest::RecorderClass());
                    static_cast<Recorder*>(static_cast<managed::Object*>(b->GetInstance()))->tag = std::to_string(i);
                    ids.push_back(b->GetInstanceID());
                }
                auto apply = [&](const char* switches)
                {
                    const uint64_t visitsBefore = world.Delayed().GetCancelVisits();
                    for (const char* s = switches; *s != 0; ++s)
                        for (int32_t id : ids)
                            static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(id))->SetEnabled(*s == 'e');
                    const size_t switchesMade = std::strlen(switches) * ids.size();
                    // A script's own calls are its start and nothing else here: a few visits per switch.
                    EXPECT_LE(world.Delayed().GetCancelVisits() - visitsBefore, 4 * switchesMade + 4);
                };
                Calls().clear();
                apply(row.before);
                world.Frame(kFrame);
                apply(row.after);
                world.Frame(kFrame);
                EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
                std::vector<int> starts(kScripts, 0), updates(kScripts, 0), order(kScripts, 0);
                int wrongOrder = 0;
                for (const std::string& c : Calls())
                {
                    const size_t colon = c.find(':');
                    const int i = std::stoi(c.substr(0, colon));
                    const std::string what = c.substr(colon + 1);
                    if (what == "Start")
                        ++starts[i];
                    else if (what == "Update")
                    {
                        wrongOrder += starts[i] == 0;
                        ++updates[i];
                    }
                }
                EXPECT_EQ(wrongOrder, 0);
                int badStarts = 0, badUpdates = 0;
                for (int i = 0; i < kScripts; ++i)
                {
                    badStarts += starts[i] != row.starts;
                    badUpdates += updates[i] != row.updates;
                }
                EXPECT_EQ(badStarts, 0);
                EXPECT_EQ(badUpdates, 0);
            }
            ScriptingGarbageCollect();
            resident.push_back(testsupport::ResidentBytes());
        }
    // The first rows grow the pools; after them a row's 3000 scripts leave nothing that stays.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(double(resident.back()) - double(resident[2]), 4.0 * 1024 * 1024)
            << "resident after row 3: " << resident[2] << ", after the last: " << resident.back();
    }
    printf("resident per row (MB):");
    for (size_t r : resident)
        printf(" %.1f", double(r) / (1024.0 * 1024.0));
    printf("\n");
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
enum class InCall
{
    None,
    CancelByName,  // CancelInvoke("Ping")
    CancelOther,   // CancelInvoke("Pong")
    CancelAll,     // CancelInvoke()
    AskInvoking,   // notes IsInvoking("Ping") as "+" or "-"
    InvokeAgain,   // Invoke("Ping", 0.05) from each call
    RepeatAgain,   // InvokeRepeating("Ping", 0.05, 0.2) from the first call
    DestroyScript, // DestroyImmediate(script)
};

struct InCallScene
{
    InCall act = InCall::None;
    int calls = 0;
};
InCallScene g_InCall;

void ActInCall(Walker& self, ManagedBehaviour& native, const char* name)
{
    if (std::strcmp(name, "Ping") != 0)
        return;
    const bool first = g_InCall.calls++ == 0;
    switch (g_InCall.act)
    {
    case InCall::None:
        break;
    case InCall::CancelByName:
        CancelInvoke(native, "Ping");
        break;
    case InCall::CancelOther:
        CancelInvoke(native, "Pong");
        break;
    case InCall::CancelAll:
        CancelInvokeAll(native);
        break;
    case InCall::AskInvoking:
        self.Note(IsInvoking(native, "Ping") ? "+" : "-");
        break;
    case InCall::InvokeAgain:
        InvokeDelayed(native, "Ping", 0.05f, 0.0f);
        break;
    case InCall::RepeatAgain:
        if (first)
            InvokeDelayed(native, "Ping", 0.05f, 0.2f);
        break;
    case InCall::DestroyScript:
        DestroyObjectImmediate(&native);
        break;
    }
}

// Invoke and InvokeRepeating ("Ping" after 0.05 s, a repeat every 0.2 s) whose call cancels,
// asks for or makes invokes, or destroys its script, over five frames. Model: a repeating call's
// next run is pending during its call (a cancel by its name or all ends it, another name does
// not, IsInvoking answers yes), a single call's is not (IsInvoking answers no); an invoke made
// in a call counts its delay from that call's pass (invokes run in the fixed steps too: a chain of
// 0.05 s invokes runs at the first fixed step of 0.02 s at or past each due time, every 0.06 s); a
// destroyed script's invokes never run again.
TEST(TimedCallStarts, InvokesFromInsideTheirOwnCall)
{
    struct Row
    {
        const char* what;
        bool repeat;
        InCall act;
        const char* frames;
    };
    const Row rows[] = {
        {"repeating", true, InCall::None, "w:Ping | - | w:Ping | - | w:Ping"},
        {"repeating, cancelled by name", true, InCall::CancelByName, "w:Ping | - | - | - | -"},
        {"repeating, another name cancelled", true, InCall::CancelOther, "w:Ping | - | w:Ping | - | w:Ping"},
        {"repeating, all cancelled", true, InCall::CancelAll, "w:Ping | - | - | - | -"},
        {"repeating, asks", true, InCall::AskInvoking, "w:Ping w:+ | - | w:Ping w:+ | - | w:Ping w:+"},
        {"single, asks", false, InCall::AskInvoking, "w:Ping w:- | - | - | - | -"},
        {"single, invokes itself again", false, InCall::InvokeAgain, "chain"},
        {"repeating, repeats itself again", true, InCall::RepeatAgain, "w:Ping | w:Ping | w:Ping | w:Ping | w:Ping"},
        {"repeating, destroys its script", true, InCall::DestroyScript,
         "w:Ping w:OnDisable w:OnDestroy | - | - | - | -"},
        {"single, cancelled by name", false, InCall::CancelByName, "w:Ping | - | - | - | -"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        GameObject* go = world.MakeGameObject("w", true);
        ManagedBehaviour* b = world.AddScript(*go, behaviourtest::WalkerClass());
        static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = "w";
        go->Activate();
        world.Frame(kFrame);
        const int32_t scriptID = b->GetInstanceID();
        g_InCall = InCallScene();
        g_InCall.act = row.act;
        Walker::onCall = &ActInCall;
        InvokeDelayed(*b, "Ping", 0.05f, row.repeat ? 0.2f : 0.0f);
        std::string frames;
        for (int f = 0; f < 5; ++f)
        {
            Calls().clear();
            world.Frame(kFrame);
            std::string frame;
            for (const std::string& c : Calls())
                if (c.find(":Update") == std::string::npos)
                    frame += (frame.empty() ? "" : " ") + c;
            frames += std::string(f == 0 ? "" : " | ") + (frame.empty() ? "-" : frame);
        }
        Walker::onCall = nullptr;
        if (std::string(row.frames) == "chain")
        {
            // 0.5 s of game time from a first run near 0.05 s: 8 runs, one more or less by where
            // the first step falls.
            EXPECT_NEAR(g_InCall.calls, 8, 1);
        }
        else
            EXPECT_EQ(frames, row.frames);
        if (auto* s = static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(scriptID)))
            CancelInvokeAll(*s);
        world.Frame(kFrame);
        EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// StopCoroutine by name of a coroutine started by name ("Nested", which yields the enumerator of
// "Inner"), between frames. Model: the name stops the coroutine started with it and what it
// yielded below; a name that started nothing (the inner was yielded, not started by its name)
// stops nothing.
TEST_F(TimedCallWalk, StopByNameReachesWhatTheNamedCoroutineYielded)
{
    struct Row
    {
        const char* name; // stopped after the start, null for none
        const char* frames;
    };
    const Row rows[] = {
        {nullptr, "outer:1 inner:1 | inner:2 outer:2 | -"},
        {"Nested", "outer:1 inner:1 | - | -"},
        {"Inner", "outer:1 inner:1 | inner:2 outer:2 | -"},
        {"Counter", "outer:1 inner:1 | inner:2 outer:2 | -"},
    };
    const int liveBefore = Coroutine::LiveCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name != nullptr ? row.name : "none");
        Calls().clear();
        Script()->StartCoroutineByName("Nested", nullptr);
        if (row.name != nullptr)
            Script()->StopCoroutineByName(row.name);
        auto take = []
        {
            std::string frame;
            for (const std::string& c : Calls())
                if (c.find("s:") == std::string::npos)
                    frame += (frame.empty() ? "" : " ") + c;
            Calls().clear();
            return frame.empty() ? std::string("-") : frame;
        };
        std::string frames = take();
        for (int f = 0; f < 2; ++f)
        {
            world.Frame(kFrame);
            frames += " | " + take();
        }
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(Script()->CountCoroutines(), 0);
        EXPECT_EQ(Coroutine::LiveCount(), liveBefore);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// StopCoroutine(handle) called on a script other than the one that runs the coroutine (a
// manager stopping a unit's routine through the handle it was given), and on the owner as the
// control; the coroutine waits on a null yield, on seconds, or on a yielded enumerator. Model: the
// handle names one coroutine: it stops with what it yielded, whichever script is asked; no error is
// logged, no record nor delayed call is left.
TEST_F(TimedCallWalk, AStopThroughAnotherScriptEndsTheCoroutineItsHandleNames)
{
    struct Row
    {
        const char* what;
        const char* method; // started by name on the owner
        bool throughOther;
        const char* frames;
    };
    const Row rows[] = {
        {"null yields, the owner asked", "Counter", false, "co:1 | - | -"},
        {"null yields, another script asked", "Counter", true, "co:1 | - | -"},
        {"seconds, another script asked", "WaitSeconds", true, "ws:before | - | -"},
        {"a yielded enumerator, another script asked", "Nested", true, "outer:1 inner:1 | - | -"},
    };
    GameObject* other = world.MakeGameObject("manager");
    ManagedBehaviour* manager = world.AddScript(*other, behaviourtest::SteeredClass());
    other->Activate();
    world.Frame(kFrame);
    const int liveBefore = Coroutine::LiveCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Calls().clear();
        behaviourtest::Logged().clear();
        Coroutine* c = Script()->StartCoroutineByName(row.method, nullptr);
        ASSERT_NE(c, nullptr);
        managed::Ref<managed::Object> handle(static_cast<managed::Object*>(Coroutine::MakeManaged(c)));
        (row.throughOther ? manager : Script())->StopCoroutineByCoroutine(c);
        auto take = []
        {
            std::string frame;
            for (const std::string& s : Calls())
                if (s.rfind("s:", 0) != 0)
                    frame += (frame.empty() ? "" : " ") + s;
            Calls().clear();
            return frame.empty() ? std::string("-") : frame;
        };
        std::string frames = take();
        for (int f = 0; f < 2; ++f)
        {
            world.Frame(kFrame);
            frames += " | " + take();
        }
        for (int f = 0; f < 12; ++f)
            world.Frame(kFrame);
        EXPECT_EQ(frames, row.frames);
        int errors = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            errors += e.mode == kLogModeError;
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(Script()->CountCoroutines(), 0);
        EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
        Coroutine::ReleaseFromManaged(c);
        static_cast<QuarnEngine::Coroutine*>(handle.Get())->m_Ptr = nullptr;
        EXPECT_EQ(Coroutine::LiveCount(), liveBefore);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// WaitUntil yielded by a coroutine: its predicate is asked once a frame (its first time at the
// yield), the coroutine resumes in the frame it first answers true (the next frame when it is
// true at once), and a stop of the coroutine (by its handle or all) ends the polls. The
// predicate answers true from frame `trueFrom` on (0: at once).
TEST_F(TimedCallWalk, WaitUntilIsAskedOnceAFrameAndStopsWithItsCoroutine)
{
    QuarnEngine::RegisterConditionalYields();
    struct Row
    {
        int trueFrom;
        int stopAfter; // frames after which the coroutine is stopped by its handle, 0: never
        bool stopAll;
        const char* resumed; // per frame 1..6
        int polls;
    };
    const Row rows[] = {
        {0, 0, false, "1 0 0 0 0 0", 1},
        {3, 0, false, "0 0 1 0 0 0", 4},
        {9, 2, false, "0 0 0 0 0 0", 3},
        {9, 2, true, "0 0 0 0 0 0", 3},
    };
    static int frame = 0, trueFrom = 0, polls = 0;
    struct Body
    {
        static managed::Enumerator Run()
        {
            co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitUntil>(
                []
                {
                    ++polls;
                    return frame >= trueFrom;
                }));
            Calls().push_back("resumed");
        }
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("true from frame " + std::to_string(row.trueFrom) + ", stopped after " +
                     std::to_string(row.stopAfter));
        frame = 0;
        trueFrom = row.trueFrom;
        polls = 0;
        managed::Ref<managed::IEnumerator> e = Body::Run();
        Coroutine* c = Script()->StartCoroutineManaged(e.Get());
        managed::Ref<managed::Object> handle(static_cast<managed::Object*>(Coroutine::MakeManaged(c)));
        std::vector<int> counts;
        for (frame = 1; frame <= 6; ++frame)
        {
            Calls().clear();
            world.Frame(kFrame);
            counts.push_back(int(std::count(Calls().begin(), Calls().end(), std::string("resumed"))));
            if (frame == row.stopAfter)
            {
                if (row.stopAll)
                    Script()->StopAllCoroutines();
                else
                    Script()->StopCoroutineByCoroutine(c);
            }
        }
        EXPECT_EQ(PerFrame(counts), row.resumed);
        EXPECT_EQ(polls, row.polls);
        EXPECT_EQ(Script()->CountCoroutines(), 0);
        EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
        if (c != nullptr)
        {
            Coroutine::ReleaseFromManaged(c);
            static_cast<QuarnEngine::Coroutine*>(handle.Get())->m_Ptr = nullptr;
        }
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// Delays that are not numbers, handed to Destroy and Invoke by a script (a 0 / 0 computed in
// it): scheduled for never like WaitForSeconds(NaN), and reported like it against the object
// (the game object or script destroyed, the invoking script), once; other delays report nothing.
TEST(TimedCallStarts, NaNDelaysOfDestroyAndInvokeAreReportedAndNeverCome)
{
    enum class Call
    {
        DestroyObject,
        DestroyScript,
        Invoke,
        InvokeRepeating,
    };
    struct Row
    {
        const char* what;
        Call call;
        float delay;
    };
    const Row rows[] = {
        {"Destroy(gameObject, NaN)", Call::DestroyObject, kNaN},
        {"Destroy(gameObject, -NaN)", Call::DestroyObject, -kNaN},
        {"Destroy(gameObject, infinity)", Call::DestroyObject, kInf},
        {"Destroy(gameObject, 0.25)", Call::DestroyObject, 0.25f},
        {"Destroy(gameObject, -1)", Call::DestroyObject, -1.0f},
        {"Destroy(script, NaN)", Call::DestroyScript, kNaN},
        {"Destroy(script, 0.25)", Call::DestroyScript, 0.25f},
        {"Invoke(NaN)", Call::Invoke, kNaN},
        {"Invoke(infinity)", Call::Invoke, kInf},
        {"Invoke(0.25)", Call::Invoke, 0.25f},
        {"InvokeRepeating(NaN, 0.2)", Call::InvokeRepeating, kNaN},
        {"InvokeRepeating(-infinity, 0.2)", Call::InvokeRepeating, -kInf},
    };
    behaviourtest::World world;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* go = world.MakeGameObject("timed");
        ManagedBehaviour* script = world.AddScript(*go, behaviourtest::SteeredClass());
        const int32_t goID = go->GetInstanceID();
        const int32_t scriptID = script->GetInstanceID();
        go->Activate();
        world.Frame(kFrame);
        Calls().clear();
        behaviourtest::Logged().clear();
        const bool nan = std::isnan(row.delay);
        const bool comes = !nan && !(std::isinf(row.delay) && row.delay > 0);
        int32_t reportedAgainst = scriptID;
        switch (row.call)
        {
            case Call::DestroyObject:
                EXPECT_TRUE(DestroyObjectFromScripting(goID, row.delay));
                reportedAgainst = goID;
                break;
            case Call::DestroyScript: EXPECT_TRUE(DestroyObjectFromScripting(scriptID, row.delay)); break;
            case Call::Invoke: InvokeDelayed(*script, "Ping", row.delay, 0.0f); break;
            case Call::InvokeRepeating: InvokeDelayed(*script, "Ping", row.delay, 0.2f); break;
        }
        for (int k = 0; k < kFrames; ++k)
            world.Frame(kFrame);
        int reports = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            if (e.message.find("float.NaN has been passed into") != std::string::npos)
            {
                ++reports;
                EXPECT_EQ(e.mode, kLogModeError);
                EXPECT_EQ(e.instanceID, reportedAgainst);
            }
        EXPECT_EQ(reports, nan ? 1 : 0);
        const int pings = int(std::count(Calls().begin(), Calls().end(), std::string("Ping")));
        switch (row.call)
        {
            case Call::DestroyObject:
                EXPECT_EQ(FindObjectInInstanceIDMap(goID) == nullptr, comes);
                break;
            case Call::DestroyScript:
                EXPECT_EQ(FindObjectInInstanceIDMap(scriptID) == nullptr, comes);
                EXPECT_NE(FindObjectInInstanceIDMap(goID), nullptr);
                break;
            case Call::Invoke: EXPECT_EQ(pings, comes ? 1 : 0); break;
            case Call::InvokeRepeating: EXPECT_EQ(pings > 1, comes); break;
        }
        if (Object* left = FindObjectInInstanceIDMap(goID))
            DestroyObjectImmediateFromScripting(left);
    }
}

// An invoke whose name reaches no method the call can make (misspelt, of another case, one
// taking arguments, empty) fires as any other and tells the script's author once for each invoke
// asked (a repeating one once, not at every firing), against the script; a name that reaches one
// tells nothing.
TEST(TimedCallStarts, AnInvokeOfAMethodTheScriptLacksIsReportedOncePerInvoke)
{
    struct Row
    {
        const char* name;
        float rate;
        int invokes;
        int calls;
        int reports;
    };
    const Row rows[] = {
        {"Ping", 0.0f, 1, 1, 0},      {"Ping", 0.25f, 1, 4, 0},    {"Pnig", 0.0f, 1, 0, 1},
        {"ping", 0.0f, 1, 0, 1},      {"Pnig", 0.25f, 1, 0, 1},    {"TakeFloat", 0.0f, 1, 0, 1},
        {"TakeTwo", 0.25f, 1, 0, 1},  {"", 0.0f, 1, 0, 1},         {"Pnig", 0.0f, 3, 0, 3},
        {"Pnig", 0.25f, 2, 0, 2},     {"Ping", 0.25f, 2, 8, 0},    {"", 0.25f, 2, 0, 2},
    };
    behaviourtest::World world;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + " rate " + std::to_string(row.rate) + " x" + std::to_string(row.invokes));
        GameObject* go = world.MakeGameObject("timed");
        ManagedBehaviour* script = world.AddScript(*go, behaviourtest::SteeredClass());
        const int32_t scriptID = script->GetInstanceID();
        go->Activate();
        world.Frame(kFrame);
        Calls().clear();
        behaviourtest::Logged().clear();
        for (int i = 0; i < row.invokes; ++i)
            InvokeDelayed(*script, row.name, 0.05f, row.rate);
        // 1.0 s of frames: a single call at 0.05, a repeating one at 0.05, 0.3, 0.55, 0.8.
        for (int k = 0; k < 10; ++k)
            world.Frame(kFrame);
        int reports = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            if (e.message.find("Invoke could not call '" + std::string(row.name) + "' on script 'Steered'") !=
                std::string::npos)
            {
                ++reports;
                EXPECT_EQ(e.mode, kLogModeError);
                EXPECT_EQ(e.instanceID, scriptID);
            }
        EXPECT_EQ(reports, row.reports);
        int calls = 0;
        for (const std::string& c : Calls())
            calls += c == "Ping";
        EXPECT_EQ(calls, row.calls);
        DestroyObjectImmediateFromScripting(go);
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
// An operation the test completes.
class AwaitedOperation : public AsyncOperation
{
public:
    AwaitedOperation() : AsyncOperation(kMemDefault) {}
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.f : 0.f; }
    bool done = false;
};
managed::Ref<managed::Object> g_ChildAwaits;
managed::Ref<managed::IEnumerator> g_ChildE;
managed::Enumerator AwaitedCounter()
{
    Calls().push_back("c1");
    co_yield nullptr;
    Calls().push_back("c2");
    co_yield nullptr;
    Calls().push_back("c3");
}
managed::Enumerator AwaitingChild()
{
    Calls().push_back("m1");
    co_yield g_ChildAwaits;
    Calls().push_back("m2");
}
managed::Enumerator ParentOfAwaitingChild()
{
    Calls().push_back("o1");
    g_ChildE = AwaitingChild();
    co_yield managed::Ref<managed::Object>(g_ChildE);
    Calls().push_back("o2");
}

// The outer coroutine's yielded child waits on something with no pending step of its own: an
// operation (resumed by its completion hook) or another coroutine's handle (resumed when that
// one ends). Stopped, the outer takes the child with it: the operation completing or the awaited
// coroutine ending resumes neither; the awaited coroutine is its own and goes on (but for a stop
// of all); nothing is logged and no record is left.
TEST(TimedCallStarts, AStopReachesAYieldedChildWaitingOnAnOperationOrAHandle)
{
    enum class Awaits
    {
        Operation,
        Handle,
    };
    enum class How
    {
        ByRecord,
        All,
        DestroyScript,
    };
    struct Row
    {
        Awaits awaits;
        How how;
        const char* calls;
    };
    const Row rows[] = {
        {Awaits::Operation, How::ByRecord, "o1 m1 s:Update s:Update s:Update s:Update s:Update"},
        {Awaits::Operation, How::All, "o1 m1 s:Update s:Update s:Update s:Update s:Update"},
        {Awaits::Operation, How::DestroyScript, "o1 m1 s:Update s:OnDestroy"},
        {Awaits::Handle, How::ByRecord, "c1 o1 m1 s:Update c2 s:Update c3 s:Update s:Update s:Update"},
        {Awaits::Handle, How::All, "c1 o1 m1 s:Update c2 s:Update s:Update s:Update s:Update"},
        {Awaits::Handle, How::DestroyScript, "c1 o1 m1 s:Update c2 s:OnDestroy"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.calls);
        behaviourtest::World world;
        GameObject* go = world.MakeGameObject("awaiting");
        ManagedBehaviour* script = world.AddScript(*go, behaviourtest::SteeredClass());
        go->Activate();
        world.Frame(kFrame);
        Calls().clear();
        behaviourtest::Logged().clear();
        const int live = Coroutine::LiveCount();
        AwaitedOperation* operation = nullptr;
        managed::Ref<managed::IEnumerator> counterE;
        if (row.awaits == Awaits::Operation)
        {
            operation = new (kMemDefault, 16, __FILE__, __LINE__) AwaitedOperation();
            managed::Ref<QuarnEngine::AsyncOperation> wrapper = managed::New<QuarnEngine::AsyncOperation>();
            wrapper->m_Ptr = operation;
            g_ChildAwaits = managed::Ref<managed::Object>(wrapper.Get());
        }
        else
        {
            counterE = AwaitedCounter();
            Coroutine* counter = script->StartCoroutineManaged(counterE.Get());
            g_ChildAwaits =
                managed::Ref<managed::Object>(static_cast<managed::Object*>(Coroutine::MakeManaged(counter)));
        }
        managed::Ref<managed::IEnumerator> outerE = ParentOfAwaitingChild();
        Coroutine* outer = script->StartCoroutineManaged(outerE.Get());
        world.Frame(kFrame);
        switch (row.how)
        {
            case How::ByRecord: script->StopCoroutineByCoroutine(outer); break;
            case How::All: script->StopAllCoroutines(); break;
            case How::DestroyScript: DestroyObjectImmediate(script); break;
        }
        if (operation != nullptr)
        {
            operation->done = true;
            operation->InvokeCoroutine();
        }
        for (int k = 0; k < 4; ++k)
            world.Frame(kFrame);
        EXPECT_EQ(behaviourtest::Joined(), row.calls);
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            ADD_FAILURE() << "logged: " << e.message;
        g_ChildAwaits = managed::Ref<managed::Object>();
        g_ChildE = managed::Ref<managed::IEnumerator>();
        outerE = managed::Ref<managed::IEnumerator>();
        counterE = managed::Ref<managed::IEnumerator>();
        if (operation != nullptr)
            operation->Release();
        ScriptingGarbageCollect();
        EXPECT_EQ(Coroutine::LiveCount(), live) << "coroutine records left";
    }
}
} // namespace timedcallwalktests

namespace timedcallwalktests
{
const int32_t kFillerID = 0x7ffffff0;
int FillerCall(Object*, void*)
{
    return 0;
}
bool RefuseEveryBlock(DelayedCallMemory)
{
    return true;
}

// Each kind of call a script makes that the delayed-call manager holds, asked while the
// manager has no node free and the memory manager gives no block: the call is refused with
// the error logged and what it would have run ends cleanly (a coroutine's record goes, an
// invoke never fires, a destroy leaves its object alive and says so against it). A coroutine
// or a repeating invoke already queued goes on: its steps and repeats reuse their own node.
TEST(TimedCallStarts, ACallTheManagerCannotQueueEndsWithTheErrorLogged)
{
    enum class Call
    {
        StartCoroutine,
        StartWaitingCoroutine,
        RunningCoroutine,
        Invoke,
        InvokeRepeating,
        RunningInvokeRepeating,
        AddScript,
        DestroyObject,
    };
    struct Row
    {
        const char* what;
        Call call;
        const char* calls; // what ran over the frames, in order
        int errors;        // the out-of-memory errors logged
    };
    const Row rows[] = {
        {"StartCoroutine(Counter)", Call::StartCoroutine, "co:1", 1},
        {"StartCoroutine(WaitSeconds)", Call::StartWaitingCoroutine, "ws:before", 1},
        {"a coroutine queued before", Call::RunningCoroutine, "co:1 co:2 co:3", 0},
        {"Invoke(Ping, 0.25)", Call::Invoke, "", 1},
        {"InvokeRepeating(Ping, 0, 0.3)", Call::InvokeRepeating, "", 1},
        {"an InvokeRepeating queued before", Call::RunningInvokeRepeating, "Ping Ping Ping Ping", 0},
        // Start is not lost: the first update of a script not started runs it.
        {"a script added and switched on", Call::AddScript, "s:Start", 1},
        {"Destroy(gameObject, 0.25)", Call::DestroyObject, "", 2},
    };
    behaviourtest::World world;
    const int liveBefore = Coroutine::LiveCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GameObject* go = world.MakeGameObject("timed");
        ManagedBehaviour* script = world.AddScript(*go, behaviourtest::SteeredClass());
        const int32_t goID = go->GetInstanceID();
        go->Activate();
        world.Frame(kFrame);
        Calls().clear();
        // Queued with memory to spare, before the manager runs out.
        if (row.call == Call::RunningCoroutine)
        {
            ASSERT_NE(script->StartCoroutineByName("Counter", nullptr), nullptr);
        }
        if (row.call == Call::RunningInvokeRepeating)
            InvokeDelayed(*script, "Ping", 0.05f, 0.3f);
        // Every free node taken by calls due never, then no block given.
        // Reset however the row ends (an assertion returns from the test): left set, it would
        // refuse every later test's calls.
        struct RefusalScope
        {
            RefusalScope() { delayed_call_detail::g_RefuseDelayedCallMemory = &RefuseEveryBlock; }
            ~RefusalScope() { delayed_call_detail::g_RefuseDelayedCallMemory = nullptr; }
        };
        std::optional<RefusalScope> refusal;
        refusal.emplace();
        int fillers = 0;
        while (fillers < 100000 && world.Delayed().CallDelayed(FillerCall, kFillerID, nullptr, nullptr, 2, 1e6f, 0.0f))
            ++fillers;
        ASSERT_LT(fillers, 100000);
        behaviourtest::Logged().clear();
        int32_t reportedAgainst = 0;
        ManagedBehaviour* added = nullptr;
        switch (row.call)
        {
            case Call::StartCoroutine: script->StartCoroutineByName("Counter", nullptr); break;
            case Call::StartWaitingCoroutine: script->StartCoroutineByName("WaitSeconds", nullptr); break;
            case Call::Invoke: InvokeDelayed(*script, "Ping", 0.25f, 0.0f); break;
            case Call::InvokeRepeating: InvokeDelayed(*script, "Ping", 0.0f, 0.3f); break;
            case Call::AddScript:
                added = world.AddScript(*go, behaviourtest::SteeredClass());
                break;
            case Call::DestroyObject:
                EXPECT_TRUE(DestroyObjectFromScripting(goID, 0.25f));
                reportedAgainst = goID;
                break;
            case Call::RunningCoroutine:
            case Call::RunningInvokeRepeating: break;
        }
        std::string ran;
        for (int k = 0; k < kFrames; ++k)
            world.Frame(kFrame);
        for (const std::string& c : Calls())
            if (c.rfind("s:", 0) != 0 || (added != nullptr && c == "s:Start"))
                ran += (ran.empty() ? "" : " ") + c;
        refusal.reset();
        EXPECT_EQ(ran, row.calls);
        int errors = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        {
            EXPECT_EQ(e.mode, kLogModeError) << e.message;
            if (e.message == "A delayed call could not be scheduled: out of memory")
                ++errors;
            else if (e.message.find("could not be scheduled (out of memory): the object stays") != std::string::npos)
            {
                ++errors;
                EXPECT_EQ(e.instanceID, reportedAgainst);
            }
        }
        EXPECT_EQ(errors, row.errors);
        EXPECT_EQ(script->CountCoroutines(), 0);
        EXPECT_EQ(Coroutine::LiveCount(), liveBefore);
        // The object is alive: a destroy that could not be queued did not happen.
        EXPECT_EQ(FindObjectInInstanceIDMap(goID), go);
        world.Delayed().CancelCallDelayed(kFillerID, FillerCall, nullptr, nullptr);
        CancelInvokeAll(*script);
        DestroyObjectImmediateFromScripting(go);
        world.Frame(kFrame);
        EXPECT_EQ(world.Delayed().GetCallCount(), 0u);
    }
}
} // namespace timedcallwalktests
