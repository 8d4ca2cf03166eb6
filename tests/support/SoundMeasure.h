#pragma once
// Measures of rendered interleaved float frames, for tests that hold a sound against what a
// reference decoder makes of it: the last audible frame, the strongest frequency, the level of one channel, the longest
// run of silence.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace soundmeasure
{
// The last frame from `from` on with any of its `channels` louder than a quiet floor, or -1.
inline long LastAudible(const std::vector<float>& out, int channels, long from = 0)
{
    for (long i = long(out.size() / size_t(channels)) - 1; i >= from; --i)
        for (int c = 0; c < channels; ++c)
            if (std::fabs(out[size_t(i) * size_t(channels) + size_t(c)]) > 1e-3f)
                return i;
    return -1;
}
// The strongest frequency (`lowest` to `highest` Hz) of `channel` over `frames` from frame `from`:
// a Hann window, a 4 Hz scan, then a 0.05 Hz one around the best.
inline double SpectralPeak(const std::vector<float>& out, int channels, int channel, size_t from, size_t frames,
                           double rate, double lowest = 50.0, double highest = 12000.0)
{
    const double pi = 3.14159265358979323846;
    std::vector<double> windowed(frames);
    for (size_t i = 0; i < frames; ++i)
        windowed[i] = double(out[(from + i) * size_t(channels) + size_t(channel)]) *
                      (0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(frames - 1)));
    auto power = [&](double hz) { // Goertzel
        const double coefficient = 2.0 * std::cos(2.0 * pi * hz / rate);
        double s1 = 0.0, s2 = 0.0;
        for (const double v : windowed)
        {
            const double s0 = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    };
    double best = 0.0, bestPower = -1.0;
    for (double hz = lowest; hz <= highest; hz += 4.0)
        if (const double p = power(hz); p > bestPower)
            bestPower = p, best = hz;
    const double coarse = best;
    for (double hz = coarse - 4.0; hz <= coarse + 4.0; hz += 0.05)
        if (const double p = power(hz); p > bestPower)
            bestPower = p, best = hz;
    return best;
}

// The longest run of frames of `channel` below 1e-3 from frame `from` on.
inline size_t LongestGap(const std::vector<float>& out, int channels, int channel, size_t from)
{
    size_t longest = 0, run = 0;
    for (size_t f = from; f < out.size() / size_t(channels); ++f)
    {
        run = std::fabs(out[f * size_t(channels) + size_t(channel)]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The mean power of `channel` over `frames` from `from`, in dB of full scale.
inline double LevelDb(const std::vector<float>& out, int channels, int channel, size_t from, size_t frames)
{
    double sum = 0.0;
    for (size_t f = from; f < from + frames; ++f)
    {
        const double v = double(out[f * size_t(channels) + size_t(channel)]);
        sum += v * v;
    }
    return 10.0 * std::log10(std::max(sum / double(frames), 1e-30));
}
} // namespace soundmeasure
