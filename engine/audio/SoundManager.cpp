#include "engine/audio/SoundManager.h"
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/PersistentManager.h"

const char* const kSoundInstanceUserDataName =
    "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundHandle::Instance]";

namespace soundmanager_detail
{
const char* const kSoundManagerFile = "Runtime/Audio/sound/SoundManager";

void Report(FMOD_RESULT result, int line, const char* call)
{
    if (result != FMOD_OK)
        ErrorStringMsg("%s(%d) : Error executing %s (%s)", kSoundManagerFile, line, call, FMOD_ErrorString(result));
}

FMOD::System* KitSystem()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetFMODSystem() : nullptr;
}

// Picks the sub-sound `index` of a bank; null when there is none.
FMOD::Sound* PickSubSound(FMOD::Sound* sound, int index)
{
    if (sound == nullptr || index < 0)
        return nullptr;
    int count = 0;
    FMOD_RESULT result = sound->getNumSubSounds(&count);
    Report(result, __LINE__, "sound->getNumSubSounds(&numSubSounds)");
    if (result != FMOD_OK || count <= 0)
        return nullptr;
    FMOD::Sound* sub = nullptr;
    if (sound->getSubSound(index, &sub) != FMOD_OK)
        return nullptr;
    return sub;
}
// Locks a range of frames of a sound's samples; a range past the kit's 32-bit byte offsets is
// refused. A failure is reported with the kit's result.
bool LockFrames(FMOD::Sound& sound, uint32_t lengthFrames, uint32_t offsetFrames, int channels, int bits, void** ptr1,
                void** ptr2, unsigned int* len1, unsigned int* len2)
{
    const uint64_t frameBytes = uint64_t(channels) * uint64_t(bits / 8);
    const uint64_t offsetBytes = uint64_t(offsetFrames) * frameBytes;
    const uint64_t lengthBytes = uint64_t(lengthFrames) * frameBytes;
    FMOD_RESULT result = offsetBytes > 0xFFFFFFFFull || lengthBytes > 0xFFFFFFFFull
                             ? FMOD_ERR_INVALID_PARAM
                             : sound.lock(unsigned(offsetBytes), unsigned(lengthBytes), ptr1, ptr2, len1, len2);
    if (result != FMOD_OK)
    {
        Report(result, __LINE__, "result = instance->m_Sound->lock(offsetBytes, lengthBytes, &ptr1, &ptr2, &len1, &len2)");
        return false;
    }
    return true;
}

// Read by opens on loading threads.
std::atomic<size_t> s_ClipDecodeBudget{SoundManager::kDefaultClipDecodeBudget};
std::atomic<size_t> s_DownloadDecodeBudget{SoundManager::kDefaultDownloadDecodeBudget};
} // namespace soundmanager_detail

void SoundManager::SetDecodeBudgets(size_t clipBytes, size_t downloadBytes)
{
    soundmanager_detail::s_ClipDecodeBudget.store(clipBytes != 0 ? clipBytes : kDefaultClipDecodeBudget);
    soundmanager_detail::s_DownloadDecodeBudget.store(downloadBytes != 0 ? downloadBytes
                                                                         : kDefaultDownloadDecodeBudget);
}

size_t SoundManager::GetDecodeBudget(bool downloaded)
{
    return downloaded ? soundmanager_detail::s_DownloadDecodeBudget.load()
                      : soundmanager_detail::s_ClipDecodeBudget.load();
}

size_t SoundManager::DecodeBudgetFor(const char* name)
{
    // Where the bytes came from, as the file system tells it: a clip in a bundle shipped with the
    // application takes the clip budget, one in a downloaded bundle (or in memory) the download's.
    FileSystem* fs = GetFileSystemPointer();
    if (name == nullptr)
        return GetDecodeBudget(true);
    return GetDecodeBudget(fs != nullptr ? fs->IsDownloadedContent(name) : std::strncmp(name, "archive:", 8) == 0);
}

void SoundHandle::Instance::LogDecodeRefusal(const char* from) const
{
    const SampleClip* clip = GetClip();
    const char* clipName = clip != nullptr && clip->GetName() != nullptr ? clip->GetName() : "";
    ErrorStringMsg("Audio clip '%s' from %s is not loaded: its samples take at least %zu bytes decoded, more than the %zu bytes its load allows",
                   clipName, from, m_RefusedDecodeBytes, m_DecodeBudget);
}

uint32_t SoundUserDataTag(const char* typeName)
{
    // FNV-1a: any stable per-type value serves.
    uint32_t hash = 2166136261u;
    for (const char* p = typeName; *p != '\0'; ++p)
        hash = (hash ^ uint8_t(*p)) * 16777619u;
    return hash;
}

bool CheckMainThread(const char* signature)
{
    if (CurrentThreadIsMainThread())
        return true;
    ErrorStringMsg("Function %s may only be called from main thread!", signature);
    return false;
}

SoundManager* GetSoundManagerPtr()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetSoundManager() : nullptr;
}

// ---- SoundHandle::Instance ----------------------------------------------------------------

SoundHandle::Instance::Instance(FMOD_MODE mode) : m_Mode(mode), m_Resource()
{
    m_UserData.tag = SoundUserDataTag(kSoundInstanceUserDataName);
    m_UserData.owner = this;
    m_UserData.typeName = kSoundInstanceUserDataName;
    m_SiblingPrev = this;
    m_SiblingNext = this;
    m_Self = QUARN_NEW(WeakPtrShared<Instance>, kMemAudio)(kMemAudio, this);
}

