#include "engine/animation/timeline/SequenceAsset.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
TimelineAssetHooks& GetTimelineAssetHooks()
{
    static TimelineAssetHooks hooks;
    return hooks;
}

SequenceAsset::SequenceAsset()
{
    m_EditorSettings = managed::New<SequenceSettings>();
}

// ---- PlayableAsset ------------------------------------------------------------------------

PlayableHandle SequenceAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object* owner)
{
    // A timeline instantiated inside a graph that already has playables (a nested timeline)
    // makes no outputs of its own.
    const bool createOutputs = Playables::PlayableOps::GetPlayableCount(graph) == 0;
    const TrackArray& tracks = GetOutputTracks();
    const PlayableHandle playable = SequencePlayable::Create(graph, tracks, owner, createOutputs);
    return IsPlayableHandleValid(playable) ? playable : PlayableHandle::Null();
}

double SequenceAsset::GetDuration()
{
    if (m_DurationMode == kLengthFixed)
        return StoredFixedDuration();
    TimeTicks largest(0);
    for (const managed::Ref<SequenceTrack>& track : GetFlattenedTracks())
        if (IsAlive(track.Get()))
            largest = TimeTicks::Max(largest, track->GetEndTicks());
    if (largest.m_Ticks <= 0)
        return 0.0;
    // One tick below the last end: a director evaluating at its duration stays inside the last
    // clip's half-open interval.
    return largest.OneTickBefore().ToSeconds();
}

double SequenceAsset::GetFixedDuration() const
{
    const TimeTicks ticks = TimeTicks::FromSeconds(StoredFixedDuration(), "fixedDuration");
    return ticks.m_Ticks <= 0 ? 0.0 : ticks.OneTickBefore().ToSeconds();
}

double SequenceAsset::StoredFixedDuration() const
{
    // The stored field is read unchecked: a NaN, negative or past-range length is bounded as the
    // clip times are (a NaN one would keep a director from ever reaching its end).
    return std::isfinite(m_FixedDuration) ? std::clamp(m_FixedDuration, 0.0, kMaxTimeValue)
                                          : (m_FixedDuration > 0 ? kMaxTimeValue : 0.0);
}

void SequenceAsset::SetFixedDuration(double value)
{
    m_FixedDuration = std::max(value, 0.0);
}

Playables::PlayableBindingList SequenceAsset::GetOutputs()
{
    Playables::PlayableBindingList bindings;
    const TrackArray tracks = GetOutputTracks();
    for (const managed::Ref<SequenceTrack>& track : tracks)
        for (Playables::PlayableBinding& b : track->GetOutputs())
            bindings.push_back(std::move(b));
    return bindings;
}

int32_t SequenceAsset::GetClipFeatures()
{
    int32_t features = kClipFeatureAll;
    const int32_t count = GetRootTrackCount();
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<SequenceTrack> track = GetRootTrack(i);
        if (!IsAlive(track.Get()))
            continue;
        for (const managed::Ref<SequenceClip>& clip : track->GetClips())
            features &= clip->GetFeatures();
    }
    return features;
}

// ---- tracks -------------------------------------------------------------------------------

int32_t SequenceAsset::GetRootTrackCount() const
{
    if (!m_Tracks)
        managed::ThrowNullReference();
    return m_Tracks->Count();
}

managed::Ref<SequenceTrack> SequenceAsset::GetRootTrack(int32_t index) const
{
    if (!m_Tracks)
        managed::ThrowNullReference();
    return managed::DynamicCast<SequenceTrack>(m_Tracks->Get(index));
}

void SequenceAsset::AppendDescendants(SequenceTrack* track, std::unordered_set<const SequenceTrack*>& met,
                                      bool& cycleLogged)
{
    if (!IsAlive(track))
        return;
    const std::vector<managed::Ref<SequenceTrack>> children = track->GetChildTracks();
    std::vector<SequenceTrack*> added;
    for (const managed::Ref<SequenceTrack>& child : children)
    {
        if (!child)
            continue;
        if (!met.insert(child.Get()).second)
        {
            if (!cycleLogged)
                LogError("The timeline '" + GetObjectName(this) +
                         "' lists a track more than once in its track tree; it is used once");
            cycleLogged = true;
            continue;
        }
        m_FlattenedTrackCache.push_back(child);
        added.push_back(child.Get());
        if (IsAlive(child.Get()) && !child->GetParent())
            child->SetParent(track);
    }
    for (SequenceTrack* child : added)
        AppendDescendants(child, met, cycleLogged);
}

