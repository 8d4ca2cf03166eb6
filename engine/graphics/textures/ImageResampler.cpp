#include "engine/graphics/textures/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

namespace imageresampler_detail
{
struct Contributor
{
    int32_t first;
    int32_t last; // last < first: no contribution
};

// One axis: its direction, kernel footprint and coefficients.
struct AxisPlan
{
    bool up = false;
    float scale = 1.0f;
    int32_t inSize = 0;
    int32_t outSize = 0;
    int kernel = 0;
    float support = 0.0f; // r(1/s) when enlarging, r(s) when reducing
    int32_t margin = 0;
    int32_t coeffWidth = 0;
    int32_t contributorCount = 0;
    Contributor* contributors = nullptr;
    float* coeffs = nullptr;
};

bool MulSize(size_t a, size_t b, size_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}
bool AddSize(size_t a, size_t b, size_t& out)
{
    return !__builtin_add_overflow(a, b, &out);
}

bool PlanAxis(AxisPlan& axis, int32_t inSize, int32_t outSize, int kernel)
{
    axis.inSize = inSize;
    axis.outSize = outSize;
    axis.kernel = kernel;
    axis.scale = float(outSize) / float(inSize);
    axis.up = axis.scale > 1.0f;
    const float s = axis.scale;
    int64_t pixelWidth;
    if (axis.up)
    {
        axis.support = ImageResampler::KernelSupport(kernel, 1.0f / s);
        pixelWidth = int64_t(std::ceil(2.0f * axis.support));
    }
    else
    {
        axis.support = ImageResampler::KernelSupport(kernel, s);
        const double width = std::ceil(2.0 * double(axis.support) / double(s));
        if (!(width < 1e9))
            return false;
        pixelWidth = int64_t(width);
    }
    axis.margin = int32_t(pixelWidth / 2);
    // One spare entry: the first-to-last ranges below can reach one past ceil(2r) when the
    // footprint's ends fall on pixel centres.
    axis.coeffWidth = int32_t(std::ceil(2.0f * axis.support)) + 1;
    const int64_t count = axis.up ? int64_t(outSize) : int64_t(inSize) + 2 * int64_t(axis.margin);
    if (count > INT32_MAX)
        return false;
    axis.contributorCount = int32_t(count);
    return true;
}

// Weight of the kernel relative to the axis: the box kernel takes 1/s when enlarging, s when reducing.
inline float AxisKernel(const AxisPlan& axis, float x)
{
    return ImageResampler::KernelValue(axis.kernel, x, axis.up ? 1.0f / axis.scale : axis.scale);
}

void FillUpsampling(AxisPlan& axis)
{
    const float s = axis.scale;
    const float radius = axis.support * s;
    const int32_t lowest = -axis.margin, highest = axis.inSize + axis.margin - 1;
    for (int32_t n = 0; n < axis.outSize; ++n)
    {
        Contributor& con = axis.contributors[n];
        float* w = axis.coeffs + size_t(n) * size_t(axis.coeffWidth);
        const float co = float(n) + 0.5f;
        const float centre = co / s;
        int32_t first = int32_t(std::floor((co - radius) / s + 0.5f));
        int32_t last = int32_t(std::floor((co + radius) / s - 0.5f));
        first = std::max(first, lowest);
        last = std::min(std::min(last, highest), first + axis.coeffWidth - 1);
        int32_t count = 0;
        float sum = 0.0f;
        for (int32_t i = first; i <= last; ++i)
        {
            const float weight = AxisKernel(axis, centre - (float(i) + 0.5f));
            if (count == 0 && weight == 0.0f)
            {
                ++first; // leading zero weights are dropped
                continue;
            }
            w[count++] = weight;
            sum += weight;
        }
        if (count == 0 || sum == 0.0f)
        {
            // No kernel reach (kernel 0): the input pixel under the centre.
            first = std::clamp(int32_t(std::floor(centre)), 0, axis.inSize - 1);
            w[0] = 1.0f;
            count = 1;
            sum = 1.0f;
        }
        for (int32_t k = 0; k < count; ++k)
            w[k] /= sum;
        while (count > 1 && w[count - 1] == 0.0f)
            --count;
        con.first = first;
        con.last = first + count - 1;
    }
}

void FillDownsampling(AxisPlan& axis, float* sums)
{
    const float s = axis.scale;
    const float radius = axis.support / s;
    for (int32_t c = 0; c < axis.contributorCount; ++c)
    {
        const int32_t n = c - axis.margin;
        Contributor& con = axis.contributors[c];
        float* w = axis.coeffs + size_t(c) * size_t(axis.coeffWidth);
        const float ci = float(n) + 0.5f;
        const float centre = ci * s;
        int32_t first = int32_t(std::floor((ci - radius) * s + 0.5f));
        int32_t last = int32_t(std::floor((ci + radius) * s - 0.5f));
        last = std::min(last, first + axis.coeffWidth - 1);
        int32_t count = 0;
        for (int32_t j = first; j <= last; ++j)
            w[count++] = AxisKernel(axis, (float(j) + 0.5f) - centre) * s;
        while (count > 0 && w[count - 1] == 0.0f)
            --count;
        if (count == 0 && axis.kernel == ImageResampler::kKernelNone && n >= 0 && n < axis.inSize)
        {
            // Kernel 0 reaches nothing: each input pixel lands on the output pixel under it
            // (averaged by the normalisation below).
            first = std::min(int32_t(std::floor(centre)), axis.outSize - 1);
            w[0] = 1.0f;
            count = 1;
        }
        con.first = first;
        con.last = first + count - 1;
    }
    // Per output pixel, the weights that reach it sum to one.
    std::fill(sums, sums + axis.outSize, 0.0f);
    for (int32_t c = 0; c < axis.contributorCount; ++c)
    {
        const Contributor& con = axis.contributors[c];
        const float* w = axis.coeffs + size_t(c) * size_t(axis.coeffWidth);
        for (int32_t j = std::max(con.first, 0); j <= con.last && j < axis.outSize; ++j)
            sums[j] += w[j - con.first];
    }
    for (int32_t c = 0; c < axis.contributorCount; ++c)
    {
        Contributor& con = axis.contributors[c];
        float* w = axis.coeffs + size_t(c) * size_t(axis.coeffWidth);
        for (int32_t j = std::max(con.first, 0); j <= con.last && j < axis.outSize; ++j)
            if (sums[j] != 0.0f)
                w[j - con.first] /= sums[j];
        // Leading zero weights and output indices below 0 are skipped; the end is clamped.
        int32_t skip = 0;
        const int32_t count = con.last - con.first + 1;
        while (skip < count && (w[skip] == 0.0f || con.first + skip < 0))
            ++skip;
        if (skip > 0)
        {
            for (int32_t k = skip; k < count; ++k)
                w[k - skip] = w[k];
            con.first += skip;
        }
        con.last = std::min(con.last, axis.outSize - 1);
        if (con.last < con.first)
        {
            con.first = 0;
            con.last = -1;
        }
    }
}

// sRGB to linear of i / 255, and the linear-to-sRGB fit: per bucket of 2^20 float bit
// patterns from 2^-13 up to 1, a line (bias << 9 + scale * t) >> 16 over the bucket's 256
// steps t, fitted by least squares to 255 * sRGB(v) + 0.5 so that truncation rounds.
struct SRGBTables
{
    float toLinear[256];
    float byteToFloat[256];
    uint32_t fromLinear[104];
    SRGBTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            const double c = i / 255.0;
            toLinear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            byteToFloat[i] = float(i) / 255.0f;
        }
        for (uint32_t k = 0; k < 104; ++k)
        {
            double st = 0, sy = 0, stt = 0, sty = 0;
            for (uint32_t t = 0; t < 256; ++t)
            {
                const uint32_t bits = 0x39000000u + (k << 20) + (t << 12) + (1u << 11);
                float v;
                std::memcpy(&v, &bits, 4);
                const double l = double(v);
                const double srgb = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
                const double y = 255.0 * srgb + 0.5;
                st += t;
                sy += y;
                stt += double(t) * t;
                sty += double(t) * y;
            }
            const double n = 256.0;
            const double slope = (n * sty - st * sy) / (n * stt - st * st);
            const double intercept = (sy - slope * st) / n;
            const uint32_t bias = uint32_t(std::lround(intercept * 128.0)) & 0xFFFFu;
            const uint32_t scale = uint32_t(std::lround(slope * 65536.0)) & 0xFFFFu;
            fromLinear[k] = (bias << 16) | scale;
        }
    }
};