SoundHandle::Instance::~Instance()
{
    StopChannels();
    ClearSelf();
    UnlinkSiblings();
    if (m_FSB != nullptr)
        soundmanager_detail::Report(m_FSB->release(), __LINE__, "m_FSB->release()");
    else if (m_Sound != nullptr)
        soundmanager_detail::Report(m_Sound->release(), __LINE__, "m_Sound->release()");
    m_FSB = nullptr;
    m_Sound = nullptr;
    DetachChannels();
    SetClip(nullptr);
}

void SoundHandle::Instance::StopChannels()
{
    // A channel without a kit channel deletes itself at once; one with a kit channel is
    // deleted by the kit's end callback from inside stop. Either way it leaves the list.
    while (m_ChannelsHead != nullptr)
    {
        SoundChannelInstance* channel = m_ChannelsHead;
        channel->Stop();
        if (m_ChannelsHead == channel)
        {
            // The kit did not end it (no callback): let go of it without touching it again.
            m_ChannelsHead = channel->m_InstanceNext;
            channel->m_InstanceOwner = nullptr;
            channel->m_InstancePrev = channel->m_InstanceNext = nullptr;
        }
    }
}

void SoundHandle::Instance::DetachChannels()
{
    for (SoundChannelInstance* c = m_ChannelsHead; c != nullptr;)
    {
        SoundChannelInstance* next = c->m_InstanceNext;
        c->m_InstanceOwner = nullptr;
        c->m_InstancePrev = c->m_InstanceNext = nullptr;
        c = next;
    }
    m_ChannelsHead = nullptr;
    for (SoundChannelInstance* c = m_PendingHead; c != nullptr;)
    {
        SoundChannelInstance* next = c->m_PendingNext;
        c->m_PendingOwner = nullptr;
        c->m_PendingPrev = c->m_PendingNext = nullptr;
        c = next;
    }
    m_PendingHead = nullptr;
}

namespace soundmanager_detail
{
void LinkChannel(SoundHandle::Instance* instance, SoundChannelInstance* channel)
{
    channel->m_InstanceOwner = instance;
    channel->m_InstancePrev = nullptr;
    channel->m_InstanceNext = instance->m_ChannelsHead;
    if (instance->m_ChannelsHead != nullptr)
        instance->m_ChannelsHead->m_InstancePrev = channel;
    instance->m_ChannelsHead = channel;
}

void LinkPending(SoundHandle::Instance* instance, SoundChannelInstance* channel)
{
    channel->m_PendingOwner = instance;
    channel->m_PendingPrev = nullptr;
    channel->m_PendingNext = instance->m_PendingHead;
    if (instance->m_PendingHead != nullptr)
        instance->m_PendingHead->m_PendingPrev = channel;
    instance->m_PendingHead = channel;
}

void UnlinkPending(SoundChannelInstance* channel)
{
    SoundHandle::Instance* instance = channel->m_PendingOwner;
    if (instance == nullptr)
        return;
    if (channel->m_PendingPrev != nullptr)
        channel->m_PendingPrev->m_PendingNext = channel->m_PendingNext;
    else
        instance->m_PendingHead = channel->m_PendingNext;
    if (channel->m_PendingNext != nullptr)
        channel->m_PendingNext->m_PendingPrev = channel->m_PendingPrev;
    channel->m_PendingOwner = nullptr;
    channel->m_PendingPrev = channel->m_PendingNext = nullptr;
}
} // namespace soundmanager_detail

SoundChannelInstance* SoundHandle::Instance::CreateChannel(SoundHandle& handle, bool paused)
{
    SampleClip* clip = GetClip();
    int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (m_LoadState == kFailed)
        return nullptr;
    if (m_Disposed)
    {
        ErrorStringObject("Error: Trying to play disposed sound!\n", id);
        return nullptr;
    }
    SoundManager* manager = GetSoundManagerPtr();
    if (manager == nullptr)
        return nullptr;
    if ((m_HandleFlags & kOneInstancePerChannel) != 0 && m_ChannelsHead != nullptr)
    {
        SoundHandle fresh = manager->GetHandle(m_Resource, m_SubSoundIndex, m_Mode, m_HandleFlags, clip, true);
        Instance* other = fresh.GetInstance();
        if (other == nullptr)
            return nullptr;
        other->LinkSiblingAfter(this);
        if (other->m_LoadState == kFailed)
        {
            other->Dispose();
            return nullptr;
        }
        handle = fresh;
        if (other->m_LoadState == kLoaded)
            return other->CreateChannel(handle, paused);
        SoundChannelInstance* waiting = QUARN_NEW(SoundChannelInstance, kMemAudio)(handle, paused);
        soundmanager_detail::LinkPending(other, waiting);
        soundmanager_detail::LinkChannel(other, waiting);
        return waiting;
    }
    SoundChannelInstance* channel = QUARN_NEW(SoundChannelInstance, kMemAudio)(handle, paused);
    if (m_LoadState == kLoaded)
    {
        FMOD::Channel* kitChannel = nullptr;
        FMOD_RESULT result = PlayKitChannel(true, &kitChannel);
        if (result == FMOD_OK && kitChannel != nullptr)
        {
            soundmanager_detail::LinkChannel(this, channel);
            channel->SetFMODChannel(kitChannel);
            return channel;
        }
        if (result == FMOD_ERR_NOTREADY)
        {
            soundmanager_detail::LinkPending(this, channel);
            soundmanager_detail::LinkChannel(this, channel);
            return channel;
        }
        channel->Stop();
        return nullptr;
    }
    soundmanager_detail::LinkPending(this, channel);
    soundmanager_detail::LinkChannel(this, channel);
    return channel;
}

