#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCustomFilter.h"
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioFilter.h"
#include "engine/audio/VideoAudioData.h"
#include "engine/audio/AudioListener.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/audiokit/fmod_loopback.h"

namespace audiosource_detail
{
const char* const kSourceFile = "Runtime/Audio/AudioSource";
const float kInfinity = std::numeric_limits<float>::infinity();

AudioSource* g_AllSources = nullptr;

void Check(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kSourceFile, line, call);
}

// Output groups of sources that left the manager, kept for the next source that needs groups:
// a pooled playback deactivates and reactivates its source for every sound, and making and
// releasing two groups each time was most of that round trip. Only pairs exactly as new ones
// (nothing inside, default settings, dry under wet) wait here; a closed system drops them.
struct SpareOutputGroups
{
    FMOD::ChannelGroup* dry;
    FMOD::ChannelGroup* wet;
};
std::vector<SpareOutputGroups> g_SpareGroups;
FMOD::System* g_SpareGroupsSystem = nullptr;
constexpr size_t kMaxSpareGroups = 256;

// The kit system of the audio manager, for the call scopes of the source's operations (null: none).
FMOD::System* ManagerKitSystem()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetFMODSystem() : nullptr;
}

bool IsPlainGroup(FMOD::ChannelGroup* group, const char* unitName, int childGroups)
{
    int count = -1;
    if (group->getNumGroups(&count) != FMOD_OK || count != childGroups)
        return false;
    if (group->getNumChannels(&count) != FMOD_OK || count != 0)
        return false;
    float volume = 0.0f, pitch = 0.0f;
    bool mute = true, paused = true;
    void* userData = nullptr;
    if (group->getVolume(&volume) != FMOD_OK || volume != 1.0f || group->getPitch(&pitch) != FMOD_OK ||
        pitch != 1.0f || group->getMute(&mute) != FMOD_OK || mute || group->getPaused(&paused) != FMOD_OK ||
        paused || group->getUserData(&userData) != FMOD_OK || userData != nullptr)
        return false;
    // No unit in the chain: the head is the group's own unit, which carries the group's name.
    FMOD::DSP* head = nullptr;
    char name[32] = {};
    return group->getDSPHead(&head) == FMOD_OK && head != nullptr &&
           head->getInfo(name, nullptr, nullptr, nullptr, nullptr) == FMOD_OK && std::strcmp(name, unitName) == 0;
}

bool KeepSpareGroups(FMOD::System* system, FMOD::ChannelGroup* dry, FMOD::ChannelGroup* wet)
{
    if (system == nullptr || dry == nullptr || wet == nullptr || g_SpareGroups.size() >= kMaxSpareGroups)
        return false;
    if (!g_SpareGroups.empty() && g_SpareGroupsSystem != system)
        return false;
    // A dozen reads of the two groups under one lock.
    FMOD::SystemCallScope scope(system);
    FMOD::ChannelGroup* parent = nullptr;
    if (dry->getParentGroup(&parent) != FMOD_OK || parent != wet)
        return false;
    if (!IsPlainGroup(dry, "ASrcDryGroup", 0) || !IsPlainGroup(wet, "ASrcWetGroup", 1))
        return false;
    g_SpareGroupsSystem = system;
    g_SpareGroups.push_back(SpareOutputGroups{dry, wet});
    return true;
}

bool TakeSpareGroups(FMOD::System* system, FMOD::ChannelGroup** dry, FMOD::ChannelGroup** wet)
{
    if (g_SpareGroups.empty() || g_SpareGroupsSystem != system)
        return false;
    *dry = g_SpareGroups.back().dry;
    *wet = g_SpareGroups.back().wet;
    g_SpareGroups.pop_back();
    return true;
}

// A NaN is out of range and takes the lower bound, as the filters' and zones' fields do.
float Clamp(float v, float lo, float hi)
{
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}

// A stereo pan that is not a number is centred, as a pan of nothing is.
float ClampPan(float pan)
{
    return std::isnan(pan) ? 0.0f : Clamp(pan, -1.0f, 1.0f);
}

Object* ProduceAudioSource(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioSource(label);
}

void SetSingleKey(AnimationCurve& curve, float value)
{
    Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

void OnDidAddComponentMessage(void* receiver, int, MessageData&)
{
    static_cast<AudioSource*>(receiver)->ApplyFilters();
}

void CopyMatrix(float* out, const Matrix4x4f& m)
{
    std::memcpy(out, m.m_Data, sizeof(float) * 16);
}

void SetIdentity(float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

AudioSourceMixerHooks g_MixerHooks;
AudioSourcePhysicsHooks g_PhysicsHooks;
} // namespace audiosource_detail

AudioSourcePhysicsHooks& GetAudioSourcePhysicsHooks()
{
    return audiosource_detail::g_PhysicsHooks;
}

AudioSourceMixerHooks& GetAudioSourceMixerHooks()
{
    return audiosource_detail::g_MixerHooks;
}

bool AudioHasRigidbodyInHierarchy(GameObject& gameObject)
{
    const AudioSourcePhysicsHooks& hooks = audiosource_detail::g_PhysicsHooks;
    if (hooks.hasRigidbody == nullptr)
        return false;
    for (Transform* t = gameObject.QueryTransform(); t != nullptr; t = t->GetParent())
        if (GameObject* go = t->GetGameObjectPtr())
            if (hooks.hasRigidbody(*go))
                return true;
    return false;
}

uint64_t AudioSecondsToTicks(double seconds, double rate)
{
    double ticks = seconds * rate;
    if (!(ticks > 0.0))
        return 0;
    if (ticks >= 18446744073709551615.0)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(ticks);
}

uint32_t AudioSecondsToSamples(float seconds, float frequency)
{
    float samples = frequency * seconds;
    if (!(samples > 0.0f))
        return 0;
    if (samples >= 4294967295.0f)
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(samples);
}

// ---- construction ---------------------------------------------------------------------------

AudioSource::AudioSource(MemLabelId label)
    : AudioBehaviour(label), m_OneShotsHead(nullptr), m_OneShotsTail(nullptr), m_ScheduledTime(0.0),
      m_dryGroup(nullptr), m_wetGroup(nullptr), m_IgnoreListenerVolume(false), m_IgnoreListenerPause(false),
      m_PendingPlayOnAwake(false), m_HasScheduledStartDelay(false), m_HasScheduledEndDelay(false),
      m_VelocityUpdateMode(0), m_PauseDSPClock(0), m_PauseClockSet(false), m_SamplePosition(0), m_UserPaused(false), m_FiltersVirtual(false),
      m_PlayingDSP(nullptr), m_SpatializerDSP(nullptr), m_SpatializerData(nullptr), m_AmbisonicData(nullptr),
      m_NeedsLegacyUpgrade(false), m_HasPreviousPosition(false), m_VideoAudioFeeds(nullptr), m_AllPrev(nullptr), m_AllNext(nullptr)
{
    static const AudioComponentOps kOps = [] {
        AudioComponentOps ops;
        ops.update = &AudioSource::EntryUpdate;
        ops.fixedUpdate = &AudioSource::EntryFixedUpdate;
        ops.updatePauseState = &AudioSource::EntryUpdatePauseState;
        ops.setScheduledStartDelay = &AudioSource::EntrySetScheduledStartDelay;
        return ops;
    }();
    m_Entry.owner = this;
    m_Entry.ops = &kOps;
    SetDefaults();
    audiosource_detail::SetSingleKey(m_PanLevelCustomCurve, 1.0f);
    audiosource_detail::SetSingleKey(m_SpreadCustomCurve, 0.0f);
    audiosource_detail::SetSingleKey(m_ReverbZoneMixCustomCurve, 1.0f);
    m_Cache = ParameterCache();
    m_AllNext = audiosource_detail::g_AllSources;
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = this;
    audiosource_detail::g_AllSources = this;
    m_Listed = true;
}

AudioSource::~AudioSource()
{
    // Only a source deleted without its clean-up (on the main thread) is still listed.
    Unlist();
    m_Channel.Release();
    m_ChannelList.clear();
    while (m_OneShotsHead != nullptr)
    {
        OneShot* shot = m_OneShotsHead;
        UnlinkOneShot(shot);
        FreeOneShot(shot);
    }
    // A decoder setting asked of a source that was never added, or after its clean-up, made the
    // block again: the clean-up is not the last chance to free it.
    if (m_AmbisonicData != nullptr)
    {
        QUARN_DELETE(m_AmbisonicData, kMemAudio);
        m_AmbisonicData = nullptr;
    }
}

void AudioSource::Unlist()
{
    if (!m_Listed)
        return;
    m_Listed = false;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioSource(m_Entry);
    if (m_AllPrev != nullptr)
        m_AllPrev->m_AllNext = m_AllNext;
    else if (audiosource_detail::g_AllSources == this)
        audiosource_detail::g_AllSources = m_AllNext;
    if (m_AllNext != nullptr)
        m_AllNext->m_AllPrev = m_AllPrev;
    m_AllPrev = m_AllNext = nullptr;
}

void AudioSource::SetDefaults()
{
    m_OutputMixerGroup.instanceID = 0;
    m_AudioClip = PPtr<AudioClip>();
    m_PlayOnAwake = true;
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = m_Mute = m_Spatialize = m_SpatializePostEffects = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_RolloffMode = 0;
    m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    m_IgnoreListenerPause = false;
}

const Type* AudioSource::GetTypeRecord() const
{
    return &TypeStorage::AudioSource;
}

const Type* AudioSource::GetTypeStatic()
{
    return &TypeStorage::AudioSource;
}

void AudioSource::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = audiosource_detail::ProduceAudioSource;
    implementation.size = int32_t(sizeof(AudioSource));
    implementation.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TypeStorage::AudioSource, Messages::kOnDidAddComponent,
                                                    audiosource_detail::OnDidAddComponentMessage,
                                                    Messages::kOnDidAddComponent.parameterType);
    };
    SetClassImplementation(TypeStorage::AudioSource, implementation);
}