const SRGBTables& Tables()
{
    static const SRGBTables tables;
    return tables;
}

inline uint8_t EncodeSRGB8WithTable(const uint32_t* table, float v)
{
    const float lowest = 1.0f / 8192.0f;            // 2^-13
    const float highest = 1.0f - 1.0f / 16777216.0f; // 1 - 2^-24
    if (!(v > lowest))
        v = lowest;
    if (v > highest)
        v = highest;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint32_t e = table[(bits - 0x39000000u) >> 20];
    return uint8_t((((e >> 16) << 9) + (e & 0xFFFFu) * ((bits >> 12) & 0xFFu)) >> 16);
}

inline float EncodeLinear8(float v)
{
    return v;
}

float SRGBToLinearFloat(float v)
{
    return v <= 0.04045f ? v / 12.92f : float(std::pow((double(v) + 0.055) / 1.055, 2.4));
}

float LinearToSRGBFloat(float v)
{
    static const double kExponent = double(1.0f / 2.4f);
    return v <= 0.0031308f ? v * 12.92f : float(1.055 * std::pow(double(v), kExponent) - 0.055);
}

struct Job
{
    const uint8_t* input;
    size_t inStride;
    uint8_t* output;
    size_t outStride;
    int channels;
    int alpha;
    int pixelType;
    bool srgb;
    AxisPlan h, v;
    float* decode; // (input width + 2 margins) pixels
    // Per channel: the 8-bit decode table, and whether the channel is sRGB-encoded.
    const float* byteTables[ImageResampler::kMaxChannels];
    bool srgbChannel[ImageResampler::kMaxChannels];
};