const SequenceAsset::TrackArray& SequenceAsset::GetFlattenedTracks()
{
    if (m_FlattenedTrackCacheValid)
        return m_FlattenedTrackCache;
    m_FlattenedTrackCache.clear();
    std::unordered_set<const SequenceTrack*> met;
    if (m_Tracks)
        for (int32_t i = 0; i < m_Tracks->Count(); ++i)
        {
            managed::Ref<SequenceTrack> track = managed::DynamicCast<SequenceTrack>(m_Tracks->Get(i));
            m_FlattenedTrackCache.push_back(track);
            if (track)
                met.insert(track.Get());
            // Parent links are not stored: loaded tracks learn them from the lists that hold them.
            if (IsAlive(track.Get()) && !track->GetParent())
                track->SetParent(this);
        }
    // For each root track: its children in order, then the same for each child in order. A
    // track met a second time (a stored cycle or a shared child) is listed and followed once.
    bool cycleLogged = false;
    const TrackArray roots = m_FlattenedTrackCache;
    for (const managed::Ref<SequenceTrack>& root : roots)
        AppendDescendants(root.Get(), met, cycleLogged);
    m_FlattenedTrackCacheValid = true;
    return m_FlattenedTrackCache;
}

const SequenceAsset::TrackArray& SequenceAsset::GetOutputTracks()
{
    if (m_OutputTrackCacheValid)
        return m_OutputTrackCache;
    const TrackArray flattened = GetFlattenedTracks();
    m_OutputTrackCache.clear();
    for (const managed::Ref<SequenceTrack>& track : flattened)
        if (IsAlive(track.Get()) && track->GetMediaKind() != kMediaGroup && !track->IsSubTrack())
            m_OutputTrackCache.push_back(track);
    m_OutputTrackCacheValid = true;
    return m_OutputTrackCache;
}

managed::Ref<SequenceTrack> SequenceAsset::GetOutputTrack(int32_t index)
{
    const TrackArray& tracks = GetOutputTracks();
    if (index < 0 || size_t(index) >= tracks.size())
        RaiseIndexOutOfRangeException("Index was outside the bounds of the array.");
    return tracks[size_t(index)];
}

int32_t SequenceAsset::RemoveNullTracks()
{
    if (!m_Tracks)
        m_Tracks = managed::New<TrackList>();
    int32_t removed = 0;
    for (int32_t i = m_Tracks->Count() - 1; i >= 0; --i)
        if (IsNull(m_Tracks->Get(i).Get()))
        {
            m_Tracks->RemoveAt(i);
            ++removed;
        }
    return removed;
}

void SequenceAsset::GatherProperties(managed::Object* director, PropertyCollector* collector)
{
    const TrackArray tracks = GetOutputTracks();
    for (const managed::Ref<SequenceTrack>& track : tracks)
        track->GatherProperties(director, collector);
}

void SequenceAsset::Invalidate()
{
    m_OutputTrackCache.clear();
    m_OutputTrackCacheValid = false;
    m_FlattenedTrackCache.clear();
    m_FlattenedTrackCacheValid = false;
}

int32_t SequenceAsset::NotifyChanged()
{
    ++m_Version;
    return HashMix::Hash(ScriptingObjectGetInstanceID(this), m_Version);
}

// ---- editing ------------------------------------------------------------------------------

void SequenceAsset::AddTrackInternal(SequenceTrack* track)
{
    if (!m_Tracks)
        managed::ThrowNullReference();
    m_Tracks->Add(managed::Ref<QuarnEngine::ScriptableObject>(track));
    track->SetParent(this);
    Invalidate();
}

void SequenceAsset::AddTrackPlaced(SequenceTrack* track, SequenceTrack* anchor, bool before)
{
    AddTrackInternal(track);
    int32_t anchorIndex = -1;
    for (int32_t i = 0; i < m_Tracks->Count(); ++i)
        if (m_Tracks->Get(i).Get() == anchor)
            anchorIndex = i;
    managed::Ref<TrackList> copy = managed::New<TrackList>();
    for (int32_t i = 0; i < m_Tracks->Count(); ++i)
        if (m_Tracks->Get(i).Get() != track)
            copy->Add(m_Tracks->Get(i));
    int32_t at = before ? std::max(anchorIndex - 1, 0) : anchorIndex + 1;
    at = std::min(std::max(at, 0), copy->Count());
    copy->Insert(at, managed::Ref<QuarnEngine::ScriptableObject>(track));
    m_Tracks = copy;
}

void SequenceAsset::RemoveTrack(SequenceTrack* track)
{
    if (!m_Tracks)
        managed::ThrowNullReference();
    for (int32_t i = 0; i < m_Tracks->Count(); ++i)
        if (m_Tracks->Get(i).Get() == track)
        {
            m_Tracks->RemoveAt(i);
            break;
        }
    Invalidate();
    if (track == nullptr)
        return;
    managed::Ref<SequenceTrack> parent = track->GetParentTrack();
    if (parent)
        parent->RemoveChild(track);
}

