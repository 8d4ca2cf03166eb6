#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "engine/object/ClassTypes.h"

namespace
{
// A plain object (an asset class, so destruction takes the plain path).
class DelayTarget : public Object
{
public:
    explicit DelayTarget(MemLabelId label) : Object(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Material; }
};

double g_Now = 0.0;
double FakeClock()
{
    return g_Now;
}

struct CallLog
{
    std::vector<std::string> calls;
    std::vector<std::string> cleanups;
    DelayedCallManager* manager = nullptr;
    int callbackResult = 0;
    int32_t id = 0;
    // Run from inside the next callback, then cleared.
    void (*during)(CallLog&) = nullptr;
};
CallLog g_Log;

int Record(Object*, void* userData)
{
    g_Log.calls.push_back(static_cast<const char*>(userData));
    if (g_Log.during != nullptr)
    {
        void (*during)(CallLog&) = g_Log.during;
        g_Log.during = nullptr;
        during(g_Log);
    }
    return g_Log.callbackResult;
}
int RecordOther(Object* object, void* userData)
{
    return Record(object, userData);
}
void Cleanup(void* userData)
{
    g_Log.cleanups.push_back(static_cast<const char*>(userData));
}
bool SameText(void* userData, void* matchData)
{
    return std::string(static_cast<const char*>(userData)) == static_cast<const char*>(matchData);
}

class DelayedCallManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Log = CallLog();
        g_Now = 50.0;
        time.Reset();
        time.ResetTime(true);
        // Past the held first frame and the pause frame: from here one frame advances by its delta.
        Frame(0.05);
        Frame(0.05);
        manager = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        manager->SetTimeManager(&time);
        g_Log.manager = manager;
        object = QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(object);
        id = object->GetInstanceID();
        g_Log.id = id;
    }
    void TearDown() override
    {
        if (manager != nullptr)
        {
            manager->ClearAll();
            QUARN_DELETE(manager, kMemManager);
        }
        if (FindObjectInInstanceIDMap(id) != nullptr)
            DeleteObject(object);
    }
    // One frame as the player loop runs it: frame clock, then the fixed steps.
    void Frame(double seconds)
    {
        g_Now += seconds;
        time.Update();
        while (time.StepFixedTime())
        {
        }
    }
    void Schedule(const char* name, float delay, int mode = 2, float repeat = 0.0f, int32_t target = -1)
    {
        ASSERT_TRUE(manager->CallDelayed(Record, target == -1 ? id : target, const_cast<char*>(name), Cleanup, mode,
                                         delay, repeat));
    }

    TimeManager time{kMemDefault, &FakeClock};
    DelayedCallManager* manager = nullptr;
    DelayTarget* object = nullptr;
    int32_t id = 0;
};
} // namespace

TEST_F(DelayedCallManagerTest, DueCallsRunInTimeOrderAndEqualTimesInScheduleOrder)
{
    Schedule("a", 0.09f);
    Schedule("b", 0.04f);
    Schedule("c", 0.09f);
    Schedule("late", 1.0f);
    ASSERT_EQ(manager->GetCallCount(), 4u);
    EXPECT_STREQ(static_cast<const char*>(manager->GetCallAt(1)->userData), "a");
    EXPECT_STREQ(static_cast<const char*>(manager->GetCallAt(2)->userData), "c");

    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"b"}));
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"b", "a", "c"}));
    // The callbacks answered 0: no cleanup for single calls.
    EXPECT_TRUE(g_Log.cleanups.empty());
    EXPECT_EQ(manager->GetCallCount(), 1u);
}

TEST_F(DelayedCallManagerTest, UpdateRunsOnlyCallsSharingABitWithItsMask)
{
    Schedule("fixed", 0.0f, 1);
    Schedule("frame", 0.0f, 2);
    Schedule("end", 0.0f, 32);
    Schedule("startupOrFrame", 0.0f, 4 | 2);
    Frame(0.05);
    manager->Update(4);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"startupOrFrame"}));
    manager->Update(32);
    manager->Update(16);
    manager->Update(1);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"startupOrFrame", "end", "fixed"}));
    EXPECT_EQ(manager->GetCallCount(), 1u);
}

TEST_F(DelayedCallManagerTest, CallScheduledDuringAnUpdateWaitsForTheNextUpdate)
{
    Schedule("first", 0.0f);
    g_Log.during = [](CallLog& log) {
        log.manager->CallDelayed(Record, log.id, const_cast<char*>("second"), nullptr, 2, 0.0f, 0.0f);
    };
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(manager->GetCallCount(), 1u);
    // Same time, next update: the time stamp no longer matches the counter.
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DelayedCallManagerTest, WaitForNextFrameHoldsTheCallUntilTheFollowingFrame)
{
    const int32_t scheduledIn = time.GetFrameCount();
    Schedule("next", -1.0f, 2 | 8);
    EXPECT_EQ(manager->GetCallAt(0)->frame, scheduledIn + 1);
    manager->Update(2);
    manager->Update(2);
    EXPECT_TRUE(g_Log.calls.empty()); // due, but still the same frame
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"next"}));
}

TEST_F(DelayedCallManagerTest, ShortRepeatRateRunsSeveralTimesPerUpdate)
{
    Schedule("tick", 0.0f, 2, 0.01f);
    Frame(0.05);
    manager->Update(2);
    // Due at t, t+0.01 ... t+0.05: six runs for the first update (the scheduling instant included).
    const size_t first = g_Log.calls.size();
    EXPECT_GE(first, 5u);
    EXPECT_LE(first, 6u);
    Frame(0.05);
    manager->Update(2);
    const size_t second = g_Log.calls.size() - first;
    EXPECT_GE(second, 4u);
    EXPECT_LE(second, 6u);
    ASSERT_EQ(manager->GetCallCount(), 1u);
    EXPECT_GT(manager->GetCallAt(0)->time, time.GetCurTime());
    EXPECT_TRUE(g_Log.cleanups.empty());
}

TEST_F(DelayedCallManagerTest, RepeatRatesThatCannotAdvanceAreRefused)
{
    const float rates[] = {-1.0f, 0.00001f, 1e-30f, std::numeric_limits<float>::quiet_NaN()};
    for (float rate : rates)
    {
        LogCapture capture;
        EXPECT_FALSE(manager->CallDelayed(Record, id, const_cast<char*>("bad"), Cleanup, 2, 0.0f, rate)) << rate;
        ASSERT_EQ(capture.entries.size(), 1u);
        EXPECT_EQ(capture.entries[0].message, "Invoke repeat rate has to be larger than 0.00001F)");
        EXPECT_EQ(capture.entries[0].mode, kLogModeError);
    }
    EXPECT_EQ(manager->GetCallCount(), 0u);
    EXPECT_EQ(g_Log.cleanups.size(), 4u); // the user data is not leaked
    // A rate of 0 is a single call, not a repeat.
    Schedule("once", 0.0f, 2, 0.0f);
    EXPECT_FALSE(manager->GetCallAt(0)->repeat);
}

TEST_F(DelayedCallManagerTest, CleanupRulesForRunAndDroppedCalls)
{
    DelayTarget* gone = QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(gone);
    const int32_t goneID = gone->GetInstanceID();
    Schedule("dropped", 0.0f, 2, 0.0f, goneID);
    Schedule("dropped-repeat", 0.0f, 2, 0.5f, goneID);
    Schedule("kept", 0.0f);
    DeleteObject(gone);

    g_Log.callbackResult = 1;
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"dropped", "dropped-repeat", "kept"}));
    EXPECT_EQ(manager->GetCallCount(), 0u);
}

