#include "engine/animation/timeline/SequenceTrack.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/scripting/ScriptingException.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace sequencetrack_detail
{
std::unordered_map<const managed::Class*, TrackAttributes>& AttributeTable()
{
    static std::unordered_map<const managed::Class*, TrackAttributes> table;
    return table;
}

// The binding-type cache per track class.
std::unordered_map<const managed::Class*, managed::Class*>& BindingTypeCache()
{
    static std::unordered_map<const managed::Class*, managed::Class*> cache(10);
    return cache;
}

template <typename Has>
const TrackAttributes* FindInherited(const managed::Class* klass, Has has)
{
    for (const managed::Class* c = klass; c != nullptr; c = c->parent)
        if (const TrackAttributes* a = FindOwnTrackAttributes(c))
            if (has(*a))
                return a;
    return nullptr;
}

const char* ClassName(const managed::Class* klass)
{
    return klass != nullptr ? klass->name : "(null)";
}

bool IsAssignableFrom(const managed::Class* target, const managed::Class* from)
{
    return target != nullptr && from != nullptr && (from == target || from->IsSubclassOf(target, true));
}
} // namespace sequencetrack_detail

void SetTrackAttributes(managed::Class* trackClass, const TrackAttributes& attributes)
{
    sequencetrack_detail::AttributeTable()[trackClass] = attributes;
    sequencetrack_detail::BindingTypeCache().clear();
}

const TrackAttributes* FindOwnTrackAttributes(const managed::Class* trackClass)
{
    auto& table = sequencetrack_detail::AttributeTable();
    auto it = table.find(trackClass);
    return it != table.end() ? &it->second : nullptr;
}

const TrackAttributes* FindMediaKindAttribute(const managed::Class* trackClass)
{
    return sequencetrack_detail::FindInherited(trackClass, [](const TrackAttributes& a) { return a.hasMediaKind; });
}

const TrackAttributes* FindBindingTypeAttribute(const managed::Class* trackClass)
{
    return sequencetrack_detail::FindInherited(trackClass, [](const TrackAttributes& a) { return a.hasBindingType; });
}

const TrackAttributes* FindChildTracksAttribute(const managed::Class* trackClass)
{
    return sequencetrack_detail::FindInherited(trackClass, [](const TrackAttributes& a) { return a.hasChildTracks; });
}

std::vector<managed::Class*> CollectClipTypes(const managed::Class* trackClass)
{
    std::vector<managed::Class*> types;
    for (const managed::Class* c = trackClass; c != nullptr; c = c->parent)
        if (const TrackAttributes* a = FindOwnTrackAttributes(c))
            types.insert(types.end(), a->clipTypes.begin(), a->clipTypes.end());
    return types;
}

TimelineDirectorHooks& GetTimelineDirectorHooks()
{
    static TimelineDirectorHooks hooks;
    return hooks;
}

const char* const SequenceTrack::kDefaultClipName = "Clip";

SequenceTrack::SequenceTrack()
{
    m_Clips = managed::New<ClipList>();
}

int32_t SequenceTrack::GetMediaKind()
{
    if (m_MediaKind == kMediaKindUnset)
    {
        const TrackAttributes* a = FindMediaKindAttribute(GetClass());
        m_MediaKind = a != nullptr ? a->mediaKind : kMediaScript;
    }
    return m_MediaKind;
}

// ---- PlayableAsset ------------------------------------------------------------------------

PlayableHandle SequenceTrack::CreatePlayable(PlayableGraphHandle, managed::Object*)
{
    return PlayableHandle::Null();
}

managed::Class* SequenceTrack::BindingTypeOf(const managed::Class* trackClass)
{
    auto& cache = sequencetrack_detail::BindingTypeCache();
    auto it = cache.find(trackClass);
    if (it != cache.end())
        return it->second;
    const TrackAttributes* a = FindBindingTypeAttribute(trackClass);
    managed::Class* type = a != nullptr ? a->bindingType : nullptr;
    cache.emplace(trackClass, type);
    return type;
}