std::string SequenceAsset::GenerateUniqueTrackName(const std::string& name) const
{
    auto taken = [this](const std::string& candidate) {
        if (!m_Tracks)
            return false;
        for (int32_t i = 0; i < m_Tracks->Count(); ++i)
        {
            managed::Object* t = m_Tracks->Get(i).Get();
            if (IsAlive(t) && GetObjectName(t) == candidate)
                return true;
        }
        return false;
    };
    if (!taken(name))
        return name;
    for (int32_t n = 1;; ++n)
    {
        const std::string candidate = name + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

void SequenceAsset::CheckTrackCreation(managed::Class* type, SequenceTrack* parent)
{
    if (parent != nullptr)
    {
        managed::Ref<SequenceAsset> owner = parent->GetOwningAsset();
        if (owner.Get() != this)
            RaiseInvalidOperationException("The parent track %s belongs to another timeline",
                                           GetObjectName(parent).c_str());
    }
    if (type == nullptr || !(type == SequenceTrack::StaticClass() || type->IsSubclassOf(SequenceTrack::StaticClass(), false)))
        RaiseInvalidOperationException("%s is not a timeline track type", type != nullptr ? type->name : "(null)");
}

void SequenceAsset::ValidateChildRule(managed::Class* type, SequenceTrack* parent)
{
    const TrackAttributes* rule = FindChildTracksAttribute(parent->GetClass());
    bool allowed = rule != nullptr;
    if (allowed && rule->childTrackType != nullptr)
    {
        // The depth counts the steps up from the parent while the track walked from is a
        // sub-track (bounded: a cycle cannot make it loop).
        int32_t depth = 0;
        managed::Ref<SequenceTrack> walk(parent);
        std::unordered_set<const SequenceTrack*> met;
        while (walk && walk->IsSubTrack() && met.insert(walk.Get()).second)
        {
            ++depth;
            walk = walk->GetParentTrack();
        }
        allowed = type == rule->childTrackType && depth < rule->childTrackLevels;
    }
    if (!allowed)
        RaiseInvalidOperationException("Tracks of type %s cannot be children of tracks of type %s", type->name,
                                       parent->GetClass()->name);
}

managed::Ref<SequenceTrack> SequenceAsset::AllocateTrack(managed::Class* type, SequenceTrack* parent,
                                                         const std::string& name)
{
    CheckTrackCreation(type, parent);
    managed::Ref<SequenceTrack> track = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(type));
    if (IsNull(track.Get()))
        RaiseInvalidOperationException("A track of type %s could not be created", type->name);
    track->SetParent(parent != nullptr ? static_cast<managed::Object*>(parent) : static_cast<managed::Object*>(this));
    SetObjectName(track.Get(), name);
    if (parent != nullptr)
        parent->AddChild(track.Get());
    else
        AddTrackInternal(track.Get());
    Invalidate();
    return track;
}

managed::Ref<SequenceTrack> SequenceAsset::CreateTrack(managed::Class* type, SequenceTrack* parent,
                                                       const std::string& name)
{
    if (IsNull(parent))
        parent = nullptr;
    CheckTrackCreation(type, parent);
    if (parent != nullptr)
        ValidateChildRule(type, parent);
    const std::string unique = GenerateUniqueTrackName(name.empty() ? std::string(type->name) : name);
    managed::Ref<SequenceTrack> track = AllocateTrack(type, parent, unique);
    SetObjectName(track.Get(), unique);
    SequenceTrack::ApplyHideFlagsFromOwner(track.Get(), parent != nullptr ? static_cast<managed::Object*>(parent)
                                                                           : static_cast<managed::Object*>(this));
    return track;
}

bool SequenceAsset::DeleteClip(SequenceClip* clip)
{
    if (clip == nullptr)
        return false;
    managed::Ref<SequenceTrack> track = clip->GetParentTrack();
    if (!track)
        return false;
    if (track->GetOwningAsset().Get() != this)
    {
        LogError("Cannot delete a clip that belongs to another timeline");
        return false;
    }
    managed::Ref<SequenceClip> held(clip);
    DestroyDeferred(clip->m_AnimatedProperties.Get());
    managed::Object* asset = clip->m_Asset.Get();
    if (asset != nullptr)
    {
        if (clip->m_Recordable && GetTimelineAssetHooks().recordedClipOf != nullptr)
            DestroyDeferred(GetTimelineAssetHooks().recordedClipOf(asset));
        DestroyDeferred(asset);
    }
    track->RemoveClip(clip);
    track->InvalidateWithClips();
    RecomputeClipEdgeTimes(track->GetClips());
    return true;
}

bool SequenceAsset::DeleteTrack(SequenceTrack* track)
{
    if (track == nullptr)
        managed::ThrowNullReference();
    if (track->GetOwningAsset().Get() != this)
        return false;
    // A child list that comes back to a track being deleted is not followed again.
    if (std::find(m_Deleting.begin(), m_Deleting.end(), track) != m_Deleting.end())
        return false;
    managed::Ref<SequenceTrack> held(track);
    m_Deleting.push_back(track);
    for (const managed::Ref<SequenceTrack>& child : track->GetChildTracks())
        if (IsAlive(child.Get()))
            DeleteTrack(child.Get());
    m_Deleting.pop_back();
    if (GetTimelineAssetHooks().trackAnimationClipOf != nullptr)
        DestroyDeferred(GetTimelineAssetHooks().trackAnimationClipOf(track));
    const ClipArray clips = track->GetClips();
    for (const managed::Ref<SequenceClip>& clip : clips)
        DeleteClip(clip.Get());
    RemoveTrack(track);
    DestroyDeferred(track);
    return true;
}
} // namespace Timeline
} // namespace QuarnEngine