// Calls for one object run one after another; when a callback destroys that object, the
// calls still queued for it in the same update are dropped (cleanup only), and calls for an
// object made afterwards still run.
TEST_F(DelayedCallManagerTest, ObjectDestroyedByAnEarlierCallOfTheSameUpdateGetsNoMoreCalls)
{
    Schedule("first", 0.0f);
    Schedule("second", 0.0f);
    Schedule("third", 0.0f, 2, 0.5f);
    g_Log.during = [](CallLog& log) { DeleteObject(FindObjectInInstanceIDMap(log.id)); };
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"second", "third"}));
    EXPECT_EQ(manager->GetCallCount(), 0u);

    DelayTarget* next = QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(next);
    Schedule("fresh", 0.0f, 2, 0.0f, next->GetInstanceID());
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"first", "fresh"}));
    DeleteObject(next);
}

TEST_F(DelayedCallManagerTest, CancelMatchesObjectCallbackAndMatchFunction)
{
    Schedule("x", 1.0f);
    Schedule("y", 1.0f);
    manager->CallDelayed(RecordOther, id, const_cast<char*>("other"), Cleanup, 2, 1.0f, 0.0f);
    EXPECT_TRUE(manager->HasDelayedCall(id, Record, SameText, const_cast<char*>("y")));
    EXPECT_FALSE(manager->HasDelayedCall(id, Record, SameText, const_cast<char*>("z")));
    EXPECT_FALSE(manager->HasDelayedCall(id + 2, Record, nullptr, nullptr));

    manager->CancelCallDelayed(id, Record, SameText, const_cast<char*>("y"));
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"y"}));
    manager->CancelCallDelayed(id, Record, nullptr, nullptr);
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"y", "x"}));
    EXPECT_TRUE(manager->HasDelayedCall(id, RecordOther, nullptr, nullptr));

    Schedule("w", 1.0f);
    manager->CancelCallDelayed(id, Record, RecordOther);
    EXPECT_EQ(manager->GetCallCount(), 0u);
    EXPECT_EQ(g_Log.cleanups.size(), 4u);
}

TEST_F(DelayedCallManagerTest, CancellingTheNextCallDuringAnUpdateKeepsTheWalkValid)
{
    Schedule("first", 0.0f);
    Schedule("second", 0.0f);
    Schedule("third", 0.0f);
    g_Log.during = [](CallLog& log) {
        log.manager->CancelCallDelayed(log.id, Record, SameText, const_cast<char*>("second"));
    };
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"second"}));
}

TEST_F(DelayedCallManagerTest, OrderHoldsAcrossInsertsBeforeTheLastTimeAndCancelledRunEnds)
{
    // Scheduled in this order; equal delays keep it, earlier delays go in front of later ones.
    const struct
    {
        const char* name;
        float delay;
    } kCalls[] = {{"d3a", 0.3f}, {"d1a", 0.1f}, {"d3b", 0.3f}, {"d2a", 0.2f}, {"d1b", 0.1f},
                  {"d0a", 0.05f}, {"d2b", 0.2f}, {"d4a", 0.4f}, {"d1c", 0.1f}, {"d3c", 0.3f}};
    for (const auto& c : kCalls)
        Schedule(c.name, c.delay);
    auto order = [&] {
        std::vector<std::string> names;
        for (size_t i = 0; const DelayedCall* call = manager->GetCallAt(i); ++i)
            names.push_back(static_cast<const char*>(call->userData));
        return names;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"d0a", "d1a", "d1b", "d1c", "d2a", "d2b", "d3a", "d3b", "d3c", "d4a"}));

    // The last of a time (d1c, d3c), the only one of a time (d4a) and one inside a run (d2a).
    for (const char* name : {"d1c", "d3c", "d4a", "d2a"})
        manager->CancelCallDelayed(id, Record, SameText, const_cast<char*>(name));
    Schedule("d1d", 0.1f);
    Schedule("d3d", 0.3f);
    Schedule("d4b", 0.4f);
    Schedule("d2c", 0.2f);
    const std::vector<std::string> expected{"d0a", "d1a", "d1b", "d1d", "d2b", "d2c", "d3a", "d3b", "d3d", "d4b"};
    EXPECT_EQ(order(), expected);

    for (int frame = 0; frame < 12; ++frame)
    {
        Frame(0.05);
        manager->Update(2);
    }
    EXPECT_EQ(g_Log.calls, expected);
    EXPECT_EQ(manager->GetCallCount(), 0u);
}

// Thousands of calls span many node blocks: cancelling inside an update, running whole groups
// (blocks emptied and released) and scheduling into the reused nodes keep the time order.
TEST_F(DelayedCallManagerTest, ThousandsOfCallsKeepTheirOrderAcrossReleasedAndReusedNodes)
{
    static std::vector<std::string> names;
    names.clear();
    names.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        names.push_back("c" + std::to_string(i));
    const float kGroupDelay[] = {0.01f, 0.06f, 0.11f, 0.16f};
    for (int i = 0; i < 2000; ++i)
        Schedule(names[size_t(i)].c_str(), kGroupDelay[i % 4]);
    // While the first group runs, every odd call of the third group is cancelled.
    g_Log.during = [](CallLog& log) {
        for (int i = 2; i < 2000; i += 4)
            if ((i / 4) % 2 == 1)
                log.manager->CancelCallDelayed(log.id, Record, SameText, const_cast<char*>(names[size_t(i)].c_str()));
    };
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.cleanups.size(), 250u);
    // Due between the third and the fourth group.
    for (int i = 2000; i < 3000; ++i)
        Schedule(names[size_t(i)].c_str(), 0.08f);
    for (int frame = 0; frame < 4; ++frame)
    {
        Frame(0.05);
        manager->Update(2);
    }
    std::vector<std::string> expected;
    for (int group = 0; group < 4; ++group)
    {
        for (int i = group; i < 2000; i += 4)
            if (group != 2 || (i / 4) % 2 == 0)
                expected.push_back(names[size_t(i)]);
        if (group == 2)
            for (int i = 2000; i < 3000; ++i)
                expected.push_back(names[size_t(i)]);
    }
    EXPECT_EQ(g_Log.calls, expected);
    EXPECT_EQ(manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, NaNDelayWaitsForeverWithoutHoldingBackLaterCalls)
{
    Schedule("never", std::numeric_limits<float>::quiet_NaN());
    Schedule("next", 0.0f);
    Schedule("soon", 0.04f);
    Frame(0.05);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"next", "soon"}));
    ASSERT_EQ(manager->GetCallCount(), 1u);
    EXPECT_STREQ(static_cast<const char*>(manager->GetCallAt(0)->userData), "never");
    Frame(1000.0);
    manager->Update(2);
    EXPECT_EQ(g_Log.calls.size(), 2u);
}

