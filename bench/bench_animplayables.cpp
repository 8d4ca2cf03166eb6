// A graph of one layer mixer over two mixers of four clip playables each, evaluated per frame
// through the animation playables, against the same sampling and blending written out by hand:
// SampleClip and ClipOutputToValues per clip, weighted value-array mixes, two layer blends.
#include <benchmark/benchmark.h>
#include <cmath>
#include <new>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/ClipValues.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/playables/AnimationPlayables.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"

namespace
{
using namespace kinemo;

const int kClips = 8;
const int kFrames = 31;
const float kClipWeights[4] = {0.1f, 0.4f, 0.3f, 0.2f};

void EnsureObjectModel()
{
    static const bool started = [] {
        RegisterAnimationClipClasses();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        CreateDirectorManager();
        return true;
    }();
    (void)started;
}

// A one-second clip of `bones` transforms (position, rotation, scale each), dense at 30 frames.
AnimationClip* MakeClip(int bones, int seed)
{
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    memory::ChainedAllocator& allocator = clip->GetClipAllocator();
    ClipMuscleConstant* muscle = new (allocator.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant();
    Clip* curves = new (allocator.Allocate(sizeof(Clip), 16)) Clip();
    const uint32_t curveCount = uint32_t(bones) * 10;
    float* samples = static_cast<float*>(allocator.Allocate(sizeof(float) * curveCount * kFrames, 16));
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < bones; ++b)
        {
            float* s = samples + size_t(f) * curveCount + size_t(b) * 10;
            const float a = 0.05f * float(f + seed) + 0.01f * float(b);
            s[0] = a;
            s[1] = -a;
            s[2] = 2.0f * a;
            s[3] = std::sin(a * 0.5f);
            s[4] = 0.0f;
            s[5] = 0.0f;
            s[6] = std::cos(a * 0.5f);
            s[7] = 1.0f + a;
            s[8] = 1.0f;
            s[9] = 1.0f;
        }
    curves->m_DenseClip.m_FrameCount = kFrames;
    curves->m_DenseClip.m_CurveCount = curveCount;
    curves->m_DenseClip.m_SampleRate = float(kFrames - 1);
    curves->m_DenseClip.m_SampleArraySize = curveCount * kFrames;
    curves->m_DenseClip.m_SampleArray.Set(samples);
    muscle->m_Clip.Set(curves);
    muscle->m_StopTime = 1.0f;
    muscle->m_LoopTime = true;
    clip->SetMuscleClip(muscle, 4096);
    for (int b = 0; b < bones; ++b)
        for (uint32_t attribute : {1u, 2u, 3u})
        {
            GenericBinding binding;
            binding.path = 0x1000u + uint32_t(b);
            binding.attribute = attribute;
            binding.typeID = kBindingTransformClassID;
            clip->GetBindingConstant().genericBindings.push_back(binding);
        }
    return clip;
}

struct Setup
{
    memory::KinemoAllocator allocator{kMemAnimation};
    std::vector<AnimationClip*> clips;
    AnimationSetBindings* set = nullptr;
    ValueArray* defaults = nullptr;
    std::vector<AnimationClipBindingEntry> entries;
    AnimationBindingContext context;

