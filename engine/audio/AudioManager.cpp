#include "engine/audio/AudioManager.h"

#include <cstring>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"

namespace
{
AudioHostClock s_AudioHostClock = {0, 0, 0, 0};
AudioManagerClassHooks s_AudioClassHooks;

Object* ProduceAudioManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AudioManager(label);
}

// The master DSP's only operation: count the block into the clock, pass the block through.
int MasterDSPProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    // The mixer thread is the only writer; other threads read without a lock.
    __atomic_fetch_add(&static_cast<AudioHostClock*>(state->effectData)->dspTick, uint64_t(length), __ATOMIC_RELAXED);
    std::memcpy(out, in, sizeof(float) * length * unsigned(inChannels));
    return 0;
}

// The engine callback entry 1 refreshes the script buffer cache (creating it first).
void RefreshScriptBufferCacheCallback()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->GetScriptBufferCache().Refresh();
}
} // namespace

static void RegisterAudioManagerClass(void*)
{
    AudioManager::RegisterClassImplementation();
}
static RegisterRuntimeInitializeAndCleanup s_AudioManagerClassRegistration(RegisterAudioManagerClass, nullptr);

AudioHostClock& GetAudioHostClock()
{
    return s_AudioHostClock;
}

AudioManagerClassHooks& GetAudioManagerClassHooks()
{
    return s_AudioClassHooks;
}

void ReportFMODError(int result, const char* file, int line, const char* call)
{
    ErrorStringMsg("%s(%d) : Error executing %s (%s)", file, line, call, FMOD_ErrorString(result));
}

// ---- lists --------------------------------------------------------------------------------

void AudioList::PushBack(AudioListNode& node)
{
    node.prev = m_Tail;
    node.next = nullptr;
    if (m_Tail != nullptr)
        m_Tail->next = &node;
    else
        m_Head = &node;
    m_Tail = &node;
    node.linked = true;
}

void AudioList::PushFront(AudioListNode& node)
{
    node.prev = nullptr;
    node.next = m_Head;
    if (m_Head != nullptr)
        m_Head->prev = &node;
    else
        m_Tail = &node;
    m_Head = &node;
    node.linked = true;
}

void AudioList::Remove(AudioListNode& node)
{
    if (!node.linked)
        return;
    if (node.prev != nullptr)
        node.prev->next = node.next;
    else if (m_Head == &node)
        m_Head = node.next;
    if (node.next != nullptr)
        node.next->prev = node.prev;
    else if (m_Tail == &node)
        m_Tail = node.prev;
    node.prev = node.next = nullptr;
    node.linked = false;
}

void AudioList::Clear()
{
    while (m_Head != nullptr)
        Remove(*m_Head);
}

int AudioList::Count() const
{
    int count = 0;
    for (AudioListNode* n = m_Head; n != nullptr; n = n->next)
        ++count;
    return count;
}

// ---- construction and settings ------------------------------------------------------------

AudioManager::AudioManager(MemLabelId label)
    : GlobalGameManager(label), m_AppliedVolume(1.0f), m_IsPaused(false), m_IsPlayerPaused(false),
      m_FMODSystem(nullptr), m_ChannelGroup_FMODMaster(nullptr), m_ChannelGroup_FX_IgnoreVolume(nullptr),
      m_ChannelGroup_FX_UseVolume(nullptr), m_ChannelGroup_NoFX_IgnoreVolume(nullptr),
      m_ChannelGroup_NoFX_UseVolume(nullptr), m_DriverCaps(0), m_ControlPanelSpeakerMode(2), m_LastFMODResult(0),
      m_AccumulatedPausedTicks(0), m_PauseStartTick(0), m_PauseStarted(false), m_DefaultDSPBufferLength(0), m_SoundManager(nullptr),
      m_ConfigurationChangedPending(false), m_DeviceWasChanged(false), m_RestartRequested(false),
      m_ConfigurationChangedDepth(0), m_MasterDSP(nullptr), m_EffectDefinitions(kMemAudio),
      m_ScriptBufferCache(nullptr)
{
    Reset();
    EngineCallbacks::Get()[1].Register(&RefreshScriptBufferCacheCallback);
}