TEST_F(DelayedCallManagerTest, ClearAllRunsMarkedCallsOfLiveObjectsAndEveryCleanup)
{
    Schedule("plain", 5.0f, 2);
    Schedule("on-clear", 6.0f, 2 | 64);
    Schedule("on-clear-gone", 7.0f, 2 | 64, 0.0f, id + 1000);
    manager->ClearAll();
    EXPECT_EQ(g_Log.calls, (std::vector<std::string>{"on-clear"}));
    EXPECT_EQ(g_Log.cleanups, (std::vector<std::string>{"plain", "on-clear", "on-clear-gone"}));
    EXPECT_EQ(manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, DestroyObjectDelayedDestroysAtTheFirstMatchingUpdateAfterTheDelay)
{
    SetManagerPtr(kDelayedCallManagerSlot, manager);
    DestroyObjectDelayed(object, 2.0f);
    ASSERT_EQ(manager->GetCallCount(), 1u);
    EXPECT_EQ(manager->GetCallAt(0)->modeMask, 67);
    for (int i = 0; i < 39; ++i)
    {
        Frame(0.05);
        manager->Update(2);
    }
    EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    Frame(0.05);
    Frame(0.05);
    manager->Update(32); // no shared bit
    EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    manager->Update(1);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
}

TEST_F(DelayedCallManagerTest, DestroyObjectDelayedHappensAtTheLatestWhenTheManagerIsCleared)
{
    SetManagerPtr(kDelayedCallManagerSlot, manager);
    DestroyObjectDelayed(object, 2.0f);
    manager->CleanupBeforeDestroy();
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
}

namespace
{
// The names of an object's calls with the callback, in the manager's order (the order its
// cancel must run their cleanups in).
std::vector<std::string> ListedCalls(const std::vector<DelayedCall>& calls, int32_t target,
                                     DelayedCallFunction callback)
{
    std::vector<std::string> names;
    for (const DelayedCall& call : calls)
        if (call.objectInstanceID == target && call.callback == callback)
            names.push_back(static_cast<const char*>(call.userData));
    return names;
}

// The manager's calls in its order.
std::vector<DelayedCall> Snapshot(const DelayedCallManager& manager)
{
    std::vector<DelayedCall> calls;
    for (size_t i = 0; i < manager.GetCallCount(); ++i)
        calls.push_back(*manager.GetCallAt(i));
    return calls;
}
} // namespace

// Calls of forty objects (their index entries colliding and shifted back as objects lose their
// last call) scheduled at the list's end, before it, at equal times and repeating,
// some run by updates: every cancel of one object's calls (by callback, with a match function,
// by either of two callbacks) removes exactly those the list holds, their cleanups in its
// order, and leaves every other call where it was; HasDelayedCall agrees with the list.
TEST_F(DelayedCallManagerTest, CancelAndFindOfAnObjectsCallsAgreeWithTheListInEveryState)
{
    std::vector<int32_t> targets = {id};
    for (int32_t t = 1; t < 40; ++t)
        targets.push_back(id + 7000 + t * 64);
    const float delays[] = {0.0f, 0.02f, 0.05f, 0.05f, 0.3f, -1.0f, 2.0f, 0.05f};
    const DelayedCallFunction callbacks[] = {Record, RecordOther};
    // A deque: the calls hold its strings' text, which must not move as it grows.
    std::deque<std::string> names;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 60; ++round)
    {
        for (int n = 0; n < 60; ++n)
        {
            const uint32_t r = next();
            names.push_back("c" + std::to_string(names.size()));
            const float repeat = r % 23 == 0 ? 0.03f : 0.0f;
            ASSERT_TRUE(manager->CallDelayed(callbacks[(r >> 3) & 1], targets[(r >> 4) % targets.size()],
                                             const_cast<char*>(names.back().c_str()), Cleanup, 2,
                                             delays[(r >> 8) % 8], repeat));
        }
        const uint32_t r = next();
        const int32_t target = targets[r % targets.size()];
        const DelayedCallFunction callback = callbacks[(r >> 3) & 1];
        const std::vector<DelayedCall> before = Snapshot(*manager);
        std::vector<std::string> expected = ListedCalls(before, target, callback);
        g_Log.cleanups.clear();
        switch (round % 3)
        {
        case 0:
            manager->CancelCallDelayed(target, callback, nullptr, nullptr);
            break;
        case 1:
            // With a match function: the object's first such call only (names are unique).
            if (!expected.empty())
                expected.resize(1);
            if (!expected.empty())
                manager->CancelCallDelayed(target, callback, SameText, const_cast<char*>(expected[0].c_str()));
            break;
        default:
        {
            const std::vector<std::string> other =
                ListedCalls(before, target, callbacks[0] == callback ? callbacks[1] : callbacks[0]);
            // Either callback: the object's calls of both, in the list's order.
            expected.clear();
            for (const DelayedCall& call : before)
                if (call.objectInstanceID == target)
                    expected.push_back(static_cast<const char*>(call.userData));
            ASSERT_EQ(expected.size(), ListedCalls(before, target, callback).size() + other.size());
            manager->CancelCallDelayed(target, Record, RecordOther);
            break;
        }
        }
        EXPECT_EQ(g_Log.cleanups, expected) << "round " << round;
        // Every other call stays, in its place.
        std::vector<std::string> kept;
        for (const DelayedCall& call : before)
            if (std::find(expected.begin(), expected.end(), static_cast<const char*>(call.userData)) == expected.end())
                kept.push_back(static_cast<const char*>(call.userData));
        const std::vector<DelayedCall> after = Snapshot(*manager);
        ASSERT_EQ(after.size(), kept.size()) << "round " << round;
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(static_cast<const char*>(after[i].userData), kept[i]) << "round " << round;
        for (int32_t t : targets)
            for (DelayedCallFunction c : callbacks)
                EXPECT_EQ(manager->HasDelayedCall(t, c, nullptr, nullptr), !ListedCalls(after, t, c).empty())
                    << "round " << round;
        Frame(0.05);
        manager->Update(2);
    }
    EXPECT_FALSE(g_Log.calls.empty());
    // The cleanups read the names: cleared while they exist.
    manager->ClearAll();
}

// Many objects' calls wait interleaved in one list (each object's at several due times, one of
// them repeating): every object's find and cancel looks at that object's calls and at no other,
// so cancelling for every object in one frame costs in proportion to the calls, not their square.
TEST_F(DelayedCallManagerTest, CancelsAndFindsLookOnlyAtTheirObjectsOwnCalls)
{
    static const char* const kNames[] = {"early", "late", "repeating"};
    for (int32_t objects : {100, 1600})
    {
        std::vector<int32_t> targets;
        for (int32_t k = 0; k < objects; ++k)
            targets.push_back(id + 20000 + k);
        for (int round = 0; round < 3; ++round)
            for (int32_t target : targets)
                ASSERT_TRUE(manager->CallDelayed(Record, target, const_cast<char*>(kNames[round]), Cleanup, 2,
                                                 round == 1 ? 0.5f : 0.1f, round == 2 ? 0.2f : 0.0f));
        ASSERT_EQ(manager->GetCallCount(), size_t(3 * objects));
        g_Log.cleanups.clear();
        const uint64_t before = manager->GetCancelVisits();
        for (int32_t target : targets)
        {
            EXPECT_FALSE(manager->HasDelayedCall(target, RecordOther, nullptr, nullptr));
            EXPECT_TRUE(manager->HasDelayedCall(target, Record, SameText, const_cast<char*>("repeating")));
            manager->CancelCallDelayed(target, Record, SameText, const_cast<char*>("late"));
            manager->CancelCallDelayed(target, Record, nullptr, nullptr);
        }
        // Per object, besides the four lookups: its three calls found not to match, two to the
        // repeating one (second by due time), three for the match-function cancel, the two
        // left for the last.
        EXPECT_EQ(manager->GetCancelVisits() - before, uint64_t((4 + 10) * objects)) << objects << " objects";
        EXPECT_EQ(manager->GetCallCount(), 0u);
        EXPECT_EQ(g_Log.cleanups.size(), size_t(3 * objects));
    }
}