SoundChannelInstance* SoundHandle::CreateChannel(bool paused)
{
    Instance* instance = GetInstance();
    if (instance == nullptr || instance->m_LoadState == kFailed)
        return nullptr;
    return instance->CreateChannel(*this, paused);
}

void SoundHandle::Instance::SetClip(SampleClip* clip)
{
    WeakPtrShared<SampleClip>* shared = clip != nullptr ? clip->GetSharedRecord() : nullptr;
    if (shared != nullptr)
        shared->AddRef();
    if (m_Clip != nullptr)
        m_Clip->Release();
    m_Clip = shared;
}

void SoundHandle::Instance::ClearSelf()
{
    if (m_Self == nullptr)
        return;
    m_Self->target = nullptr;
    WeakPtrShared<Instance>* self = m_Self;
    m_Self = nullptr;
    self->Release();
}

void SoundHandle::Instance::UnlinkSiblings()
{
    m_SiblingPrev->m_SiblingNext = m_SiblingNext;
    m_SiblingNext->m_SiblingPrev = m_SiblingPrev;
    m_SiblingPrev = this;
    m_SiblingNext = this;
}

void SoundHandle::Instance::LinkSiblingAfter(Instance* other)
{
    UnlinkSiblings();
    m_SiblingPrev = other;
    m_SiblingNext = other->m_SiblingNext;
    other->m_SiblingNext->m_SiblingPrev = this;
    other->m_SiblingNext = this;
}

void SoundHandle::Instance::UpdateLoadState()
{
    // A non-blocking open runs on the kit's loader thread: its open state tells when the bank,
    // then the picked sub-sound, is ready (or failed). A query that fails changes nothing.
    if (m_LoadState == kLoadingBank)
    {
        if (m_FSB == nullptr)
        {
            m_LoadState = kFailed;
            return;
        }
        FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
        if (m_FSB->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
            return;
        if (state == FMOD_OPENSTATE_ERROR)
        {
            m_LoadState = kFailed;
            if (m_RefusedDecodeBytes != 0)
                LogDecodeRefusal(m_Resource.source.empty() ? "a download" : m_Resource.source.c_str());
            return;
        }
        if (state != FMOD_OPENSTATE_READY)
            return;
        m_Sound = soundmanager_detail::PickSubSound(m_FSB, m_SubSoundIndex);
        if (m_Sound != nullptr)
            m_LoadState = kLoadingSubSound;
        else
        {
            m_Sound = m_FSB;
            m_FSB = nullptr;
            m_LoadState = kLoaded;
        }
    }
    else if (m_LoadState == kLoadingSubSound)
    {
        if (m_Sound == nullptr)
        {
            m_LoadState = kFailed;
            return;
        }
        FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
        if (m_Sound->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
            return;
        if (state == FMOD_OPENSTATE_READY)
        {
            soundmanager_detail::Report(m_Sound->setUserData(&m_UserData), __LINE__, "m_Sound->setUserData(&m_UserData)");
            m_LoadState = kLoaded;
        }
        else if (state == FMOD_OPENSTATE_ERROR)
            m_LoadState = kFailed;
    }
}

void SoundHandle::Instance::ReleaseIfNotReferenced()
{
    if (m_Self != nullptr && m_Self->GetRefCount() == 1 && (m_LoadState == kLoaded || m_LoadState == kFailed))
    {
        SoundManager* manager = GetSoundManagerPtr();
        if (manager != nullptr)
            manager->DisposeSound(this);
    }
}

void SoundHandle::Instance::Dispose()
{
    StopChannels();
    ClearSelf();
    UnlinkSiblings();
    SoundManager* manager = GetSoundManagerPtr();
    if (manager != nullptr)
        manager->DisposeSound(this);
}

FMOD_RESULT SoundHandle::Instance::PlayKitChannel(bool paused, FMOD::Channel** channel)
{
    *channel = nullptr;
    SampleClip* clip = GetClip();
    int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (m_LoadState == kFailed)
        return FMOD_ERR_INVALID_HANDLE;
    if (m_Disposed)
    {
        ErrorStringObject("Error: Trying to play disposed sound!\n", id);
        return FMOD_ERR_INVALID_HANDLE;
    }
    if (m_LoadState != kLoaded)
        return FMOD_ERR_NOTREADY;
    FMOD::System* system = soundmanager_detail::KitSystem();
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_RESULT result = system->playSound(FMOD_CHANNEL_FREE, m_Sound, paused, channel);
    if (result == FMOD_ERR_CHANNEL_ALLOC)
        WriteLogEntry("Ran out of virtual channels. Sound will not be played.", 0, __FILE__, __LINE__, kLogModeWarning, id);
    else if (result == FMOD_ERR_NOTREADY)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, id,
                            "Streaming system overload -- deferring playback. FMOD Error: %s", FMOD_ErrorString(result));
    else if (result != FMOD_OK)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id, "Sound could not be played. FMOD Error: %s",
                            FMOD_ErrorString(result));
    return result;
}

// ---- SoundHandle ----------------------------------------------------------------------------

SoundHandle::SoundHandle(Instance* instance)
{
    if (instance != nullptr && instance->m_Self != nullptr)
    {
        m_Shared = instance->m_Self;
        m_Shared->AddRef();
    }
}

