#include "engine/audio/AudioClip.h"
#include <cctype>
#include <cstring>
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace audioclip_detail
{
const char* const kAudioClipFile = "Runtime/Audio/AudioClip";

bool AudioDisabled()
{
    return AudioManager::IsAudioDisabled();
}

bool HardwareFormat(int32_t format)
{
    return format == 4 || format == 5 || format == 8;
}

Object* ProduceSampleClip(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SampleClip(label);
}
Object* ProduceAudioClip(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioClip(label);
}
} // namespace audioclip_detail

// ---- SampleClip -----------------------------------------------------------------------------

SampleClip::SampleClip(MemLabelId label) : NamedObject(label)
{
    m_Self = QUARN_NEW(WeakPtrShared<SampleClip>, kMemAudio)(kMemAudio, this);
}

SampleClip::~SampleClip()
{
    if (m_ModifiedOwner != nullptr)
        m_ModifiedOwner->UnregisterModifiedClip(this);
    if (m_Self != nullptr)
    {
        m_Self->target = nullptr;
        m_Self->Release();
        m_Self = nullptr;
    }
}

const Type* SampleClip::GetTypeRecord() const
{
    return &TypeStorage::SampleClip;
}

const Type* SampleClip::GetTypeStatic()
{
    return &TypeStorage::SampleClip;
}

SoundHandle::LoadState SampleClip::GetLoadState() const
{
    if (AudioManager::IsAudioDisabled() || m_Sound.IsNull())
        return SoundHandle::kUnloaded;
    return m_Sound->GetLoadState();
}

// ---- AudioClip ------------------------------------------------------------------------------

AudioClip::AudioClip(MemLabelId label) : SampleClip(label)
{
}

AudioClip::~AudioClip()
{
    // A sound opened while reading that never reached PostLoad is still ours.
    if (m_PreloadedInstance != nullptr)
    {
        QUARN_DELETE(m_PreloadedInstance, kMemAudio);
        m_PreloadedInstance = nullptr;
    }
}

const Type* AudioClip::GetTypeRecord() const
{
    return &TypeStorage::AudioClip;
}

const Type* AudioClip::GetTypeStatic()
{
    return &TypeStorage::AudioClip;
}

template <class TransferFunction>
void AudioClip::TransferClipFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_LoadType, "m_LoadType");
    transfer.Transfer(m_Channels, "m_Channels");
    transfer.Transfer(m_Frequency, "m_Frequency");
    transfer.Transfer(m_BitsPerSample, "m_BitsPerSample");
    transfer.Transfer(m_Length, "m_Length");
    transfer.Transfer(m_IsTrackerFormat, "m_IsTrackerFormat");
    transfer.Transfer(m_Ambisonic, "m_Ambisonic");
    transfer.Align();
    transfer.Transfer(m_SubsoundIndex, "m_SubsoundIndex");
    transfer.Transfer(m_PreloadAudioData, "m_PreloadAudioData");
    transfer.Transfer(m_LoadInBackground, "m_LoadInBackground");
    transfer.Transfer(m_Legacy3D, "m_Legacy3D");
    transfer.Align();
    transfer.Transfer(m_Resource, "m_Resource");
    transfer.Transfer(m_CompressionFormat, "m_CompressionFormat");
    transfer.Align();
}

void AudioClip::Transfer(BinaryWriteTransfer& transfer)
{
    TransferClipFields(transfer);
}
void AudioClip::Transfer(BinaryReadTransfer& transfer)
{
    TransferClipFields(transfer);
}
void AudioClip::Transfer(PPtrRemapTransfer& transfer)
{
    TransferClipFields(transfer);
}
void AudioClip::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferClipFields(transfer);
}
void AudioClip::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferClipFields(transfer);
}
void AudioClip::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferClipFields(transfer);
}

FMOD_MODE AudioClip::CalculateFMODMode() const
{
    FMOD_MODE mode = audioclip_detail::HardwareFormat(m_CompressionFormat) ? FMOD_MODE(0x32) : FMOD_MODE(0x52);
    if (m_IsTrackerFormat)
    {
        mode |= FMOD_MODE(0x4000);
        if (m_LoadInBackground)
            ErrorStringObject("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the load type of the AudioClip such that it is loaded when the scene is initialized.",
                              GetInstanceID());
    }
    else if (m_LoadInBackground)
        mode |= FMOD_NONBLOCKING;
    int32_t loadType = m_LoadType;
    if (m_Channels < 3)
    {
        if (loadType == kStreamFromDisk && m_Length < 0.5f)
            loadType = kKeepCompressed;
    }
    else if (loadType == kKeepCompressed && m_CompressionFormat != 0)
        loadType = kStreamFromDisk;
    if (loadType == kStreamFromDisk)
        mode |= FMOD_MODE(0x80);
    else if (loadType == kKeepCompressed)
        mode |= FMOD_MODE(0x200);
    else if (loadType == kDecompressOnLoad)
        mode |= FMOD_MODE(0x100);
    return mode;
}

