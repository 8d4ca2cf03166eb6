#include "engine/audio/mixer/AudioMixer.h"

#include <cstring>
#include <limits>
#include <string>
#include <sys/random.h>
#include "engine/audio/AudioSource.h"
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"
#include "engine/audio/mixer/AudioMixerRuntime.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "platform/audiokit/fmod.h"

namespace audiomixer_detail
{
// The mixers whose PostLoad ran and that are not destroyed: the manager's list in our terms.
dynamic_array<AudioMixer*>& LoadedMixers()
{
    static dynamic_array<AudioMixer*> mixers(kMemAudio);
    return mixers;
}

void Unlist(AudioMixer* mixer)
{
    dynamic_array<AudioMixer*>& all = LoadedMixers();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == mixer)
        {
            all.erase(all.begin() + i);
            return;
        }
}

// The mixer the group of `mixer`'s output belongs to, or null.
AudioMixer* OutputMixerOf(const AudioMixer& mixer)
{
    AudioMixerGroup* group = mixer.m_OutputGroup;
    return group != nullptr ? static_cast<AudioMixer*>(group->m_AudioMixer) : nullptr;
}

// Stored data may loop; no walk goes further than there are mixers.
size_t WalkLimit()
{
    return LoadedMixers().size() + 2;
}

AudioMixer* s_RerouteMixer = nullptr;
void RerouteIfOurs(AudioSource& source)
{
    AudioMixerGroup* group = PPtr<AudioMixerGroup>(source.GetOutputMixerGroupID());
    if (group != nullptr && group->m_AudioMixer.GetInstanceID() == s_RerouteMixer->GetInstanceID())
        source.UpdateOutputRouting();
}

Object* ProduceMixer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioMixer(label);
}
Object* ProduceGroup(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioMixerGroup(label);
}
Object* ProduceSnapshot(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioMixerSnapshot(label);
}

// ---- manager entry operations
bool EntryUpdate(void* owner, float deltaTime, float)
{
    return static_cast<AudioMixer*>(owner)->Update(deltaTime);
}
int EntryUpdateMode(void* owner)
{
    return static_cast<AudioMixer*>(owner)->m_UpdateMode;
}
bool EntryEnableSuspend(void* owner)
{
    return static_cast<AudioMixer*>(owner)->m_EnableSuspend;
}
float EntrySuspendThreshold(void* owner)
{
    return static_cast<AudioMixer*>(owner)->m_SuspendThreshold;
}
const AudioComponentOps& MixerOps()
{
    static AudioComponentOps ops = [] {
        AudioComponentOps o;
        o.mixerUpdate = &EntryUpdate;
        o.mixerUpdateMode = &EntryUpdateMode;
        o.mixerEnableSuspend = &EntryEnableSuspend;
        o.mixerSuspendThreshold = &EntrySuspendThreshold;
        return o;
    }();
    return ops;
}

// ---- the sources' group hooks
FMOD::ChannelGroup* SourceGroupChannelGroup(int32_t groupInstanceID)
{
    AudioMixerGroup* group = PPtr<AudioMixerGroup>(groupInstanceID);
    AudioMixer* mixer = group != nullptr ? static_cast<AudioMixer*>(group->m_AudioMixer) : nullptr;
    return mixer != nullptr ? mixer->GetGroupChannelGroup(group->m_GroupID) : nullptr;
}
void SourceWakeOutputChain(int32_t groupInstanceID)
{
    AudioMixerGroup* group = PPtr<AudioMixerGroup>(groupInstanceID);
    AudioMixer* mixer = group != nullptr ? static_cast<AudioMixer*>(group->m_AudioMixer) : nullptr;
    if (mixer != nullptr)
        mixer->WakeOutputChain();
}
void UnloadAllRuntimes()
{
    dynamic_array<AudioMixer*> all(LoadedMixers());
    for (AudioMixer* mixer : all)
        mixer->UnloadRuntime();
}

