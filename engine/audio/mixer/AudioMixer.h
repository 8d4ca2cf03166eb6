#pragma once
// The audio mixer asset and its group and snapshot objects: serialized fields, registration in
// the audio manager's mixer list, building the runtime on first use, output routing with the
// circularity check, mute and solo, exposed parameters, snapshot transitions and group lookup.
#include <cstdint>
#include "engine/audio/AudioManager.h"
#include "engine/audio/mixer/AudioMixerConstant.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/GUID.h"
#include "engine/object/NamedObject.h"

namespace FMOD
{
class ChannelGroup;
}
struct AudioMixerMemory;
class AudioMixer;

// The six transfer overrides, each calling the class's TransferFields.
#define QUARN_AUDIO_MIXER_TRANSFERS                                                                                    \
    void Transfer(BinaryWriteTransfer& transfer) override;                                                             \
    void Transfer(BinaryReadTransfer& transfer) override;                                                              \
    void Transfer(PPtrRemapTransfer& transfer) override;                                                               \
    void Transfer(TypeTreeBuildTransfer& transfer) override;                                                           \
    void Transfer(SwappedBinaryReadTransfer& transfer) override;                                                       \
    void Transfer(TypeTreeReadTransfer& transfer) override;

class AudioMixerGroup : public NamedObject
{
public:
    explicit AudioMixerGroup(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void PostLoad(int mode) override;
    QUARN_AUDIO_MIXER_TRANSFERS

    dynamic_array<PPtr<AudioMixerGroup>> m_Children;
    PPtr<AudioMixer> m_AudioMixer;
    GUID m_GroupID;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
};

class AudioMixerSnapshot : public NamedObject
{
public:
    explicit AudioMixerSnapshot(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void PostLoad(int mode) override;
    QUARN_AUDIO_MIXER_TRANSFERS

    PPtr<AudioMixer> m_AudioMixer;
    GUID m_SnapshotID;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
};

class AudioMixer : public NamedObject
{
public:
    explicit AudioMixer(MemLabelId label);
    ~AudioMixer() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void CleanupBeforeDestroy() override;
    QUARN_AUDIO_MIXER_TRANSFERS

    bool EnsureInitialized();
    // False when the runtime cannot be built (the manager reports it).
    bool Update(float deltaTime);
    void UnloadRuntime();
    void UnloadAll();
    virtual bool SetFloat(const char* name, float value);
    virtual bool ClearFloat(const char* name);
    bool GetFloat(const char* name, float* value);
    // Snapshot objects by instance id.
    void TransitionToSnapshots(const int32_t* snapshotIDs, const float* weights, uint32_t count, float seconds);
    void FindMatchingGroups(const char* subPath, dynamic_array<int32_t>& groupIDs);
    // The instance id of the snapshot object with that name, 0 for none.
    int32_t FindSnapshot(const char* name) const;
    void SetOutputAudioMixerGroup(int32_t groupInstanceID);
    int32_t GetOutputAudioMixerGroup() const { return m_OutputGroup.GetInstanceID(); }
    FMOD::ChannelGroup* GetGroupChannelGroup(const GUID& groupID);
    void WakeOutputChain();
    void ResetToStartSnapshot();
    void ClearAllFloats();
    // The constant index of the snapshot object (by its name's hash); 0 when none matches.
    int32_t GetSnapshotIndex(const AudioMixerSnapshot& snapshot);

    // Takes the constant (from the mixer's allocator), replacing the one held; a constant that
    // fails validation is refused with an error naming the mixer, which then has none.
    void AdoptConstant(AudioMixerConstant* constant);
    AudioMixerConstant* GetConstant() const { return m_Constant; }
    AudioMixerMemory* GetRuntime() const { return m_Runtime; }
    AudioMixerAllocator& GetAllocator() { return m_Allocator; }

    PPtr<AudioMixerGroup> m_OutputGroup;
    PPtr<AudioMixerGroup> m_MasterGroup;
    dynamic_array<PPtr<AudioMixerSnapshot>> m_Snapshots;
    PPtr<AudioMixerSnapshot> m_StartSnapshot;
    float m_SuspendThreshold;
    bool m_EnableSuspend;
    int32_t m_UpdateMode;

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

private:
    void RouteOutput();
    void ApplyMuteAndSolo();
    void RerouteSources();
    void ApplySnapshotAtOnce(const AudioMixerSnapshot* snapshot);
    // Exposed parameter index of the name, or -1 after the warning.
    int32_t FindExposed(const char* name);
    bool IsDisabled() const;

    AudioMixerAllocator m_Allocator;
    AudioMixerConstant* m_Constant;
    AudioMixerMemory* m_Runtime;
    AudioComponentEntry m_Entry;
    // In the loaded-mixers list (main thread only) from PostLoad until the main-thread step of a
    // delete: the destructor, which may run on the batch-delete thread, then leaves it alone.
    bool m_Listed = false;
};

// The three classes' factories, the manager's mixer hooks and the sources' group hooks.
void RegisterAudioMixerClasses();
// A fresh random (version 4) id.
GUID MakeRandomAudioMixerGUID();
#undef QUARN_AUDIO_MIXER_TRANSFERS
