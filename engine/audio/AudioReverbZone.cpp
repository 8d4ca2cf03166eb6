#include "engine/audio/AudioReverbZone.h"

#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "platform/audiokit/fmod.h"

namespace audioreverbzone_detail
{
// instance, environment, env. diffusion, Room, RoomHF, RoomLF, DecayTime, DecayHFRatio,
// DecayLFRatio, Reflections, ReflectionsDelay, Reverb, ReverbDelay, modulation time and depth,
// HFReference, LFReference, Diffusion, Density, flags.
const FMOD_REVERB_PROPERTIES kPresets[kReverbPresetCount] = {
    {0, -1, 1.0f, -10000, -10000, 0, 1.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 0.0f, 0.0f, 0x33Fu}, // 0
    {0, 0, 1.0f, -1000, -100, 0, 1.49f, 0.83f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 1
    {0, 1, 1.0f, -1000, -6000, 0, 0.17f, 0.1f, 1.0f, -1204, 0.001f, 207, 0.002f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 2
    {0, 2, 1.0f, -1000, -454, 0, 0.4f, 0.83f, 1.0f, -1646, 0.002f, 53, 0.003f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 3
    {0, 3, 1.0f, -1000, -1200, 0, 1.49f, 0.54f, 1.0f, -370, 0.007f, 1030, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 60.0f, 0x3Fu}, // 4
    {0, 4, 1.0f, -1000, -6000, 0, 0.5f, 0.1f, 1.0f, -1376, 0.003f, -1104, 0.004f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 5
    {0, 5, 1.0f, -1000, -300, 0, 2.31f, 0.64f, 1.0f, -711, 0.012f, 83, 0.017f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 6
    {0, 6, 1.0f, -1000, -476, 0, 4.32f, 0.59f, 1.0f, -789, 0.02f, -289, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 7
    {0, 7, 1.0f, -1000, -500, 0, 3.92f, 0.7f, 1.0f, -1230, 0.02f, -2, 0.029f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 8
    {0, 8, 1.0f, -1000, 0, 0, 2.91f, 1.3f, 1.0f, -602, 0.015f, -302, 0.022f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x1Fu}, // 9
    {0, 9, 1.0f, -1000, -698, 0, 7.24f, 0.33f, 1.0f, -1166, 0.02f, 16, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 10
    {0, 10, 1.0f, -1000, -1000, 0, 10.05f, 0.23f, 1.0f, -602, 0.02f, 198, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 11
    {0, 11, 1.0f, -1000, -4000, 0, 0.3f, 0.1f, 1.0f, -1831, 0.002f, -1630, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 12
    {0, 12, 1.0f, -1000, -300, 0, 1.49f, 0.59f, 1.0f, -1219, 0.007f, 441, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 13
    {0, 13, 1.0f, -1000, -237, 0, 2.7f, 0.79f, 1.0f, -1214, 0.013f, 395, 0.02f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 14
    {0, 14, 0.3f, -1000, -270, 0, 1.49f, 0.86f, 1.0f, -1204, 0.007f, -4, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 15
    {0, 15, 0.3f, -1000, -3300, 0, 1.49f, 0.54f, 1.0f, -2560, 0.162f, -229, 0.088f, 0.25f, 0.0f, 5000.0f, 250.0f, 79.0f, 100.0f, 0x3Fu}, // 16
    {0, 16, 0.5f, -1000, -800, 0, 1.49f, 0.67f, 1.0f, -2273, 0.007f, -1691, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 50.0f, 100.0f, 0x3Fu}, // 17
    {0, 17, 0.27f, -1000, -2500, 0, 1.49f, 0.21f, 1.0f, -2780, 0.3f, -1434, 0.1f, 0.25f, 0.0f, 5000.0f, 250.0f, 27.0f, 100.0f, 0x1Fu}, // 18
    {0, 18, 1.0f, -1000, -1000, 0, 1.49f, 0.83f, 1.0f, -10000, 0.061f, 500, 0.025f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 19
    {0, 19, 0.21f, -1000, -2000, 0, 1.49f, 0.5f, 1.0f, -2466, 0.179f, -1926, 0.1f, 0.25f, 0.0f, 5000.0f, 250.0f, 21.0f, 100.0f, 0x3Fu}, // 20
    {0, 20, 1.0f, -1000, 0, 0, 1.65f, 1.5f, 1.0f, -1363, 0.008f, -1153, 0.012f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x1Fu}, // 21
    {0, 21, 0.8f, -1000, -1000, 0, 2.81f, 0.14f, 1.0f, 429, 0.014f, 1023, 0.021f, 0.25f, 0.0f, 5000.0f, 250.0f, 80.0f, 60.0f, 0x3Fu}, // 22
    {0, 22, 1.0f, -1000, -4000, 0, 1.49f, 0.1f, 1.0f, -449, 0.007f, 1700, 0.011f, 1.18f, 0.348f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3Fu}, // 23
    {0, 23, 0.5f, -1000, 0, 0, 8.39f, 1.39f, 1.0f, -115, 0.002f, 985, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x1Fu}, // 24
    {0, 24, 0.6f, -1000, -400, 0, 17.23f, 0.56f, 1.0f, -1713, 0.02f, -613, 0.03f, 0.25f, 0.31f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x1Fu}, // 25
    {0, 25, 0.5f, -1000, -151, 0, 7.56f, 0.91f, 1.0f, -626, 0.02f, 774, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x1Fu}, // 26
};

const char* const kZoneFile = "Runtime/Audio/AudioReverbZone";

AudioReverbZone* g_AllZones = nullptr;

Object* ProduceAudioReverbZone(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioReverbZone(label);
}

// Lower bound first, then the upper; a NaN is out of range and takes the lower bound.
float ClampZoneFloat(float v, float low, float high)
{
    if (std::isnan(v) || v < low)
        v = low;
    return v < high ? v : high;
}

int32_t ClampZoneInt(int32_t v, int32_t low, int32_t high)
{
    if (v < low)
        v = low;
    return v < high ? v : high;
}

void CheckZone(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kZoneFile, line, call);
}
} // namespace audioreverbzone_detail

const FMOD_REVERB_PROPERTIES* GetReverbPresetRow(int32_t preset)
{
    if (preset < 0 || preset >= kReverbPresetCount)
        return nullptr;
    return &audioreverbzone_detail::kPresets[preset];
}

const FMOD_REVERB_PROPERTIES& GetReverbUserTemplate()
{
    return audioreverbzone_detail::kPresets[0];
}

AudioReverbZone::AudioReverbZone(MemLabelId label)
    : Behaviour(label), m_FMODReverb(nullptr), m_AllPrev(nullptr), m_AllNext(audioreverbzone_detail::g_AllZones)
{
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = this;
    audioreverbzone_detail::g_AllZones = this;
    m_Listed = true;
    static const AudioComponentOps kOps = [] {
        AudioComponentOps ops;
        ops.update = &AudioReverbZone::EntryUpdate;
        return ops;
    }();
    m_Entry.owner = this;
    m_Entry.ops = &kOps;
    SetDefaults();
    ApplyPresetToFields();
}

AudioReverbZone::~AudioReverbZone()
{
    // Only a zone deleted without its clean-up (on the main thread) is still listed.
    Unlist();
}

void AudioReverbZone::Unlist()
{
    if (!m_Listed)
        return;
    m_Listed = false;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(m_Entry);
    if (m_AllPrev != nullptr)
        m_AllPrev->m_AllNext = m_AllNext;
    else if (audioreverbzone_detail::g_AllZones == this)
        audioreverbzone_detail::g_AllZones = m_AllNext;
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = m_AllPrev;
    m_AllPrev = m_AllNext = nullptr;
}

void AudioReverbZone::ForEachZone(void (*visit)(AudioReverbZone& zone))
{
    for (AudioReverbZone* z = audioreverbzone_detail::g_AllZones; z != nullptr;)
    {
        AudioReverbZone* next = z->m_AllNext;
        visit(*z);
        z = next;
    }
}

const Type* AudioReverbZone::GetTypeRecord() const
{
    return &TypeStorage::AudioReverbZone;
}

const Type* AudioReverbZone::GetTypeStatic()
{
    return &TypeStorage::AudioReverbZone;
}

void AudioReverbZone::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = audioreverbzone_detail::ProduceAudioReverbZone;
    implementation.size = int32_t(sizeof(AudioReverbZone));
    SetClassImplementation(TypeStorage::AudioReverbZone, implementation);
}

void AudioReverbZone::SetDefaults()
{
    m_MinDistance = 10.0f;
    m_MaxDistance = 15.0f;
    m_ReverbPreset = 1;
    const FMOD_REVERB_PROPERTIES& p = audioreverbzone_detail::kPresets[1];
    m_Room = p.Room;
    m_RoomHF = p.RoomHF;
    m_RoomLF = p.RoomLF;
    m_DecayTime = p.DecayTime;
    m_DecayHFRatio = p.DecayHFRatio;
    m_Reflections = p.Reflections;
    m_ReflectionsDelay = p.ReflectionsDelay;
    m_Reverb = p.Reverb;
    m_ReverbDelay = p.ReverbDelay;
    m_HFReference = p.HFReference;
    m_LFReference = p.LFReference;
    m_Diffusion = p.Diffusion;
    m_Density = p.Density;
}

void AudioReverbZone::Reset()
{
    Behaviour::Reset();
    SetDefaults();
    ApplyPresetToFields();
}

void AudioReverbZone::CheckConsistency()
{
    using audioreverbzone_detail::ClampZoneFloat;
    using audioreverbzone_detail::ClampZoneInt;
    Behaviour::CheckConsistency();
    if (std::isnan(m_MinDistance) || m_MinDistance < 0.0f)
        m_MinDistance = 0.0f;
    if (std::isnan(m_MaxDistance) || m_MaxDistance < m_MinDistance)
        m_MaxDistance = m_MinDistance;
    m_Room = ClampZoneInt(m_Room, -10000, 0);
    m_RoomHF = ClampZoneInt(m_RoomHF, -10000, 0);
    m_RoomLF = ClampZoneInt(m_RoomLF, -10000, 0);
    m_DecayTime = ClampZoneFloat(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = ClampZoneFloat(m_DecayHFRatio, 0.1f, 2.0f);
    m_Reflections = ClampZoneInt(m_Reflections, -10000, 1000);
    m_ReflectionsDelay = ClampZoneFloat(m_ReflectionsDelay, 0.0f, 0.3f);
    m_Reverb = ClampZoneInt(m_Reverb, -10000, 2000);
    m_ReverbDelay = ClampZoneFloat(m_ReverbDelay, 0.0f, 0.1f);
    m_HFReference = ClampZoneFloat(m_HFReference, 1000.0f, 20000.0f);
    m_LFReference = ClampZoneFloat(m_LFReference, 20.0f, 1000.0f);
    m_Diffusion = ClampZoneFloat(m_Diffusion, 0.0f, 100.0f);
    m_Density = ClampZoneFloat(m_Density, 0.0f, 100.0f);
}

void AudioReverbZone::GetReverbProperties(int32_t preset, FMOD_REVERB_PROPERTIES& out) const
{
    // Only 0-26 select a row; any other number (negative ones too) is the user's.
    if (const FMOD_REVERB_PROPERTIES* row = GetReverbPresetRow(preset))
    {
        out = *row;
        return;
    }
    out = GetReverbUserTemplate();
    out.Room = m_Room;
    out.RoomHF = m_RoomHF;
    out.RoomLF = m_RoomLF;
    out.DecayTime = m_DecayTime;
    out.DecayHFRatio = m_DecayHFRatio;
    out.Reflections = m_Reflections;
    out.ReflectionsDelay = m_ReflectionsDelay;
    out.Reverb = m_Reverb;
    out.ReverbDelay = m_ReverbDelay;
    out.HFReference = m_HFReference;
    out.LFReference = m_LFReference;
    out.Diffusion = m_Diffusion;
    out.Density = m_Density;
}

void AudioReverbZone::ApplyPresetToFields()
{
    FMOD_REVERB_PROPERTIES p;
    GetReverbProperties(m_ReverbPreset, p);
    m_Room = p.Room;
    m_RoomHF = p.RoomHF;
    m_RoomLF = p.RoomLF;
    m_DecayTime = p.DecayTime;
    m_DecayHFRatio = p.DecayHFRatio;
    m_Reflections = p.Reflections;
    m_ReflectionsDelay = p.ReflectionsDelay;
    m_Reverb = p.Reverb;
    m_ReverbDelay = p.ReverbDelay;
    m_HFReference = p.HFReference;
    m_LFReference = p.LFReference;
    m_Diffusion = p.Diffusion;
    m_Density = p.Density;
}

void AudioReverbZone::CreateReverb()
{
    if (AudioManager::IsAudioDisabled())
        return;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    FMOD::System* system = manager->GetFMODSystem();
    if (m_FMODReverb == nullptr)
    {
        FMOD_RESULT result = system->createReverb(&m_FMODReverb);
        if (result != FMOD_OK)
        {
            m_FMODReverb = nullptr;
            WriteLogEntry(FMOD_ErrorString(result), 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        }
    }
    if (m_FMODReverb != nullptr)
        audioreverbzone_detail::CheckZone(m_FMODReverb->setActive(true), __LINE__, "m_FMODReverb->setActive(true)");
    manager->RouteGlobalReverb();
    UpdateReverb();
    audioreverbzone_detail::CheckZone(system->update(), __LINE__, "system->update()");
}

void AudioReverbZone::Push3DAttributes()
{
    if (m_FMODReverb == nullptr || GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = GetGameObject().QueryTransform();
    if (transform == nullptr)
        return;
    const Vector3f p = transform->GetPosition();
    const FMOD_VECTOR position = {p.x, p.y, p.z};
    audioreverbzone_detail::CheckZone(m_FMODReverb->set3DAttributes(&position, m_MinDistance, m_MaxDistance), __LINE__,
                                      "m_FMODReverb->set3DAttributes(&pos, m_MinDistance, m_MaxDistance)");
}

void AudioReverbZone::UpdateReverb()
{
    if (m_FMODReverb == nullptr)
        return;
    Push3DAttributes();
    FMOD_REVERB_PROPERTIES properties;
    GetReverbProperties(m_ReverbPreset, properties);
    audioreverbzone_detail::CheckZone(m_FMODReverb->setProperties(&properties), __LINE__,
                                      "m_FMODReverb->setProperties(&prop)");
}

void AudioReverbZone::Update()
{
    if (AudioManager::IsAudioDisabled())
        return;
    Push3DAttributes();
}

void AudioReverbZone::EntryUpdate(void* owner)
{
    static_cast<AudioReverbZone*>(owner)->Update();
}

void AudioReverbZone::AddToManager()
{
    CreateReverb();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddReverbZone(m_Entry);
}

void AudioReverbZone::RemoveFromManager()
{
    if (m_FMODReverb != nullptr)
        audioreverbzone_detail::CheckZone(m_FMODReverb->setActive(false), __LINE__, "m_FMODReverb->setActive(false)");
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(m_Entry);
}

void AudioReverbZone::ReleaseReverb()
{
    if (m_FMODReverb == nullptr)
        return;
    audioreverbzone_detail::CheckZone(m_FMODReverb->release(), __LINE__, "m_FMODReverb->release()");
    m_FMODReverb = nullptr;
}

void AudioReverbZone::CleanupBeforeDestroy()
{
    ReleaseReverb();
    Unlist();
    Behaviour::CleanupBeforeDestroy();
}

void AudioReverbZone::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    ApplyPresetToFields();
    UpdateReverb();
}

template <class TransferFunction>
void AudioReverbZone::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_Reflections, "m_Reflections");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.Transfer(m_Reverb, "m_Reverb");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF", 4);
}

void AudioReverbZone::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbZone::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbZone::Transfer(PPtrRemapTransfer& transfer)
{
    Behaviour::Transfer(transfer);
}
void AudioReverbZone::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbZone::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbZone::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}