Playables::PlayableBindingList SequenceTrack::GetOutputs()
{
    Playables::PlayableBinding binding;
    const std::string name = GetObjectName(this);
    binding.streamName = managed::String::NewUTF8(name.c_str(), name.size());
    binding.streamType = Playables::kDataStreamNone;
    binding.sourceObject = this;
    managed::Class* type = BindingTypeOf(GetClass());
    if (type != nullptr)
        binding.sourceBindingType = managed::Ref<managed::TypeObject>(
            static_cast<managed::TypeObject*>(type->GetTypeObject()));
    return Playables::PlayableBindingList{binding};
}

// ---- overridable defaults -----------------------------------------------------------------

bool SequenceTrack::IsCompilable()
{
    return !m_Muted && !IsEmpty();
}

PlayableHandle SequenceTrack::CreateTrackMixer(PlayableGraphHandle graph, managed::Object*, int32_t inputCount)
{
    return Playables::PlayableOps::Create(graph, inputCount);
}

PlayableHandle SequenceTrack::Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree)
{
    if (tree == nullptr)
        RaiseArgumentException("The interval tree of a track's compilation is missing");
    if (owner == nullptr)
        RaiseArgumentException("The owner of a track's compilation is missing");
    const ClipArray clips = GetClips(); // a copy: playable creation may edit the track
    const PlayableHandle mixer = CreateTrackMixer(graph, owner, int32_t(clips.size()));
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SequenceClip* clip = clips[i].Get();
        const PlayableHandle playable = CreateClipPlayable(graph, owner, clip);
        if (!IsPlayableHandleValid(playable))
            continue;
        Playables::PlayableOps::SetDuration(playable, clip->GetDuration());
        managed::Ref<ScheduledClip> item = managed::New<ScheduledClip>(clip, playable, mixer);
        tree->Add(item.Get());
        Playables::PlayableOps::Connect(graph, playable, 0, mixer, int32_t(i));
        Playables::PlayableOps::SetInputWeight(mixer, int32_t(i), 0.0f);
    }
    return mixer;
}

void SequenceTrack::OnCreateClip(SequenceClip*) {}

void SequenceTrack::GetSequenceTime(double& start, double& duration)
{
    const ClipArray& clips = GetClips();
    if (clips.empty())
    {
        start = 0;
        duration = 0;
        return;
    }
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (const managed::Ref<SequenceClip>& c : clips)
    {
        smallest = std::min(smallest, c->GetStart());
        largest = std::max(largest, c->GetStart() + c->GetDuration());
    }
    start = std::max(smallest, 0.0);
    const double end = std::max(largest, 0.0);
    duration = end - start;
}

void SequenceTrack::GatherProperties(managed::Object* director, PropertyCollector* collector)
{
    if (collector == nullptr)
        return;
    // Child lists are data: a track met again below itself is not gathered twice.
    static std::vector<const SequenceTrack*> gathering;
    if (std::find(gathering.begin(), gathering.end(), this) != gathering.end())
    {
        LogError("The timeline track '" + GetObjectName(this) + "' is listed below itself; it is gathered once");
        return;
    }
    gathering.push_back(this);
    struct Pop
    {
        std::vector<const SequenceTrack*>& list;
        ~Pop() { list.pop_back(); }
    } pop{gathering};
    managed::Object* binding = GetGameObjectBinding(director);
    if (binding != nullptr)
        collector->PushActiveGameObject(binding);
    if (IsAlive(m_AnimClip.Get()))
        collector->AddFromClip(m_AnimClip.Get());
    const ClipArray clips = GetClips();
    for (const managed::Ref<SequenceClip>& clip : clips)
    {
        managed::Object* asset = clip->m_Asset.Get();
        if (IsAlive(asset) && IsAlive(clip->m_AnimatedProperties.Get()))
            collector->AddObjectProperties(asset, clip->m_AnimatedProperties.Get());
        if (PropertyPreviewSource* source = dynamic_cast<PropertyPreviewSource*>(asset))
            if (IsAlive(asset))
                source->GatherProperties(director, collector);
    }
    for (const managed::Ref<SequenceTrack>& child : GetChildTracks())
        if (IsAlive(child.Get()))
            child->GatherProperties(director, collector);
    if (binding != nullptr)
        collector->PopActiveGameObject();
}

