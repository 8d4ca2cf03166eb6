#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"

namespace statemachinetests
{
using namespace kinemo;
using ctrltest::RecordingRoot;
using ctrltest::StateMachineRig;
using kinemotest::CountingAllocator;

// A one-layer controller over the given states (one motion set each, single-leaf trees).
ControllerConstant* OneLayer(const std::vector<StateConstant*>& states, uint32_t defaultState,
                             ValueArrayConstant* values, memory::Allocator& a,
                             const std::vector<TransitionConstant*>& any = {},
                             const std::vector<SelectorStateConstant*>& selectors = {})
{
    ControllerConstant* controller = ctrltest::MakeOneLayerController(states, defaultState, values, a, any, selectors);
    EXPECT_NE(controller, nullptr);
    return controller;
}

StateConstant* LeafState(uint32_t nameID, uint32_t clip, const std::vector<TransitionConstant*>& transitions,
                         memory::Allocator& a)
{
    return ctrltest::MakeLeafState(nameID, clip, transitions, a);
}

RecordingRoot& Root(StateMachineRig& rig)
{
    return *rig.roots[0];
}

struct FrameRow
{
    int frame;
    uint32_t current;
    int32_t next; // -1: no transition runs
    float currentTime;
    float nextTime;
    float blend; // the root's next-state input weight
};

// Two states, the first leaving at exit time 0.75 over a quarter of its length; 1/32 s steps over
// states one second long.
TEST(StateMachine, ExitTimeTransitionScriptedFrames)
{
    CountingAllocator a;
    TransitionConstant* leave = ctrltest::MakeTransition(1, {}, a);
    leave->m_HasExitTime = true;
    leave->m_ExitTime = 0.75f;
    leave->m_TransitionDuration = 0.25f;
    ControllerConstant* controller =
        OneLayer({LeafState(1, 0, {leave}, a), LeafState(2, 1, {}, a)}, 0, ctrltest::MakeValues({}, a), a);
    StateMachineRig rig(*controller);
    const FrameRow rows[] = {
        {1, 0, -1, 0.03125f, 0.00000f, 0.000f},
        {2, 0, -1, 0.06250f, 0.00000f, 0.000f},
        {3, 0, -1, 0.09375f, 0.00000f, 0.000f},
        {4, 0, -1, 0.12500f, 0.00000f, 0.000f},
        {5, 0, -1, 0.15625f, 0.00000f, 0.000f},
        {6, 0, -1, 0.18750f, 0.00000f, 0.000f},
        {7, 0, -1, 0.21875f, 0.00000f, 0.000f},
        {8, 0, -1, 0.25000f, 0.00000f, 0.000f},
        {9, 0, -1, 0.28125f, 0.00000f, 0.000f},
        {10, 0, -1, 0.31250f, 0.00000f, 0.000f},
        {11, 0, -1, 0.34375f, 0.00000f, 0.000f},
        {12, 0, -1, 0.37500f, 0.00000f, 0.000f},
        {13, 0, -1, 0.40625f, 0.00000f, 0.000f},
        {14, 0, -1, 0.43750f, 0.00000f, 0.000f},
        {15, 0, -1, 0.46875f, 0.00000f, 0.000f},
        {16, 0, -1, 0.50000f, 0.00000f, 0.000f},
        {17, 0, -1, 0.53125f, 0.00000f, 0.000f},
        {18, 0, -1, 0.56250f, 0.00000f, 0.000f},
        {19, 0, -1, 0.59375f, 0.00000f, 0.000f},
        {20, 0, -1, 0.62500f, 0.00000f, 0.000f},
        {21, 0, -1, 0.65625f, 0.00000f, 0.000f},
        {22, 0, -1, 0.68750f, 0.00000f, 0.000f},
        {23, 0, -1, 0.71875f, 0.00000f, 0.000f},
        {24, 0, 1, 0.75000f, 0.00000f, 0.000f},
        {25, 0, 1, 0.78125f, 0.03125f, 0.125f},
        {26, 0, 1, 0.81250f, 0.06250f, 0.250f},
        {27, 0, 1, 0.84375f, 0.09375f, 0.375f},
        {28, 0, 1, 0.87500f, 0.12500f, 0.500f},
        {29, 0, 1, 0.90625f, 0.15625f, 0.625f},
        {30, 0, 1, 0.93750f, 0.18750f, 0.750f},
        {31, 0, 1, 0.96875f, 0.21875f, 0.875f},
        {32, 1, -1, 0.25000f, 0.00000f, 1.000f},
        {33, 1, -1, 0.28125f, 0.00000f, 0.000f},
        {34, 1, -1, 0.31250f, 0.00000f, 0.000f},
        {35, 1, -1, 0.34375f, 0.00000f, 0.000f},
        {36, 1, -1, 0.37500f, 0.00000f, 0.000f},
        {37, 1, -1, 0.40625f, 0.00000f, 0.000f},
        {38, 1, -1, 0.43750f, 0.00000f, 0.000f},
        {39, 1, -1, 0.46875f, 0.00000f, 0.000f},
        {40, 1, -1, 0.50000f, 0.00000f, 0.000f},
    };
    for (const FrameRow& row : rows)
    {
        rig.Step(1.0f / 32.0f, row.frame == 1 ? 1u : 0u);
        const StateMachineMemory& m = *rig.memory;
        EXPECT_EQ(m.m_CurrentStateIndex, row.current) << row.frame;
        EXPECT_EQ(m.m_InTransition, row.next >= 0) << row.frame;
        EXPECT_FLOAT_EQ(m.m_CurrentStatePreviousTime, row.currentTime) << row.frame;
        if (row.next >= 0)
        {
            EXPECT_EQ(m.m_NextStateIndex, uint32_t(row.next)) << row.frame;
            EXPECT_FLOAT_EQ(m.m_NextStatePreviousTime, row.nextTime) << row.frame;
            EXPECT_FLOAT_EQ(m.m_TransitionTime, row.blend) << row.frame;
        }
        EXPECT_FLOAT_EQ(Root(rig).weights[1], row.blend) << row.frame;
        EXPECT_FLOAT_EQ(Root(rig).weights[0], 1.0f - row.blend) << row.frame;
        EXPECT_FLOAT_EQ(rig.motionSetWeights[0], 1.0f) << row.frame;
        // The current clip plays at the state's normalized time (clips one second long).
        if (row.frame != 32)
        {
            ctrltest::RecordingClip* clip = Root(rig).mixers[kStateRoleCurrent].Clip(0);
            ASSERT_NE(clip, nullptr) << row.frame;
            EXPECT_EQ(clip->clip, row.current) << row.frame;
            EXPECT_FLOAT_EQ(float(clip->time), row.currentTime) << row.frame;
            EXPECT_EQ(clip->fields.nameID, row.current + 1) << row.frame;
        }
        uint32_t currentMessage = row.frame == 1 ? 25u : 28u;
        if (row.frame == 32)
            currentMessage = 26u;
        EXPECT_EQ(rig.output->currentStateMessage, currentMessage) << row.frame;
        const bool transitionRan = row.next >= 0 || row.frame == 32;
        EXPECT_EQ(rig.output->nextStateMessage, row.frame == 24 ? 25u : (transitionRan ? 28u : 128u)) << row.frame;
        EXPECT_EQ(rig.output->stateExited, row.frame == 32) << row.frame;
    }
    // The completed transition's clean-up ran once, on the step after completion.
    EXPECT_EQ(Root(rig).resets, 1);
    EXPECT_EQ(rig.memory->m_ExitStateIndex, 0u);
    EXPECT_FLOAT_EQ(rig.memory->m_ExitStatePreviousTime, 1.0f);
}

TEST(StateMachine, ConsumedTriggersAreResetOthersStay)
{
    CountingAllocator a;
    ValueArrayConstant* values = ctrltest::MakeValues({{5, kTriggerType}, {6, kTriggerType}, {7, kBoolType}}, a);
    TransitionConstant* jump = ctrltest::MakeTransition(1, {ctrltest::MakeCondition(kConditionIf, 5, 0, a)}, a);
    ControllerConstant* controller = OneLayer({LeafState(1, 0, {jump}, a), LeafState(2, 1, {}, a)}, 0, values, a);
    StateMachineRig rig(*controller);
    rig.SetBool(5, true);
    rig.SetBool(6, true);
    rig.SetBool(7, true);
    rig.Step(0.1f, 1);
    // A zero-duration transition completes in the step that takes it.
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 1u);
    EXPECT_FALSE(rig.memory->m_InTransition);
    EXPECT_TRUE(rig.output->stateExited);
    EXPECT_EQ(rig.triggerFlags[rig.Slot(5)], 1);
    EXPECT_EQ(rig.triggerFlags[rig.Slot(6)], 0);
    ResetConsumedTriggers(*controller->m_Values, rig.Values(), rig.triggerFlags.data());
    EXPECT_FALSE(rig.GetBool(5));
    EXPECT_TRUE(rig.GetBool(6));
    EXPECT_TRUE(rig.GetBool(7));
    EXPECT_EQ(rig.triggerFlags[rig.Slot(5)], 0);
}