SoundHandle::SoundHandle(const SoundHandle& other) : m_Shared(other.m_Shared)
{
    if (m_Shared != nullptr)
        m_Shared->AddRef();
}

SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    if (other.m_Shared != nullptr)
        other.m_Shared->AddRef();
    Drop();
    m_Shared = other.m_Shared;
    return *this;
}

SoundHandle::~SoundHandle()
{
    Drop();
}

void SoundHandle::Drop()
{
    if (m_Shared == nullptr)
        return;
    Instance* instance = m_Shared->target;
    WeakPtrShared<Instance>* shared = m_Shared;
    m_Shared = nullptr;
    shared->Release();
    if (instance != nullptr)
        instance->ReleaseIfNotReferenced();
}

void SoundHandle::Release()
{
    Drop();
}

SoundHandleAPI SoundHandle::operator->() const
{
    return SoundHandleAPI(GetInstance());
}

// ---- SoundHandleAPI -------------------------------------------------------------------------

SoundHandle::LoadState SoundHandleAPI::GetLoadState() const
{
    return m_Instance != nullptr ? m_Instance->m_LoadState : SoundHandle::kUnloaded;
}

uint32_t SoundHandleAPI::GetLengthPCM() const
{
    if (!Ready())
        return 0;
    unsigned int length = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_PCM), __LINE__,
                                "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_PCM)");
    return length;
}

float SoundHandleAPI::GetLengthMS() const
{
    if (!Ready())
        return 0.0f;
    unsigned int length = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS), __LINE__,
                                "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS)");
    return float(length);
}

int SoundHandleAPI::GetNumChannels() const
{
    if (!Ready())
        return 0;
    int channels = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getFormat(nullptr, nullptr, &channels, nullptr), __LINE__,
                                "instance->m_Sound->getFormat(NULL, NULL, &channels, NULL)");
    return channels;
}

float SoundHandleAPI::GetFrequency() const
{
    if (!Ready())
        return 0.0f;
    float frequency = 0.0f;
    soundmanager_detail::Report(m_Instance->m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr), __LINE__,
                                "instance->m_Sound->getDefaults(&frequency, NULL, NULL, NULL)");
    return frequency;
}

FMOD::Sound* SoundHandleAPI::GetFMODSound() const
{
    return Ready() ? m_Instance->m_Sound : nullptr;
}

namespace soundmanager_detail
{
int32_t ClampToInt(float value, float scale, int32_t low, int32_t high)
{
    // Truncation toward zero, held inside the format's range so +1.0 stays positive.
    float scaled = value * scale;
    // A NaN is silence (it was the format's lowest value, a full-scale click).
    if (std::isnan(scaled))
        return 0;
    if (!(scaled > float(low)))
        return low;
    if (scaled >= float(high))
        return high;
    return int32_t(scaled);
}

void WriteSample(uint8_t* at, FMOD_SOUND_FORMAT format, float value)
{
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        // The kit keeps 8-bit samples unsigned, centred on 128.
        at[0] = uint8_t(ClampToInt(value, 128.0f, -128, 127) + 128);
        break;
    case FMOD_SOUND_FORMAT_PCM16:
    {
        int32_t v = ClampToInt(value, 32768.0f, -32768, 32767);
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        break;
    }
    case FMOD_SOUND_FORMAT_PCM24:
    {
        int32_t v = ClampToInt(value, 8388608.0f, -8388608, 8388607);
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        at[2] = uint8_t(v >> 16);
        break;
    }
    default:
        // A script's sample that is no number or infinite is kept as silence.
        if (!std::isfinite(value))
            value = 0.0f;
        std::memcpy(at, &value, 4);
        break;
    }
}

float ReadSample(const uint8_t* at, FMOD_SOUND_FORMAT format)
{
    switch (format)
    {
    case FMOD_SOUND_FORMAT_PCM8:
        return float(int32_t(at[0]) - 128) * (1.0f / 128.0f);
    case FMOD_SOUND_FORMAT_PCM16:
        return float(int16_t(uint16_t(at[0] | (at[1] << 8)))) * (1.0f / 32768.0f);
    case FMOD_SOUND_FORMAT_PCM24:
    {
        int32_t v = int32_t(uint32_t(at[0]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 24) >> 8;
        return float(v) * (1.0f / 8388608.0f);
    }
    default:
    {
        float value;
        std::memcpy(&value, at, 4);
        return value;
    }
    }
}
} // namespace soundmanager_detail

bool SoundHandleAPI::SampleFormat(FMOD_SOUND_FORMAT& format, int& channels, int& bits, bool set) const
{
    format = FMOD_SOUND_FORMAT_NONE;
    channels = 0;
    bits = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getFormat(nullptr, &format, &channels, &bits), __LINE__,
                                "instance->m_Sound->getFormat(NULL, &format, &numChannels, &bitsPerSample)");
    if (format == FMOD_SOUND_FORMAT_PCM8 || format == FMOD_SOUND_FORMAT_PCM16 || format == FMOD_SOUND_FORMAT_PCM24 ||
        format == FMOD_SOUND_FORMAT_PCMFLOAT)
        return channels > 0 && bits > 0;
    SampleClip* clip = m_Instance->GetClip();
    ErrorStringObject(set ? "Cannot set data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this."
                          : "Cannot get data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this.",
                      clip != nullptr ? clip->GetInstanceID() : 0);
    return false;
}

