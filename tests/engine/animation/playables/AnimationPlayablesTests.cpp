#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/core/utility/CRC32.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tools/sample/SampleAnimatorController.h"

namespace animationplayablestests
{
const uint32_t kPath = 0x5151u;
const uint32_t kFloatAttribute = 0xABCDu;
const int32_t kFloatClass = 108;

uint32_t Hash(const char* name)
{
    return CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
}

GenericBinding Binding(uint32_t path, uint32_t attribute, int32_t typeID)
{
    GenericBinding b;
    b.path = path;
    b.attribute = attribute;
    b.typeID = typeID;
    return b;
}

// A one-second clip whose position of kPath and one float go linearly from `from` to `to`
// (dense frames at 0 s and 1 s: positions x, y, z then the float).
AnimationClip* MakeLinearClip(const char* name, const float from[4], const float to[4], bool loop = false)
{
    AnimationClip* clip = cliptest::NewClip(name);
    kinemo::memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    kinemo::ClipMuscleConstant* muscle =
        new (allocator.Allocate(sizeof(kinemo::ClipMuscleConstant), 16)) kinemo::ClipMuscleConstant();
    kinemo::Clip* curves = new (allocator.Allocate(sizeof(kinemo::Clip), 16)) kinemo::Clip();
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * 8, 16));
    for (int c = 0; c < 4; ++c)
    {
        samples[c] = from[c];
        samples[4 + c] = to[c];
    }
    curves->m_DenseClip.m_FrameCount = 2;
    curves->m_DenseClip.m_CurveCount = 4;
    curves->m_DenseClip.m_SampleRate = 1.0f;
    curves->m_DenseClip.m_BeginTime = 0.0f;
    curves->m_DenseClip.m_SampleArraySize = 8;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    muscle->m_StartTime = 0.0f;
    muscle->m_StopTime = 1.0f;
    muscle->m_LoopTime = loop;
    clip->SetMuscleClip(muscle, 4096);
    clip->GetBindingConstant().genericBindings.push_back(Binding(kPath, 1, kBindingTransformClassID));
    clip->GetBindingConstant().genericBindings.push_back(Binding(kPath, kFloatAttribute, kFloatClass));
    return clip;
}

// What an Animator would build from the bindings of a set of clips.
struct Bindings
{
    kinemo::memory::KinemoAllocator allocator{kMemAnimation};
    AnimationSetBindings* set = nullptr;
    bool ownsSet = false;
    kinemo::ValueArray* defaults = nullptr;
    std::vector<AnimationClipBindingEntry> entries;
    AnimationBindingContext context;

    explicit Bindings(std::vector<AnimationClip*> clips)
    {
        set = CreateAnimationSetBindings(clips.data(), uint32_t(clips.size()), allocator);
        ownsSet = true;
        Fill();
    }
    explicit Bindings(AnimationSetBindings* shared) : set(shared) { Fill(); }
    void Fill()
    {
        const kinemo::AnimationSet& animationSet = *set->animationSet;
        defaults = kinemo::CreateValueArray(animationSet.values, allocator);
        for (uint32_t i = 0; i < animationSet.clipCount; ++i)
            entries.push_back(AnimationClipBindingEntry{animationSet.clips[i].clip, &animationSet.clips[i].binding,
                                                        animationSet.clips[i].evaluationCurveCount});
        context.bindings = animationSet.values;
        context.defaults = defaults;
        context.clipBindings = entries.data();
        context.clipBindingCount = uint32_t(entries.size());
    }
    ~Bindings()
    {
        kinemo::DestroyValueArray(defaults, allocator);
        if (ownsSet)
            DestroyAnimationSetBindings(set, allocator);
    }
    float FloatSlot() const { return 0; }
};

// Stands in for the Animator: lists its bound outputs and evaluates each one's tree in the
// evaluate phase with the bindings it was given.
class RecordingTarget : public AnimationOutputTarget
{
public:
    void AddBoundOutput(AnimationPlayableOutput* output) override { bound.push_back(output); }
    void RemoveBoundOutput(AnimationPlayableOutput* output) override
    {
        for (size_t i = 0; i < bound.size(); ++i)
            if (bound[i] == output)
            {
                bound.erase(bound.begin() + long(i));
                return;
            }
    }
    void OnOutputConnectionsChanged(AnimationPlayableOutput*) override { ++connectionChecks; }
    int32_t GetUpdateMode() const override { return updateMode; }

    void Evaluate(AnimationPlayableOutput& output)
    {
        AnimationPlayable* root = output.GetEvaluationRoot();
        if (root == nullptr || bindings == nullptr)
            return;
        if (result == nullptr)
            result = CreateAnimationNodeOutput(bindings->context, allocator);
        if (!PrepareAnimationTree(*root, bindings->context))
            return;
        if (root->rebindRequested)
            root->SnapshotPoses(bindings->context, *result);
        AnimationEvalInput input;
        EvaluateAnimationTree(*root, bindings->context, input, *result);
        ++evaluations;
    }
    ~RecordingTarget() override { DestroyAnimationNodeOutput(result, allocator); }

    std::vector<AnimationPlayableOutput*> bound;
    int connectionChecks = 0;
    int evaluations = 0;
    int32_t updateMode = kAnimatorUpdateNormal;
    Bindings* bindings = nullptr;
    kinemo::memory::KinemoAllocator allocator{kMemAnimation};
    AnimationNodeOutput* result = nullptr;
};

void EvaluateBatch(const dynamic_array<PlayableOutput*>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        AnimationPlayableOutput* output = static_cast<AnimationPlayableOutput*>(outputs[i]);
        if (RecordingTarget* target = static_cast<RecordingTarget*>(output->GetTarget()))
            target->Evaluate(*output);
    }
}

class AnimationPlayables : public ::testing::Test
{
protected:
    AnimationPlayables()
    {
        CreateDirectorManager();
        graph = PlayableGraph::Create(*GetDirectorManagerPtr());
        output = CreateAnimationOutput(graph, "animation");
        GetAnimationOutputCallbacks().evaluate = &EvaluateBatch;
    }
    ~AnimationPlayables() override
    {
        GetAnimationOutputCallbacks() = AnimationOutputCallbacks();
        DestroyDirectorManager();
        for (AnimationClip* clip : clips)
            cliptest::DestroyClip(clip);
    }
    template <typename T, typename... Args>
    T* Add(Args&&... args)
    {
        return CreateAnimationPlayable<T>(graph, static_cast<Args&&>(args)...);
    }
    AnimationClip* Clip(const char* name, const float from[4], const float to[4], bool loop = false)
    {
        clips.push_back(MakeLinearClip(name, from, to, loop));
        return clips.back();
    }

    PlayableGraph* graph = nullptr;
    AnimationPlayableOutput* output = nullptr;
    RecordingTarget target;
    std::vector<AnimationClip*> clips;
};

const float kA0[4] = {0, 0, 0, 0};
const float kA1[4] = {1, 2, 3, 10};
const float kB0[4] = {4, 4, 4, 5};
const float kB1[4] = {0, 0, 0, -5};

TEST_F(AnimationPlayables, TwoClipsBlendThroughMixerAndLayerMixerIntoTheTarget)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    Bindings bindings({a, b});
    target.bindings = &bindings;
    AnimationClipPlayable* clipA = Add<AnimationClipPlayable>(a);
    AnimationClipPlayable* clipB = Add<AnimationClipPlayable>(b);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(clipA, 0, mixer, -1);
    Playable::Connect(clipB, 0, mixer, -1);
    mixer->SetInputWeight(0, 0.25f);
    mixer->SetInputWeight(1, 0.75f);
    Playable::Connect(mixer, 0, layers, -1);
    layers->SetInputWeight(0, 1.0f);
    output->SetSourcePlayable(layers);
    output->SetTarget(&target);

    for (float t : {0.25f, 0.5f, 0.75f})
    {
        clipA->SetTime(t);
        clipB->SetTime(t);
        graph->Evaluate(0.0);
        ASSERT_GT(target.evaluations, 0);
        const kinemo::ValueArray& v = *target.result->values;
        ASSERT_EQ(v.m_PositionCount, 1u);
        ASSERT_EQ(v.m_FloatCount, 1u);
        for (int c = 0; c < 3; ++c)
        {
            const float va = kA0[c] + t * (kA1[c] - kA0[c]);
            const float vb = kB0[c] + t * (kB1[c] - kB0[c]);
            EXPECT_NEAR((&v.m_PositionValues[0].x)[c], 0.25f * va + 0.75f * vb, 1e-5f) << t << " " << c;
        }
        const float fa = kA0[3] + t * (kA1[3] - kA0[3]);
        const float fb = kB0[3] + t * (kB1[3] - kB0[3]);
        EXPECT_NEAR(v.m_FloatValues[0], 0.25f * fa + 0.75f * fb, 1e-5f) << t;
        EXPECT_EQ(mixer->lastPath, 2);
    }
    // The graph's own time step moves the clips: 0.25 s more from 0.75.
    graph->Evaluate(0.25);
    EXPECT_NEAR(target.result->values->m_FloatValues[0], 0.25f * 10.0f + 0.75f * -5.0f, 1e-5f);
}