// State 1 leaves through an entry selector whose choice is guarded by an int parameter.
TEST(StateMachine, SelectorChoosesOrFallsBackToStateZero)
{
    for (int32_t count : {0, 5})
    {
        CountingAllocator a;
        ValueArrayConstant* values = ctrltest::MakeValues({{7, kBoolType}, {8, kIntType}}, a);
        TransitionConstant* enter =
            ctrltest::MakeTransition(kSelectorStateBase, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
        SelectorStateConstant* entry = ctrltest::MakeSelector(
            true, 77, {ctrltest::MakeSelectorTransition(2, {ctrltest::MakeCondition(kConditionEquals, 8, 5.0f, a)}, a)},
            a);
        ControllerConstant* controller = OneLayer(
            {LeafState(1, 0, {}, a), LeafState(2, 1, {enter}, a), LeafState(3, 2, {}, a)}, 1, values, a, {}, {entry});
        StateMachineRig rig(*controller);
        rig.input.layerIndex = 4;
        rig.SetBool(7, true);
        rig.SetInt(8, count);
        rig.Step(0.1f);
        EXPECT_EQ(rig.memory->m_CurrentStateIndex, count == 5 ? 2u : 0u) << count;
        EXPECT_EQ(rig.memory->m_TransitionType, 3u) << count;
        ASSERT_EQ(rig.dispatcher.sent.size(), 1u);
        EXPECT_EQ(rig.dispatcher.sent[0], std::make_tuple(77u, 4u, 32u));
    }
}

TEST(StateMachine, SelectorCyclesEndAtStateZero)
{
    CountingAllocator a;
    TransitionConstant* enter = ctrltest::MakeTransition(kSelectorStateBase, {}, a);
    enter->m_HasExitTime = true;
    enter->m_ExitTime = 0.05f;
    SelectorStateConstant* loopA = ctrltest::MakeSelector(false, 1, {ctrltest::MakeSelectorTransition(30001, {}, a)}, a);
    SelectorStateConstant* loopB = ctrltest::MakeSelector(false, 2, {ctrltest::MakeSelectorTransition(30000, {}, a)}, a);
    ControllerConstant* controller = OneLayer({LeafState(1, 0, {}, a), LeafState(2, 1, {enter}, a)}, 1,
                                              ctrltest::MakeValues({}, a), a, {}, {loopA, loopB});
    StateMachineRig rig(*controller);
    rig.dispatcher.behaviours = false;
    rig.Step(0.1f);
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 0u);
    EXPECT_EQ(rig.memory->m_TransitionType, 5u);
    EXPECT_TRUE(rig.dispatcher.sent.empty());
}

