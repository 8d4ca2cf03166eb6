#include "engine/audio/AudioClip.h"
#include <algorithm>
#include <cctype>
#include <mutex>
#include <cstring>
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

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

// The live clip behind a kit sound's user data (a sound instance's record), or null.
AudioClip* ClipOfSound(FMOD_SOUND* sound)
{
    if (sound == nullptr)
        return nullptr;
    void* userData = nullptr;
    if (reinterpret_cast<FMOD::Sound*>(sound)->getUserData(&userData) != FMOD_OK || userData == nullptr)
        return nullptr;
    const SoundUserDataGeneric* record = static_cast<const SoundUserDataGeneric*>(userData);
    if (record->tag != SoundUserDataTag(kSoundInstanceUserDataName) || record->owner == nullptr)
        return nullptr;
    SampleClip* clip = static_cast<SoundHandle::Instance*>(record->owner)->GetClip();
    return dynamic_cast<AudioClip*>(clip);
}

// The web stream's read position and the size the download announced.
struct StreamPosition
{
    uint32_t position;
    uint32_t expectedSize;
};

FMOD_RESULT StreamOpen(const char* name, int, unsigned int* fileSize, void** handle, void** userData)
{
    AudioStreamSource* source = reinterpret_cast<AudioStreamSource*>(const_cast<char*>(name));
    if (source == nullptr || fileSize == nullptr || handle == nullptr || userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    source->Lock();
    FMOD_RESULT result = FMOD_OK;
    if (source->GetReceivedSize() == 0)
        result = FMOD_ERR_NOTREADY;
    else
    {
        StreamPosition* position = QUARN_NEW(StreamPosition, kMemAudio)();
        position->position = 0;
        position->expectedSize = source->GetExpectedSize();
        // A download that announced no size (0) has its size once it has finished: what it
        // received. Until then nothing of it can be read.
        if (position->expectedSize == 0 && source->IsDone())
            position->expectedSize = source->GetReceivedSize();
        *fileSize = position->expectedSize;
        *handle = source;
        *userData = position;
        // The kit may read on after the clip has let the download go (a stream still arriving
        // keeps its file open until it is complete or its sound is destroyed): the open file
        // holds the download.
        source->Retain();
    }
    source->Unlock();
    return result;
}

FMOD_RESULT StreamClose(void* handle, void* userData)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    StreamPosition* position = static_cast<StreamPosition*>(userData);
    if (position != nullptr)
        QUARN_DELETE(position, kMemAudio);
    static_cast<AudioStreamSource*>(handle)->Release();
    return FMOD_OK;
}