void AudioSource::ReleaseSpareGroups()
{
    for (const audiosource_detail::SpareOutputGroups& spare : audiosource_detail::g_SpareGroups)
    {
        audiosource_detail::Check(spare.dry->release(), __LINE__, "m_dryGroup->release()");
        audiosource_detail::Check(spare.wet->release(), __LINE__, "m_wetGroup->release()");
    }
    audiosource_detail::g_SpareGroups.clear();
    audiosource_detail::g_SpareGroupsSystem = nullptr;
}

size_t AudioSource::GetSpareGroupCount()
{
    return audiosource_detail::g_SpareGroups.size();
}

void AudioSource::ForEachSource(void (*visit)(AudioSource& source))
{
    for (AudioSource* s = audiosource_detail::g_AllSources; s != nullptr;)
    {
        AudioSource* next = s->m_AllNext;
        visit(*s);
        s = next;
    }
}

bool AudioSource::IsActiveAndEnabled() const
{
    return GetEnabled() && IsActive();
}

AudioClip* AudioSource::GetAudioClip() const
{
    return m_AudioClip.Dereference();
}

AnimationCurve* AudioSource::GetCurve(int type)
{
    switch (type)
    {
        case 0: return &m_RolloffCustomCurve;
        case 1: return &m_PanLevelCustomCurve;
        case 2: return &m_ReverbZoneMixCustomCurve;
        case 3: return &m_SpreadCustomCurve;
        default: return nullptr;
    }
}

int AudioSource::GetOneShotCount() const
{
    int n = 0;
    for (OneShot* s = m_OneShotsHead; s != nullptr; s = s->next)
        ++n;
    return n;
}

void AudioSource::UnlinkOneShot(OneShot* shot)
{
    if (shot->prev != nullptr)
        shot->prev->next = shot->next;
    else
        m_OneShotsHead = shot->next;
    if (shot->next != nullptr)
        shot->next->prev = shot->prev;
    else
        m_OneShotsTail = shot->prev;
    shot->prev = shot->next = nullptr;
}

void AudioSource::FreeOneShot(OneShot* shot)
{
    shot->channel.Release();
    QUARN_DELETE(shot, kMemAudio);
}

// ---- playback -------------------------------------------------------------------------------

void AudioSource::Play(double t)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->m_DisableAudio)
        return;
    if (!IsActiveAndEnabled())
    {
        WriteLogEntry("Can not play a disabled audio source", 0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && clip->m_Ambisonic && m_Spatialize)
        WriteLogEntry("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, "
                      "distance attenuation, and SetSpatializerFloat script calls may not work as expected.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
    CreateOutputGroups();
    if (clip != nullptr && clip->GetSound().IsNull())
        clip->LoadAudioDataOnDemand();
    // The channel is made, routed and set up under one kit lock (a clip is loaded before it: a
    // decode must not hold the mix up).
    FMOD::SystemCallScope scope(manager->GetFMODSystem());
    if (m_Channel.IsValid())
    {
        m_Channel->setChannelGroup(m_dryGroup);
        if (m_Channel->m_Paused)
        {
            ApplyParameters();
            ApplyCacheToChannel(m_Channel);
            m_UserPaused = false;
            UpdatePauseState();
            return;
        }
        Stop(false);
    }
    if (clip != nullptr)
    {
        m_Channel = SoundChannel(clip->CreateChannel(true));
        if (!m_Channel.IsValid())
            return;
        __atomic_fetch_add(&clip->m_PlayCount, 1, __ATOMIC_RELAXED);
    }
    else if (!PlayCustomFilter())
        return;
    if (!m_Channel.IsValid())
        return;
    m_Channel->setChannelGroup(m_dryGroup);
    if (clip != nullptr && clip->m_Ambisonic)
        SetupAmbisonicDecoder(m_Channel);
    ApplyFilters();
    ApplyParameters();
    ApplyCacheToChannel(m_Channel);
    m_UserPaused = false;
    m_Channel->SetPositionPCM(m_SamplePosition);
    m_ScheduledTime = t;
    manager->ScheduleSource(m_Entry, t);
}

bool AudioSource::PlayCustomFilter()
{
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    if (!GetFilterDSPs(dsps, true) || dsps.empty())
        return false;
    FMOD::DSP* dsp = dsps[0];
    void* userData = nullptr;
    dsp->getUserData(&userData);
    AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData);
    if (filter == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                            "Only custom filters can be played. Please add a custom filter or an audioclip to the "
                            "audiosource (%s).",
                            GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetName() : "");
        return false;
    }
    if (filter->m_Listener != nullptr && filter->m_Listener->GetGameObjectPtr() == GetGameObjectPtr())
    {
        WriteLogEntry("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like "
                      "lowpass are instantiated separately, the custom script DSP filter components may only be used "
                      "by either the AudioSource or AudioListener at a time. In this case it was attached to the "
                      "AudioListener first, so it remains connected to this.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return false;
    }
    filter->m_PlayingSource = this;
    m_PlayingDSP = dsp;
    audiosource_detail::Check(m_PlayingDSP->remove(), __LINE__, "m_PlayingDSP->remove()");
    FMOD::System* system = GetAudioManager().GetFMODSystem();
    if (system == nullptr)
        return false;
    FMOD::Channel* channel = nullptr;
    FMOD_RESULT result = system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel);
    if (result != FMOD_OK)
    {
        if (result == FMOD_ERR_CHANNEL_ALLOC)
            WriteLogEntry("Ran out of virtual channels. Sound will not be played.", 0, __FILE__, __LINE__,
                          kLogModeWarning, GetInstanceID());
        else
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Sound could not be played. FMOD Error: %s", FMOD_ErrorString(result));
        return false;
    }
    audiosource_detail::Check(channel->setMode(0x52), __LINE__, "fmodChannel->setMode(mode)");
    int rate = GetAudioManager().GetOutputSampleRate();
    audiosource_detail::Check(channel->setFrequency(float(rate)), __LINE__, "fmodChannel->setFrequency(samplerate)");
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    m_Channel->SetFMODChannel(channel);
    return true;
}