TEST(StateMachine, SelfTransitionsNeedPermission)
{
    for (bool allowed : {false, true})
    {
        CountingAllocator a;
        ValueArrayConstant* values = ctrltest::MakeValues({{7, kBoolType}}, a);
        TransitionConstant* self = ctrltest::MakeTransition(0, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
        self->m_CanTransitionToSelf = allowed;
        self->m_TransitionDuration = 0.5f;
        TransitionConstant* away = ctrltest::MakeTransition(1, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
        away->m_TransitionDuration = 0.5f;
        ControllerConstant* controller =
            OneLayer({LeafState(1, 0, {self, away}, a), LeafState(2, 1, {}, a)}, 0, values, a);
        StateMachineRig rig(*controller);
        rig.SetBool(7, true);
        rig.Step(0.1f);
        ASSERT_TRUE(rig.memory->m_InTransition);
        EXPECT_EQ(rig.memory->m_NextStateIndex, allowed ? 0u : 1u);
        EXPECT_EQ(rig.memory->m_TransitionIndex, allowed ? 0 : 1);
        EXPECT_EQ(rig.memory->m_TransitionSourceStateIndex, 0);
    }
}

TEST(StateMachine, RequestStartsADynamicTransition)
{
    CountingAllocator a;
    ControllerConstant* controller =
        OneLayer({LeafState(1, 0, {}, a), LeafState(2, 1, {}, a)}, 0, ctrltest::MakeValues({}, a), a);
    StateMachineRig rig(*controller);
    rig.Step(0.25f, 1);
    rig.request.stateID = 4; // the second state's full path id
    rig.request.offset = 0.25f;
    rig.request.duration = 0.5f;
    rig.memory->m_ActiveGotoState = true;
    rig.Step(0.25f);
    const StateMachineMemory& m = *rig.memory;
    EXPECT_FALSE(m.m_ActiveGotoState);
    ASSERT_TRUE(m.m_InTransition);
    EXPECT_TRUE(m.m_InDynamicTransition);
    EXPECT_EQ(m.m_NextStateIndex, 1u);
    EXPECT_EQ(m.m_TransitionIndex, -1);
    EXPECT_EQ(m.m_TransitionSourceStateIndex, -1);
    EXPECT_FLOAT_EQ(m.m_TransitionStartTime, 0.5f);
    EXPECT_FLOAT_EQ(m.m_NextStatePreviousTime, 0.25f);
    EXPECT_FLOAT_EQ(m.m_TransitionTime, 0.0f); // no progress in the step that starts it
    EXPECT_EQ(rig.output->nextStateMessage, 25u);
    EXPECT_EQ(GetCurrentTransition(*controller->m_StateMachineArray[0], m), nullptr);
    rig.Step(0.25f);
    EXPECT_FLOAT_EQ(rig.memory->m_TransitionTime, 0.5f);
    EXPECT_FLOAT_EQ(rig.memory->m_NextStatePreviousTime, 0.5f);
    rig.Step(0.25f);
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 1u);
    EXPECT_FALSE(rig.memory->m_InDynamicTransition);
}

// A running source-interruptible, ordered transition: only transitions listed before it interrupt.
TEST(StateMachine, OrderedInterruptionAndFrozenBlend)
{
    for (bool interrupterFirst : {false, true})
    {
        CountingAllocator a;
        ValueArrayConstant* values = ctrltest::MakeValues({{7, kBoolType}, {9, kFloatType}}, a);
        TransitionConstant* toB = ctrltest::MakeTransition(1, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
        toB->m_TransitionDuration = 0.5f;
        toB->m_InterruptionSource = 1;
        TransitionConstant* toC =
            ctrltest::MakeTransition(2, {ctrltest::MakeCondition(kConditionGreater, 9, 0.5f, a)}, a);
        toC->m_TransitionDuration = 0.5f;
        std::vector<TransitionConstant*> list = interrupterFirst ? std::vector<TransitionConstant*>{toC, toB}
                                                                 : std::vector<TransitionConstant*>{toB, toC};
        ControllerConstant* controller =
            OneLayer({LeafState(1, 0, list, a), LeafState(2, 1, {}, a), LeafState(3, 2, {}, a)}, 0, values, a);
        StateMachineRig rig(*controller);
        rig.SetBool(7, true);
        rig.Step(0.1f);
        ASSERT_EQ(rig.memory->m_NextStateIndex, 1u);
        rig.SetFloat(9, 1.0f);
        rig.Step(0.1f);
        EXPECT_EQ(rig.memory->m_NextStateIndex, interrupterFirst ? 2u : 1u) << interrupterFirst;
        EXPECT_EQ(rig.output->transitionStartedInTransition, interrupterFirst);
        EXPECT_EQ(rig.output->interruptedStateMessage, interrupterFirst ? 26u : 128u);
        EXPECT_EQ(Root(rig).freezes.size(), interrupterFirst ? 1u : 0u);
        EXPECT_EQ(Root(rig).nextResets, interrupterFirst ? 1 : 0);
        EXPECT_EQ(rig.memory->m_InInterruptedTransition, interrupterFirst);
        EXPECT_EQ(rig.memory->m_InterruptedStateIndex, 1u);
    }
}

TEST(StateMachine, WithoutADispatcherNoTransitionIsTested)
{
    CountingAllocator a;
    TransitionConstant* leave = ctrltest::MakeTransition(1, {}, a);
    leave->m_HasExitTime = true;
    leave->m_ExitTime = 0.1f;
    ControllerConstant* controller =
        OneLayer({LeafState(1, 0, {leave}, a), LeafState(2, 1, {}, a)}, 0, ctrltest::MakeValues({}, a), a);
    StateMachineRig rig(*controller);
    rig.input.dispatcher = nullptr;
    rig.Step(0.5f);
    EXPECT_FALSE(rig.memory->m_InTransition);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.5f);
    // A dispatcher that asks to stop ends the step before any transition is recorded.
    StateMachineRig stopped(*controller);
    stopped.dispatcher.keepGoing = false;
    stopped.Step(0.5f);
    EXPECT_EQ(stopped.memory->m_TransitionIndex, -1);
    EXPECT_FALSE(IsEvaluationStopped(rig.input));
    EXPECT_TRUE(IsEvaluationStopped(stopped.input));
}

TEST(StateMachine, StateParametersDriveSpeedMirrorAndCycleOffset)
{
    CountingAllocator a;
    ValueArrayConstant* values = ctrltest::MakeValues({{20, kFloatType}, {21, kBoolType}, {22, kFloatType}}, a);
    StateConstant* state = LeafState(1, 0, {}, a);
    state->m_Speed = -2.0f;
    state->m_SpeedParamID = 20;
    state->m_MirrorParamID = 21;
    state->m_CycleOffsetParamID = 22;
    state->m_WriteDefaultValues = false;
    ControllerConstant* controller = OneLayer({state}, 0, values, a);
    StateMachineRig rig(*controller);
    rig.SetFloat(20, 0.5f);
    rig.SetBool(21, true);
    rig.SetFloat(22, 1.7f);
    rig.Step(0.25f, 1);
    ctrltest::RecordingClip* clip = Root(rig).mixers[kStateRoleCurrent].Clip(0);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->fields.speed, -2.0f);
    EXPECT_TRUE(clip->fields.mirror);
    EXPECT_FLOAT_EQ(clip->fields.cycleOffset, 1.5f); // clamped 1 plus the mirror's half cycle
    EXPECT_FLOAT_EQ(clip->fields.speedModifier, 0.5f);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStateSpeedModifier, 0.5f);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStateDuration, 1.0f); // 1 / |1 x 0.5 x -2|
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.25f);
    EXPECT_EQ(clip->messages.front().first, 25u);
    // The last (default values) input stays off while a clip plays.
    EXPECT_FLOAT_EQ(Root(rig).mixers[kStateRoleCurrent].weights.back(), 0.0f);
    EXPECT_FLOAT_EQ(Root(rig).mixers[kStateRoleCurrent].weights[0], 1.0f);
    rig.SetFloat(20, 0.0f);
    rig.Step(0.25f);
    EXPECT_TRUE(std::isinf(rig.memory->m_CurrentStateDuration));
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.25f);
}