AudioManager::~AudioManager()
{
    EngineCallbacks::Get()[1].Unregister(&RefreshScriptBufferCacheCallback);
}

const Type* AudioManager::GetTypeRecord() const
{
    return &TypeStorage::AudioManager;
}

const Type* AudioManager::GetTypeStatic()
{
    return &TypeStorage::AudioManager;
}

void AudioManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceAudioManager;
    implementation.size = int32_t(sizeof(AudioManager));
    SetClassImplementation(TypeStorage::AudioManager, implementation);
}

void AudioManager::Reset()
{
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = 2;
    m_SampleRate = 0;
    m_DSPBufferSize = 0;
    m_VirtualVoiceCount = 512;
    m_RealVoiceCount = 32;
    m_SpatializerPlugin.clear();
    m_AmbisonicDecoderPlugin.clear();
    m_DisableAudio = false;
    m_VirtualizeEffects = true;
    std::memset(m_PreferredOutputDevice, 0, 16);
    std::memset(m_CurrentOutputDevice, 0, 16);
}

namespace
{
float ClampFloat(float value, float low, float high)
{
    if (value < low)
        value = low;
    return value < high ? value : high;
}
int32_t ClampInt(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}
} // namespace

void AudioManager::CheckConsistency()
{
    m_Volume = ClampFloat(m_Volume, 0.0f, 1.0f);
    m_RolloffScale = ClampFloat(m_RolloffScale, 0.0f, 10.0f);
    m_DopplerFactor = ClampFloat(m_DopplerFactor, 0.0f, 10.0f);
    m_DefaultSpeakerMode = ClampInt(m_DefaultSpeakerMode, 1, 7);
    m_SampleRate = ClampInt(m_SampleRate, 0, 96000);
    m_DSPBufferSize = ClampInt(m_DSPBufferSize, 0, 8192);
    m_VirtualVoiceCount = ClampInt(m_VirtualVoiceCount, 1, 4095);
    m_RealVoiceCount = ClampInt(m_RealVoiceCount, 1, 255);
}

bool AudioManager::IsAudioDisabled()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager == nullptr || manager->m_DisableAudio;
}

bool AudioManager::IsPaused(bool ignoreListenerPause) const
{
    return m_IsPlayerPaused || (!ignoreListenerPause && m_IsPaused);
}

void AudioManager::SetPause(bool pause)
{
    if (m_IsPaused == pause)
        return;
    m_IsPaused = pause;
    UpdatePauseState();
}

void AudioManager::SetPlayerPause(bool pause)
{
    if (m_IsPlayerPaused == pause)
        return;
    m_IsPlayerPaused = pause;
    UpdatePauseState();
}

uint64_t AudioManager::GetDSPClock() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    unsigned int hi = 0, lo = 0;
    QUARN_FMOD_CHECK(m_FMODSystem->getDSPClock(&hi, &lo));
    return (uint64_t(hi) << 32) | lo;
}

int AudioManager::GetOutputSampleRate() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    int rate = 0;
    QUARN_FMOD_CHECK(m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    return rate;
}

int AudioManager::GetDSPBufferSize() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    unsigned int length = 0;
    int count = 0;
    int result = m_FMODSystem->getDSPBufferSize(&length, &count);
    if (result != FMOD_OK)
    {
        ReportFMODError(result, "Runtime/Audio/AudioManager", __LINE__, "m_FMODSystem->getDSPBufferSize(&length, &count)");
        return 0;
    }
    return int(length);
}

int AudioManager::GetNumOutputDrivers() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    int count = 0;
    QUARN_FMOD_CHECK(m_FMODSystem->getNumDrivers(&count));
    return count;
}

int AudioManager::GetSpeakerModeChannels() const
{
    if (m_FMODSystem == nullptr)
        return 2;
    static const int kChannels[] = {1, 2, 4, 5, 6, 8};
    int mode = m_Active.speakerMode;
    return mode >= 1 && mode <= 6 ? kChannels[mode - 1] : 2;
}

AudioComponentEntry* AudioManager::GetLastRegisteredListener() const
{
    AudioListNode* last = nullptr;
    for (AudioListNode* n = m_Listeners.First(); n != nullptr; n = n->next)
        last = n;
    return last != nullptr ? last->entry : nullptr;
}

