#include "engine/audio/mixer/AudioMixerConstant.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"
#include "engine/core/memory/MemoryMacros.h"

void* AudioMixerAllocator::Allocate(size_t size, size_t alignment)
{
    return AllocateMemory(size, alignment, m_Label, 0, __FILE__, __LINE__);
}

void AudioMixerAllocator::Deallocate(void* pointer)
{
    if (pointer != nullptr)
        FreeMemory(pointer, m_Label);
}

uint32_t AudioMixerConstant::GetParameterCount() const
{
    return snapshotCount != 0 && !snapshots.IsNull() ? snapshots[0].valueCount : 0u;
}

AudioMixerConstant* CreateAudioMixerConstant(AudioMixerAllocator& allocator)
{
    void* block = allocator.Allocate(sizeof(AudioMixerConstant), 8);
    return block != nullptr ? new (block) AudioMixerConstant() : nullptr;
}

namespace audiomixerconstant_detail
{
template <typename T>
void FreeArray(audiomixer::OffsetPtr<T>& pointer, AudioMixerAllocator& allocator)
{
    allocator.Deallocate(pointer.Get());
    pointer.Set(nullptr);
}
} // namespace audiomixerconstant_detail

void ClearAudioMixerConstant(AudioMixerConstant& c, AudioMixerAllocator& allocator)
{
    namespace d = audiomixerconstant_detail;
    for (uint32_t i = 0; i < c.snapshotCount && !c.snapshots.IsNull(); ++i)
    {
        audiomixer::SnapshotConstant& s = c.snapshots[i];
        d::FreeArray(s.values, allocator);
        d::FreeArray(s.transitionTypes, allocator);
        d::FreeArray(s.transitionIndices, allocator);
    }
    for (uint32_t i = 0; i < c.effectCount && !c.effects.IsNull(); ++i)
        d::FreeArray(c.effects[i].parameterIndices, allocator);
    d::FreeArray(c.groups, allocator);
    d::FreeArray(c.groupGUIDs, allocator);
    d::FreeArray(c.effects, allocator);
    d::FreeArray(c.effectGUIDs, allocator);
    d::FreeArray(c.snapshots, allocator);
    d::FreeArray(c.snapshotGUIDs, allocator);
    d::FreeArray(c.groupNameBuffer, allocator);
    d::FreeArray(c.snapshotNameBuffer, allocator);
    d::FreeArray(c.pluginEffectNameBuffer, allocator);
    d::FreeArray(c.exposedParameterNames, allocator);
    d::FreeArray(c.exposedParameterIndices, allocator);
    c.groupCount = c.effectCount = c.numSideChainBuffers = c.snapshotCount = 0;
    c.groupNameBufferLength = c.snapshotNameBufferLength = c.pluginEffectNameBufferLength = 0;
    c.exposedParameterCount = 0;
}

void FreeAudioMixerConstant(AudioMixerConstant* constant, AudioMixerAllocator& allocator)
{
    if (constant == nullptr)
        return;
    ClearAudioMixerConstant(*constant, allocator);
    constant->~AudioMixerConstant();
    allocator.Deallocate(constant);
}

uint32_t AudioMixerNameHash(const char* name)
{
    if (name == nullptr)
        name = "";
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name), uInt(std::strlen(name))));
}

int32_t FindSnapshotIndexByHash(const AudioMixerConstant& c, uint32_t nameHash)
{
    for (uint32_t i = 0; i < c.snapshotCount; ++i)
        if (c.snapshots[i].nameHash == nameHash)
            return int32_t(i);
    return -1;
}

int32_t FindExposedParameterIndexByHash(const AudioMixerConstant& c, uint32_t nameHash)
{
    for (uint32_t i = 0; i < c.exposedParameterCount; ++i)
        if (c.exposedParameterNames[i] == nameHash)
            return int32_t(i);
    return -1;
}

int32_t FindGroupIndexByGUID(const AudioMixerConstant& c, const GUID& guid)
{
    for (uint32_t i = 0; i < c.groupCount; ++i)
        if (c.groupGUIDs[i] == guid)
            return int32_t(i);
    return -1;
}

const char* GetNameBufferEntry(const char* buffer, uint32_t length, uint32_t index)
{
    if (buffer == nullptr || length == 0)
        return "";
    uint32_t at = 0;
    for (uint32_t i = 0; i < index; ++i)
    {
        while (at < length && buffer[at] != '\0')
            ++at;
        if (at >= length)
            return "";
        ++at;
    }
    // A validated buffer ends in NUL, so the entry is terminated inside it.
    return at < length ? buffer + at : "";
}