void AudioSource::PlayOneShot(AudioClip* clip, float volumeScale)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->m_DisableAudio || clip == nullptr)
        return;
    if (!IsActiveAndEnabled())
    {
        WriteLogEntry("Can not play a disabled audio source", 0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    if (clip->m_Ambisonic && m_Spatialize)
        WriteLogEntry("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, "
                      "distance attenuation, and SetSpatializerFloat script calls will not work as expected.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
    CreateOutputGroups();
    if (clip->GetSound().IsNull())
        clip->LoadAudioDataOnDemand();
    OneShot* shot = QUARN_NEW(OneShot, kMemAudio)();
    shot->self = shot;
    shot->channel = SoundChannel(clip->CreateChannel(true));
    if (!shot->channel.IsValid())
    {
        FreeOneShot(shot);
        return;
    }
    __atomic_fetch_add(&clip->m_PlayCount, 1, __ATOMIC_RELAXED);
    SoundChannelInstance* instance = shot->channel.GetInstance();
    instance->m_ChannelFlags |= 1u;
    instance->m_OneShotVolumeScale = std::isnan(volumeScale) ? 0.0f : volumeScale;
    instance->UpdateVolume();
    instance->SetLoop(false);
    if (clip->m_Ambisonic)
        SetupAmbisonicDecoder(shot->channel);
    ApplyFilters();
    instance->setChannelGroup(m_dryGroup);
    Vector3f p = GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr
                     ? GetGameObject().QueryTransform()->GetPosition()
                     : Vector3f(0.0f, 0.0f, 0.0f);
    FMOD_VECTOR position = {p.x, p.y, p.z}, velocity = {0.0f, 0.0f, 0.0f};
    instance->set3DAttributes(&position, &velocity);
    shot->prev = m_OneShotsTail;
    if (m_OneShotsTail != nullptr)
        m_OneShotsTail->next = shot;
    else
        m_OneShotsHead = shot;
    m_OneShotsTail = shot;
    ApplyParameters();
    ApplyCacheToChannel(shot->channel);
    manager->AddAudioSource(m_Entry);
    m_UserPaused = false;
    UpdatePauseState();
}

void AudioSource::Stop(bool stopOneShots)
{
    FMOD::SystemCallScope scope(audiosource_detail::ManagerKitSystem());
    m_HasScheduledStartDelay = false;
    m_HasScheduledEndDelay = false;
    if (!m_Channel.IsNull())
    {
        if (SoundChannelInstance* instance = m_Channel.GetInstance())
        {
            m_Channel.Detach();
            instance->Stop();
        }
        m_Channel.Release();
    }
    if (stopOneShots)
    {
        while (m_OneShotsHead != nullptr)
        {
            OneShot* shot = m_OneShotsHead;
            if (SoundChannelInstance* instance = shot->channel.GetInstance())
            {
                shot->channel.Detach();
                instance->Stop();
            }
            UnlinkOneShot(shot);
            FreeOneShot(shot);
        }
    }
    if (m_PlayingDSP != nullptr)
    {
        audiosource_detail::Check(m_PlayingDSP->remove(), __LINE__, "m_PlayingDSP->remove()");
        void* userData = nullptr;
        audiosource_detail::Check(m_PlayingDSP->getUserData(&userData), __LINE__,
                                  "m_PlayingDSP->getUserData((void**)&filter)");
        if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
            filter->m_PlayingSource = nullptr;
        m_PlayingDSP = nullptr;
    }
    CleanupWhenIdle(false);
}

void AudioSource::CleanupWhenIdle(bool ignoreFeeds)
{
    if (m_Channel.IsValid() || m_OneShotsHead != nullptr)
        return;
    if (!ignoreFeeds && m_VideoAudioFeeds != nullptr)
        return;
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    GetFilterDSPs(dsps, false);
    for (FMOD::DSP* dsp : dsps)
        audiosource_detail::Check(dsp->remove(), __LINE__, "dsp->remove()");
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioSource(m_Entry);
}

void AudioSource::Pause()
{
    m_UserPaused = true;
    UpdatePauseState();
}

void AudioSource::UnPause()
{
    m_UserPaused = false;
    UpdatePauseState();
}

void AudioSource::UpdatePauseState()
{
    AudioManager* manager = GetAudioManagerPtr();
    bool managerPaused = manager != nullptr && manager->IsPaused(m_IgnoreListenerPause);
    uint64_t clock = manager != nullptr ? manager->GetDSPClock() : 0;
    // A flag beside the stored clock: a pause that begins at tick 0 is still a pause.
    if (managerPaused && !m_PauseClockSet)
    {
        m_PauseDSPClock = clock;
        m_PauseClockSet = true;
    }
    if (!managerPaused && m_PauseClockSet)
    {
        if (m_HasScheduledStartDelay || m_HasScheduledEndDelay)
            ShiftScheduledDelays(clock - m_PauseDSPClock);
        m_PauseDSPClock = 0;
        m_PauseClockSet = false;
    }
    bool paused = managerPaused || m_UserPaused;
    if (m_Channel.IsValid())
        m_Channel->SetPaused(paused);
    for (OneShot* s = m_OneShotsHead; s != nullptr; s = s->next)
        if (s->channel.IsValid())
            s->channel->SetPaused(paused);
}

void AudioSource::ShiftScheduledDelays(uint64_t offset)
{
    if (!m_Channel.IsValid())
        return;
    const FMOD_DELAYTYPE types[2] = {FMOD_DELAYTYPE_DSPCLOCK_START, FMOD_DELAYTYPE_DSPCLOCK_END};
    const bool set[2] = {m_HasScheduledStartDelay, m_HasScheduledEndDelay};
    for (int i = 0; i < 2; ++i)
    {
        if (!set[i])
            continue;
        unsigned int hi = 0, lo = 0;
        m_Channel->getDelay(types[i], &hi, &lo);
        uint64_t delay = (uint64_t(hi) << 32 | lo) + offset;
        m_Channel->setDelay(types[i], unsigned(delay >> 32), unsigned(delay & 0xFFFFFFFFu));
    }
}

bool AudioSource::IsPlaying() const
{
    if (m_Entry.scheduleNode.linked && !m_UserPaused)
        return true;
    if (m_OneShotsHead != nullptr && !m_UserPaused)
        return true;
    if (!m_Channel.IsValid() || m_Channel->m_Paused)
        return false;
    bool playing = false;
    m_Channel->isPlaying(&playing);
    if (playing)
        return true;
    return m_Channel->IsQueuedOnSound();
}

bool AudioSource::IsHeldByListenerPause() const
{
    AudioManager* manager = GetAudioManagerPtr();
    if (m_UserPaused || manager == nullptr || !manager->IsPaused(m_IgnoreListenerPause) || !m_Channel.IsValid())
        return false;
    bool playing = false;
    m_Channel->isPlaying(&playing);
    return playing || m_Channel->IsQueuedOnSound();
}

void AudioSource::SetScheduledStartTime(double t)
{
    if (!m_Channel.IsValid())
        return;
    AudioManager& manager = GetAudioManager();
    m_HasScheduledStartDelay = true;
    uint64_t base = manager.GetPausedDSPTicks();
    uint64_t add = AudioSecondsToTicks(t, double(manager.GetOutputSampleRate()));
    uint64_t ticks = add > std::numeric_limits<uint64_t>::max() - base ? std::numeric_limits<uint64_t>::max() : base + add;
    m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(ticks >> 32), unsigned(ticks & 0xFFFFFFFFu));
}

void AudioSource::SetScheduledEndTime(double t)
{
    if (!m_Channel.IsValid())
        return;
    AudioManager& manager = GetAudioManager();
    m_HasScheduledEndDelay = true;
    uint64_t base = manager.GetPausedDSPTicks();
    uint64_t add = AudioSecondsToTicks(t, double(manager.GetOutputSampleRate()));
    uint64_t ticks = add > std::numeric_limits<uint64_t>::max() - base ? std::numeric_limits<uint64_t>::max() : base + add;
    m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, unsigned(ticks >> 32), unsigned(ticks & 0xFFFFFFFFu));
}

