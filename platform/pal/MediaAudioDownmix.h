#pragma once
// The one channel mix between speaker layouts that every audio path of the tree uses (the media
// player's output, the engine's video feeds, the audio kit's fixed-layout units): the weights a
// reference decoder's default rematrix gives (centre and surrounds at -3 dB on a stereo pair, a
// back centre at -6 dB on each side, the low-frequency channel left out), with no rescaling, as
// that decoder does for float output; an integer output would rescale so that no row exceeds
// full scale, and a float mix leaves the headroom to the output.
#include <cstdint>

namespace pal
{
// Speaker positions as bits of a layout mask, with the values containers and decoders state
// them in. A layout's channels come in the order of its bits: channel k is its k-th set bit.
enum MediaSpeaker : uint64_t
{
    kSpeakerFrontLeft = 1ull << 0,
    kSpeakerFrontRight = 1ull << 1,
    kSpeakerFrontCentre = 1ull << 2,
    kSpeakerLowFrequency = 1ull << 3,
    kSpeakerBackLeft = 1ull << 4,
    kSpeakerBackRight = 1ull << 5,
    kSpeakerFrontLeftOfCentre = 1ull << 6,
    kSpeakerFrontRightOfCentre = 1ull << 7,
    kSpeakerBackCentre = 1ull << 8,
    kSpeakerSideLeft = 1ull << 9,
    kSpeakerSideRight = 1ull << 10,
};

constexpr uint64_t kLayoutMono = kSpeakerFrontCentre;
constexpr uint64_t kLayoutStereo = kSpeakerFrontLeft | kSpeakerFrontRight;
constexpr uint64_t kLayout2Point1 = kLayoutStereo | kSpeakerLowFrequency;
constexpr uint64_t kLayoutSurround = kLayoutStereo | kSpeakerFrontCentre;
constexpr uint64_t kLayoutQuad = kLayoutStereo | kSpeakerBackLeft | kSpeakerBackRight;
constexpr uint64_t kLayout5Point0 = kLayoutQuad | kSpeakerFrontCentre;
constexpr uint64_t kLayout5Point1 = kLayout5Point0 | kSpeakerLowFrequency;
constexpr uint64_t kLayout6Point0 = kLayoutSurround | kSpeakerBackCentre | kSpeakerSideLeft | kSpeakerSideRight;
constexpr uint64_t kLayout6Point1 = kLayout6Point0 | kSpeakerLowFrequency;
constexpr uint64_t kLayout7Point1 = kLayout5Point1 | kSpeakerSideLeft | kSpeakerSideRight;

// The layout a stream of `channels` states by its count alone: Vorbis's fixed orders and the
// audio kit's speaker modes (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1); 0 for other counts.
uint64_t MediaDefaultSpeakerLayout(uint32_t channels);

// For each channel of the layout Vorbis states by its count (MediaDefaultSpeakerLayout's), in the
// order of the layout's bits, the Vorbis channel that feeds it (Vorbis orders 3 channels L, C, R;
// 5 FL, C, FR, BL, BR; 6 the same and LFE; 7 FL, C, FR, SL, SR, BC, LFE; 8 FL, C, FR, SL, SR, BL,
// BR, LFE). Null where both orders agree (1, 2 and 4 channels) or Vorbis states no layout (more
// than 8): every Vorbis decoder of the tree reorders through this one table.
const uint8_t* MediaVorbisChannelOrder(uint32_t channels);

// `layout` when it names `channels` speakers, else the count's own layout (a stream whose mask
// is absent or does not match its count). A single channel of any position is mono.
uint64_t MediaEffectiveSpeakerLayout(uint64_t layout, uint32_t channels);

// The weight of every input channel on every output channel: `matrix[o * inChannels + i]`, for
// the channels of `inLayout` and `outLayout` in their bit order (both as given, non-zero).
// Speakers that the output has keep their samples; the others are folded in as the reference
// does (centre to a stereo pair, surrounds and back centre to the nearest pair present,
// left/right of centre to the fronts). Channels neither rule places stay unheard.
void MediaDownmixMatrix(uint64_t inLayout, uint64_t outLayout, float* matrix);

// Interleaved frames of `inChannels` into `outChannels` (layouts as MediaEffectiveSpeakerLayout
// reads them). Counts without a layout on either side map channel k to channel k.
void MediaMixFrames(const float* in, uint32_t inChannels, uint64_t inLayout, float* out, uint32_t outChannels,
                    uint64_t outLayout, uint32_t frames);
} // namespace pal
