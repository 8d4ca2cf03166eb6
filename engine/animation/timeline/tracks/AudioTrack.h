#pragma once
// The audio track kind: clip assets naming an AudioClip, and the track that mixes their clip
// playables and schedules each a little ahead of its clip so the audio system can buffer.
#include <cstdint>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/SequenceTrack.h"

namespace QuarnEngine
{
namespace Timeline
{
// The AudioClip queries the track kind reads (a null or destroyed clip answers 0).
namespace AudioClipQueries
{
int32_t Samples(managed::Object* clip);
int32_t Frequency(managed::Object* clip);
float Length(managed::Object* clip);
bool IsAudioClip(const managed::Object* object);
} // namespace AudioClipQueries

class AudioClipAsset : public Playables::PlayableAsset, public ClipFeatureSource
{
    MANAGED_OBJECT(AudioClipAsset)
public:
    managed::Ref<managed::Object> m_Clip;
    bool m_Loop = false;
    float m_BufferingTime = 0.1f;

    static const char* const kStreamName;

    managed::Object* GetClip() const { return m_Clip.Get(); }
    void SetClip(managed::Object* clip) { m_Clip = clip; }
    float GetBufferingTime() const { return m_BufferingTime; }
    void SetBufferingTime(float seconds) { m_BufferingTime = seconds; }
    // Samples over frequency; infinite without a clip (or without a sample rate).
    double GetDuration() override;
    int32_t GetClipFeatures() override;
    Playables::PlayableBindingList GetOutputs() override;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
};

class AudioSequenceTrack : public SequenceTrack
{
    MANAGED_OBJECT(AudioSequenceTrack)
public:
    static constexpr double kDefaultLeadIn = double(0.1f);
    static constexpr double kTail = 0.1;

    Playables::PlayableBindingList GetOutputs() override;
    // Null for a null clip.
    managed::Ref<SequenceClip> CreateClip(managed::Object* audioClip);
    // Only for an AudioClip (exact type); anything else leaves the clip unchanged.
    void CreateClipFromObject(managed::Object* object, SequenceClip* clip);
    PlayableHandle Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree) override;
};

void RegisterAudioTrackClasses(managed::Image& image);
// The timeline's audio outputs and the scheduling of audio clip playables.
void InstallAudioOutputHooks();
} // namespace Timeline
} // namespace QuarnEngine
