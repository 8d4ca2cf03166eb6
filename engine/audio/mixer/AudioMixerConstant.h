#pragma once
// The compiled, read-only description of one audio mixer: groups and their tree, effects with
// their parameter slots, snapshots holding one value per slot, exposed parameters and the name
// buffers. Every array lives in memory from the mixer's allocator and is reached through a
// self-relative offset, so the block can be moved or freed without fixing up pointers.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/utility/GUID.h"

// Allocates and frees through the memory manager under the mixer's own label; every block of
// the mixer constant and of the runtime memory comes from here.
class AudioMixerAllocator
{
public:
    explicit AudioMixerAllocator(MemLabelId label = kMemAudio) : m_Label(label) {}
    void* Allocate(size_t size, size_t alignment);
    void Deallocate(void* pointer);
    MemLabelId GetLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
};

namespace audiomixer
{
// Byte distance from the field itself to the first element; 0 is an empty array.
template <typename T>
class OffsetPtr
{
public:
    OffsetPtr() : m_Offset(0) {}
    OffsetPtr(const OffsetPtr&) = delete;
    OffsetPtr& operator=(const OffsetPtr&) = delete;
    T* Get() const
    {
        return m_Offset == 0 ? nullptr
                             : reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + uintptr_t(m_Offset));
    }
    void Set(T* target)
    {
        m_Offset = target == nullptr ? 0
                                     : int64_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(this));
    }
    T& operator[](size_t i) const { return Get()[i]; }
    bool IsNull() const { return m_Offset == 0; }

private:
    int64_t m_Offset;
};

const uint32_t kNoIndex = 0xFFFFFFFFu;

// Effect kinds below 0 are the mixer's own units; 1..999 the kit's built-in types; 1000 and
// above plug-ins named in the plug-in name buffer.
enum EffectType : int32_t
{
    kEffectDuckVolume = -5,
    kEffectReceive = -4,
    kEffectSend = -3,
    kEffectEmbeddedFader = -2,
    kEffectMixerUnit = -1,
    kEffectFirstPlugin = 1000,
};

struct GroupConstant
{
    int32_t parentConstantIndex = -1;
    uint32_t volumeIndex = 0;
    uint32_t pitchIndex = 0;
    bool mute = false;
    bool solo = false;
    bool bypassEffects = false;
};

struct EffectConstant
{
    int32_t type = -1;
    uint32_t groupConstantIndex = kNoIndex;
    uint32_t sendTargetEffectIndex = kNoIndex;
    uint32_t wetMixLevelIndex = kNoIndex;
    uint32_t prevEffectIndex = kNoIndex;
    bool bypass = false;
    uint32_t numParameters = 0;
    OffsetPtr<uint32_t> parameterIndices;
};

struct SnapshotConstant
{
    uint32_t nameHash = 0;
    uint32_t valueCount = 0;
    OffsetPtr<float> values;
    // Never stored: the transition type of slots without an entry below (0, linear).
    uint32_t defaultTransitionType = 0;
    uint32_t transitionCount = 0;
    OffsetPtr<uint32_t> transitionTypes;
    OffsetPtr<uint32_t> transitionIndices;
};
} // namespace audiomixer

struct AudioMixerConstant
{
    uint32_t groupCount = 0;
    audiomixer::OffsetPtr<audiomixer::GroupConstant> groups;
    audiomixer::OffsetPtr<GUID> groupGUIDs;
    uint32_t effectCount = 0;
    audiomixer::OffsetPtr<audiomixer::EffectConstant> effects;
    audiomixer::OffsetPtr<GUID> effectGUIDs;
    uint32_t numSideChainBuffers = 0;
    uint32_t snapshotCount = 0;
    audiomixer::OffsetPtr<audiomixer::SnapshotConstant> snapshots;
    audiomixer::OffsetPtr<GUID> snapshotGUIDs;
    uint32_t groupNameBufferLength = 0;
    audiomixer::OffsetPtr<char> groupNameBuffer;
    uint32_t snapshotNameBufferLength = 0;
    audiomixer::OffsetPtr<char> snapshotNameBuffer;
    uint32_t pluginEffectNameBufferLength = 0;
    audiomixer::OffsetPtr<char> pluginEffectNameBuffer;
    uint32_t exposedParameterCount = 0;
    audiomixer::OffsetPtr<uint32_t> exposedParameterNames;
    audiomixer::OffsetPtr<uint32_t> exposedParameterIndices;

    // Parameter slots: snapshot 0's value count (0 without snapshots).
    uint32_t GetParameterCount() const;
};

// A new empty constant from the allocator (8-byte aligned); null when out of memory.
AudioMixerConstant* CreateAudioMixerConstant(AudioMixerAllocator& allocator);
// Releases every array, then the constant itself.
void FreeAudioMixerConstant(AudioMixerConstant* constant, AudioMixerAllocator& allocator);
// Releases every array and leaves the constant empty.
void ClearAudioMixerConstant(AudioMixerConstant& constant, AudioMixerAllocator& allocator);

// The standard CRC-32 of the name's bytes (the mixer's name hash).
uint32_t AudioMixerNameHash(const char* name);

// Lookups: -1 when nothing matches.
int32_t FindSnapshotIndexByHash(const AudioMixerConstant& constant, uint32_t nameHash);
int32_t FindExposedParameterIndexByHash(const AudioMixerConstant& constant, uint32_t nameHash);
int32_t FindGroupIndexByGUID(const AudioMixerConstant& constant, const GUID& guid);
// Entry `index` of a name buffer, found by walking NUL terminators; "" past the end.
const char* GetNameBufferEntry(const char* buffer, uint32_t length, uint32_t index);
const char* GetGroupName(const AudioMixerConstant& constant, uint32_t groupIndex);
// The plug-in effect name of an effect type of 1000 or above ("" when there is none).
const char* GetPluginEffectName(const AudioMixerConstant& constant, int32_t type);

// Checks every index the runtime reads through: parameter slots below snapshot 0's count with
// every snapshot holding that many, group and effect indices below their counts, the parents
// a tree rooted at group 0, name buffers ending in NUL, side-chain users within
// numSideChainBuffers. False with the first fault in `reason`.
bool ValidateAudioMixerConstant(const AudioMixerConstant& constant, const char** reason);

// The field `m_MixerConstant` for the six transfers: reading replaces the arrays of
// `constant` (creating it when null) with blocks from `allocator`; writing emits them.
struct AudioMixerConstantField
{
    AudioMixerConstant*& constant;
    AudioMixerAllocator& allocator;
    static const char* GetTypeString() { return "AudioMixerConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
