// The platform's one channel mix against the reference decoder's own: libswresample's default
// rematrix (what `-ac 2` applies) run on the same frames in the test, float in and float out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/pal/MediaAudio.h"
#include "platform/pal/MediaAudioDownmix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace mediaaudiodownmixtests
{
// The reference's mix of interleaved `in` (layout `from`) into `to`, at one rate (no resampling).
std::vector<float> ReferenceMix(const std::vector<float>& in, AVChannelLayout from, AVChannelLayout to, int frames)
{
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &to, AV_SAMPLE_FMT_FLT, 48000, &from, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr) < 0 ||
        swr_init(swr) < 0)
    {
        swr_free(&swr);
        return {};
    }
    std::vector<float> out(size_t(frames) * size_t(to.nb_channels) + 64, 0.0f);
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(swr, outPlanes, frames + 16, inPlanes, frames);
    swr_free(&swr);
    out.resize(size_t(std::max(got, 0)) * size_t(to.nb_channels));
    return out;
}

// Noise of a different level on every channel, so that a channel mixed at the wrong weight, to
// the wrong side or not at all shows.
std::vector<float> Noise(int channels, int frames)
{
    std::mt19937 random(uint32_t(channels) * 7919u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> v(size_t(channels) * size_t(frames));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = unit(random) * (0.2f + 0.1f * float(i % size_t(channels)));
    return v;
}

struct LayoutRow
{
    const char* name; // the reference's name for it
    uint64_t mask;    // ours
};
const LayoutRow kLayouts[] = {
    {"mono", pal::kLayoutMono},       {"stereo", pal::kLayoutStereo}, {"2.1", pal::kLayout2Point1},
    {"3.0", pal::kLayoutSurround},    {"quad", pal::kLayoutQuad},     {"5.0", pal::kLayout5Point0},
    {"5.1", pal::kLayout5Point1},     {"6.0", pal::kLayout6Point0},   {"6.1", pal::kLayout6Point1},
    {"7.1", pal::kLayout7Point1},
    // Side pairs where the table above has back ones, and a pair beside the centre.
    {"5.1(side)", pal::kLayoutSurround | pal::kSpeakerLowFrequency | pal::kSpeakerSideLeft | pal::kSpeakerSideRight},
    {"7.1(wide)", pal::kLayout5Point1 | pal::kSpeakerFrontLeftOfCentre | pal::kSpeakerFrontRightOfCentre},
};

// Within float rounding of a sum of up to eight products (the reference sums in its own order,
// with SIMD where it has it).
constexpr float kTolerance = 1e-5f;

TEST(MediaAudioDownmix, EveryLayoutMixesAsTheReferenceDoesIntoStereoMonoQuadAnd51)
{
    const int frames = 512;
    const LayoutRow outputs[] = {{"stereo", pal::kLayoutStereo},
                                 {"mono", pal::kLayoutMono},
                                 {"quad", pal::kLayoutQuad},
                                 {"5.1", pal::kLayout5Point1}};
    for (const LayoutRow& row : kLayouts)
    {
        AVChannelLayout from;
        ASSERT_EQ(av_channel_layout_from_string(&from, row.name), 0) << row.name;
        // Our bits are the container's: the same mask names the same speakers in the same order.
        ASSERT_EQ(from.order, AV_CHANNEL_ORDER_NATIVE) << row.name;
        EXPECT_EQ(from.u.mask, row.mask) << row.name;
        const int channels = from.nb_channels;
        const std::vector<float> in = Noise(channels, frames);
        for (const LayoutRow& output : outputs)
        {
            SCOPED_TRACE(std::string(row.name) + " into " + output.name);
            AVChannelLayout to;
            ASSERT_EQ(av_channel_layout_from_string(&to, output.name), 0);
            const std::vector<float> expected = ReferenceMix(in, from, to, frames);
            ASSERT_EQ(expected.size(), size_t(frames) * size_t(to.nb_channels));
            std::vector<float> ours(expected.size(), 9.0f);
            pal::MediaMixFrames(in.data(), uint32_t(channels), row.mask, ours.data(), uint32_t(to.nb_channels),
                                output.mask, uint32_t(frames));
            int wrong = 0;
            for (size_t i = 0; i < ours.size() && wrong < 4; ++i)
                if (!(std::fabs(ours[i] - expected[i]) <= kTolerance))
                {
                    ADD_FAILURE() << "sample " << i << " (channel " << i % size_t(to.nb_channels) << "): " << ours[i]
                                  << ", the reference " << expected[i];
                    ++wrong;
                }
        }
    }
}

// The media player's per-channel weights (its own mix-down and the engine's tap) are the same
// mix: each channel's weight on the left and the right is the reference's, for the stated mask,
// and a stream that states none (or a mask of another count) is read by its count as Vorbis
// orders it.
TEST(MediaAudioDownmix, StereoWeightsOfEveryChannelAreTheReferences)
{
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    for (const LayoutRow& row : kLayouts)
    {
        SCOPED_TRACE(row.name);
        AVChannelLayout from;
        ASSERT_EQ(av_channel_layout_from_string(&from, row.name), 0);
        const uint32_t channels = uint32_t(from.nb_channels);
        const bool byCount = pal::MediaDefaultSpeakerLayout(channels) == row.mask;
        for (uint32_t c = 0; c < channels; ++c)
        {
            // The reference's weights: one channel at 1, the rest silent.
            std::vector<float> impulse(size_t(channels) * 32, 0.0f);
            for (size_t f = 0; f < 32; ++f)
                impulse[f * channels + c] = 1.0f;
            const std::vector<float> mixed = ReferenceMix(impulse, from, stereo, 32);
            ASSERT_EQ(mixed.size(), 64u);
            float left = -1.0f, right = -1.0f;
            pal::MediaStereoMixDownWeights(c, channels, row.mask, left, right);
            EXPECT_NEAR(left, mixed[20], kTolerance) << "channel " << c;
            EXPECT_NEAR(right, mixed[21], kTolerance) << "channel " << c;
            if (byCount)
            {
                float countLeft = -1.0f, countRight = -1.0f;
                pal::MediaStereoMixDownWeights(c, channels, 0, countLeft, countRight);
                EXPECT_EQ(countLeft, left) << "channel " << c << " read by its count";
                EXPECT_EQ(countRight, right) << "channel " << c << " read by its count";
                pal::MediaStereoMixDownWeights(c, channels, pal::kLayout7Point1 | pal::kSpeakerBackCentre, countLeft,
                                               countRight);
                EXPECT_EQ(countLeft, left) << "channel " << c << " under a mask of another count";
            }
        }
    }
    // A channel past the count and a count with no layout of its own.
    float left = -1.0f, right = -1.0f;
    pal::MediaStereoMixDownWeights(6, 6, pal::kLayout5Point1, left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    pal::MediaStereoMixDownWeights(1, 12, 0, left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 1.0f);
}
} // namespace mediaaudiodownmixtests
