// The animation playables' value types and native entries through real graphs: creation, type
// checks of conversions, the layer checks, equality, the output's name id, the controller's
// handle rules and its entries' handle checks.
#include <string>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/animation/playables/AnimationPlayables.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/core/utility/CRC32.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace animationplayablevaluestests
{
namespace A = QuarnEngine::Animations;

template <typename F>
std::string Raised(F&& call)
{
    try
    {
        call();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        std::string message = e.exception->m_Message ? managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get())) : "";
        return std::string(e.exception->GetClass()->name) + ":" + message;
    }
    return "";
}

class ValuesFixture : public timelinetest::TimelineFixture
{
public:
    static void SetUpTestSuite()
    {
        timelinetest::EnsureStarted();
        RegisterAnimationPlayableScriptingCalls();
        A::RegisterAnimationPlayableValueClasses();
    }

protected:
    ValuesFixture() { PlayableGraph::Create(*manager, graph); }
    ~ValuesFixture() override { PlayableGraph::Destroy(graph); }
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
};

TEST_F(ValuesFixture, CreationConversionsAndTypeChecks)
{
    // A null clip: a valid playable without clip and without asset reference.
    A::AnimationClipPlayable clip = A::AnimationClipPlayable::Create(graph, nullptr);
    ASSERT_TRUE(IsPlayableHandleValid(clip.GetHandle()));
    AnimationClipPlayable* native = HandleTarget<AnimationClipPlayable>(clip.GetHandle());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetAnimationClip(), nullptr);
    EXPECT_EQ(native->GetAssetReference(), 0);
    EXPECT_EQ(clip.GetAnimationClip(), nullptr);
    clip.SetApplyFootIK(true);
    EXPECT_TRUE(clip.GetApplyFootIK());
    clip.SetRemoveStartOffset(false);
    EXPECT_FALSE(clip.GetRemoveStartOffset());

    A::AnimationMixerPlayable mixer = A::AnimationMixerPlayable::Create(graph, 3, true);
    EXPECT_EQ(HandleTarget<Playable>(mixer.GetHandle())->GetInputCount(), 3);
    // A mixer is no clip playable; the null playable converts to anything.
    EXPECT_EQ(Raised([&] { A::AnimationClipPlayable::FromPlayable(mixer.ToPlayable()); }).rfind("InvalidCastException:", 0), 0u);
    const A::AnimationClipPlayable fromNull =
        A::AnimationClipPlayable::FromPlayable(QuarnEngine::Playables::PlayableValue{PlayableHandle::Null()});
    EXPECT_EQ(fromNull.GetHandle(), PlayableHandle::Null());
    EXPECT_TRUE(A::AnimationMixerPlayable::FromPlayable(mixer.ToPlayable()).Equals(mixer));
    EXPECT_EQ(Raised([&] { A::AnimationMixerPlayable::Create(graph, -1, false); }),
              "ArgumentException:Playable Input Count cannot be a negative number.");

    // Two offset values over one handle are equal; position and rotation round-trip.
    A::AnimationOffsetPlayable offset =
        A::AnimationOffsetPlayable::Create(graph, QuarnEngine::Vector3(1, 2, 3), QuarnEngine::Quaternion(0, 0, 0, 1), 1);
    EXPECT_TRUE(A::AnimationOffsetPlayable(offset.GetHandle()).Equals(offset));
    EXPECT_EQ(offset.GetPosition().y, 2.0f);
    offset.SetRotation(QuarnEngine::Quaternion(0, 0, 2, 0));
    EXPECT_NEAR(offset.GetRotation().z, 1.0f, 1e-6f); // normalised
    EXPECT_EQ(A::AnimationOffsetPlayable::Null().GetHandle().version, 10);

    // The motion-to-delta playable has exactly one input.
    const PlayableHandle delta = A::AnimationPlayableGraphExtensions::CreateAnimationMotionXToDeltaPlayable(graph);
    ASSERT_TRUE(IsPlayableHandleValid(delta));
    EXPECT_EQ(HandleTarget<Playable>(delta)->GetInputCount(), 1);

    // A stale graph is refused by the graph check.
    PlayableGraphHandle stale = graph;
    stale.version += 1;
    EXPECT_EQ(Raised([&] { A::AnimationClipPlayable::Create(stale, nullptr); }).rfind("InvalidOperationException:", 0), 0u);
}