TEST(StateMachine, CurrentOnlyEvaluationTakesNoTransition)
{
    CountingAllocator a;
    TransitionConstant* leave = ctrltest::MakeTransition(1, {}, a);
    leave->m_HasExitTime = true;
    leave->m_ExitTime = 0.1f;
    ControllerConstant* controller =
        OneLayer({LeafState(1, 0, {leave}, a), LeafState(2, 1, {}, a)}, 0, ctrltest::MakeValues({}, a), a);
    StateMachineRig rig(*controller);
    rig.input.deltaTime = 0.5f;
    EvaluateStateMachineCurrentOnly(rig.constant, rig.input, *rig.output, *rig.memory, *rig.workspace);
    EXPECT_FALSE(rig.memory->m_InTransition);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.5f);
    EXPECT_FLOAT_EQ(rig.motionSetWeights[0], 1.0f);
    ASSERT_NE(Root(rig).mixers[kStateRoleCurrent].Clip(0), nullptr);

    // A state machine without states plays nothing.
    StateMachineConstant* empty = CreateStateMachineConstant(nullptr, 0, 0, nullptr, 0, nullptr, 0, 1, a);
    rig.motionSetWeights[0] = 1.0f;
    EvaluateStateMachine(*empty, rig.input, *rig.output, *rig.memory, *rig.workspace);
    EXPECT_FLOAT_EQ(rig.motionSetWeights[0], 0.0f);
}