uint32_t AudioClip::CalculateHandleFlags() const
{
    if ((CalculateFMODMode() & FMOD_MODE(0x80)) != 0 || (m_IsTrackerFormat && m_LoadType == kKeepCompressed))
        return SoundHandle::kOneInstancePerChannel;
    return 0;
}

void AudioClip::ResolveResourcePath()
{
    // A relative resource path lies beside the serialized file the clip came from; absolute
    // and archive paths are the file system's.
    const core::string& source = m_Resource.source;
    if (source.empty() || source[0] == '/' || source.find(':') != core::string::npos || !IsPersistent())
        return;
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return;
    const ObjectIdentifier id = manager->InstanceIDToIdentifier(GetInstanceID());
    const core::string pathName = manager->PathNameAt(id.serializedFileIndex);
    SerializedFile* file = manager->GetSerializedFile(pathName.c_str());
    if (file == nullptr)
        return;
    const core::string& filePath = file->GetPath();
    const size_t slash = filePath.rfind('/');
    if (slash == core::string::npos)
        return;
    core::string joined(filePath.c_str(), size_t(slash + 1), kMemString);
    joined += source;
    m_Resource.source = joined;
}

void AudioClip::PostLoadThreaded()
{
    ResolveResourcePath();
    if (audioclip_detail::AudioDisabled() || !m_PreloadAudioData || m_LoadType == kStreamFromDisk ||
        m_Resource.source.empty())
        return;
    if (m_Resource.size > 0xFFFFFFFFull)
        return;
    SoundHandle::Instance* instance = nullptr;
    if (SoundManager::Open(&instance, m_Resource.source.c_str(), CalculateFMODMode(), this, uint32_t(m_Resource.size),
                           m_Resource.offset, nullptr) == FMOD_OK)
    {
        if (m_PreloadedInstance != nullptr)
            QUARN_DELETE(m_PreloadedInstance, kMemAudio);
        m_PreloadedInstance = instance;
    }
}

void AudioClip::PostLoad(int mode)
{
    if ((mode & 2) != 0)
    {
        if (m_PreloadedInstance != nullptr)
        {
            SoundManager* manager = GetSoundManagerPtr();
            if (manager != nullptr)
            {
                m_Sound = manager->IntegrateFMODSound(m_PreloadedInstance, m_Resource, CalculateHandleFlags(),
                                                      m_SubsoundIndex, SoundHandle::kLoadingBank);
                m_PreloadedInstance = nullptr;
            }
        }
    }
    else if (m_PreloadAudioData && m_LoadType != kStreamFromDisk)
        LoadSound();
}

void AudioClip::CleanupBeforeDestroy()
{
    ReleaseSound();
    if (m_ModifiedOwner != nullptr)
        m_ModifiedOwner->UnregisterModifiedClip(this);
}

bool AudioClip::LoadAudioData()
{
    if (audioclip_detail::AudioDisabled())
        return true;
    LoadSoundFromResource();
    SoundManager* manager = GetSoundManagerPtr();
    if (!m_PreloadAudioData && manager != nullptr)
        manager->RegisterModifiedClip(this);
    return true;
}

