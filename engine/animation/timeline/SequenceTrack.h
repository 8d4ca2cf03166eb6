#pragma once
// The base of every timeline track: its clips and child tracks, its parent and owning timeline,
// its span in ticks kept current through the clips' hash, clip creation from types and assets,
// and the default compilation into one mixer with one scheduled clip per clip. The group track
// and the plain playable track are defined here as well.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/TimeTicks.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
namespace Timeline
{
class SequenceAsset;
class ScheduleTree;

enum TrackMediaKind : int32_t
{
    kMediaAnimation = 0,
    kMediaAudio = 1,
    kMediaTexture = 2,
    kMediaScript = 3,
    kMediaGroup = 5,
};

// The descriptive attributes a track kind carries on its class (read with inheritance).
struct TrackAttributes
{
    std::vector<managed::Class*> clipTypes;
    bool hasBindingType = false;
    managed::Class* bindingType = nullptr;
    bool hasMediaKind = false;
    int32_t mediaKind = kMediaScript;
    bool hasChildTracks = false;
    managed::Class* childTrackType = nullptr; // null: any track type
    int32_t childTrackLevels = std::numeric_limits<int32_t>::max();
    bool hasColor = false;
    float color[4] = {0, 0, 0, 1};
    bool marker = false;
};
void SetTrackAttributes(managed::Class* trackClass, const TrackAttributes& attributes);
// The class's own attributes (null when it has none).
const TrackAttributes* FindOwnTrackAttributes(const managed::Class* trackClass);
// Inherited reads: the nearest class that carries the attribute.
const TrackAttributes* FindMediaKindAttribute(const managed::Class* trackClass);
const TrackAttributes* FindBindingTypeAttribute(const managed::Class* trackClass);
const TrackAttributes* FindChildTracksAttribute(const managed::Class* trackClass);
// Every clip type along the class chain, nearest first.
std::vector<managed::Class*> CollectClipTypes(const managed::Class* trackClass);

// Whoever asks a timeline for the properties it animates.
class PropertyCollector
{
public:
    virtual ~PropertyCollector() = default;
    virtual void PushActiveGameObject(managed::Object* gameObject) = 0;
    virtual void PopActiveGameObject() = 0;
    virtual void AddFromClip(managed::Object* animationClip) = 0;
    virtual void AddFromName(const std::string& propertyName) = 0;
    virtual void AddFromComponent(managed::Object* gameObject, managed::Object* component) = 0;
    virtual void AddObjectProperties(managed::Object* object, managed::Object* animationClip) = 0;
};

// Assets that report their animated properties themselves.
class PropertyPreviewSource
{
public:
    virtual ~PropertyPreviewSource() = default;
    virtual void GatherProperties(managed::Object* director, PropertyCollector* collector) = 0;
};

// The director's generic binding for a track, through a hook until the director exists.
struct TimelineDirectorHooks
{
    managed::Object* (*getGenericBinding)(managed::Object* director, managed::Object* key) = nullptr;
    // The game object of a component (null for anything else).
    managed::Object* (*gameObjectOf)(managed::Object* object) = nullptr;
    bool (*isGameObject)(managed::Object* object) = nullptr;
};
TimelineDirectorHooks& GetTimelineDirectorHooks();

class SequenceTrack : public Playables::PlayableAsset
{
    MANAGED_OBJECT(SequenceTrack)
public:
    typedef managed::List<managed::Ref<QuarnEngine::ScriptableObject>> ChildList;
    typedef managed::List<managed::Ref<SequenceClip>> ClipList;

    SequenceTrack();
    static const int32_t kMediaKindUnset = std::numeric_limits<int32_t>::min();
    int32_t GetMediaKind();

    // ---- stored fields (this order is the stored order) ----------------------------------
    bool m_Muted = false;
    bool m_Solo = false;
    managed::Ref<managed::Object> m_AnimClip;
    managed::Ref<ChildList> m_Children;
    int32_t m_ClipHash = 0;
    TimeTicks m_Start;
    TimeTicks m_End;
    // Set from the class's media-kind attribute on first read (a stored value stands).
    int32_t m_MediaKind = kMediaKindUnset;
    managed::Ref<ClipList> m_Clips;