// The sample's machine has two motion sets; its second state plays nothing in the second.
TEST(StateMachine, MotionSetsFadeWhereOnlyOneRolePlays)
{
    CountingAllocator a;
    ControllerConstant* controller = ctrltest::MakeSampleController(a);
    StateMachineRig rig(*controller);
    rig.SetFloat(ctrltest::kBlendParam, 0.25f);
    rig.Step(0.1f, 1);
    RecordingRoot& set0 = *rig.roots[0];
    RecordingRoot& set1 = *rig.roots[1];
    // The 1D tree's two leaves sit on the first two inputs, weighted by the parameter.
    ASSERT_NE(set0.mixers[kStateRoleCurrent].Clip(0), nullptr);
    EXPECT_EQ(set0.mixers[kStateRoleCurrent].Clip(1)->clip, 1u);
    EXPECT_FLOAT_EQ(set0.mixers[kStateRoleCurrent].weights[0], 0.75f);
    EXPECT_FLOAT_EQ(set0.mixers[kStateRoleCurrent].weights[1], 0.25f);
    EXPECT_EQ(set1.mixers[kStateRoleCurrent].Clip(0)->clip, 2u);
    EXPECT_FLOAT_EQ(rig.motionSetWeights[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.motionSetWeights[1], 1.0f);

    rig.SetFloat(ctrltest::kBlendParam, 0.75f); // Idle -> Move over 0.2 of Idle's length
    rig.Step(0.1f);
    ASSERT_TRUE(rig.memory->m_InTransition);
    EXPECT_EQ(rig.memory->m_NextStateIndex, 1u);
    rig.Step(0.1f);
    const float w = rig.memory->m_TransitionTime;
    EXPECT_NEAR(w, 0.5f, 1e-5f);
    // Set 0: both roles play, the root cross-fades. Set 1: only the current role plays.
    EXPECT_NEAR(set0.weights[1], w, 1e-6f);
    EXPECT_NEAR(rig.motionSetWeights[0], 1.0f, 1e-6f);
    EXPECT_EQ(set1.mixers[kStateRoleNext].Clip(0), nullptr);
    EXPECT_FLOAT_EQ(set1.weights[1], 0.0f);
    EXPECT_NEAR(rig.motionSetWeights[1], 1.0f - w, 1e-6f);
    rig.Step(0.1f);
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 1u);
    rig.Step(0.1f);
    EXPECT_FLOAT_EQ(rig.motionSetWeights[1], 0.0f);
    EXPECT_EQ(set1.resets, 1);
    // The any-state transition (zero duration) leaves from anywhere once the count is 3.
    rig.SetInt(ctrltest::kCountParam, 3);
    rig.Step(0.1f);
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 2u);
    EXPECT_EQ(rig.memory->m_ExitStateIndex, 1u);
    EXPECT_TRUE(rig.output->stateExited);
    EXPECT_EQ(rig.memory->m_TransitionSourceStateIndex, -1);
}

TEST(StateMachine, ConditionModesAndKinds)
{
    CountingAllocator a;
    ValueArrayConstant* values =
        ctrltest::MakeValues({{1, kFloatType}, {2, kIntType}, {3, kBoolType}, {4, kTriggerType}}, a);
    ValueArray* v = CreateValueArray(values, a);
    v->m_FloatValues[0] = 0.5f;
    v->m_IntValues[0] = 3;
    v->m_BoolValues[0] = true;
    v->m_BoolValues[1] = false;
    struct Case
    {
        uint32_t mode, id;
        float threshold;
        bool expected;
    };
    const Case cases[] = {
        {kConditionIf, 3, 0, true},        {kConditionIfNot, 3, 0, false},   {kConditionIf, 4, 0, false},
        {kConditionIfNot, 4, 0, true},     {kConditionGreater, 1, 0.4f, true}, {kConditionGreater, 1, 0.5f, false},
        {kConditionLess, 1, 0.6f, true},   {kConditionLess, 1, 0.5f, false}, {kConditionEquals, 2, 3.0f, true},
        {kConditionNotEqual, 2, 3.0f, false}, {kConditionGreater, 2, 2.5f, true}, {kConditionLess, 2, 3.0f, false},
        {kConditionEquals, 1, 0.5f, false}, {kConditionIf, 1, 0, false},     {kConditionGreater, 3, 0, false},
        {0, 3, 0, false},                  {5, 2, 3.0f, false},              {kConditionIf, 99, 0, false},
    };
    for (const Case& c : cases)
    {
        ConditionConstant condition;
        condition.m_ConditionMode = c.mode;
        condition.m_EventID = c.id;
        condition.m_EventThreshold = c.threshold;
        EXPECT_EQ(EvaluateCondition(condition, values, v), c.expected) << c.mode << " " << c.id;
    }
}