PlayableHandle SequenceTrack::CreateClipPlayable(PlayableGraphHandle graph, managed::Object* owner, SequenceClip* clip)
{
    Playables::PlayableAssetOperations* asset = dynamic_cast<Playables::PlayableAssetOperations*>(clip->m_Asset.Get());
    if (asset == nullptr || IsNull(clip->m_Asset.Get()))
        return PlayableHandle::Null();
    const PlayableHandle playable = asset->CreatePlayable(graph, owner);
    if (IsPlayableHandleValid(playable))
    {
        Playables::PlayableOps::SetAnimatedProperties(playable, IsAlive(clip->m_AnimatedProperties.Get())
                                                                    ? clip->m_AnimatedProperties.Get()
                                                                    : nullptr);
        Playables::PlayableOps::SetSpeed(playable, clip->GetTimeScale());
    }
    return playable;
}

// ---- clips --------------------------------------------------------------------------------

const ClipArray& SequenceTrack::GetClips()
{
    if (!m_Clips)
    {
        m_Clips = managed::New<ClipList>();
        m_ClipsCacheStale = true;
    }
    if (m_ClipsCacheStale)
    {
        m_ClipsCache.clear();
        for (int32_t i = 0; i < m_Clips->Count(); ++i)
        {
            managed::Ref<SequenceClip> clip = m_Clips->Get(i);
            if (clip)
                m_ClipsCache.push_back(clip);
        }
        m_ClipsCacheStale = false;
    }
    return m_ClipsCache;
}

void SequenceTrack::SetClips(ClipList* clips)
{
    m_Clips = clips;
    m_ClipsCacheStale = true;
    GetClips();
}

void SequenceTrack::AddClip(SequenceClip* clip)
{
    if (!m_Clips)
        m_Clips = managed::New<ClipList>();
    for (int32_t i = 0; i < m_Clips->Count(); ++i)
        if (m_Clips->Get(i).Get() == clip)
            return;
    m_Clips->Add(managed::Ref<SequenceClip>(clip));
    m_ClipsCacheStale = true;
}

void SequenceTrack::RemoveClip(SequenceClip* clip)
{
    if (!m_Clips)
        return;
    for (int32_t i = 0; i < m_Clips->Count(); ++i)
        if (m_Clips->Get(i).Get() == clip)
        {
            m_Clips->RemoveAt(i);
            break;
        }
    m_ClipsCacheStale = true;
}

void SequenceTrack::SortClips()
{
    if (!m_Clips)
        return;
    std::vector<managed::Ref<SequenceClip>> items;
    for (int32_t i = 0; i < m_Clips->Count(); ++i)
        items.push_back(m_Clips->Get(i));
    std::stable_sort(items.begin(), items.end(),
                     [](const managed::Ref<SequenceClip>& a, const managed::Ref<SequenceClip>& b) {
                         const double sa = a ? a->GetStart() : 0.0;
                         const double sb = b ? b->GetStart() : 0.0;
                         return sa < sb;
                     });
    for (int32_t i = 0; i < int32_t(items.size()); ++i)
        m_Clips->Set(i, items[size_t(i)]);
    m_ClipsCacheStale = true;
}

bool SequenceTrack::IsEmpty() const
{
    return !m_Clips || m_Clips->Count() == 0;
}

// ---- the track tree -----------------------------------------------------------------------

managed::Ref<SequenceTrack> SequenceTrack::GetParentTrack() const
{
    managed::Ref<SequenceTrack> parent = m_Parent.GetAs<SequenceTrack>();
    return IsAlive(parent.Get()) ? parent : nullptr;
}

std::vector<managed::Ref<SequenceTrack>> SequenceTrack::GetChildTracks() const
{
    std::vector<managed::Ref<SequenceTrack>> tracks;
    if (!m_Children)
        return tracks;
    for (int32_t i = 0; i < m_Children->Count(); ++i)
        tracks.push_back(managed::DynamicCast<SequenceTrack>(m_Children->Get(i)));
    return tracks;
}

