#pragma once
// The activation track: its bound game object is active while any of its clips is, and is left
// in the track's after-playback state when the graph ends. The switch behaviour is also what
// control clips use to show their object for the length of the clip.
#include <cstdint>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/SequenceTrack.h"

namespace QuarnEngine
{
namespace Timeline
{
enum AfterPlaybackState : int32_t
{
    kAfterPlaybackActive = 0,
    kAfterPlaybackInactive = 1,
    kAfterPlaybackRevert = 2,
    kAfterPlaybackLeaveAsIs = 3,
};

class ActivationSwitchBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(ActivationSwitchBehaviour)
public:
    enum InitialState : int32_t
    {
        kUnknown = 0,
        kWasActive = 1,
        kWasInactive = 2,
    };
    managed::Ref<managed::Object> m_Target;
    int32_t m_AfterPlaybackState = kAfterPlaybackRevert;
    int32_t m_InitialState = kUnknown;

    // The null script playable for a null target; otherwise a script playable with 0 inputs.
    static Playables::ScriptPlayable<ActivationSwitchBehaviour> Create(PlayableGraphHandle graph,
                                                                       managed::Object* target,
                                                                       int32_t afterPlaybackState);
    void OnGraphStart(PlayableHandle playable);
    void OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info);
    void ProcessFrame(PlayableHandle playable, ScriptFrameInfo info, managed::Object* playerData);
    void OnPlayableDestroy(PlayableHandle playable);
};

class ActivationMixerBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(ActivationMixerBehaviour)
public:
    int32_t m_AfterPlaybackState = kAfterPlaybackActive;
    bool m_BoundWasActive = false;
    managed::Ref<managed::Object> m_BoundObject;

    static Playables::ScriptPlayable<ActivationMixerBehaviour> Create(PlayableGraphHandle graph, int32_t inputCount);
    int32_t GetAfterPlaybackState() const { return m_AfterPlaybackState; }
    void SetAfterPlaybackState(int32_t state) { m_AfterPlaybackState = state; }
    managed::Object* GetBoundObject() const { return m_BoundObject.Get(); }
    // Stores the object and whether it is active itself (null: null and false).
    void Bind(managed::Object* gameObject);
    void ProcessFrame(PlayableHandle playable, ScriptFrameInfo info, managed::Object* playerData);
    void OnPlayableDestroy(PlayableHandle playable);
};

// The clips of activation tracks: a plain playable whose only role is its weight on the mixer.
class ActivationClipAsset : public Playables::PlayableAsset, public ClipFeatureSource
{
    MANAGED_OBJECT(ActivationClipAsset)
public:
    int32_t GetClipFeatures() override { return kClipFeatureNone; }
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
};

class ActivationSequenceTrack : public SequenceTrack
{
    MANAGED_OBJECT(ActivationSequenceTrack)
public:
    int32_t m_PostPlaybackState = kAfterPlaybackActive;
    managed::Ref<ActivationMixerBehaviour> m_MixerBehaviour;

    int32_t GetAfterPlaybackState() const { return m_PostPlaybackState; }
    // Reaches the live mixer at once.
    void SetAfterPlaybackState(int32_t state);
    void Refresh();
    bool IsCompilable() override;
    PlayableHandle CreateTrackMixer(PlayableGraphHandle graph, managed::Object* owner, int32_t inputCount) override;
    void GatherProperties(managed::Object* director, PropertyCollector* collector) override;

    // The active-state property name reported to property collectors.
    static const char* const kActivePropertyName;
};

void RegisterActivationTrackClasses(managed::Image& image);
} // namespace Timeline
} // namespace QuarnEngine
