// A timeline with an activation track and an animation track played by a director for 3 s on a
// rig whose Animator runs its own controller: the object is active only inside its clip, the rig
// follows the timeline's clip inside the animation clip and its own controller elsewhere.
#include <cmath>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "engine/animation/timeline/tracks/AnimationTrack.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"
#include "tools/sample/SampleAnimatorController.h"

namespace timelineplaybacktests
{
using namespace QuarnEngine::Timeline;

class TimelinePlayback : public tracktest::TrackFixture
{
public:
    static void SetUpTestSuite()
    {
        TrackFixture::SetUpTestSuite();
        static bool once = [] {
            InitializeAnimatorModule();
            AnimationModuleStartup();
            return true;
        }();
        (void)once;
    }

protected:
    ~TimelinePlayback() override
    {
        // The Animator (and its controller playable) goes before the controller it plays.
        if (rig != nullptr)
            DestroyObjectImmediate(rig);
        if (controller != nullptr)
            DestroyObjectFromInstanceID(controller->GetInstanceID());
    }
    AnimatorController* controller = nullptr;
    GameObject* rig = nullptr;
};

TEST_F(TimelinePlayback, ActivationAndAnimationTracksOnAnAnimator)
{
    // The rig: "Rig" with bone "B0", its Animator playing the sample controller's Idle (B0.y
    // follows the idle phase from 0 to 1).
    ::AnimationClip* idle = NewAnimationClip("SampleIdle", 1.0f, 30.0f, true, 1, 1.0f);
    ::AnimationClip* spin = NewAnimationClip("SampleSpin", 1.0f, 30.0f, true, 1, 3.0f);
    controller = static_cast<AnimatorController*>(
        Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(samplecontent::BuildSampleController(*controller, idle->GetInstanceID(), spin->GetInstanceID()));
    controller->PostLoad(0);
    rig = CreateGameObjectWithComponents("Rig", "Transform", nullptr);
    GameObject* bone = NewObject("B0");
    bone->QueryTransform()->SetParent(rig->QueryTransform());
    Animator* animator = static_cast<Animator*>(AddComponentOfType(*rig, TypeOf<Animator>()));
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->IsInitialised());
    GameObject* shown = NewObject("Shown");
    shown->SetActive(false);

    // The timeline: "Shown" active over [1, 2); a 1 s clip moving B0.y from 0 to 10 over [0.5, 1.5).
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> activation = NewTrack(timeline.Get(), ActivationSequenceTrack::StaticClass(), "show");
    NewClip(activation.Get(), 1.0, 1.0);
    managed::Ref<AnimationSequenceTrack> animation = managed::DynamicCast<AnimationSequenceTrack>(
        NewTrack(timeline.Get(), AnimationSequenceTrack::StaticClass(), "anim"));
    ::AnimationClip* lift = NewAnimationClip("Lift", 1.0f, 30.0f, false, 1, 10.0f);
    managed::Ref<SequenceClip> clip = animation->CreateClip(ClipWrapper(lift));
    ASSERT_TRUE(clip);
    DestroyLater(clip->m_Asset.Get());
    clip->SetStart(0.5);
    clip->m_PreEdgeMode = kEdgeNone; // no hold: the Animator's own pose shows outside the clip
    clip->m_PostEdgeMode = kEdgeNone;
    PlayableDirector* director = NewDirector(timeline.Get(), 0, false);
    director->SetGenericBinding(Native(activation.Get()), shown);
    director->SetGenericBinding(Native(animation.Get()), animator);
    director->Play();
    ASSERT_NE(director->GetGraph(), nullptr);
    EXPECT_EQ(animator->boundOutputs.size(), 2u); // its own and the timeline's

    // The idle phase the controller plays (B0.y of the Animator's own pose).
    auto idlePhase = [&] {
        AnimatorStateInfo info;
        EXPECT_TRUE(animator->controllerPlayable != nullptr &&
                    animator->controllerPlayable->GetAnimatorStateInfo(0, 0, info));
        return info.normalizedTime - std::floor(info.normalizedTime);
    };
    int inside = 0, own = 0, active = 0;
    for (int frame = 0; frame < 90; ++frame)
    {
        Frame(1.0 / 30.0);
        const double t = director->GetTime();
        const float y = bone->QueryTransform()->GetLocalPosition().y;
        const float phase = idlePhase();
        const bool nearEdge = std::fabs(t - 0.5) < 0.07 || std::fabs(t - 1.5) < 0.07 || std::fabs(t - 1.0) < 0.07 ||
                              std::fabs(t - 2.0) < 0.07;
        if (nearEdge)
            continue;
        const bool showing = t > 1.0 && t < 2.0;
        EXPECT_EQ(shown->IsSelfActive(), showing) << "t " << t;
        active += showing ? 1 : 0;
        if (t > 0.5 && t < 1.5)
        {
            // The timeline's output at full weight beside the Animator's own, each by its output
            // weight (1 and 1): the clip at its local time t - 0.5 blended with the idle pose.
            EXPECT_NEAR(y, 0.5f * (10.0f * float(t - 0.5) + phase), 0.5f * 10.0f / 30.0f + 0.05f) << "t " << t;
            ++inside;
        }
        else
        {
            // No clip: the output's weight is 0 and the controller's Idle shows alone.
            EXPECT_NEAR(y, phase, 0.05f) << "t " << t;
            ++own;
        }
    }
    EXPECT_NEAR(director->GetTime(), 2.0, 1e-6); // held at the end (wrap mode hold)
    EXPECT_GE(inside, 20);
    EXPECT_GE(own, 20);
    EXPECT_GE(active, 20);
    director->Stop();
}
} // namespace timelineplaybacktests