float AudioSource::GetTime() const
{
    if (m_Channel.IsValid())
    {
        unsigned int ms = 0;
        if (m_Channel->GetPositionMS(&ms) != FMOD_OK)
            return 0.0f;
        return float(ms) * 0.001f;
    }
    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && clip->GetFrequency() != 0)
        return float(m_SamplePosition) / float(clip->GetFrequency());
    return 0.0f;
}

void AudioSource::SetTime(float seconds)
{
    AudioClip* clip = GetAudioClip();
    if (clip == nullptr)
    {
        m_SamplePosition = 0;
        return;
    }
    uint32_t samples = AudioSecondsToSamples(seconds, float(clip->GetFrequency()));
    if (m_Channel.IsValid())
        m_Channel->SetPositionPCM(samples);
    m_SamplePosition = samples;
}

uint32_t AudioSource::GetTimeSamples() const
{
    if (m_Channel.IsValid())
    {
        unsigned int frames = 0;
        m_Channel->GetPositionPCM(&frames);
        return frames;
    }
    return m_SamplePosition;
}

void AudioSource::SetTimeSamples(uint32_t samples)
{
    if (m_Channel.IsValid())
        m_Channel->SetPositionPCM(samples);
    m_SamplePosition = samples;
}

void AudioSource::AddChannelForUpdate(const SoundChannel& channel)
{
    if (channel.IsValid())
        m_ChannelList.push_back(channel);
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (id == m_AudioClip.GetInstanceID())
        return;
    Stop(true);
    m_AudioClip = PPtr<AudioClip>(id);
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_Channel.IsValid())
        m_Channel->SetLoop(loop);
    for (OneShot* s = m_OneShotsHead; s != nullptr; s = s->next)
        if (s->channel.IsValid())
            s->channel->SetLoop(false);
}

void AudioSource::SetPitch(float pitch)
{
    if (std::isinf(pitch))
    {
        WriteLogEntry("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 0, __FILE__,
                      __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    if (std::isnan(pitch))
    {
        WriteLogEntry("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        return;
    }
    if (AudioClip* clip = GetAudioClip())
    {
        // A clip kept compressed in memory is held by the kit as its decoded samples, which
        // play backwards as a decompressed one's do (one reversed copy per sound and device);
        // only a streamed clip, read forward from its data piece by piece, cannot.
        if (pitch < 0.0f && (clip->CalculateFMODMode() & FMOD_CREATESTREAM) != 0)
        {
            WriteLogEntry("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is not "
                          "supported for AudioClips which are streamed.",
                          0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
            return;
        }
    }
    m_Pitch = pitch;
    if (m_Channel.IsValid())
        m_Channel->SetPitch(pitch);
    for (OneShot* s = m_OneShotsHead; s != nullptr; s = s->next)
        if (s->channel.IsValid())
            s->channel->SetPitch(pitch);
}

void AudioSource::SetVolume(float volume)
{
    m_Volume = audiosource_detail::Clamp(volume, 0.0f, 1.0f);
}

void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = !(distance > 0.0f) ? 0.0f : distance;
}

void AudioSource::SetMaxDistance(float distance)
{
    m_MaxDistance = !(distance >= m_MinDistance) ? m_MinDistance : distance;
}

void AudioSource::SetStereoPan(float pan)
{
    m_Pan2D = audiosource_detail::ClampPan(pan);
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = audiosource_detail::Clamp(level, 0.0f, 5.0f);
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::min(std::max(priority, 0), 256);
}

void AudioSource::SetSpatialize(bool spatialize)
{
    m_Spatialize = spatialize;
    if (m_dryGroup != nullptr && (m_SpatializerDSP != nullptr) != spatialize)
        CreateOutputGroups();
    ++m_Cache.m_ChangeCounter;
}

void AudioSource::SetSpatializePostEffects(bool post)
{
    bool changed = post != m_SpatializePostEffects;
    m_SpatializePostEffects = post;
    if (changed || m_SpatializerDSP != nullptr)
    {
        if (m_SpatializerDSP != nullptr)
            ApplyFilters();
        ++m_Cache.m_ChangeCounter;
    }
}

void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    UpdateOutputRouting();
}

void AudioSource::SetBypassListenerEffects(bool bypass)
{
    m_BypassListenerEffects = bypass;
    UpdateOutputRouting();
}

void AudioSource::SetBypassReverbZones(bool bypass)
{
    m_BypassReverbZones = bypass;
    UpdateOutputRouting();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    if (ignore == m_IgnoreListenerVolume)
        return;
    m_IgnoreListenerVolume = ignore;
    UpdateOutputRouting();
}

void AudioSource::SetIgnoreListenerPause(bool ignore)
{
    if (ignore == m_IgnoreListenerPause)
        return;
    m_IgnoreListenerPause = ignore;
    UpdatePauseState();
}

void AudioSource::SetOutputMixerGroupID(int32_t instanceID)
{
    if (instanceID == m_OutputMixerGroup.instanceID)
        return;
    m_OutputMixerGroup.instanceID = instanceID;
    UpdateOutputRouting();
}

// ---- manager hooks and life cycle -----------------------------------------------------------

void AudioSource::EntryUpdate(void* owner)
{
    static_cast<AudioSource*>(owner)->Update();
}

void AudioSource::EntryFixedUpdate(void* owner)
{
    static_cast<AudioSource*>(owner)->FixedUpdate();
}

void AudioSource::EntryUpdatePauseState(void* owner)
{
    static_cast<AudioSource*>(owner)->UpdatePauseState();
}

void AudioSource::EntrySetScheduledStartDelay(void* owner, uint64_t tick)
{
    AudioSource* self = static_cast<AudioSource*>(owner);
    if (!self->m_Channel.IsValid())
        return;
    self->m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(tick >> 32), unsigned(tick & 0xFFFFFFFFu));
    self->m_HasScheduledStartDelay = true;
}

void AudioSource::ResolveVelocityUpdateMode()
{
    if (m_VelocityUpdateMode != 0)
        return;
    m_VelocityUpdateMode = GetGameObjectPtr() != nullptr && AudioHasRigidbodyInHierarchy(GetGameObject()) ? 1 : 2;
}

void AudioSource::Update()
{
    if (m_PendingPlayOnAwake)
    {
        m_PendingPlayOnAwake = false;
        UpdateParameterCache();
        Play(0.0);
        if (!IsPlaying())
        {
            if (AudioManager* manager = GetAudioManagerPtr())
                manager->RemoveAudioSource(m_Entry);
            return;
        }
    }
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == 2)
        UpdatePerFrame();
}

void AudioSource::FixedUpdate()
{
    ResolveVelocityUpdateMode();
    if (m_VelocityUpdateMode == 1)
        UpdatePerFrame();
}

void AudioSource::AddToManager()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    if (m_VideoAudioFeeds != nullptr)
    {
        // Feeds kept while disabled move into the new dry group and hear the source's mute again.
        CreateOutputGroups();
        for (VideoAudioData* feed = m_VideoAudioFeeds; feed != nullptr; feed = feed->m_Next)
            if (feed->GetChannel().IsValid())
            {
                feed->GetChannel()->setChannelGroup(m_dryGroup);
                feed->GetChannel()->setMute(m_Mute);
            }
        ApplyFilters();
        manager->AddAudioSource(m_Entry);
    }
    if (m_PlayOnAwake && IsPlayMode())
    {
        if (manager->GetLastRegisteredListener() != nullptr)
        {
            m_PendingPlayOnAwake = false;
            Play(0.0);
        }
        else
        {
            m_PendingPlayOnAwake = true;
            if (AudioClip* clip = GetAudioClip())
                if (clip->GetSound().IsNull())
                    clip->LoadAudioDataOnDemand();
            manager->AddAudioSource(m_Entry);
        }
    }
}