void SequenceTrack::AddChild(SequenceTrack* child)
{
    if (IsNull(child))
        return;
    if (!m_Children)
        m_Children = managed::New<ChildList>();
    m_Children->Add(managed::Ref<QuarnEngine::ScriptableObject>(child));
    child->SetParent(this);
    Invalidate();
}

bool SequenceTrack::InsertChild(SequenceTrack* child, SequenceTrack* sibling)
{
    if (IsNull(child))
        return false;
    if (!m_Children)
        m_Children = managed::New<ChildList>();
    int32_t index = -1;
    for (int32_t i = 0; i < m_Children->Count(); ++i)
        if (m_Children->Get(i).Get() == sibling && sibling != nullptr)
        {
            index = i;
            break;
        }
    if (index >= 0 && index < m_Children->Count() - 1)
        m_Children->Insert(index + 1, managed::Ref<QuarnEngine::ScriptableObject>(child));
    else
        m_Children->Add(managed::Ref<QuarnEngine::ScriptableObject>(child));
    Invalidate();
    child->SetParent(this);
    return true;
}

bool SequenceTrack::RemoveChild(SequenceTrack* child)
{
    if (!m_Children || child == nullptr)
        return false;
    for (int32_t i = 0; i < m_Children->Count(); ++i)
        if (m_Children->Get(i).Get() == child)
        {
            m_Children->RemoveAt(i);
            Invalidate();
            child->SetParent(nullptr);
            return true;
        }
    return false;
}

managed::Ref<SequenceAsset> SequenceTrack::GetOwningAsset() const
{
    std::unordered_set<const SequenceTrack*> walked;
    const SequenceTrack* track = this;
    managed::Ref<SequenceTrack> holder;
    for (;;)
    {
        if (!walked.insert(track).second)
        {
            LogError("A timeline track's parent chain comes back to the track '" +
                     GetObjectName(const_cast<SequenceTrack*>(track)) + "': the chain has no timeline");
            return nullptr;
        }
        managed::Ref<managed::Object> parent = track->m_Parent.Get();
        if (IsNull(parent.Get()))
            return nullptr;
        if (managed::Ref<SequenceAsset> asset = managed::DynamicCast<SequenceAsset>(parent))
            return asset;
        holder = managed::DynamicCast<SequenceTrack>(parent);
        if (!holder)
            return nullptr;
        track = holder.Get();
    }
}

void SequenceTrack::Invalidate()
{
    managed::Ref<SequenceAsset> asset = GetOwningAsset();
    if (asset)
        asset->Invalidate();
}

void SequenceTrack::InvalidateWithClips()
{
    m_ClipsCacheStale = true;
    Invalidate();
}

bool SequenceTrack::IsSubTrack() const
{
    managed::Ref<SequenceTrack> parent = GetParentTrack();
    return parent && parent->GetClass() == GetClass();
}

void SequenceTrack::Repair()
{
    if (!m_Children)
        m_Children = managed::New<ChildList>();
    if (!m_Clips)
    {
        m_Clips = managed::New<ClipList>();
        m_ClipsCacheStale = true;
    }
    for (int32_t i = m_Children->Count() - 1; i >= 0; --i)
        if (IsNull(m_Children->Get(i).Get()))
            m_Children->RemoveAt(i);
}

// ---- span ---------------------------------------------------------------------------------

void SequenceTrack::UpdateDuration()
{
    const ClipArray& clips = GetClips();
    if (!clips.empty())
    {
        std::vector<int32_t> hashes;
        hashes.reserve(clips.size());
        for (const managed::Ref<SequenceClip>& c : clips)
            hashes.push_back(c->Hash());
        int32_t hash = HashMix::HashArray(hashes.data(), hashes.size());
        if (hash == m_ClipHash)
            return;
        // Changed clips may come from a stored form: bounded before their ticks are taken.
        bool repaired = false;
        for (const managed::Ref<SequenceClip>& c : clips)
            repaired = c->BoundStoredTimes() || repaired;
        if (repaired)
        {
            for (size_t i = 0; i < clips.size(); ++i)
                hashes[i] = clips[i]->Hash();
            hash = HashMix::HashArray(hashes.data(), hashes.size());
        }
        m_ClipHash = hash;
        double start = 0;
        double duration = 0;
        GetSequenceTime(start, duration);
        m_Start = TimeTicks::FromSeconds(start, "start");
        m_End = TimeTicks::FromSeconds(start + duration, "end");
        RecomputeClipEdgeTimes(clips);
        return;
    }
    m_ClipHash = 0;
    m_Start = TimeTicks(0);
    m_End = IsAlive(m_AnimClip.Get()) ? TimeTicks::FromSeconds(double(GetAnimationClipLength(m_AnimClip.Get())), "end")
                                      : TimeTicks(0);
}

