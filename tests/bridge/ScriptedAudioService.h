#pragma once
// An audio service the test drives: captured samples are fed by the test, and a sound ends
// when the test says so, from a thread of its own as a real device would.
#include "bridge/AudioService.h"

#include <map>
#include <mutex>
#include <thread>

namespace bridgetest
{
class ScriptedAudioService : public velmoraios::AudioService
{
public:
    bool categoryFails = false;
    bool captureFails = false;

    ScriptedAudioService() { velmoraios::SetAudioService(this); }
    ~ScriptedAudioService() override { velmoraios::SetAudioService(nullptr); }

    bool SetSessionActive(bool) override { return true; }
    bool SetSessionCategory(velmoraios::AudioSessionCategory c) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (categoryFails)
            return false;
        category = c;
        return true;
    }
    velmoraios::AudioStreamId StartCapture(CaptureSink sink) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (captureFails)
            return 0;
        captures[nextId] = std::move(sink);
        return nextId++;
    }
    void StopCapture(velmoraios::AudioStreamId id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        captures.erase(id);
    }
    velmoraios::AudioStreamId StartPlayback(std::vector<int16_t> samples, int rate,
                                            std::function<void()> finished) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        Sound& s = sounds[nextId];
        s.samples = std::move(samples);
        s.rate = rate;
        s.finished = std::move(finished);
        lastSound = nextId;
        ++started;
        return nextId++;
    }
    void StopPlayback(velmoraios::AudioStreamId id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sounds.erase(id);
    }

    // Feeds samples to every open capture on another thread.
    void Capture(const std::vector<int16_t>& samples)
    {
        std::thread([&] {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& c : captures)
                c.second(samples.data(), samples.size());
        }).join();
    }
    // Plays a sound out: its finished callback runs on another thread (if it is still playing).
    void Finish(velmoraios::AudioStreamId id)
    {
        std::function<void()> finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = sounds.find(id);
            if (it == sounds.end())
                return;
            finished = std::move(it->second.finished);
            sounds.erase(it);
        }
        std::thread([&] { finished(); }).join();
    }
    bool Playing(velmoraios::AudioStreamId id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sounds.count(id) != 0;
    }
    size_t OpenCaptures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captures.size();
    }

    struct Sound
    {
        std::vector<int16_t> samples;
        int rate = 0;
        std::function<void()> finished;
    };
    std::mutex mutex;
    velmoraios::AudioSessionCategory category = velmoraios::AudioSessionCategory::kAmbient;
    std::map<velmoraios::AudioStreamId, CaptureSink> captures;
    std::map<velmoraios::AudioStreamId, Sound> sounds;
    velmoraios::AudioStreamId nextId = 1;
    velmoraios::AudioStreamId lastSound = 0;
    int started = 0;
};

inline std::vector<int16_t> Tone(size_t count)
{
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = int16_t((i % 40 < 20 ? 1 : -1) * 4000 + int(i % 7) * 300);
    return s;
}
} // namespace bridgetest
