#include "platform/pal/MediaAudioOutput.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/pal/AudioOutputNotice.h"
#include "platform/pal/MediaPlayer.h"

namespace pal
{
namespace mediaaudiooutput_detail
{
constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;
constexpr int kBlockFrames = 1024;

struct Outputs
{
    // SDL holds its device's lock around SdlCallback, which takes `mutex` (MediaAudioMixInto): the
    // device is opened paused under `mutex`, and unpaused and closed without it. `deviceMutex`
    // keeps one start or stop of the device at a time (so an unpause never reaches a device a stop
    // has closed); it is taken before `mutex`, never while holding it.
    std::mutex deviceMutex;
    std::mutex mutex;
    std::vector<std::weak_ptr<AVPlayer>> players;
    // What plays: 0 nothing yet, 1 SDL, 2 null, 3 manual.
    std::atomic<int> kind{0};
    SDL_AudioDeviceID device = 0;
    std::thread nullThread;
    std::mutex nullMutex;
    std::condition_variable nullWake;
    bool nullStop = false;

    // `letGo`: SDL's audio is let go with the device (not at the process's exit, which ends it
    // anyway: its hot-plug thread's last round would only hold the exit).
    void StopDevice(bool letGo)
    {
        if (device != 0)
        {
            SDL_CloseAudioDevice(device);
            device = 0;
            if (letGo)
                pal::LetGoSDLAudio();
        }
        if (nullThread.joinable())
        {
            {
                std::lock_guard<std::mutex> lock(nullMutex);
                nullStop = true;
            }
            nullWake.notify_all();
            nullThread.join();
            nullStop = false;
        }
    }
    ~Outputs() { StopDevice(false); }
};

Outputs& GetOutputs()
{
    static Outputs outputs;
    return outputs;
}

std::atomic<uint64_t> g_Blocks{0};

void SdlCallback(void*, Uint8* stream, int length)
{
    float* out = reinterpret_cast<float*>(stream);
    const long frames = long(length) / long(sizeof(float) * kDeviceChannels);
    std::fill(out, out + frames * kDeviceChannels, 0.0f);
    MediaAudioMixInto(out, frames, kDeviceChannels, kDeviceRate);
    g_Blocks.fetch_add(1);
}

void RunNullOutput(Outputs* outputs)
{
    // Renders a block per block's duration and drops it, so that taps and positions move on as
    // with a device.
    std::vector<float> block(size_t(kBlockFrames) * kDeviceChannels);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(kBlockFrames) / kDeviceRate));
    auto deadline = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(outputs->nullMutex);
    while (!outputs->nullStop)
    {
        lock.unlock();
        std::fill(block.begin(), block.end(), 0.0f);
        MediaAudioMixInto(block.data(), kBlockFrames, kDeviceChannels, kDeviceRate);
        g_Blocks.fetch_add(1);
        deadline += period;
        lock.lock();
        outputs->nullWake.wait_until(lock, deadline, [&] { return outputs->nullStop; });
    }
}
} // namespace mediaaudiooutput_detail

void MediaAudioRegisterPlayer(const std::shared_ptr<AVPlayer>& player)
{
    mediaaudiooutput_detail::Outputs& outputs = mediaaudiooutput_detail::GetOutputs();
    std::lock_guard<std::mutex> lock(outputs.mutex);
    outputs.players.erase(std::remove_if(outputs.players.begin(), outputs.players.end(),
                                         [](const std::weak_ptr<AVPlayer>& p) { return p.expired(); }),
                          outputs.players.end());
    outputs.players.push_back(player);
}

void MediaAudioMixInto(float* out, long frames, int channels, double rate)
{
    mediaaudiooutput_detail::Outputs& outputs = mediaaudiooutput_detail::GetOutputs();
    std::vector<std::shared_ptr<AVPlayer>> live;
    {
        std::lock_guard<std::mutex> lock(outputs.mutex);
        for (const std::weak_ptr<AVPlayer>& p : outputs.players)
            if (std::shared_ptr<AVPlayer> player = p.lock())
                live.push_back(std::move(player));
    }
    for (const std::shared_ptr<AVPlayer>& player : live)
        player->RenderAudio(out, frames, channels, rate);
}

void MediaAudioStartOutput()
{
    namespace d = mediaaudiooutput_detail;
    d::Outputs& outputs = d::GetOutputs();
    std::lock_guard<std::mutex> device(outputs.deviceMutex);
    SDL_AudioDeviceID opened = 0;
    {
        std::lock_guard<std::mutex> lock(outputs.mutex);
        if (outputs.kind.load() != 0)
            return;
        pal::QuietenAudioLibraryErrors();
        if (pal::HoldSDLAudio())
        {
            SDL_AudioSpec want = {};
            want.freq = d::kDeviceRate;
            want.format = AUDIO_F32SYS;
            want.channels = Uint8(d::kDeviceChannels);
            want.samples = Uint16(d::kBlockFrames);
            want.callback = &d::SdlCallback;
            SDL_AudioSpec have = {};
            // Opened paused: the callback does not run until the unpause below.
            outputs.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            pal::NoteAudioOutput("movie sound", outputs.device != 0);
            if (outputs.device != 0)
            {
                outputs.kind.store(1);
                opened = outputs.device;
            }
            else
                pal::LetGoSDLAudio(); // held by the device only: none, no driver left running
        }
        if (opened == 0)
        {
            pal::NoteAudioOutput("movie sound", false);
            outputs.kind.store(2);
            outputs.nullThread = std::thread(&d::RunNullOutput, &outputs);
        }
    }
    if (opened != 0)
        SDL_PauseAudioDevice(opened, 0);
}

const char* MediaAudioOutputKind()
{
    switch (mediaaudiooutput_detail::GetOutputs().kind.load())
    {
    case 1:
        return "sdl";
    case 2:
        return "null";
    case 3:
        return "manual";
    default:
        return "";
    }
}

uint64_t MediaAudioOutputBlocks()
{
    return mediaaudiooutput_detail::g_Blocks.load();
}

ManualMediaAudioOutput::ManualMediaAudioOutput(int sampleRate, int channels)
    : m_Rate(sampleRate > 0 ? sampleRate : 44100), m_Channels(channels > 0 ? channels : 2)
{
    mediaaudiooutput_detail::Outputs& outputs = mediaaudiooutput_detail::GetOutputs();
    std::lock_guard<std::mutex> device(outputs.deviceMutex);
    {
        std::lock_guard<std::mutex> lock(outputs.mutex);
        outputs.kind.store(3);
    }
    // Outside the lock: the running output's thread takes it to mix. With the kind set nothing
    // starts another meanwhile.
    outputs.StopDevice(true);
}

ManualMediaAudioOutput::~ManualMediaAudioOutput()
{
    mediaaudiooutput_detail::Outputs& outputs = mediaaudiooutput_detail::GetOutputs();
    std::lock_guard<std::mutex> lock(outputs.mutex);
    // The next player to start opens the device again.
    outputs.kind.store(0);
}

std::vector<float> ManualMediaAudioOutput::Render(long frames)
{
    std::vector<float> out(size_t(std::max(0L, frames)) * size_t(m_Channels), 0.0f);
    MediaAudioMixInto(out.data(), frames, m_Channels, double(m_Rate));
    return out;
}
} // namespace pal