TEST_F(AnimationPlayables, MixerGoesStraightThroughOnlyForOneFullWeightInput)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    target.bindings = &bindings;
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    Playable::Connect(clip, 0, mixer, -1);
    output->SetSourcePlayable(mixer);
    output->SetTarget(&target);
    clip->SetTime(0.5);
    // Weight 0.5 blends against the defaults (zero here): half the clip's value.
    mixer->SetInputWeight(0, 0.5f);
    graph->Evaluate(0.0);
    EXPECT_EQ(mixer->lastPath, 2);
    EXPECT_NEAR(target.result->values->m_FloatValues[0], 2.5f, 1e-5f);
    mixer->SetInputWeight(0, 1.0f);
    clip->SetTime(0.5);
    graph->Evaluate(0.0);
    EXPECT_EQ(mixer->lastPath, 1);
    EXPECT_NEAR(target.result->values->m_FloatValues[0], 5.0f, 1e-5f);
    mixer->SetInputWeight(0, 0.0f);
    graph->Evaluate(0.0);
    EXPECT_EQ(mixer->lastPath, 0);
    EXPECT_EQ(target.result->valuesMask->m_FloatValues[0], 0);
}

TEST_F(AnimationPlayables, ClipWithoutDataWritesDefaultsOnlyWhenNotWritingDefaults)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    bindings.defaults->m_FloatValues[0] = 7.0f;
    target.bindings = &bindings;
    AnimationClipPlayable* empty = Add<AnimationClipPlayable>();
    output->SetSourcePlayable(empty);
    output->SetTarget(&target);
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_FloatValues[0], 0); // writes nothing
    empty->state.writeDefaultValues = false;
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_FloatValues[0], 1);
    EXPECT_FLOAT_EQ(target.result->values->m_FloatValues[0], 7.0f);
}

TEST_F(AnimationPlayables, OutputBindsOnlyWithSourceAndTarget)
{
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    output->SetTarget(&target);
    EXPECT_TRUE(target.bound.empty());
    output->SetSourcePlayable(mixer);
    ASSERT_EQ(target.bound.size(), 1u);
    EXPECT_EQ(target.bound[0], output);
    output->SetSourceInputPort(0); // unbind then bind: still listed once
    EXPECT_EQ(target.bound.size(), 1u);
    output->SetTarget(nullptr);
    EXPECT_TRUE(target.bound.empty());
    output->SetTarget(&target);
    output->OnTargetDestroyed(&target);
    EXPECT_TRUE(target.bound.empty());
    EXPECT_EQ(output->GetTarget(), nullptr);
    // Phase buckets by update mode, outside play mode.
    dynamic_array<PlayableOutputPhaseCallback> list;
    output->CollectPhaseCallbacks(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].phase, 2);
    EXPECT_EQ(list[1].phase, 5);
    GetAnimationOutputCallbacks().isWorldPlaying = [] { return true; };
    target.updateMode = kAnimatorUpdateAnimatePhysics;
    output->SetTarget(&target);
    list.clear();
    output->CollectPhaseCallbacks(list);
    EXPECT_EQ(list[0].phase, 0);
    EXPECT_EQ(list[1].phase, 1);
    target.updateMode = kAnimatorUpdateUnscaledTime;
    list.clear();
    output->CollectPhaseCallbacks(list);
    EXPECT_EQ(list[0].phase, 3);
    EXPECT_EQ(list[1].phase, 4);
}

TEST_F(AnimationPlayables, ConnectingAnInputIsSeenByTheOutputUntilSnapshot)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    output->SetSourcePlayable(mixer);
    output->SetTarget(&target);
    mixer->SnapshotPoses(bindings.context, *CreateAnimationNodeOutput(bindings.context, target.allocator));
    EXPECT_FALSE(output->HaveConnectionsChanged());
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    Playable::Connect(clip, 0, mixer, -1);
    EXPECT_TRUE(mixer->inputsChanged);
    EXPECT_TRUE(output->HaveConnectionsChanged());
    output->OnSourceConnectionsChanged();
    EXPECT_EQ(target.connectionChecks, 1);
}

TEST_F(AnimationPlayables, PassThroughPlayableIsInvisibleToTheWalks)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    target.bindings = &bindings;
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    Playable* through = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    graph->AddPlayable(through);
    SetPlayablePassThrough(*through, true);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    through->SetInputCount(1);
    Playable::Connect(clip, 0, through, 0);
    Playable::Connect(through, 0, mixer, -1);
    EXPECT_EQ(mixer->GetAnimationInput(0), clip);
    dynamic_array<AnimationClipPlayable*> found;
    mixer->CollectClipPlayables(found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], clip);
    output->SetSourcePlayable(mixer);
    output->SetTarget(&target);
    clip->SetTime(0.5);
    graph->Evaluate(0.0);
    EXPECT_NEAR(target.result->values->m_FloatValues[0], 5.0f, 1e-5f);
}

TEST_F(AnimationPlayables, DirtyMarksTheRootUnlessThereIsNone)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>();
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    AnimationLayerMixerPlayable* root = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(clip, 0, mixer, -1);
    Playable::Connect(mixer, 0, root, -1);
    EXPECT_EQ(clip->FindTreeRoot(), root);
    root->subtreeDirty = false;
    clip->SetClip(a);
    EXPECT_TRUE(clip->memoryDirty);
    EXPECT_TRUE(root->subtreeDirty);

    // Two output connections: no root, nothing marked.
    AnimationMixerPlayable* other = Add<AnimationMixerPlayable>();
    mixer->SetOutputCount(2);
    Playable::Connect(mixer, 1, other, -1);
    root->subtreeDirty = false;
    EXPECT_EQ(mixer->FindTreeRoot(), nullptr);
    mixer->MarkDirty();
    EXPECT_FALSE(root->subtreeDirty);
}

// The Animator prepares a source again only when its flags ask (dirty or unallocated memory, a
// dirty subtree) and otherwise evaluates it by recursion: a connection that closes a cycle below a
// prepared tree, in any mixer kind, must make it ask, so that the preparation refuses the cycle.
TEST_F(AnimationPlayables, ACycleClosedAfterPreparationAsksForPreparationAgain)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    struct Row
    {
        const char* name;
        std::function<AnimationPlayable*()> make;
    };
    const Row rows[] = {
        {"mixer", [&] { return Add<AnimationMixerPlayable>(); }},
        {"layer mixer", [&] { return Add<AnimationLayerMixerPlayable>(); }},
        {"offset", [&] { return Add<AnimationOffsetPlayable>(); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // source <- first <- second, prepared; then second's input closes first <- second <- first.
        AnimationMixerPlayable* source = Add<AnimationMixerPlayable>();
        AnimationPlayable* first = row.make();
        AnimationPlayable* second = row.make();
        first->SetOutputCount(2);
        ASSERT_TRUE(Playable::Connect(first, 0, source, -1));
        ASSERT_TRUE(Playable::Connect(second, 0, first, -1));
        ASSERT_TRUE(PrepareAnimationTree(*source, bindings.context));
        ASSERT_FALSE(source->memoryDirty || source->subtreeDirty || !source->memoryAllocated);
        ASSERT_TRUE(Playable::Connect(first, 1, second, -1));
        EXPECT_TRUE(source->memoryDirty || source->subtreeDirty || !source->memoryAllocated);
        EXPECT_FALSE(PrepareAnimationTree(*source, bindings.context));
        // Still asking while the cycle stays.
        EXPECT_TRUE(source->memoryDirty || source->subtreeDirty || !source->memoryAllocated);
    }
}

TEST_F(AnimationPlayables, CycleBuiltByScriptsHasNoRootAndIsNotEvaluated)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    AnimationMixerPlayable* first = Add<AnimationMixerPlayable>();
    AnimationMixerPlayable* second = Add<AnimationMixerPlayable>();
    Playable::Connect(first, 0, second, -1);
    Playable::Connect(second, 0, first, -1);
    // Both walks end: no root, and the tree is refused instead of recursing for ever.
    EXPECT_EQ(first->FindTreeRoot(), nullptr);
    first->MarkDirty();
    EXPECT_FALSE(PrepareAnimationTree(*first, bindings.context));
    EXPECT_FALSE(first->memoryAllocated);
    // A cycle of pass-through playables ends the input walk as well.
    Playable* p = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    Playable* q = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    graph->AddPlayable(p);
    graph->AddPlayable(q);
    SetPlayablePassThrough(*p, true);
    SetPlayablePassThrough(*q, true);
    p->SetInputCount(1);
    q->SetInputCount(1);
    Playable::Connect(p, 0, q, 0);
    Playable::Connect(q, 0, p, 0);
    AnimationMixerPlayable* third = Add<AnimationMixerPlayable>();
    third->SetInputCount(1);
    third->connections->inputs[0].playable = p; // the walk only follows input links
    EXPECT_EQ(third->GetAnimationInput(0), nullptr);
    third->connections->inputs[0].playable = nullptr;
}

