#pragma once
// The media stand-in's audio output: one audio thread mixes the audible tracks of every playing
// player (each track's processing tap run first, then its mix volume) into the device. The device
// is SDL2's default output, opened when a player first plays; without one the samples go to a
// null output paced by the monotonic clock. A test installs a manual output instead and renders
// on its own thread, which then is the audio thread.
#include <cstdint>
#include <memory>
#include <vector>

namespace pal
{
class AVPlayer;

// Adds every playing player's tracks into `out` (interleaved, `channels` per frame, `rate` Hz).
void MediaAudioMixInto(float* out, long frames, int channels, double rate);
// A player made: mixed from now on while it lives.
void MediaAudioRegisterPlayer(const std::shared_ptr<AVPlayer>& player);
// A player started: the device (or the null output) runs from now on, unless a manual output is
// installed.
void MediaAudioStartOutput();
// "sdl", "null", "manual" or "" (nothing started yet).
const char* MediaAudioOutputKind();
// Blocks the device or the null output has mixed since the process began (a manual output's
// renders not counted): a test waits on it for the output's thread to have run.
uint64_t MediaAudioOutputBlocks();

class ManualMediaAudioOutput
{
public:
    // Installed as the output while it exists (the device or null output, if running, stops).
    ManualMediaAudioOutput(int sampleRate, int channels);
    ~ManualMediaAudioOutput();
    ManualMediaAudioOutput(const ManualMediaAudioOutput&) = delete;
    ManualMediaAudioOutput& operator=(const ManualMediaAudioOutput&) = delete;
    // The next `frames` frames of the mix, interleaved.
    std::vector<float> Render(long frames);
    int SampleRate() const { return m_Rate; }
    int Channels() const { return m_Channels; }

private:
    int m_Rate;
    int m_Channels;
};
} // namespace pal