namespace
{
// One of two managers given the same calls: in one a callback that asks to run again takes
// its own call back (CallRunningAgain), in the other it schedules a new call, as a step did
// before. The callbacks draw what they do from the same seeded sequence.
struct Twin
{
    DelayedCallManager* manager = nullptr;
    bool again = false;
    uint32_t seed = 777;
    std::vector<int32_t> targets;
    std::deque<std::string>* names = nullptr;
    std::vector<std::string> log;
    uint32_t Next()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
};
Twin* g_Twin = nullptr;

void TwinCleanup(void* userData)
{
    g_Twin->log.push_back(std::string("cleanup ") + static_cast<const char*>(userData));
}

int TwinStep(Object* object, void* userData)
{
    Twin& t = *g_Twin;
    const int32_t self = object->GetInstanceID();
    const char* name = static_cast<const char*>(userData);
    t.log.push_back(std::string("run ") + name);
    const float delays[] = {0.0f, 0.0f, 0.0f, 0.02f, -1.0f, 0.3f, 0.05f};
    const uint32_t r = t.Next();
    const int32_t other = t.targets[(r >> 6) % t.targets.size()];
    auto runAgain = [&] {
        const float delay = delays[(r >> 9) % 7];
        const int mode = (r >> 12) % 3 == 0 ? 2 : 2 | 8;
        if (t.again)
        {
            EXPECT_TRUE(t.manager->CallRunningAgain(TwinStep, self, userData, TwinCleanup, mode, delay)) << name;
            // Taken once: a second ask is refused.
            EXPECT_FALSE(t.manager->CallRunningAgain(TwinStep, self, userData, TwinCleanup, mode, delay)) << name;
        }
        else
        {
            EXPECT_TRUE(t.manager->CallDelayed(TwinStep, self, userData, TwinCleanup, mode, delay, 0.0f)) << name;
        }
    };
    switch (r % 9)
    {
    case 4:
        // A new call first, for this object or another, then this one again: it goes after.
        t.names->push_back("n" + std::to_string(t.names->size()));
        t.manager->CallDelayed(TwinStep, (r >> 5) & 1 ? self : other, const_cast<char*>(t.names->back().c_str()),
                               TwinCleanup, 2 | 8, delays[(r >> 15) % 7], 0.0f);
        runAgain();
        break;
    case 5:
        // Cancels while it runs never see the running call.
        t.manager->CancelCallDelayed((r >> 5) & 1 ? self : other, TwinStep, nullptr, nullptr);
        runAgain();
        break;
    case 6:
        // Once taken back it is an ordinary call: cancelled with its object's.
        runAgain();
        t.manager->CancelCallDelayed(self, TwinStep, nullptr, nullptr);
        break;
    case 7:
        // Finishes: its node is freed, no cleanup (the answer is 0).
        break;
    case 8:
        if ((r >> 5) % 16 == 0)
        {
            t.manager->ClearAll();
            t.log.push_back("cleared");
        }
        runAgain();
        break;
    default:
        runAgain();
        break;
    }
    t.log.push_back(std::string("has ") + (t.manager->HasDelayedCall(self, TwinStep, nullptr, nullptr) ? "1" : "0") +
                    (t.manager->HasDelayedCall(other, TwinStep, nullptr, nullptr) ? "1" : "0"));
    if (t.again)
    {
        EXPECT_FALSE(t.manager->CallRunningAgain(TwinStep, other == self ? other + 1 : other, userData, TwinCleanup, 2,
                                                 0.0f));
    }
    return 0;
}

std::vector<std::string> TwinCalls(const DelayedCallManager& manager)
{
    std::vector<std::string> calls;
    for (size_t i = 0; i < manager.GetCallCount(); ++i)
    {
        const DelayedCall& c = *manager.GetCallAt(i);
        calls.push_back(std::string(static_cast<const char*>(c.userData)) + " " + std::to_string(c.objectInstanceID) +
                        " " + std::to_string(c.time) + " " + std::to_string(c.frame) + " " +
                        std::to_string(c.modeMask) + " " + std::to_string(c.timeStamp));
    }
    return calls;
}
} // namespace

// Six objects' calls (one object gone), each run either finishing, scheduling itself again at
// the list's end, before other calls (a negative delay) or at times others wait at, after
// scheduling a new call, around cancels of its own object's calls or another's, or after a
// clear: the manager whose calls take themselves back holds, after every update, the same calls
// in the same order with the same times, frames and modes as the one making new calls, its
// callbacks see the same finds, and every object's cancel runs the same cleanups in the same
// order (its chain of calls in step with the list).
TEST_F(DelayedCallManagerTest, CallTakenBackByItsCallbackMatchesANewCallInEveryState)
{
    std::vector<DelayTarget*> objects = {object};
    for (int k = 0; k < 4; ++k)
    {
        objects.push_back(QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject));
        Object::AllocateInstanceID(objects.back());
    }
    std::vector<int32_t> targets;
    for (DelayTarget* o : objects)
        targets.push_back(o->GetInstanceID());
    targets.push_back(id + 90001); // no such object: its calls are dropped with their cleanups
    DelayedCallManager* reference = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
    reference->SetTimeManager(&time);
    // Each manager's calls point at names of their own: a name one manager still holds is never
    // freed under it.
    std::deque<std::string> takingNames, makingNames;
    Twin taking, making;
    taking.manager = manager;
    taking.again = true;
    taking.names = &takingNames;
    making.manager = reference;
    making.names = &makingNames;
    for (Twin* t : {&taking, &making})
        t->targets = targets;
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 120; ++round)
    {
        for (int n = 0; n < 8; ++n)
        {
            const uint32_t r = next();
            const float delay = r % 5 == 0 ? 0.1f : 0.0f;
            const int32_t target = targets[(r >> 4) % targets.size()];
            for (Twin* t : {&taking, &making})
            {
                t->names->push_back("c" + std::to_string(t->names->size()));
                ASSERT_TRUE(t->manager->CallDelayed(TwinStep, target, const_cast<char*>(t->names->back().c_str()),
                                                    TwinCleanup, 2 | 8, delay, 0.0f));
            }
        }
        Frame(0.05);
        g_Twin = &taking;
        manager->Update(2);
        g_Twin = &making;
        reference->Update(2);
        ASSERT_EQ(takingNames.size(), makingNames.size()) << "round " << round;
        ASSERT_EQ(taking.log, making.log) << "round " << round;
        ASSERT_EQ(TwinCalls(*manager), TwinCalls(*reference)) << "round " << round;
        if (round % 7 == 3)
        {
            const int32_t target = targets[next() % targets.size()];
            for (Twin* t : {&taking, &making})
            {
                g_Twin = t;
                t->manager->CancelCallDelayed(target, TwinStep, nullptr, nullptr);
            }
            ASSERT_EQ(taking.log, making.log) << "round " << round;
        }
    }
    EXPECT_GT(manager->GetCallCount(), 0u);
    // Each object's calls, in their chain's order.
    for (int32_t target : targets)
        for (Twin* t : {&taking, &making})
        {
            g_Twin = t;
            t->log.push_back("cancel " + std::to_string(target));
            t->manager->CancelCallDelayed(target, TwinStep, nullptr, nullptr);
        }
    EXPECT_EQ(taking.log, making.log);
    EXPECT_EQ(manager->GetCallCount(), 0u);
    g_Twin = &making;
    reference->ClearAll();
    QUARN_DELETE(reference, kMemManager);
    for (size_t k = 1; k < objects.size(); ++k)
        DeleteObject(objects[k]);
    g_Twin = nullptr;
}