TEST(StateMachine, ExitTimesOnFractionalAndRawTimes)
{
    struct Case
    {
        float exitTime, t0, t1;
        bool taken;
        float offset;
    };
    const Case cases[] = {
        {0.75f, 1.7f, 2.1f, true, 0.35f}, {0.05f, 1.8f, 2.1f, true, 0.05f}, {0.75f, 0.1f, 0.2f, false, 0.0f},
        {2.5f, 2.4f, 2.6f, true, 0.1f},   {2.5f, 0.4f, 0.6f, false, 0.0f},  {2.5f, 2.6f, 3.4f, false, 0.0f},
        {1.0f, 0.9f, 1.0f, true, 0.0f},
    };
    for (const Case& c : cases)
    {
        TransitionConstant transition;
        transition.m_HasExitTime = true;
        transition.m_ExitTime = c.exitTime;
        float offset = -1.0f;
        EXPECT_EQ(EvaluateTransition(transition, nullptr, nullptr, c.t1, c.t0, offset), c.taken) << c.exitTime;
        if (c.taken)
        {
            EXPECT_NEAR(offset, c.offset, 1e-5f) << c.exitTime;
        }
    }
    // Without exit time and conditions a transition is never taken.
    TransitionConstant bare;
    float offset;
    EXPECT_FALSE(EvaluateTransition(bare, nullptr, nullptr, 5.0f, 0.0f, offset));
}

TEST(StateMachine, InterruptionPassTable)
{
    const int32_t expected[6][3] = {{0, -1, -1}, {0, 1, -1}, {0, -1, 1}, {0, 1, 2}, {0, 2, 1}, {0, -1, -1}};
    for (int32_t source = 0; source < 6; ++source)
        for (int32_t kind = 0; kind < 3; ++kind)
            EXPECT_EQ(InterruptionPass(source, kind), expected[source][kind]) << source << " " << kind;
}


// ---- the steady step against the whole step ---------------------------------------------------

struct SteadyScriptRow
{
    int step;
    uint32_t id;
    uint32_t type; // kFloatType or kBoolType (a trigger is a bool)
    float value;
};

struct SteadyCase
{
    const char* name;
    // Builds the controller into the allocator; params: 5 trigger, 7 bool, 9 float.
    ControllerConstant* (*build)(memory::Allocator& a);
    std::vector<SteadyScriptRow> script;
    int steps;
    float delta;
    bool interrupts; // whether the script's transitions are interrupted
};

// Everything one step leaves that the steady step could write differently: the memory's roles,
// transition and flags, the root weights and each role's clips (time, previous time, weight,
// message, fields), as bits.
std::vector<uint32_t> SteadyFrameBits(StateMachineRig& rig)
{
    std::vector<uint32_t> bits;
    auto put = [&bits](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof(b));
        bits.push_back(b);
    };
    auto putDouble = [&put](double v) { put(float(v)); };
    const StateMachineMemory& m = *rig.memory;
    bits.insert(bits.end(), {m.m_CurrentStateIndex, m.m_NextStateIndex, uint32_t(m.m_InTransition),
                             uint32_t(m.m_InInterruptedTransition), uint32_t(m.m_TransitionIndex),
                             uint32_t(m.m_TransitionSourceStateIndex), m.m_InterruptedStateIndex});
    for (float v : {m.m_CurrentStatePreviousTime, m.m_CurrentStateDuration, m.m_CurrentStateSpeedModifier,
                    m.m_NextStatePreviousTime, m.m_NextStateDuration, m.m_TransitionTime,
                    m.m_InterruptedStatePreviousTime, rig.motionSetWeights[0]})
        put(v);
    bits.insert(bits.end(), {rig.output->currentStateMessage, rig.output->nextStateMessage,
                             rig.output->interruptedStateMessage, uint32_t(rig.output->stateExited),
                             uint32_t(rig.output->transitionStartedInTransition)});
    RecordingRoot& root = Root(rig);
    put(root.weights[0]);
    put(root.weights[1]);
    for (ctrltest::RecordingMixer& mixer : root.mixers)
        for (uint32_t i = 0; i < mixer.GetInputCount(); ++i)
        {
            put(mixer.weights[i]);
            ctrltest::RecordingClip* clip = i + 1 < mixer.GetInputCount() ? mixer.Clip(i) : nullptr;
            if (clip == nullptr)
                continue;
            bits.insert(bits.end(), {clip->clip, clip->fields.message, clip->fields.nameID});
            putDouble(clip->time);
            putDouble(clip->fields.previousTime);
            put(clip->fields.normalizedTime);
            put(clip->fields.stateDuration);
            put(clip->fields.speed);
        }
    return bits;
}