void CollectGroupPaths(const AudioMixerConstant& c, int32_t parent, const std::string& parentPath, const char* sub,
                       dynamic_array<GUID>& found, uint32_t depth)
{
    if (depth > c.groupCount)
        return;
    for (uint32_t i = 0; i < c.groupCount; ++i)
    {
        if (c.groups[i].parentConstantIndex != parent || (parent >= 0 && uint32_t(parent) == i))
            continue;
        std::string path = parentPath + "/" + GetGroupName(c, i);
        if (path.find(sub) != std::string::npos)
            found.push_back(c.groupGUIDs[i]);
        CollectGroupPaths(c, int32_t(i), path, sub, found, depth + 1);
    }
}

void WalkGroupObjects(AudioMixerGroup* group, const dynamic_array<GUID>& found, dynamic_array<int32_t>& out,
                      uint32_t depth)
{
    if (group == nullptr || depth > 4096)
        return;
    for (const GUID& guid : found)
        if (guid == group->m_GroupID)
        {
            out.push_back(group->GetInstanceID());
            break;
        }
    for (const PPtr<AudioMixerGroup>& child : group->m_Children)
        WalkGroupObjects(child, found, out, depth + 1);
}
} // namespace audiomixer_detail

GUID MakeRandomAudioMixerGUID()
{
    uint8_t bytes[16] = {};
    size_t got = 0;
    while (got < sizeof(bytes))
    {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // Version 4, variant 1.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    GUID guid;
    std::memcpy(guid.data, bytes, sizeof(bytes));
    return guid;
}

// ---- groups and snapshots -----------------------------------------------------------------

AudioMixerGroup::AudioMixerGroup(MemLabelId label) : NamedObject(label), m_Children(kMemDynamicArray)
{
}

const Type* AudioMixerGroup::GetTypeRecord() const
{
    return &TypeStorage::AudioMixerGroup;
}
const Type* AudioMixerGroup::GetTypeStatic()
{
    return &TypeStorage::AudioMixerGroup;
}

void AudioMixerGroup::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    // A copy made by instantiation gets an id of its own.
    if (mode == kInstantiateOrCreateFromCodeAwakeFromLoad)
        m_GroupID = MakeRandomAudioMixerGUID();
}

template <class TransferFunction>
void AudioMixerGroup::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_AudioMixer, "m_AudioMixer");
    transfer.Transfer(m_GroupID, "m_GroupID");
    transfer.Transfer(m_Children, "m_Children");
    transfer.Align();
}

AudioMixerSnapshot::AudioMixerSnapshot(MemLabelId label) : NamedObject(label)
{
}

const Type* AudioMixerSnapshot::GetTypeRecord() const
{
    return &TypeStorage::AudioMixerSnapshot;
}
const Type* AudioMixerSnapshot::GetTypeStatic()
{
    return &TypeStorage::AudioMixerSnapshot;
}

void AudioMixerSnapshot::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    if (mode == kInstantiateOrCreateFromCodeAwakeFromLoad)
        m_SnapshotID = MakeRandomAudioMixerGUID();
}

template <class TransferFunction>
void AudioMixerSnapshot::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_AudioMixer, "m_AudioMixer");
    transfer.Transfer(m_SnapshotID, "m_SnapshotID");
}

// ---- the mixer ----------------------------------------------------------------------------

AudioMixer::AudioMixer(MemLabelId label)
    : NamedObject(label), m_Snapshots(kMemDynamicArray), m_SuspendThreshold(-80.0f), m_EnableSuspend(true),
      m_UpdateMode(0), m_Allocator(label), m_Constant(nullptr), m_Runtime(nullptr)
{
    m_Entry.owner = this;
    m_Entry.ops = &audiomixer_detail::MixerOps();
}