namespace
{
// A callback that runs another update of the manager (of another mode) from inside itself: the
// inner update's call takes itself back while the outer call, still in the same object's chain,
// waits at an older time.
struct NestedRun
{
    DelayedCallManager* manager = nullptr;
    int32_t id = 0;
    float innerDelay = 0.0f;
    bool taken = false;
};
NestedRun g_Nested;

int NestedOuter(Object*, void*)
{
    g_Nested.manager->Update(8);
    return 0;
}
int NestedInner(Object*, void* userData)
{
    g_Nested.taken = g_Nested.manager->CallRunningAgain(NestedInner, g_Nested.id, userData, Cleanup, 8,
                                                         g_Nested.innerDelay);
    return 0;
}
} // namespace

// The inner call comes back before, at or after the outer call's due time, alone in the list or
// with a later call of the same object: it is back once, found, and cancelled with its cleanup.
TEST_F(DelayedCallManagerTest, CallTakenBackInsideAnUpdateRunFromAnotherCallsCallback)
{
    struct Row
    {
        const char* what;
        float innerDelay;
        bool later;
    };
    const Row rows[] = {
        {"before the outer's time, alone", -1.0f, false},
        {"at the frame's time, alone", 0.0f, false},
        {"after, alone", 0.3f, false},
        {"before the outer's time, a later call waiting", -1.0f, true},
        {"after, a later call waiting", 0.3f, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        g_Log.cleanups.clear();
        g_Nested = NestedRun{manager, id, row.innerDelay, false};
        ASSERT_TRUE(manager->CallDelayed(NestedOuter, id, const_cast<char*>("outer"), Cleanup, 2, 0.0f, 0.0f));
        ASSERT_TRUE(manager->CallDelayed(NestedInner, id, const_cast<char*>("inner"), Cleanup, 8, 0.0f, 0.0f));
        if (row.later)
            Schedule("later", 5.0f);
        Frame(0.05);
        manager->Update(2);
        EXPECT_TRUE(g_Nested.taken);
        EXPECT_EQ(manager->GetCallCount(), row.later ? 2u : 1u);
        EXPECT_TRUE(manager->HasDelayedCall(id, NestedInner, nullptr, nullptr));
        EXPECT_FALSE(manager->HasDelayedCall(id, NestedOuter, nullptr, nullptr));
        manager->CancelCallDelayed(id, NestedInner, nullptr, nullptr);
        manager->CancelCallDelayed(id, Record, nullptr, nullptr);
        EXPECT_EQ(g_Log.cleanups, (row.later ? std::vector<std::string>{"inner", "later"}
                                              : std::vector<std::string>{"inner"}));
        EXPECT_EQ(manager->GetCallCount(), 0u);
    }
}

namespace
{
// What a call's callback does besides recording itself, when it is the call named `at`.
struct ReentryRow
{
    const char* what;
    int innerMask;      // the update run from inside the callback (0: none)
    const char* before; // scheduled (mode 2, no delay) before the inner update, or null
    const char* after;  // scheduled the same way after it, or null
    bool clear;         // ClearAll instead of an inner update
    const char* cancel; // cancelled by the first call the inner update runs, or null
};
ReentryRow g_Reentry;
DelayedCallManager* g_ReentryManager = nullptr;
int32_t g_ReentryID = 0;
bool g_ReentryCancelled = false;

void ScheduleNamed(const char* name)
{
    g_ReentryManager->CallDelayed(Record, g_ReentryID, const_cast<char*>(name), Cleanup, 2, 0.0f, 0.0f);
}
bool CancelNamed(void* userData, void* matchData)
{
    return SameText(userData, matchData);
}
int ReentryRecord(Object*, void* userData)
{
    g_Log.calls.push_back(static_cast<const char*>(userData));
    if (!g_ReentryCancelled && g_Reentry.cancel != nullptr)
    {
        g_ReentryCancelled = true;
        g_ReentryManager->CancelCallDelayed(g_ReentryID, ReentryRecord, CancelNamed,
                                            const_cast<char*>(g_Reentry.cancel));
    }
    return 0;
}
int Reenter(Object*, void* userData)
{
    g_Log.calls.push_back(static_cast<const char*>(userData));
    if (g_Reentry.before != nullptr)
        ScheduleNamed(g_Reentry.before);
    if (g_Reentry.clear)
        g_ReentryManager->ClearAll();
    else
        g_ReentryManager->Update(g_Reentry.innerMask);
    if (g_Reentry.after != nullptr)
        ScheduleNamed(g_Reentry.after);
    return 0;
}
} // namespace

// A callback that runs an update of its own (a scene load from an invoke runs the
// after-loading calls) or clears the manager. The model: the inner update runs the due calls
// of its mask not yet run; the outer one then goes on after its own place, running each
// due call of its mask once, never one scheduled during it (also by the inner update's
// callbacks or before it started); a clear leaves the outer update nothing.
TEST_F(DelayedCallManagerTest, UpdateRunFromACallbackLeavesTheOuterUpdateItsPlace)
{
    struct Row
    {
        ReentryRow reentry;
        std::vector<std::string> calls;    // after the outer update(2)
        std::vector<std::string> next;     // after the following update(2 | 8)
        std::vector<std::string> cleanups; // of the outer update
    };
    const Row rows[] = {
        {{"inner after-loading update", 16, nullptr, nullptr, false, nullptr},
         {"a", "b", "load", "c", "d"},
         {"e"},
         {}},
        {{"inner update of the same mask", 2, nullptr, nullptr, false, nullptr},
         {"a", "b", "c", "d"},
         {"e"},
         {}},
        {{"inner update of another mask", 8, nullptr, nullptr, false, nullptr},
         {"a", "b", "e", "c", "d"},
         {},
         {}},
        {{"call scheduled before the inner update", 8, "x", nullptr, false, nullptr},
         {"a", "b", "e", "c", "d"},
         {"x"},
         {}},
        {{"call scheduled before an inner update of the same mask", 2, "x", nullptr, false, nullptr},
         {"a", "b", "c", "d", "x"},
         {"e"},
         {}},
        {{"call scheduled after the inner update", 8, nullptr, "y", false, nullptr},
         {"a", "b", "e", "c", "d"},
         {"y"},
         {}},
        {{"inner update cancels the outer's next call", 16, nullptr, nullptr, false, "c"},
         {"a", "b", "load", "d"},
         {"e"},
         {"c"}},
        {{"clear from the callback", 0, nullptr, nullptr, true, nullptr},
         {"a", "b"},
         {},
         {"c", "d", "e", "load", "later"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.reentry.what);
        manager->ClearAll();
        g_Log = CallLog();
        g_Reentry = row.reentry;
        g_ReentryManager = manager;
        g_ReentryID = id;
        g_ReentryCancelled = false;
        // a, b (the re-entering call), c, d due now for the frame clock, e for the next frame's
        // wait, load after loading; then a call due later that must stay.
        Schedule("a", 0.0f);
        ASSERT_TRUE(manager->CallDelayed(Reenter, id, const_cast<char*>("b"), nullptr, 2, 0.0f, 0.0f));
        ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("c"), Cleanup, 2, 0.0f, 0.0f));
        Schedule("d", 0.0f);
        Schedule("e", 0.0f, 8);
        ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("load"), Cleanup, 16, 0.0f, 0.0f));
        Schedule("later", 100.0f);
        Frame(0.05);
        manager->Update(2);
        EXPECT_EQ(g_Log.calls, row.calls);
        EXPECT_EQ(g_Log.cleanups, row.cleanups);
        g_Log.calls.clear();
        Frame(0.05);
        manager->Update(2 | 8);
        EXPECT_EQ(g_Log.calls, row.next);
        EXPECT_EQ(manager->HasDelayedCall(id, Record, SameText, const_cast<char*>("later")), !row.reentry.clear);
    }
    g_ReentryManager = nullptr;
}

