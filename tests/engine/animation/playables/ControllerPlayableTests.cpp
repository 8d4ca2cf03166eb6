#include <gtest/gtest.h>
#include <limits>
#include <cmath>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"

namespace controllerplayabletests
{
// Behaviour hooks that record what reaches the scripts.
struct HookLog
{
    std::vector<std::string> invoked;
    std::vector<int32_t> destroyed;
    PlayableHandle handle = PlayableHandle::Null();
    int32_t shared = 0;
    int32_t copy = 0; // the object a copy stands for
};
HookLog& Log()
{
    static HookLog log;
    return log;
}

bool Invoke(int32_t, const char* method, Object*, const AnimatorStateInfo*, uint32_t, PlayableHandle handle, bool)
{
    Log().invoked.push_back(method);
    Log().handle = handle;
    return true;
}
bool IsShared(int32_t id) { return id == Log().shared; }
int32_t Instantiate(int32_t) { return Log().copy; }
void DestroyCopy(int32_t id) { Log().destroyed.push_back(id); }

// The core's sample constant (two layers sharing a state machine, the first with a skeleton mask
// and the second additive and synchronized, and a layer without state machine) over seven clips.
class MultiLayerController : public ::testing::Test
{
protected:
    MultiLayerController()
    {
        CreateDirectorManager();
        graph = PlayableGraph::Create(*GetDirectorManagerPtr());
        controller = static_cast<AnimatorController*>(
            Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
        controller->SetName("Multi");
        for (int i = 0; i < 7; ++i)
        {
            clips[i] = cliptest::NewClip("C");
            controller->GetClipList().push_back(PPtr<AnimationClip>(clips[i]));
        }
        kinemo::memory::KinemoAllocator allocator(kMemAnimation);
        kinemo::ControllerConstant* constant = ctrltest::MakeSampleController(allocator);
        controller->GetStore().CopyConstant(*constant);
        controller->PostLoad(0);
        playable = CreateAnimationPlayable<AnimatorControllerPlayable>(graph);
        Log() = HookLog();
    }
    ~MultiLayerController() override
    {
        GetBehaviourMessageHooks() = BehaviourMessageHooks();
        DestroyDirectorManager();
        DestroyObjectFromInstanceID(controller->GetInstanceID());
        for (AnimationClip* clip : clips)
            cliptest::DestroyClip(clip);
    }

    PlayableGraph* graph = nullptr;
    AnimatorController* controller = nullptr;
    AnimationClip* clips[7] = {};
    AnimatorControllerPlayable* playable = nullptr;
};

TEST_F(MultiLayerController, LayersShareTheStateMachineByMotionSet)
{
    controller->SetMultiThreadedStateMachine(false);
    playable->SetController(controller);
    ASSERT_TRUE(playable->IsValid());
    EXPECT_FALSE(playable->multiThreaded);
    EXPECT_FALSE(playable->CanRunOnWorkerThread());
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    ASSERT_EQ(layers->GetInputCount(), 3);
    EXPECT_EQ(layers->GetInputPlayable(0), playable->GetStateMachineMixer(0, 0));
    EXPECT_EQ(layers->GetInputPlayable(1), playable->GetStateMachineMixer(0, 1));
    EXPECT_EQ(layers->GetInputPlayable(2), nullptr); // the layer without state machine keeps its slot
    EXPECT_FALSE(layers->IsLayerAdditive(0));
    EXPECT_TRUE(layers->IsLayerAdditive(1));
    // The masks arrive with the evaluation memory.
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    AnimationBindingContext context;
    context.bindings = controller->GetAnimationSetBindings()->animationSet->values;
    kinemo::ValueArray* defaults = kinemo::CreateValueArray(context.bindings, allocator);
    context.defaults = defaults;
    ASSERT_TRUE(PrepareAnimationTree(*playable, context));
    ASSERT_NE(layers->GetLayerRecord(0)->skeletonMask, nullptr);
    EXPECT_EQ(layers->GetLayerRecord(1)->skeletonMask, nullptr);
    for (int frame = 0; frame < 30; ++frame)
        playable->StepStateMachines(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(layers->GetInputWeight(0), 1.0f);
    EXPECT_EQ(playable->GetLayerCount(), 3);
    kinemo::DestroyValueArray(defaults, allocator);
}

TEST_F(MultiLayerController, BehavioursAreCopiedUnlessSharedAndMessagesMapToMethods)
{
    GetBehaviourMessageHooks().invoke = &Invoke;
    GetBehaviourMessageHooks().isShared = &IsShared;
    GetBehaviourMessageHooks().instantiate = &Instantiate;
    GetBehaviourMessageHooks().destroy = &DestroyCopy;
    // Two resolvable behaviours (any objects stand in) and one that does not resolve.
    Log().shared = clips[1]->GetInstanceID();
    Log().copy = clips[5]->GetInstanceID();
    controller->GetBehaviourList().push_back(PPtr<Object>(clips[0]));
    controller->GetBehaviourList().push_back(PPtr<Object>(clips[1]));
    controller->GetBehaviourList().push_back(PPtr<Object>(987654));
    kinemo::StateMachineBehaviourVectorDescription& description = controller->GetBehaviourDescription();
    kinemo::StateKeyRangePair range;
    range.first.m_StateID = 77;
    range.first.m_LayerIndex = 0;
    range.second.m_StartIndex = 0;
    range.second.m_Count = 3;
    description.m_StateMachineBehaviourRanges.push_back(range);
    for (uint32_t i : {0u, 1u, 2u})
        description.m_StateMachineBehaviourIndices.push_back(i);
    playable->SetController(controller);
    const dynamic_array<int32_t>& instances = playable->GetBehaviourInstances();
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(instances[0], clips[5]->GetInstanceID());
    EXPECT_EQ(instances[1], clips[1]->GetInstanceID()); // shared: the behaviour itself
    EXPECT_EQ(instances[2], 987654);
    EXPECT_TRUE(playable->HasBehaviours());

    cliptest::LogCapture log;
    EXPECT_TRUE(playable->SendBehaviourMessage(77, 0, 1, true, nullptr, 0));
    // The behaviour that does not resolve is skipped.
    EXPECT_EQ(Log().invoked, (std::vector<std::string>{"OnStateEnter", "OnStateEnter"}));
    EXPECT_EQ(Log().handle, playable->GetHandle());
    Log().invoked.clear();
    EXPECT_FALSE(playable->SendBehaviourMessage(77, 0, 3, true, nullptr, 0));
    EXPECT_EQ(log.Count("Unknow Message ID: 3"), 2);
    EXPECT_TRUE(Log().invoked.empty());
    playable->SendStateMachineMessage(77, 0, 64);
    EXPECT_EQ(Log().invoked.back(), "OnStateMachineExit");
    EXPECT_FALSE(playable->SendBehaviourMessage(78, 0, 1, true, nullptr, 0)); // no range

    // Only the copy is destroyed; shared and original behaviours stay.
    playable->DestroyBehaviours();
    EXPECT_EQ(Log().destroyed, (std::vector<int32_t>{clips[5]->GetInstanceID()}));
    EXPECT_FALSE(playable->HasBehaviours());
}

TEST_F(MultiLayerController, InterruptionPutsThePoseInFrontUntilTheSwap)
{
    playable->SetController(controller);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    Playable* current = root->GetInputPlayable(0);
    Playable* next = root->GetInputPlayable(1);
    AnimationPosePlayable* pose = dynamic_cast<AnimationPosePlayable*>(root->GetInputPlayable(2));
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(root->GetNextInput(0), next);
    root->FreezeInterruptedBlend(false);
    EXPECT_EQ(root->poseInput, 0);
    EXPECT_EQ(root->GetInputPlayable(0), pose);
    EXPECT_EQ(root->GetInputPlayable(1), next);
    EXPECT_EQ(root->GetInputPlayable(2), current);
    EXPECT_EQ(root->GetPoseInput(), pose);
    EXPECT_TRUE(pose->captureRequested);
    EXPECT_TRUE(pose->interrupted);
    EXPECT_EQ(root->GetRoleMixer(kinemo::kStateRoleCurrent), current);
    EXPECT_FLOAT_EQ(root->GetInputWeight(2), 0.0f);
    // A second interruption while the pose is in front changes nothing.
    root->OnTransitionEvent(true, true);
    EXPECT_EQ(root->GetInputPlayable(0), pose);
    // The transition completes: next to the front, the parked mixer becomes next, pose back at 2.
    root->ResetRootPlayable();
    EXPECT_EQ(root->poseInput, 2);
    EXPECT_EQ(root->GetInputPlayable(0), next);
    EXPECT_EQ(root->GetInputPlayable(1), current);
    EXPECT_EQ(root->GetInputPlayable(2), pose);
    EXPECT_FALSE(pose->captureRequested);
    EXPECT_FLOAT_EQ(root->GetInputWeight(1), 0.0f);
    // An ordinary swap exchanges the state mixers and clears the one now at 1.
    root->ResetRootPlayable();
    EXPECT_EQ(root->GetInputPlayable(0), current);
    EXPECT_EQ(root->GetInputPlayable(1), next);
    for (int32_t i = 0; i + 1 < next->GetInputCount(); ++i)
    {
        EXPECT_FLOAT_EQ(next->GetInputWeight(i), 0.0f);
        EXPECT_EQ(static_cast<AnimationClipPlayable*>(next->GetInputPlayable(i))->GetAnimationClip(), nullptr);
    }
    // The internal connections are the controller's own: nothing for the Animator to rebind.
    EXPECT_FALSE(root->inputsChanged);
}

TEST_F(MultiLayerController, PoseSnapshotCapturesTheGivenOutputOnce)
{
    AnimationPosePlayable* pose = CreateAnimationPlayable<AnimationPosePlayable>(graph);
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::ValueArrayConstant* constant = kinemo::CreateValueArrayConstant(kinemo::kFloatType, 2, allocator);
    constant->m_ValueArray[0] = kinemo::ValueConstant{1, kinemo::kFloatType, 0};
    constant->m_ValueArray[1] = kinemo::ValueConstant{2, kinemo::kFloatType, 1};
    AnimationBindingContext context;
    context.bindings = constant;
    pose->AllocateEvaluationMemory(context);
    AnimationNodeOutput* given = CreateAnimationNodeOutput(context, allocator);
    given->values->m_FloatValues[0] = 4.0f;
    given->valuesMask->m_FloatValues[0] = 1;
    pose->SnapshotPoses(context, *given); // not asked: nothing kept
    EXPECT_EQ(pose->GetPose()->valuesMask->m_FloatValues[0], 0);
    pose->captureRequested = true;
    pose->SnapshotPoses(context, *given);
    EXPECT_FALSE(pose->captureRequested);
    given->values->m_FloatValues[0] = 9.0f;
    AnimationNodeOutput* out = CreateAnimationNodeOutput(context, allocator);
    AnimationEvalInput input;
    pose->EvaluatePose(context, input, *out);
    EXPECT_FLOAT_EQ(out->values->m_FloatValues[0], 4.0f);
    EXPECT_EQ(out->valuesMask->m_FloatValues[0], 1);
    EXPECT_EQ(out->valuesMask->m_FloatValues[1], 0);
    DestroyAnimationNodeOutput(given, allocator);
    DestroyAnimationNodeOutput(out, allocator);
    pose->ReleaseEvaluationMemory();
    kinemo::DestroyValueArrayConstant(constant, allocator);
}

TEST_F(MultiLayerController, CompactedMemoryRestoresASavedStateAndTheAnimatorStepsIt)
{
    playable->SetController(controller);
    AnimatorStateInfo before;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, before));
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    size_t size = 0;
    kinemo::ControllerMemory* saved =
        kinemo::CopyBlob(*const_cast<kinemo::ControllerMemory*>(playable->GetEvaluation().memory), allocator, size);
    playable->CompactMemory();
    EXPECT_TRUE(playable->IsMemoryCompact());
    for (int frame = 0; frame < 45; ++frame)
        playable->StepStateMachines(1.0f / 30.0f);
    AnimatorStateInfo moved;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, moved));
    EXPECT_NE(moved.normalizedTime, before.normalizedTime);
    playable->RestoreMemory(*saved);
    AnimatorStateInfo restored;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, restored));
    EXPECT_EQ(restored.fullPathID, before.fullPathID);
    EXPECT_FLOAT_EQ(restored.normalizedTime, before.normalizedTime);
    // Stepped by the Animator from now on: prepare-frame leaves it alone.
    EvaluationFrame frame;
    frame.delta = 0.5;
    playable->PrepareFrame(frame);
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, restored));
    EXPECT_FLOAT_EQ(restored.normalizedTime, before.normalizedTime);
    allocator.Deallocate(saved);
}