AudioMixer::~AudioMixer()
{
    // Objects deleted without CleanupBeforeDestroy still give their memory back.
    if (m_Runtime != nullptr || m_Constant != nullptr)
        UnloadAll();
    if (m_Entry.node.linked && GetAudioManagerPtr() != nullptr)
        GetAudioManager().RemoveAudioMixer(m_Entry);
    if (m_Listed)
        audiomixer_detail::Unlist(this);
}

const Type* AudioMixer::GetTypeRecord() const
{
    return &TypeStorage::AudioMixer;
}
const Type* AudioMixer::GetTypeStatic()
{
    return &TypeStorage::AudioMixer;
}

template <class TransferFunction>
void AudioMixer::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_OutputGroup, "m_OutputGroup");
    transfer.Transfer(m_MasterGroup, "m_MasterGroup");
    transfer.Transfer(m_Snapshots, "m_Snapshots");
    transfer.Align();
    transfer.Transfer(m_StartSnapshot, "m_StartSnapshot");
    transfer.Transfer(m_SuspendThreshold, "m_SuspendThreshold");
    transfer.Transfer(m_EnableSuspend, "m_EnableSuspend");
    transfer.Align();
    transfer.Transfer(m_UpdateMode, "m_UpdateMode");
    if (transfer.IsRemapPPtrTransfer())
        return;
    if (transfer.IsWriting() && m_Constant == nullptr && !transfer.IsTypeTreeTransfer())
    {
        // No generator of runtime data here: an empty constant is kept and written.
        ErrorStringMsg("Unable to generate valid runtime data for serialization of AudioMixer: %s.", GetName());
        m_Constant = CreateAudioMixerConstant(m_Allocator);
    }
    if (transfer.IsReading())
        UnloadRuntime();
    AudioMixerConstant* constant = m_Constant;
    AudioMixerConstantField field{constant, m_Allocator};
    transfer.Transfer(field, "m_MixerConstant");
    if (transfer.IsReading())
        AdoptConstant(constant);
}

void AudioMixer::AdoptConstant(AudioMixerConstant* constant)
{
    UnloadRuntime();
    if (m_Constant != constant)
        FreeAudioMixerConstant(m_Constant, m_Allocator);
    m_Constant = constant;
    // Stored data is read without checks, and the runtime indexes with its fields.
    const char* reason = nullptr;
    if (m_Constant != nullptr && !ValidateAudioMixerConstant(*m_Constant, &reason))
    {
        ErrorStringMsg("The mixer data of AudioMixer %s is invalid (%s) and is not used.", GetName(), reason);
        FreeAudioMixerConstant(m_Constant, m_Allocator);
        m_Constant = nullptr;
    }
}

#define QUARN_MIXER_TRANSFER_BODIES(CLASS)                                                                             \
    void CLASS::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }                                  \
    void CLASS::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }                                   \
    void CLASS::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }                                    \
    void CLASS::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }                                \
    void CLASS::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }                            \
    void CLASS::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
QUARN_MIXER_TRANSFER_BODIES(AudioMixer)
QUARN_MIXER_TRANSFER_BODIES(AudioMixerGroup)
QUARN_MIXER_TRANSFER_BODIES(AudioMixerSnapshot)
#undef QUARN_MIXER_TRANSFER_BODIES

bool AudioMixer::IsDisabled() const
{
    return GetAudioManagerPtr() == nullptr || AudioManager::IsAudioDisabled() ||
           GetAudioManager().GetFMODSystem() == nullptr;
}

void AudioMixer::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    audiomixer_detail::Unlist(this);
    audiomixer_detail::LoadedMixers().insert(audiomixer_detail::LoadedMixers().begin(), this);
    m_Listed = true;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddAudioMixer(m_Entry);
}

void AudioMixer::CheckConsistency()
{
    NamedObject::CheckConsistency();
    if (m_StartSnapshot.Dereference() == nullptr && !m_Snapshots.empty())
        m_StartSnapshot = m_Snapshots[0];
}

void AudioMixer::CleanupBeforeDestroy()
{
    UnloadAll();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioMixer(m_Entry);
    audiomixer_detail::Unlist(this);
    m_Listed = false;
    NamedObject::CleanupBeforeDestroy();
}