namespace
{
// Runs an update from inside its callback: `n1` (mask 2) one of mask 8, where `n2` runs one of
// mask 16.
int NestUpdate(Object*, void* userData)
{
    const std::string name = static_cast<const char*>(userData);
    g_Log.calls.push_back(name);
    g_ReentryManager->Update(name == "n1" ? 8 : 16);
    return 0;
}
} // namespace

// Updates nested two deep (each run from a call's callback), a call in the innermost cancelling
// one, or a repeating call among them: the model is the one above, at every depth. The innermost
// runs its mask's call; each update it ran inside goes on from its own place and runs its own
// mask's calls, once, in order; a cancelled one runs in none and its cleanup runs once.
TEST_F(DelayedCallManagerTest, UpdatesNestedTwoDeepEachGoOnFromTheirPlace)
{
    struct Row
    {
        const char* what;
        const char* cancel; // cancelled by `c`, or null
        bool repeat;        // `r` (mask 8), repeating every 10 s, after `c`
        std::vector<std::string> calls;
        std::vector<std::string> cleanups;
    };
    const Row rows[] = {
        {"nothing cancelled", nullptr, false, {"n1", "n2", "c", "d", "e"}, {}},
        {"the innermost cancels the middle update's next call", "d", false, {"n1", "n2", "c", "e"}, {"d"}},
        {"the innermost cancels the outer update's next call", "e", false, {"n1", "n2", "c", "d"}, {"e"}},
        {"a repeating call of the middle update's mask", nullptr, true, {"n1", "n2", "c", "r", "d", "e"}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        manager->ClearAll();
        g_Log = CallLog();
        g_Reentry = ReentryRow{row.what, 0, nullptr, nullptr, false, row.cancel};
        g_ReentryManager = manager;
        g_ReentryID = id;
        g_ReentryCancelled = false;
        ASSERT_TRUE(manager->CallDelayed(NestUpdate, id, const_cast<char*>("n1"), nullptr, 2, 0.0f, 0.0f));
        ASSERT_TRUE(manager->CallDelayed(NestUpdate, id, const_cast<char*>("n2"), nullptr, 8, 0.0f, 0.0f));
        ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("c"), Cleanup, 16, 0.0f, 0.0f));
        if (row.repeat)
        {
            ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("r"), Cleanup, 8, 0.0f, 10.0f));
        }
        ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("d"), Cleanup, 8, 0.0f, 0.0f));
        ASSERT_TRUE(manager->CallDelayed(ReentryRecord, id, const_cast<char*>("e"), Cleanup, 2, 0.0f, 0.0f));
        Schedule("later", 100.0f);
        Frame(0.05);
        manager->Update(2);
        EXPECT_EQ(g_Log.calls, row.calls);
        EXPECT_EQ(g_Log.cleanups, row.cleanups);
        g_Log.calls.clear();
        Frame(0.05);
        manager->Update(2 | 8 | 16);
        EXPECT_TRUE(g_Log.calls.empty());
        EXPECT_TRUE(manager->HasDelayedCall(id, Record, SameText, const_cast<char*>("later")));
        EXPECT_EQ(manager->HasDelayedCall(id, ReentryRecord, SameText, const_cast<char*>("r")), row.repeat);
    }
    manager->ClearAll();
    g_ReentryManager = nullptr;
}

namespace
{
// Calls for two objects, every third one without hints, the hints pointing at memory that is
// gone or was never there and naming the map's marker ids: the hints may only ever be
// prefetched, so the calls must run, cancel and clear exactly as the same calls without hints.
struct HintedRun
{
    std::vector<std::string> calls;
    std::vector<std::string> cleanups;
};
} // namespace

TEST_F(DelayedCallManagerTest, HintedCallsRunAsUnhintedOnesWhateverTheHintsPointAt)
{
    struct Row
    {
        const char* name;
        int count;
        bool otherDestroyed; // the second object is gone before the update
        void (*during)(CallLog&);
    };
    const Row rows[] = {
        {"a few", 9, false, nullptr},
        {"several node blocks", 700, false, nullptr},
        {"the other object destroyed", 40, true, nullptr},
        {"the first call cancels the calls ahead", 40, false,
         [](CallLog& log) { log.manager->CancelCallDelayed(log.id, Record, nullptr, nullptr); }},
        {"the first call clears all", 40, false, [](CallLog& log) { log.manager->ClearAll(); }},
        {"the first call schedules due calls", 40, false,
         [](CallLog& log) {
             for (int i = 0; i < 6; ++i)
                 log.manager->CallDelayed(Record, log.id, const_cast<char*>("more"), Cleanup, 2, -1.0f, 0.0f);
         }},
    };
    static std::deque<std::string> names;
    for (const Row& row : rows)
    {
        HintedRun runs[2];
        for (int hinted = 0; hinted < 2; ++hinted)
        {
            g_Log.calls.clear();
            g_Log.cleanups.clear();
            DelayTarget* other = QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject);
            Object::AllocateInstanceID(other);
            const int32_t otherID = other->GetInstanceID();
            void* gone = AllocateMemory(256, 16, kMemDefault, 0, __FILE__, __LINE__);
            FreeMemory(gone, kMemDefault);
            DelayedCallHints hints{};
            hints.lines[0] = other;
            hints.lines[1] = gone;
            hints.lines[2] = reinterpret_cast<const void*>(uintptr_t(8));
            hints.lines[3] = reinterpret_cast<const void*>(~uintptr_t(0) - 255);
            hints.ids[0] = 0;
            hints.ids[1] = -1;
            hints.ids[2] = -2;
            for (int i = 0; i < row.count; ++i)
            {
                names.push_back("c" + std::to_string(i));
                ASSERT_TRUE(manager->CallDelayed(Record, i % 2 == 0 ? id : otherID, names.back().data(), Cleanup, 2,
                                                 0.01f * float(i % 5), 0.0f,
                                                 hinted != 0 && i % 3 != 2 ? &hints : nullptr));
            }
            if (row.otherDestroyed)
                DeleteObject(other);
            Frame(0.05);
            g_Log.during = row.during;
            manager->Update(2);
            runs[hinted].calls = g_Log.calls;
            runs[hinted].cleanups = g_Log.cleanups;
            manager->ClearAll();
            if (!row.otherDestroyed)
                DeleteObject(other);
        }
        EXPECT_FALSE(runs[0].calls.empty()) << row.name;
        EXPECT_EQ(runs[1].calls, runs[0].calls) << row.name;
        EXPECT_EQ(runs[1].cleanups, runs[0].cleanups) << row.name;
    }
}

