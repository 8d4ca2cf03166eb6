// The reference for the kit's layout tests: libswresample's default rematrix of the file's
// layout into stereo, measured by an impulse on each channel.
#include "tests/platform/audiokit/AudioKitSpeakerReference.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>

#include "tests/platform/audiokit/AudioKitTestSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace audiokittest
{
namespace
{
uint64_t SpeakerBit(Speaker speaker)
{
    switch (speaker)
    {
    case FL: return AV_CH_FRONT_LEFT;
    case FR: return AV_CH_FRONT_RIGHT;
    case FC: return AV_CH_FRONT_CENTER;
    case LFE: return AV_CH_LOW_FREQUENCY;
    case BL: return AV_CH_BACK_LEFT;
    case BR: return AV_CH_BACK_RIGHT;
    case BC: return AV_CH_BACK_CENTER;
    case SL: return AV_CH_SIDE_LEFT;
    case SR: return AV_CH_SIDE_RIGHT;
    case Mono: return AV_CH_FRONT_CENTER;
    }
    return 0;
}
} // namespace

std::vector<std::pair<double, double>> ReferenceStereoWeights(const std::vector<Speaker>& speakers)
{
    if (speakers.size() == 1 && speakers[0] == Mono)
        return {{1.0, 1.0}};
    uint64_t mask = 0;
    for (const Speaker s : speakers)
        mask |= SpeakerBit(s);
    AVChannelLayout from = {}, to = {};
    if (av_channel_layout_from_mask(&from, mask) < 0 || av_channel_layout_from_mask(&to, AV_CH_LAYOUT_STEREO) < 0)
        return {};
    const int channels = from.nb_channels;
    std::vector<std::pair<double, double>> weights;
    for (const Speaker s : speakers)
    {
        // An impulse on the speaker's channel (channels in the mask's bit order).
        const int index = std::popcount(mask & (SpeakerBit(s) - 1));
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &to, AV_SAMPLE_FMT_FLT, 48000, &from, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr) < 0 ||
            swr_init(swr) < 0)
        {
            swr_free(&swr);
            return {};
        }
        std::vector<float> in(size_t(channels) * 4, 0.0f), out(64, 0.0f);
        in[size_t(index)] = 1.0f;
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int got = swr_convert(swr, outPlanes, 32, inPlanes, 4);
        swr_free(&swr);
        if (got < 1)
            return {};
        weights.emplace_back(double(out[0]), double(out[1]));
    }
    return weights;
}

std::vector<Speaker> VorbisOrder(int channels)
{
    switch (channels)
    {
    case 1: return {Mono};
    case 2: return {FL, FR};
    case 3: return {FL, FC, FR};
    case 4: return {FL, FR, BL, BR};
    case 5: return {FL, FC, FR, BL, BR};
    case 6: return {FL, FC, FR, BL, BR, LFE};
    case 7: return {FL, FC, FR, SL, SR, BC, LFE};
    default: return {FL, FC, FR, SL, SR, BL, BR, LFE};
    }
}

// The amplitude of the tone at `hz` on one side of 8192 stereo frames from `from`.
double ToneAmplitude(const std::vector<float>& out, int side, size_t from, double hz)
{
    const size_t n = 8192;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 48000.0);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double s0 = double(out[(from + i) * 2 + size_t(side)]) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0)) / double(n);
}

void ExpectSpeakers(FMOD::System* system, FMOD::Sound* sound, const std::vector<Speaker>& speakers)
{
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    const std::vector<float> out = Render(system, 16384);
    const std::vector<std::pair<double, double>> weights = ReferenceStereoWeights(speakers);
    ASSERT_EQ(weights.size(), speakers.size());
    for (size_t c = 0; c < speakers.size(); ++c)
    {
        const double weight[2] = {weights[c].first, weights[c].second};
        for (int side = 0; side < 2; ++side)
        {
            const double heard = ToneAmplitude(out, side, 4096, kToneStep * double(c + 1));
            const double db = 20.0 * std::log10(std::max(heard, 1e-9) / double(kToneLevel));
            if (weight[side] > 0.0)
                EXPECT_NEAR(db, 20.0 * std::log10(weight[side]), 1.0) << "channel " << c << " side " << side;
            else
                EXPECT_LT(db, -40.0) << "channel " << c << " side " << side;
        }
    }
}

} // namespace audiokittest
