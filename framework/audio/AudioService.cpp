#include "framework/audio/AudioService.h"

#include "engine/core/log/CallbackArray.h"

namespace VelmoraRuntime
{
namespace
{
std::unique_ptr<AudioServiceHost>& HostSlot()
{
    static std::unique_ptr<AudioServiceHost> host;
    return host;
}

AudioItemLoader& ItemLoader()
{
    static AudioItemLoader loader;
    return loader;
}

enum class AudioPlace
{
    Origin,
    Position,
    Target,
};

AudioPlaybackPtr PlayItem(AudioItem* item, AudioPlace place, float x, float y, float z, int32_t target)
{
    if (item == nullptr)
        GetAudioEngineCalls().assertFailed("AudioService: the audio item is null.");
    AudioServiceHost* host = AudioServiceHost::Instance();
    if (host == nullptr || item == nullptr)
        return NullAudioPlayback::Instance();
    AudioPlaybackPtr playback = item->Play(host->Pool());
    if (place == AudioPlace::Target)
        playback->SetTarget(target);
    else
        playback->SetPosition(x, y, z);
    playback->Play();
    host->Add(playback);
    return playback;
}

void PlayByName(const std::string& bundle, const std::string& asset, AudioPlace place, float x, float y, float z,
                int32_t target)
{
    if (AudioServiceHost::Instance() == nullptr)
        return;
    std::string id = bundle + ":" + asset;
    const AudioItemLoader& loader = ItemLoader();
    if (loader.load == nullptr)
    {
        GetAudioEngineCalls().logError(("AudioService: failed to load audio item " + id + ": no asset loader").c_str());
        return;
    }
    loader.load(bundle, asset, [=](AudioItem* item, const std::string& error) {
        if (!error.empty())
        {
            GetAudioEngineCalls().logError(("AudioService: failed to load audio item " + id + ": " + error).c_str());
            return;
        }
        // Another asset type arrives as null and plays nothing (the refusal path).
        PlayItem(item, place, x, y, z, target);
    });
}
} // namespace

void SetAudioItemLoader(const AudioItemLoader& loader) { ItemLoader() = loader; }
const AudioItemLoader& GetAudioItemLoader() { return ItemLoader(); }

AudioServiceHost::AudioServiceHost()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    m_GameObject = calls.createGameObject(kName);
    int32_t root = calls.createGameObject(kPoolRootName);
    calls.setParent(root, m_GameObject);
    m_Pool = std::make_unique<AudioSourcePool>(m_GameObject, root);
    calls.dontDestroyOnLoad(m_GameObject);
}

AudioServiceHost::~AudioServiceHost() = default;

AudioServiceHost* AudioServiceHost::Instance()
{
    std::unique_ptr<AudioServiceHost>& slot = HostSlot();
    if (!slot)
    {
        // The host's playbacks hold engine audio sources: they go at the player's quit, while the
        // engine still runs, not with the process's static destructors after its memory is gone.
        static const bool registered = EngineCallbacks::Get()[kWillQuitCallbacks].Register(&DestroyInstance);
        (void)registered;
        slot = std::make_unique<AudioServiceHost>();
    }
    return slot.get();
}

bool AudioServiceHost::HasInstance() { return bool(HostSlot()); }

void AudioServiceHost::DestroyInstance()
{
    std::unique_ptr<AudioServiceHost>& slot = HostSlot();
    if (!slot)
        return;
    slot->StopAll();
    // Playbacks still listed give their counts back to their items.
    for (const AudioPlaybackPtr& playback : slot->m_Live)
        playback->Dispose();
    slot.reset();
}

void AudioServiceHost::Update()
{
    // Disposal may not run while iterating (a group's Stop may touch other entries), so the
    // list is swept in place.
    size_t kept = 0;
    for (size_t i = 0; i < m_Live.size(); ++i)
    {
        AudioPlaybackPtr playback = m_Live[i];
        // A sound held by the game's pause is no ended one: disposing it would lose it for good.
        if (playback->IsPlaying() || playback->IsHeld())
        {
            playback->Update();
            m_Live[kept++] = std::move(playback);
        }
        else
            playback->Dispose();
    }
    m_Live.resize(kept);
}

void AudioServiceHost::StopAll()
{
    std::vector<AudioPlaybackPtr> live = m_Live;
    for (const AudioPlaybackPtr& playback : live)
        playback->Stop();
}

AudioPlaybackPtr AudioService::Play(AudioItem* item) { return PlayItem(item, AudioPlace::Origin, 0, 0, 0, 0); }
AudioPlaybackPtr AudioService::PlayAt(AudioItem* item) { return PlayItem(item, AudioPlace::Origin, 0, 0, 0, 0); }
AudioPlaybackPtr AudioService::PlayAt(AudioItem* item, float x, float y, float z)
{
    return PlayItem(item, AudioPlace::Position, x, y, z, 0);
}
AudioPlaybackPtr AudioService::PlayAttached(AudioItem* item, int32_t target)
{
    return PlayItem(item, AudioPlace::Target, 0, 0, 0, target);
}
void AudioService::Play(const std::string& bundle, const std::string& asset)
{
    PlayByName(bundle, asset, AudioPlace::Origin, 0, 0, 0, 0);
}
void AudioService::PlayAt(const std::string& bundle, const std::string& asset, float x, float y, float z)
{
    PlayByName(bundle, asset, AudioPlace::Position, x, y, z, 0);
}
void AudioService::PlayAttached(const std::string& bundle, const std::string& asset, int32_t target)
{
    PlayByName(bundle, asset, AudioPlace::Target, 0, 0, 0, target);
}

void AudioService::StopAll()
{
    if (AudioServiceHost::HasInstance())
        AudioServiceHost::Instance()->StopAll();
}
} // namespace VelmoraRuntime