namespace
{
// Which of the manager's asks for memory the test refuses: those of one kind numbered from
// `from` up to `to` (counted from the hook's setting), or every ask once `all` is set.
struct MemoryRefusal
{
    int asked[2] = {0, 0};
    DelayedCallMemory kind = kDelayedCallNodeBlock;
    int from = -1;
    int to = -1;
    bool all = false;
};
MemoryRefusal g_Refusal;
bool RefuseMemory(DelayedCallMemory what)
{
    const int ask = g_Refusal.asked[what]++;
    return g_Refusal.all || (what == g_Refusal.kind && ask >= g_Refusal.from && ask < g_Refusal.to);
}
struct RefusalHook
{
    RefusalHook() { delayed_call_detail::g_RefuseDelayedCallMemory = &RefuseMemory; }
    ~RefusalHook() { delayed_call_detail::g_RefuseDelayedCallMemory = nullptr; }
};
} // namespace

// A block of call nodes or a larger object index the memory manager cannot give, for the first
// call, for a call that needs a later block in the middle of a wave, for a repeating call's copy
// made by an update, for the object index's first table and its growths: the refused call alone
// is refused (false, its cleanup run, the error logged) and every other call runs as it would
// with memory to spare; a repeat goes on in its own node; an index that cannot grow takes calls
// while it has a free slot.
TEST_F(DelayedCallManagerTest, ABlockTheMemoryManagerRefusesFailsOnlyTheCallThatNeededIt)
{
    struct Row
    {
        const char* name;
        int calls;
        DelayedCallMemory kind; // what is refused while scheduling: the asks of this kind
        int from;               // numbered from here
        int to;                 // to here (not included)
        bool refuseUpdate;      // every ask refused once scheduled
        int repeatIndex;        // the call that repeats, -1: none
        float rate;
        int objects;            // call i is for object i % objects
        std::vector<int> refused; // the calls answered false
    };
    const DelayedCallMemory kBlock = kDelayedCallNodeBlock;
    const DelayedCallMemory kTable = kDelayedCallObjectTable;
    std::vector<int> past63;
    for (int i = 63; i < 70; ++i)
        past63.push_back(i);
    const Row rows[] = {
        {"the first block", 1, kBlock, 0, 1, false, -1, 0.0f, 1, {0}},
        {"the first block, the next call gets one", 2, kBlock, 0, 1, false, -1, 0.0f, 1, {0}},
        {"the second block mid-wave", 600, kBlock, 1, 2, false, -1, 0.0f, 1, {256}},
        {"the third block mid-wave, a repeat in the first", 800, kBlock, 2, 3, false, 3, 0.03f, 1, {512}},
        {"a repeat's copy, its block full", 256, kBlock, -1, -1, true, 0, 0.05f, 1, {}},
        {"a repeat's copy, several runs an update", 256, kBlock, -1, -1, true, 255, 0.01f, 1, {}},
        {"a repeat's copy, the second block full", 512, kBlock, -1, -1, true, 300, 0.02f, 1, {}},
        {"the object index's first table", 3, kTable, 0, 1, false, -1, 0.0f, 3, {0}},
        {"the object index's growth refused once", 40, kTable, 1, 2, false, -1, 0.0f, 40, {}},
        {"the object index never grows: full at 63 objects", 70, kTable, 1, 1000, false, 5, 0.03f, 70, past63},
        {"a repeat's copy, the object index full", 63, kTable, 1, 1000, true, 62, 0.03f, 63, {}},
    };
    std::vector<DelayTarget*> targets;
    std::vector<int32_t> targetIDs;
    for (int i = 0; i < 70; ++i)
    {
        targets.push_back(QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject));
        Object::AllocateInstanceID(targets.back());
        targetIDs.push_back(targets.back()->GetInstanceID());
    }
    static std::vector<std::string> names;
    names.clear();
    names.reserve(800);
    for (int i = 0; i < 800; ++i)
        names.push_back("c" + std::to_string(i));

    struct Outcome
    {
        std::vector<bool> answers;
        std::vector<std::string> calls;
        std::vector<std::string> cleanups;
        std::vector<std::string> errors;
        size_t left = 0;
    };
    auto run = [&](const Row& row, bool refuse) {
        Outcome out;
        // Both sides from the same clock, so that their due times round alike.
        g_Now = 50.0;
        time.Reset();
        time.ResetTime(true);
        Frame(0.05);
        Frame(0.05);
        g_Log = CallLog();
        g_Log.id = id;
        DelayedCallManager* fresh = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        fresh->SetTimeManager(&time);
        g_Log.manager = fresh;
        {
            RefusalHook hook;
            LogCapture capture;
            g_Refusal = MemoryRefusal();
            if (refuse)
            {
                g_Refusal.kind = row.kind;
                g_Refusal.from = row.from;
                g_Refusal.to = row.to;
            }
            for (int i = 0; i < row.calls; ++i)
                out.answers.push_back(fresh->CallDelayed(Record, row.objects == 1 ? id : targetIDs[size_t(i % row.objects)],
                                                         const_cast<char*>(names[size_t(i)].c_str()),
                                                         Cleanup, 2,
                                                         // The repeat comes due first, while the blocks are full.
                                                         i == row.repeatIndex ? 0.005f : 0.01f + 0.001f * float(i % 7),
                                                         i == row.repeatIndex ? row.rate : 0.0f));
            g_Refusal.all = refuse && row.refuseUpdate;
            for (int frame = 0; frame < 3; ++frame)
            {
                Frame(0.05);
                fresh->Update(2);
            }
            out.left = fresh->GetCallCount();
            for (const CapturedLogEntry& entry : capture.entries)
                out.errors.push_back(entry.message);
        }
        out.calls = g_Log.calls;
        out.cleanups = g_Log.cleanups;
        fresh->ClearAll();
        QUARN_DELETE(fresh, kMemManager);
        g_Log.manager = manager;
        return out;
    };

    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Outcome spare = run(row, false);
        const Outcome refused = run(row, true);
        std::vector<bool> answers(size_t(row.calls), true);
        std::vector<std::string> calls;
        std::vector<std::string> cleanups;
        for (int i : row.refused)
        {
            answers[size_t(i)] = false;
            cleanups.push_back(names[size_t(i)]);
        }
        for (const std::string& call : spare.calls)
            if (std::find(cleanups.begin(), cleanups.end(), call) == cleanups.end())
                calls.push_back(call);
        EXPECT_EQ(spare.errors, std::vector<std::string>{});
        EXPECT_EQ(refused.answers, answers);
        EXPECT_EQ(refused.calls, calls);
        EXPECT_EQ(refused.cleanups, cleanups);
        EXPECT_EQ(refused.errors,
                  std::vector<std::string>(row.refused.size(), "A delayed call could not be scheduled: out of memory"));
        EXPECT_EQ(refused.left, spare.left);
        if (row.repeatIndex >= 0)
        {
            EXPECT_GE(std::count(refused.calls.begin(), refused.calls.end(), names[size_t(row.repeatIndex)]), 3);
        }
    }
    for (DelayTarget* target : targets)
        DeleteObject(target);
}

