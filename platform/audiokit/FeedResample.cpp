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
constexpr double kFeedPi = 3.14159265358979323846;
// Positions between two source frames the kernel is tabled at; a position between two of them
// reads their weights interpolated (within about 1e-5 of the kernel's own).
constexpr int kFeedPhases = 256;

// The windowed sinc's taps for a read `fraction` past a frame: the taps lie one frame apart, so
// the sinc's sine and the window's cosine advance by a fixed angle per tap (rotated, not called).
void FeedKernelRow(double fraction, double scale, int half, float* row)
{
    const double x0 = double(1 - half) - fraction;
    const double sincStep = kFeedPi * scale;
    const double windowStep = kFeedPi / double(half);
    double sinA = std::sin(x0 * sincStep), cosA = std::cos(x0 * sincStep);
    double cosW = std::cos(x0 * windowStep), sinW = std::sin(x0 * windowStep);
    const double sinD = std::sin(sincStep), cosD = std::cos(sincStep);
    const double sinE = std::sin(windowStep), cosE = std::cos(windowStep);
    for (int k = 0; k < 2 * half; ++k)
    {
        const double x = x0 + double(k);
        // Blackman window over the kernel's span.
        const double window =
            std::fabs(x / double(half)) >= 1.0 ? 0.0 : 0.42 + 0.5 * cosW + 0.08 * (2.0 * cosW * cosW - 1.0);
        const double sinc = std::fabs(x * scale) < 1e-9 ? 1.0 : sinA / (x * sincStep);
        row[k] = float(sinc * window);
        const double nextSin = sinA * cosD + cosA * sinD;
        cosA = cosA * cosD - sinA * sinD;
        sinA = nextSin;
        const double nextCosW = cosW * cosE - sinW * sinE;
        sinW = sinW * cosE + cosW * sinE;
        cosW = nextCosW;
    }
}
} // namespace

void FeedResample(Feed& feed, double step, int channels, float* out, unsigned int frames, FeedPull pull,
                  void* context, unsigned int maxPull)
{
    const size_t width = size_t(channels);
    // Past the lower rate's band the kernel widens, as a low-pass at the output's Nyquist.
    const double scale = step > 1.0 ? 1.0 / step : 1.0;
    const int half = int(std::ceil(double(kFeedKernelLobes) / scale));
    const size_t taps = size_t(2 * half);
    if (!feed.resampling)
    {
        // Silence before the first frame, so the first output frame reads it whole.
        feed.resampling = true;
        feed.pending.assign(size_t(half) * width, 0.0f);
        feed.readPosition = double(half);
    }
    // The kernel tabled once per rate: computing it for every output frame made many resampled
    // channels cost more than real time.
    if (feed.kernelScale != scale || feed.kernel.size() != taps * size_t(kFeedPhases + 1))
    {
        feed.kernelScale = scale;
        feed.kernel.resize(taps * size_t(kFeedPhases + 1));
        for (int p = 0; p <= kFeedPhases; ++p)
            FeedKernelRow(double(p) / double(kFeedPhases), scale, half, feed.kernel.data() + size_t(p) * taps);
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
    std::vector<float> weights(taps);
    const float* source = feed.pending.data();
    for (unsigned int f = 0; f < frames; ++f)
    {
        const double at = feed.readPosition + double(f) * step;
        const double base = std::floor(at);
        const double fraction = at - base;
        const long first = long(base) - half + 1;
        const double phase = fraction * double(kFeedPhases);
        const int row = std::min(int(phase), kFeedPhases - 1);
        const float blend = float(phase - double(row));
        const float* lower = feed.kernel.data() + size_t(row) * taps;
        const float* upper = lower + taps;
        float sum = 0.0f;
        for (size_t k = 0; k < taps; ++k)
        {
            weights[k] = lower[k] + blend * (upper[k] - lower[k]);
            sum += weights[k];
        }
        // Unit gain at every position: a steady level stays that level.
        const float norm = sum != 0.0f ? 1.0f / sum : 0.0f;
        float* to = out + size_t(f) * width;
        // Taps before the first frame held read silence.
        const size_t fromTap = first < 0 ? size_t(-first) : 0;
        for (size_t c = 0; c < width; ++c)
        {
            const float* from = source + (size_t(first + long(fromTap))) * width + c;
            float value = 0.0f;
            for (size_t k = fromTap; k < taps; ++k, from += width)
                value += *from * weights[k];
            to[c] = value * norm;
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