TEST_F(AnimationPlayables, LayerMixerRecordsAndOffsetRotation)
{
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    layers->SetInputCount(2);
    ASSERT_EQ(layers->GetLayerRecordCount(), 2);
    const AnimationLayerRecord* record = layers->GetLayerRecord(1);
    EXPECT_EQ(record->humanMask.word0, 0xFFFFFFFFu);
    EXPECT_EQ(record->humanMask.word2, 63u);
    EXPECT_EQ(record->skeletonMask, nullptr);
    layers->SetLayerAdditive(1, true);
    EXPECT_TRUE(layers->IsLayerAdditive(1));
    layers->SetLayerAdditive(5, true);
    EXPECT_FALSE(layers->IsLayerAdditive(5));
    EXPECT_FALSE(layers->IsLayerAdditive(-1));
    layers->SetInputWeight(1, 0.4f);
    EXPECT_FLOAT_EQ(layers->GetLayerRecord(1)->weight, 0.4f);
    layers->SetLayerMasks(7, kinemo::HumanPoseMask{}, nullptr); // beyond the layers: ignored
    EXPECT_EQ(layers->GetLayerRecordCount(), 2);
    EXPECT_EQ(layers->GetLayerRecord(7), nullptr);

    AnimationOffsetPlayable* offset = Add<AnimationOffsetPlayable>();
    EXPECT_NE(offset->flags & kPlayablePropagateSetTime, 0u);
    offset->SetRotation(kinemo::math::float4{0, 0, 0, 0});
    const kinemo::math::float4 identity = offset->GetRotation();
    EXPECT_EQ(identity.w, 1.0f);
    EXPECT_EQ(identity.x, 0.0f);
    offset->SetRotation(kinemo::math::float4{0, 0, 0, 2});
    EXPECT_FLOAT_EQ(offset->GetRotation().w, 1.0f);
}

TEST_F(AnimationPlayables, SkeletonMaskedLayerBlendsOnlyItsTransforms)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    Bindings bindings({a, b});
    target.bindings = &bindings;
    AnimationClipPlayable* base = Add<AnimationClipPlayable>(a);
    AnimationClipPlayable* over = Add<AnimationClipPlayable>(b);
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(base, 0, layers, -1);
    Playable::Connect(over, 0, layers, -1);
    layers->SetInputWeight(0, 1.0f);
    layers->SetInputWeight(1, 0.5f);
    // Layer 1's mask leaves kPath's transforms out: only its float blends.
    kinemo::skeleton::SkeletonMaskElement element;
    element.m_PathHash = 0x999u;
    element.m_Weight = 1.0f;
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::SkeletonMask* mask = kinemo::skeleton::CreateSkeletonMask(1, &element, allocator);
    layers->SetLayerMasks(1, kinemo::HumanPoseMask{0xFFFFFFFFu, 0xFFFFFFFFu, 63u}, mask);
    kinemo::skeleton::DestroySkeletonMask(mask, allocator);
    output->SetSourcePlayable(layers);
    output->SetTarget(&target);
    bindings.context.avatarRootPathHash = 0x999u;
    ASSERT_TRUE(PrepareAnimationTree(*layers, bindings.context));
    EXPECT_TRUE(layers->GetLayerBlendsHumanPose(0));
    EXPECT_TRUE(layers->GetLayerBlendsHumanPose(1)); // the mask keeps the avatar root
    bindings.context.avatarRootPathHash = 0x777u;
    layers->MarkDirty();
    ASSERT_TRUE(PrepareAnimationTree(*layers, bindings.context));
    EXPECT_FALSE(layers->GetLayerBlendsHumanPose(1));
    base->SetTime(0.5);
    over->SetTime(0.5);
    graph->Evaluate(0.0);
    const kinemo::ValueArray& v = *target.result->values;
    EXPECT_NEAR(v.m_PositionValues[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(v.m_FloatValues[0], 0.5f * 5.0f + 0.5f * 0.0f, 1e-5f);
    // Additive: the layer's value is added with its weight.
    layers->SetLayerAdditive(1, true);
    base->SetTime(0.5);
    over->SetTime(0.25);
    graph->Evaluate(0.0);
    EXPECT_NEAR(target.result->values->m_FloatValues[0], 5.0f + 0.5f * 2.5f, 1e-5f);
}

// ---- the controller playable ----------------------------------------------------------------

class ControllerPlayable : public AnimationPlayables
{
protected:
    ControllerPlayable()
    {
        const float idle0[4] = {0, 1, 0, 1}, idle1[4] = {0, 1, 0, 1};
        const float spin0[4] = {0, 3, 0, 3}, spin1[4] = {0, 3, 0, 3};
        idle = Clip("SampleIdle", idle0, idle1, true);
        spin = Clip("SampleSpin", spin0, spin1, true);
        controller = static_cast<AnimatorController*>(
            Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(samplecontent::BuildSampleController(*controller, idle->GetInstanceID(), spin->GetInstanceID()));
        controller->PostLoad(0);
        playable = Add<AnimatorControllerPlayable>();
    }
    ~ControllerPlayable() override
    {
        DestroyDirectorManager();
        DestroyObjectFromInstanceID(controller->GetInstanceID());
    }
    uint32_t CurrentState()
    {
        AnimatorStateInfo info;
        return playable->GetAnimatorStateInfo(0, 0, info) ? info.nameID : 0u;
    }

    AnimationClip* idle = nullptr;
    AnimationClip* spin = nullptr;
    AnimatorController* controller = nullptr;
    AnimatorControllerPlayable* playable = nullptr;
};

TEST_F(ControllerPlayable, SampleControllerReachesSpinAfterToggleAndFollowsSpeed)
{
    playable->SetController(controller);
    ASSERT_TRUE(playable->IsValid());
    Bindings bindings(controller->GetAnimationSetBindings());
    target.bindings = &bindings;
    output->SetSourcePlayable(playable);
    output->SetTarget(&target);
    const uint32_t speed = Hash(samplecontent::kSampleSpeedParameter);
    const uint32_t toggle = Hash(samplecontent::kSampleToggleTrigger);
    const uint32_t idleState = Hash("Idle"), spinState = Hash("Spin");
    EXPECT_EQ(playable->SetFloat(speed, 0.75f), kParameterDone);
    int spinFrame = -1, backFrame = -1;
    float spinValue = 0.0f;
    dynamic_array<AnimatorClipInfo> spinClips;
    for (int frame = 0; frame < 120; ++frame)
    {
        if (frame == 10)
        {
            EXPECT_EQ(CurrentState(), idleState);
            EXPECT_EQ(playable->SetTrigger(toggle), kParameterDone);
        }
        graph->Evaluate(1.0 / 60.0);
        if (spinFrame < 0 && CurrentState() == spinState && !playable->IsInTransition(0))
        {
            spinFrame = frame;
            spinValue = target.result->values->m_FloatValues[0];
            playable->GetAnimatorClipInfo(0, true, spinClips);
            bool toggled = true;
            playable->GetBool(toggle, toggled);
            EXPECT_FALSE(toggled); // consumed by the transition
        }
        if (spinFrame >= 0 && backFrame < 0 && CurrentState() == idleState)
            backFrame = frame;
    }
    ASSERT_GT(spinFrame, 10);
    EXPECT_LT(spinFrame, 40);
    // Spin's 1D tree at Speed 0.75: a quarter of SampleIdle (1) and three quarters of SampleSpin (3).
    EXPECT_NEAR(spinValue, 0.25f * 1.0f + 0.75f * 3.0f, 1e-4f);
    ASSERT_EQ(spinClips.size(), 2u);
    EXPECT_EQ(spinClips[0].clipInstanceID, idle->GetInstanceID());
    EXPECT_NEAR(spinClips[0].weight, 0.25f, 1e-5f);
    EXPECT_NEAR(spinClips[1].weight, 0.75f, 1e-5f);
    // Spin leaves at its exit time for Idle.
    EXPECT_GT(backFrame, spinFrame);
    EXPECT_EQ(target.evaluations, 120);
}

// Multi-threaded controllers: each graph's step and passes run on a worker of their own, sharing
// only the controller asset, its clips and the bindings.
TEST_F(ControllerPlayable, GraphsOfOneControllerEvaluateOnWorkers)
{
    controller->SetMultiThreadedStateMachine(true);
    Bindings bindings(controller->GetAnimationSetBindings());
    const uint32_t toggle = Hash(samplecontent::kSampleToggleTrigger);
    const int kGraphs = 4;
    std::vector<PlayableGraph*> graphs;
    std::vector<AnimatorControllerPlayable*> playables;
    std::vector<AnimationNodeOutput*> results;
    for (int g = 0; g < kGraphs; ++g)
    {
        graphs.push_back(PlayableGraph::Create(*GetDirectorManagerPtr()));
        AnimatorControllerPlayable* p = CreateAnimationPlayable<AnimatorControllerPlayable>(graphs.back());
        p->SetController(controller);
        EXPECT_TRUE(p->CanRunOnWorkerThread());
        ASSERT_TRUE(PrepareAnimationTree(*p, bindings.context));
        p->SetTrigger(toggle);
        playables.push_back(p);
        results.push_back(CreateAnimationNodeOutput(bindings.context, target.allocator));
    }
    std::vector<std::thread> workers;
    for (int g = 0; g < kGraphs; ++g)
        workers.emplace_back([&, g] {
            for (int frame = 0; frame < 60; ++frame)
            {
                playables[size_t(g)]->StepStateMachines(1.0f / 60.0f);
                PrepareAnimationTree(*playables[size_t(g)], bindings.context);
                AnimationEvalInput input;
                EvaluateAnimationTree(*playables[size_t(g)], bindings.context, input, *results[size_t(g)]);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (int g = 0; g < kGraphs; ++g)
    {
        AnimatorStateInfo info;
        ASSERT_TRUE(playables[size_t(g)]->GetAnimatorStateInfo(0, 0, info));
        EXPECT_EQ(info.nameID, Hash("Spin"));
        EXPECT_FLOAT_EQ(results[size_t(g)]->values->m_FloatValues[0], results[0]->values->m_FloatValues[0]);
    }
    for (AnimationNodeOutput* result : results)
        DestroyAnimationNodeOutput(result, target.allocator);
}

// A parameter an Animator binding animates follows the clip curve and refuses script writes.
TEST_F(ControllerPlayable, CurveDrivenParameterTakesTheSampledValue)
{
    playable->SetController(controller);
    Bindings bindings(controller->GetAnimationSetBindings());
    const uint32_t speed = Hash(samplecontent::kSampleSpeedParameter);
    // The clips' float curve stands for the Animator's "Speed" binding.
    AnimationGenericBindingEntry binding;
    binding.classID = kBindingAnimatorClassID;
    binding.attribute = speed;
    binding.floatIndex = 0;
    bindings.context.genericBindings = &binding;
    bindings.context.genericBindingCount = 1;
    EXPECT_EQ(playable->IsParameterControlledByCurve(speed), kParameterDone); // no memory yet
    target.bindings = &bindings;
    output->SetSourcePlayable(playable);
    output->SetTarget(&target);
    graph->Evaluate(1.0 / 60.0);
    EXPECT_EQ(playable->IsParameterControlledByCurve(speed), kParameterControlledByCurve);
    EXPECT_EQ(playable->SetFloat(speed, 0.3f), kParameterControlledByCurve);
    float value = 0.0f;
    EXPECT_EQ(playable->GetFloat(speed, value), kParameterDone);
    EXPECT_FLOAT_EQ(value, 1.0f); // Idle plays SampleIdle, whose float is 1
}

TEST_F(ControllerPlayable, PassBeforeTheGraphGoesStepsNothing)
{
    playable->SetController(controller);
    AnimatorStateInfo before, after;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, before));
    EvaluationFrame frame;
    frame.delta = 0.5;
    frame.kind = kEvaluateGraphDestruction;
    playable->PrepareFrame(frame);
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, after));
    EXPECT_FLOAT_EQ(after.normalizedTime, before.normalizedTime);
    frame.kind = kEvaluateFrameUpdate;
    playable->PrepareFrame(frame);
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, after));
    EXPECT_GT(after.normalizedTime, before.normalizedTime);
}

