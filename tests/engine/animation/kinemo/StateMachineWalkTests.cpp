// The walk of the state machine step on a controller of real size: a ring of dozens of states
// leaving by exit times and by conditions on parameters of every kind, stepped frame by frame
// against an independent model of the transition rules, and hostile controllers (cycles of
// transitions that are always true and take no time) measured in time.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "tests/support/SlowBuild.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"

namespace statemachinewalktests
{
using namespace kinemo;
using ctrltest::StateMachineRig;
using kinemotest::CountingAllocator;

const uint32_t kSkip = 0x2001;  // bool: every fifth state jumps two ahead
const uint32_t kJump = 0x2002;  // trigger: every seventh state jumps three ahead
const uint32_t kSpeed = 0x2003; // float: above 2 every eleventh state goes back one
const uint32_t kLap = 0x2004;   // int: equal to 4, state 0 goes to the middle

// The model's view of one transition: where it goes, when it may leave, what it waits for.
struct ModelTransition
{
    uint32_t destination;
    float exitTime;   // < 0: none
    float duration;   // in the source state's (one second) lengths
    uint32_t mode;    // condition mode, 0: none
    uint32_t param;
    float threshold;
};

// The rules, written from what a controller author sets: a state plays at speed 1 (clips of one
// second); out of a state not in transition the first of its transitions in order that holds is
// taken: an exit time holds when the state's time passed it in this step, (previous, current],
// and every condition must hold (a bool or trigger set; a float above or below; an int equal).
// A trigger that a taken transition read is consumed. The transition's blend is the time since it
// began over its duration; when it reaches 1 the destination becomes the current state keeping
// its own time, otherwise both times run on.
struct Model
{
    std::vector<std::vector<ModelTransition>> states;
    uint32_t current = 0;
    bool inTransition = false;
    uint32_t next = 0;
    float duration = 0.0f;
    double time = 0.0, nextTime = 0.0;
    bool skip = false, jump = false;
    float speed = 0.0f;
    int lap = 0;

