#include "bridge/AudioService.h"

#include "platform/pal/AudioOutputNotice.h"
#include "platform/pal/PalLog.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmoraios
{
namespace audioservice_detail
{
class SdlAudioService : public AudioService
{
public:
    // Whether SDL's audio starts; nothing of it is kept running for a session with no stream (ALSA's
    // hot-plug thread lists the cards every 5 s): each stream holds it while its device is open.
    bool SetSessionActive(bool) override
    {
        if (!Hold())
            return false;
        pal::LetGoSDLAudio();
        return true;
    }
    bool SetSessionCategory(AudioSessionCategory category) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Category = category;
        return true;
    }

    AudioStreamId StartCapture(CaptureSink sink) override
    {
        if (!Hold())
            return 0;
        auto capture = std::make_shared<Capture>();
        capture->sink = std::move(sink);
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = 8000;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 256;
        want.callback = &SdlAudioService::CaptureCallback;
        want.userdata = capture.get();
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
        if (device == 0)
        {
            pal::Log(pal::LogLevel::kWarning, "AudioService capture: %s", SDL_GetError());
            pal::LetGoSDLAudio();
            return 0;
        }
        capture->device = device;
        SDL_PauseAudioDevice(device, 0);
        std::lock_guard<std::mutex> lock(m_Mutex);
        AudioStreamId id = m_NextId++;
        m_Captures[id] = capture;
        return id;
    }

    void StopCapture(AudioStreamId id) override
    {
        std::shared_ptr<Capture> capture;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            auto it = m_Captures.find(id);
            if (it == m_Captures.end())
                return;
            capture = it->second;
            m_Captures.erase(it);
        }
        // Waits for a running callback to end.
        SDL_CloseAudioDevice(capture->device);
        pal::LetGoSDLAudio();
    }

    AudioStreamId StartPlayback(std::vector<int16_t> samples, int sampleRate, std::function<void()> finished) override
    {
        if (sampleRate <= 0 || !Hold())
            return 0;
        auto playback = std::make_shared<Playback>();
        playback->samples = std::move(samples);
        playback->finished = std::move(finished);
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 256;
        want.callback = &SdlAudioService::PlaybackCallback;
        want.userdata = playback.get();
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0)
        {
            pal::Log(pal::LogLevel::kWarning, "AudioService playback: %s", SDL_GetError());
            pal::LetGoSDLAudio();
            return 0;
        }
        playback->device = device;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            playback->id = m_NextId++;
            playback->owner = this;
            m_Playbacks[playback->id] = playback;
        }
        SDL_PauseAudioDevice(device, 0);
        return playback->id;
    }

    void StopPlayback(AudioStreamId id) override
    {
        std::shared_ptr<Playback> playback = Take(id);
        if (playback)
        {
            SDL_CloseAudioDevice(playback->device);
            pal::LetGoSDLAudio();
        }
    }

private:
    struct Capture
    {
        SDL_AudioDeviceID device = 0;
        CaptureSink sink;
    };
    struct Playback
    {
        AudioStreamId id = 0;
        SDL_AudioDeviceID device = 0;
        SdlAudioService* owner = nullptr;
        std::vector<int16_t> samples;
        size_t position = 0; // audio thread only
        bool ended = false;  // audio thread only
        std::function<void()> finished;
    };

    // One hold of SDL's audio (pal::HoldSDLAudio) per open device, let go once it is closed or did
    // not open.
    static bool Hold()
    {
        if (pal::HoldSDLAudio())
            return true;
        pal::Log(pal::LogLevel::kWarning, "AudioService: %s", SDL_GetError());
        return false;
    }

    std::shared_ptr<Playback> Take(AudioStreamId id)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Playbacks.find(id);
        if (it == m_Playbacks.end())
            return nullptr;
        std::shared_ptr<Playback> playback = it->second;
        m_Playbacks.erase(it);
        return playback;
    }

    static void CaptureCallback(void* userdata, Uint8* stream, int length)
    {
        auto* capture = static_cast<Capture*>(userdata);
        if (capture->sink)
            capture->sink(reinterpret_cast<const int16_t*>(stream), size_t(length) / 2);
    }

    static void PlaybackCallback(void* userdata, Uint8* stream, int length)
    {
        auto* playback = static_cast<Playback*>(userdata);
        size_t wanted = size_t(length) / 2;
        size_t left = playback->samples.size() - playback->position;
        size_t n = wanted < left ? wanted : left;
        SDL_memcpy(stream, playback->samples.data() + playback->position, n * 2);
        SDL_memset(stream + n * 2, 0, size_t(length) - n * 2);
        playback->position += n;
        if (playback->position >= playback->samples.size() && !playback->ended)
        {
            playback->ended = true;
            // The device cannot be closed from its own callback: the end is reported from a
            // thread of its own, which also closes the device.
            SdlAudioService* owner = playback->owner;
            AudioStreamId id = playback->id;
            std::thread([owner, id] {
                std::shared_ptr<Playback> ended = owner->Take(id);
                if (!ended)
                    return; // stopped meanwhile
                SDL_CloseAudioDevice(ended->device);
                pal::LetGoSDLAudio();
                if (ended->finished)
                    ended->finished();
            }).detach();
        }
    }

    std::mutex m_Mutex;
    AudioSessionCategory m_Category = AudioSessionCategory::kAmbient;
    AudioStreamId m_NextId = 1;
    std::map<AudioStreamId, std::shared_ptr<Capture>> m_Captures;
    std::map<AudioStreamId, std::shared_ptr<Playback>> m_Playbacks;
};

std::atomic<AudioService*> g_Service{nullptr};
std::mutex g_TempMutex;
std::string g_TempOverride;
} // namespace audioservice_detail

bool AppendRecorded(std::vector<int16_t>* recorded, const int16_t* samples, size_t count)
{
    size_t room = recorded->size() < kMaxRecordedSamples ? kMaxRecordedSamples - recorded->size() : 0;
    size_t kept = count < room ? count : room;
    if (recorded->capacity() < recorded->size() + kept)
    {
        // Grown by half, never past the bound (doubling would reserve near twice what is kept).
        size_t want = recorded->size() + kept;
        size_t grown = recorded->capacity() + recorded->capacity() / 2;
        recorded->reserve(std::min(kMaxRecordedSamples, std::max(want, grown)));
    }
    recorded->insert(recorded->end(), samples, samples + kept);
    return kept == count;
}

AudioService& GetAudioService()
{
    if (AudioService* service = audioservice_detail::g_Service.load())
        return *service;
    static audioservice_detail::SdlAudioService* sdl = new audioservice_detail::SdlAudioService;
    return *sdl;
}

void SetAudioService(AudioService* service)
{
    audioservice_detail::g_Service.store(service);
}

std::string TemporaryFolder()
{
    {
        std::lock_guard<std::mutex> lock(audioservice_detail::g_TempMutex);
        if (!audioservice_detail::g_TempOverride.empty())
            return audioservice_detail::g_TempOverride;
    }
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/velmoraios-XXXXXX";
        // mkdtemp makes the folder with mode 0700: the recordings are the user's voice.
        if (::mkdtemp(&pattern[0]) == nullptr)
            return std::string();
        return pattern + "/";
    }();
    return folder;
}

void SetTemporaryFolderForTesting(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(audioservice_detail::g_TempMutex);
    audioservice_detail::g_TempOverride = folder;
}
} // namespace velmoraios
