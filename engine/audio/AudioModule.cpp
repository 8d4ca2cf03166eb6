#include "engine/audio/AudioModule.h"
#include "engine/audio/AudioClip.h"

#include "engine/audio/AudioBehaviour.h"
#include "engine/audio/AudioCustomFilter.h"
#include "engine/audio/AudioFilter.h"
#include "engine/audio/AudioFilters.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioReverbZone.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/video/texture/BaseVideoTexture.h"
#include "engine/video/texture/WebCamTexture.h"
#include "platform/audiokit/fmod.h"

namespace
{
// No data of its own: every operation reaches the audio manager (when the project-wide managers
// hold none, for data written without one, the operations answer neutral values). The video
// texture walks reach every video texture (engine/video/texture).
class AudioModule : public IAudio
{
public:
    void SetPause(bool pause) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->SetPause(pause);
    }
    void SetPlayerPause(bool pause) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->SetPlayerPause(pause);
    }
    void FixedUpdate() override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->FixedUpdate();
    }
    void Update() override
    {
        AudioManager* found = GetAudioManagerPtr();
        if (found == nullptr)
            return;
        AudioManager& manager = *found;
        manager.Update();
        const AudioManagerClassHooks& hooks = GetAudioManagerClassHooks();
        if (manager.GetSoundManager() != nullptr && hooks.updateSoundManager != nullptr)
            hooks.updateSoundManager(manager.GetSoundManager());
    }
    uint64_t GetDSPClock() override { return GetAudioManagerPtr() != nullptr ? GetAudioManager().GetDSPClock() : 0; }
    int GetOutputSampleRate() override
    {
        return GetAudioManagerPtr() != nullptr ? GetAudioManager().GetOutputSampleRate() : 0;
    }
    int GetDSPBufferSize() override { return GetAudioManagerPtr() != nullptr ? GetAudioManager().GetDSPBufferSize() : 0; }
    void StopVideoTextures() override { BaseVideoTexture::StopVideoTextures(); }
    void UpdateVideoTextures() override { BaseVideoTexture::UpdateVideoTextures(); }
    void PauseVideoTextures() override { BaseVideoTexture::PauseVideoTextures(); }
    void VideoTextureHookA() override {}
    void VideoTextureHookB() override {}
    // The stream is the download's AudioStreamSource.
    AudioClip* CreateAudioClipFromStream(void* stream, const char* url, bool streaming, bool compressed,
                                         int audioType) override
    {
        AudioClip* clip = static_cast<AudioClip*>(
            Object::Produce(TypeOf<AudioClip>(), 0, kMemBaseObject, kCreateObjectDefault));
        if (clip == nullptr)
            return nullptr;
        clip->Reset();
        if (clip->InitStream(static_cast<AudioStreamSource*>(stream), url, streaming, compressed, audioType))
            return clip;
        DestroyObjectImmediate(clip);
        return nullptr;
    }
    bool IsAudioTypeKnownForURL(const char* url) override
    {
        const int type = AudioClip::GetAudioTypeFromURL(url);
        return type != 0 && type != AudioClip::kSoundTypeMPEG;
    }
    FMOD::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) override
    {
        return filter != nullptr ? filter->GetOrCreateDSP() : nullptr;
    }
    AudioCustomFilter* CreateCustomFilter(ManagedBehaviour* behaviour) override
    {
        return QUARN_NEW(AudioCustomFilter, kMemAudio)(behaviour);
    }
    void DestroyCustomFilter(AudioCustomFilter* filter) override { QUARN_DELETE(filter, kMemAudio); }
    FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override
    {
        return filter != nullptr ? filter->GetDSP() : nullptr;
    }
    int SetDSPBypass(FMOD::DSP* dsp, bool bypass) override
    {
        return dsp != nullptr ? dsp->setBypass(bypass) : FMOD_ERR_INVALID_HANDLE;
    }
    void ApplyAudioSettings(int mode) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->PostLoad(mode);
    }
    bool SelectOutputDevice(const uint8_t* identifier) override
    {
        AudioManager* manager = GetAudioManagerPtr();
        return manager != nullptr && manager->SelectOutputDevice(identifier);
    }
    void SetPreferredOutputDevice(const uint8_t* identifier) override
    {
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->SetPreferredOutputDevice(identifier);
    }
    int GetNumOutputDrivers() override
    {
        AudioManager* manager = GetAudioManagerPtr();
        return manager != nullptr ? manager->GetNumOutputDrivers() : 0;
    }
    bool IsAudioDisabled() override { return AudioManager::IsAudioDisabled(); }
};

AudioModule* s_AudioModule = nullptr;

void AudioFixedUpdateSlot()
{
    if (IsWorldPlayingThisFrame())
        if (IAudio* audio = GetIAudio())
            audio->FixedUpdate();
}

void AudioUpdateSlot()
{
    if (IAudio* audio = GetIAudio())
        audio->Update();
}

