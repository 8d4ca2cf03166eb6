#pragma once
// Files whose every channel carries a tone of its own, and the check that each is heard on the
// kit's stereo output at the weight the reference decoder's own rematrix (libswresample's
// default, what `ffmpeg -ac 2` applies) gives its speaker in the file's layout.
#include <cstdint>
#include <vector>
#include "platform/audiokit/fmod.h"
#include "tests/support/ReferenceSound.h"

namespace audiokittest
{
// Speakers as a file's channels name them. A mono file is heard whole on both sides (the kit's
// own rule, not the reference's -3 dB).
enum Speaker
{
    FL, FR, FC, LFE, BL, BR, BC, SL, SR, Mono
};
// The layouts Vorbis states by its counts, in its channel order.
std::vector<Speaker> VorbisOrder(int channels);
// Channel k carries a tone of its own, (k + 1) * kToneStep Hz (whole cycles in the 8192 frames
// measured at 48 kHz), at kToneLevel: the reference tables' tones.
using referencesound::kToneLevel;
using referencesound::kToneStep;
using referencesound::Tones;
// The reference's weight of every channel (in `speakers`' order) on the left and right of a
// stereo output.
std::vector<std::pair<double, double>> ReferenceStereoWeights(const std::vector<Speaker>& speakers);
// Plays the sound on the stereo output: every channel's tone heard on each side at its
// reference weight within 1 dB, and 40 dB down where that weight is 0 (gtest expectations).
void ExpectSpeakers(FMOD::System* system, FMOD::Sound* sound, const std::vector<Speaker>& speakers);
} // namespace audiokittest
