#pragma once
// A compiled timeline: the behaviour of the root script playable. Compilation builds one
// playable per track under the root (or under its parent track's playable), one scheduled item
// per clip in one interval tree, and one output per binding of each output track; every frame's
// prepare step queries the tree at the root's time, enables and evaluates the covering items and
// disables those that dropped out.
#include <cstdint>
#include <unordered_map>
#include <vector>
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/SequenceTrack.h"

namespace QuarnEngine
{
namespace Timeline
{
// Runs after each evaluation (the animation outputs' weight normaliser).
class TimelineEvaluateCallback : public managed::Object
{
    MANAGED_OBJECT(TimelineEvaluateCallback)
public:
    virtual void Evaluate() = 0;
};

// How outputs of the stream types that other modules own are made (null: not made).
struct TimelineOutputHooks
{
    PlayableOutputHandle (*createAnimationOutput)(PlayableGraphHandle graph, const char* name) = nullptr;
    PlayableOutputHandle (*createAudioOutput)(PlayableGraphHandle graph, const char* name) = nullptr;
    // A new weight normaliser for an animation output.
    managed::Ref<TimelineEvaluateCallback> (*createWeightNormaliser)(PlayableOutputHandle output) = nullptr;
};
TimelineOutputHooks& GetTimelineOutputHooks();

class ScheduledClip : public ScheduledItem
{
    MANAGED_OBJECT(ScheduledClip)
public:
    ScheduledClip() = default;
    // Stores them and pauses the playable.
    ScheduledClip(SequenceClip* clip, PlayableHandle playable, PlayableHandle mixer);

    double GetStart() override { return m_Clip->GetExtrapolatedStart(); }
    double GetDuration() override { return m_Clip->GetExtrapolatedDuration(); }
    void SetEnable(bool value) override;
    void EvaluateAt(double trackTime, const ScriptFrameInfo& info) override;

    managed::Ref<SequenceClip> m_Clip;
    PlayableHandle m_Playable = PlayableHandle::Null();
    PlayableHandle m_ParentMixer = PlayableHandle::Null();

private:
    // The mixer's input weight for this playable (nothing when it is not an input).
    void SetMixerWeight(float weight);
    int32_t m_MixerPort = -1;
};

// What the audio module lends audio scheduling (null: no playable is an audio clip playable).
struct TimelineAudioHooks
{
    bool (*isAudioClipPlayable)(PlayableHandle playable) = nullptr;
    // Plays the clip from `localStart` after `startDelay` seconds for `length` seconds.
    void (*seek)(PlayableHandle playable, double localStart, double startDelay, double length) = nullptr;
};
TimelineAudioHooks& GetTimelineAudioHooks();

// An audio clip's schedule: its interval opens a lead-in before the clip and closes a tail after
// it; the audio is (re)started on seeks, loops, manual evaluations and its first frame.
class ScheduledAudioClip : public ScheduledItem
{
    MANAGED_OBJECT(ScheduledAudioClip)
public:
    ScheduledAudioClip() = default;
    // Raises InvalidCastException when the playable is not an audio clip playable; pauses it.
    ScheduledAudioClip(SequenceClip* clip, PlayableHandle playable, PlayableHandle mixer, double leadIn, double tail);

    double GetStart() override;
    double GetDuration() override;
    void SetEnable(bool value) override;
    void EvaluateAt(double trackTime, const ScriptFrameInfo& info) override;

    managed::Ref<SequenceClip> m_Clip;
    PlayableHandle m_Playable = PlayableHandle::Null();
    PlayableHandle m_AudioPlayable = PlayableHandle::Null();
    PlayableHandle m_ParentMixer = PlayableHandle::Null();
    double m_LeadIn = 0;
    double m_Tail = 0;
    bool m_Started = false;
};

class SequencePlayable : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(SequencePlayable)
public:
    struct TrackEntry
    {
        PlayableHandle playable;
        int32_t port;
        PlayableHandle parent;
    };
    typedef std::vector<managed::Ref<SequenceTrack>> TrackArray;

    // The module's reserved track name: a track of this name is not compiled.
    static const char* const kReservedTrackName;

    // A script playable with 0 inputs whose behaviour is a new SequencePlayable, compiled from
    // the tracks. A missing owner raises ArgumentNullException.
    static PlayableHandle Create(PlayableGraphHandle graph, const TrackArray& tracks, managed::Object* owner,
                                 bool createOutputs);
    void Compile(PlayableGraphHandle graph, PlayableHandle root, const TrackArray& tracks, managed::Object* owner,
                 bool createOutputs);

    void PrepareFrame(PlayableHandle playable, ScriptFrameInfo info);
    void Evaluate(PlayableHandle playable, const ScriptFrameInfo& info);

    ScheduleTree m_IntervalTree;
    std::vector<ScheduledItem*> m_ActiveItems;
    std::vector<ScheduledItem*> m_CurrentItems;
    bool m_Stamp = false;
    std::vector<managed::Ref<TimelineEvaluateCallback>> m_EvaluateCallbacks;
    std::unordered_map<const SequenceTrack*, TrackEntry> m_PlayableCache;

private:
    PlayableHandle CreateTrackPlayable(PlayableGraphHandle graph, PlayableHandle parent, SequenceTrack* track,
                                       managed::Object* owner, bool createOutputs);
    void CreateTrackOutputs(PlayableGraphHandle graph, SequenceTrack* track, PlayableHandle source, int32_t port);

    std::vector<managed::Ref<SequenceTrack>> m_CompiledTracks; // keeps the cache's keys alive
    std::vector<const SequenceTrack*> m_Building;
};

// Registers every class of the timeline module in "QuarnEngine.Timeline.dll" (once, when the
// assembly opens) and the default track attributes.
void RegisterTimelineAssembly();
extern const char* const kTimelineAssemblyName;
managed::Class* TimelineClass(const char* name);
} // namespace Timeline
} // namespace QuarnEngine