int32_t AudioMixer::GetSnapshotIndex(const AudioMixerSnapshot& snapshot)
{
    if (m_Constant == nullptr)
        return 0;
    int32_t index = FindSnapshotIndexByHash(*m_Constant, AudioMixerNameHash(snapshot.GetName()));
    if (index >= 0)
        return index;
    ErrorStringMsg("Snapshot name does not exist: %s", snapshot.GetName());
    return 0;
}

bool AudioMixer::EnsureInitialized()
{
    if (IsDisabled())
        return false;
    if (m_Runtime != nullptr)
        return true;
    // Without a constant, or one with no group or no snapshot, there is nothing to build.
    if (m_Constant == nullptr || m_Constant->groupCount == 0 || m_Constant->snapshotCount == 0)
        return false;
    AudioMixerSnapshot* start = m_StartSnapshot;
    int32_t startIndex = start != nullptr ? GetSnapshotIndex(*start) : 0;
    m_Runtime = CreateAudioMixerMemory(*m_Constant, GetAudioManager().GetFMODSystem(), m_Allocator, startIndex,
                                       m_EnableSuspend);
    if (m_Runtime == nullptr)
        return false;
    ApplyMuteAndSolo();
    if (AudioMixer* output = audiomixer_detail::OutputMixerOf(*this))
        output->EnsureInitialized();
    RouteOutput();
    RefreshEffectBypass(*m_Constant, *m_Runtime);
    return true;
}

void AudioMixer::ApplyMuteAndSolo()
{
    const AudioMixerConstant& c = *m_Constant;
    bool anySolo = false;
    for (uint32_t i = 0; i < c.groupCount; ++i)
        anySolo = anySolo || c.groups[i].solo;
    for (uint32_t i = 0; i < c.groupCount; ++i)
    {
        bool flagged = false;
        // Validated parents reach the root within groupCount steps.
        int32_t at = int32_t(i);
        for (uint32_t steps = 0; at >= 0 && steps <= c.groupCount; ++steps)
        {
            const audiomixer::GroupConstant& g = c.groups[uint32_t(at)];
            if (anySolo ? g.solo : g.mute)
            {
                flagged = true;
                break;
            }
            at = g.parentConstantIndex;
        }
        SetGroupMuted(c, *m_Runtime, i, anySolo ? !flagged : flagged);
    }
}

bool AudioMixer::Update(float deltaTime)
{
    if (IsDisabled())
        return true;
    if (!EnsureInitialized())
        return false;
    const float threshold = m_EnableSuspend ? AudioMixerThresholdToPower(m_SuspendThreshold) : 0.0f;
    UpdateAudioMixer(*m_Constant, *m_Runtime, GetAudioManager().GetFMODSystem(), deltaTime, threshold);
    return true;
}

void AudioMixer::UnloadRuntime()
{
    if (m_Runtime == nullptr || m_Constant == nullptr)
        return;
    FMOD::System* system = GetAudioManagerPtr() != nullptr ? GetAudioManager().GetFMODSystem() : nullptr;
    DestroyAudioMixerMemory(m_Runtime, *m_Constant, system, m_Allocator);
    m_Runtime = nullptr;
}

void AudioMixer::UnloadAll()
{
    UnloadRuntime();
    FreeAudioMixerConstant(m_Constant, m_Allocator);
    m_Constant = nullptr;
    // Mixers playing into this one lose only their runtime: they stay loaded and rebuild on
    // their next use, routed to the device once this mixer is gone.
    dynamic_array<AudioMixer*> all(audiomixer_detail::LoadedMixers());
    for (AudioMixer* mixer : all)
        if (mixer != this && audiomixer_detail::OutputMixerOf(*mixer) == this)
            mixer->UnloadRuntime();
}

