#pragma once
// The timeline document: a playable asset holding the root tracks, deciding the timeline's
// length (from the tracks or fixed), reporting its outputs, building its graph through the
// SequencePlayable, and the editing operations that keep the track tree consistent.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
namespace Timeline
{
class SequenceSettings : public managed::Object
{
    MANAGED_OBJECT(SequenceSettings)
public:
    static constexpr float kDefaultFrameRate = 60.0f;
    float m_Framerate = kDefaultFrameRate;
};

enum LengthMode : int32_t
{
    kLengthBasedOnClips = 0,
    kLengthFixed = 1,
};

class SequenceAsset : public Playables::PlayableAsset, public ClipFeatureSource
{
    MANAGED_OBJECT(SequenceAsset)
public:
    typedef managed::List<managed::Ref<QuarnEngine::ScriptableObject>> TrackList;
    typedef std::vector<managed::Ref<SequenceTrack>> TrackArray;

    SequenceAsset();

    // ---- stored fields (this order is the stored order) ----------------------------------
    int32_t m_Version = 0;
    managed::Ref<TrackList> m_Tracks;
    double m_FixedDuration = 0;
    managed::Ref<SequenceSettings> m_EditorSettings;
    int32_t m_DurationMode = kLengthBasedOnClips;

    // ---- PlayableAsset -------------------------------------------------------------------
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    double GetDuration() override;
    Playables::PlayableBindingList GetOutputs() override;
    int32_t GetClipFeatures() override;

    double GetFixedDuration() const;
    void SetFixedDuration(double value);
    // The fixed length bounded to 0..kMaxTimeValue (NaN as 0).
    double StoredFixedDuration() const;
    int32_t GetDurationMode() const { return m_DurationMode; }
    void SetDurationMode(int32_t mode) { m_DurationMode = mode; }

    int32_t GetRootTrackCount() const;
    managed::Ref<SequenceTrack> GetRootTrack(int32_t index) const;
    const TrackArray& GetOutputTracks();
    int32_t GetOutputTrackCount() { return int32_t(GetOutputTracks().size()); }
    // An index out of range raises IndexOutOfRangeException.
    managed::Ref<SequenceTrack> GetOutputTrack(int32_t index);
    const TrackArray& GetFlattenedTracks();
    int32_t RemoveNullTracks();
    void GatherProperties(managed::Object* director, PropertyCollector* collector);
    void Invalidate();
    // Increments the change counter: HashMix of the instance id and the new counter value.
    int32_t NotifyChanged();

    // ---- editing -------------------------------------------------------------------------
    void AddTrackInternal(SequenceTrack* track);
    void AddTrackPlaced(SequenceTrack* track, SequenceTrack* anchor, bool before);
    void RemoveTrack(SequenceTrack* track);
    managed::Ref<SequenceTrack> CreateTrack(managed::Class* type, SequenceTrack* parent, const std::string& name);
    bool DeleteClip(SequenceClip* clip);
    bool DeleteTrack(SequenceTrack* track);
    // A name among the root tracks that no root track has (N, N1, N2 ...).
    std::string GenerateUniqueTrackName(const std::string& name) const;

private:
    managed::Ref<SequenceTrack> AllocateTrack(managed::Class* type, SequenceTrack* parent, const std::string& name);
    void CheckTrackCreation(managed::Class* type, SequenceTrack* parent);
    void ValidateChildRule(managed::Class* type, SequenceTrack* parent);
    void AppendDescendants(SequenceTrack* track, std::unordered_set<const SequenceTrack*>& met, bool& cycleLogged);

    std::vector<const SequenceTrack*> m_Deleting;
    TrackArray m_OutputTrackCache;
    bool m_OutputTrackCacheValid = false;
    TrackArray m_FlattenedTrackCache;
    bool m_FlattenedTrackCacheValid = false;
};

// Hooks of track kinds the timeline's deletion consults (null: no such kind yet).
struct TimelineAssetHooks
{
    // The recorded animation clip an AnimationClipAsset holds (null otherwise).
    managed::Object* (*recordedClipOf)(managed::Object* clipAsset) = nullptr;
    // The animation clip an animation track holds (null for other tracks).
    managed::Object* (*trackAnimationClipOf)(SequenceTrack* track) = nullptr;
};
TimelineAssetHooks& GetTimelineAssetHooks();
} // namespace Timeline
} // namespace QuarnEngine