const char* GetGroupName(const AudioMixerConstant& c, uint32_t groupIndex)
{
    return GetNameBufferEntry(c.groupNameBuffer.Get(), c.groupNameBufferLength, groupIndex);
}

const char* GetPluginEffectName(const AudioMixerConstant& c, int32_t type)
{
    if (type < audiomixer::kEffectFirstPlugin)
        return "";
    return GetNameBufferEntry(c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferLength,
                              uint32_t(type - audiomixer::kEffectFirstPlugin));
}

bool ValidateAudioMixerConstant(const AudioMixerConstant& c, const char** reason)
{
    const char* dummy = nullptr;
    const char*& why = reason != nullptr ? *reason : dummy;
    using audiomixer::kNoIndex;
    const uint32_t slots = c.GetParameterCount();
    for (uint32_t i = 0; i < c.snapshotCount; ++i)
        if (c.snapshots[i].valueCount < slots)
            return why = "a snapshot holds fewer values than snapshot 0", false;
    for (uint32_t i = 0; i < c.snapshotCount; ++i)
    {
        const audiomixer::SnapshotConstant& s = c.snapshots[i];
        for (uint32_t j = 0; j < s.transitionCount; ++j)
            if (s.transitionIndices[j] >= slots)
                return why = "a transition slot is out of range", false;
    }
    if (c.groupCount != 0 && c.groups[0].parentConstantIndex != -1)
        return why = "group 0 is not the root", false;
    for (uint32_t i = 0; i < c.groupCount; ++i)
    {
        const audiomixer::GroupConstant& g = c.groups[i];
        if (g.volumeIndex >= slots || g.pitchIndex >= slots)
            return why = "a group parameter slot is out of range", false;
        if (i == 0)
            continue;
        // Walking up must reach the root within groupCount steps.
        int32_t at = int32_t(i);
        uint32_t steps = 0;
        while (at != 0)
        {
            int32_t parent = c.groups[uint32_t(at)].parentConstantIndex;
            if (parent < 0 || uint32_t(parent) >= c.groupCount || ++steps > c.groupCount)
                return why = "the group parents do not form a tree rooted at group 0", false;
            at = parent;
        }
    }
    uint32_t sideChainUsers = 0;
    for (uint32_t i = 0; i < c.effectCount; ++i)
    {
        const audiomixer::EffectConstant& e = c.effects[i];
        if (e.groupConstantIndex >= c.groupCount)
            return why = "an effect's group is out of range", false;
        if (e.sendTargetEffectIndex != kNoIndex && e.sendTargetEffectIndex >= c.effectCount)
            return why = "a send target is out of range", false;
        if (e.prevEffectIndex != kNoIndex && e.prevEffectIndex >= c.effectCount)
            return why = "a previous effect is out of range", false;
        if (e.wetMixLevelIndex != kNoIndex && e.wetMixLevelIndex >= slots)
            return why = "a wet level slot is out of range", false;
        for (uint32_t j = 0; j < e.numParameters; ++j)
            if (e.parameterIndices[j] >= slots)
                return why = "an effect parameter slot is out of range", false;
        if (e.type == audiomixer::kEffectDuckVolume || e.type == audiomixer::kEffectReceive)
            ++sideChainUsers;
    }
    if (sideChainUsers > c.numSideChainBuffers)
        return why = "more side-chain users than side-chain buffers", false;
    // Never more buffers than effects could use: the runtime allocates every one.
    if (c.numSideChainBuffers > c.effectCount)
        return why = "more side-chain buffers than effects", false;
    for (uint32_t i = 0; i < c.exposedParameterCount; ++i)
        if (c.exposedParameterIndices[i] >= slots)
            return why = "an exposed parameter slot is out of range", false;
    const struct
    {
        const char* buffer;
        uint32_t length;
    } buffers[] = {{c.groupNameBuffer.Get(), c.groupNameBufferLength},
                   {c.snapshotNameBuffer.Get(), c.snapshotNameBufferLength},
                   {c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferLength}};
    for (const auto& b : buffers)
        if (b.length != 0 && b.buffer[b.length - 1] != '\0')
            return why = "a name buffer does not end in NUL", false;
    why = nullptr;
    return true;
}

// ---- stream form --------------------------------------------------------------------------

namespace audiomixerconstant_detail
{
template <typename T>
T* CopyToBlock(const T* source, size_t count, size_t alignment, AudioMixerAllocator& allocator)
{
    if (count == 0)
        return nullptr;
    T* block = static_cast<T*>(allocator.Allocate(count * sizeof(T), alignment));
    if (block != nullptr)
        std::memcpy(static_cast<void*>(block), source, count * sizeof(T));
    return block;
}
} // namespace audiomixerconstant_detail