bool AudioClip::UnloadAudioData()
{
    if (audioclip_detail::AudioDisabled())
        return true;
    SoundHandle::LoadState state = m_Sound->GetLoadState();
    if (!m_Sound.IsNull() && state != SoundHandle::kLoaded && state != SoundHandle::kFailed)
        WriteLogEntry("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, some scripts may be doing too many dynamic load/unload operations which will negatively affect performance.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
    SoundManager* manager = GetSoundManagerPtr();
    m_Sound.Release();
    if (manager != nullptr)
    {
        manager->UnloadClip(this);
        if (m_PreloadAudioData)
            manager->RegisterModifiedClip(this);
    }
    return true;
}

void AudioClip::LoadSoundFromResource()
{
    if (audioclip_detail::AudioDisabled() || m_Resource.source.empty())
        return;
    ResolveResourcePath();
    SoundManager* manager = GetSoundManagerPtr();
    if (manager == nullptr)
        return;
    m_Sound = manager->GetHandle(m_Resource, m_SubsoundIndex, CalculateFMODMode(), CalculateHandleFlags(), this, false);
}

bool AudioClip::LoadSound()
{
    if (audioclip_detail::AudioDisabled())
        return false;
    ReleaseSound();
    m_Sound = CreateSound();
    return !m_Sound.IsNull();
}

SoundHandle AudioClip::CreateSound()
{
    if (audioclip_detail::AudioDisabled())
        return SoundHandle();
    LoadSoundFromResource();
    return m_Sound;
}

void AudioClip::ReleaseSound()
{
    AudioManager* audio = GetAudioManagerPtr();
    if (audio != nullptr && AudioManager::IsAudioDisabled())
        return;
    m_Sound.Release();
    SoundManager* manager = GetSoundManagerPtr();
    if (!m_Resource.source.empty() && audio != nullptr && manager != nullptr)
        manager->UnloadClip(this);
}

void AudioClip::ReleaseSoundIfSame(const SoundHandle& handle)
{
    if (!m_Sound.IsNull() && m_Sound == handle)
        m_Sound.Release();
}

SoundChannelInstance* AudioClip::CreateChannel(bool paused, uint64_t startTime)
{
    if (audioclip_detail::AudioDisabled())
        return nullptr;
    if (m_Sound.IsNull())
        LoadSoundFromResource();
    SoundChannelInstance* channel = m_Sound.CreateChannel(paused);
    if (channel != nullptr && startTime != 0)
    {
        FMOD_RESULT result = channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(startTime >> 32),
                                               unsigned(startTime & 0xFFFFFFFFu));
        if (result != FMOD_OK)
            ErrorStringMsg("%s(%d) : Error executing %s (%s)", audioclip_detail::kAudioClipFile, __LINE__,
                           "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, Quarn_HiWord(startTime), Quarn_LoWord(startTime))",
                           FMOD_ErrorString(result));
    }
    return channel;
}

bool AudioClip::SetData(const float* data, uint32_t lengthFrames, uint32_t offsetFrames)
{
    if (audioclip_detail::AudioDisabled())
        return false;
    if (!m_Sound->SetData(data, lengthFrames, offsetFrames))
        return false;
    SoundManager* manager = GetSoundManagerPtr();
    if (manager != nullptr)
        manager->RegisterModifiedClip(this);
    return true;
}

bool AudioClip::GetData(float* data, uint32_t lengthFrames, uint32_t offsetFrames) const
{
    if (audioclip_detail::AudioDisabled())
        return false;
    return m_Sound->GetData(data, lengthFrames, offsetFrames);
}

bool AudioClip::IsReadyToPlay() const
{
    if (audioclip_detail::AudioDisabled())
        return false;
    return m_Sound->GetLoadState() == SoundHandle::kLoaded;
}

float AudioClip::GetLengthSeconds() const
{
    return m_Length;
}

uint32_t AudioClip::GetSampleCount() const
{
    float frames = m_Length * float(m_Frequency);
    return frames > 0.0f ? uint32_t(frames) : 0u;
}

int AudioClip::GetChannelCount() const
{
    return m_Channels;
}

uint32_t AudioClip::GetFrequency() const
{
    return uint32_t(m_Frequency);
}

int AudioClip::GetAudioTypeFromExtension(const char* extension)
{
    if (extension == nullptr)
        return 0;
    char lower[8];
    size_t length = std::strlen(extension);
    if (length >= sizeof(lower))
        return 0;
    for (size_t i = 0; i <= length; ++i)
        lower[i] = char(std::tolower(uint8_t(extension[i])));
    struct Entry
    {
        const char* text;
        int type;
    };
    const Entry entries[] = {{"ogg", 14}, {"mp2", 13}, {"mp3", 13}, {"wav", 20},
                             {"it", 10},  {"xm", 21},  {"s3m", 17}, {"mod", 12}};
    for (const Entry& entry : entries)
    {
        if (std::strcmp(lower, entry.text) == 0)
            return entry.type;
    }
    return 0;
}

bool AudioClip::IsSupportedStreamType(const char* extension)
{
    int type = GetAudioTypeFromExtension(extension);
    return type != 0 && type != 13;
}

void RegisterAudioClipClasses()
{
    ClassImplementation sample;
    sample.factory = audioclip_detail::ProduceSampleClip;
    sample.size = int32_t(sizeof(SampleClip));
    SetClassImplementation(TypeStorage::SampleClip, sample);
    ClassImplementation clip;
    clip.factory = audioclip_detail::ProduceAudioClip;
    clip.size = int32_t(sizeof(AudioClip));
    SetClassImplementation(TypeStorage::AudioClip, clip);
    RegisterSoundManagerHooks();
}