TEST_F(ControllerPlayable, OneLayerBuildsTheInternalTree)
{
    playable->SetController(controller);
    ASSERT_EQ(playable->GetInputCount(), 1);
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    ASSERT_EQ(playable->GetInputPlayable(0), layers);
    ASSERT_EQ(layers->GetInputCount(), 1);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    ASSERT_EQ(layers->GetInputPlayable(0), root);
    ASSERT_EQ(root->GetInputCount(), 3);
    EXPECT_EQ(root->poseInput, 2);
    EXPECT_NE(dynamic_cast<AnimationPosePlayable*>(root->GetInputPlayable(2)), nullptr);
    for (int32_t role = 0; role < 2; ++role)
    {
        Playable* mixer = root->GetInputPlayable(role);
        ASSERT_EQ(mixer->GetInputCount(), 3) << role; // two leaves in Spin's tree, then the pose
        EXPECT_NE(dynamic_cast<AnimationClipPlayable*>(mixer->GetInputPlayable(0)), nullptr);
        EXPECT_NE(dynamic_cast<AnimationPosePlayable*>(mixer->GetInputPlayable(2)), nullptr);
        EXPECT_EQ(mixer->restrictions, kInternalPlayableRestrictions);
    }
    EXPECT_EQ(playable->restrictions, kControllerPlayableRestrictions);
    EXPECT_FLOAT_EQ(layers->GetInputWeight(0), 1.0f);
    // Layer 0 stays at full weight whatever its stored weight.
    playable->SetLayerWeight(0, 0.2f);
    playable->StepStateMachines(0.1f);
    EXPECT_FLOAT_EQ(layers->GetInputWeight(0), 1.0f);
    // Idle plays SampleIdle in the current state's mixer.
    AnimationClipPlayable* first = dynamic_cast<AnimationClipPlayable*>(root->GetInputPlayable(0)->GetInputPlayable(0));
    EXPECT_EQ(first->GetAnimationClip(), idle);
    dynamic_array<AnimatorControllerPlayable*> controllers;
    layers->CollectControllerPlayables(controllers);
    EXPECT_TRUE(controllers.empty());
    playable->CollectControllerPlayables(controllers);
    ASSERT_EQ(controllers.size(), 1u);
    // Clearing the controller tears the tree down.
    playable->SetController(nullptr);
    EXPECT_FALSE(playable->IsValid());
    EXPECT_EQ(playable->GetLayerMixer(), nullptr);
}