uint32_t SoundHandleAPI::LimitLength(uint32_t lengthFrames, bool set) const
{
    unsigned int clipSampleCount = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getLength(&clipSampleCount, FMOD_TIMEUNIT_PCM), __LINE__,
                                "instance->m_Sound->getLength(&clipSampleCount, FMOD_TIMEUNIT_PCM)");
    if (lengthFrames <= clipSampleCount)
        return lengthFrames;
    SampleClip* clip = m_Instance->GetClip();
    const char* name = clip != nullptr ? clip->GetName() : "[UNLOADED]";
    if (set)
        WarningStringMsg("Data too long to fit the audioclip: %s. %i sample(s) discarded", name,
                         int(lengthFrames - clipSampleCount));
    else
        WarningStringMsg("Data longer than the AudioClip: %s. %i sample(s) copied", name, int(clipSampleCount));
    return clipSampleCount;
}

bool SoundHandleAPI::SetData(const float* data, uint32_t lengthFrames, uint32_t offsetFrames) const
{
    CheckMainThread("bool SoundHandleAPI::SetData(const float *, unsigned int, unsigned int)");
    if (m_Instance == nullptr || m_Instance->m_Sound == nullptr || data == nullptr)
        return false;
    SampleClip* clip = m_Instance->GetClip();
    int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    if ((m_Instance->m_Mode & FMOD_CREATESTREAM) != 0)
    {
        ErrorStringObject("Cannot set data on streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.",
                          id);
        return false;
    }
    if ((m_Instance->m_HandleFlags & SoundHandle::kShareable) != 0)
    {
        ErrorStringObject("Cannot set data on shared sample", id);
        return false;
    }
    FMOD_SOUND_FORMAT format;
    int channels, bits;
    if (!SampleFormat(format, channels, bits, true))
        return false;
    lengthFrames = LimitLength(lengthFrames, true);
    void* ptr1 = nullptr;
    void* ptr2 = nullptr;
    unsigned int len1 = 0, len2 = 0;
    if (!soundmanager_detail::LockFrames(*m_Instance->m_Sound, lengthFrames, offsetFrames, channels, bits, &ptr1,
                                         &ptr2, &len1, &len2))
        return false;
    // Never more samples than the caller gave, whatever the kit locked.
    uint64_t available = uint64_t(lengthFrames) * uint64_t(channels);
    uint32_t sampleBytes = uint32_t(bits / 8);
    uint64_t next = 0;
    uint8_t* pieces[2] = {static_cast<uint8_t*>(ptr1), static_cast<uint8_t*>(ptr2)};
    unsigned int lengths[2] = {len1, ptr2 != nullptr ? len2 : 0};
    for (int piece = 0; piece < 2; ++piece)
    {
        for (unsigned int i = 0; i + sampleBytes <= lengths[piece] && next < available; i += sampleBytes)
            soundmanager_detail::WriteSample(pieces[piece] + i, format, data[next++]);
    }
    soundmanager_detail::Report(m_Instance->m_Sound->unlock(ptr1, ptr2, len1, len2), __LINE__,
                                "instance->m_Sound->unlock(ptr1, ptr2, len1, len2)");
    return true;
}

bool SoundHandleAPI::GetData(float* data, uint32_t lengthFrames, uint32_t offsetFrames) const
{
    CheckMainThread("bool SoundHandleAPI::GetData(float *, unsigned int, unsigned int)");
    if (m_Instance == nullptr || m_Instance->m_Sound == nullptr || data == nullptr)
        return false;
    SampleClip* clip = m_Instance->GetClip();
    if ((m_Instance->m_Mode & FMOD_CREATESTREAM) != 0)
    {
        ErrorStringObject("Cannot get data from streamed samples. If the AudioClip was created via AudioClip.Create and no PCM read callback was provided, the 'stream' argument must be false. For a disk-based AudioClip changing the load type to DecompressOnLoad on the AudioClip will allow modification of the data.",
                          clip != nullptr ? clip->GetInstanceID() : 0);
        return false;
    }
    FMOD_SOUND_FORMAT format;
    int channels, bits;
    if (!SampleFormat(format, channels, bits, false))
        return false;
    lengthFrames = LimitLength(lengthFrames, false);
    unsigned int totalLengthBytes = 0;
    soundmanager_detail::Report(m_Instance->m_Sound->getLength(&totalLengthBytes, FMOD_TIMEUNIT_PCMBYTES), __LINE__,
                                "instance->m_Sound->getLength(&totalLengthBytes, FMOD_TIMEUNIT_PCMBYTES)");
    const uint64_t lengthBytes = uint64_t(lengthFrames) * uint64_t(channels) * uint64_t(bits / 8);
    void* ptr1 = nullptr;
    void* ptr2 = nullptr;
    unsigned int len1 = 0, len2 = 0;
    if (!soundmanager_detail::LockFrames(*m_Instance->m_Sound, lengthFrames, offsetFrames, channels, bits, &ptr1,
                                         &ptr2, &len1, &len2))
        return false;
    if (ptr2 == nullptr)
        len2 = 0;
    if (ptr2 != nullptr && uint64_t(len1) + uint64_t(len2) > lengthBytes)
        WarningStringMsg("Array can not hold the number of samples (%d)", int(uint64_t(len1) + len2 - lengthBytes));
    else
    {
        uint32_t sampleBytes = uint32_t(bits / 8);
        uint64_t capacity = uint64_t(lengthFrames) * uint64_t(channels);
        uint64_t next = 0;
        const uint8_t* pieces[2] = {static_cast<const uint8_t*>(ptr1), static_cast<const uint8_t*>(ptr2)};
        unsigned int lengths[2] = {len1, len2};
        for (int piece = 0; piece < 2; ++piece)
        {
            for (unsigned int i = 0; i + sampleBytes <= lengths[piece] && next < capacity; i += sampleBytes)
                data[next++] = soundmanager_detail::ReadSample(pieces[piece] + i, format);
        }
    }
    soundmanager_detail::Report(m_Instance->m_Sound->unlock(ptr1, ptr2, len1, len2), __LINE__,
                                "instance->m_Sound->unlock(ptr1, ptr2, len1, len2)");
    return true;
}