void BuildAudioMixerConstant(AudioMixerConstant& c, const audiomixer::StreamConstant& s,
                             AudioMixerAllocator& allocator)
{
    namespace d = audiomixerconstant_detail;
    using namespace audiomixer;
    ClearAudioMixerConstant(c, allocator);
    // Parallel arrays share one count: the shorter stored length, so no reader walks either
    // array past its end (the surplus of the longer one is read and dropped).
    c.groupCount = uint32_t(std::min(s.groups.size(), s.groupGUIDs.size()));
    if (c.groupCount != 0)
    {
        GroupConstant* groups = static_cast<GroupConstant*>(allocator.Allocate(c.groupCount * sizeof(GroupConstant), 4));
        for (uint32_t i = 0; i < c.groupCount; ++i)
            new (groups + i) GroupConstant(s.groups[i].record);
        c.groups.Set(groups);
        c.groupGUIDs.Set(d::CopyToBlock(s.groupGUIDs.data(), c.groupCount, 4, allocator));
    }
    c.effectCount = uint32_t(std::min(s.effects.size(), s.effectGUIDs.size()));
    if (c.effectCount != 0)
    {
        EffectConstant* effects =
            static_cast<EffectConstant*>(allocator.Allocate(c.effectCount * sizeof(EffectConstant), 8));
        for (uint32_t i = 0; i < c.effectCount; ++i)
        {
            const StreamEffect& from = s.effects[i];
            EffectConstant* e = new (effects + i) EffectConstant();
            e->type = from.type;
            e->groupConstantIndex = from.groupConstantIndex;
            e->sendTargetEffectIndex = from.sendTargetEffectIndex;
            e->wetMixLevelIndex = from.wetMixLevelIndex;
            e->prevEffectIndex = from.prevEffectIndex;
            e->bypass = from.bypass;
            e->numParameters = uint32_t(from.parameterIndices.size());
            e->parameterIndices.Set(d::CopyToBlock(from.parameterIndices.data(), e->numParameters, 4, allocator));
        }
        c.effects.Set(effects);
        c.effectGUIDs.Set(d::CopyToBlock(s.effectGUIDs.data(), c.effectCount, 4, allocator));
    }
    c.numSideChainBuffers = s.numSideChainBuffers;
    c.snapshotCount = uint32_t(std::min(s.snapshots.size(), s.snapshotGUIDs.size()));
    if (c.snapshotCount != 0)
    {
        SnapshotConstant* snapshots =
            static_cast<SnapshotConstant*>(allocator.Allocate(c.snapshotCount * sizeof(SnapshotConstant), 8));
        for (uint32_t i = 0; i < c.snapshotCount; ++i)
        {
            const StreamSnapshot& from = s.snapshots[i];
            SnapshotConstant* snapshot = new (snapshots + i) SnapshotConstant();
            snapshot->nameHash = from.nameHash;
            snapshot->valueCount = uint32_t(from.values.size());
            snapshot->values.Set(d::CopyToBlock(from.values.data(), snapshot->valueCount, 4, allocator));
            snapshot->transitionCount = uint32_t(std::min(from.transitionTypes.size(), from.transitionIndices.size()));
            snapshot->transitionTypes.Set(
                d::CopyToBlock(from.transitionTypes.data(), snapshot->transitionCount, 4, allocator));
            snapshot->transitionIndices.Set(
                d::CopyToBlock(from.transitionIndices.data(), snapshot->transitionCount, 4, allocator));
        }
        c.snapshots.Set(snapshots);
        c.snapshotGUIDs.Set(d::CopyToBlock(s.snapshotGUIDs.data(), c.snapshotCount, 4, allocator));
    }
    c.groupNameBufferLength = uint32_t(s.groupNameBuffer.size());
    c.groupNameBuffer.Set(d::CopyToBlock(s.groupNameBuffer.data(), c.groupNameBufferLength, 1, allocator));
    c.snapshotNameBufferLength = uint32_t(s.snapshotNameBuffer.size());
    c.snapshotNameBuffer.Set(d::CopyToBlock(s.snapshotNameBuffer.data(), c.snapshotNameBufferLength, 1, allocator));
    c.pluginEffectNameBufferLength = uint32_t(s.pluginEffectNameBuffer.size());
    c.pluginEffectNameBuffer.Set(
        d::CopyToBlock(s.pluginEffectNameBuffer.data(), c.pluginEffectNameBufferLength, 1, allocator));
    c.exposedParameterCount = uint32_t(std::min(s.exposedParameterNames.size(), s.exposedParameterIndices.size()));
    c.exposedParameterNames.Set(
        d::CopyToBlock(s.exposedParameterNames.data(), c.exposedParameterCount, 4, allocator));
    c.exposedParameterIndices.Set(
        d::CopyToBlock(s.exposedParameterIndices.data(), c.exposedParameterCount, 4, allocator));
}