void DecodeRow(Job& job, int32_t y)
{
    y = std::clamp(y, 0, job.v.inSize - 1);
    const int ch = job.channels;
    const int32_t width = job.h.inSize;
    float* out = job.decode + size_t(job.h.margin) * size_t(ch);
    const uint8_t* row = job.input + size_t(y) * job.inStride;
    if (job.pixelType == ImageResampler::kPixelUInt8)
    {
        if (ch == 4)
        {
            const float *t0 = job.byteTables[0], *t1 = job.byteTables[1], *t2 = job.byteTables[2], *t3 = job.byteTables[3];
            for (int32_t x = 0; x < width; ++x, row += 4, out += 4)
            {
                out[0] = t0[row[0]];
                out[1] = t1[row[1]];
                out[2] = t2[row[2]];
                out[3] = t3[row[3]];
            }
        }
        else
        {
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < ch; ++c, ++row, ++out)
                    *out = job.byteTables[c][*row];
        }
    }
    else
    {
        const float* f = reinterpret_cast<const float*>(row);
        const size_t n = size_t(width) * size_t(ch);
        std::memcpy(out, f, n * sizeof(float));
        if (job.srgb)
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < ch; ++c)
                    if (job.srgbChannel[c])
                        out[size_t(x) * ch + c] = SRGBToLinearFloat(out[size_t(x) * ch + c]);
    }
    // Clamped edges: the margins repeat the first and last pixel.
    const size_t px = size_t(ch);
    float* base = job.decode;
    const float* firstPixel = base + size_t(job.h.margin) * px;
    const float* lastPixel = base + (size_t(job.h.margin) + size_t(width) - 1) * px;
    for (int32_t m = 0; m < job.h.margin; ++m)
    {
        std::memcpy(base + size_t(m) * px, firstPixel, px * sizeof(float));
        std::memcpy(base + (size_t(job.h.margin) + size_t(width) + size_t(m)) * px, lastPixel, px * sizeof(float));
    }
}

template <int CH>
void GatherRow(const Job& job, float* out)
{
    const int ch = CH != 0 ? CH : job.channels;
    const AxisPlan& a = job.h;
    if (CH == 0)
        std::fill(out, out + size_t(a.outSize) * size_t(ch), 0.0f);
    for (int32_t x = 0; x < a.outSize; ++x)
    {
        const Contributor con = a.contributors[x];
        const float* w = a.coeffs + size_t(x) * size_t(a.coeffWidth);
        const float* in = job.decode + size_t(con.first + a.margin) * size_t(ch);
        float* o = out + size_t(x) * size_t(ch);
        if (CH == 0)
        {
            for (int32_t i = con.first; i <= con.last; ++i, ++w, in += ch)
                for (int c = 0; c < ch; ++c)
                    o[c] += in[c] * *w;
        }
        else
        {
            float acc[CH == 0 ? 1 : CH] = {};
            for (int32_t i = con.first; i <= con.last; ++i, ++w, in += CH)
                for (int c = 0; c < CH; ++c)
                    acc[c] += in[c] * *w;
            for (int c = 0; c < CH; ++c)
                o[c] = acc[c];
        }
    }
}

