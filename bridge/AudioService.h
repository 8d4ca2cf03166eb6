#pragma once
// The bridge's audio adapter (what the audio session, recorder and player of a phone offer):
// session categories, 8 kHz mono 16-bit capture and playback that ends with a callback on
// the audio side's own thread. The real backend is SDL2 audio; tests install a scripted one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmoraios
{
enum class AudioSessionCategory
{
    kAmbient,
    kPlayAndRecord,
};

typedef uint64_t AudioStreamId; // 0 is none

class AudioService
{
public:
    typedef std::function<void(const int16_t* samples, size_t count)> CaptureSink;

    virtual ~AudioService() = default;
    virtual bool SetSessionActive(bool active) = 0;
    virtual bool SetSessionCategory(AudioSessionCategory category) = 0;
    // Mono 16-bit samples at 8000 Hz reach the sink on the audio thread until StopCapture,
    // which returns once the sink is no longer called. 0 when capture cannot start.
    virtual AudioStreamId StartCapture(CaptureSink sink) = 0;
    virtual void StopCapture(AudioStreamId capture) = 0;
    // Plays mono 16-bit samples; finished runs once, off the caller's thread, when the sound
    // has played out. 0 when playback cannot start.
    virtual AudioStreamId StartPlayback(std::vector<int16_t> samples, int sampleRate, std::function<void()> finished) = 0;
    // Ends a sound early; its finished callback does not run afterwards.
    virtual void StopPlayback(AudioStreamId playback) = 0;
};

// The most a recording keeps: five minutes at 8000 Hz (a voice message is seconds long; a capture
// left running keeps its start, not every hour it runs on).
constexpr size_t kMaxRecordedSamples = size_t(8000) * 60 * 5;
// Appends what the microphone gave, up to kMaxRecordedSamples in all; false once samples were
// dropped at the bound.
bool AppendRecorded(std::vector<int16_t>* recorded, const int16_t* samples, size_t count);

AudioService& GetAudioService();
// Null restores the SDL2 backend. The caller keeps ownership.
void SetAudioService(AudioService* service);

// The process's private temporary folder (mode 0700, made once), ending with '/'; empty when it
// cannot be made.
std::string TemporaryFolder();
// Tests: another folder (ending with '/'); empty restores the private one.
void SetTemporaryFolderForTesting(const std::string& folder);
} // namespace velmoraios
