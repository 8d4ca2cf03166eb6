#pragma once
// Voice recording to "record.caf" (8 kHz mono 16-bit linear PCM) and its AMR-NB conversion
// "record.arm", both in the private temporary folder; and playback of AMR-NB files with a
// completion callback.
#include "bridge/AudioService.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmoraios
{
// Writes a CAF file ("desc", "free", "data") of 8 kHz mono 16-bit little-endian samples.
std::string MakeCafFile(const std::vector<int16_t>& samples);

class AudioRecorder
{
public:
    static bool start();
    // The AMR file's path, or the empty text.
    static std::string stop();
    static bool isRecordingForTesting();
    // At the client's end: the capture stopped and what it holds written to record.caf (no
    // conversion), the recorder released while the audio service still stands.
    static void endForExit();
    // Tests: starts allowed again after an end.
    static void ResetEndForTesting();
};

class AudioPlayer
{
public:
    static AudioPlayer& getAudioPlayer();

    bool play(const std::string& path, std::function<void()> complete);
    void stop();
    // At the client's end: the sound stopped, its completion dropped uncalled (the game is gone).
    void endForExit();
    void ResetEndForTesting();

    // The platform player's delegate events.
    void audioPlayerDidFinishPlaying(AudioStreamId player, bool successfully);
    void audioPlayerDecodeErrorDidOccur(AudioStreamId player, const char* error);

private:
    std::mutex m_Mutex;
    AudioStreamId m_AvAudioPlayer = 0;
    std::function<void()> m_CompleteCallback;
    bool m_Ended = false; // after the client's end nothing plays
};
} // namespace velmoraios