ControllerConstant* SteadyExitTimes(memory::Allocator& a)
{
    // A leaves at exit time 0.75; B at 0.5 while the bool holds; C has no way out.
    TransitionConstant* aToB = ctrltest::MakeTransition(1, {}, a);
    aToB->m_HasExitTime = true;
    aToB->m_ExitTime = 0.75f;
    aToB->m_TransitionDuration = 0.25f;
    TransitionConstant* bToC = ctrltest::MakeTransition(2, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
    bToC->m_HasExitTime = true;
    bToC->m_ExitTime = 0.5f;
    bToC->m_TransitionDuration = 0.1f;
    return OneLayer({LeafState(1, 0, {aToB}, a), LeafState(2, 1, {bToC}, a), LeafState(3, 2, {}, a)}, 0,
                    ctrltest::MakeValues({{5, kTriggerType}, {7, kBoolType}, {9, kFloatType}}, a), a);
}

ControllerConstant* SteadyTriggers(memory::Allocator& a)
{
    // A and B jump to each other on the trigger; a self-transition is refused; a float
    // condition no step makes true. B blends two clips by the float (the second at weight 0
    // until the float moves).
    TransitionConstant* self = ctrltest::MakeTransition(0, {ctrltest::MakeCondition(kConditionIf, 5, 0, a)}, a);
    TransitionConstant* aToB = ctrltest::MakeTransition(1, {ctrltest::MakeCondition(kConditionIf, 5, 0, a)}, a);
    aToB->m_TransitionDuration = 0.2f;
    TransitionConstant* never = ctrltest::MakeTransition(0, {ctrltest::MakeCondition(kConditionGreater, 9, 10.0f, a)}, a);
    TransitionConstant* bToA = ctrltest::MakeTransition(0, {ctrltest::MakeCondition(kConditionIf, 5, 0, a)}, a);
    StateConstant* blended = ctrltest::MakeState(
        2, {never, bToA},
        {ctrltest::MakeTree({ctrltest::MakeInner(kBlend1D, 9, 0, {1, 2}, a), ctrltest::MakeLeaf(1, a),
                             ctrltest::MakeLeaf(2, a)},
                            a)},
        a);
    return OneLayer({LeafState(1, 0, {self, aToB}, a), blended}, 0,
                    ctrltest::MakeValues({{5, kTriggerType}, {7, kBoolType}, {9, kFloatType}}, a), a);
}

template <int kSource, bool kOrdered, bool kInterrupterFirst>
ControllerConstant* SteadyInterruptions(memory::Allocator& a)
{
    // A -> B on the bool (0.5 s), interruptible by kSource; A -> C and B -> D on the float above
    // 0.5; the any-state list sends to D on the trigger. D leaves for A at exit time 0.3.
    TransitionConstant* aToB = ctrltest::MakeTransition(1, {ctrltest::MakeCondition(kConditionIf, 7, 0, a)}, a);
    aToB->m_TransitionDuration = 0.5f;
    aToB->m_InterruptionSource = kSource;
    aToB->m_OrderedInterruption = kOrdered;
    TransitionConstant* aToC = ctrltest::MakeTransition(2, {ctrltest::MakeCondition(kConditionGreater, 9, 0.5f, a)}, a);
    aToC->m_TransitionDuration = 0.5f;
    TransitionConstant* bToD = ctrltest::MakeTransition(3, {ctrltest::MakeCondition(kConditionGreater, 9, 0.5f, a)}, a);
    bToD->m_TransitionDuration = 0.3f;
    TransitionConstant* dToA = ctrltest::MakeTransition(0, {}, a);
    dToA->m_HasExitTime = true;
    dToA->m_ExitTime = 0.3f;
    dToA->m_TransitionDuration = 0.2f;
    TransitionConstant* anyToD = ctrltest::MakeTransition(3, {ctrltest::MakeCondition(kConditionIf, 5, 0, a)}, a);
    anyToD->m_TransitionDuration = 0.25f;
    std::vector<TransitionConstant*> fromA =
        kInterrupterFirst ? std::vector<TransitionConstant*>{aToC, aToB} : std::vector<TransitionConstant*>{aToB, aToC};
    return OneLayer({LeafState(1, 0, fromA, a), LeafState(2, 1, {bToD}, a), LeafState(3, 2, {}, a),
                     LeafState(4, 3, {dToA}, a)},
                    0, ctrltest::MakeValues({{5, kTriggerType}, {7, kBoolType}, {9, kFloatType}}, a), a, {anyToD});
}

// Each case's controller under its parameter script, stepped with the steady step on and off:
// every step's memory, output, root weights and clips are the same bit for bit.
TEST(StateMachine, TheSteadyStepGivesTheWholeStepsStateTimesFrameByFrame)
{
    const std::vector<SteadyScriptRow> interrupting = {
        {5, 7, kBoolType, 1.0f},   {8, 9, kFloatType, 1.0f}, {9, 7, kBoolType, 0.0f},
        {30, 9, kFloatType, 0.0f}, {60, 7, kBoolType, 1.0f}, {61, 7, kBoolType, 0.0f},
        {63, 5, kBoolType, 1.0f},  {90, 7, kBoolType, 1.0f}, {91, 7, kBoolType, 0.0f},
        {97, 9, kFloatType, 1.0f}, {99, 9, kFloatType, 0.0f}};
    const SteadyCase cases[] = {
        {"exit times", &SteadyExitTimes, {{40, 7, kBoolType, 1.0f}, {41, 9, kFloatType, 3.0f}}, 90, 1.0f / 32.0f, false},
        {"exit times, the bool late", &SteadyExitTimes, {{45, 7, kBoolType, 1.0f}}, 90, 0.03f, false},
        {"triggers", &SteadyTriggers,
         {{4, 5, kBoolType, 1.0f}, {20, 5, kBoolType, 1.0f}, {21, 9, kFloatType, 0.5f}, {40, 5, kBoolType, 1.0f}},
         60, 0.05f, false},
        {"interrupted by the current state, ordered, interrupter after", &SteadyInterruptions<1, true, false>,
         interrupting, 130, 0.05f, true},
        {"interrupted by the current state, ordered, interrupter first", &SteadyInterruptions<1, true, true>,
         interrupting, 130, 0.05f, true},
        {"interrupted by the next state", &SteadyInterruptions<2, false, false>, interrupting, 130, 0.05f, true},
        {"the next state's list, ordered (closed to it)", &SteadyInterruptions<2, true, false>, interrupting, 130,
         0.05f, false},
        {"interrupted by the current then the next state", &SteadyInterruptions<3, false, false>, interrupting, 130,
         0.05f, true},
        {"interrupted by the next then the current state", &SteadyInterruptions<4, true, true>, interrupting, 130,
         0.05f, true},
        {"not interruptible", &SteadyInterruptions<0, true, false>, interrupting, 130, 0.05f, false},
    };
    for (const SteadyCase& c : cases)
    {
        std::vector<std::vector<uint32_t>> frames[2];
        int steadyAfter[2] = {0, 0};
        int transitionSteps = 0, interruptions = 0, exits = 0;
        for (int on = 0; on < 2; ++on)
        {
            const FastPathSwitch::Scope steadyStep(StateMachineSteadyStepSwitch(), on == 1);
            CountingAllocator a;
            ControllerConstant* controller = c.build(a);
            StateMachineRig rig(*controller);
            for (int step = 0; step < c.steps; ++step)
            {
                for (const SteadyScriptRow& row : c.script)
                    if (row.step == step)
                    {
                        if (row.type == kFloatType)
                            rig.SetFloat(row.id, row.value);
                        else
                            rig.SetBool(row.id, row.value != 0.0f);
                    }
                // The playables mark their clips between steps (a clip playable's first processed
                // frame does): the step clears every connected clip's message of both roles.
                for (ctrltest::RecordingMixer& mixer : Root(rig).mixers)
                    for (uint32_t i = 0; i + 1 < mixer.GetInputCount(); ++i)
                        if (ctrltest::RecordingClip* clip = mixer.Clip(i))
                            clip->fields.message = 1;
                std::fill(rig.triggerFlags.begin(), rig.triggerFlags.end(), 0);
                rig.Step(c.delta, step == 0 ? 1u : 0u);
                ResetConsumedTriggers(*controller->m_Values, rig.Values(), rig.triggerFlags.data());
                frames[on].push_back(SteadyFrameBits(rig));
                steadyAfter[on] += rig.workspace->steady.valid ? 1 : 0;
                transitionSteps += on == 0 && rig.memory->m_InTransition ? 1 : 0;
                interruptions += on == 0 && rig.output->transitionStartedInTransition ? 1 : 0;
                exits += on == 0 && rig.output->stateExited ? 1 : 0;
            }
        }
        for (int step = 0; step < c.steps; ++step)
            EXPECT_EQ(frames[1][size_t(step)], frames[0][size_t(step)]) << c.name << ", step " << step;
        // The script leaves quiet stretches: the steady step stood for some; transitions ran, were
        // interrupted where the case lets them be, and completed.
        EXPECT_GT(steadyAfter[1], c.steps / 4) << c.name;
        EXPECT_GT(transitionSteps, 0) << c.name;
        EXPECT_EQ(interruptions > 0, c.interrupts) << c.name << ": " << interruptions << " interruptions";
        EXPECT_GT(exits, 1) << c.name;
    }
}

// A value array whose counts pass what its record can hold takes the whole step, however its
// counts multiply out (2^30 floats are 2^32 bytes: zero when counted in 32 bits).
TEST(StateMachine, ParametersPastTheSteadyRecordsRoomTakeTheWholeStep)
{
    CountingAllocator a;
    ControllerConstant* controller = SteadyExitTimes(a);
    for (uint32_t floats : {63u, 64u, 0x40000000u})
    {
        StateMachineRig rig(*controller);
        ValueArray wide;
        wide.m_FloatCount = floats;
        std::vector<float> room(65, 0.0f);
        wide.m_FloatValues.Set(room.data());
        wide.m_BoolCount = rig.values->m_BoolCount;
        wide.m_BoolValues.Set(rig.values->m_BoolValues.Get());
        rig.input.values = &wide;
        for (int step = 0; step < 3; ++step)
            rig.Step(0.05f);
        // 63 floats and the two bools fit in 256 bytes; past that, no record.
        EXPECT_EQ(rig.workspace->steady.valid, floats == 63u) << floats;
        EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.15f) << floats;
    }
}
} // namespace statemachinetests
