// The high-quality resampler: separable filtering with per-axis kernels (cubic B-spline when
// enlarging, Mitchell-Netravali when reducing 8-bit images, a lifted Mitchell when reducing
// float images), clamped edges, colours taken as premultiplied, optional sRGB decoding of the
// colour channels of 8-bit images.
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureFormat.h"

double ResampleKernelBSpline(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return (4.0 + t * t * (3.0 * t - 6.0)) / 6.0;
    if (t < 2.0)
        return (8.0 + t * (-12.0 + t * (6.0 - t))) / 6.0;
    return 0.0;
}

double ResampleKernelMitchell(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return (16.0 + t * t * (21.0 * t - 36.0)) / 18.0;
    if (t < 2.0)
        return (32.0 + t * (-60.0 + t * (36.0 - 7.0 * t))) / 18.0;
    return 0.0;
}

double ResampleKernelLiftedMitchell(double t)
{
    t = std::fabs(t);
    if (t >= 2.0)
        return 0.0;
    return (ResampleKernelMitchell(t) + 2.0 / 27.0) * 27.0 / 35.0;
}

namespace resampler_detail
{
struct FormatInfo
{
    bool isFloat;
    int channels;
    int alpha; // position of the alpha channel, -1 for none
};

bool GetFormatInfo(int32_t format, FormatInfo& info)
{
    switch (format)
    {
    case kTexFormatAlpha8: info = {false, 1, 1}; return true;
    case kTexFormatRGB24: case kTexFormatBGR24: info = {false, 3, -1}; return true;
    case kTexFormatRGBA32: case kTexFormatBGRA32: info = {false, 4, 3}; return true;
    case kTexFormatARGB32: info = {false, 4, 0}; return true;
    case kTexFormatRGBFloat: info = {true, 3, -1}; return true;
    case kTexFormatRGBAFloat: info = {true, 4, 3}; return true;
    case kTexFormatARGBFloat: info = {true, 4, 0}; return true;
    default: return false;
    }
}

// The taps of each output position on one axis: indices into the clamped source, weights
// normalised to 1.
struct AxisTaps
{
    int32_t* first = nullptr;
    int32_t* count = nullptr;
    float* weights = nullptr;
    int32_t maxTaps = 0;
};

typedef double (*KernelFunc)(double);

void BuildTaps(AxisTaps& taps, int32_t srcSize, int32_t dstSize, KernelFunc kernel)
{
    const double scale = double(dstSize) / double(srcSize);
    const double support = scale < 1.0 ? 2.0 / scale : 2.0;
    const double invFilterScale = scale < 1.0 ? scale : 1.0;
    taps.maxTaps = int32_t(std::ceil(support * 2.0)) + 2;
    if (taps.maxTaps > srcSize)
        taps.maxTaps = srcSize;
    taps.first = static_cast<int32_t*>(QUARN_MALLOC(kMemTempAlloc, sizeof(int32_t) * size_t(dstSize) * 2));
    taps.count = taps.first + dstSize;
    taps.weights = static_cast<float*>(QUARN_MALLOC(kMemTempAlloc, sizeof(float) * size_t(dstSize) * taps.maxTaps));
    double* acc = static_cast<double*>(QUARN_MALLOC(kMemTempAlloc, sizeof(double) * size_t(taps.maxTaps)));
    for (int32_t i = 0; i < dstSize; ++i)
    {
        const double centre = (i + 0.5) / scale - 0.5;
        int64_t lo = int64_t(std::ceil(centre - support)), hi = int64_t(std::floor(centre + support));
        // Clamped edges: taps outside the source land on its first or last texel.
        int64_t clo = lo < 0 ? 0 : lo, chi = hi > srcSize - 1 ? srcSize - 1 : hi;
        if (clo > srcSize - 1)
            clo = srcSize - 1;
        if (chi < clo)
            chi = clo;
        if (chi - clo + 1 > taps.maxTaps)
            chi = clo + taps.maxTaps - 1;
        const int32_t n = int32_t(chi - clo + 1);
        for (int32_t k = 0; k < n; ++k)
            acc[k] = 0.0;
        double sum = 0.0;
        for (int64_t j = lo; j <= hi; ++j)
        {
            const double w = kernel((double(j) - centre) * invFilterScale);
            if (w == 0.0)
                continue;
            int64_t c = j < clo ? clo : j > chi ? chi : j;
            acc[c - clo] += w;
            sum += w;
        }
        taps.first[i] = int32_t(clo);
        taps.count[i] = n;
        float* wts = taps.weights + size_t(i) * taps.maxTaps;
        for (int32_t k = 0; k < n; ++k)
            wts[k] = float(sum != 0.0 ? acc[k] / sum : (k == 0 ? 1.0 : 0.0));
    }
    QUARN_FREE(kMemTempAlloc, acc);
}

void FreeTaps(AxisTaps& taps)
{
    // TempAlloc frees in reverse order of allocation.
    QUARN_FREE(kMemTempAlloc, taps.weights);
    QUARN_FREE(kMemTempAlloc, taps.first);
}

struct SRGBTables
{
    float toLinear[256];
    SRGBTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            const double c = i / 255.0;
            toLinear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
    }
};

const SRGBTables& GetSRGBTables()
{
    static const SRGBTables tables;
    return tables;
}

inline uint8_t LinearToSRGBByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055;
    return uint8_t(s * 255.0 + 0.5);
}

inline uint8_t FloatToByteRounded(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}
} // namespace resampler_detail