TEST_F(ControllerPlayable, ParameterResultCodes)
{
    const uint32_t speed = Hash(samplecontent::kSampleSpeedParameter);
    const uint32_t toggle = Hash(samplecontent::kSampleToggleTrigger);
    float f = 5.0f;
    EXPECT_EQ(playable->GetFloat(speed, f), kParameterNotInitialized);
    EXPECT_EQ(f, 0.0f);
    EXPECT_FLOAT_EQ(playable->GetLayerWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(playable->GetLayerWeight(1), 0.0f);
    EXPECT_EQ(playable->GetLayerCount(), 0);
    playable->SetController(controller);
    struct Case
    {
        int32_t code;
        int32_t expected;
    };
    int32_t i = 0;
    bool b = false;
    const Case cases[] = {
        {playable->SetFloat(speed, 0.5f), kParameterDone},
        {playable->SetInteger(speed, 3), kParameterWrongType},
        {playable->SetFloat(toggle, 1.0f), kParameterWrongType},
        {playable->SetFloat(0x1234u, 1.0f), kParameterNotFound},
        {playable->GetInteger(speed, i), kParameterWrongType},
        {playable->SetTrigger(toggle), kParameterDone},
        {playable->GetBool(toggle, b), kParameterDone},
        {playable->IsParameterControlledByCurve(speed), kParameterDone},
        {playable->IsParameterControlledByCurve(0x1234u), kParameterNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, c.expected) << &c - cases;
    EXPECT_TRUE(b);
    EXPECT_EQ(playable->GetFloat(speed, f), kParameterDone);
    EXPECT_FLOAT_EQ(f, 0.5f);
    const dynamic_array<AnimatorControllerParameter> parameters = playable->GetParametersArray();
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_STREQ(parameters[0].name.c_str(), "Speed");
    EXPECT_EQ(parameters[1].type, int32_t(kinemo::kTriggerType));
    EXPECT_STREQ(playable->GetLayerName(0).c_str(), "");
    EXPECT_EQ(playable->GetLayerIndex("Base Layer"), -1);
}

TEST_F(ControllerPlayable, InvalidControllerAndLayerMessages)
{
    AnimatorController* empty = static_cast<AnimatorController*>(
        Object::Produce(TypeOf<AnimatorController>(), 0, kMemBaseObject, kCreateObjectDefault));
    empty->SetName("Empty");
    {
        cliptest::LogCapture log;
        playable->SetController(empty);
        EXPECT_EQ(log.Count("The Animator Controller (Empty) you have used is not valid. Animations will not play"),
                  1);
        EXPECT_FALSE(playable->IsValid());
        EXPECT_FALSE(playable->CheckLayerIndex(0));
        EXPECT_TRUE(log.Entries().size() == 1u); // silent when not valid
    }
    playable->SetController(controller);
    cliptest::LogCapture log;
    EXPECT_FALSE(playable->CheckLayerIndex(3));
    EXPECT_EQ(log.Count("Invalid Layer Index '3'"), 1);
    AnimatorStateInfo info;
    EXPECT_FALSE(playable->GetAnimatorStateInfo(0, 1, info)); // no transition
    EXPECT_FALSE(playable->GetAnimatorStateInfo(0, 4, info));
    EXPECT_TRUE(playable->GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(info.nameID, Hash("Idle"));
    EXPECT_EQ(info.loop, 1u);
    playable->Play(0x777u, -1, 0.0f);
    EXPECT_EQ(log.Count("Animator.GotoState: State could not be found"), 1);
    EXPECT_EQ(log.Count("Invalid Layer Index '-1'"), 1);
    EXPECT_TRUE(playable->HasState(0, Hash("Spin")));
    EXPECT_FALSE(playable->HasState(0, 0x777u));
    EXPECT_FALSE(playable->HasState(7, Hash("Spin")));
    playable->ReportParameterError(kParameterWrongType | kParameterNotFound, 5u);
    EXPECT_EQ(log.Count("Parameter type 'Hash 5' does not match."), 1);
    EXPECT_EQ(log.Count("Parameter 'Hash 5' does not exist."), 1);
    DestroyObjectFromInstanceID(empty->GetInstanceID());
}

TEST_F(ControllerPlayable, PlayRequestsReachTheStateMachine)
{
    playable->SetController(controller);
    const uint32_t idleState = Hash("Idle"), spinState = Hash("Spin");
    // The current state with unspecified time, not in transition: nothing requested.
    playable->Play(idleState, 0, -std::numeric_limits<float>::infinity());
    playable->StepStateMachines(0.1f);
    EXPECT_EQ(CurrentState(), idleState);
    EXPECT_FALSE(playable->IsInTransition(0));
    playable->Play(spinState, -1, 0.0f);
    playable->StepStateMachines(0.1f);
    playable->StepStateMachines(0.1f);
    EXPECT_EQ(CurrentState(), spinState);
    // Spin's only transition waits for its exit time: a trigger no transition consumes stays set.
    const uint32_t toggle = Hash(samplecontent::kSampleToggleTrigger);
    playable->SetTrigger(toggle);
    playable->StepStateMachines(0.1f);
    bool toggled = false;
    EXPECT_EQ(playable->GetBool(toggle, toggled), kParameterDone);
    EXPECT_TRUE(toggled);
    playable->ResetTrigger(toggle);
    playable->CrossFade(idleState, 0.5f, 0, 0.0f);
    playable->StepStateMachines(0.1f);
    EXPECT_TRUE(playable->IsInTransition(0));
    AnimatorTransitionInfo transition;
    EXPECT_TRUE(playable->GetAnimatorTransitionInfo(0, transition));
    EXPECT_TRUE(transition.anyState);
    AnimatorStateInfo next;
    EXPECT_TRUE(playable->GetAnimatorStateInfo(0, 1, next));
    EXPECT_EQ(next.nameID, idleState);
}

TEST_F(AnimationPlayables, ClipEventsCarryWrappedTimesAndWeights)
{
    AnimationClip* a = Clip("A", kA0, kA1, true);
    AnimationEvent event;
    event.time = 0.5f;
    a->AddEvent(event);
    Bindings bindings({a});
    target.bindings = &bindings;
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    Playable::Connect(clip, 0, mixer, -1);
    mixer->SetInputWeight(0, 0.5f);
    output->SetSourcePlayable(mixer);
    output->SetTarget(&target);
    dynamic_array<AnimationClipEventRecord> events;
    mixer->CollectClipEvents(events, 1.0f);
    EXPECT_TRUE(events.empty()); // no frame stepped yet
    graph->Evaluate(1.25); // first frame: the loop wraps, the start is nudged back
    mixer->CollectClipEvents(events, 1.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(clip->eventState, 1);
    EXPECT_NEAR(events[0].time, 1.25f, 1e-5f); // one loop further than the previous time's
    EXPECT_NEAR(events[0].previousTime, -0.000001f, 1e-7f);
    EXPECT_FLOAT_EQ(events[0].weight, 0.5f);
    EXPECT_EQ(events[0].clipInstanceID, a->GetInstanceID());
    events.clear();
    graph->Evaluate(0.25);
    EXPECT_EQ(clip->eventState, 2);
    mixer->CollectClipEvents(events, 1.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].previousTime, 0.25f, 1e-5f);
    EXPECT_NEAR(events[0].time, 0.5f, 1e-5f);
    // A clip of length 0 takes 1 as its length: no division by zero.
    const_cast<kinemo::ClipMuscleConstant*>(clip->GetMemory().constant)->m_StopTime = 0.0f;
    events.clear();
    graph->Evaluate(0.25);
    mixer->CollectClipEvents(events, 1.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::isfinite(events[0].time));
    EXPECT_TRUE(std::isfinite(events[0].previousTime));
}

// Writes a root transform into the motion record as a clip with root motion would.
class RootWriter : public AnimationPlayable
{
public:
    void EvaluatePose(const AnimationBindingContext&, AnimationEvalInput& input, AnimationNodeOutput& output) override
    {
        sawMotionToDelta = input.motionToDelta;
        output.motionFlag = written ? 1 : 0;
        output.motion->rootX = root;
        output.motion->velocity = kinemo::math::float4{2, 1, 1, 0};
        output.motion->deltaTime = 0.5f;
    }
    kinemo::math::xform root = kinemo::math::IdentityXform();
    bool written = true;
    bool sawMotionToDelta = false;
};

TEST_F(AnimationPlayables, MotionToDeltaTurnsRootPositionsIntoSteps)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    bindings.context.writesGenericRootMotion = true;
    RootWriter* writer = Add<RootWriter>();
    AnimationMotionXToDeltaPlayable* delta = Add<AnimationMotionXToDeltaPlayable>();
    Playable::Connect(writer, 0, delta, -1);
    EXPECT_TRUE(delta->ContainsMotionToDelta());
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    Playable::Connect(delta, 0, mixer, -1);
    EXPECT_TRUE(mixer->ContainsMotionToDelta());
    AnimationNodeOutput* out = CreateAnimationNodeOutput(bindings.context, target.allocator);
    ASSERT_NE(out->motion, nullptr);
    AnimationEvalInput input;
    writer->root.t = kinemo::math::float3{1, 0, 0, 0};
    delta->EvaluatePose(bindings.context, input, *out);
    EXPECT_TRUE(writer->sawMotionToDelta);
    EXPECT_FLOAT_EQ(out->motion->rootX.t.x, 1.0f); // first written frame: nothing to subtract yet
    // A quarter turn about y, then one unit along world x: in the previous frame that is -z.
    const float h = std::sqrt(0.5f);
    writer->root.q = kinemo::math::float4{0, h, 0, h};
    delta->EvaluatePose(bindings.context, input, *out);
    writer->root.t = kinemo::math::float3{2, 0, 0, 0};
    delta->EvaluatePose(bindings.context, input, *out);
    EXPECT_NEAR(out->motion->rootX.t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out->motion->rootX.t.z, 1.0f, 1e-5f);
    EXPECT_NEAR(out->motion->rootX.q.w, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out->motion->rootX.s.x, 1.0f);
    // Without gravity the velocities are scaled by the record's first value, its delta time.
    EXPECT_FLOAT_EQ(out->motion->velocity.y, 0.5f);
    EXPECT_FLOAT_EQ(out->motion->velocity.x, 1.0f);
    // A frame without motion starts over.
    writer->written = false;
    delta->EvaluatePose(bindings.context, input, *out);
    EXPECT_FALSE(delta->hadMotion);
    DestroyAnimationNodeOutput(out, target.allocator);
}

// Writes one position value (slot 0) and the float in its motion pass, as a pose playable does.
class MotionValueWriter : public AnimationPlayable
{
public:
    void EvaluateMotion(const AnimationBindingContext&, AnimationEvalInput&, AnimationNodeOutput& output) override
    {
        output.values->m_PositionValues[0] = kinemo::math::float3{x, 0, 0, 0};
        output.valuesMask->m_PositionValues[0] = 1;
        output.values->m_FloatValues[0] = x;
        output.valuesMask->m_FloatValues[0] = 1;
        if (output.motion != nullptr)
            output.motion->rootX.t = kinemo::math::float3{0, x, 0, 0};
    }
    float x = 0.0f;
};

TEST_F(AnimationPlayables, MixerMotionPassBlendsRootAndTransformValues)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    bindings.context.writesGenericRootMotion = true;
    bindings.context.rootPositionIndex = 0;
    MotionValueWriter* first = Add<MotionValueWriter>();
    MotionValueWriter* second = Add<MotionValueWriter>();
    first->x = 2.0f;
    second->x = 6.0f;
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    Playable::Connect(first, 0, mixer, -1);
    Playable::Connect(second, 0, mixer, -1);
    mixer->SetInputWeight(0, 0.25f);
    mixer->SetInputWeight(1, 0.75f);
    mixer->AllocateEvaluationMemory(bindings.context);
    AnimationNodeOutput* out = CreateAnimationNodeOutput(bindings.context, target.allocator);
    ASSERT_NE(out->motion, nullptr);

    // Writing transform values: every value blends, the motion record too.
    AnimationEvalInput input;
    mixer->EvaluateMotion(bindings.context, input, *out);
    EXPECT_NEAR(out->values->m_PositionValues[0].x, 5.0f, 1e-5f);
    EXPECT_EQ(out->valuesMask->m_PositionValues[0], 1);
    EXPECT_NEAR(out->values->m_FloatValues[0], 5.0f, 1e-5f);
    EXPECT_NEAR(out->motion->rootX.t.y, 5.0f, 1e-5f);

    // Root values only: the root position blends, the float is left alone.
    out->values->m_FloatValues[0] = -1.0f;
    out->valuesMask->m_FloatValues[0] = 0;
    input.writeTransformValues = false;
    first->x = 4.0f;
    mixer->EvaluateMotion(bindings.context, input, *out);
    EXPECT_NEAR(out->values->m_PositionValues[0].x, 5.5f, 1e-5f);
    EXPECT_EQ(out->valuesMask->m_PositionValues[0], 1);
    EXPECT_FLOAT_EQ(out->values->m_FloatValues[0], -1.0f);
    EXPECT_EQ(out->valuesMask->m_FloatValues[0], 0);
    DestroyAnimationNodeOutput(out, target.allocator);
    mixer->ReleaseEvaluationMemory();
}

TEST_F(AnimationPlayables, LayerMixerMotionPassBlendsValuesLayerOverLayer)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    Bindings bindings({a});
    bindings.context.writesGenericRootMotion = true;
    bindings.context.rootPositionIndex = 0;
    MotionValueWriter* base = Add<MotionValueWriter>();
    MotionValueWriter* over = Add<MotionValueWriter>();
    base->x = 2.0f;
    over->x = 6.0f;
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(base, 0, layers, -1);
    Playable::Connect(over, 0, layers, -1);
    layers->SetInputWeight(0, 1.0f);
    layers->SetInputWeight(1, 0.5f);
    layers->AllocateEvaluationMemory(bindings.context);
    AnimationNodeOutput* out = CreateAnimationNodeOutput(bindings.context, target.allocator);
    AnimationEvalInput input;
    layers->EvaluateMotion(bindings.context, input, *out);
    EXPECT_NEAR(out->values->m_PositionValues[0].x, 4.0f, 1e-5f);
    EXPECT_NEAR(out->values->m_FloatValues[0], 4.0f, 1e-5f);
    EXPECT_EQ(out->valuesMask->m_FloatValues[0], 1);
    EXPECT_NEAR(out->motion->rootX.t.y, 4.0f, 1e-5f);
    // Root values only: the float stays as it was.
    out->values->m_FloatValues[0] = -1.0f;
    out->valuesMask->m_FloatValues[0] = 0;
    input.writeTransformValues = false;
    over->x = 10.0f;
    layers->EvaluateMotion(bindings.context, input, *out);
    EXPECT_NEAR(out->values->m_PositionValues[0].x, 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out->values->m_FloatValues[0], -1.0f);
    EXPECT_EQ(out->valuesMask->m_FloatValues[0], 0);
    DestroyAnimationNodeOutput(out, target.allocator);
    layers->ReleaseEvaluationMemory();
}

