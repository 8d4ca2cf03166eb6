#pragma once
// A sphere of reverberation: each enabled zone owns one kit 3D reverb at its world position; the
// kit blends the active reverbs by the listener's distance (full inside the minimum distance,
// none beyond the maximum). Properties come from one of 27 presets or the zone's own fields.
// Main thread only.
#include <cstdint>
#include "engine/audio/AudioManager.h"
#include "engine/object/Behaviour.h"

struct FMOD_REVERB_PROPERTIES;
namespace FMOD
{
class Reverb;
}

// The preset table shared with the reverb filter: rows 0 to 26; any other number is "user"
// (null here). The user template equals row 0.
const FMOD_REVERB_PROPERTIES* GetReverbPresetRow(int32_t preset);
const FMOD_REVERB_PROPERTIES& GetReverbUserTemplate();
const int32_t kReverbPresetCount = 27;

class AudioReverbZone : public Behaviour
{
public:
    explicit AudioReverbZone(MemLabelId label);
    ~AudioReverbZone() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void Reset() override;
    void CheckConsistency() override;
    void PostLoad(int mode) override;
    void CleanupBeforeDestroy() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // A copy of the preset row for 0-26; otherwise the user template with the zone's fields.
    void GetReverbProperties(int32_t preset, FMOD_REVERB_PROPERTIES& out) const;
    void ApplyPresetToFields();
    void CreateReverb();
    void UpdateReverb();
    FMOD::Reverb* GetReverb() const { return m_FMODReverb; }
    void ReleaseReverb();
    bool IsInManagerList() const { return m_Entry.node.linked; }

    static void RegisterClass();
    static void ForEachZone(void (*visit)(AudioReverbZone& zone));

    float m_MinDistance;
    float m_MaxDistance;
    int32_t m_ReverbPreset;
    int32_t m_Room;
    int32_t m_RoomHF;
    int32_t m_RoomLF;
    float m_DecayTime;
    float m_DecayHFRatio;
    int32_t m_Reflections;
    float m_ReflectionsDelay;
    int32_t m_Reverb;
    float m_ReverbDelay;
    float m_HFReference;
    float m_LFReference;
    float m_Diffusion;
    float m_Density;

private:
    void SetDefaults();
    void Push3DAttributes();
    static void EntryUpdate(void* owner);

    AudioComponentEntry m_Entry;
    FMOD::Reverb* m_FMODReverb;
    AudioReverbZone* m_AllPrev;
    AudioReverbZone* m_AllNext;
    // In the process-wide list (main thread only) until the main-thread step of a delete: the
    // destructor, which may run on the batch-delete thread, then leaves it alone.
    bool m_Listed = false;
    void Unlist();
};