TEST_F(MultiLayerController, ProcessBindingsGivesTheStateClipsBack)
{
    playable->SetController(controller);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    Playable* current = root->GetInputPlayable(0);
    AnimationClipPlayable* first = static_cast<AnimationClipPlayable*>(current->GetInputPlayable(0));
    AnimationClip* played = first->GetAnimationClip();
    ASSERT_NE(played, nullptr);
    first->SetClip(nullptr);
    playable->ProcessBindings();
    EXPECT_EQ(first->GetAnimationClip(), played);
}
// The script surface (what the animator's SetLayerWeight, SetFloat, Play and CrossFade calls
// reach) with the values a game's own arithmetic can hand it.
const float kWalkNaN = std::numeric_limits<float>::quiet_NaN();
const float kWalkInf = std::numeric_limits<float>::infinity();

// Every number the evaluation hands on stays finite: layer weights, the state times and the
// transition's progress, and the weights of every clip input of both roles.
std::string FirstNonFinite(AnimatorControllerPlayable& p)
{
    for (int32_t layer = 0; layer < p.GetLayerCount(); ++layer)
    {
        if (!std::isfinite(p.GetLayerWeight(layer)))
            return "layer weight " + std::to_string(layer);
        for (int32_t slot = 0; slot < 2; ++slot)
        {
            AnimatorStateInfo info;
            if (p.GetAnimatorStateInfo(layer, slot, info) &&
                !(std::isfinite(info.normalizedTime) && std::isfinite(info.speed)))
                return "state time or speed, layer " + std::to_string(layer) + " slot " + std::to_string(slot);
        }
        AnimatorTransitionInfo transition;
        if (p.GetAnimatorTransitionInfo(layer, transition) && !std::isfinite(transition.normalizedTime))
            return "transition progress, layer " + std::to_string(layer);
    }
    for (uint32_t motionSet = 0; motionSet < 2; ++motionSet)
    {
        AnimationStateMachineMixerPlayable* root = p.GetStateMachineMixer(0, motionSet);
        if (root == nullptr)
            continue;
        for (kinemo::StateRole role : {kinemo::kStateRoleCurrent, kinemo::kStateRoleNext})
        {
            kinemo::StateMixerPlayable* mixer = root->GetStateMixer(role);
            for (uint32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
                if (!std::isfinite(mixer->GetInputWeight(i)))
                    return "clip weight, motion set " + std::to_string(motionSet) + " role " + std::to_string(role);
        }
    }
    return "";
}

TEST_F(MultiLayerController, NonFiniteScriptValuesNeverReachTheEvaluation)
{
    const uint32_t kMove = 20, kMix = 30;
    struct Case
    {
        const char* name;
        void (*apply)(AnimatorControllerPlayable& p);
    } cases[] = {
        {"layer weight NaN", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(1, kWalkNaN); }},
        {"layer weight +inf", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(1, kWalkInf); }},
        {"base layer weight NaN", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(0, kWalkNaN); }},
        {"1D and planar blend parameter NaN", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, kWalkNaN); }},
        {"blend parameter +inf", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, kWalkInf); }},
        {"blend parameter -inf", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, -kWalkInf); }},
        {"speed parameter NaN in the moving state",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMove, 0, 0.0f);
             p.SetFloat(ctrltest::kSpeedParam, kWalkNaN);
         }},
        {"speed parameter +inf in the moving state",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMove, 0, 0.0f);
             p.SetFloat(ctrltest::kSpeedParam, kWalkInf);
         }},
        {"direct tree parameter NaN",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMix, 0, 0.0f);
             p.SetFloat(ctrltest::kBlendParam, kWalkNaN);
         }},
        {"Play at NaN normalized time", [](AnimatorControllerPlayable& p) { p.Play(kMove, 0, kWalkNaN); }},
        {"Play at +inf normalized time", [](AnimatorControllerPlayable& p) { p.Play(kMove, 0, kWalkInf); }},
        {"PlayInFixedTime at NaN", [](AnimatorControllerPlayable& p) { p.PlayInFixedTime(kMove, 0, kWalkNaN); }},
        {"CrossFade over NaN", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, kWalkNaN, 0, 0.0f); }},
        {"CrossFade over +inf", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, kWalkInf, 0, 0.0f); }},
        {"CrossFade over -1", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, -1.0f, 0, 0.0f); }},
        {"CrossFade at NaN offset", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, 0.2f, 0, kWalkNaN); }},
        {"CrossFadeInFixedTime over NaN at NaN",
         [](AnimatorControllerPlayable& p) { p.CrossFadeInFixedTime(kMove, kWalkNaN, 0, kWalkNaN); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorControllerPlayable* walked = CreateAnimationPlayable<AnimatorControllerPlayable>(graph);
        walked->SetController(controller);
        ASSERT_TRUE(walked->IsValid());
        for (int frame = 0; frame < 10; ++frame)
            walked->StepStateMachines(1.0f / 30.0f);
        ASSERT_EQ(FirstNonFinite(*walked), "");
        c.apply(*walked);
        std::string fault;
        for (int frame = 0; frame < 60 && fault.empty(); ++frame)
        {
            walked->StepStateMachines(1.0f / 30.0f);
            fault = FirstNonFinite(*walked);
        }
        EXPECT_EQ(fault, "");
        // Set right again, the machine plays on.
        walked->SetLayerWeight(1, 0.5f);
        walked->SetFloat(ctrltest::kBlendParam, 0.0f);
        walked->SetFloat(ctrltest::kSpeedParam, 1.0f);
        walked->Play(kMix, 0, 0.0f);
        walked->StepStateMachines(1.0f / 30.0f);
        walked->StepStateMachines(1.0f / 30.0f);
        AnimatorStateInfo info;
        ASSERT_TRUE(walked->GetAnimatorStateInfo(0, 0, info));
        EXPECT_EQ(info.nameID, kMix);
        EXPECT_TRUE(std::isfinite(info.normalizedTime));
        EXPECT_EQ(FirstNonFinite(*walked), "");
        walked->SetController(nullptr);
    }
}
} // namespace controllerplayabletests