    explicit Setup(int bones)
    {
        EnsureObjectModel();
        for (int i = 0; i < kClips; ++i)
            clips.push_back(MakeClip(bones, i * 3));
        set = CreateAnimationSetBindings(clips.data(), uint32_t(clips.size()), allocator);
        defaults = CreateValueArray(set->animationSet->values, allocator);
        for (uint32_t i = 0; i < defaults->m_QuaternionCount; ++i)
            defaults->m_QuaternionValues[i] = math::float4{0, 0, 0, 1};
        for (uint32_t i = 0; i < set->animationSet->clipCount; ++i)
            entries.push_back(AnimationClipBindingEntry{set->animationSet->clips[i].clip,
                                                        &set->animationSet->clips[i].binding, 0});
        context.bindings = set->animationSet->values;
        context.defaults = defaults;
        context.clipBindings = entries.data();
        context.clipBindingCount = uint32_t(entries.size());
    }
    ~Setup()
    {
        DestroyValueArray(defaults, allocator);
        DestroyAnimationSetBindings(set, allocator);
        for (AnimationClip* clip : clips)
            DestroyObjectFromInstanceID(clip->GetInstanceID());
    }
};

void BM_PlayableGraph(benchmark::State& state)
{
    Setup setup(int(state.range(0)));
    PlayableGraph* graph = PlayableGraph::Create(*GetDirectorManagerPtr());
    AnimationLayerMixerPlayable* layers = CreateAnimationPlayable<AnimationLayerMixerPlayable>(graph);
    std::vector<AnimationClipPlayable*> clipPlayables;
    for (int m = 0; m < 2; ++m)
    {
        AnimationMixerPlayable* mixer = CreateAnimationPlayable<AnimationMixerPlayable>(graph);
        for (int k = 0; k < 4; ++k)
        {
            AnimationClipPlayable* clip =
                CreateAnimationPlayable<AnimationClipPlayable>(graph, setup.clips[size_t(m * 4 + k)]);
            Playable::Connect(clip, 0, mixer, -1);
            mixer->SetInputWeight(k, kClipWeights[k]);
            clipPlayables.push_back(clip);
        }
        Playable::Connect(mixer, 0, layers, -1);
    }
    layers->SetInputWeight(0, 1.0f);
    layers->SetInputWeight(1, 0.5f);
    AnimationNodeOutput* output = CreateAnimationNodeOutput(setup.context, setup.allocator);
    PrepareAnimationTree(*layers, setup.context);
    double t = 0.0;
    for (auto _ : state)
    {
        t += 1.0 / 60.0;
        for (AnimationClipPlayable* clip : clipPlayables)
            clip->SetTime(t);
        PrepareAnimationTree(*layers, setup.context);
        AnimationEvalInput input;
        EvaluateAnimationTree(*layers, setup.context, input, *output);
        benchmark::DoNotOptimize(output->values->m_PositionValues[0]);
    }
    // The graph really sampled and blended: every position was written.
    for (uint32_t i = 0; i < output->valuesMask->m_PositionCount; ++i)
        if (output->valuesMask->m_PositionValues[i] == 0)
            state.SkipWithError("the graph wrote no pose");
    DestroyAnimationNodeOutput(output, setup.allocator);
    graph->DestroySubgraph(layers->GetHandle());
    graph->ProcessPendingDestroys();
}

void BM_HandWritten(benchmark::State& state)
{
    Setup setup(int(state.range(0)));
    const ValueArrayConstant* constant = setup.context.bindings;
    ClipSampleMemory* memories[kClips];
    ClipSampleOutput* outputs[kClips];
    for (int i = 0; i < kClips; ++i)
    {
        const ClipMuscleConstant& muscle = *setup.clips[size_t(i)]->GetRuntimeMuscleClip();
        memories[i] = CreateClipSampleMemoryForCount(*muscle.m_Clip, ClipValueCount(muscle), setup.allocator);
        outputs[i] = CreateClipSampleOutputOfCount(ClipValueCount(muscle), setup.allocator);
    }
    ValueArray* clipValues = CreateValueArray(constant, setup.allocator);
    ValueArrayMask* clipMask = CreateValueArrayMask(constant, setup.allocator);
    ValueArray* mixed[2] = {CreateValueArray(constant, setup.allocator), CreateValueArray(constant, setup.allocator)};
    ValueArrayMask* mixedMask[2] = {CreateValueArrayMask(constant, setup.allocator),
                                    CreateValueArrayMask(constant, setup.allocator)};
    ValueArrayWeight* weights = CreateValueArrayWeight(constant, setup.allocator);
    ValueArray* result = CreateValueArray(constant, setup.allocator);
    ValueArrayMask* resultMask = CreateValueArrayMask(constant, setup.allocator);
    double t = 0.0;
    for (auto _ : state)
    {
        t += 1.0 / 60.0;
        const float clipTime = float(t - std::floor(t));
        for (int m = 0; m < 2; ++m)
        {
            ValueArrayMaskClear(*mixedMask[m]);
            for (int k = 0; k < 4; ++k)
            {
                const int i = m * 4 + k;
                SampleClip(*setup.clips[size_t(i)]->GetRuntimeMuscleClip()->m_Clip, clipTime, *memories[i],
                           *outputs[i]);
                ClipOutputToValues(*setup.defaults, outputs[i]->values, setup.entries[size_t(i)].binding[0],
                                   sizeof(int32_t), *clipValues, *clipMask, 1, nullptr);
                ValueArrayAccumulate(*clipValues, *clipMask, *mixed[m], *mixedMask[m], *weights, kClipWeights[k]);
            }
            ValueArrayFinishAccumulate(setup.defaults, *mixedMask[m], *weights, *mixed[m]);
        }
        ValueArrayMaskClear(*resultMask);
        ValueArrayLayerBlend(*setup.defaults, *mixed[0], *mixedMask[0], false, *result, *resultMask, 1.0f);
        ValueArrayLayerBlend(*setup.defaults, *mixed[1], *mixedMask[1], false, *result, *resultMask, 0.5f);
        benchmark::DoNotOptimize(result->m_PositionValues[0]);
    }
}
} // namespace

BENCHMARK(BM_PlayableGraph)->Arg(30)->Arg(100);
BENCHMARK(BM_HandWritten)->Arg(30)->Arg(100);
BENCHMARK_MAIN();