void AudioSource::RemoveFromManager()
{
    Stop(true);
    // Feeds stay while the source is disabled, silent: their group goes with the others.
    for (VideoAudioData* feed = m_VideoAudioFeeds; feed != nullptr; feed = feed->m_Next)
        if (feed->GetChannel().IsValid())
            feed->GetChannel()->setMute(true);
    Cleanup();
    CleanupWhenIdle(true);
}

void AudioSource::CleanupBeforeDestroy()
{
    // The video side outlives the source: its feeds lose their units and become orphans that
    // the video side destroys itself.
    bool hadFeeds = m_VideoAudioFeeds != nullptr;
    while (VideoAudioData* feed = m_VideoAudioFeeds)
    {
        feed->ReleaseDSPAndChannel();
        UnlinkFeed(feed);
        feed->m_Orphaned = true;
        feed->MarkFinished();
    }
    if (hadFeeds)
        CleanupWhenIdle(false);
    Unlist();
    AudioBehaviour::CleanupBeforeDestroy();
}

void AudioSource::LinkFeed(VideoAudioData* feed)
{
    feed->m_Prev = nullptr;
    feed->m_Next = m_VideoAudioFeeds;
    if (m_VideoAudioFeeds != nullptr)
        m_VideoAudioFeeds->m_Prev = feed;
    m_VideoAudioFeeds = feed;
    feed->m_Linked = true;
}

void AudioSource::UnlinkFeed(VideoAudioData* feed)
{
    if (!feed->m_Linked)
        return;
    if (feed->m_Prev != nullptr)
        feed->m_Prev->m_Next = feed->m_Next;
    else if (m_VideoAudioFeeds == feed)
        m_VideoAudioFeeds = feed->m_Next;
    if (feed->m_Next != nullptr)
        feed->m_Next->m_Prev = feed->m_Prev;
    feed->m_Prev = feed->m_Next = nullptr;
    feed->m_Linked = false;
}

void AudioSource::AddToAudioManagerList()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddAudioSource(m_Entry);
}

int AudioSource::GetVideoAudioFeedCount() const
{
    int count = 0;
    for (VideoAudioData* feed = m_VideoAudioFeeds; feed != nullptr; feed = feed->m_Next)
        ++count;
    return count;
}

VideoAudioData* AudioSource::CreateVideoAudio(uint32_t channels, uint32_t sampleRate)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->m_DisableAudio)
        return nullptr;
    CreateOutputGroups();
    VideoAudioData* feed = QUARN_NEW(VideoAudioData, kMemAudio)(channels, sampleRate);
    // A track whose layout gives no ring plays without audio, as a failed unit does.
    if (!feed->IsUsable() || !feed->CreateDSPAndChannel())
    {
        QUARN_DELETE(feed, kMemAudio);
        return nullptr;
    }
    LinkFeed(feed);
    feed->GetChannel()->setChannelGroup(m_dryGroup);
    ApplyFilters();
    ApplyParameters();
    ApplyCacheToChannel(feed->GetChannel());
    manager->AddAudioSource(m_Entry);
    return feed;
}

void AudioSource::DestroyVideoAudio(VideoAudioData* feed)
{
    if (feed == nullptr)
        return;
    feed->ReleaseDSPAndChannel();
    UnlinkFeed(feed);
    QUARN_DELETE(feed, kMemAudio);
    CleanupWhenIdle(false);
}

void AudioSource::PostLoad(int mode)
{
    if (IsActiveAndEnabled())
    {
        if ((mode & (1 | 4 | 8)) != 0 && GetGameObject().QueryTransform() != nullptr)
            m_Cache.position = GetGameObject().QueryTransform()->GetPosition();
        ApplyParameters();
    }
    else if (GetGameObjectPtr() != nullptr && GetGameObject().QueryTransform() != nullptr &&
             GetAudioManagerPtr() != nullptr && GetAudioManager().GetLastRegisteredListener() != nullptr)
        UpdateParameterCache();
    AudioBehaviour::PostLoad(mode);
}

// ---- spatialisation -------------------------------------------------------------------------

float AudioSource::EvaluateCurveAtDistance(const AnimationCurve& curve, float distance) const
{
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    if (curve.GetKeyCount() == 1 || m_MaxDistance <= 0.0f)
        return curve.GetKey(0).value;
    return curve.Evaluate(distance / m_MaxDistance);
}

float AudioSource::CalculateRolloff(float d) const
{
    float m = m_MinDistance, D = m_MaxDistance, a = 1.0f;
    switch (m_RolloffMode)
    {
        case 0:
        {
            AudioManager* manager = GetAudioManagerPtr();
            float s = manager != nullptr ? manager->GetRolloffScale() : 1.0f;
            float dd = (s != 1.0f && d > m) ? m + s * (d - m) : d;
            a = m / std::max(dd, 0.000001f);
            break;
        }
        // An infinite maximum never starts the fall (its limit; the quotient was no number, silence).
        case 1: a = (D - m) > 0.0f && !std::isinf(D) ? (D - d) / (D - m) : 1.0f; break;
        case 2: a = D > 0.0f ? EvaluateCurveAtDistance(m_RolloffCustomCurve, d) : 1.0f; break;
        default: a = 1.0f; break;
    }
    if (std::isnan(a))
        return 0.0f;
    return audiosource_detail::Clamp(a, 0.0f, 1.0f);
}

void AudioSource::ApplyParameters()
{
    UpdateOutputRouting();
    m_DopplerLevel = audiosource_detail::Clamp(m_DopplerLevel, 0.0f, 5.0f);
    SetPitch(m_Pitch);
    m_Priority = std::min(std::max(m_Priority, 0), 256);
    if (!(m_MinDistance >= 0.0f))
        m_MinDistance = 0.0f;
    if (!(m_MaxDistance >= m_MinDistance))
        m_MaxDistance = m_MinDistance;
    m_Pan2D = audiosource_detail::ClampPan(m_Pan2D);
    m_Volume = audiosource_detail::Clamp(m_Volume, 0.0f, 1.0f);
    SetLoop(m_Loop);
    SetSpatialize(m_Spatialize);
    UpdateParameterCache();
}