template <int CH>
void ScatterRow(const Job& job, float* out)
{
    const int ch = CH != 0 ? CH : job.channels;
    const AxisPlan& a = job.h;
    std::fill(out, out + size_t(a.outSize) * size_t(ch), 0.0f);
    const float* in = job.decode;
    for (int32_t p = 0; p < a.contributorCount; ++p, in += ch)
    {
        const Contributor con = a.contributors[p];
        const float* w = a.coeffs + size_t(p) * size_t(a.coeffWidth);
        float* o = out + size_t(con.first < 0 ? 0 : con.first) * size_t(ch);
        if (CH == 0)
        {
            for (int32_t j = con.first; j <= con.last; ++j, ++w, o += ch)
                for (int c = 0; c < ch; ++c)
                    o[c] += in[c] * *w;
            continue;
        }
        // The pixel held in locals: the output row may alias nothing, but the compiler cannot know.
        float value[CH == 0 ? 1 : CH];
        for (int c = 0; c < CH; ++c)
            value[c] = in[c];
        for (int32_t j = con.first; j <= con.last; ++j, ++w, o += CH)
        {
            const float weight = *w;
            for (int c = 0; c < CH; ++c)
                o[c] += value[c] * weight;
        }
    }
}

void FilterRowHorizontally(Job& job, int32_t y, float* out)
{
    DecodeRow(job, y);
    const bool up = job.h.up;
    switch (job.channels)
    {
    case 1: up ? GatherRow<1>(job, out) : ScatterRow<1>(job, out); break;
    case 2: up ? GatherRow<2>(job, out) : ScatterRow<2>(job, out); break;
    case 3: up ? GatherRow<3>(job, out) : ScatterRow<3>(job, out); break;
    case 4: up ? GatherRow<4>(job, out) : ScatterRow<4>(job, out); break;
    default: up ? GatherRow<0>(job, out) : ScatterRow<0>(job, out); break;
    }
}

inline void AddScaled(float* __restrict dst, const float* __restrict src, float w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dst[i] += src[i] * w;
}

void EncodeRow(const Job& job, const float* row, int32_t y)
{
    const int ch = job.channels;
    const size_t n = size_t(job.h.outSize) * size_t(ch);
    uint8_t* dst = job.output + size_t(y) * job.outStride;
    if (job.pixelType == ImageResampler::kPixelUInt8)
    {
        const uint32_t* table = Tables().fromLinear;
        if (!job.srgb)
        {
            for (size_t i = 0; i < n; ++i)
            {
                const float v = std::clamp(EncodeLinear8(row[i]), 0.0f, 1.0f);
                dst[i] = uint8_t(v * 255.0f + 0.5f);
            }
            return;
        }
        for (size_t i = 0; i < n; ++i)
        {
            const int c = int(i % size_t(ch));
            if (job.srgbChannel[c])
                dst[i] = EncodeSRGB8WithTable(table, row[i]);
            else
            {
                const float v = std::clamp(row[i], 0.0f, 1.0f);
                dst[i] = uint8_t(v * 255.0f + 0.5f);
            }
        }
        return;
    }
    float* f = reinterpret_cast<float*>(dst);
    if (!job.srgb)
    {
        std::memcpy(f, row, n * sizeof(float));
        return;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const int c = int(i % size_t(ch));
        f[i] = job.srgbChannel[c] ? LinearToSRGBFloat(row[i]) : row[i];
    }
}