TEST_F(AnimationPlayables, LayerMasksComeFromAnAvatarMask)
{
    AvatarMask* mask = static_cast<AvatarMask*>(
        Object::Produce(TypeOf<AvatarMask>(), 0, kMemBaseObject, kCreateObjectDefault));
    TransformMaskElement element;
    element.m_Path = "Body/Spinner";
    element.m_Weight = 1.0f;
    mask->GetElements().push_back(element);
    mask->GetMask()[0] = 0; // the first body part off
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    layers->SetInputCount(1);
    layers->SetLayerMaskFromAvatarMask(3, *mask); // beyond the layers: nothing
    EXPECT_EQ(layers->GetLayerRecord(0)->skeletonMask, nullptr);
    layers->SetLayerMaskFromAvatarMask(0, *mask);
    const AnimationLayerRecord* record = layers->GetLayerRecord(0);
    ASSERT_NE(record->skeletonMask, nullptr);
    ASSERT_EQ(record->skeletonMask->m_Count, 1u);
    EXPECT_EQ(record->skeletonMask->m_Data[0].m_PathHash, Hash("Body/Spinner"));
    EXPECT_EQ(record->humanMask.word0, mask->ToHumanPoseMask().word0);
    EXPECT_NE(record->humanMask.word0, 0xFFFFFFFFu);
    EXPECT_TRUE(layers->memoryDirty);
    // Replacing the mask frees the old copy (the sanitizer build sees a leak otherwise).
    layers->SetLayerMaskFromAvatarMask(0, *mask);
    DestroyObjectFromInstanceID(mask->GetInstanceID());
}

int gRetained = 0;
TEST_F(AnimationPlayables, AssetReferenceIsCountedWhileHeld)
{
    GetAnimationAssetReferenceHooks().retain = [](int32_t) { ++gRetained; };
    GetAnimationAssetReferenceHooks().release = [](int32_t) { --gRetained; };
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    EXPECT_EQ(clip->GetAssetReference(), a->GetInstanceID());
    EXPECT_EQ(gRetained, 1);
    clip->SetAssetReference(b->GetInstanceID()); // the old one goes
    EXPECT_EQ(gRetained, 1);
    graph->DestroyPlayable(clip->GetHandle());
    graph->ProcessPendingDestroys();
    EXPECT_EQ(gRetained, 0);
    GetAnimationAssetReferenceHooks() = AnimationAssetReferenceHooks();
}

// ---- shortcuts of the frame's walks: each gives what the general path gives ---------------

TEST_F(AnimationPlayables, MixerWithOneFullWeightInputAmongOthersGoesStraightThroughIt)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    Bindings bindings({a, b});
    target.bindings = &bindings;
    AnimationClipPlayable* clipA = Add<AnimationClipPlayable>(a);
    AnimationClipPlayable* clipB = Add<AnimationClipPlayable>(b);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    Playable::Connect(clipA, 0, mixer, -1);
    Playable::Connect(clipB, 0, mixer, -1);
    mixer->SetInputCount(3); // an empty third input, as a state mixer's defaults input can be
    output->SetSourcePlayable(mixer);
    output->SetTarget(&target);
    struct Case
    {
        float w0, w1, w2;
        int32_t path;
        float value; // the float at t = 0.5
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1, 0.0f},  // B alone, straight through
        {1.0f, 0.0f, 0.0f, 1, 5.0f},  // A alone
        {0.0f, 0.0f, 1.0f, 0, 0.0f},  // the only weighted input is empty: nothing
        {0.5f, 0.0f, 0.0f, 2, 2.5f},  // one input below full weight blends against the defaults
        {0.5f, 0.5f, 0.0f, 2, 2.5f},  // two inputs blend
        {1.0f, 1.0f, 0.0f, 2, 5.0f},  // two at full weight: their weighted sum (5 + 0)
        {0.0f, 1.0f, 1.0f, 1, 0.0f},  // the weighted empty input drops out: B straight through
    };
    for (const Case& c : cases)
    {
        mixer->SetInputWeight(0, c.w0);
        mixer->SetInputWeight(1, c.w1);
        mixer->SetInputWeight(2, c.w2);
        clipA->SetTime(0.5);
        clipB->SetTime(0.5);
        graph->Evaluate(0.0);
        EXPECT_EQ(mixer->lastPath, c.path) << c.w0 << " " << c.w1 << " " << c.w2;
        if (c.path == 0)
            EXPECT_EQ(target.result->valuesMask->m_FloatValues[0], 0);
        else
            EXPECT_NEAR(target.result->values->m_FloatValues[0], c.value, 1e-5f) << c.w0 << " " << c.w1;
    }
}

TEST_F(AnimationPlayables, LayerMaskAddedOrRemovedLaterIsAppliedOnTheNextPass)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    Bindings bindings({a, b});
    target.bindings = &bindings;
    AnimationClipPlayable* base = Add<AnimationClipPlayable>(a);
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(base, 0, layers, -1);
    layers->SetInputWeight(0, 1.0f);
    output->SetSourcePlayable(layers);
    output->SetTarget(&target);
    base->SetTime(0.5);
    graph->Evaluate(0.0);
    // No mask: the layer keeps everything.
    EXPECT_EQ(target.result->valuesMask->m_PositionValues[0], 1);
    EXPECT_NEAR(target.result->values->m_PositionValues[0].y, 1.0f, 1e-5f);
    // A mask without kPath set after the first pass drops its transforms from the single layer.
    kinemo::skeleton::SkeletonMaskElement element;
    element.m_PathHash = 0x999u;
    element.m_Weight = 1.0f;
    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::skeleton::SkeletonMask* mask = kinemo::skeleton::CreateSkeletonMask(1, &element, allocator);
    const kinemo::HumanPoseMask everything{0xFFFFFFFFu, 0xFFFFFFFFu, 63u};
    layers->SetLayerMasks(0, everything, mask);
    base->SetTime(0.5);
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_PositionValues[0], 0);
    EXPECT_EQ(target.result->valuesMask->m_FloatValues[0], 1);
    // A mask naming kPath keeps everything again, as does no mask.
    element.m_PathHash = kPath;
    kinemo::skeleton::SkeletonMask* keeping = kinemo::skeleton::CreateSkeletonMask(1, &element, allocator);
    layers->SetLayerMasks(0, everything, keeping);
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_PositionValues[0], 1);
    layers->SetLayerMasks(0, everything, mask);
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_PositionValues[0], 0);
    layers->SetLayerMasks(0, everything, nullptr);
    graph->Evaluate(0.0);
    EXPECT_EQ(target.result->valuesMask->m_PositionValues[0], 1);
    kinemo::skeleton::DestroySkeletonMask(keeping, allocator);
    kinemo::skeleton::DestroySkeletonMask(mask, allocator);
}