// ---- SoundManager ---------------------------------------------------------------------------

SoundManager::SoundManager() = default;

SoundManager::~SoundManager()
{
    FMOD::System* system = soundmanager_detail::KitSystem();
    while (m_Head[kLoadingList] != nullptr)
    {
        Update();
        if (system != nullptr)
            system->update();
    }
    while (m_Head[kLoadedList] != nullptr)
        DisposeSound(m_Head[kLoadedList]);
    FlushDisposedSounds();
    for (SoundChannelInstance* c = m_ChannelHead; c != nullptr;)
    {
        SoundChannelInstance* next = c->m_ManagerNext;
        c->m_ManagerOwner = nullptr;
        c->m_ManagerPrev = c->m_ManagerNext = nullptr;
        c = next;
    }
    m_ChannelHead = nullptr;
    while (m_ModifiedHead != nullptr)
        UnregisterModifiedClip(m_ModifiedHead);
}

void SoundManager::Link(SoundHandle::Instance* instance, int list)
{
    instance->m_List = list;
    instance->m_Next = nullptr;
    instance->m_Prev = m_Tail[list];
    if (m_Tail[list] != nullptr)
        m_Tail[list]->m_Next = instance;
    else
        m_Head[list] = instance;
    m_Tail[list] = instance;
}

void SoundManager::Unlink(SoundHandle::Instance* instance)
{
    int list = instance->m_List;
    if (list < 0)
        return;
    if (instance->m_Prev != nullptr)
        instance->m_Prev->m_Next = instance->m_Next;
    else
        m_Head[list] = instance->m_Next;
    if (instance->m_Next != nullptr)
        instance->m_Next->m_Prev = instance->m_Prev;
    else
        m_Tail[list] = instance->m_Prev;
    instance->m_Prev = instance->m_Next = nullptr;
    instance->m_List = -1;
}

int SoundManager::CountList(int list) const
{
    int count = 0;
    for (SoundHandle::Instance* i = m_Head[list]; i != nullptr; i = i->m_Next)
        ++count;
    return count;
}

void SoundManager::Destroy(SoundHandle::Instance* instance)
{
    Unlink(instance);
    QUARN_DELETE(instance, kMemAudio);
}

FMOD_RESULT SoundManager::Open(SoundHandle::Instance** out, const char* name, FMOD_MODE mode, SampleClip* clip,
                               uint32_t length, uint64_t offset, FMOD_CREATESOUNDEXINFO* exinfo,
                               size_t decodeBudget)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    FMOD::System* system = soundmanager_detail::KitSystem();
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_CREATESOUNDEXINFO defaults;
    std::memset(&defaults, 0, sizeof(defaults));
    FMOD_CREATESOUNDEXINFO* info = exinfo;
    if (info == nullptr)
    {
        // The kit's offsets are 32-bit: a range it cannot address fails the open.
        if (offset > 0xFFFFFFFFull)
        {
            ErrorStringMsg("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", name,
                           FMOD_ErrorString(FMOD_ERR_FILE_BAD));
            return FMOD_ERR_FILE_BAD;
        }
        info = &defaults;
        info->cbsize = 216;
        info->length = length;
        info->fileoffset = unsigned(offset);
        if ((mode & FMOD_NONBLOCKING) == 0)
            info->suggestedsoundtype = FMOD_SOUND_TYPE(8);
    }
    SoundHandle::Instance* instance = QUARN_NEW(SoundHandle::Instance, kMemAudio)(mode);
    instance->m_LoadState = (mode & FMOD_NONBLOCKING) != 0 ? SoundHandle::kLoadingBank : SoundHandle::kLoadingSubSound;
    instance->SetClip(clip);
    info->userdata = &instance->m_UserData;
    // A web stream's name is its download object, not text: downloaded data.
    const bool download = exinfo != nullptr && exinfo->useropen != nullptr;
    instance->m_DecodeBudget = decodeBudget != 0                          ? decodeBudget
                               : info->maxdecodedbytes != 0 && info == exinfo ? size_t(info->maxdecodedbytes)
                               : download                                   ? GetDecodeBudget(true)
                                                                            : DecodeBudgetFor(name);
    info->maxdecodedbytes = instance->m_DecodeBudget;
    info->refuseddecodedbytes = &instance->m_RefusedDecodeBytes;
    FMOD::Sound* sound = nullptr;
    FMOD_RESULT result = system->createSound(name, mode, info, &sound);
    if (result == FMOD_ERR_FORMAT)
    {
        if (info == &defaults)
            info->suggestedsoundtype = FMOD_SOUND_TYPE_UNKNOWN;
        result = system->createSound(name, mode, info, &sound);
    }
    if (result != FMOD_OK)
    {
        // With file callbacks of its own the name is the callbacks' handle (a download), not
        // text: it is not printed.
        const char* shown = download ? "(download)" : name;
        if (instance->m_RefusedDecodeBytes != 0)
            instance->LogDecodeRefusal(download ? "a download" : name);
        ErrorStringMsg("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", shown,
                       FMOD_ErrorString(result));
        QUARN_DELETE(instance, kMemAudio);
        return result;
    }
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    *out = instance;
    return FMOD_OK;
}

SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int subSoundIndex, FMOD_MODE mode,
                                    uint32_t handleFlags, SampleClip* clip, bool forceNew)
{
    CheckMainThread("SoundHandle SoundManager::GetHandle(const StreamedResource &, int, FMOD_MODE, UInt32, SampleClip *, bool)");
    if (!forceNew)
    {
        for (SoundHandle::Instance* i = m_Head[kLoadedList]; i != nullptr; i = i->m_Next)
        {
            if (i->m_Resource == resource && i->m_SubSoundIndex == subSoundIndex && i->m_Mode == mode &&
                (i->m_HandleFlags & SoundHandle::kShareable) != 0)
                return SoundHandle(i);
        }
    }
    if (resource.size > 0xFFFFFFFFull)
    {
        ErrorStringMsg("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", resource.source.c_str(),
                       FMOD_ErrorString(FMOD_ERR_FILE_BAD));
        return SoundHandle();
    }
    SoundHandle::Instance* instance = nullptr;
    if (Open(&instance, resource.source.c_str(), mode, clip, uint32_t(resource.size), resource.offset, nullptr) != FMOD_OK)
        return SoundHandle();
    return IntegrateFMODSound(instance, resource, handleFlags, subSoundIndex, SoundHandle::kLoadingBank);
}

FMOD_RESULT SoundManager::CreateSoundInternal(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                              SoundHandle& out, uint32_t handleFlags, SampleClip* clip)
{
    CheckMainThread("FMOD_RESULT SoundManager::CreateSoundInternal(const char *, FMOD_MODE, FMOD_CREATESOUNDEXINFO *, SoundHandle &, UInt32, SampleClip *)");
    SoundHandle::Instance* instance = nullptr;
    FMOD_RESULT result = Open(&instance, name, mode, clip, 0, 0, exinfo);
    if (result != FMOD_OK)
    {
        out.Release();
        return result;
    }
    instance->m_Sound = instance->m_FSB;
    instance->m_FSB = nullptr;
    out = IntegrateFMODSound(instance, StreamedResource(), handleFlags, -1, SoundHandle::kLoaded);
    return FMOD_OK;
}

SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t handleFlags, SampleClip* clip)
{
    CheckMainThread("SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance *, UInt32, SampleClip *)");
    if (instance == nullptr)
        return SoundHandle();
    FMOD::Sound* sound = instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound;
    if (sound == nullptr)
        return SoundHandle();
    for (SoundHandle::Instance* i = m_Head[kLoadedList]; i != nullptr; i = i->m_Next)
    {
        if (i->m_Sound == sound)
            return SoundHandle(i);
    }
    instance->SetClip(clip);
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    return IntegrateFMODSound(instance, StreamedResource(), handleFlags, -1, SoundHandle::kLoadingBank);
}

SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource,
                                             uint32_t handleFlags, int subSoundIndex, SoundHandle::LoadState state)
{
    if (instance == nullptr)
        return SoundHandle();
    if (state == SoundHandle::kLoadingBank && (instance->m_Mode & FMOD_NONBLOCKING) == 0)
    {
        instance->m_Sound = soundmanager_detail::PickSubSound(instance->m_FSB, subSoundIndex);
        if (instance->m_Sound == nullptr)
        {
            instance->m_Sound = instance->m_FSB;
            instance->m_FSB = nullptr;
        }
        state = SoundHandle::kLoaded;
    }
    instance->m_HandleFlags = handleFlags;
    instance->m_SubSoundIndex = subSoundIndex;
    instance->m_LoadState = state;
    instance->m_Resource = resource;
    if (instance->m_Sound != nullptr)
        soundmanager_detail::Report(instance->m_Sound->setUserData(&instance->m_UserData), __LINE__,
                                    "instance->m_Sound->setUserData(&instance->m_UserData)");
    Link(instance, state == SoundHandle::kLoaded ? kLoadedList : kLoadingList);
    return SoundHandle(instance);
}

void SoundManager::DisposeSound(SoundHandle::Instance* instance)
{
    if (instance == nullptr || instance->m_Disposed)
        return;
    Unlink(instance);
    Link(instance, kDisposedList);
    instance->m_Disposed = true;
}

void SoundManager::UpdateChannels()
{
    for (SoundChannelInstance* c = m_ChannelHead; c != nullptr; c = c->m_ManagerNext)
        c->Update();
}