    // ---- PlayableAsset -------------------------------------------------------------------
    // Tracks become playables only through Compile.
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    Playables::PlayableBindingList GetOutputs() override;

    // ---- overridable ---------------------------------------------------------------------
    virtual bool IsCompilable();
    virtual PlayableHandle CreateTrackMixer(PlayableGraphHandle graph, managed::Object* owner, int32_t inputCount);
    virtual PlayableHandle Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree);
    virtual void OnCreateClip(SequenceClip* clip);
    virtual void GetSequenceTime(double& start, double& duration);
    virtual void GatherProperties(managed::Object* director, PropertyCollector* collector);
    virtual PlayableHandle CreateClipPlayable(PlayableGraphHandle graph, managed::Object* owner, SequenceClip* clip);

    // ---- clips ---------------------------------------------------------------------------
    const ClipArray& GetClips();
    void SetClips(ClipList* clips);
    void AddClip(SequenceClip* clip);
    void RemoveClip(SequenceClip* clip);
    void SortClips();
    bool IsEmpty() const;

    // ---- the track tree ------------------------------------------------------------------
    managed::Ref<managed::Object> GetParent() const { return m_Parent.Get(); }
    void SetParent(managed::Object* parent) { m_Parent.Set(parent); }
    // The parent when it is a live track.
    managed::Ref<SequenceTrack> GetParentTrack() const;
    std::vector<managed::Ref<SequenceTrack>> GetChildTracks() const;
    void AddChild(SequenceTrack* child);
    bool InsertChild(SequenceTrack* child, SequenceTrack* sibling);
    bool RemoveChild(SequenceTrack* child);
    // The first SequenceAsset up the parent chain; null for a missing or foreign parent, or
    // when the chain comes back to a track already walked (a stored cycle, logged).
    managed::Ref<SequenceAsset> GetOwningAsset() const;
    void Invalidate();
    void InvalidateWithClips();
    bool IsSubTrack() const;
    void Repair();

    // ---- span ----------------------------------------------------------------------------
    void UpdateDuration();
    double GetStart();
    double GetEnd();
    double GetDuration() override;
    TimeTicks GetStartTicks() { UpdateDuration(); return m_Start; }
    TimeTicks GetEndTicks() { UpdateDuration(); return m_End; }

    managed::Object* GetGameObjectBinding(managed::Object* director);
    bool ValidateClipType(SequenceClip* clip) const;
    bool AcceptsClipAssetClass(const managed::Class* assetClass) const;

    // ---- clip creation -------------------------------------------------------------------
    managed::Ref<SequenceClip> CreateClipOfType(managed::Class* assetClass);
    managed::Ref<SequenceClip> CreateDefaultClip();
    managed::Ref<SequenceClip> CreateClipFromAsset(managed::Object* asset);
    managed::Ref<SequenceClip> CreateClipFromPlayableAsset(Playables::PlayableAsset* asset);
    // The common constructor: a new clip on this track with the default values.
    managed::Ref<SequenceClip> CreateNewClipContainerInternal();

    // The stream type a clip asset's output must offer for a media kind.
    static int32_t StreamTypeForMediaKind(int32_t mediaKind);
    // Hide flags for an object that `owner` creates.
    static void ApplyHideFlagsFromOwner(managed::Object* created, managed::Object* owner);
    static managed::Class* BindingTypeOf(const managed::Class* trackClass);

    static const char* const kDefaultClipName;

private:
    managed::Ref<SequenceClip> FinishClipCreation(managed::Ref<SequenceClip> clip, managed::Object* asset);

    WeakLink m_Parent;
    ClipArray m_ClipsCache;
    bool m_ClipsCacheStale = true;
};

// Media kind 5: holds other tracks, never compiled, no outputs.
class GroupTrack : public SequenceTrack
{
    MANAGED_OBJECT(GroupTrack)
public:
    bool IsCompilable() override { return false; }
    Playables::PlayableBindingList GetOutputs() override { return Playables::PlayableBindingList(); }
};

// Media kind 3 with one clip type (playable assets); the base behaviour.
class PlayableTrack : public SequenceTrack
{
    MANAGED_OBJECT(PlayableTrack)
};

// Registers the track classes with their attributes (after the clip class).
void RegisterSequenceTrackClasses(managed::Image& image);
} // namespace Timeline
} // namespace QuarnEngine