void AudioMixer::RouteOutput()
{
    if (IsDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return;
    }
    FMOD::ChannelGroup* target = GetAudioManager().GetChannelGroup_FX_UseVolume();
    if (AudioMixerGroup* group = m_OutputGroup)
    {
        AudioMixer* mixer = group->m_AudioMixer;
        FMOD::ChannelGroup* found = mixer != nullptr ? mixer->GetGroupChannelGroup(group->m_GroupID) : nullptr;
        if (found != nullptr)
            target = found;
        else
            ErrorStringMsg("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.",
                           GetName());
    }
    ConnectMixerOutput(*m_Runtime, target);
    RerouteSources();
}

void AudioMixer::RerouteSources()
{
    AudioMixer* previous = audiomixer_detail::s_RerouteMixer;
    audiomixer_detail::s_RerouteMixer = this;
    AudioSource::ForEachSource(&audiomixer_detail::RerouteIfOurs);
    audiomixer_detail::s_RerouteMixer = previous;
}

FMOD::ChannelGroup* AudioMixer::GetGroupChannelGroup(const GUID& groupID)
{
    if (IsDisabled())
        return nullptr;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return nullptr;
    }
    return GetGroupChannelGroupByGUID(*m_Constant, *m_Runtime, groupID);
}

void AudioMixer::SetOutputAudioMixerGroup(int32_t groupInstanceID)
{
    if (IsDisabled() || groupInstanceID == m_OutputGroup.GetInstanceID())
        return;
    AudioMixerGroup* group = PPtr<AudioMixerGroup>(groupInstanceID);
    AudioMixer* mixer = group != nullptr ? static_cast<AudioMixer*>(group->m_AudioMixer) : nullptr;
    size_t limit = audiomixer_detail::WalkLimit();
    for (size_t steps = 0; mixer != nullptr && steps < limit; ++steps)
    {
        if (mixer == this)
        {
            ErrorStringMsg("Cannot set Output Mixer for AudioMixer: %s, creates curcular routing.", GetName());
            return;
        }
        mixer = audiomixer_detail::OutputMixerOf(*mixer);
    }
    m_OutputGroup = PPtr<AudioMixerGroup>(groupInstanceID);
    RouteOutput();
}

void AudioMixer::WakeOutputChain()
{
    AudioMixer* mixer = this;
    size_t limit = audiomixer_detail::WalkLimit();
    for (size_t steps = 0; mixer != nullptr && steps < limit; ++steps)
    {
        if (mixer->IsDisabled())
            return;
        if (!mixer->EnsureInitialized())
        {
            ErrorString("Mixer is not initialized");
            return;
        }
        SetMixerSuspended(*mixer->m_Runtime, false);
        mixer = audiomixer_detail::OutputMixerOf(*mixer);
    }
}

void AudioMixer::ClearAllFloats()
{
    if (m_Runtime != nullptr)
        ClearAllExposedOverrides(*m_Constant, *m_Runtime);
}

void AudioMixer::ResetToStartSnapshot()
{
    ClearAllFloats();
    ApplySnapshotAtOnce(m_StartSnapshot);
}

void AudioMixer::ApplySnapshotAtOnce(const AudioMixerSnapshot* snapshot)
{
    if (IsDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return;
    }
    int32_t index = snapshot != nullptr ? GetSnapshotIndex(*snapshot) : 0;
    TransitionToSnapshot(*m_Runtime, uint32_t(index), 0.0f);
}

int32_t AudioMixer::FindExposed(const char* name)
{
    int32_t index = FindExposedParameterIndexByHash(*m_Constant, AudioMixerNameHash(name));
    if (index < 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(), "Exposed name does not exist: %s",
                            name != nullptr ? name : "");
    return index;
}

bool AudioMixer::SetFloat(const char* name, float value)
{
    if (IsDisabled())
        return false;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return false;
    }
    int32_t index = FindExposed(name);
    if (index < 0)
        return false;
    SetExposedOverride(*m_Runtime, uint32_t(index), value);
    return true;
}