void AudioManager::AddAudioSource(AudioComponentEntry& source)
{
    m_Sources.Remove(source.node);
    m_Sources.PushBack(source.node);
}

void AudioManager::RemoveAudioSource(AudioComponentEntry& source)
{
    m_ScheduledSources.Remove(source.scheduleNode);
    m_Sources.Remove(source.node);
}

void AudioManager::ScheduleSource(AudioComponentEntry& source, double time)
{
    m_ScheduledSources.Remove(source.scheduleNode);
    source.scheduledTime = time;
    m_ScheduledSources.PushBack(source.scheduleNode);
}

void AudioManager::UnscheduleSource(AudioComponentEntry& source)
{
    m_ScheduledSources.Remove(source.scheduleNode);
}

void AudioManager::AddAudioListener(AudioComponentEntry& listener)
{
    m_Listeners.Remove(listener.node);
    m_Listeners.PushBack(listener.node);
}

void AudioManager::RemoveAudioListener(AudioComponentEntry& listener)
{
    m_Listeners.Remove(listener.node);
}

void AudioManager::AddReverbZone(AudioComponentEntry& zone)
{
    m_ReverbZones.Remove(zone.node);
    m_ReverbZones.PushBack(zone.node);
}

void AudioManager::RemoveReverbZone(AudioComponentEntry& zone)
{
    m_ReverbZones.Remove(zone.node);
}

void AudioManager::AddAudioMixer(AudioComponentEntry& mixer)
{
    // The newest mixer is updated first.
    m_Mixers.Remove(mixer.node);
    m_Mixers.PushFront(mixer.node);
}

void AudioManager::RemoveAudioMixer(AudioComponentEntry& mixer)
{
    m_Mixers.Remove(mixer.node);
}

const AudioEffectDefinitionEntry* AudioManager::FindSpatializerDefinition()
{
    if (m_SpatializerPlugin.empty())
        return nullptr;
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    for (int i = 0; i < count; ++i)
    {
        const AudioEffectDefinition* definition = entries[i]->GetDefinition();
        if (definition != nullptr && (definition->flags & kAudioEffectSpatializer) != 0 &&
            m_SpatializerPlugin == entries[i]->GetName())
            return entries[i];
    }
    return nullptr;
}

const AudioEffectDefinitionEntry* AudioManager::FindAmbisonicDecoderDefinition(uint64_t flags)
{
    if (m_AmbisonicDecoderPlugin.empty())
        return nullptr;
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    for (int i = 0; i < count; ++i)
    {
        const AudioEffectDefinition* definition = entries[i]->GetDefinition();
        if (definition != nullptr && (definition->flags & flags) != 0 && m_AmbisonicDecoderPlugin == entries[i]->GetName())
            return entries[i];
    }
    return nullptr;
}

// ---- initialisation -----------------------------------------------------------------------

void AudioManager::SetLastFMODError(int result)
{
    m_LastErrorString = FMOD_ErrorString(FMOD_RESULT(result));
    m_LastFMODResult = result;
}

bool AudioManager::CheckFMODResult(int result, const char* prefix)
{
    if (result == FMOD_OK)
        return true;
    m_LastErrorString = FMOD_ErrorString(result);
    m_LastFMODResult = result;
    core::string message(prefix);
    message += m_LastErrorString;
    ErrorString(message.c_str());
    return false;
}

void AudioManager::BuildOutputData(uint8_t out[8])
{
    std::memset(out, 0, 8);
    PlayerSettings* settings = GetPlayerSettingsPtr();
    bool recording = settings != nullptr && settings->prepareIOSForRecording;
    bool muteOthers = settings != nullptr && settings->muteOtherAudioSources;
    uint32_t category = recording ? 4u : muteOthers ? 2u : 1u;
    std::memcpy(out, &category, 4);
    out[4] = settings != nullptr && settings->forceIOSSpeakersWhenRecording ? 1 : 0;
    out[5] = muteOthers ? 0 : 1;
}

