#pragma once
// Measures of rendered interleaved float frames, for tests that hold a sound against what a
// reference decoder makes of it: the last audible frame, the strongest frequency, the level of one channel, the longest
// run of silence.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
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
// The spectrum of `a` in place (its size a power of two): an iterative radix-2 transform.
inline void Transform(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const size_t half = len / 2;
        for (size_t k = 0; k < half; ++k)
        {
            const double angle = -2.0 * pi * double(k) / double(len);
            const std::complex<double> w(std::cos(angle), std::sin(angle));
            for (size_t i = 0; i < n; i += len)
            {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + half] * w;
                a[i + k] = u + v;
                a[i + k + half] = u - v;
            }
        }
    }
}

// The strongest frequency (`lowest` to `highest` Hz) of `channel` over `frames` from frame `from`:
// a Hann window, a scan of at most 4 Hz steps, then a 0.05 Hz one around the best. The coarse
// scan reads the window's spectrum, zero-padded so that its bins are 4 Hz apart or closer (one
// transform in place of a filter a step, which made this the tests' own cost, emulated most of
// all); the fine scan evaluates the spectrum between its bins (Goertzel).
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
    size_t n = 1;
    while (n < frames || double(n) < rate / 4.0)
        n <<= 1;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < frames; ++i)
        spectrum[i] = windowed[i];
    Transform(spectrum);
    const double binHz = rate / double(n);
    double coarse = lowest, coarsePower = -1.0;
    for (size_t k = size_t(std::ceil(lowest / binHz)); double(k) * binHz <= highest; ++k)
        if (const double p = std::norm(spectrum[k % n]); p > coarsePower)
            coarsePower = p, coarse = double(k) * binHz;
    double best = coarse, bestPower = power(coarse);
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
