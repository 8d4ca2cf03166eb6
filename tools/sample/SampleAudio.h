#pragma once
// The sample project's audio: the audio settings, and the first scene's sound: a listener on
// the main camera, a looping 3D tone (a WAV clip) played on awake by the "Sample Speaker" (through
// a low-pass filter that closes with distance, inside a reverb zone of its own), and
// a chime (an Ogg Vorbis clip, streamed) that the sample's main script plays as a one-shot.
#include <cstdint>
#include <string>
#include <vector>
class Object;
class SerializedFileWriter;
namespace samplecontent
{
class MadeObjects;

// Fills the audio manager of the managers file: the defaults a shipped project keeps (stereo,
// the driver's rate and block length, 512 virtual and 32 real voices, audio on).
void FillSampleAudioSettings(Object& manager);

// The clips' encoded data, beside the scene files.
constexpr const char* kSampleAudioResourceFile = "sampleaudio.sounddata";
// Local identifiers of the audio objects in the first scene.
constexpr long long kMainCameraListenerLocalID = 53;
constexpr long long kSampleToneClipLocalID = 60;
constexpr long long kSampleChimeClipLocalID = 61;
constexpr long long kSpeakerObjectLocalID = 62;
constexpr long long kSpeakerTransformLocalID = 63;
constexpr long long kSpeakerSourceLocalID = 64;
constexpr long long kChimeObjectLocalID = 65;
constexpr long long kChimeTransformLocalID = 66;
constexpr long long kChimeSourceLocalID = 67;
// The speaker's low-pass filter (closing with distance) and the reverb zone around it, written
// after every other object of the scene (the writer takes ascending local ids).
constexpr long long kSpeakerLowPassLocalID = 2000;
constexpr long long kSpeakerReverbZoneLocalID = 2001;
// The sample mixer (written after the speaker's effects): groups Master, Music (the speaker) and
// SFX (the chime's holder), a send on Music keying a duck on SFX, the snapshots "Normal" and
// "Quiet" (Music 12 dB down) and the exposed parameter "MusicVolume" (Music's volume).
constexpr long long kSampleMixerLocalID = 2010;
constexpr long long kSampleMixerMasterLocalID = 2011;
constexpr long long kSampleMixerMusicLocalID = 2012;
constexpr long long kSampleMixerSfxLocalID = 2013;
constexpr long long kSampleMixerNormalLocalID = 2014;
constexpr long long kSampleMixerQuietLocalID = 2015;
// The tone: 440 Hz, one second at 22050 Hz, so the loop is seamless.
constexpr int kSampleToneRate = 22050;
constexpr float kSampleToneFrequency = 440.0f;

// Mono 16-bit PCM of `samples` (clamped to [-1, 1]) in a RIFF WAVE container.
std::vector<uint8_t> EncodeSampleWav(const std::vector<float>& samples, int rate);

// Writes the clips' resource file into the data folder and adds the listener (to the camera
// made before), the clips and the two sources to the scene. False when a class is missing or
// the file cannot be written.
bool AddSampleAudio(MadeObjects& level, SerializedFileWriter& writer, const std::string& dataFolder);
// Adds the speaker's low-pass filter and reverb zone (after the rest of the scene).
bool AddSampleAudioEffects(MadeObjects& level, SerializedFileWriter& writer);
// Adds the sample mixer with its groups and snapshots (after the speaker's effects).
bool AddSampleAudioMixer(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