bool AudioManager::InitOutput()
{
    CheckConsistency();
    int driverCount = 0;
    if (!CheckFMODResult(m_FMODSystem->getNumDrivers(&driverCount), "FMOD failed to get number of drivers ... "))
        driverCount = 0;
    if (driverCount == 0 || m_DisableAudio)
    {
        if (!CheckFMODResult(m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND), "FMOD failed to initialize nosound device ... "))
            return false;
    }
    int driver = 0;
    m_FMODSystem->getDriver(&driver);
    FMOD_CAPS caps = 0;
    FMOD_SPEAKERMODE panelMode = FMOD_SPEAKERMODE_STEREO;
    if (!CheckFMODResult(m_FMODSystem->getDriverCaps(driver, &caps, nullptr, &panelMode),
                         "FMOD failed to get driver capabilities ... "))
        return false;
    m_DriverCaps = caps;
    m_ControlPanelSpeakerMode = int32_t(panelMode);

    m_Active.sampleRate = m_SampleRate;
    m_Active.dspBufferSize = m_DSPBufferSize;
    m_Active.virtualVoiceCount = m_VirtualVoiceCount;
    m_Active.realVoiceCount = m_RealVoiceCount;
    m_Active.speakerMode = m_DefaultSpeakerMode;
    if (m_ControlPanelSpeakerMode < m_DefaultSpeakerMode && m_DefaultSpeakerMode != 7)
        m_Active.speakerMode = m_ControlPanelSpeakerMode;

    uint8_t outputData[8];
    BuildOutputData(outputData);

    if (m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE(m_Active.speakerMode)) != FMOD_OK)
    {
        WarningString("FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.");
        m_Active.speakerMode = 2;
        if (!CheckFMODResult(m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE_STEREO), "FMOD failed to set speaker mode ... "))
            return false;
    }

    if (m_DefaultDSPBufferLength == 0)
        m_FMODSystem->getDSPBufferSize(&m_DefaultDSPBufferLength, nullptr);
    unsigned int currentLength = 0;
    int bufferCount = 0;
    if (!CheckFMODResult(m_FMODSystem->getDSPBufferSize(&currentLength, &bufferCount), "FMOD failed to get number of DSP buffers"))
        return false;
    unsigned int length = m_DSPBufferSize != 0 ? unsigned(m_DSPBufferSize) : m_DefaultDSPBufferLength;
    if (!CheckFMODResult(m_FMODSystem->setDSPBufferSize(length, bufferCount), "FMOD failed to set DSP Buffer size ... "))
        return false;

    int currentRate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
    if (!CheckFMODResult(m_FMODSystem->getSoftwareFormat(&currentRate, &format, nullptr, nullptr, &resampler, nullptr),
                         "FMOD failed to get driver capabilities ... "))
        return false;
    int rate = m_Active.sampleRate != 0 ? m_Active.sampleRate : currentRate;
    int result = m_FMODSystem->setSoftwareFormat(rate, format, 0, 8, resampler);
    if (result == FMOD_ERR_INVALID_PARAM)
        result = m_FMODSystem->setSoftwareFormat(currentRate, format, 0, 8, resampler);
    if (!CheckFMODResult(result, "FMOD failed to get driver capabilities ... "))
        return false;

    if (!CheckFMODResult(m_FMODSystem->setSoftwareChannels(m_RealVoiceCount), "FMOD failed to set software channel count ... "))
        return false;

    if (m_FMODSystem->init(m_VirtualVoiceCount, 0, outputData) != FMOD_OK)
    {
        ErrorString("FMOD failed to initialize the output device, attempting to initialize the null output.");
        m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        if (!CheckFMODResult(m_FMODSystem->init(m_VirtualVoiceCount, 0, outputData), "FMOD failed to initialize ... "))
            return false;
    }
    return true;
}

namespace
{
FMOD_RESULT AudioSystemCallback(FMOD_SYSTEM*, FMOD_SYSTEM_CALLBACKTYPE type, void*, void* commandData2)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return FMOD_OK;
    return manager->HandleSystemCallback(int(type), commandData2);
}

// The distance attenuation that the channel's owner set; full level for foreign channels.
float AudioRolloffCallback(FMOD_CHANNEL* channel, float)
{
    return SoundChannelInstance::AttenuationQueryCallback(reinterpret_cast<FMOD::Channel*>(channel));
}

} // namespace

