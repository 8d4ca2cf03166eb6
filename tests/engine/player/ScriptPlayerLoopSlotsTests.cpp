#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/ScriptPlayerLoopSlots.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"

namespace script_player_loop_slots_tests_ns {

namespace
{
std::vector<std::string> g_Calls;
double g_Now = 0.0;
TimeManager* g_Time = nullptr;
int g_FixedSteps = 0;

double FakeClock()
{
    return g_Now;
}
// Stand-ins for the core's time slot and the loop's fixed-step query, on the test's clock.
void UpdateTimeStep()
{
    g_Time->Update();
}
bool StepFixed()
{
    const bool due = g_Time->StepFixedTime();
    g_FixedSteps += due ? 1 : 0;
    return due;
}

// An enabled behaviour of an active game object: joins all three managers.
class FrameBehaviour : public Behaviour
{
public:
    FrameBehaviour() : Behaviour(kMemBaseObject), updateNode(this), fixedNode(this), lateNode(this) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(updateNode, 0);
        GetFixedBehaviourManager().AddBehaviour(fixedNode, 0);
        GetLateBehaviourManager().AddBehaviour(lateNode, 0);
    }
    void RemoveFromManager() override
    {
        GetBehaviourManager().RemoveBehaviour(updateNode);
        GetFixedBehaviourManager().RemoveBehaviour(fixedNode);
        GetLateBehaviourManager().RemoveBehaviour(lateNode);
    }
    void Update() override { g_Calls.push_back("Update"); }
    void FixedUpdate() override { g_Calls.push_back("FixedUpdate"); }
    void LateUpdate() override { g_Calls.push_back("LateUpdate"); }

    BehaviourListNode updateNode;
    BehaviourListNode fixedNode;
    BehaviourListNode lateNode;
};

int RecordCall(Object*, void* userData)
{
    g_Calls.push_back(static_cast<const char*>(userData));
    return 0;
}

class ScriptPlayerLoopSlotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto& slot : PlayerLoopCallbacks.slots)
            slot = nullptr;
        g_Calls.clear();
        g_Now = 10.0;
        g_FixedSteps = 0;
        g_Time = &time;
        time.Reset();
        time.ResetTime(true);
        PlayerLoopCallbacks[kUpdateTime] = UpdateTimeStep;
        SetPlayerLoopFixedStepQuery(StepFixed);
        // Past the held first frame and the pause frame, as in the running player.
        Frame();
        Frame();

        if (!BehaviourManagersExist())
        {
            CreateBehaviourManagers();
            createdManagers = true;
        }
        delayed = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        delayed->SetTimeManager(&time);
        SetManagerPtr(kDelayedCallManagerSlot, delayed);

        behaviour = QUARN_NEW(FrameBehaviour, kMemBaseObject)();
        Object::AllocateInstanceID(behaviour);
        behaviour->UpdateManagerState(true);
        RegisterScriptPlayerLoopSlots();
        SetPlayerRenderingEnabled(true);
        g_Calls.clear();
        g_FixedSteps = 0;
    }
    void TearDown() override
    {
        UnregisterScriptPlayerLoopSlots();
        PlayerLoopCallbacks[kUpdateTime] = nullptr;
        SetPlayerLoopFixedStepQuery(nullptr);
        SetPlayerRenderingEnabled(false);
        behaviour->RemoveFromManagers();
        DeleteObject(behaviour);
        SetManagerPtr(kDelayedCallManagerSlot, nullptr);
        delayed->ClearAll();
        QUARN_DELETE(delayed, kMemManager);
        if (createdManagers)
            DestroyBehaviourManagers();
        g_Time = nullptr;
    }
    void Frame()
    {
        g_Now += 0.05;
        PlayerLoop();
    }
    void Schedule(const char* name, int32_t mode)
    {
        ASSERT_TRUE(delayed->CallDelayed(RecordCall, behaviour->GetInstanceID(), const_cast<char*>(name), nullptr,
                                         mode, 0.0f, 0.0f));
    }

    TimeManager time{kMemDefault, &FakeClock};
    DelayedCallManager* delayed = nullptr;
    FrameBehaviour* behaviour = nullptr;
    bool createdManagers = false;
};
typedef std::vector<std::string> Names;
} // namespace

TEST_F(ScriptPlayerLoopSlotsTest, OneFrameRunsTheBehaviourCallsAndEachDelayedCallAtItsPoint)
{
    Schedule("end of frame", kEndOfFrame);
    Schedule("after update", kRunDynamicFrameRate);
    Schedule("fixed step", kRunFixedFrameRate);
    Schedule("early", kRunStartupFrame);
    Frame();
    // 0.05 s of frame time holds two or three 0.02 s fixed steps; the fixed call runs once, in
    // the first.
    ASSERT_GE(g_FixedSteps, 2);
    Names expected{"early", "FixedUpdate", "fixed step"};
    for (int i = 1; i < g_FixedSteps; ++i)
        expected.push_back("FixedUpdate");
    expected.insert(expected.end(), {"Update", "after update", "LateUpdate", "end of frame"});
    EXPECT_EQ(g_Calls, expected);
    EXPECT_EQ(delayed->GetCallCount(), 0u);

    // The next frame calls the behaviour again; nothing is left to call later.
    g_Calls.clear();
    g_FixedSteps = 0;
    Frame();
    expected.clear();
    for (int i = 0; i < g_FixedSteps; ++i)
        expected.push_back("FixedUpdate");
    expected.insert(expected.end(), {"Update", "LateUpdate"});
    EXPECT_EQ(g_Calls, expected);
}

TEST_F(ScriptPlayerLoopSlotsTest, DisabledBehaviourAndUnrenderedFrameEndAreLeftOut)
{
    behaviour->RemoveFromManagers();
    Schedule("end of frame", kEndOfFrame);
    SetPlayerRenderingEnabled(false);
    Frame();
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(delayed->GetCallCount(), 1u);
    // The end-of-frame call waits for a rendered frame.
    SetPlayerRenderingEnabled(true);
    Frame();
    EXPECT_EQ(g_Calls, (Names{"end of frame"}));
}

TEST_F(ScriptPlayerLoopSlotsTest, WithoutManagersOrAfterUnregisteringAFrameCallsNothing)
{
    Schedule("after update", kRunDynamicFrameRate);
    SetManagerPtr(kDelayedCallManagerSlot, nullptr);
    Frame();
    Names expected(size_t(g_FixedSteps), "FixedUpdate");
    expected.insert(expected.end(), {"Update", "LateUpdate"});
    EXPECT_EQ(g_Calls, expected);
    SetManagerPtr(kDelayedCallManagerSlot, delayed);

    g_Calls.clear();
    UnregisterScriptPlayerLoopSlots();
    for (int slot : {kStepCoroutinesMode4, kScriptFixedUpdate, kStepCoroutinesFixed, kScriptUpdate,
                     kStepCoroutinesAfterUpdate, kScriptLateUpdate, kStepCoroutinesAfterLateUpdate,
                     kStepCoroutinesEndOfFrame})
        EXPECT_EQ(PlayerLoopCallbacks.slots[slot], nullptr) << slot;
    Frame();
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(delayed->GetCallCount(), 1u);
}

}  // namespace script_player_loop_slots_tests_ns
