// A graph of one layer mixer over two mixers of four clip playables each, evaluated per frame
// through the animation playables, against the same sampling and blending written out by hand:
// SampleClip and ClipOutputToValues per clip, weighted value-array mixes, two layer blends; the
// two also alternating in one run, checked to give the same pose every frame.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <new>
#include <vector>

#include "BenchPair.h"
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

// Two mixers of four clips under a layer mixer, stepped through the graph's tree.
struct EngineAnim
{
    Setup& setup;
    PlayableGraph* graph;
    AnimationLayerMixerPlayable* layers;
    std::vector<AnimationClipPlayable*> clipPlayables;
    AnimationNodeOutput* output;
    double t = 0.0;
    explicit EngineAnim(Setup& s) : setup(s), graph(PlayableGraph::Create(*GetDirectorManagerPtr()))
    {
        layers = CreateAnimationPlayable<AnimationLayerMixerPlayable>(graph);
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
        output = CreateAnimationNodeOutput(setup.context, setup.allocator);
        PrepareAnimationTree(*layers, setup.context);
    }
    ~EngineAnim()
    {
        DestroyAnimationNodeOutput(output, setup.allocator);
        graph->DestroySubgraph(layers->GetHandle());
        graph->ProcessPendingDestroys();
    }
    EngineAnim(const EngineAnim&) = delete;
    EngineAnim& operator=(const EngineAnim&) = delete;
    void Step()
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
    bool WrotePose() const
    {
        for (uint32_t i = 0; i < output->valuesMask->m_PositionCount; ++i)
            if (output->valuesMask->m_PositionValues[i] == 0)
                return false;
        return output->valuesMask->m_PositionCount != 0;
    }
};

void BM_PlayableGraph(benchmark::State& state)
{
    Setup setup(int(state.range(0)));
    EngineAnim engine(setup);
    for (auto _ : state)
        engine.Step();
    if (!engine.WrotePose())
        state.SkipWithError("the graph wrote no pose");
}

// The same sampling, binding, mixing and layering called directly, clip by clip.
struct HandAnim
{
    Setup& setup;
    ClipSampleMemory* memories[kClips];
    ClipSampleOutput* outputs[kClips];
    ValueArray* clipValues;
    ValueArrayMask* clipMask;
    ValueArray* mixed[2];
    ValueArrayMask* mixedMask[2];
    ValueArrayWeight* weights;
    ValueArray* result;
    ValueArrayMask* resultMask;
    double t = 0.0;
    explicit HandAnim(Setup& s) : setup(s)
    {
        const ValueArrayConstant* constant = setup.context.bindings;
        for (int i = 0; i < kClips; ++i)
        {
            const ClipMuscleConstant& muscle = *setup.clips[size_t(i)]->GetRuntimeMuscleClip();
            memories[i] = CreateClipSampleMemoryForCount(*muscle.m_Clip, ClipValueCount(muscle), setup.allocator);
            outputs[i] = CreateClipSampleOutputOfCount(ClipValueCount(muscle), setup.allocator);
        }
        clipValues = CreateValueArray(constant, setup.allocator);
        clipMask = CreateValueArrayMask(constant, setup.allocator);
        for (int m = 0; m < 2; ++m)
        {
            mixed[m] = CreateValueArray(constant, setup.allocator);
            mixedMask[m] = CreateValueArrayMask(constant, setup.allocator);
        }
        weights = CreateValueArrayWeight(constant, setup.allocator);
        result = CreateValueArray(constant, setup.allocator);
        resultMask = CreateValueArrayMask(constant, setup.allocator);
    }
    void Step()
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
};

void BM_HandWritten(benchmark::State& state)
{
    Setup setup(int(state.range(0)));
    HandAnim hand(setup);
    for (auto _ : state)
        hand.Step();
}

// Whether the graph's pose and the hand loop's agree, position by position and rotation by
// rotation (to a hundred-thousandth: the same calls, the clip time given in double or float).
bool SamePose(const EngineAnim& engine, const HandAnim& hand)
{
    const ValueArray& a = *engine.output->values;
    const ValueArray& b = *hand.result;
    const auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * (1.0f + std::fabs(y)); };
    if (a.m_PositionCount != b.m_PositionCount || a.m_QuaternionCount != b.m_QuaternionCount || !engine.WrotePose())
        return false;
    for (uint32_t i = 0; i < a.m_PositionCount; ++i)
    {
        const math::float3& x = a.m_PositionValues[i];
        const math::float3& y = b.m_PositionValues[i];
        if (!near(x.x, y.x) || !near(x.y, y.y) || !near(x.z, y.z))
            return false;
    }
    for (uint32_t i = 0; i < a.m_QuaternionCount; ++i)
    {
        const math::float4& x = a.m_QuaternionValues[i];
        const math::float4& y = b.m_QuaternionValues[i];
        if (!near(x.x, y.x) || !near(x.y, y.y) || !near(x.z, y.z) || !near(x.w, y.w))
            return false;
    }
    return true;
}

// The graph and the hand loop alternating in one run (back to back, such a pair swings by up to
// 2x between runs), checked first over 70 frames (past the clips' loop) to give the same pose
// every frame.
void BM_PlayableGraphOverHandWritten(benchmark::State& state)
{
    Setup setup(int(state.range(0)));
    EngineAnim engine(setup);
    HandAnim hand(setup);
    for (int f = 0; f < 70; ++f)
    {
        engine.Step();
        hand.Step();
        if (!SamePose(engine, hand))
        {
            state.SkipWithError("the graph and the hand loop give different poses");
            return;
        }
    }
    BenchPair(state, 1.3, [] {}, [&engine] { engine.Step(); }, [&hand] { hand.Step(); });
    BenchWorkSize(state, double(state.range(0)));
}
} // namespace

BENCHMARK(BM_PlayableGraph)->Arg(30)->Arg(100);
BENCHMARK(BM_HandWritten)->Arg(30)->Arg(100);
BENCHMARK(BM_PlayableGraphOverHandWritten)
    ->Arg(30)
    ->Arg(100)
    ->Arg(120)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_MAIN();
