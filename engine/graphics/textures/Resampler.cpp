// The high-quality blit: the texture formats' channel layouts handed to ImageResampler::Resize
// with the texture module's kernel choice per axis, clamped edges, colours taken as
// premultiplied, optional sRGB decoding of the colour channels of 8-bit images.
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageResampler.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureFormat.h"

// The kernels of the blit's choice, from the resampler's table.
double ResampleKernelBSpline(double t)
{
    return ImageResampler::KernelValueDouble(ImageResampler::kKernelCubicBSpline, t, 1.0);
}

double ResampleKernelMitchell(double t)
{
    return ImageResampler::KernelValueDouble(ImageResampler::kKernelMitchell, t, 1.0);
}

double ResampleKernelLiftedMitchell(double t)
{
    return ImageResampler::KernelValueDouble(ImageResampler::kKernelRaisedMitchell, t, 1.0);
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
    case kTexFormatAlpha8: info = {false, 1, 0}; return true;
    case kTexFormatRGB24: case kTexFormatBGR24: info = {false, 3, -1}; return true;
    case kTexFormatRGBA32: case kTexFormatBGRA32: info = {false, 4, 3}; return true;
    case kTexFormatARGB32: info = {false, 4, 0}; return true;
    case kTexFormatRGBFloat: info = {true, 3, -1}; return true;
    case kTexFormatRGBAFloat: info = {true, 4, 3}; return true;
    case kTexFormatARGBFloat: info = {true, 4, 0}; return true;
    default: return false;
    }
}

// The same pixels with rows in memory order (a bottom-up view starts at its last row).
ImageReference TopDown(const ImageReference& image, bool& flipped)
{
    flipped = image.GetRowBytes() < 0;
    if (!flipped)
        return image;
    return ImageReference(image.GetWidth(), image.GetHeight(), -image.GetRowBytes(), image.GetFormat(),
                          image.GetRowPtr(image.GetHeight() - 1));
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
    // Enlarging: cubic B-spline; reducing: Mitchell for 8-bit images, the raised Mitchell
    // (no negative lobes) for float ones.
    auto pick = [&](int32_t s, int32_t d) {
        if (d >= s)
            return int(ImageResampler::kKernelCubicBSpline);
        return int(info.isFloat ? ImageResampler::kKernelRaisedMitchell : ImageResampler::kKernelMitchell);
    };
    bool sourceFlipped, destinationFlipped;
    const ImageReference src = TopDown(source, sourceFlipped);
    const ImageReference dst = TopDown(destination, destinationFlipped);
    // sRGB decoding applies to the colour channels of 8-bit images only.
    const int colorSpace = sRGB && !info.isFloat ? ImageResampler::kColorSpaceSRGB : ImageResampler::kColorSpaceLinear;
    const bool written = ImageResampler::Resize(
        src.GetImageData(), sw, sh, src.GetRowBytes(), dst.GetImageData(), dw, dh, dst.GetRowBytes(), info.channels,
        info.alpha, info.isFloat ? ImageResampler::kPixelFloat : ImageResampler::kPixelUInt8, colorSpace, pick(sw, dw),
        pick(sh, dh), ImageResampler::kEdgeClamp, ImageResampler::kEdgeClamp, GetTempImageResamplerAllocator());
    if (written && sourceFlipped != destinationFlipped)
        ImageReference(dst).FlipImageY();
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
