#include "platform/pal/MediaAudioDownmix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pal
{
namespace mediadownmix_detail
{
constexpr int kFL = 0, kFR = 1, kFC = 2, kLFE = 3, kBL = 4, kBR = 5, kFLC = 6, kFRC = 7, kBC = 8, kSL = 9, kSR = 10;
// The reference's default levels: centre and surrounds at -3 dB, the low-frequency channel off.
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kCentreLevel = kSqrtHalf;
constexpr double kSurroundLevel = kSqrtHalf;
constexpr double kLowFrequencyLevel = 0.0;
// Layouts and channels beyond these speakers only ever map to themselves.
constexpr int kNamed = 11;

inline bool Has(uint64_t layout, int speaker)
{
    return (layout >> speaker) & 1u;
}
} // namespace mediadownmix_detail

uint64_t MediaDefaultSpeakerLayout(uint32_t channels)
{
    switch (channels)
    {
    case 1: return kLayoutMono;
    case 2: return kLayoutStereo;
    case 3: return kLayoutSurround;
    case 4: return kLayoutQuad;
    case 5: return kLayout5Point0;
    case 6: return kLayout5Point1;
    case 7: return kLayout6Point1;
    case 8: return kLayout7Point1;
    default: return 0;
    }
}

const uint8_t* MediaVorbisChannelOrder(uint32_t channels)
{
    static const uint8_t kThree[3] = {0, 2, 1};                // L, C, R
    static const uint8_t kFive[5] = {0, 2, 1, 3, 4};           // FL, C, FR, BL, BR
    static const uint8_t kSix[6] = {0, 2, 1, 5, 3, 4};         // FL, C, FR, BL, BR, LFE
    static const uint8_t kSeven[7] = {0, 2, 1, 6, 5, 3, 4};    // FL, C, FR, SL, SR, BC, LFE
    static const uint8_t kEight[8] = {0, 2, 1, 7, 5, 6, 3, 4}; // FL, C, FR, SL, SR, BL, BR, LFE
    switch (channels)
    {
    case 3: return kThree;
    case 5: return kFive;
    case 6: return kSix;
    case 7: return kSeven;
    case 8: return kEight;
    default: return nullptr;
    }
}

uint64_t MediaEffectiveSpeakerLayout(uint64_t layout, uint32_t channels)
{
    if (channels == 1)
        return kLayoutMono;
    if (layout != 0 && uint32_t(std::popcount(layout)) == channels)
        return layout;
    return MediaDefaultSpeakerLayout(channels);
}

void MediaDownmixMatrix(uint64_t inLayout, uint64_t outLayout, float* matrix)
{
    using namespace mediadownmix_detail;
    // Speaker by speaker first (rows are outputs), then packed to the layouts' channels.
    double m[kNamed][kNamed] = {};
    for (int s = 0; s < kNamed; ++s)
        if (Has(inLayout, s) && Has(outLayout, s))
            m[s][s] = 1.0;
    const uint64_t unplaced = inLayout & ~outLayout;
    const bool outPair = Has(outLayout, kFL) && Has(outLayout, kFR);
    if (Has(unplaced, kFC) && outPair)
    {
        const double level = (inLayout & kLayoutStereo) != 0 ? kCentreLevel : kSqrtHalf;
        m[kFL][kFC] += level;
        m[kFR][kFC] += level;
    }
    if ((unplaced & kLayoutStereo) != 0 && Has(outLayout, kFC))
    {
        m[kFC][kFL] += kSqrtHalf;
        m[kFC][kFR] += kSqrtHalf;
        if (Has(inLayout, kFC))
            m[kFC][kFC] = kCentreLevel * std::sqrt(2.0);
    }
    if (Has(unplaced, kBC))
    {
        if (Has(outLayout, kBL))
            m[kBL][kBC] += kSqrtHalf, m[kBR][kBC] += kSqrtHalf;
        else if (Has(outLayout, kSL))
            m[kSL][kBC] += kSqrtHalf, m[kSR][kBC] += kSqrtHalf;
        else if (Has(outLayout, kFL))
            m[kFL][kBC] += kSurroundLevel * kSqrtHalf, m[kFR][kBC] += kSurroundLevel * kSqrtHalf;
        else if (Has(outLayout, kFC))
            m[kFC][kBC] += kSurroundLevel * kSqrtHalf;
    }
    if (Has(unplaced, kBL))
    {
        if (Has(outLayout, kBC))
            m[kBC][kBL] += kSqrtHalf, m[kBC][kBR] += kSqrtHalf;
        else if (Has(outLayout, kSL))
        {
            const double level = Has(inLayout, kSL) ? kSqrtHalf : 1.0;
            m[kSL][kBL] += level, m[kSR][kBR] += level;
        }
        else if (Has(outLayout, kFL))
            m[kFL][kBL] += kSurroundLevel, m[kFR][kBR] += kSurroundLevel;
        else if (Has(outLayout, kFC))
            m[kFC][kBL] += kSurroundLevel * kSqrtHalf, m[kFC][kBR] += kSurroundLevel * kSqrtHalf;
    }
    if (Has(unplaced, kSL))
    {
        if (Has(outLayout, kBL))
        {
            const double level = Has(inLayout, kBL) ? kSqrtHalf : 1.0;
            m[kBL][kSL] += level, m[kBR][kSR] += level;
        }
        else if (Has(outLayout, kBC))
            m[kBC][kSL] += kSqrtHalf, m[kBC][kSR] += kSqrtHalf;
        else if (Has(outLayout, kFL))
            m[kFL][kSL] += kSurroundLevel, m[kFR][kSR] += kSurroundLevel;
        else if (Has(outLayout, kFC))
            m[kFC][kSL] += kSurroundLevel * kSqrtHalf, m[kFC][kSR] += kSurroundLevel * kSqrtHalf;
    }
    if (Has(unplaced, kFLC))
    {
        if (Has(outLayout, kFL))
            m[kFL][kFLC] += 1.0, m[kFR][kFRC] += 1.0;
        else if (Has(outLayout, kFC))
            m[kFC][kFLC] += kSqrtHalf, m[kFC][kFRC] += kSqrtHalf;
    }
    if (Has(unplaced, kLFE))
    {
        if (Has(outLayout, kFC))
            m[kFC][kLFE] += kLowFrequencyLevel;
        else if (Has(outLayout, kFL))
            m[kFL][kLFE] += kLowFrequencyLevel * kSqrtHalf, m[kFR][kLFE] += kLowFrequencyLevel * kSqrtHalf;
    }
    const int inCount = std::popcount(inLayout);
    int o = 0;
    for (int so = 0; so < 64; ++so)
    {
        if (!Has(outLayout, so))
            continue;
        int i = 0;
        for (int si = 0; si < 64; ++si)
        {
            if (!Has(inLayout, si))
                continue;
            const double w = so < kNamed && si < kNamed ? m[so][si] : (so == si ? 1.0 : 0.0);
            matrix[size_t(o) * size_t(inCount) + size_t(i)] = float(w);
            ++i;
        }
        ++o;
    }
}

void MediaMixFrames(const float* in, uint32_t inChannels, uint64_t inLayout, float* out, uint32_t outChannels,
                    uint64_t outLayout, uint32_t frames)
{
    if (in == nullptr || out == nullptr || inChannels == 0 || outChannels == 0)
        return;
    const uint64_t from = MediaEffectiveSpeakerLayout(inLayout, inChannels);
    const uint64_t to = MediaEffectiveSpeakerLayout(outLayout, outChannels);
    if (from == 0 || to == 0 || inChannels > 64 || outChannels > 64)
    {
        for (size_t f = 0; f < frames; ++f)
            for (uint32_t o = 0; o < outChannels; ++o)
                out[f * outChannels + o] = o < inChannels ? in[f * inChannels + o] : 0.0f;
        return;
    }
    float matrix[64 * 64];
    MediaDownmixMatrix(from, to, matrix);
    for (size_t f = 0; f < frames; ++f)
    {
        const float* source = in + f * inChannels;
        float* target = out + f * outChannels;
        for (uint32_t o = 0; o < outChannels; ++o)
        {
            const float* row = matrix + size_t(o) * inChannels;
            float sum = 0.0f;
            for (uint32_t i = 0; i < inChannels; ++i)
                sum += row[i] * source[i];
            target[o] = sum;
        }
    }
}
} // namespace pal