// A destroy the manager cannot schedule is reported against the object, which stays alive and
// is not taken for going; one scheduled after memory returns destroys it.
TEST_F(DelayedCallManagerTest, ADestroyThatCannotBeDelayedIsReportedAndTheObjectStays)
{
    SetManagerPtr(kDelayedCallManagerSlot, manager);
    for (const float delay : {0.0f, 2.0f, -100.0f})
    {
        SCOPED_TRACE(delay);
        RefusalHook hook;
        g_Refusal = MemoryRefusal();
        g_Refusal.all = true;
        LogCapture capture;
        EXPECT_FALSE(DestroyObjectDelayed(object, delay));
        ASSERT_EQ(capture.entries.size(), 2u);
        EXPECT_EQ(capture.entries[0].message, "A delayed call could not be scheduled: out of memory");
        EXPECT_NE(capture.entries[1].message.find("could not be scheduled (out of memory): the object stays"),
                  std::string::npos);
        EXPECT_EQ(capture.entries[1].mode, kLogModeError);
        EXPECT_EQ(manager->GetCallCount(), 0u);
        EXPECT_FALSE(IsDestroyPending(*object));
        Frame(3.0);
        manager->Update(3);
        EXPECT_EQ(FindObjectInInstanceIDMap(id), object);
    }
    EXPECT_TRUE(DestroyObjectDelayed(object, 0.0f));
    Frame(0.05);
    manager->Update(3);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
}

namespace
{
// The step the row below makes again from inside its own callback, after a clear.
const char kStepAgainName[] = "step";
bool g_StepAgainAnswer = false;
std::vector<int32_t> g_StepAgainTargets;
void ClearThenFillThenStepAgain(CallLog& log)
{
    log.manager->ClearAll();
    for (const int32_t target : g_StepAgainTargets)
        log.manager->CallDelayed(RecordOther, target, const_cast<char*>("filler"), nullptr, 2, 10.0f, 0.0f);
    g_StepAgainAnswer = log.manager->CallRunningAgain(Record, log.id, const_cast<char*>(kStepAgainName), Cleanup, 2,
                                                      1.0f);
}
} // namespace

// An object index that cannot grow (full at 63 objects): a call of an object it already holds
// needs no room and is taken, also the step a callback makes again after a clear once its object
// is held again; a new object is refused until objects leave (their calls cancelled or run).
TEST_F(DelayedCallManagerTest, AnIndexThatCannotGrowTakesCallsOfTheObjectsItHolds)
{
    enum Probe
    {
        kHeldObject,
        kNewObject,
        kNewObjectAfterCancels,
        kNewObjectAfterRuns,
        kStepAgainAfterClear,
    };
    struct Row
    {
        const char* name;
        Probe probe;
        bool answer;
    };
    const Row rows[] = {
        {"a second call for one of the 63 objects", kHeldObject, true},
        {"a call for a 64th object", kNewObject, false},
        {"a 64th object once three objects' calls are cancelled", kNewObjectAfterCancels, true},
        {"a 64th object once three objects' calls have run", kNewObjectAfterRuns, true},
        {"a step made again after a clear, its object among the 63 held since", kStepAgainAfterClear, true},
    };
    std::vector<DelayTarget*> targets;
    std::vector<int32_t> targetIDs;
    for (int i = 0; i < 64; ++i)
    {
        targets.push_back(QUARN_NEW(DelayTarget, kMemBaseObject)(kMemBaseObject));
        Object::AllocateInstanceID(targets.back());
        targetIDs.push_back(targets.back()->GetInstanceID());
    }
    static const char kFiller[] = "filler";
    static const char kProbe[] = "probe";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        g_Log = CallLog();
        g_Log.id = id;
        DelayedCallManager* fresh = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        fresh->SetTimeManager(&time);
        g_Log.manager = fresh;
        bool answer = false;
        std::vector<std::string> errors;
        {
            RefusalHook hook;
            LogCapture capture;
            g_Refusal = MemoryRefusal();
            g_Refusal.kind = kDelayedCallObjectTable;
            // Asks from the first table on are numbered 0.., a clear gives the table back: the
            // step row takes a first table twice.
            g_Refusal.from = row.probe == kStepAgainAfterClear ? 2 : 1;
            g_Refusal.to = 1000;
            if (row.probe == kStepAgainAfterClear)
            {
                g_StepAgainAnswer = false;
                g_StepAgainTargets.assign(targetIDs.begin(), targetIDs.begin() + 62);
                g_StepAgainTargets.push_back(id);
                ASSERT_TRUE(fresh->CallDelayed(Record, id, const_cast<char*>(kStepAgainName), Cleanup, 2, 0.01f, 0.0f));
                g_Log.during = ClearThenFillThenStepAgain;
                Frame(0.05);
                fresh->Update(2);
                answer = g_StepAgainAnswer;
                // Made again, the step is one of the calls and runs when due.
                EXPECT_EQ(fresh->GetCallCount(), answer ? 64u : 63u);
                for (int frame = 0; frame < 25; ++frame)
                {
                    Frame(0.05);
                    fresh->Update(2);
                }
                EXPECT_EQ(std::count(g_Log.calls.begin(), g_Log.calls.end(), kStepAgainName), answer ? 2 : 1);
            }
            else
            {
                for (size_t i = 0; i < 63; ++i)
                {
                    const bool early = row.probe == kNewObjectAfterRuns && i < 3;
                    ASSERT_TRUE(fresh->CallDelayed(RecordOther, targetIDs[i], const_cast<char*>(kFiller), nullptr, 2,
                                                   early ? 0.01f : 10.0f, 0.0f));
                }
                if (row.probe == kNewObjectAfterCancels)
                    for (size_t i = 0; i < 3; ++i)
                        fresh->CancelCallDelayed(targetIDs[i], RecordOther, nullptr, nullptr);
                if (row.probe == kNewObjectAfterRuns)
                {
                    Frame(0.05);
                    fresh->Update(2);
                    EXPECT_EQ(g_Log.calls.size(), 3u);
                }
                const int32_t target = row.probe == kHeldObject ? targetIDs[5] : targetIDs[63];
                answer = fresh->CallDelayed(Record, target, const_cast<char*>(kProbe), Cleanup, 2, 0.01f, 0.0f);
                Frame(0.05);
                fresh->Update(2);
                EXPECT_EQ(std::count(g_Log.calls.begin(), g_Log.calls.end(), kProbe), answer ? 1 : 0);
            }
            for (const CapturedLogEntry& entry : capture.entries)
                errors.push_back(entry.message);
        }
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(errors, row.answer || row.probe == kStepAgainAfterClear
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{"A delayed call could not be scheduled: out of memory"});
        fresh->ClearAll();
        QUARN_DELETE(fresh, kMemManager);
        g_Log.manager = manager;
    }
    for (DelayTarget* target : targets)
        DeleteObject(target);
}
