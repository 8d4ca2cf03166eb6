#pragma once
// Fixtures for the audio kit tests: WAV bytes made in memory, Ogg and MP3 bytes encoded at
// test time, and a system on the non-real-time output.
#include <cstdint>
#include <string>
#include <vector>
#include "platform/audiokit/fmod.h"

namespace audiokittest
{
std::vector<float> Sine(int frames, int rate, float frequency, float amplitude);
// 16-bit PCM (or float when `asFloat`) WAV of the interleaved samples.
std::vector<uint8_t> MakeWav(const std::vector<float>& samples, int channels, int rate, bool asFloat);
// A float WAV of WAVE_FORMAT_EXTENSIBLE stating the speakers `mask` for its channels.
std::vector<uint8_t> MakeExtensibleWav(const std::vector<float>& samples, int channels, int rate, uint32_t mask);
// `serial`: the logical stream's number (links of a chained file differ in theirs).
std::vector<uint8_t> EncodeOgg(const std::vector<float>& samples, int channels, int rate, int serial = 1);
// An Ogg stream of the given packets (the first two on pages of their own, as codecs lay out
// their headers), made with libogg.
std::vector<uint8_t> OggOfPackets(const std::vector<std::vector<uint8_t>>& packets);
std::vector<uint8_t> EncodeMp3(const std::vector<float>& samples, int channels, int rate);
// A long Ogg Vorbis clip of silence in few bytes, as a hostile file makes one: a short silence is
// encoded, then one of its middle audio packets repeated `packets` times; `frames` its length.
std::vector<uint8_t> RepeatedSilence(int channels, int rate, size_t packets, uint64_t* frames);

// The decoder's warnings while it lives (the kit's one handler: one collector at a time).
class DecodeWarningLines
{
public:
    DecodeWarningLines();
    ~DecodeWarningLines();
    DecodeWarningLines(const DecodeWarningLines&) = delete;
    DecodeWarningLines& operator=(const DecodeWarningLines&) = delete;
    const std::vector<std::string>& Lines() const;
};

// A system on the non-real-time output at 48000 Hz, stereo.
FMOD::System* CreateManualSystem(int maxChannels = 64);
FMOD::Sound* SoundFromBytes(FMOD::System* system, const std::vector<uint8_t>& bytes, FMOD_MODE mode);
std::vector<float> Render(FMOD::System* system, unsigned int frames);
} // namespace audiokittest