// Defined with the running services.
FMOD_MEMORY_ALLOCCALLBACK GetAudioMemoryAllocCallback();
FMOD_MEMORY_REALLOCCALLBACK GetAudioMemoryReallocCallback();
FMOD_MEMORY_FREECALLBACK GetAudioMemoryFreeCallback();
FMOD_FILE_OPENCALLBACK GetAudioFileOpenCallback();
FMOD_FILE_CLOSECALLBACK GetAudioFileCloseCallback();
FMOD_FILE_READCALLBACK GetAudioFileReadCallback();
FMOD_FILE_SEEKCALLBACK GetAudioFileSeekCallback();

bool AudioManager::InitFMOD()
{
    if (m_DisableAudio)
        return false;
    unsigned int level = 0;
    if (FMOD::Debug_GetLevel(&level) == FMOD_OK && level != 0)
    {
        if (FMOD::Debug_SetLevel(0) == FMOD_ERR_UNSUPPORTED)
            ErrorString("This version of FMOD does not support debug output. Please rebuild Quarn with the Debug (-D postfixed) version of the FMOD libraries, or turn off the FMOD logging switches.");
    }
    if (m_FMODSystem == nullptr)
    {
        FMOD::Memory_Initialize(nullptr, 0, GetAudioMemoryAllocCallback(), GetAudioMemoryReallocCallback(),
                                GetAudioMemoryFreeCallback(), FMOD_MEMORY_ALL);
        // Sound data that plays although damaged (a cut WAV, junk before an MP3) is logged.
        FMOD::SetDecodeWarningHandler([](const char* message) { WarningString(message); });
        if (!CheckFMODResult(FMOD::System_Create(&m_FMODSystem), "FMOD failed to initialize ... "))
            return false;
        m_FMODSystem->setFileSystem(GetAudioFileOpenCallback(), GetAudioFileCloseCallback(), GetAudioFileReadCallback(),
                                    GetAudioFileSeekCallback(), nullptr, nullptr, -1);
    }
    unsigned int version = 0;
    QUARN_FMOD_CHECK(m_FMODSystem->getVersion(&version));
    if (!CheckFMODResult(m_FMODSystem->setStreamBufferSize(64000, FMOD_TIMEUNIT_RAWBYTES), "FMOD failed to initialize ... "))
        return false;
    if (!CheckFMODResult(m_FMODSystem->setCallback(AudioSystemCallback), "FMOD failed to setup system callbacks ... "))
        return false;
    if (!CheckFMODResult(m_FMODSystem->set3DRolloffCallback(AudioRolloffCallback), "FMOD failed to setup channel callbacks ... "))
        return false;
    if (!InitOutput())
    {
        CloseFMOD();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
        m_DisableAudio = true;
        return false;
    }
    if (!CheckFMODResult(m_FMODSystem->getMasterChannelGroup(&m_ChannelGroup_FMODMaster), "FMOD failed to setup channel groups ... "))
        return false;

    int rate = 0;
    m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    unsigned int blockLength = 0;
    m_FMODSystem->getDSPBufferSize(&blockLength, nullptr);
    unsigned int hi = 0, lo = 0;
    m_FMODSystem->getDSPClock(&hi, &lo);
    __atomic_store_n(&s_AudioHostClock.sampleRate, uint32_t(rate), __ATOMIC_RELAXED);
    __atomic_store_n(&s_AudioHostClock.dspBufferSize, blockLength, __ATOMIC_RELAXED);
    __atomic_store_n(&s_AudioHostClock.dspTick, (uint64_t(hi) << 32) | lo, __ATOMIC_RELAXED);

    AudioEffectDefinition definition;
    std::memset(&definition, 0, sizeof(definition));
    definition.structSize = 136;
    definition.paramStructSize = 64;
    std::strcpy(definition.name, "MasterDSP");
    definition.process = MasterDSPProcess;
    AudioEffectDefinitionEntry entry(definition);
    m_MasterDSP = CreateEffectDSP(entry, m_FMODSystem, &s_AudioHostClock, nullptr, nullptr, nullptr);
    if (m_MasterDSP != nullptr)
        QUARN_FMOD_CHECK(m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, nullptr));

    const char* kGroupPrefix = "FMOD failed to setup channel groups ... ";
    if (!CheckFMODResult(m_FMODSystem->createChannelGroup("FX_IgnoreVol", &m_ChannelGroup_FX_IgnoreVolume), kGroupPrefix) ||
        !CheckFMODResult(m_FMODSystem->createChannelGroup("FX_UseVol", &m_ChannelGroup_FX_UseVolume), kGroupPrefix) ||
        !CheckFMODResult(m_FMODSystem->createChannelGroup("NoFX_IgnoreVol", &m_ChannelGroup_NoFX_IgnoreVolume), kGroupPrefix) ||
        !CheckFMODResult(m_FMODSystem->createChannelGroup("NoFX_UseVol", &m_ChannelGroup_NoFX_UseVolume), kGroupPrefix))
        return false;
    if (!CheckFMODResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_FX_IgnoreVolume), kGroupPrefix) ||
        !CheckFMODResult(m_ChannelGroup_FX_IgnoreVolume->addGroup(m_ChannelGroup_FX_UseVolume), kGroupPrefix) ||
        !CheckFMODResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_NoFX_IgnoreVolume), kGroupPrefix) ||
        !CheckFMODResult(m_ChannelGroup_NoFX_IgnoreVolume->addGroup(m_ChannelGroup_NoFX_UseVolume), kGroupPrefix))
        return false;

    RouteGlobalReverb();

    m_Active.speakerMode = m_DefaultSpeakerMode;
    m_Active.sampleRate = m_SampleRate;
    m_Active.dspBufferSize = m_DSPBufferSize;
    m_Active.virtualVoiceCount = m_VirtualVoiceCount;
    m_Active.realVoiceCount = m_RealVoiceCount;
    if (s_AudioClassHooks.createSoundManager != nullptr)
        m_SoundManager = s_AudioClassHooks.createSoundManager();
    return true;
}

