#pragma once
// The animation track kind: clip assets naming an AnimationClip with an optional root offset, the
// track that layers itself and its override children into one sub-graph for an Animator (clip
// mode or the infinite mode of its own clip), and the weight normaliser that lets the Animator's
// own pose show where the timeline has no full-weight clip.
#include <cstdint>
#include <vector>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
namespace Timeline
{
enum MatchFieldMask : int32_t
{
    kMatchFieldNone = 0,
    kMatchFieldPosition = 7,
    kMatchFieldRotation = 56,
    kMatchFieldAll = 63,
};

// The AnimationClip queries the track kind reads (through the clip's internal calls; a null or
// destroyed clip answers 0 / false).
namespace AnimationClipQueries
{
float Length(managed::Object* clip);
float FrameRate(managed::Object* clip);
bool IsLooping(managed::Object* clip);
bool HasRootMotion(managed::Object* clip);
bool IsLegacy(managed::Object* clip);
bool IsEmpty(managed::Object* clip);
// An engine AnimationClip wrapper of exactly that class.
bool IsAnimationClip(const managed::Object* object);
// Whole frames: round-half-even(length × rate) / rate (the plain length for a rate of 0 or less).
double WholeFrameLength(managed::Object* clip);
} // namespace AnimationClipQueries

class AnimationClipAsset : public Playables::PlayableAsset, public ClipFeatureSource, public PropertyPreviewSource
{
    MANAGED_OBJECT(AnimationClipAsset)
public:
    managed::Ref<managed::Object> m_Clip;
    Vector3 m_Position{0, 0, 0};
    Quaternion m_Rotation{0, 0, 0, 1};
    bool m_UseTrackMatchFields = false;
    int32_t m_MatchTargetFields = kMatchFieldAll;
    bool m_RemoveStartOffset = true;
    PlayableHandle m_ClipPlayable = PlayableHandle::Null();

    static const char* const kNamePrefix;
    static const char* const kStreamName;

    managed::Object* GetClip() const { return m_Clip.Get(); }
    // A non-null clip renames the asset after it.
    void SetClip(managed::Object* clip);
    void ResetOffsets();
    double GetDuration() override;
    int32_t GetClipFeatures() override;
    Playables::PlayableBindingList GetOutputs() override;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    void GatherProperties(managed::Object* director, PropertyCollector* collector) override;
};

class AnimationSequenceTrack : public SequenceTrack
{
    MANAGED_OBJECT(AnimationSequenceTrack)
public:
    // Not stored: made on the first infinite-mode compilation and reused.
    managed::Ref<AnimationClipAsset> m_FakeAsset;
    managed::Ref<SequenceClip> m_FakeClip;
    // Stored, in this order.
    int32_t m_OpenClipPreExtrapolation = 0;
    int32_t m_OpenClipPostExtrapolation = 0;
    Vector3 m_OpenClipOffsetPosition{0, 0, 0};
    Quaternion m_OpenClipOffsetRotation{0, 0, 0, 1};
    double m_OpenClipTimeOffset = 0;
    int32_t m_MatchTargetFields = kMatchFieldAll;
    Vector3 m_Position{0, 0, 0};
    Quaternion m_Rotation{0, 0, 0, 1};
    bool m_ApplyOffsets = false;

    static const char* const kProxyClipName;

    void SetMatchTargetFields(int32_t fields) { m_MatchTargetFields = fields & kMatchFieldAll; }
    void ResetOffsets();
    bool InClipMode();
    bool CanCompileClips();
    bool IsCompilable() override;
    void GetSequenceTime(double& start, double& duration) override;
    // The span a preview evaluates: the clips' span, or the own clip's length in infinite mode.
    void GetEvaluationRange(double& start, double& duration);
    Playables::PlayableBindingList GetOutputs() override;

    // Null for a null clip; InvalidOperationException for a legacy clip.
    managed::Ref<SequenceClip> CreateClip(managed::Object* animationClip);
    // Only for an AnimationClip (exact type); a legacy one raises InvalidOperationException.
    void CreateClipFromObject(managed::Object* object, SequenceClip* clip);
    void AssignAnimationClip(SequenceClip* clip, managed::Object* animationClip);

    PlayableHandle Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree) override;
    void GatherProperties(managed::Object* director, PropertyCollector* collector) override;

private:
    PlayableHandle CompileClipMixer(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree,
                                    AnimationSequenceTrack* track);
    PlayableHandle CompileInfinite(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree);
    PlayableHandle ApplyTrackOffset(PlayableGraphHandle graph, PlayableHandle playable);
};

struct NestedMixerEntry
{
    PlayableHandle mixer;
    PlayableHandle parentMixer;
    int32_t port;
    bool modulate;
};

// Scales the mixer's inputs to sum to 1 while their sum lies in (epsilon, 1); answers the sum
// before scaling clamped to [0, 1] (0 for an invalid mixer).
float NormalizeMixerWeights(PlayableHandle mixer);

class AnimationWeightNormalizer : public TimelineEvaluateCallback
{
    MANAGED_OBJECT(AnimationWeightNormalizer)
public:
    AnimationWeightNormalizer() = default;
    // Stores the output and finds its mixers once.
    explicit AnimationWeightNormalizer(PlayableOutputHandle output);
    void Evaluate() override;

    PlayableOutputHandle m_Output = PlayableOutputHandle::Null();
    PlayableHandle m_LayerMixer = PlayableHandle::Null();
    std::vector<NestedMixerEntry> m_Entries;

private:
    void FindMixers();
    void Visit(PlayableHandle parent, int32_t port, PlayableHandle node);
};

void RegisterAnimationTrackClasses(managed::Image& image);
// The timeline's animation outputs and their weight normalisers.
void InstallAnimationOutputHooks();
} // namespace Timeline
} // namespace QuarnEngine