double SequenceTrack::GetStart()
{
    UpdateDuration();
    return m_Start.ToSeconds();
}

double SequenceTrack::GetEnd()
{
    UpdateDuration();
    return m_End.ToSeconds();
}

double SequenceTrack::GetDuration()
{
    UpdateDuration();
    return (m_End - m_Start).ToSeconds();
}

managed::Object* SequenceTrack::GetGameObjectBinding(managed::Object* director)
{
    if (IsNull(director))
        return nullptr;
    const TimelineDirectorHooks& hooks = GetTimelineDirectorHooks();
    if (hooks.getGenericBinding == nullptr)
        return nullptr;
    managed::Object* bound = hooks.getGenericBinding(director, this);
    if (IsNull(bound))
        return nullptr;
    if (hooks.isGameObject != nullptr && hooks.isGameObject(bound))
        return bound;
    return hooks.gameObjectOf != nullptr ? hooks.gameObjectOf(bound) : nullptr;
}

bool SequenceTrack::AcceptsClipAssetClass(const managed::Class* assetClass) const
{
    for (managed::Class* type : CollectClipTypes(GetClass()))
        if (sequencetrack_detail::IsAssignableFrom(type, assetClass))
            return true;
    return false;
}

bool SequenceTrack::ValidateClipType(SequenceClip* clip) const
{
    managed::Object* asset = clip != nullptr ? clip->GetValidationAsset() : nullptr;
    return asset != nullptr && AcceptsClipAssetClass(asset->GetClass());
}

// ---- clip creation ------------------------------------------------------------------------

int32_t SequenceTrack::StreamTypeForMediaKind(int32_t mediaKind)
{
    switch (mediaKind)
    {
        case kMediaAnimation:
            return Playables::kDataStreamAnimation;
        case kMediaAudio:
            return Playables::kDataStreamAudio;
        case kMediaTexture:
            return Playables::kDataStreamTexture;
        default:
            return Playables::kDataStreamNone;
    }
}

void SequenceTrack::ApplyHideFlagsFromOwner(managed::Object* created, managed::Object* owner)
{
    if (IsNull(created) || IsNull(owner))
        return;
    const int32_t ownerFlags = GetHideFlags(owner);
    const int32_t flags = GetHideFlags(created);
    if ((ownerFlags & 0x34) != 0)
        SetHideFlags(created, flags | 0x34);
    else
        SetHideFlags(created, flags | 0x1);
}

managed::Ref<SequenceClip> SequenceTrack::CreateNewClipContainerInternal()
{
    managed::Ref<SequenceClip> clip = managed::New<SequenceClip>();
    clip->m_TimeScale = 1.0;
    clip->m_EaseInDuration = 0;
    clip->m_EaseOutDuration = 0;
    clip->m_BlendInDuration = -1;
    clip->m_BlendOutDuration = -1;
    clip->m_Recordable = false;
    // The start follows the latest end among the other clips (an infinite length counts as
    // the default duration).
    double start = 0;
    for (const managed::Ref<SequenceClip>& other : GetClips())
    {
        const double d = std::isinf(other->GetDuration()) ? SequenceClip::kDefaultDuration : other->GetDuration();
        start = std::max(start, other->GetStart() + d);
    }
    clip->SetParentTrack(this);
    clip->m_MixInCurve = MakeFlatEndsCurve(0.0f, 0.0f, 1.0f, 1.0f);
    clip->m_MixOutCurve = MakeFlatEndsCurve(0.0f, 1.0f, 1.0f, 0.0f);
    clip->SetStart(start);
    clip->SetDuration(SequenceClip::kDefaultDuration);
    clip->SetDisplayName(kDefaultClipName);
    return clip;
}

