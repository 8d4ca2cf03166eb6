// The resampler of DSP channels played at a frequency other than the output's (a video's sound
// at its track's rate, a unit's channel after setFrequency). The unit is pulled ahead of the
// read position by the kernel's half width, so the output starts with the unit's first frame and
// a rate change while playing continues from the same position without a gap.
#include <cmath>

#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
namespace
{
// Zero crossings of the sinc on each side of the read position (at the lower of the two rates).
constexpr int kFeedKernelLobes = 8;

double FeedSinc(double x)
{
    if (std::fabs(x) < 1e-9)
        return 1.0;
    const double px = 3.14159265358979323846 * x;
    return std::sin(px) / px;
}
} // namespace

void FeedResample(Feed& feed, double step, int channels, float* out, unsigned int frames, FeedPull pull,
                  void* context, unsigned int maxPull)
{
    const size_t width = size_t(channels);
    // Past the lower rate's band the kernel widens, as a low-pass at the output's Nyquist.
    const double scale = step > 1.0 ? 1.0 / step : 1.0;
    const int half = int(std::ceil(double(kFeedKernelLobes) / scale));
    if (!feed.resampling)
    {
        // Silence before the first frame, so the first output frame reads it whole.
        feed.resampling = true;
        feed.pending.assign(size_t(half) * width, 0.0f);
        feed.readPosition = double(half);
    }
    // Every frame the last output frame's kernel reaches.
    const double last = feed.readPosition + double(frames - 1) * step;
    const size_t needed = size_t(std::floor(last)) + size_t(half) + 1;
    size_t held = feed.pending.size() / width;
    if (needed > held)
    {
        feed.pending.resize(needed * width);
        const unsigned int piece = std::max(maxPull, 1u);
        while (held < needed)
        {
            const unsigned int take = unsigned(std::min(needed - held, size_t(piece)));
            pull(context, take, feed.pending.data() + held * width);
            held += take;
        }
    }
    std::vector<double> weights(size_t(2 * half));
    const float* source = feed.pending.data();
    for (unsigned int f = 0; f < frames; ++f)
    {
        const double at = feed.readPosition + double(f) * step;
        const double base = std::floor(at);
        const double fraction = at - base;
        const long first = long(base) - half + 1;
        double sum = 0.0;
        for (int k = 0; k < 2 * half; ++k)
        {
            const double x = double(k - half + 1) - fraction;
            const double edge = x / double(half);
            // Blackman window over the kernel's span.
            const double window = std::fabs(edge) >= 1.0
                                      ? 0.0
                                      : 0.42 + 0.5 * std::cos(3.14159265358979323846 * edge) +
                                            0.08 * std::cos(2.0 * 3.14159265358979323846 * edge);
            weights[size_t(k)] = FeedSinc(x * scale) * window;
            sum += weights[size_t(k)];
        }
        // Unit gain at every position: a steady level stays that level.
        const double norm = sum != 0.0 ? 1.0 / sum : 0.0;
        float* to = out + size_t(f) * width;
        for (size_t c = 0; c < width; ++c)
        {
            double value = 0.0;
            for (int k = 0; k < 2 * half; ++k)
            {
                const long index = first + k;
                if (index >= 0)
                    value += double(source[size_t(index) * width + c]) * weights[size_t(k)];
            }
            to[c] = float(value * norm);
        }
    }
    feed.readPosition += double(frames) * step;
    // Frames no later kernel reaches are dropped (a wider kernel after a rate change reads
    // silence for what went).
    const long keepFrom = long(std::floor(feed.readPosition)) - half + 1;
    if (keepFrom > 0)
    {
        const size_t drop = std::min(size_t(keepFrom), feed.pending.size() / width);
        feed.pending.erase(feed.pending.begin(), feed.pending.begin() + long(drop * width));
        feed.readPosition -= double(drop);
    }
}
} // namespace kit
} // namespace FMOD