bool AudioMixer::ClearFloat(const char* name)
{
    if (IsDisabled())
        return false;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return false;
    }
    int32_t index = FindExposed(name);
    if (index < 0)
        return false;
    ClearExposedOverride(*m_Runtime, uint32_t(index));
    return true;
}

bool AudioMixer::GetFloat(const char* name, float* value)
{
    if (value == nullptr || IsDisabled())
        return false;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return false;
    }
    int32_t index = FindExposed(name);
    if (index < 0)
        return false;
    float result = GetExposedValue(*m_Constant, *m_Runtime, uint32_t(index));
    if (result == -std::numeric_limits<float>::infinity())
        return false;
    // An override of minus infinity is held as the lowest float (see SetExposedOverride).
    *value = result == std::numeric_limits<float>::lowest() ? -std::numeric_limits<float>::infinity() : result;
    return true;
}

void AudioMixer::TransitionToSnapshots(const int32_t* snapshotIDs, const float* weights, uint32_t count,
                                       float seconds)
{
    if (IsDisabled())
        return;
    if (!EnsureInitialized())
    {
        ErrorString("Mixer is not initialized");
        return;
    }
    dynamic_array<int32_t> indices(kMemTempAlloc);
    for (uint32_t i = 0; i < count; ++i)
    {
        AudioMixerSnapshot* snapshot = PPtr<AudioMixerSnapshot>(snapshotIDs[i]);
        int32_t index = snapshot != nullptr
                            ? FindSnapshotIndexByHash(*m_Constant, AudioMixerNameHash(snapshot->GetName()))
                            : -1;
        if (index < 0)
        {
            ErrorStringMsg("Snapshot name does not exist: %s", snapshot != nullptr ? snapshot->GetName() : "");
            return;
        }
        indices.push_back(index);
    }
    TransitionToWeightedSnapshots(*m_Constant, *m_Runtime, indices.data(), weights, count, seconds);
}

void AudioMixer::FindMatchingGroups(const char* subPath, dynamic_array<int32_t>& groupIDs)
{
    groupIDs.clear();
    if (!EnsureInitialized())
        return;
    dynamic_array<GUID> found(kMemTempAlloc);
    audiomixer_detail::CollectGroupPaths(*m_Constant, -1, std::string(), subPath != nullptr ? subPath : "", found, 0);
    audiomixer_detail::WalkGroupObjects(m_MasterGroup, found, groupIDs, 0);
}

int32_t AudioMixer::FindSnapshot(const char* name) const
{
    for (const PPtr<AudioMixerSnapshot>& reference : m_Snapshots)
    {
        AudioMixerSnapshot* snapshot = reference;
        if (snapshot != nullptr && std::strcmp(snapshot->GetName(), name != nullptr ? name : "") == 0)
            return reference.GetInstanceID();
    }
    return 0;
}

void RegisterAudioMixerClasses()
{
    namespace d = audiomixer_detail;
    ClassImplementation mixer;
    mixer.factory = d::ProduceMixer;
    mixer.size = int32_t(sizeof(AudioMixer));
    SetClassImplementation(TypeStorage::AudioMixer, mixer);
    ClassImplementation group;
    group.factory = d::ProduceGroup;
    group.size = int32_t(sizeof(AudioMixerGroup));
    SetClassImplementation(TypeStorage::AudioMixerGroup, group);
    ClassImplementation snapshot;
    snapshot.factory = d::ProduceSnapshot;
    snapshot.size = int32_t(sizeof(AudioMixerSnapshot));
    SetClassImplementation(TypeStorage::AudioMixerSnapshot, snapshot);
    GetAudioManagerClassHooks().unloadMixers = &d::UnloadAllRuntimes;
    AudioSourceMixerHooks& hooks = GetAudioSourceMixerHooks();
    hooks.getGroupChannelGroup = &d::SourceGroupChannelGroup;
    hooks.wakeOutputChain = &d::SourceWakeOutputChain;
}