void AudioManager::RouteGlobalReverb()
{
    if (m_FMODSystem == nullptr || m_ChannelGroup_FMODMaster == nullptr)
        return;
    QUARN_FMOD_CHECK(m_FMODSystem->update());
    FMOD::DSP* dspMaster = nullptr;
    QUARN_FMOD_CHECK(m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster));
    if (dspMaster == nullptr)
        return;
    FMOD::DSP* dspMasterParent = nullptr;
    QUARN_FMOD_CHECK(dspMaster->getOutput(0, &dspMasterParent, nullptr));
    if (dspMasterParent == nullptr)
        return;
    FMOD::DSP* dspChild = nullptr;
    QUARN_FMOD_CHECK(dspMaster->getInput(0, &dspChild, nullptr));
    if (dspChild == nullptr)
        return;
    FMOD::DSP* dspTarget = nullptr;
    QUARN_FMOD_CHECK(dspChild->getInput(0, &dspTarget, nullptr));
    if (dspTarget == nullptr)
        return;
    int inputs = 0;
    QUARN_FMOD_CHECK(dspMasterParent->getNumInputs(&inputs));
    for (int n = 0; n < inputs; ++n)
    {
        FMOD::DSP* input = nullptr;
        int result = dspMasterParent->getInput(n, &input, nullptr);
        if (result != FMOD_OK)
        {
            ReportFMODError(result, "Runtime/Audio/AudioManager", __LINE__, "dspMasterParent->getInput(n, &input, nullptr)");
            continue;
        }
        char name[32] = {};
        result = input->getInfo(name, nullptr, nullptr, nullptr, nullptr);
        if (result != FMOD_OK)
        {
            ReportFMODError(result, "Runtime/Audio/AudioManager", __LINE__, "input->getInfo(name, 0, 0, 0, 0)");
            continue;
        }
        if (std::strcmp(name, "SFX Reverb") != 0)
            continue;
        QUARN_FMOD_CHECK(input->disconnectAll(false, true));
        QUARN_FMOD_CHECK(dspTarget->addInput(input, nullptr));
    }
}