managed::Ref<SequenceClip> SequenceTrack::FinishClipCreation(managed::Ref<SequenceClip> clip, managed::Object* asset)
{
    try
    {
        OnCreateClip(clip.Get());
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        managed::Ref<managed::Exception> ex = e.exception;
        LogErrorWithContext(ex && ex->m_Message ? managed::Utf8Of(managed::ViewOf(ex->m_Message.Get())) : std::string(), asset);
        RemoveClip(clip.Get());
        return nullptr;
    }
    AddClip(clip.Get());
    return clip;
}

managed::Ref<SequenceClip> SequenceTrack::CreateClipOfType(managed::Class* assetClass)
{
    const bool usable = assetClass != nullptr && assetClass->IsSubclassOf(Playables::PlayableAsset::StaticClass(), true) &&
                        IsScriptableObjectClass(assetClass);
    if (!usable)
        RaiseInvalidOperationException("Clips of this type cannot be created: %s",
                                       sequencetrack_detail::ClassName(assetClass));
    managed::Ref<managed::Object> asset = CreateScriptableObject(assetClass);
    if (IsNull(asset.Get()))
        RaiseInvalidOperationException("Clips of this type cannot be created: %s",
                                       sequencetrack_detail::ClassName(assetClass));
    SetObjectName(asset.Get(), assetClass->name);
    ApplyHideFlagsFromOwner(asset.Get(), this);
    managed::Ref<SequenceClip> clip = CreateNewClipContainerInternal();
    clip->m_Asset = asset;
    clip->SetDisplayName(GetObjectName(asset.Get()));
    return FinishClipCreation(clip, asset.Get());
}

managed::Ref<SequenceClip> SequenceTrack::CreateDefaultClip()
{
    for (managed::Class* type : CollectClipTypes(GetClass()))
        if (type->IsSubclassOf(Playables::PlayableAsset::StaticClass(), true) && IsScriptableObjectClass(type) &&
            !type->IsAbstract())
            return CreateClipOfType(type);
    LogWarning(std::string("No default clip type is known for tracks of type ") +
               sequencetrack_detail::ClassName(GetClass()));
    return nullptr;
}

managed::Ref<SequenceClip> SequenceTrack::CreateClipFromAsset(managed::Object* asset)
{
    if (IsNull(asset))
        return nullptr;
    if (dynamic_cast<SequenceAsset*>(asset) == nullptr && !AcceptsClipAssetClass(asset->GetClass()))
        RaiseInvalidOperationException("Clips of type %s cannot be placed on tracks of type %s",
                                       sequencetrack_detail::ClassName(asset->GetClass()),
                                       sequencetrack_detail::ClassName(GetClass()));
    managed::Ref<SequenceClip> clip = CreateNewClipContainerInternal();
    clip->m_Asset = asset;
    clip->m_UnderlyingAsset = asset;
    clip->SetDisplayName(GetObjectName(asset));
    return FinishClipCreation(clip, asset);
}

managed::Ref<SequenceClip> SequenceTrack::CreateClipFromPlayableAsset(Playables::PlayableAsset* asset)
{
    if (IsNull(asset))
        RaiseArgumentNullException("asset");
    const int32_t wanted = StreamTypeForMediaKind(GetMediaKind());
    bool offers = false;
    for (const Playables::PlayableBinding& b : asset->GetOutputs())
        offers = offers || b.streamType == wanted;
    if (!offers)
        RaiseInvalidOperationException("The asset %s has no output of the stream type tracks of type %s need",
                                       GetObjectName(asset).c_str(), sequencetrack_detail::ClassName(GetClass()));
    managed::Ref<SequenceClip> clip = CreateNewClipContainerInternal();
    clip->m_Asset = asset;
    clip->SetDisplayName(GetObjectName(asset));
    const double d = asset->GetDuration();
    if (d > 0 && std::isfinite(d))
        clip->SetDuration(d);
    return clip;
}
} // namespace Timeline
} // namespace QuarnEngine