void SoundManager::Update()
{
    CheckMainThread("void SoundManager::Update()");
    UpdateChannels();
    // A sound whose open fails below is disposed now and destroyed at the next update, so its
    // failed state can be read in between.
    SoundHandle::Instance* disposedBefore = m_Tail[kDisposedList];
    int loadingVisited = 0;
    for (SoundHandle::Instance* i = m_Head[kLoadingList]; i != nullptr;)
    {
        SoundHandle::Instance* next = i->m_Next;
        ++loadingVisited;
        ++i->m_FramesLoading;
        i->UpdateLoadState();
        if (i->m_LoadState == SoundHandle::kLoaded)
        {
            for (SoundChannelInstance* c = i->m_PendingHead; c != nullptr;)
            {
                SoundChannelInstance* nextChannel = c->m_PendingNext;
                FMOD::Channel* kitChannel = nullptr;
                if (i->PlayKitChannel(true, &kitChannel) == FMOD_OK && kitChannel != nullptr)
                {
                    c->SetFMODChannel(kitChannel);
                    c->ApplyBufferedParameters();
                    c->UpdateVolume();
                    c->UpdatePauseState();
                    soundmanager_detail::UnlinkPending(c);
                }
                c = nextChannel;
            }
            Unlink(i);
            Link(i, kLoadedList);
        }
        else if (i->m_LoadState == SoundHandle::kFailed)
            DisposeSound(i);
        i = next;
    }
    int disposedVisited = 0;
    int stillLoading = 0;
    for (SoundHandle::Instance* i = disposedBefore != nullptr ? m_Head[kDisposedList] : nullptr; i != nullptr;)
    {
        SoundHandle::Instance* next = i->m_Next;
        const bool last = i == disposedBefore;
        ++disposedVisited;
        if (i->m_LoadState == SoundHandle::kLoaded || i->m_LoadState == SoundHandle::kFailed)
            Destroy(i);
        else
        {
            i->UpdateLoadState();
            ++stillLoading;
        }
        if (last)
            break;
        i = next;
    }
    m_LoadingVisited = loadingVisited;
    m_LoadedCount = CountList(kLoadedList);
    m_DisposedVisited = disposedVisited;
    m_DisposedStillLoading = stillLoading;
}

void SoundManager::FlushDisposedSounds()
{
    if (m_Head[kDisposedList] == nullptr)
        return;
    FMOD::System* system = soundmanager_detail::KitSystem();
    Update();
    if (system != nullptr)
        system->update();
    while (m_Head[kDisposedList] != nullptr)
    {
        Thread::Sleep(0.01);
        Update();
        if (system != nullptr)
            system->update();
    }
}

void SoundManager::UnloadClip(const SampleClip* clip)
{
    CheckMainThread("void SoundManager::UnloadClip(const SampleClip *)");
    if (clip == nullptr)
        return;
    const StreamedResource& resource = clip->GetResource();
    for (int list : {int(kLoadingList), int(kLoadedList)})
    {
        for (SoundHandle::Instance* i = m_Head[list]; i != nullptr;)
        {
            SoundHandle::Instance* next = i->m_Next;
            if (i->m_Resource == resource)
                i->Dispose();
            i = next;
        }
    }
    FlushDisposedSounds();
    UnregisterModifiedClip(const_cast<SampleClip*>(clip));
}

void SoundManager::RegisterModifiedClip(SampleClip* clip)
{
    if (clip == nullptr || clip->m_ModifiedOwner == this)
        return;
    if (clip->m_ModifiedOwner != nullptr)
        clip->m_ModifiedOwner->UnregisterModifiedClip(clip);
    clip->m_ModifiedOwner = this;
    clip->m_ModifiedPrev = nullptr;
    clip->m_ModifiedNext = m_ModifiedHead;
    if (m_ModifiedHead != nullptr)
        m_ModifiedHead->m_ModifiedPrev = clip;
    m_ModifiedHead = clip;
}

void SoundManager::UnregisterModifiedClip(SampleClip* clip)
{
    if (clip == nullptr || clip->m_ModifiedOwner != this)
        return;
    if (clip->m_ModifiedPrev != nullptr)
        clip->m_ModifiedPrev->m_ModifiedNext = clip->m_ModifiedNext;
    else
        m_ModifiedHead = clip->m_ModifiedNext;
    if (clip->m_ModifiedNext != nullptr)
        clip->m_ModifiedNext->m_ModifiedPrev = clip->m_ModifiedPrev;
    clip->m_ModifiedPrev = clip->m_ModifiedNext = nullptr;
    clip->m_ModifiedOwner = nullptr;
}

bool SoundManager::IsModifiedClip(const SampleClip* clip) const
{
    return clip != nullptr && clip->m_ModifiedOwner == this;
}

void SoundManager::OnExitPlayMode()
{
    // Each step takes the clip out of the list (unloading unlinks it), so the head advances.
    while (m_ModifiedHead != nullptr)
    {
        SampleClip* clip = m_ModifiedHead;
        if (clip->m_PreloadAudioData)
        {
            UnregisterModifiedClip(clip);
            PersistentManager* persistent = GetPersistentManagerPtr();
            if (clip->IsPersistent() && persistent != nullptr)
                persistent->ReloadFromDisk(*clip);
        }
        else
        {
            if (clip->GetTypeRecord() == AudioClip::GetTypeStatic())
                static_cast<AudioClip*>(clip)->UnloadAudioData();
            UnregisterModifiedClip(clip);
        }
    }
}

void SoundManager::OnExitPlayModeStatic()
{
    SoundManager* manager = GetSoundManagerPtr();
    if (manager != nullptr)
        manager->OnExitPlayMode();
}

namespace soundmanager_detail
{
SoundManager* CreateSoundManagerHook()
{
    return QUARN_NEW(SoundManager, kMemAudio)();
}
void DestroySoundManagerHook(SoundManager* manager)
{
    QUARN_DELETE(manager, kMemAudio);
}
void UpdateSoundManagerHook(SoundManager* manager)
{
    manager->Update();
}
} // namespace soundmanager_detail

void RegisterSoundManagerHooks()
{
    AudioManagerClassHooks& hooks = GetAudioManagerClassHooks();
    hooks.createSoundManager = &soundmanager_detail::CreateSoundManagerHook;
    hooks.destroySoundManager = &soundmanager_detail::DestroySoundManagerHook;
    hooks.updateSoundManager = &soundmanager_detail::UpdateSoundManagerHook;
}