TEST_F(AnimationPlayables, LayerAtWeightZeroThenRisingBlendsAsIfItHadAlwaysRun)
{
    AnimationClip* a = Clip("A", kA0, kA1);
    AnimationClip* b = Clip("B", kB0, kB1);
    Bindings bindings({a, b});
    target.bindings = &bindings;
    AnimationClipPlayable* base = Add<AnimationClipPlayable>(a);
    AnimationClipPlayable* over = Add<AnimationClipPlayable>(b);
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    Playable::Connect(base, 0, layers, -1);
    Playable::Connect(over, 0, layers, -1);
    layers->SetInputWeight(0, 1.0f);
    layers->SetInputWeight(1, 0.0f);
    output->SetSourcePlayable(layers);
    output->SetTarget(&target);
    for (int frame = 0; frame < 3; ++frame)
    {
        base->SetTime(0.5);
        over->SetTime(0.25);
        graph->Evaluate(0.0);
        EXPECT_NEAR(target.result->values->m_FloatValues[0], 5.0f, 1e-5f); // layer 1 adds nothing
    }
    for (float w : {0.25f, 1.0f})
    {
        layers->SetInputWeight(1, w);
        base->SetTime(0.5);
        over->SetTime(0.25);
        graph->Evaluate(0.0);
        const float fb = kB0[3] + 0.25f * (kB1[3] - kB0[3]);
        EXPECT_NEAR(target.result->values->m_FloatValues[0], 5.0f * (1.0f - w) + fb * w, 1e-5f) << w;
        const float pb = kB0[0] + 0.25f * (kB1[0] - kB0[0]);
        EXPECT_NEAR(target.result->values->m_PositionValues[0].x, 0.5f * (1.0f - w) + pb * w, 1e-5f) << w;
    }
}

TEST_F(ControllerPlayable, StateMixerWalksInOneCallMatchTheirPerInputForms)
{
    playable->SetController(controller);
    playable->StepStateMachines(0.1f);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    ASSERT_NE(root, nullptr);
    const auto messages = [](AnimationMixerPlayable* mixer) {
        std::vector<uint32_t> list;
        for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
            if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i)))
                list.push_back(clip->state.message);
        return list;
    };
    const auto weights = [](AnimationMixerPlayable* mixer) {
        std::vector<float> list;
        for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
            list.push_back(mixer->GetInputWeight(i));
        return list;
    };
    const auto mark = [](AnimationMixerPlayable* mixer) {
        for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
        {
            mixer->Playable::SetInputWeight(i, 0.5f);
            if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i)))
                clip->state.message = kinemo::kStateMessageUpdate;
        }
    };
    // Idle plays one clip in the current role (Spin's second leaf input stays without a clip);
    // the next role has none; then both states of a transition.
    for (int round = 0; round < 2; ++round)
    {
        for (kinemo::StateRole role : {kinemo::kStateRoleCurrent, kinemo::kStateRoleNext})
        {
            kinemo::StateMixerPlayable* link = root->GetStateMixer(role);
            AnimationMixerPlayable* mixer = root->GetRoleMixer(role);
            EXPECT_EQ(link->HasAnyClip(), link->kinemo::StateMixerPlayable::HasAnyClip()) << round << " " << role;
            EXPECT_EQ(link->HasAnyClip(), round == 1 || role == kinemo::kStateRoleCurrent) << round << " " << role;
            mark(mixer);
            link->ClearClipMessages();
            const std::vector<uint32_t> fast = messages(mixer);
            mark(mixer);
            link->kinemo::StateMixerPlayable::ClearClipMessages();
            EXPECT_EQ(fast, messages(mixer)) << round << " " << role;
            mark(mixer);
            link->ClearInputWeights();
            const std::vector<float> cleared = weights(mixer);
            mark(mixer);
            link->kinemo::StateMixerPlayable::ClearInputWeights();
            EXPECT_EQ(cleared, weights(mixer)) << round << " " << role;
        }
        playable->CrossFade(Hash("Spin"), 0.5f, 0, 0.0f);
        playable->StepStateMachines(0.1f);
        ASSERT_TRUE(playable->IsInTransition(0));
    }
}

// A role mixer found without clips skips its next clear while the graph's connections and clip
// assignments stand. Each row starts from the next role without clips (cleared once, so that the
// skip is armed), makes its change, marks every clip input's message and clears: the messages
// must be what the per-input clear leaves after the same change and marks. Rows: no change (the
// skip stands), a clip given to a next-role clip playable, a clip playable with a clip
// connected in (no assignment: the connection alone dates it), a clip playable given its clip
// before it is connected, no clip given again, a clip given to a clip playable of another graph
// (its versions move, not this graph's), a clip given after the other graph's versions moved, the
// mixers swapped, a cross-fade started by the state machine (its clips connected through the
// assignments).
TEST_F(ControllerPlayable, ARoleMixersSkippedClearLeavesWhatTheWalkedClearLeaves)
{
    playable->SetController(controller);
    playable->StepStateMachines(0.1f);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    ASSERT_NE(root, nullptr);
    kinemo::StateMixerPlayable* next = root->GetStateMixer(kinemo::kStateRoleNext);
    const auto marked = [&](bool walked) {
        AnimationMixerPlayable* mixer = root->GetRoleMixer(kinemo::kStateRoleNext);
        for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
            if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i)))
                clip->state.message = kinemo::kStateMessageUpdate;
        if (walked)
            next->kinemo::StateMixerPlayable::ClearClipMessages();
        else
            next->ClearClipMessages();
        std::vector<uint32_t> list;
        for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
            if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i)))
                list.push_back(clip->state.message);
        return list;
    };
    AnimationClipPlayable* connected = nullptr;
    AnimationClipPlayable* made = nullptr;
    PlayableGraph* other = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationClipPlayable* elsewhere = CreateAnimationPlayable<AnimationClipPlayable>(other, nullptr);
    const auto firstClip = [&] {
        return AsAnimationClipPlayable(root->GetRoleMixer(kinemo::kStateRoleNext)->GetInputPlayable(0));
    };
    struct Row
    {
        const char* name;
        std::function<void()> change, undo;
        bool clears; // the change leaves a clip to clear in the next role
    };
    const Row rows[] = {
        {"no change", [] {}, [] {}, false},
        {"a clip given to a next-role clip playable",
         [&] { AsAnimationClipPlayable(root->GetRoleMixer(kinemo::kStateRoleNext)->GetInputPlayable(0))->SetClip(idle); },
         [&] { AsAnimationClipPlayable(root->GetRoleMixer(kinemo::kStateRoleNext)->GetInputPlayable(0))->SetClip(nullptr); },
         true},
        {"a clip playable with a clip connected in",
         [&] {
             AnimationMixerPlayable* mixer = root->GetRoleMixer(kinemo::kStateRoleNext);
             Playable::Disconnect(mixer, 0);
             connected = Add<AnimationClipPlayable>(spin);
             Playable::Connect(connected, 0, mixer, 0);
         },
         [&] { connected->SetClip(nullptr); }, true},
        {"a clip playable given its clip before it is connected",
         [&] {
             made = Add<AnimationClipPlayable>(nullptr);
             made->SetClip(idle);
             AnimationMixerPlayable* mixer = root->GetRoleMixer(kinemo::kStateRoleNext);
             Playable::Disconnect(mixer, 0);
             Playable::Connect(made, 0, mixer, 0);
         },
         [&] { made->SetClip(nullptr); }, true},
        {"no clip given again", [&] { firstClip()->SetClip(nullptr); }, [] {}, false},
        {"a clip given in another graph", [&] { elsewhere->SetClip(idle); }, [&] { elsewhere->SetClip(nullptr); },
         false},
        {"a clip given after another graph's versions moved",
         [&] {
             ++other->topologyVersion;
             elsewhere->SetClip(spin);
             firstClip()->SetClip(spin);
         },
         [&] {
             firstClip()->SetClip(nullptr);
             elsewhere->SetClip(nullptr);
         },
         true},
        {"the mixers swapped (the new next one's clips taken off)", [&] { root->SwapCurrentAndNext(); }, [] {}, false},
        {"a cross-fade started",
         [&] {
             playable->CrossFade(Hash("Spin"), 0.5f, 0, 0.0f);
             playable->StepStateMachines(0.1f);
         },
         [] {}, true},
    };
    for (const Row& row : rows)
    {
        AnimationMixerPlayable* mixer = root->GetRoleMixer(kinemo::kStateRoleNext);
        ASSERT_NE(mixer, nullptr) << row.name;
        ASSERT_FALSE(next->HasAnyClip()) << row.name;
        next->ClearClipMessages();
        row.change();
        EXPECT_EQ(next->HasAnyClip(), row.clears) << row.name;
        const std::vector<uint32_t> skipped = marked(false);
        EXPECT_EQ(skipped, marked(true)) << row.name;
        if (row.clears)
        {
            EXPECT_NE(std::find(skipped.begin(), skipped.end(), uint32_t(kinemo::kStateMessageNone)), skipped.end())
                << row.name;
        }
        row.undo();
    }
    EXPECT_TRUE(playable->IsInTransition(0));
}