// Enlarging vertically: a ring of horizontally filtered input rows, gathered per output row.
void VerticalUp(Job& job, float* ring, int32_t ringCapacity, float* encodeRow)
{
    const size_t rowFloats = size_t(job.h.outSize) * size_t(job.channels);
    int32_t ringFirstRow = 0, ringCount = 0, ringHead = 0;
    for (int32_t y = 0; y < job.v.outSize; ++y)
    {
        const Contributor con = job.v.contributors[y];
        const float* w = job.v.coeffs + size_t(y) * size_t(job.v.coeffWidth);
        if (ringCount > 0 && con.first >= ringFirstRow + ringCount)
            ringCount = 0;
        if (ringCount == 0)
            ringFirstRow = con.first;
        while (ringCount > 0 && ringFirstRow < con.first)
        {
            ringHead = (ringHead + 1) % ringCapacity;
            ++ringFirstRow;
            --ringCount;
        }
        while (ringFirstRow + ringCount <= con.last)
        {
            if (ringCount == ringCapacity)
            {
                ringHead = (ringHead + 1) % ringCapacity;
                ++ringFirstRow;
                --ringCount;
            }
            const int32_t slot = (ringHead + ringCount) % ringCapacity;
            FilterRowHorizontally(job, ringFirstRow + ringCount, ring + size_t(slot) * rowFloats);
            ++ringCount;
        }
        std::fill(encodeRow, encodeRow + rowFloats, 0.0f);
        for (int32_t i = con.first; i <= con.last; ++i)
        {
            const int32_t slot = (ringHead + (i - ringFirstRow)) % ringCapacity;
            AddScaled(encodeRow, ring + size_t(slot) * rowFloats, w[i - con.first], rowFloats);
        }
        EncodeRow(job, encodeRow, y);
    }
}

// Reducing vertically: each filtered input row is added into the output rows it reaches, each
// output row in a ring slot until no later input row can reach it.
void VerticalDown(Job& job, float* horizontalRow, float* ring, int32_t ringCapacity)
{
    const size_t rowFloats = size_t(job.h.outSize) * size_t(job.channels);
    const int32_t outHeight = job.v.outSize;
    int32_t firstActive = 0, activeCount = 0, head = 0;
    auto flushOldest = [&]() {
        EncodeRow(job, ring + size_t(head) * rowFloats, firstActive);
        head = (head + 1) % ringCapacity;
        ++firstActive;
        --activeCount;
    };
    auto writeUntil = [&](int32_t row) {
        while (firstActive < row && firstActive < outHeight)
        {
            if (activeCount > 0)
                flushOldest();
            else
            {
                // Reached by no input row: written as zero.
                std::fill(ring + size_t(head) * rowFloats, ring + size_t(head + 1) * rowFloats, 0.0f);
                EncodeRow(job, ring + size_t(head) * rowFloats, firstActive);
                ++firstActive;
            }
        }
    };
    for (int32_t c = 0; c < job.v.contributorCount; ++c)
    {
        const Contributor con = job.v.contributors[c];
        if (con.last < con.first)
            continue;
        writeUntil(con.first);
        FilterRowHorizontally(job, c - job.v.margin, horizontalRow);
        const float* w = job.v.coeffs + size_t(c) * size_t(job.v.coeffWidth);
        for (int32_t j = con.first; j <= con.last; ++j)
        {
            if (j < firstActive)
                continue;
            while (firstActive + activeCount <= j)
            {
                if (activeCount == ringCapacity)
                    flushOldest();
                const int32_t slot = (head + activeCount) % ringCapacity;
                std::fill(ring + size_t(slot) * rowFloats, ring + size_t(slot + 1) * rowFloats, 0.0f);
                ++activeCount;
            }
            const int32_t slot = (head + (j - firstActive)) % ringCapacity;
            AddScaled(ring + size_t(slot) * rowFloats, horizontalRow, w[j - con.first], rowFloats);
        }
    }
    writeUntil(outHeight);
}

void* TempAllocate(size_t size, void*)
{
    return QUARN_MALLOC(kMemTempAlloc, size);
}
void TempFree(void* pointer, void*)
{
    QUARN_FREE(kMemTempAlloc, pointer);
}
} // namespace imageresampler_detail

