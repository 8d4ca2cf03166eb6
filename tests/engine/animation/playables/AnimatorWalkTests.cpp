// The walk of the controller playable's script surface (what the animator's script calls reach)
// with the values a game's own arithmetic can hand it: parameters, layer weights, play and
// cross-fade requests that are not finite, on a controller of two layers and three states.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/ControllerTestSupport.h"

namespace animatorwalktests
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class AnimatorWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateDirectorManager();
        graph = PlayableGraph::Create(*GetDirectorManagerPtr());
        controller = static_cast<AnimatorController*>(
            Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
        controller->SetName("Walk");
        for (AnimationClip*& clip : clips)
        {
            clip = cliptest::NewClip("C");
            controller->GetClipList().push_back(PPtr<AnimationClip>(clip));
        }
        kinemo::memory::KinemoAllocator allocator(kMemAnimation);
        kinemo::ControllerConstant* constant = ctrltest::MakeSampleController(allocator);
        controller->GetStore().CopyConstant(*constant);
        controller->PostLoad(0);
    }
    void TearDown() override
    {
        DestroyDirectorManager();
        DestroyObjectFromInstanceID(controller->GetInstanceID());
        for (AnimationClip* clip : clips)
            cliptest::DestroyClip(clip);
    }
    PlayableGraph* graph = nullptr;
    AnimatorController* controller = nullptr;
    AnimationClip* clips[7] = {};
};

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

TEST_F(AnimatorWalk, NonFiniteScriptValuesNeverReachTheEvaluation)
{
    const uint32_t kMove = 20, kMix = 30;
    struct Case
    {
        const char* name;
        void (*apply)(AnimatorControllerPlayable& p);
    } cases[] = {
        {"layer weight NaN", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(1, kNaN); }},
        {"layer weight +inf", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(1, kInf); }},
        {"base layer weight NaN", [](AnimatorControllerPlayable& p) { p.SetLayerWeight(0, kNaN); }},
        {"1D and planar blend parameter NaN", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, kNaN); }},
        {"blend parameter +inf", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, kInf); }},
        {"blend parameter -inf", [](AnimatorControllerPlayable& p) { p.SetFloat(ctrltest::kBlendParam, -kInf); }},
        {"speed parameter NaN in the moving state",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMove, 0, 0.0f);
             p.SetFloat(ctrltest::kSpeedParam, kNaN);
         }},
        {"speed parameter +inf in the moving state",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMove, 0, 0.0f);
             p.SetFloat(ctrltest::kSpeedParam, kInf);
         }},
        {"direct tree parameter NaN",
         [](AnimatorControllerPlayable& p) {
             p.Play(kMix, 0, 0.0f);
             p.SetFloat(ctrltest::kBlendParam, kNaN);
         }},
        {"Play at NaN normalized time", [](AnimatorControllerPlayable& p) { p.Play(kMove, 0, kNaN); }},
        {"Play at +inf normalized time", [](AnimatorControllerPlayable& p) { p.Play(kMove, 0, kInf); }},
        {"PlayInFixedTime at NaN", [](AnimatorControllerPlayable& p) { p.PlayInFixedTime(kMove, 0, kNaN); }},
        {"CrossFade over NaN", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, kNaN, 0, 0.0f); }},
        {"CrossFade over +inf", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, kInf, 0, 0.0f); }},
        {"CrossFade over -1", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, -1.0f, 0, 0.0f); }},
        {"CrossFade at NaN offset", [](AnimatorControllerPlayable& p) { p.CrossFade(kMove, 0.2f, 0, kNaN); }},
        {"CrossFadeInFixedTime over NaN at NaN",
         [](AnimatorControllerPlayable& p) { p.CrossFadeInFixedTime(kMove, kNaN, 0, kNaN); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorControllerPlayable* playable = CreateAnimationPlayable<AnimatorControllerPlayable>(graph);
        playable->SetController(controller);
        ASSERT_TRUE(playable->IsValid());
        for (int frame = 0; frame < 10; ++frame)
            playable->StepStateMachines(1.0f / 30.0f);
        ASSERT_EQ(FirstNonFinite(*playable), "");
        c.apply(*playable);
        std::string fault;
        for (int frame = 0; frame < 60 && fault.empty(); ++frame)
        {
            playable->StepStateMachines(1.0f / 30.0f);
            fault = FirstNonFinite(*playable);
        }
        EXPECT_EQ(fault, "");
        // Set right again, the machine plays on.
        playable->SetLayerWeight(1, 0.5f);
        playable->SetFloat(ctrltest::kBlendParam, 0.0f);
        playable->SetFloat(ctrltest::kSpeedParam, 1.0f);
        playable->Play(kMix, 0, 0.0f);
        playable->StepStateMachines(1.0f / 30.0f);
        playable->StepStateMachines(1.0f / 30.0f);
        AnimatorStateInfo info;
        ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, info));
        EXPECT_EQ(info.nameID, kMix);
        EXPECT_TRUE(std::isfinite(info.normalizedTime));
        EXPECT_EQ(FirstNonFinite(*playable), "");
        playable->SetController(nullptr);
    }
}
} // namespace animatorwalktests
