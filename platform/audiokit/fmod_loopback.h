#pragma once
// What the audio kit offers beyond its own calls: the decoder entry point (the fuzz target and
// the tests call it) and a replaceable output-driver list, so that tests can run device
// selection and output fallbacks without a sound device.
#include <cstddef>
#include <cstdint>
#include "platform/audiokit/fmod.h"

namespace FMOD
{
// Decoded PCM, interleaved, in `format` (PCM8 unsigned, PCM16/24/32 signed little-endian, or
// float). `data` is allocated with the kit's sample-data allocator; FreeDecodedSound frees it.
struct DecodedSound
{
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int channels = 0;
    int bits = 0;
    int frequency = 0;
    unsigned int frames = 0;
    void* data = nullptr;
    size_t bytes = 0;
    // The speakers the file states for its channels (a WAV's WAVE_FORMAT_EXTENSIBLE mask, in the
    // mask's bit order); 0: the layout of the count.
    uint64_t channelMask = 0;
};
// WAV, Ogg Vorbis and MP3 from memory. `hint` picks the decoder (UNKNOWN: by signature).
// Truncated or inconsistent data and decoder errors give 19 (unreadable) or 25 (format);
// zero or more than 8 channels, or a zero rate, give 37.
FMOD_RESULT DecodeSoundData(const void* bytes, size_t size, FMOD_SOUND_TYPE hint, DecodedSound& out);
// The same, the decoded bytes bounded by the caller's budget as well as by the kit's cap of 64 Mi
// samples: past it 43 (memory) with a message, before any decoding when the data states its
// length. The samples are written into their final block once: data that states no length (MP3),
// or understates it or overstates it by half (Vorbis), is counted by a first pass and decoded again
// into a block of its size, so what a decode holds is at most its budget.
// A refusal past the budget or the cap writes the bytes refused to `refusedBytes` when it is set
// (what the data states, else what the decode had reached).
constexpr size_t kDefaultDecodeBudget = (size_t(1) << 26) * sizeof(float);
FMOD_RESULT DecodeSoundData(const void* bytes, size_t size, FMOD_SOUND_TYPE hint, DecodedSound& out,
                            size_t budgetBytes, size_t* refusedBytes = nullptr);
void FreeDecodedSound(DecodedSound& sound);
// The type DecodeSoundData would decode the bytes as (by signature, else the hint).
FMOD_SOUND_TYPE SniffSoundType(const void* bytes, size_t size, FMOD_SOUND_TYPE hint);
// Data that plays although it is not what it announces (a WAV data size past the end of the
// file: the whole frames present play; bytes before an MPEG file's first frame: skipped) is
// reported to this handler, from the thread that decodes. Null (the default): not reported.
typedef void (*DecodeWarningHandler)(const char* message);
void SetDecodeWarningHandler(DecodeWarningHandler handler);

// The output drivers the kit reports. By default, SDL's playback devices. A test list replaces
// them: `count` drivers named "name" with the given identifiers; `failSetDriver` makes
// setDriver answer that result (0: succeed); `refusedRate` makes setSoftwareFormat answer 37
// for that rate (0: none).
struct TestDriver
{
    char name[64];
    FMOD_GUID guid;
    FMOD_SPEAKERMODE speakerMode;
};
void SetTestDrivers(const TestDriver* drivers, int count);
void SetTestDriverFailures(FMOD_RESULT failSetDriver, int refusedRate);
// Back to SDL's devices and no failures.
void ClearTestDrivers();
// Forces the output type every System::init uses (e.g. FMOD_OUTPUTTYPE_NOSOUND_NRT in tests);
// -1 restores the system's own choice.
void SetForcedOutputType(int outputType);
// Makes the unit silent while inactive, its inputs not pulled: a suspended sub-mix whose
// head it is costs nothing. Other units pass their input through while inactive.
FMOD_RESULT SetDSPInactiveSilences(DSP* dsp, bool silences);
// Holds the system's lock from construction to destruction, so the kit's calls on that system
// from this thread take no lock of their own in between: an engine-side operation of many calls
// locks once, and the mix never runs between its calls. Scopes nest; a null system holds
// nothing. Within one, make no call that waits for another kit thread (releasing a sound still
// loading, switching the driver, closing or releasing the system) or starts the output device
// (System::init on SDL's device, which SDL locks around the callback that takes the lock): that
// thread could not take the lock. The kit keeps the rule: such a call made while the thread holds the lock more often
// than the call lets go while it waits (releasing a sound lets go of one scope's hold) reports
// and returns FMOD_ERR_NOTREADY without waiting.
class SystemCallScope
{
public:
    explicit SystemCallScope(System* system);
    ~SystemCallScope();
    SystemCallScope(const SystemCallScope&) = delete;
    SystemCallScope& operator=(const SystemCallScope&) = delete;

private:
    System* m_Held;
    System* m_Previous;
};
// Told the call of each refused wait (see SystemCallScope); null: a line on stderr and, in debug
// builds, an abort.
typedef void (*CallScopeReport)(const char* call);
void SetCallScopeReport(CallScopeReport report);
// Told each call the kit makes on a system's SDL output device ("open", "unpause", "close") and
// each read of the device list by System::update and the driver calls ("list"), with the calling
// thread's holds of that system's lock at the call (a test seam; null: not told). SDL holds the
// device's own lock around the device's callback, which takes the system's lock, and reads its
// device list under a lock it holds while it stops a device that went away: the device is
// unpaused and closed, and the list read, only while the lock is not held (the device opened
// paused under it).
typedef void (*OutputDeviceCallObserver)(const char* call, int holds);
void SetOutputDeviceCallObserver(OutputDeviceCallObserver observer);
// Shown each block a system renders into its SDL output device, as the device gets it, on SDL's
// audio thread holding that system's lock (a test seam: what the device plays; null: not shown).
typedef void (*OutputDeviceBlockObserver)(System* system, const float* samples, unsigned int frames, int channels);
void SetOutputDeviceBlockObserver(OutputDeviceBlockObserver observer);
// Asks the system callback for a device-list change at the next System::update.
void SignalDeviceListChanged();
// The voice slots the system's ranking of real and virtual voices and its search for a free
// channel have looked at so far (a test seam: how their cost grows with the voices played).
uint64_t VoiceSlotVisits(System* system);
} // namespace FMOD