namespace imageresampler_detail
{
// The kernel table once, in the precision of the caller (float for the resampler itself).
template <class T>
T KernelOf(int kernel, T x, T scale)
{
    const T ax = std::fabs(x);
    switch (kernel)
    {
    case ImageResampler::kKernelBox:
    {
        const T half = scale * T(0.5);
        if (ax <= T(0.5) - half)
            return T(1);
        if (ax >= T(0.5) + half)
            return T(0);
        return (T(0.5) + half - ax) / scale;
    }
    case ImageResampler::kKernelTriangle: return ax <= T(1) ? T(1) - ax : T(0);
    case ImageResampler::kKernelCubicBSpline:
        if (ax < T(1))
            return (x * x * (T(3) * ax - T(6)) + T(4)) / T(6);
        if (ax < T(2))
            return (ax * (ax * (T(6) - ax) - T(12)) + T(8)) / T(6);
        return T(0);
    case ImageResampler::kKernelCatmullRom:
        if (ax < T(1))
            return T(1) - x * x * (T(2.5) - T(1.5) * ax);
        if (ax < T(2))
            return T(2) - ax * (T(4) + ax * (T(0.5) * ax - T(2.5)));
        return T(0);
    case ImageResampler::kKernelMitchell:
    case ImageResampler::kKernelRaisedMitchell:
    {
        T m;
        if (ax < T(1))
            m = (x * x * (T(21) * ax - T(36)) + T(16)) / T(18);
        else if (ax < T(2))
            m = (ax * (ax * (T(36) - T(7) * ax) - T(60)) + T(32)) / T(18);
        else
            return T(0);
        if (kernel == ImageResampler::kKernelMitchell)
            return m;
        // Lifted by 2/27 (no negative lobes) and rescaled to unit area, in double precision.
        return T((double(m) + 2.0 / 27.0) * 27.0 / 35.0);
    }
    default: return T(0);
    }
}
} // namespace imageresampler_detail

float ImageResampler::KernelValue(int kernel, float x, float scale)
{
    return imageresampler_detail::KernelOf<float>(kernel, x, scale);
}

double ImageResampler::KernelValueDouble(int kernel, double x, double scale)
{
    return imageresampler_detail::KernelOf<double>(kernel, x, scale);
}

float ImageResampler::KernelSupport(int kernel, float scale)
{
    switch (kernel)
    {
    case kKernelBox: return 0.5f + scale * 0.5f;
    case kKernelTriangle: return 1.0f;
    case kKernelCubicBSpline:
    case kKernelCatmullRom:
    case kKernelMitchell:
    case kKernelRaisedMitchell: return 2.0f;
    default: return 0.0f;
    }
}

uint8_t ImageResampler::EncodeSRGB8(float linear)
{
    return imageresampler_detail::EncodeSRGB8WithTable(imageresampler_detail::Tables().fromLinear, linear);
}