    bool Holds(const ModelTransition& t) const
    {
        switch (t.mode)
        {
            case 0: return true;
            case kConditionIf: return t.param == kSkip ? skip : jump;
            case kConditionGreater: return speed > t.threshold;
            case kConditionEquals: return float(lap) == t.threshold;
            default: return false;
        }
    }
    void Step(double dt)
    {
        if (inTransition)
        {
            time += dt;
            nextTime += dt;
            if (nextTime / duration >= 1.0 - 1e-9)
            {
                current = next;
                time = nextTime;
                inTransition = false;
            }
            return;
        }
        const double before = time;
        time += dt;
        for (const ModelTransition& t : states[current])
        {
            if (t.exitTime >= 0.0f && !(before < t.exitTime && t.exitTime <= time + 1e-9))
                continue;
            if (t.exitTime < 0.0f && t.mode == 0)
                continue;
            if (!Holds(t))
                continue;
            if (t.mode == kConditionIf && t.param == kJump)
                jump = false;
            inTransition = true;
            next = t.destination;
            duration = t.duration;
            nextTime = 0.0;
            return;
        }
    }
};

TEST(StateMachineWalk, ARingOfFortyEightStatesStepsAsTheTransitionRulesSay)
{
    const uint32_t n = 48;
    const double dt = 1.0 / 32.0;
    CountingAllocator a;
    ValueArrayConstant* values =
        ctrltest::MakeValues({{kSkip, kBoolType}, {kJump, kTriggerType}, {kSpeed, kFloatType}, {kLap, kIntType}}, a);
    Model model;
    model.states.resize(n);
    std::vector<StateConstant*> states;
    for (uint32_t i = 0; i < n; ++i)
    {
        std::vector<ModelTransition>& mt = model.states[i];
        // Conditional transitions first (they win when they hold), the exit time last.
        if (i % 5 == 0)
            mt.push_back({(i + 2) % n, -1.0f, 2.0f / 32.0f, kConditionIf, kSkip, 0.0f});
        if (i % 7 == 0)
            mt.push_back({(i + 3) % n, -1.0f, 3.0f / 32.0f, kConditionIf, kJump, 0.0f});
        if (i % 11 == 0)
            mt.push_back({(i + n - 1) % n, -1.0f, 4.0f / 32.0f, kConditionGreater, kSpeed, 2.0f});
        if (i == 0)
            mt.push_back({n / 2, -1.0f, 1.0f / 32.0f, kConditionEquals, kLap, 4.0f});
        // Exit times of 10 to 29 frames, durations of 2 to 8: the next state's own exit comes
        // after the blend ends.
        mt.push_back({(i + 1) % n, float(10 + (i * 7) % 20) / 32.0f, float(2 + (i * 3) % 7) / 32.0f, 0, 0, 0.0f});
        std::vector<TransitionConstant*> transitions;
        for (const ModelTransition& t : mt)
        {
            std::vector<ConditionConstant*> conditions;
            if (t.mode != 0)
                conditions.push_back(ctrltest::MakeCondition(t.mode, t.param, t.threshold, a));
            TransitionConstant* tc = ctrltest::MakeTransition(t.destination, conditions, a);
            tc->m_HasExitTime = t.exitTime >= 0.0f;
            tc->m_ExitTime = t.exitTime >= 0.0f ? t.exitTime : 0.0f;
            tc->m_TransitionDuration = t.duration;
            transitions.push_back(tc);
        }
        states.push_back(ctrltest::MakeLeafState(i + 1, i, transitions, a));
    }
    ControllerConstant* controller = ctrltest::MakeOneLayerController(states, 0, values, a);
    ASSERT_NE(controller, nullptr);
    StateMachineRig rig(*controller);
    int mismatches = 0, transitions = 0;
    bool wasIn = false;
    for (int frame = 1; frame <= 3000; ++frame)
    {
        // A script setting parameters now and then, between steps.
        if (frame % 97 == 0)
            model.skip = !model.skip;
        if (frame % 131 == 0)
            model.jump = true;
        if (frame % 173 == 0)
            model.speed = model.speed > 2.0f ? 0.5f : 3.0f;
        if (frame % 401 == 0)
            model.lap = model.lap == 4 ? 0 : 4;
        rig.SetBool(kSkip, model.skip);
        rig.SetBool(kJump, model.jump);
        rig.SetFloat(kSpeed, model.speed);
        rig.SetInt(kLap, model.lap);
        rig.Step(float(dt), frame == 1 ? 1u : 0u);
        ResetConsumedTriggers(*controller->m_Values, rig.Values(), rig.triggerFlags.data());
        model.Step(dt);
        const StateMachineMemory& m = *rig.memory;
        const bool same = m.m_CurrentStateIndex == model.current && m.m_InTransition == model.inTransition &&
                          std::fabs(m.m_CurrentStatePreviousTime - model.time) < 1e-4 &&
                          (!model.inTransition || (m.m_NextStateIndex == model.next &&
                                                   std::fabs(m.m_NextStatePreviousTime - model.nextTime) < 1e-4 &&
                                                   std::fabs(m.m_TransitionTime - model.nextTime / model.duration) < 1e-4)) &&
                          rig.GetBool(kJump) == model.jump;
        if (!same && mismatches++ < 5)
        {
            ADD_FAILURE() << "frame " << frame << ": state " << m.m_CurrentStateIndex << " (model " << model.current
                          << ") time " << m.m_CurrentStatePreviousTime << " (" << model.time << ") in transition "
                          << m.m_InTransition << " (" << model.inTransition << ") to " << m.m_NextStateIndex << " ("
                          << model.next << ") at " << m.m_NextStatePreviousTime << " (" << model.nextTime << ")";
        }
        if (!same)
        {
            // Take the module's state so one difference is reported once.
            model.current = m.m_CurrentStateIndex;
            model.time = m.m_CurrentStatePreviousTime;
            model.inTransition = m.m_InTransition;
            model.next = m.m_NextStateIndex;
            model.nextTime = m.m_NextStatePreviousTime;
            model.jump = rig.GetBool(kJump);
        }
        transitions += (model.inTransition && !wasIn) ? 1 : 0;
        wasIn = model.inTransition;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(transitions, 100);
}

// Hostile controllers: every state leaving at once to the next with no duration (a cycle a
// file can hold), with and without an exit time of 0; a self transition allowed and always
// true. Each step must end, bounded, and the machine stay in range.
TEST(StateMachineWalk, CyclesOfInstantTransitionsEndEveryStep)
{
    struct Case
    {
        const char* name;
        uint32_t count;
        bool exitTime;
        bool self;
    } cases[] = {
        {"ring of 64 on a set bool", 64, false, false},
        {"ring of 2000 on a set bool", 2000, false, false},
        {"ring of 64 at exit time 0", 64, true, false},
        {"self transition always true", 1, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingAllocator a;
        ValueArrayConstant* values = ctrltest::MakeValues({{kSkip, kBoolType}}, a);
        std::vector<StateConstant*> states;
        for (uint32_t i = 0; i < c.count; ++i)
        {
            TransitionConstant* t = ctrltest::MakeTransition(
                c.self ? i : (i + 1) % c.count, {ctrltest::MakeCondition(kConditionIf, kSkip, 0.0f, a)}, a);
            t->m_TransitionDuration = 0.0f;
            t->m_HasExitTime = c.exitTime;
            t->m_ExitTime = 0.0f;
            t->m_CanTransitionToSelf = c.self;
            states.push_back(ctrltest::MakeLeafState(i + 1, i, {t}, a));
        }
        ControllerConstant* controller = ctrltest::MakeOneLayerController(states, 0, values, a);
        ASSERT_NE(controller, nullptr);
        StateMachineRig rig(*controller);
        rig.SetBool(kSkip, true);
        const double begin = testsupport::ProcessCpuSeconds();
        for (int frame = 1; frame <= 600; ++frame)
        {
            rig.Step(1.0f / 60.0f, frame == 1 ? 1u : 0u);
            ASSERT_LT(rig.memory->m_CurrentStateIndex, c.count);
            // The rules: a taken transition of no duration completes in its step and the next
            // transition waits for the next step, so a ring on a set bool moves one state a step
            // and the state's time stays 0; a self transition restarts the state every step; an
            // exit time of 0 leaves at the end of each whole loop of the one second state.
            const StateMachineMemory& m = *rig.memory;
            if (c.exitTime)
            {
                const uint32_t lo = uint32_t((frame - 1) / 60), hi = uint32_t(frame / 60);
                EXPECT_TRUE(m.m_CurrentStateIndex == lo % c.count || m.m_CurrentStateIndex == hi % c.count)
                    << frame << ": " << m.m_CurrentStateIndex;
            }
            else
            {
                EXPECT_EQ(m.m_CurrentStateIndex, c.self ? 0u : uint32_t(frame) % c.count) << frame;
                EXPECT_EQ(m.m_CurrentStatePreviousTime, 0.0f) << frame;
            }
            EXPECT_FALSE(m.m_InTransition) << frame;
        }
        const double seconds = testsupport::ProcessCpuSeconds() - begin;
        EXPECT_LT(seconds, 1.0 * testsupport::kSlowBuild);
        EXPECT_TRUE(std::isfinite(rig.memory->m_CurrentStatePreviousTime));
    }
}
} // namespace statemachinewalktests