TEST_F(ControllerPlayable, ClipEventsAddedOrConnectedLaterAreCollected)
{
    playable->SetController(controller);
    Bindings bindings(controller->GetAnimationSetBindings());
    target.bindings = &bindings;
    output->SetSourcePlayable(playable);
    output->SetTarget(&target);
    dynamic_array<AnimationClipEventRecord> events;
    const auto frame = [&]() {
        graph->Evaluate(0.1);
        events.clear();
        playable->CollectClipEvents(events, 1.0f);
        return events.size();
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(), 0u); // no clip has events
    // An event added to the playing clip is collected on the next frame.
    AnimationEvent event;
    event.time = 0.5f;
    idle->AddEvent(event);
    ASSERT_EQ(frame(), 1u);
    EXPECT_EQ(events[0].clip, idle);
    // Removed again: nothing.
    idle->SetEvents(nullptr, 0);
    EXPECT_EQ(frame(), 0u);
    // A clip that has events only reaches the tree with a transition into its state: Spin plays
    // the blend tree of SampleIdle and SampleSpin, with SampleSpin at weight 1 for speed 1.
    spin->AddEvent(event);
    EXPECT_EQ(frame(), 0u); // not connected yet
    EXPECT_EQ(playable->SetFloat(Hash(samplecontent::kSampleSpeedParameter), 1.0f), kParameterDone);
    playable->Play(Hash("Spin"), 0, 0.0f);
    bool spinSeen = false;
    for (int i = 0; i < 4 && !spinSeen; ++i)
    {
        frame();
        for (const AnimationClipEventRecord& record : events)
            spinSeen = spinSeen || record.clip == spin;
    }
    EXPECT_TRUE(spinSeen);
    // The tree made again (a new controller binding) starts its answer afresh.
    playable->SetController(nullptr);
    playable->SetController(controller);
    spinSeen = false;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frame(), 0u); // Idle again, without events
}

TEST(SmoothParameterAndWrap, DampedStepAndWrappedTime)
{
    EXPECT_FLOAT_EQ(SmoothParameter(0.0f, 0.0f, 4.0f, 0.1f), 4.0f);
    EXPECT_FLOAT_EQ(SmoothParameter(0.0f, 0.3f, 4.0f, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(SmoothParameter(0.0f, 0.3f, 4.0f, -0.1f), 1.0f);
    int32_t loops = 0;
    float normalized = 0.0f;
    EXPECT_FLOAT_EQ(WrapClipTime(true, loops, false, 2.25f, 0.0f, 2.0f, 0.0f, 1.0f, &normalized), 0.5f);
    EXPECT_EQ(loops, 2);
    EXPECT_FLOAT_EQ(WrapClipTime(false, loops, false, 0.25f, 0.0f, 2.0f, 0.0f, -1.0f, &normalized), 1.5f);
    EXPECT_FLOAT_EQ(normalized, 0.75f);
}

// A mixer subclass that steps its own time and prepares itself: the walk's inline base steps
// must not stand in for its overrides.
class SteppingMixer : public AnimationMixerPlayable
{
public:
    void ProcessTime(double delta) override
    {
        steps.push_back(delta);
        AnimationMixerPlayable::ProcessTime(delta * 2.0);
    }
    void PrepareFrame(const EvaluationFrame& frame) override
    {
        prepared.push_back(frame.effectiveWeight);
        AnimationMixerPlayable::PrepareFrame(frame);
    }
    bool CanRunOnWorkerThread() override { return false; }
    std::vector<double> steps;
    std::vector<float> prepared;
};

TEST_F(AnimationPlayables, PrepareWalkRunsBaseStepsInlineOnlyForClassesThatKeepThem)
{
    const float from[4] = {0, 0, 0, 0}, to[4] = {1, 1, 1, 1};
    AnimationClip* a = Clip("A", from, to, true);
    const uint8_t all = uint8_t(kPlayableBaseProcessTime | kPlayableBasePrepareFrame | kPlayableBaseWorkerCheck);
    AnimationClipPlayable* clip = Add<AnimationClipPlayable>(a);
    AnimationMixerPlayable* mixer = Add<AnimationMixerPlayable>();
    AnimationLayerMixerPlayable* layers = Add<AnimationLayerMixerPlayable>();
    SteppingMixer* stepping = Add<SteppingMixer>();
    EXPECT_EQ(mixer->baseSteps, all);
    EXPECT_EQ(layers->baseSteps, all);
    EXPECT_EQ(clip->baseSteps, uint8_t(kPlayableBasePrepareFrame | kPlayableBaseWorkerCheck));
    EXPECT_EQ(stepping->baseSteps, 0u);
    EXPECT_EQ(Add<AnimatorControllerPlayable>()->baseSteps, uint8_t(kPlayableBaseProcessTime));
    Playable* plain = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    graph->AddPlayable(plain);
    EXPECT_EQ(plain->baseSteps, all);

    // layers <- stepping <- mixer <- clip: the inline steps give what the virtual ones give.
    Playable::Connect(clip, 0, mixer, -1);
    Playable::Connect(mixer, 0, stepping, -1);
    Playable::Connect(stepping, 0, layers, -1);
    mixer->SetInputWeight(0, 1.0f);
    stepping->SetInputWeight(0, 0.5f);
    layers->SetInputWeight(0, 0.75f);
    output->SetSourcePlayable(layers);
    for (int frame = 1; frame <= 3; ++frame)
    {
        graph->Evaluate(0.25);
        ASSERT_EQ(stepping->steps.size(), size_t(frame));
        EXPECT_DOUBLE_EQ(stepping->steps.back(), 0.25);
        ASSERT_EQ(stepping->prepared.size(), size_t(frame));
        EXPECT_FLOAT_EQ(stepping->prepared.back(), 0.75f);
        EXPECT_DOUBLE_EQ(stepping->GetTime(), 0.5 * frame);
        EXPECT_DOUBLE_EQ(mixer->GetTime(), 0.25 * frame);
        EXPECT_DOUBLE_EQ(layers->GetTime(), 0.25 * frame);
        EXPECT_DOUBLE_EQ(clip->GetTime(), 0.25 * frame);
    }
    // The refused worker thread of the subclass is still heard.
    EXPECT_FALSE(stepping->CanRunOnWorkerThreadFast());
    EXPECT_TRUE(mixer->CanRunOnWorkerThreadFast());
}

TEST_F(ControllerPlayable, StateMixerCombinedCallsMatchTheirSeparateForms)
{
    playable->SetController(controller);
    playable->StepStateMachines(0.1f);
    AnimationStateMachineMixerPlayable* root = playable->GetStateMachineMixer(0, 0);
    ASSERT_NE(root, nullptr);
    // Idle alone, then both states of a transition; every input and one past the end.
    for (int round = 0; round < 2; ++round)
    {
        for (kinemo::StateRole role : {kinemo::kStateRoleCurrent, kinemo::kStateRoleNext})
        {
            kinemo::StateMixerPlayable* link = root->GetStateMixer(role);
            AnimationMixerPlayable* mixer = root->GetRoleMixer(role);
            ASSERT_NE(mixer, nullptr);
            for (uint32_t i = 0; i <= link->GetInputCount(); ++i)
            {
                mixer->Playable::SetInputWeight(int32_t(i), 0.125f * float(i + 1));
                float fastWeight = -2.0f, slowWeight = -3.0f;
                kinemo::StateClipPlayable* fast = link->GetWeightedClip(i, fastWeight);
                kinemo::StateClipPlayable* slow = link->kinemo::StateMixerPlayable::GetWeightedClip(i, slowWeight);
                EXPECT_EQ(fast, slow) << round << " " << role << " " << i;
                EXPECT_EQ(fastWeight, slowWeight) << round << " " << role << " " << i;

                EXPECT_EQ(link->SetWeightAndGetClip(i, 0.375f), link->GetClip(i)) << round << " " << role << " " << i;
                const float setFast = mixer->GetInputWeight(int32_t(i));
                mixer->Playable::SetInputWeight(int32_t(i), 0.0f);
                EXPECT_EQ(link->kinemo::StateMixerPlayable::SetWeightAndGetClip(i, 0.375f), link->GetClip(i));
                EXPECT_EQ(setFast, mixer->GetInputWeight(int32_t(i))) << round << " " << role << " " << i;
            }
            if (round == 1 || role == kinemo::kStateRoleCurrent)
            {
                float w = 0.0f;
                EXPECT_NE(link->GetWeightedClip(0, w), nullptr) << round << " " << role;
            }
            // Refused weights (negative, NaN) and inputs far out of range, as the separate calls.
            for (float refused : {-0.5f, std::nanf("")})
            {
                mixer->Playable::SetInputWeight(0, 0.625f);
                EXPECT_EQ(link->SetWeightAndGetClip(0, refused), link->GetClip(0)) << round << " " << role;
                EXPECT_EQ(mixer->GetInputWeight(0), 0.625f) << round << " " << role;
            }
            for (uint32_t far : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            {
                float fastWeight = -2.0f, slowWeight = -3.0f;
                EXPECT_EQ(link->GetWeightedClip(far, fastWeight),
                          link->kinemo::StateMixerPlayable::GetWeightedClip(far, slowWeight));
                EXPECT_EQ(fastWeight, slowWeight) << far;
                EXPECT_EQ(link->SetWeightAndGetClip(far, 0.5f), nullptr) << far;
            }
        }
        playable->CrossFade(Hash("Spin"), 0.5f, 0, 0.0f);
        playable->StepStateMachines(0.1f);
        ASSERT_TRUE(playable->IsInTransition(0));
    }
}

} // namespace animationplayablestests