void MakeAudioMixerConstantStream(const AudioMixerConstant& c, audiomixer::StreamConstant& s)
{
    using namespace audiomixer;
    s.groups.resize(c.groupCount);
    s.groupGUIDs.assign(c.groupGUIDs.Get(), c.groupGUIDs.Get() + c.groupCount);
    for (uint32_t i = 0; i < c.groupCount; ++i)
        s.groups[i].record = c.groups[i];
    s.effects.resize(c.effectCount);
    s.effectGUIDs.assign(c.effectGUIDs.Get(), c.effectGUIDs.Get() + c.effectCount);
    for (uint32_t i = 0; i < c.effectCount; ++i)
    {
        const EffectConstant& e = c.effects[i];
        StreamEffect& to = s.effects[i];
        to.type = e.type;
        to.groupConstantIndex = e.groupConstantIndex;
        to.sendTargetEffectIndex = e.sendTargetEffectIndex;
        to.wetMixLevelIndex = e.wetMixLevelIndex;
        to.prevEffectIndex = e.prevEffectIndex;
        to.bypass = e.bypass;
        to.parameterIndices.assign(e.parameterIndices.Get(), e.parameterIndices.Get() + e.numParameters);
    }
    s.numSideChainBuffers = c.numSideChainBuffers;
    s.snapshots.resize(c.snapshotCount);
    s.snapshotGUIDs.assign(c.snapshotGUIDs.Get(), c.snapshotGUIDs.Get() + c.snapshotCount);
    for (uint32_t i = 0; i < c.snapshotCount; ++i)
    {
        const SnapshotConstant& from = c.snapshots[i];
        StreamSnapshot& to = s.snapshots[i];
        to.nameHash = from.nameHash;
        to.values.assign(from.values.Get(), from.values.Get() + from.valueCount);
        to.transitionTypes.assign(from.transitionTypes.Get(), from.transitionTypes.Get() + from.transitionCount);
        to.transitionIndices.assign(from.transitionIndices.Get(), from.transitionIndices.Get() + from.transitionCount);
    }
    s.groupNameBuffer.assign(c.groupNameBuffer.Get(), c.groupNameBuffer.Get() + c.groupNameBufferLength);
    s.snapshotNameBuffer.assign(c.snapshotNameBuffer.Get(), c.snapshotNameBuffer.Get() + c.snapshotNameBufferLength);
    s.pluginEffectNameBuffer.assign(c.pluginEffectNameBuffer.Get(),
                                    c.pluginEffectNameBuffer.Get() + c.pluginEffectNameBufferLength);
    s.exposedParameterNames.assign(c.exposedParameterNames.Get(),
                                   c.exposedParameterNames.Get() + c.exposedParameterCount);
    s.exposedParameterIndices.assign(c.exposedParameterIndices.Get(),
                                     c.exposedParameterIndices.Get() + c.exposedParameterCount);
}

template <typename TransferFunction>
void AudioMixerConstantField::Transfer(TransferFunction& transfer)
{
    audiomixer::StreamConstant stream;
    if (transfer.IsRemapPPtrTransfer())
        return;
    if constexpr (std::is_same_v<TransferFunction, BinaryWriteTransfer>)
    {
        if (constant != nullptr)
            MakeAudioMixerConstantStream(*constant, stream);
        stream.Transfer(transfer);
    }
    else if constexpr (std::is_same_v<TransferFunction, TypeTreeBuildTransfer>)
        stream.Transfer(transfer);
    else
    {
        stream.Transfer(transfer);
        if (constant == nullptr)
            constant = CreateAudioMixerConstant(allocator);
        if (constant != nullptr)
            BuildAudioMixerConstant(*constant, stream, allocator);
    }
}

template void AudioMixerConstantField::Transfer(BinaryWriteTransfer&);
template void AudioMixerConstantField::Transfer(BinaryReadTransfer&);
template void AudioMixerConstantField::Transfer(SwappedBinaryReadTransfer&);
template void AudioMixerConstantField::Transfer(PPtrRemapTransfer&);
template void AudioMixerConstantField::Transfer(TypeTreeBuildTransfer&);
template void AudioMixerConstantField::Transfer(TypeTreeReadTransfer&);