FMOD_RESULT StreamRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void* userData)
{
    AudioStreamSource* source = static_cast<AudioStreamSource*>(handle);
    StreamPosition* position = static_cast<StreamPosition*>(userData);
    if (source == nullptr || position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (bytesRead != nullptr)
        *bytesRead = 0;
    source->Lock();
    const uint32_t received = source->GetReceivedSize();
    FMOD_RESULT result;
    if (position->position > received)
        result = FMOD_ERR_NOTREADY;
    else
    {
        uint32_t count = std::min(received - position->position, uint32_t(size));
        if (count > 0)
            std::memcpy(buffer, source->GetReceivedData() + position->position, count);
        position->position += count;
        if (bytesRead != nullptr)
            *bytesRead = count;
        // Short of the request: the end of the file once the download is over, else the rest
        // has not arrived yet.
        result = count >= size ? FMOD_OK : source->IsDone() ? FMOD_ERR_FILE_EOF : FMOD_ERR_NOTREADY;
    }
    source->Unlock();
    return result;
}

FMOD_RESULT StreamSeek(void* handle, unsigned int target, void* userData)
{
    AudioStreamSource* source = static_cast<AudioStreamSource*>(handle);
    StreamPosition* position = static_cast<StreamPosition*>(userData);
    if (source == nullptr || position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    source->Lock();
    FMOD_RESULT result = FMOD_OK;
    if (target > source->GetReceivedSize() || target > position->expectedSize)
        result = FMOD_ERR_FILE_COULDNOTSEEK;
    else
        position->position = target;
    source->Unlock();
    return result;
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
    if (m_LegacyData != nullptr)
    {
        if (m_LegacyData->streamSource != nullptr)
            m_LegacyData->streamSource->Release();
        QUARN_DELETE(m_LegacyData, kMemAudio);
        m_LegacyData = nullptr;
    }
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

AudioClip::LegacyData& AudioClip::EnsureLegacyData()
{
    if (m_LegacyData == nullptr)
        m_LegacyData = QUARN_NEW(LegacyData, kMemAudio)();
    return *m_LegacyData;
}

void AudioClip::CleanupBeforeDestroy()
{
    ReleaseSound();
    if (m_LegacyData != nullptr && m_LegacyData->streamSource != nullptr)
    {
        m_LegacyData->streamSource->Release();
        m_LegacyData->streamSource = nullptr;
    }
    if (m_ModifiedOwner != nullptr)
        m_ModifiedOwner->UnregisterModifiedClip(this);
}

bool AudioClip::LoadAudioData()
{
    m_FailedSubsound = -1;
    return LoadAudioDataOnDemand();
}

bool AudioClip::LoadAudioDataOnDemand()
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
    m_FailedSubsound = -1;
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
    const uint32_t mode = uint32_t(CalculateFMODMode());
    if (m_FailedSubsound == m_SubsoundIndex && m_FailedMode == mode && m_FailedResource == m_Resource)
        return;
    m_Sound = manager->GetHandle(m_Resource, m_SubsoundIndex, FMOD_MODE(mode), CalculateHandleFlags(), this, false);
    if (m_Sound.IsNull())
    {
        m_FailedResource = m_Resource;
        m_FailedMode = mode;
        m_FailedSubsound = m_SubsoundIndex;
    }
}

bool AudioClip::LoadSound()
{
    if (audioclip_detail::AudioDisabled())
        return false;
    ReleaseSound();
    m_Sound = CreateSound();
    if (m_Sound.IsNull())
        return false;
    if (m_LegacyData != nullptr)
        m_LegacyData->loadPending = 0;
    return true;
}

SoundHandle AudioClip::CreateSound()
{
    if (audioclip_detail::AudioDisabled())
        return SoundHandle();
    if (m_LegacyData == nullptr)
    {
        LoadSoundFromResource();
        return m_Sound;
    }
    if (m_LegacyData->streamSource != nullptr)
    {
        if (!m_LegacyData->realtimeStream && !m_LegacyData->streamSource->IsDone())
            return SoundHandle();
        return OpenWebStream();
    }
    if (m_LegacyData->createdByScript)
    {
        FMOD_CREATESOUNDEXINFO exinfo;
        std::memset(&exinfo, 0, sizeof(exinfo));
        exinfo.cbsize = 216;
        exinfo.suggestedsoundtype = FMOD_SOUND_TYPE(m_LegacyData->soundType);
        exinfo.format = FMOD_SOUND_FORMAT(m_LegacyData->sampleFormat);
        exinfo.defaultfrequency = m_Frequency;
        exinfo.numchannels = m_Channels;
        // Lengths a kit sound cannot address are refused there (zero length or channels).
        const uint64_t bytes = uint64_t(m_Channels > 0 ? m_Channels : 0) * 4u * uint64_t(m_LegacyData->scriptLength);
        exinfo.length = bytes > 0xFFFFFFFFull ? 0u : unsigned(bytes);
        exinfo.pcmreadcallback = &AudioClip::ScriptPCMReadCallback;
        exinfo.pcmsetposcallback = &AudioClip::ScriptPCMSetPositionCallback;
        const FMOD_MODE mode = m_LegacyData->stream ? FMOD_MODE(0x4D2) : FMOD_MODE(0x552);
        SoundManager* manager = GetSoundManagerPtr();
        FMOD_RESULT result = manager != nullptr
                                 ? manager->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this)
                                 : FMOD_ERR_UNINITIALIZED;
        if (result != FMOD_OK)
            ErrorStringMsg("%s(%d) : Error executing %s (%s)", audioclip_detail::kAudioClipFile, __LINE__,
                           "GetSoundManager()->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this)",
                           FMOD_ErrorString(result));
        return m_Sound;
    }
    LoadSoundFromResource();
    return m_Sound;
}

SoundHandle AudioClip::OpenWebStream()
{
    FMOD_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = 216;
    exinfo.format = FMOD_SOUND_FORMAT(m_LegacyData->sampleFormat);
    exinfo.suggestedsoundtype = FMOD_SOUND_TYPE(m_LegacyData->soundType);
    exinfo.defaultfrequency = m_Frequency;
    exinfo.numchannels = m_Channels;
    exinfo.decodebuffersize = 16384;
    exinfo.useropen = &audioclip_detail::StreamOpen;
    exinfo.userclose = &audioclip_detail::StreamClose;
    exinfo.userread = &audioclip_detail::StreamRead;
    exinfo.userseek = &audioclip_detail::StreamSeek;
    FMOD_MODE mode = FMOD_MODE(0x51);
    mode |= m_LegacyData->soundType == kSoundTypeMPEG ? FMOD_MODE(0x8000) : FMOD_MODE(0x2000000);
    if (m_LegacyData->realtimeStream)
        mode |= FMOD_MODE(0x80);
    else if (m_LegacyData->compressed)
        mode |= FMOD_MODE(0x200);
    else
        mode |= FMOD_MODE(0x100);
    if (m_LegacyData->soundType == kSoundTypeRawPCM)
        mode |= FMOD_MODE(0x1000);
    SoundHandle::Instance* instance = nullptr;
    const char* name = reinterpret_cast<const char*>(m_LegacyData->streamSource);
    FMOD_RESULT result = SoundManager::Open(&instance, name, mode, this, 0, 0, &exinfo);
    if (result != FMOD_OK)
    {
        if (AudioManager* audio = GetAudioManagerPtr())
            audio->SetLastFMODError(result);
        return SoundHandle();
    }
    SoundManager* manager = GetSoundManagerPtr();
    if (manager == nullptr)
    {
        QUARN_DELETE(instance, kMemAudio);
        return SoundHandle();
    }
    m_Sound = manager->GetHandleFromFMODSound(instance, 0, this);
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

bool AudioClip::IsReadyToPlay()
{
    if (audioclip_detail::AudioDisabled())
        return false;
    if (m_LegacyData != nullptr)
    {
        if (m_LegacyData->streamSource == nullptr || m_LegacyData->createdByScript || m_LegacyData->loadPending == 0)
            return true;
        if (LoadSound())
        {
            m_LegacyData->loadPending = 0;
            return true;
        }
        m_LegacyData->loadPending = 3;
        return false;
    }
    return m_Sound->GetLoadState() == SoundHandle::kLoaded;
}

float AudioClip::GetLengthSeconds() const
{
    if (m_LegacyData != nullptr && !audioclip_detail::AudioDisabled())
        return m_Sound->GetLengthMS() * 0.001f;
    return m_Length;
}

uint32_t AudioClip::GetSampleCount() const
{
    if (m_LegacyData != nullptr && !audioclip_detail::AudioDisabled())
        return m_Sound->GetLengthPCM();
    float frames = m_Length * float(m_Frequency);
    return frames > 0.0f ? uint32_t(frames) : 0u;
}

int AudioClip::GetChannelCount() const
{
    if (m_LegacyData != nullptr && !audioclip_detail::AudioDisabled())
        return m_Sound->GetNumChannels();
    return m_Channels;
}

uint32_t AudioClip::GetFrequency() const
{
    if (m_LegacyData != nullptr && !audioclip_detail::AudioDisabled() && !m_Sound.IsNull())
        return uint32_t(m_Sound->GetFrequency());
    return uint32_t(m_Frequency);
}

bool AudioClip::CreateUserSound(const core::string& name, uint32_t lengthFrames, int16_t channels, uint32_t frequency,
                                bool stream)
{
    if (audioclip_detail::AudioDisabled())
        return false;
    EnsureLegacyData();
    Reset();
    ReleaseSound();
    m_Frequency = int32_t(frequency);
    m_Channels = channels;
    m_BitsPerSample = 32;
    m_LegacyData->createdByScript = true;
    m_LegacyData->scriptLength = lengthFrames;
    m_LegacyData->stream = stream;
    m_LegacyData->sampleFormat = FMOD_SOUND_FORMAT_PCMFLOAT;
    SetName(name.c_str());
    SetScriptCallbacks();
    m_Sound = CreateSound();
    return true;
}

void AudioClip::SetScriptCallbacks()
{
    if (audioclip_detail::AudioDisabled())
        return;
    EnsureLegacyData();
    m_LegacyData->domain = ScriptingDomainGet();
    ScriptingObjectPtr managedClip = GetCachedScriptingObject();
    if (managedClip == nullptr)
        return;
    static ScriptingMethodPtr readMethod = nullptr;
    static ScriptingMethodPtr setPositionMethod = nullptr;
    if (readMethod == nullptr)
        readMethod = GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngine", "AudioClip",
                                              "InvokePCMReaderCallback_Internal");
    if (setPositionMethod == nullptr)
        setPositionMethod = GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngine", "AudioClip",
                                                     "InvokePCMSetPositionCallback_Internal");
    m_LegacyData->readMethod = readMethod;
    m_LegacyData->setPositionMethod = setPositionMethod;
}

FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int length)
{
    AudioClip* clip = audioclip_detail::ClipOfSound(sound);
    if (clip == nullptr)
        return FMOD_ERR_FILE_EOF;
    LegacyData* legacy = clip->m_LegacyData;
    if (legacy == nullptr)
    {
        // Nothing of the script side is known: the buffer stays as the kit gave it.
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, clip->GetInstanceID(),
                            "Trying to call %s on non-legacy AudioClip!",
                            "static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND *, void *, unsigned int)");
        return FMOD_ERR_FILE_EOF;
    }
    ScriptingObjectPtr managedClip = clip->GetCachedScriptingObject();
    AudioManager* audio = GetAudioManagerPtr();
    if (managedClip == nullptr || legacy->readMethod == nullptr || audio == nullptr)
        return FMOD_OK;
    if (legacy->domain != nullptr)
        ScriptingThreadAttach(legacy->domain);
    ScriptBufferCache& cache = audio->GetScriptBufferCache();
    std::lock_guard<std::mutex> lock(cache.ClipMutex());
    const uint32_t count = length / 4u;
    ScriptingArrayPtr array = static_cast<ScriptingArrayPtr>(cache.GetClipReadBuffer(count));
    if (array == nullptr || count == 0)
        return FMOD_OK;
    ScriptingInvocation invocation(managedClip, legacy->readMethod);
    invocation.AddArray(array);
    invocation.objectInstanceIDContextForException = clip->GetInstanceID();
    invocation.logException = true;
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
    if (exception == nullptr)
    {
        std::memcpy(data, ScriptingArrayElementAddress(array, 0, sizeof(float)), size_t(count) * 4u);
        SilenceNonFiniteSamples(static_cast<float*>(data), count);
    }
    return FMOD_OK;
}

FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND* sound, int, unsigned int position, FMOD_TIMEUNIT)
{
    AudioClip* clip = audioclip_detail::ClipOfSound(sound);
    if (clip == nullptr)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    LegacyData* legacy = clip->m_LegacyData;
    if (legacy == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, clip->GetInstanceID(),
                            "Trying to call %s on non-legacy AudioClip!",
                            "static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND *, int, unsigned int, FMOD_TIMEUNIT)");
        return FMOD_ERR_FILE_COULDNOTSEEK;
    }
    ScriptingObjectPtr managedClip = clip->GetCachedScriptingObject();
    if (managedClip == nullptr || legacy->setPositionMethod == nullptr)
        return FMOD_OK;
    if (legacy->domain != nullptr)
        ScriptingThreadAttach(legacy->domain);
    ScriptingInvocation invocation(managedClip, legacy->setPositionMethod);
    invocation.AddInt(int32_t(position));
    invocation.objectInstanceIDContextForException = clip->GetInstanceID();
    invocation.logException = true;
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
    return FMOD_OK;
}

bool AudioClip::InitStream(AudioStreamSource* source, const char* url, bool realtimeStream, bool compressed,
                           int32_t soundType)
{
    LegacyData& legacy = EnsureLegacyData();
    if (source != nullptr)
    {
        if (soundType != 0)
            legacy.soundType = soundType;
        else
        {
            legacy.soundType = GetAudioTypeFromURL(url);
            if (legacy.soundType == 0)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                    "Unable to determine the audio type from the URL (%s) . Please specify the type.",
                                    url != nullptr ? url : "");
                return false;
            }
        }
    }
    const int32_t type = legacy.soundType;
    if (realtimeStream && (type == kSoundTypeIT || type == kSoundTypeMOD || type == kSoundTypeS3M || type == kSoundTypeXM))
    {
        ErrorStringObject("Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play.",
                          GetInstanceID());
        return false;
    }
    if (source != nullptr)
        source->Retain();
    if (legacy.streamSource != nullptr)
        legacy.streamSource->Release();
    legacy.streamSource = source;
    legacy.hasExternalSource = source != nullptr;
    legacy.realtimeStream = realtimeStream;
    legacy.compressed = compressed;
    LoadSound();
    return true;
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

int AudioClip::GetAudioTypeFromURL(const char* url)
{
    const char* text = url != nullptr ? url : "";
    const char* end = text + std::strcspn(text, "?#");
    const char* dot = end;
    while (dot > text && dot[-1] != '.' && dot[-1] != '/')
        --dot;
    if (dot == text || dot[-1] != '.')
        return 0;
    core::string extension;
    extension.assign(dot, size_t(end - dot));
    return GetAudioTypeFromExtension(extension.c_str());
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
