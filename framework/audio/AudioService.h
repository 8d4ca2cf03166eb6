#pragma once
// The entry point for playing audio items: a static facade over one host that owns the pool of
// sources (under one game object kept across scene loads) and the ordered list of live
// playbacks, updated every frame. Every refusal returns the shared null playback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "framework/audio/AudioPlayback.h"

namespace VelmoraRuntime
{
class AudioServiceHost
{
public:
    static constexpr const char* kName = "AudioServiceHost";
    static constexpr const char* kPoolRootName = "AudioSourcePool";

    // The one instance, made on first use (null only while the engine calls cannot make it).
    static AudioServiceHost* Instance();
    static bool HasInstance();
    // The host's game object was destroyed: stop everything and clear the instance.
    static void DestroyInstance();

    void Update();
    void StopAll();
    void Add(AudioPlaybackPtr playback) { m_Live.push_back(std::move(playback)); }
    AudioSourcePool& Pool() { return *m_Pool; }
    const std::vector<AudioPlaybackPtr>& Live() const { return m_Live; }
    int32_t GameObject() const { return m_GameObject; }

    AudioServiceHost();
    ~AudioServiceHost();

private:
    int32_t m_GameObject = 0;
    std::unique_ptr<AudioSourcePool> m_Pool;
    std::vector<AudioPlaybackPtr> m_Live;
};

// Loads an item by bundle and asset name and calls back with it (null and an error text on
// failure). Null: there is no asset loader, and every by-name play logs the load error.
struct AudioItemLoader
{
    typedef std::function<void(AudioItem* item, const std::string& error)> Done;
    void (*load)(const std::string& bundle, const std::string& asset, Done done) = nullptr;
};
void SetAudioItemLoader(const AudioItemLoader& loader);
const AudioItemLoader& GetAudioItemLoader();

class AudioService
{
public:
    static constexpr const char* kLogChannel = "AudioService";

    static AudioPlaybackPtr Play(AudioItem* item);
    static AudioPlaybackPtr PlayAt(AudioItem* item);
    static AudioPlaybackPtr PlayAt(AudioItem* item, float x, float y, float z);
    static AudioPlaybackPtr PlayAttached(AudioItem* item, int32_t target);
    static void Play(const std::string& bundle, const std::string& asset);
    static void PlayAt(const std::string& bundle, const std::string& asset, float x, float y, float z);
    static void PlayAttached(const std::string& bundle, const std::string& asset, int32_t target);
    static void StopAll();
};
} // namespace VelmoraRuntime