void AudioLateUpdateSlot()
{
    GfxDevice* device = GetGfxDevice();
    if (IsPlayerRenderingEnabled() && device != nullptr && device->IsValidState())
        if (IAudio* audio = GetIAudio())
            audio->UpdateVideoTextures();
}

void SetAudioPausedFromPlayer(bool paused)
{
    if (IAudio* audio = GetIAudio())
        audio->SetPlayerPause(paused);
}

void AudioModuleInitialize()
{
    s_AudioModule = QUARN_NEW(AudioModule, kMemAudio)();
    SetIAudio(s_AudioModule);
    PlayerLoopCallbacks[kAudioFixedUpdate] = AudioFixedUpdateSlot;
    PlayerLoopCallbacks[kAudioUpdate] = AudioUpdateSlot;
    PlayerLoopCallbacks[kAudioLateUpdate] = AudioLateUpdateSlot;
    GetPlayerServiceHooks().setAudioPaused = SetAudioPausedFromPlayer;
}

void AudioModuleLateInitialize() {}

void AudioModuleCleanup()
{
    PlayerLoopCallbacks[kAudioFixedUpdate] = nullptr;
    PlayerLoopCallbacks[kAudioUpdate] = nullptr;
    PlayerLoopCallbacks[kAudioLateUpdate] = nullptr;
    if (GetPlayerServiceHooks().setAudioPaused == SetAudioPausedFromPlayer)
        GetPlayerServiceHooks().setAudioPaused = nullptr;
    QUARN_DELETE(s_AudioModule, kMemAudio);
    SetIAudio(nullptr);
}
} // namespace

namespace audiomodule_detail
{
void ReleaseSource(AudioSource& source)
{
    source.Cleanup();
}
void PostLoadSource(AudioSource& source)
{
    if (source.IsAddedToManager())
        source.ApplyParameters();
}
void StopSource(AudioSource& source)
{
    source.Stop(true);
}
void ReleaseListenerFilters(AudioListener& listener)
{
    listener.ReleaseFilters();
}
void ReapplyListenerFilters(AudioListener& listener)
{
    if (listener.IsAddedToManager())
        listener.ApplyFilters();
}
void ReleaseZoneReverb(AudioReverbZone& zone)
{
    zone.ReleaseReverb();
}
void RecreateZoneReverb(AudioReverbZone& zone)
{
    if (zone.IsInManagerList())
        zone.CreateReverb();
}
} // namespace audiomodule_detail

// Programs that link the audio module get its classes at the runtime's start-up, before the
// class tree is numbered (the client also registers them itself; a second run is harmless).
static void RegisterAudioClassesAtStartUp(void*)
{
    RegisterAudioClipClasses();
    RegisterAudioComponentClasses();
}
static RegisterRuntimeInitializeAndCleanup s_AudioComponentRegistration(RegisterAudioClassesAtStartUp, nullptr);

void StopAllAudioSources()
{
    AudioSource::ForEachSource(audiomodule_detail::StopSource);
}

void RegisterAudioComponentClasses()
{
    AudioBehaviour::RegisterType();
    AudioFilter::RegisterType();
    AudioSource::RegisterClass();
    AudioListener::RegisterClass();
    RegisterBuiltinAudioFilterClasses();
    AudioReverbZone::RegisterClass();
    RegisterAudioMixerClasses();
    AudioCustomFilter::InstallBehaviourHooks();
    RegisterAudioScriptingCalls();
    RegisterAudioPlayableScriptingCalls();
    RegisterVideoTextureClasses();
    AudioManagerClassHooks& hooks = GetAudioManagerClassHooks();
    hooks.releaseSources = [] {
        AudioSource::ForEachSource(audiomodule_detail::ReleaseSource);
        AudioSource::ReleaseSpareGroups();
    };
    hooks.postLoadSources = [] { AudioSource::ForEachSource(audiomodule_detail::PostLoadSource); };
    hooks.releaseListenerFilters = [] { AudioListener::ForEachListener(audiomodule_detail::ReleaseListenerFilters); };
    hooks.reapplyListenerFilters = [] { AudioListener::ForEachListener(audiomodule_detail::ReapplyListenerFilters); };
    hooks.releaseReverbZones = [] { AudioReverbZone::ForEachZone(audiomodule_detail::ReleaseZoneReverb); };
    hooks.recreateReverbZones = [] { AudioReverbZone::ForEachZone(audiomodule_detail::RecreateZoneReverb); };
    hooks.saveScriptFilterBypass = &AudioCustomFilter::SaveAllBypassStates;
    hooks.restoreScriptFilterBypass = &AudioCustomFilter::RestoreAllBypassStates;
}

void RegisterAudioModule(ModuleCallbacks& callbacks)
{
    // The clip and component classes' factories and the sound manager go in with the module.
    RegisterAudioClipClasses();
    RegisterAudioComponentClasses();
    callbacks.initializeLate.Register(&AudioModuleLateInitialize);
    callbacks.initialize.Register(&AudioModuleInitialize);
    callbacks.cleanup.Register(&AudioModuleCleanup);
}