bool ImageResampler::Resize(const void* input, int inputWidth, int inputHeight, int inputStride, void* output,
                            int outputWidth, int outputHeight, int outputStride, int channels, int alphaChannel,
                            int pixelType, int colorSpace, int horizontalKernel, int verticalKernel, int horizontalEdge,
                            int verticalEdge, const ImageResamplerAllocator& allocator)
{
    namespace d = imageresampler_detail;
    if (input == nullptr || output == nullptr || allocator.allocate == nullptr || allocator.free == nullptr)
        return false;
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0 || channels <= 0 ||
        inputStride < 0 || outputStride < 0)
        return false;
    if (pixelType != kPixelUInt8 && pixelType != kPixelFloat)
        return false;
    if (colorSpace != kColorSpaceLinear && colorSpace != kColorSpaceSRGB)
        return false;
    if (horizontalEdge != kEdgeClamp || verticalEdge != kEdgeClamp)
        return false;
    const bool validShape = channels <= kMaxChannels && horizontalKernel >= 0 && horizontalKernel < kKernelCount &&
                            verticalKernel >= 0 && verticalKernel < kKernelCount && alphaChannel >= -1 &&
                            alphaChannel < channels;
    const int kernelH = validShape ? horizontalKernel : 0, kernelV = validShape ? verticalKernel : 0;
    const int ch = validShape ? channels : 1;

    // Row sizes and strides; any overflow refuses the call.
    const size_t typeSize = pixelType == kPixelUInt8 ? 1 : 4;
    size_t inRow, outRow, inBytes, outBytes;
    if (!d::MulSize(size_t(inputWidth), size_t(ch) * typeSize, inRow) ||
        !d::MulSize(size_t(outputWidth), size_t(ch) * typeSize, outRow))
        return false;
    const size_t inStride = inputStride == 0 ? inRow : size_t(inputStride);
    const size_t outStride = outputStride == 0 ? outRow : size_t(outputStride);
    if (inStride < inRow || outStride < outRow || !d::MulSize(inStride, size_t(inputHeight), inBytes) ||
        !d::MulSize(outStride, size_t(outputHeight), outBytes))
        return false;

    d::Job job;
    if (!d::PlanAxis(job.h, inputWidth, outputWidth, kernelH) || !d::PlanAxis(job.v, inputHeight, outputHeight, kernelV))
        return false;

    // The working block: contributors and coefficients of both axes, the decode row, the ring
    // and the encode (or horizontal) row, the normalisation sums.
    const int32_t ringCapacity = job.v.coeffWidth + 1;
    size_t hCon = 0, hCoef = 0, vCon = 0, vCoef = 0, decode = 0, rowFloats = 0, ring = 0, sums = 0, total = 0;
    bool ok = d::MulSize(size_t(job.h.contributorCount), sizeof(d::Contributor), hCon) &&
              d::MulSize(size_t(job.h.contributorCount), size_t(job.h.coeffWidth) * sizeof(float), hCoef) &&
              d::MulSize(size_t(job.v.contributorCount), sizeof(d::Contributor), vCon) &&
              d::MulSize(size_t(job.v.contributorCount), size_t(job.v.coeffWidth) * sizeof(float), vCoef) &&
              d::MulSize(size_t(inputWidth) + 2 * size_t(job.h.margin), size_t(ch) * sizeof(float), decode) &&
              d::MulSize(size_t(outputWidth), size_t(ch) * sizeof(float), rowFloats) &&
              d::MulSize(rowFloats, size_t(ringCapacity), ring) &&
              d::MulSize(size_t(std::max(outputWidth, outputHeight)), sizeof(float), sums);
    const size_t parts[] = {hCon, hCoef, vCon, vCoef, decode, ring, rowFloats, sums};
    for (size_t part : parts)
    {
        // Each part starts 16-byte aligned.
        size_t padded;
        ok = ok && d::AddSize(part, 15, padded) && d::AddSize(total, padded & ~size_t(15), total);
    }
    if (!ok)
        return false;

    void* block = allocator.allocate(total, allocator.userData);
    if (block == nullptr)
        return false;
    if (!validShape)
    {
        allocator.free(block, allocator.userData);
        return false;
    }
    std::memset(block, 0, total);
    uint8_t* at = static_cast<uint8_t*>(block);
    auto take = [&at](size_t bytes) {
        uint8_t* p = at;
        at += (bytes + 15) & ~size_t(15);
        return p;
    };
    job.h.contributors = reinterpret_cast<d::Contributor*>(take(hCon));
    job.h.coeffs = reinterpret_cast<float*>(take(hCoef));
    job.v.contributors = reinterpret_cast<d::Contributor*>(take(vCon));
    job.v.coeffs = reinterpret_cast<float*>(take(vCoef));
    job.decode = reinterpret_cast<float*>(take(decode));
    float* ringRows;
    float* singleRow;
    if (job.v.up)
    {
        ringRows = reinterpret_cast<float*>(take(ring));
        singleRow = reinterpret_cast<float*>(take(rowFloats));
    }
    else
    {
        singleRow = reinterpret_cast<float*>(take(rowFloats));
        ringRows = reinterpret_cast<float*>(take(ring));
    }
    float* sumBuffer = reinterpret_cast<float*>(take(sums));

    if (job.h.up)
        d::FillUpsampling(job.h);
    else
        d::FillDownsampling(job.h, sumBuffer);
    if (job.v.up)
        d::FillUpsampling(job.v);
    else
        d::FillDownsampling(job.v, sumBuffer);

    job.input = static_cast<const uint8_t*>(input);
    job.inStride = inStride;
    job.output = static_cast<uint8_t*>(output);
    job.outStride = outStride;
    job.channels = ch;
    job.alpha = alphaChannel;
    job.pixelType = pixelType;
    job.srgb = colorSpace == kColorSpaceSRGB;
    const d::SRGBTables& tables = d::Tables();
    for (int c = 0; c < ch; ++c)
    {
        job.srgbChannel[c] = job.srgb && c != alphaChannel;
        job.byteTables[c] = job.srgbChannel[c] ? tables.toLinear : tables.byteToFloat;
    }

    if (job.v.up)
        d::VerticalUp(job, ringRows, ringCapacity, singleRow);
    else
        d::VerticalDown(job, singleRow, ringRows, ringCapacity);
    allocator.free(block, allocator.userData);
    return true;
}

ImageResamplerAllocator GetTempImageResamplerAllocator()
{
    ImageResamplerAllocator allocator;
    allocator.allocate = &imageresampler_detail::TempAllocate;
    allocator.free = &imageresampler_detail::TempFree;
    return allocator;
}