void AudioSource::UpdateParameterCache()
{
    ParameterCache& c = m_Cache;
    AudioManager* manager = GetAudioManagerPtr();
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f velocity(0.0f, 0.0f, 0.0f);
    const AudioSourcePhysicsHooks& physics = audiosource_detail::g_PhysicsHooks;
    if (GetGameObjectPtr() == nullptr || physics.getRigidbodyVelocity == nullptr ||
        !physics.getRigidbodyVelocity(GetGameObject(), &velocity))
    {
        float inv = GetTimeManagerPtr() != nullptr ? GetTimeManager().GetInvDeltaTime() : 0.0f;
        velocity = m_HasPreviousPosition ? (position - c.position) * inv : Vector3f(0.0f, 0.0f, 0.0f);
    }
    m_HasPreviousPosition = true;
    c.position = position;
    c.velocity = velocity;
    AudioListener* listener = AudioListener::GetActiveListener();
    if (listener != nullptr)
    {
        c.relativePosition = position - listener->GetPosition();
        c.relativeVelocity = velocity - listener->GetVelocity();
        c.distance = Magnitude(c.relativePosition);
    }
    else
    {
        c.relativeVelocity = Vector3f(0.0f, 0.0f, 0.0f);
        c.relativePosition = Vector3f(0.0f, 0.0f, 1.0f);
        c.distance = 0.0f;
    }
    const float d = c.distance;
    c.spatialBlendLevel = audiosource_detail::Clamp(EvaluateCurveAtDistance(m_PanLevelCustomCurve, d), 0.0f, 1.0f);
    c.spread = audiosource_detail::Clamp(EvaluateCurveAtDistance(m_SpreadCustomCurve, d), 0.0f, 1.0f) * 360.0f;
    c.stereoPan = audiosource_detail::ClampPan(m_Pan2D);
    c.minDistance = m_MinDistance;
    c.maxDistance = m_MaxDistance;
    if (m_SpatializerData != nullptr)
        c.reverbLevel = -10000;
    else if (!m_BypassReverbZones)
    {
        float v = EvaluateCurveAtDistance(m_ReverbZoneMixCustomCurve, d);
        if (v > 1.1f)
            c.reverbLevel = 1000;
        else if (v > 1.0f)
            c.reverbLevel = int32_t((v - 1.0f) * 10000.0f);
        else if (v > 0.0f)
            c.reverbLevel = int32_t(2000.0f * std::log10(v));
    }
    if (m_DopplerLevel <= 0.0f || c.spatialBlendLevel <= 0.0f)
        c.dopplerPitch = 1.0f;
    else
    {
        float k = (manager != nullptr ? manager->GetDopplerFactor() : 1.0f) * m_DopplerLevel;
        float len = Magnitude(c.relativePosition);
        float h = len > 0.0f ? Dot(c.relativePosition, c.relativeVelocity) / len : 0.0f;
        // A velocity not a number (infinite speeds cancelling) leaves the pitch alone.
        float p = (340.0f - k * h) / 340.0f;
        p = std::isnan(p) ? 1.0f : std::max(p, 0.000001f);
        c.dopplerPitch = (1.0f - c.spatialBlendLevel) + c.spatialBlendLevel * p;
    }
    c.dopplerLevel = m_DopplerLevel;
    if (transform != nullptr)
        audiosource_detail::CopyMatrix(c.sourceMatrix, transform->GetLocalToWorldMatrix());
    else
        audiosource_detail::SetIdentity(c.sourceMatrix);
    if (listener != nullptr)
        audiosource_detail::CopyMatrix(c.listenerMatrix, listener->GetMatrix());
    else
        std::memcpy(c.listenerMatrix, c.sourceMatrix, sizeof(c.listenerMatrix));
    c.outputChannelCount = manager != nullptr ? manager->GetSpeakerModeChannels() : 2;
    float a = CalculateRolloff(d);
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr &&
        m_SpatializerData->distanceAttenuationCallback != nullptr)
    {
        void* state = nullptr;
        float out = a;
        if (m_SpatializerDSP->getUserData(&state) == FMOD_OK &&
            m_SpatializerData->distanceAttenuationCallback(state, d, a, &out) == 0)
            a = out;
    }
    c.attenuation = a;
    float vol = m_Volume, aud = 1.0f;
    if (HasSpatializer())
    {
        float b = (a - 1.0f) * m_SpatializerData->spatialBlend + 1.0f;
        FMOD::DSPConnection* connection = nullptr;
        m_SpatializerDSP->getInput(0, nullptr, &connection);
        float gain = 1.0f;
        if (m_SpatializePostEffects && !m_BypassEffects)
        {
            gain = b;
            aud = b;
        }
        else
            vol *= b;
        if (connection != nullptr)
            audiosource_detail::Check(connection->setMix(gain), __LINE__, "dspCon->setMix(gain)");
    }
    // The kit's groups have no audibility factor: the value only steers virtualisation there.
    (void)aud;
    c.volume = vol;
    c.mute = m_Mute;
    c.priority = m_Priority;
}

void AudioSource::ApplyCacheToChannel(const SoundChannel& channel)
{
    SoundChannelInstance* ch = channel.GetInstance();
    if (ch == nullptr)
        return;
    const ParameterCache& c = m_Cache;
    ch->m_DistanceAttenuation = HasSpatializer() ? 1.0f : c.attenuation;
    bool ambisonic = ch->m_AmbisonicDecoderDSP != nullptr && m_AmbisonicData != nullptr;
    if (ambisonic)
    {
        float x = c.attenuation;
        if (m_AmbisonicData->common.distanceAttenuationCallback != nullptr)
        {
            void* state = nullptr;
            float out = x;
            if (ch->m_AmbisonicDecoderDSP->getUserData(&state) == FMOD_OK &&
                m_AmbisonicData->common.distanceAttenuationCallback(state, c.distance, x, &out) == 0)
                x = out;
        }
        ch->m_AmbisonicAttenuation = (x - 1.0f) * m_AmbisonicData->common.spatialBlend + 1.0f;
    }
    // The channel's dozen settings under one kit lock.
    FMOD::SystemCallScope scope(audiosource_detail::ManagerKitSystem());
    FMOD_VECTOR pos = {c.position.x, c.position.y, c.position.z};
    FMOD_VECTOR vel = {c.velocity.x, c.velocity.y, c.velocity.z};
    ch->set3DAttributes(&pos, &vel);
    if (HasSpatializer() || ch->m_AmbisonicDecoderDSP != nullptr)
    {
        ch->set3DPanLevel(0.0f);
        ch->setPan(0.0f);
    }
    else
    {
        ch->set3DPanLevel(c.spatialBlendLevel);
        ch->set3DSpread(c.spread);
        ch->setPan(c.stereoPan);
    }
    AudioSpatializerData* blocks[2] = {m_SpatializerData, m_AmbisonicData != nullptr ? &m_AmbisonicData->common : nullptr};
    for (AudioSpatializerData* block : blocks)
        if (block != nullptr)
        {
            block->spatialBlend = c.spatialBlendLevel;
            block->spread = c.spread;
            block->stereoPan = c.stereoPan;
        }
    // The kit refuses a zero minimum; the channel layer raises it as the kit needs.
    ch->set3DMinMaxDistance(c.minDistance, c.maxDistance);
    FMOD_REVERB_CHANNELPROPERTIES props;
    ch->getReverbProperties(&props);
    props.Room = c.reverbLevel;
    ch->setReverbProperties(&props);
    ch->m_DopplerPitch = c.dopplerPitch;
    ch->UpdatePitch();
    ch->set3DDopplerLevel(c.dopplerLevel);
    ch->RefreshConeOrientation(c.m_ChangeCounter);
    ch->m_Volume = ambisonic ? c.volume * ch->m_AmbisonicAttenuation : c.volume;
    ch->UpdateVolume();
    ch->setMute(c.mute);
    ch->setPriority(c.priority);
    if (m_SpatializerDSP != nullptr)
        ch->m_ChannelFlags |= 2u;
    else
        ch->m_ChannelFlags &= ~2u;
}

namespace audiosource_detail
{
// Whether the kit has made the channel virtual (a channel gone counts as virtual). Asked once a
// frame, not on each play: a play's question would rank every voice the frame has played.
bool ChannelIsVirtual(const SoundChannel& channel)
{
    SoundChannelInstance* ch = channel.GetInstance();
    if (ch == nullptr)
        return true;
    bool isVirtual = true;
    ch->isVirtual(&isVirtual);
    return isVirtual;
}
} // namespace audiosource_detail