void AudioManager::CloseFMOD()
{
    if (m_FMODSystem == nullptr)
        return;
    const AudioManagerClassHooks& hooks = s_AudioClassHooks;
    if (hooks.saveScriptFilterBypass != nullptr)
        hooks.saveScriptFilterBypass();
    if (hooks.releaseSources != nullptr)
        hooks.releaseSources();
    if (hooks.releaseListenerFilters != nullptr)
        hooks.releaseListenerFilters();
    if (hooks.releaseReverbZones != nullptr)
        hooks.releaseReverbZones();
    if (hooks.unloadMixers != nullptr)
        hooks.unloadMixers();
    FMOD::ChannelGroup** groups[] = {&m_ChannelGroup_FX_IgnoreVolume, &m_ChannelGroup_NoFX_IgnoreVolume,
                                     &m_ChannelGroup_FX_UseVolume, &m_ChannelGroup_NoFX_UseVolume};
    for (FMOD::ChannelGroup** group : groups)
    {
        if (*group != nullptr)
            QUARN_FMOD_CHECK((*group)->release());
        *group = nullptr;
    }
    if (m_MasterDSP != nullptr)
        QUARN_FMOD_CHECK(m_MasterDSP->release());
    m_MasterDSP = nullptr;
    m_ChannelGroup_FMODMaster = nullptr;
    if (hooks.releaseClips != nullptr)
        hooks.releaseClips();
    if (m_SoundManager != nullptr && hooks.destroySoundManager != nullptr)
        hooks.destroySoundManager(m_SoundManager);
    m_SoundManager = nullptr;
    QUARN_FMOD_CHECK(m_FMODSystem->close());
}

void AudioManager::RestartFMOD()
{
    if (m_FMODSystem == nullptr)
        return;
    CloseFMOD();
    InitFMOD();
    const AudioManagerClassHooks& hooks = s_AudioClassHooks;
    if (hooks.restartClips != nullptr)
        hooks.restartClips();
    if (hooks.postLoadSources != nullptr)
        hooks.postLoadSources();
    if (hooks.reapplyListenerFilters != nullptr)
        hooks.reapplyListenerFilters();
    if (hooks.restoreScriptFilterBypass != nullptr)
        hooks.restoreScriptFilterBypass();
    if (hooks.recreateReverbZones != nullptr)
        hooks.recreateReverbZones();
    m_ConfigurationChangedPending = true;
    m_DeviceWasChanged = false;
    FireConfigurationChanged();
}

void AudioManager::PostLoad(int)
{
    if (m_DisableAudio)
        return;
    if (m_FMODSystem == nullptr)
    {
        InitFMOD();
        m_IsPaused = false;
        if (m_FMODSystem == nullptr)
            return;
    }
    if (m_Active.sampleRate != m_SampleRate || m_Active.dspBufferSize != m_DSPBufferSize ||
        m_Active.speakerMode != m_DefaultSpeakerMode || m_Active.virtualVoiceCount != m_VirtualVoiceCount ||
        m_Active.realVoiceCount != m_RealVoiceCount)
    {
        RestartFMOD();
        if (m_FMODSystem == nullptr)
            return;
    }
    m_AppliedVolume = m_Volume;
    if (m_ChannelGroup_FX_UseVolume != nullptr)
        QUARN_FMOD_CHECK(m_ChannelGroup_FX_UseVolume->setVolume(m_AppliedVolume));
    if (m_ChannelGroup_NoFX_UseVolume != nullptr)
        QUARN_FMOD_CHECK(m_ChannelGroup_NoFX_UseVolume->setVolume(m_AppliedVolume));
    QUARN_FMOD_CHECK(m_FMODSystem->set3DSettings(0.0f, 1.0f, m_RolloffScale));
}

void AudioManager::CleanupBeforeDestroy()
{
    m_ReverbZones.Clear();
    m_Sources.Clear();
    m_Listeners.Clear();
    m_ScheduledSources.Clear();
    m_Mixers.Clear();
    CloseFMOD();
    if (m_FMODSystem != nullptr)
    {
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    if (m_ScriptBufferCache != nullptr)
        QUARN_DELETE(m_ScriptBufferCache, kMemAudio);
    for (AudioEffectDefinitionEntry*& entry : m_EffectDefinitions)
        QUARN_DELETE(entry, kMemAudio);
    m_EffectDefinitions.clear();
    GameManager::CleanupBeforeDestroy();
}