TEST_F(ValuesFixture, LayerMixerChecksTheLayerBeforeTheCall)
{
    A::AnimationLayerMixerPlayable layers = A::AnimationLayerMixerPlayable::Create(graph, 2);
    EXPECT_NO_THROW(layers.SetLayerAdditive(1, true));
    EXPECT_TRUE(layers.IsLayerAdditive(1));
    EXPECT_FALSE(layers.IsLayerAdditive(0));
    const std::string raised = Raised([&] { layers.IsLayerAdditive(2); });
    EXPECT_EQ(raised.rfind("ArgumentOutOfRangeException:", 0), 0u) << raised;
    EXPECT_NE(raised.find("0 to 1"), std::string::npos) << raised;
    EXPECT_EQ(Raised([&] { layers.SetLayerMaskFromAvatarMask(0, nullptr); }), "ArgumentNullException:mask");
}

TEST_F(ValuesFixture, OutputNameIdTargetAndTypeCheck)
{
    A::AnimationPlayableOutput output = A::AnimationPlayableOutput::Create(graph, "", nullptr);
    ASSERT_TRUE(IsPlayableOutputHandleValid(output.GetHandle()));
    EXPECT_EQ(HandleTarget<PlayableOutput>(output.GetHandle())->nameHash, 0u);
    EXPECT_EQ(output.GetTarget(), nullptr);
    A::AnimationPlayableOutput named = A::AnimationPlayableOutput::Create(graph, "Anim", nullptr);
    EXPECT_EQ(HandleTarget<PlayableOutput>(named.GetHandle())->nameHash, CRC32End(CRC32Update(CRC32Begin(), "Anim", 4)));
    // A script output is no animation output.
    const PlayableOutputHandle script = QuarnEngine::Playables::PlayableOps::CreateScriptOutput(graph, "s");
    EXPECT_EQ(Raised([&] { A::AnimationPlayableOutput{script}; }).rfind("InvalidCastException:", 0), 0u);
    EXPECT_FALSE(IsPlayableOutputHandleValid(A::AnimationPlayableOutput::Null().GetHandle()));
}

TEST_F(ValuesFixture, ControllerPlayableHandleRulesAndCheckedParameterEntries)
{
    A::AnimationMixerPlayable mixer = A::AnimationMixerPlayable::Create(graph, 0, false);
    EXPECT_EQ(Raised([&] { A::AnimatorControllerPlayable{mixer.GetHandle()}; }).rfind("InvalidCastException:", 0), 0u);
    A::AnimatorControllerPlayable empty(PlayableHandle::Null());
    EXPECT_EQ(empty.GetHandle(), PlayableHandle::Null());
    A::AnimatorControllerPlayable controller = A::AnimatorControllerPlayable::Create(graph, nullptr);
    ASSERT_TRUE(IsPlayableHandleValid(controller.GetHandle()));
    EXPECT_EQ(controller.GetLayerCount(), 0);
    // A handle held already cannot be replaced.
    EXPECT_EQ(Raised([&] { controller.SetHandle(controller.GetHandle()); }).rfind("InvalidOperationException:", 0), 0u);
    // Parameter entries check their handle like every other entry: null and stale handles raise.
    EXPECT_EQ(Raised([&] { A::AnimatorControllerPlayable::Null().GetFloat(7); }).rfind("ArgumentNullException:", 0), 0u);
    A::AnimatorControllerPlayable copy = controller;
    QuarnEngine::Playables::PlayableOps::SetSpeed(controller.GetHandle(), 1.0);
    HandleTarget<PlayableGraph>(graph)->DestroyPlayable(controller.GetHandle());
    HandleTarget<PlayableGraph>(graph)->ProcessPendingDestroys();
    EXPECT_EQ(Raised([&] { copy.SetFloat(7, 1.0f); }).rfind("InvalidOperationException:", 0), 0u);
    EXPECT_EQ(Raised([&] { copy.IsParameterControlledByCurve(7); }).rfind("InvalidOperationException:", 0), 0u);
}
} // namespace animationplayablevaluestests