void ResampleImageHighQuality(const ImageReference& source, const ImageReference& destination, bool sRGB)
{
    using namespace resampler_detail;
    FormatInfo info;
    if (source.GetFormat() != destination.GetFormat() || !GetFormatInfo(source.GetFormat(), info))
        return;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    if (source.GetImageData() == nullptr || destination.GetImageData() == nullptr || sw < 1 || sh < 1 || dw < 1 ||
        dh < 1)
        return;
    const int ch = info.channels;
    auto pick = [&](int32_t s, int32_t d) -> KernelFunc {
        if (d >= s)
            return &ResampleKernelBSpline;
        return info.isFloat ? &ResampleKernelLiftedMitchell : &ResampleKernelMitchell;
    };
    AxisTaps tx, ty;
    BuildTaps(tx, sw, dw, pick(sw, dw));
    BuildTaps(ty, sh, dh, pick(sh, dh));

    // sRGB decoding applies to 8-bit colour channels; the alpha position is excluded.
    bool linearize[4] = {false, false, false, false};
    for (int c = 0; c < ch; ++c)
        linearize[c] = sRGB && !info.isFloat && c != info.alpha;
    const float* toLinear = GetSRGBTables().toLinear;

    // Per channel position, the float value of each byte (linear light for sRGB channels).
    float* byteTable = static_cast<float*>(QUARN_MALLOC(kMemTempAlloc, sizeof(float) * 256 * 4));
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            byteTable[c * 256 + v] = linearize[c] ? toLinear[v] : float(v) / 255.0f;
    bool anyLinear = false;
    for (int c = 0; c < ch; ++c)
        anyLinear = anyLinear || linearize[c];

    // Columns first: each destination row is the weighted sum of its source rows (a loop over
    // contiguous memory), then that row is filtered horizontally into the destination.
    const size_t srcFloats = size_t(sw) * ch;
    const size_t rowFloats = size_t(dw) * ch;
    float* column = static_cast<float*>(QUARN_MALLOC(kMemTempAlloc, sizeof(float) * srcFloats));
    float* outRow = static_cast<float*>(QUARN_MALLOC(kMemTempAlloc, sizeof(float) * rowFloats));
    for (int32_t j = 0; j < dh; ++j)
    {
        const float* wts = ty.weights + size_t(j) * ty.maxTaps;
        const int32_t n = ty.count[j];
        for (int32_t t = 0; t < n; ++t)
        {
            const uint8_t* in = source.GetRowPtr(ty.first[j] + t);
            const float w = wts[t];
            if (info.isFloat)
            {
                const float* f = reinterpret_cast<const float*>(in);
                if (t == 0)
                    for (size_t k = 0; k < srcFloats; ++k)
                        column[k] = f[k] * w;
                else
                    for (size_t k = 0; k < srcFloats; ++k)
                        column[k] += f[k] * w;
            }
            else if (!anyLinear)
            {
                const float wb = w / 255.0f;
                if (t == 0)
                    for (size_t k = 0; k < srcFloats; ++k)
                        column[k] = float(in[k]) * wb;
                else
                    for (size_t k = 0; k < srcFloats; ++k)
                        column[k] += float(in[k]) * wb;
            }
            else
            {
                for (int32_t x = 0; x < sw; ++x)
                    for (int c = 0; c < ch; ++c)
                    {
                        const size_t k = size_t(x) * ch + c;
                        const float v = byteTable[c * 256 + in[k]] * w;
                        column[k] = t == 0 ? v : column[k] + v;
                    }
            }
        }
        for (int32_t i = 0; i < dw; ++i)
        {
            const float* hw = tx.weights + size_t(i) * tx.maxTaps;
            const float* s = column + size_t(tx.first[i]) * ch;
            const int32_t m = tx.count[i];
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (ch == 4)
            {
                for (int32_t k = 0; k < m; ++k, s += 4)
                {
                    const float w = hw[k];
                    acc[0] += s[0] * w;
                    acc[1] += s[1] * w;
                    acc[2] += s[2] * w;
                    acc[3] += s[3] * w;
                }
            }
            else
            {
                for (int32_t k = 0; k < m; ++k, s += ch)
                    for (int c = 0; c < ch; ++c)
                        acc[c] += s[c] * hw[k];
            }
            for (int c = 0; c < ch; ++c)
                outRow[size_t(i) * ch + c] = acc[c];
        }
        uint8_t* dst = destination.GetRowPtr(j);
        if (info.isFloat)
            memcpy(dst, outRow, sizeof(float) * rowFloats);
        else
        {
            for (int32_t i = 0; i < dw; ++i)
                for (int c = 0; c < ch; ++c)
                {
                    const float v = outRow[size_t(i) * ch + c];
                    dst[size_t(i) * ch + c] = linearize[c] ? LinearToSRGBByte(v) : FloatToByteRounded(v);
                }
        }
    }
    QUARN_FREE(kMemTempAlloc, outRow);
    QUARN_FREE(kMemTempAlloc, column);
    QUARN_FREE(kMemTempAlloc, byteTable);
    FreeTaps(ty);
    FreeTaps(tx);
}

void InstallHighQualityResampler()
{
    SetHighQualityResampler(&ResampleImageHighQuality);
}

namespace resampler_detail
{
void InstallResamplerStep(void*)
{
    InstallHighQualityResampler();
}
// Blit mode 3 resamples from the moment the runtime initialises.
RegisterRuntimeInitializeAndCleanup g_InstallResamplerRegistration(&InstallResamplerStep, nullptr, 0);
} // namespace resampler_detail