void AudioSource::UpdatePerFrame()
{
    if (!IsActiveAndEnabled())
        return;
    UpdateParameterCache();
    if (m_Channel.IsValid())
        m_ChannelList.push_back(m_Channel);
    else
    {
        m_HasScheduledStartDelay = false;
        m_HasScheduledEndDelay = false;
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->UnscheduleSource(m_Entry);
    }
    for (VideoAudioData* feed = m_VideoAudioFeeds; feed != nullptr; feed = feed->m_Next)
        if (feed->GetChannel().IsValid())
            m_ChannelList.push_back(feed->GetChannel());
    for (OneShot* s = m_OneShotsHead; s != nullptr;)
    {
        OneShot* next = s->next;
        if (s->channel.IsValid())
            m_ChannelList.push_back(s->channel);
        else
        {
            UnlinkOneShot(s);
            FreeOneShot(s);
        }
        s = next;
    }
    bool allVirtual = true;
    for (const SoundChannel& channel : m_ChannelList)
    {
        ApplyCacheToChannel(channel);
        allVirtual = audiosource_detail::ChannelIsVirtual(channel) && allVirtual;
    }
    m_ChannelList.clear();
    AudioManager* manager = GetAudioManagerPtr();
    bool isVirtual = allVirtual && manager != nullptr && manager->GetVirtualizeEffects();
    if (isVirtual != m_FiltersVirtual)
    {
        SetFiltersActive(!isVirtual);
        m_FiltersVirtual = isVirtual;
    }
    if (HasSpatializer())
    {
        std::memcpy(m_SpatializerData->listenerMatrix, m_Cache.listenerMatrix, sizeof(m_Cache.listenerMatrix));
        std::memcpy(m_SpatializerData->sourceMatrix, m_Cache.sourceMatrix, sizeof(m_Cache.sourceMatrix));
    }
    if (m_AmbisonicData != nullptr)
    {
        std::memcpy(m_AmbisonicData->common.listenerMatrix, m_Cache.listenerMatrix, sizeof(m_Cache.listenerMatrix));
        std::memcpy(m_AmbisonicData->common.sourceMatrix, m_Cache.sourceMatrix, sizeof(m_Cache.sourceMatrix));
        m_AmbisonicData->outputChannelCount = m_Cache.outputChannelCount;
    }
    // Distance low-pass: the low-pass filter component answers through the filter hooks.
    const AudioSourceMixerHooks& hooks = audiosource_detail::g_MixerHooks;
    if (hooks.lowPassCurve != nullptr && GetGameObjectPtr() != nullptr)
    {
        FMOD::DSP* dsp = nullptr;
        if (const AnimationCurve* curve = hooks.lowPassCurve(GetGameObject(), &dsp))
        {
            float v = EvaluateCurveAtDistance(*curve, m_Cache.distance);
            float cutoff = v < 0.0f ? 10.0f : 10.0f + 21990.0f * std::min(v, 1.0f);
            if (dsp != nullptr)
                audiosource_detail::Check(dsp->setParameter(0, cutoff), __LINE__, "dsp->setParameter(0, cutoff)");
        }
    }
}

void AudioSource::SetFiltersActive(bool active)
{
    if (m_SpatializerDSP != nullptr)
        audiosource_detail::Check(m_SpatializerDSP->setActive(active), __LINE__, "m_SpatializerDSP->setActive(active)");
    if (GetGameObjectPtr() == nullptr)
        return;
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* component = go.GetComponentPtrAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&TypeStorage::AudioFilter))
            continue;
        if (FMOD::DSP* dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP())
            audiosource_detail::Check(dsp->setActive(active && !m_BypassEffects), __LINE__, "dsp->setActive(active)");
    }
}

void AudioSource::SetupAmbisonicDecoder(const SoundChannel& channel)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (m_AmbisonicData == nullptr)
    {
        m_AmbisonicData = QUARN_NEW(AudioAmbisonicData, kMemAudio)();
        std::memset(&m_AmbisonicData->common, 0, sizeof(m_AmbisonicData->common));
        audiosource_detail::SetIdentity(m_AmbisonicData->common.listenerMatrix);
        audiosource_detail::SetIdentity(m_AmbisonicData->common.sourceMatrix);
        m_AmbisonicData->outputChannelCount = 0;
    }
    const AudioEffectDefinitionEntry* definition =
        manager != nullptr && !manager->m_AmbisonicDecoderPlugin.empty()
            ? manager->FindAmbisonicDecoderDefinition(kAudioEffectAmbisonicDecoder)
            : nullptr;
    if (definition != nullptr && definition->GetDefinition() != nullptr &&
        m_AmbisonicData->parameters.size() != definition->GetDefinition()->numParameters)
    {
        m_AmbisonicData->parameters.clear();
        m_AmbisonicData->parameters.resize_initialized(definition->GetDefinition()->numParameters,
                                                       audiosource_detail::kInfinity);
    }
    SoundChannelInstance* ch = channel.GetInstance();
    if (ch == nullptr)
        return;
    if (ch->m_AmbisonicDecoderDSP == nullptr && definition != nullptr && ch->m_FMODChannel != nullptr)
        ch->m_AmbisonicDecoderDSP =
            CreateEffectDSP(*definition, manager->GetFMODSystem(), nullptr, nullptr, m_AmbisonicData, nullptr);
    if (ch->m_AmbisonicDecoderDSP == nullptr)
    {
        WriteLogEntry("Audio source is playing an ambisonic audio clip, but an ambisonic decoder could not be created "
                      "successfully. Make sure an ambisonic decoder is selected in the audio settings.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    for (size_t i = 0; i < m_AmbisonicData->parameters.size(); ++i)
    {
        float& v = m_AmbisonicData->parameters[i];
        if (v != audiosource_detail::kInfinity)
            ch->m_AmbisonicDecoderDSP->setParameter(int(i), v);
        else
        {
            float current = 0.0f;
            if (ch->m_AmbisonicDecoderDSP->getParameter(int(i), &current, nullptr, 0) == FMOD_OK)
                v = current;
        }
    }
}

bool AudioSource::SetSpatializerFloat(int index, float value)
{
    return m_SpatializerDSP != nullptr && m_SpatializerDSP->setParameter(index, value) == FMOD_OK;
}

bool AudioSource::GetSpatializerFloat(int index, float* value) const
{
    return m_SpatializerDSP != nullptr && m_SpatializerDSP->getParameter(index, value, nullptr, 0) == FMOD_OK;
}

bool AudioSource::SetAmbisonicDecoderFloat(int index, float value)
{
    SetupAmbisonicDecoder(SoundChannel());
    bool ok = index >= 0 && size_t(index) < m_AmbisonicData->parameters.size();
    if (ok)
        m_AmbisonicData->parameters[size_t(index)] = value;
    if (m_Channel.IsValid() && m_Channel->m_AmbisonicDecoderDSP != nullptr)
        ok = m_Channel->m_AmbisonicDecoderDSP->setParameter(index, value) == FMOD_OK && ok;
    for (OneShot* s = m_OneShotsHead; s != nullptr; s = s->next)
        if (s->channel.IsValid() && s->channel->m_AmbisonicDecoderDSP != nullptr)
            ok = s->channel->m_AmbisonicDecoderDSP->setParameter(index, value) == FMOD_OK && ok;
    return ok;
}

bool AudioSource::GetAmbisonicDecoderFloat(int index, float* value) const
{
    // A negative index is refused like an index past the end (it would read before the array).
    if (m_AmbisonicData == nullptr || value == nullptr || index < 0 ||
        size_t(index) >= m_AmbisonicData->parameters.size())
        return false;
    float v = m_AmbisonicData->parameters[size_t(index)];
    if (v == audiosource_detail::kInfinity)
        return false;
    *value = v;
    return true;
}

// ---- routing and effects --------------------------------------------------------------------

FMOD::ChannelGroup* AudioSource::GetTargetGroup() const
{
    const AudioSourceMixerHooks& hooks = audiosource_detail::g_MixerHooks;
    if (m_OutputMixerGroup.instanceID != 0 && hooks.getGroupChannelGroup != nullptr)
        if (FMOD::ChannelGroup* group = hooks.getGroupChannelGroup(m_OutputMixerGroup.instanceID))
            return group;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return nullptr;
    if (!m_BypassListenerEffects)
        return m_IgnoreListenerVolume ? manager->GetChannelGroup_FX_IgnoreVolume()
                                      : manager->GetChannelGroup_FX_UseVolume();
    return m_IgnoreListenerVolume ? manager->GetChannelGroup_NoFX_IgnoreVolume()
                                  : manager->GetChannelGroup_NoFX_UseVolume();
}

void AudioSource::CreateOutputGroups()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    FMOD::System* system = manager->GetFMODSystem();
    if (m_dryGroup == nullptr && m_wetGroup == nullptr)
        audiosource_detail::TakeSpareGroups(system, &m_dryGroup, &m_wetGroup);
    if (m_dryGroup == nullptr)
        audiosource_detail::Check(system->createChannelGroup("ASrcDryGroup", &m_dryGroup), __LINE__,
                                  "system->createChannelGroup(\"ASrcDryGroup\", &m_dryGroup)");
    if (m_wetGroup == nullptr)
        audiosource_detail::Check(system->createChannelGroup("ASrcWetGroup", &m_wetGroup), __LINE__,
                                  "system->createChannelGroup(\"ASrcWetGroup\", &m_wetGroup)");
    if (!m_Spatialize)
    {
        m_SpatializerData = nullptr;
        if (m_SpatializerDSP != nullptr)
        {
            audiosource_detail::Check(m_SpatializerDSP->release(), __LINE__, "m_SpatializerDSP->release()");
            m_SpatializerDSP = nullptr;
        }
    }
    else if (m_SpatializerDSP == nullptr && manager->HasSpatializerPlugin())
    {
        const AudioEffectDefinitionEntry* definition = manager->FindSpatializerDefinition();
        if (definition == nullptr)
            WriteLogEntry("Audio source failed to initialize audio spatializer. An audio spatializer is specified in "
                          "the audio project settings, but the associated plugin was not found or initialized "
                          "properly. Please make sure that the selected spatializer is compatible with the target.",
                          0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        else
        {
            float* data = nullptr;
            m_SpatializerDSP = CreateEffectDSP(*definition, system, nullptr, nullptr, nullptr, &data);
            m_SpatializerData = reinterpret_cast<AudioSpatializerData*>(data);
            if (m_SpatializerDSP != nullptr)
                ApplyFilters();
            else
            {
                m_SpatializerData = nullptr;
                WriteLogEntry("Audio source failed to initialize audio spatializer. Please check that the project "
                              "audio settings and make sure that the selected spatializer is compatible with the "
                              "target.",
                              0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
            }
        }
    }
    UpdateOutputRouting();
    const AudioSourceMixerHooks& hooks = audiosource_detail::g_MixerHooks;
    if (m_OutputMixerGroup.instanceID != 0 && hooks.wakeOutputChain != nullptr)
        hooks.wakeOutputChain(m_OutputMixerGroup.instanceID);
}

void AudioSource::UpdateOutputRouting()
{
    if (m_dryGroup == nullptr || m_wetGroup == nullptr)
        return;
    FMOD::ChannelGroup* target = GetTargetGroup();
    if (target == nullptr)
        return;
    FMOD::ChannelGroup* parent = nullptr;
    audiosource_detail::Check(m_dryGroup->getParentGroup(&parent), __LINE__, "m_dryGroup->getParentGroup(&parentGroup)");
    if (m_BypassEffects)
    {
        if (parent != target)
            audiosource_detail::Check(target->addGroup(m_dryGroup), __LINE__, "newParentGroup->addGroup(m_dryGroup)");
    }
    else if (parent != m_wetGroup)
        audiosource_detail::Check(m_wetGroup->addGroup(m_dryGroup), __LINE__, "m_wetGroup->addGroup(m_dryGroup)");
    parent = nullptr;
    audiosource_detail::Check(m_wetGroup->getParentGroup(&parent), __LINE__, "m_wetGroup->getParentGroup(&parentGroup)");
    if (parent != target)
        audiosource_detail::Check(target->addGroup(m_wetGroup), __LINE__, "newParentGroup->addGroup(m_wetGroup)");
    ApplyFilters();
}

void AudioSource::ApplyFilters()
{
    if (m_wetGroup == nullptr)
        return;
    dynamic_array<FMOD::DSP*> dsps(kMemTempAlloc);
    GetFilterDSPs(dsps, true);
    for (FMOD::DSP* dsp : dsps)
    {
        if (dsp == m_PlayingDSP)
            continue;
        audiosource_detail::Check(dsp->remove(), __LINE__, "dsp->remove()");
        audiosource_detail::Check(m_wetGroup->addDSP(dsp, nullptr), __LINE__, "m_wetGroup->addDSP(dsp, 0)");
    }
    if (m_SpatializerDSP != nullptr)
    {
        audiosource_detail::Check(m_SpatializerDSP->remove(), __LINE__, "m_SpatializerDSP->remove()");
        if (m_SpatializePostEffects && !m_BypassEffects)
            audiosource_detail::Check(m_wetGroup->addDSP(m_SpatializerDSP, nullptr), __LINE__,
                                      "m_wetGroup->addDSP(m_SpatializerDSP, NULL)");
        else
            audiosource_detail::Check(m_dryGroup->addDSP(m_SpatializerDSP, nullptr), __LINE__,
                                      "m_dryGroup->addDSP(m_SpatializerDSP, NULL)");
    }
    SetFiltersActive(!m_FiltersVirtual);
}

bool AudioSource::GetFilterDSPs(dynamic_array<FMOD::DSP*>& list, bool create)
{
    if (GetGameObjectPtr() == nullptr)
        return false;
    bool added = false;
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* component = go.GetComponentPtrAtIndex(i);
        if (component == nullptr)
            continue;
        FMOD::DSP* dsp = nullptr;
        if (component->IsDerivedFrom(&TypeStorage::AudioFilter))
            dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP();
        else if (component->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
            dsp = AudioCustomFilter::GetBehaviourDSP(*static_cast<ManagedBehaviour*>(component), create);
        if (dsp != nullptr)
        {
            list.push_back(dsp);
            added = true;
        }
    }
    return added;
}

void AudioSource::Cleanup()
{
    Stop(true);
    if (GetGameObjectPtr() != nullptr)
    {
        GameObject& go = GetGameObject();
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            Component* component = go.GetComponentPtrAtIndex(i);
            if (component == nullptr)
                continue;
            if (component->IsDerivedFrom(&TypeStorage::AudioFilter))
                static_cast<AudioFilter*>(component)->ReleaseDSP();
            else if (component->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
                AudioCustomFilter::ReleaseBehaviourDSP(*static_cast<ManagedBehaviour*>(component));
        }
    }
    m_SpatializerData = nullptr;
    if (m_SpatializerDSP != nullptr)
    {
        audiosource_detail::Check(m_SpatializerDSP->release(), __LINE__, "m_SpatializerDSP->release()");
        m_SpatializerDSP = nullptr;
    }
    if (m_AmbisonicData != nullptr)
    {
        QUARN_DELETE(m_AmbisonicData, kMemAudio);
        m_AmbisonicData = nullptr;
    }
    AudioManager* manager = GetAudioManagerPtr();
    if (manager != nullptr &&
        audiosource_detail::KeepSpareGroups(manager->GetFMODSystem(), m_dryGroup, m_wetGroup))
        m_dryGroup = m_wetGroup = nullptr;
    if (m_dryGroup != nullptr)
        audiosource_detail::Check(m_dryGroup->release(), __LINE__, "m_dryGroup->release()");
    if (m_wetGroup != nullptr)
        audiosource_detail::Check(m_wetGroup->release(), __LINE__, "m_wetGroup->release()");
    m_dryGroup = nullptr;
    m_wetGroup = nullptr;
    m_ChannelList.clear();
}

void AudioSource::GetOutputData(float* samples, int numSamples, int channelOffset)
{
    if (samples == nullptr || numSamples <= 0)
        return;
    if (m_dryGroup == nullptr)
    {
        std::memset(samples, 0, size_t(numSamples) * 4);
        return;
    }
    audiosource_detail::Check(m_dryGroup->getWaveData(samples, numSamples, channelOffset), __LINE__,
                              "m_dryGroup->getWaveData(samples, numSamples, channelOffset)");
}

void AudioSource::GetSpectrumData(float* samples, int numSamples, int channelOffset, int windowType)
{
    if (samples == nullptr || numSamples <= 0)
        return;
    if (m_dryGroup == nullptr)
    {
        std::memset(samples, 0, size_t(numSamples) * 4);
        return;
    }
    audiosource_detail::Check(
        m_dryGroup->getSpectrum(samples, numSamples, channelOffset, FMOD_DSP_FFT_WINDOW(windowType)), __LINE__,
        "m_dryGroup->getSpectrum(samples, numSamples, channelOffset, windowType)");
}
