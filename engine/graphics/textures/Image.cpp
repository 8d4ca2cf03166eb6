#include "engine/graphics/textures/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/PixelLayout.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace image_detail
{
const char* const kRemapNotSupported = "Remapping between formats %d -> %d is not supported";
const char* const kBilinearFloatNotSupported =
    "Bilinear floating-point blitter is not supported for different pixel formats";
const char* const kClearFloatNotSupported = "Clearing float images not supported in player";
// 16.16 positions hold sides below 32768 only.
const int32_t kMaxScaledSide = 32768;

HighQualityResampleFunc s_HighQualityResampler = nullptr;

inline void LogRemapNotSupported(int32_t src, int32_t dst)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, kRemapNotSupported, int(src), int(dst));
}

bool ScaledSidesSupported(const ImageReference& src, const ImageReference& dst)
{
    if (src.GetWidth() < kMaxScaledSide && src.GetHeight() < kMaxScaledSide && dst.GetWidth() < kMaxScaledSide &&
        dst.GetHeight() < kMaxScaledSide)
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Scaled image blits need sides below 32768 pixels (%dx%d -> %dx%d)", int(src.GetWidth()),
                        int(src.GetHeight()), int(dst.GetWidth()), int(dst.GetHeight()));
    return false;
}

// Buffer of an owned image: rows plus the zeroed tail; null when the size cannot be had.
uint8_t* AllocateImageBuffer(int32_t height, int32_t rowBytes)
{
    const size_t tail = size_t(GetImageBufferTailBytes());
    const size_t bytes = size_t(height) * size_t(rowBytes);
    uint8_t* data = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemNewDelete, bytes + tail, 16));
    if (data != nullptr)
        std::memset(data + bytes, 0, tail);
    return data;
}

// Row bytes of a tightly packed image; -1 when they do not fit an int.
int32_t PackedRowBytes(int32_t width, int32_t format)
{
    const int64_t rb = int64_t(width) * GetBytesFromTextureFormat(format);
    return rb > INT_MAX || rb < INT_MIN ? -1 : int32_t(rb);
}

bool CanAllocate(int32_t width, int32_t height, int32_t format, int32_t rowBytes)
{
    return width >= 1 && height >= 1 && format >= 1 && IsCPUPixelFormat(format) && rowBytes > 0;
}

// 16.16 start and step over `dst` samples of `src`, for mode 1 or 2.
void ScalePositions(int32_t src, int32_t dst, int32_t mode, uint32_t& start, uint32_t& step)
{
    const int64_t s16 = int64_t(src) << 16;
    if (mode == 1)
    {
        step = uint32_t(s16 / dst);
        start = step >> 1;
    }
    else if (dst < src)
    {
        step = uint32_t(s16 / dst);
        start = (step >> 1) - 0x8000u;
    }
    else
    {
        start = 0;
        step = uint32_t((s16 - 0x10000) / (dst > 1 ? dst - 1 : 1));
    }
}

// Any route between two formats the CPU paths handle: integer pairs through the converter
// matrix (or ARGB32), float pairs directly, integer and float through ARGB32.
void MakeAnyRowConverter(RowConverter& c, int32_t src, int32_t dst)
{
    const bool srcFloat = IsFloatOrHalfFormat(src);
    const bool dstFloat = IsFloatOrHalfFormat(dst);
    if (!srcFloat && !dstFloat)
    {
        MakeRowConverter(c, src, dst);
        return;
    }
    c.intermediateBytesPerPixel = 4;
    c.second = nullptr;
    if (srcFloat && dstFloat)
    {
        c.twoStage = false;
        c.first = GetFloatToFloatKernel(src, dst);
    }
    else if (dstFloat)
    {
        c.twoStage = src != kTexFormatARGB32;
        c.first = c.twoStage ? GetPixelKernel(src, kTexFormatARGB32, 0) : GetARGB32ToFloatKernel(dst);
        c.second = c.twoStage ? GetARGB32ToFloatKernel(dst) : nullptr;
    }
    else
    {
        c.twoStage = dst != kTexFormatARGB32;
        c.first = GetFloatToARGB32Kernel(src);
        c.second = c.twoStage ? GetPixelKernel(kTexFormatARGB32, dst, 0) : nullptr;
    }
}

// A view of (x, y, width, height) inside `view`, the rectangle known to lie inside it.
ImageReference SubView(const ImageReference& view, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t bpp = GetBytesFromTextureFormat(view.GetFormat());
    return ImageReference(width, height, view.GetRowBytes(), view.GetFormat(),
                          view.GetRowPtr(y) + intptr_t(x) * bpp);
}

bool HasData(const ImageReference& v)
{
    return v.GetImageData() != nullptr && v.GetWidth() > 0 && v.GetHeight() > 0;
}

void CopySameFormat(const ImageReference& src, const ImageReference& dst)
{
    const int32_t rows = std::min(src.GetHeight(), dst.GetHeight());
    const size_t bytes = size_t(std::min(src.GetWidth(), dst.GetWidth())) * size_t(GetBytesFromTextureFormat(src.GetFormat()));
    for (int32_t y = 0; y < rows; ++y)
        std::memmove(dst.GetRowPtr(y), src.GetRowPtr(y), bytes);
}

void ScaleIntegerImage(const ImageReference& src, const ImageReference& dst, int32_t mode)
{
    const int32_t sf = src.GetFormat(), df = dst.GetFormat();
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();

    // Working format: the format change happens on the smaller row (mode 1), or in the best
    // bilinear format either side has (mode 2).
    int32_t w = -1;
    if (sf == df)
        w = sf;
    else if (mode == 1)
        w = dw < sw ? sf : df;
    else
    {
        static const int32_t kOrder[] = {kTexFormatARGB32, kTexFormatABGR32, kTexFormatBGRA32, kTexFormatRGBA32,
                                         kTexFormatRGB24, kTexFormatBGR24, kTexFormatRGB565, kTexFormatARGB4444,
                                         kTexFormatRGBA4444, kTexFormatAlpha8, kTexFormatLuminance8};
        for (int32_t f : kOrder)
            if (f == sf || f == df)
            {
                w = f;
                break;
            }
    }
    PixelKernel scaler = w >= 0 ? GetPixelKernel(w, w, mode) : nullptr;
    if (scaler == nullptr || (mode == 2 && w == kTexFormatARGB1555))
    {
        w = kTexFormatARGB32;
        scaler = GetPixelKernel(w, w, mode);
    }
    const bool convertSrc = w != sf;
    const bool convertDst = w != df;
    RowConverter srcConv, dstConv;
    if (convertSrc)
        MakeRowConverter(srcConv, sf, w);
    if (convertDst)
        MakeRowConverter(dstConv, w, df);
    // Formats without converters (RG16, R8, 21, ...) are refused before any pixel is written.
    if ((convertSrc && !srcConv.IsComplete()) || (convertDst && !dstConv.IsComplete()))
    {
        LogRemapNotSupported(sf, df);
        return;
    }

    uint32_t hStart, hStep, vStart, vStep;
    ScalePositions(sw, dw, mode, hStart, hStep);
    ScalePositions(sh, dh, mode, vStart, vStep);

    const size_t wbpp = size_t(GetBytesFromTextureFormat(w));
    const size_t rowLen = (size_t(std::max(convertSrc ? sw : 0, convertDst ? dw : 0)) + 1) * wbpp;
    const int slots = (convertSrc ? (mode == 2 ? 2 : 1) : 0) + (convertDst ? 1 : 0);
    uint8_t* scratch = nullptr;
    if (slots > 0)
    {
        scratch = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, rowLen * slots));
        std::memset(scratch, 0, rowLen * slots);
    }
    // Without conversions there is no scratch row to offset into.
    uint8_t* cache[2] = {scratch, mode == 2 && scratch != nullptr ? scratch + rowLen : scratch};
    int32_t cacheKey[2] = {-1, -1};
    uint8_t* outRow = convertDst ? scratch + rowLen * (slots - 1) : nullptr;

    KernelWork convert;
    convert.count = sw;
    uint32_t vpos = vStart;
    for (int32_t y = 0; y < dh; ++y, vpos += vStep)
    {
        int32_t r = int32_t(vpos >> 16);
        r = r < sh - 1 ? r : sh - 1;
        const int32_t r2 = r + 1 < sh ? r + 1 : r;
        const uint8_t* upper = src.GetRowPtr(r);
        const uint8_t* lower = src.GetRowPtr(r2);
        if (convertSrc)
        {
            if (cacheKey[0] != r)
            {
                if (mode == 2 && cacheKey[1] == r)
                {
                    std::swap(cache[0], cache[1]);
                    std::swap(cacheKey[0], cacheKey[1]);
                }
                else
                {
                    convert.src = upper;
                    convert.dst = cache[0];
                    RunRowConverter(srcConv, convert);
                    cacheKey[0] = r;
                }
            }
            if (mode == 2 && cacheKey[1] != r2)
            {
                convert.src = lower;
                convert.dst = cache[1];
                RunRowConverter(srcConv, convert);
                cacheKey[1] = r2;
            }
            upper = cache[0];
            lower = mode == 2 ? cache[1] : cache[0];
        }
        KernelWork work;
        work.dst = convertDst ? outRow : dst.GetRowPtr(y);
        work.src = upper;
        work.src2 = lower;
        work.count = dw;
        work.start = hStart;
        work.step = hStep;
        work.rowFraction = vpos & 0xFFFF;
        work.srcCount = sw;
        scaler(work);
        if (convertDst)
        {
            KernelWork out;
            out.src = outRow;
            out.dst = dst.GetRowPtr(y);
            out.count = dw;
            RunRowConverter(dstConv, out);
        }
    }
    if (scratch != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch);
}

// Working format of the high-quality path, or 0 when there is none.
int32_t HighQualityWorkingFormat(int32_t sf, int32_t df)
{
    static const int32_t kList[] = {kTexFormatAlpha8,    kTexFormatRGB24,   kTexFormatBGR24,
                                    kTexFormatRGBA32,    kTexFormatBGRA32,  kTexFormatARGB32,
                                    kTexFormatRGBFloat,  kTexFormatARGBFloat, kTexFormatRGBAFloat};
    const bool destinationAllowed = !TextureFormatHasAlpha(sf) || TextureFormatHasAlpha(df);
    for (int32_t f : kList)
        if (f == sf || (destinationAllowed && f == df))
            return f;
    if (sf == kTexFormatARGB4444 || df == kTexFormatARGB4444)
        return kTexFormatARGB32;
    if (sf == kTexFormatRGBA4444 || df == kTexFormatRGBA4444)
        return kTexFormatRGBA32;
    if (sf == kTexFormatRGB565 || df == kTexFormatRGB565)
        return kTexFormatRGB24;
    return 0;
}

// False when nothing was written (no working format, or no resampler installed).
bool BlitHighQuality(const ImageReference& src, const ImageReference& dst, bool sRGB)
{
    if (src.GetWidth() == dst.GetWidth() && src.GetHeight() == dst.GetHeight())
    {
        RemapImage(src, dst, 0);
        return true;
    }
    HighQualityResampleFunc resample = s_HighQualityResampler;
    const int32_t w = HighQualityWorkingFormat(src.GetFormat(), dst.GetFormat());
    if (resample == nullptr || w == 0)
        return false;
    const bool isSrc = w == src.GetFormat();
    const bool isDst = w == dst.GetFormat();
    if (isSrc && isDst)
        resample(src, dst, sRGB);
    else if (isSrc)
    {
        Image scaled(dst.GetWidth(), dst.GetHeight(), w);
        resample(src, scaled, sRGB);
        RemapImage(scaled, dst, 0);
    }
    else if (isDst)
    {
        Image converted(src.GetWidth(), src.GetHeight(), w);
        RemapImage(src, converted, 0);
        resample(converted, dst, sRGB);
    }
    else
    {
        Image converted(src.GetWidth(), src.GetHeight(), w);
        RemapImage(src, converted, 0);
        Image scaled(dst.GetWidth(), dst.GetHeight(), w);
        resample(converted, scaled, sRGB);
        RemapImage(scaled, dst, 0);
    }
    return true;
}
} // namespace image_detail

bool IsCPUPixelFormat(int32_t f)
{
    return (f >= 1 && f <= 8) || (f >= 13 && f <= 23) || f == 62 || f == 63 || f == 1000 || f == 1002;
}

void SetHighQualityResampler(HighQualityResampleFunc resampler)
{
    image_detail::s_HighQualityResampler = resampler;
}

HighQualityResampleFunc GetHighQualityResampler()
{
    return image_detail::s_HighQualityResampler;
}

// -----------------------------------------------------------------------------------------
// ImageReference

ImageReference::ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Image(nullptr)
{
    if (data != nullptr && width > 0 && height > 0 && format > 0 && IsCPUPixelFormat(format))
        m_Image = static_cast<uint8_t*>(data);
}

bool ImageReference::IsValidImage() const
{
    return m_Image != nullptr && m_Width > 0 && m_Height > 0 && m_Format > 0 && IsCPUPixelFormat(m_Format);
}

ImageReference ImageReference::ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    if (m_Image == nullptr)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    const int64_t x0 = x < 0 ? 0 : std::min<int64_t>(x, m_Width);
    const int64_t y0 = y < 0 ? 0 : std::min<int64_t>(y, m_Height);
    int64_t w = std::min<int64_t>(x0 + width, m_Width) - x0;
    int64_t h = std::min<int64_t>(y0 + height, m_Height) - y0;
    w = w < 1 ? 0 : w;
    h = h < 1 ? 0 : h;
    ImageReference clip(int32_t(w), int32_t(h), m_RowBytes, m_Format,
                        GetRowPtr(int32_t(y0)) + intptr_t(x0) * GetBytesFromTextureFormat(m_Format));
    return clip;
}

ImageReference ImageReference::GetBottomUpView() const
{
    if (m_Image == nullptr)
        return *this;
    return ImageReference(m_Width, m_Height, -m_RowBytes, m_Format, GetRowPtr(m_Height - 1));
}

void ImageReference::BlitImage(const ImageReference& source, int32_t x, int32_t y, bool sRGB, int32_t mode, bool flip)
{
    using namespace image_detail;
    if (!HasData(*this) || !HasData(source))
        return;
    if (x != 0 || y != 0)
    {
        // The source placed at (x, y), intersected with the destination.
        const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
        const int64_t right = std::min<int64_t>(m_Width, int64_t(x) + source.GetWidth());
        const int64_t bottom = std::min<int64_t>(m_Height, int64_t(y) + source.GetHeight());
        const int64_t w = right - left, h = bottom - top;
        if (w <= 0 || h <= 0)
            return;
        const ImageReference src = flip ? source.GetBottomUpView() : source;
        const ImageReference dstPart = SubView(*this, int32_t(left), int32_t(top), int32_t(w), int32_t(h));
        const ImageReference srcPart = SubView(src, int32_t(left - x), int32_t(top - y), int32_t(w), int32_t(h));
        RemapImage(srcPart, dstPart, 0);
        return;
    }
    if (mode >= 0 && mode <= 2)
    {
        RemapImage(flip ? source.GetBottomUpView() : source, *this, mode);
        return;
    }
    if (mode == 3)
    {
        if (BlitHighQuality(source, *this, sRGB) && flip)
            FlipImageY();
    }
}

void ImageReference::FlipImageY()
{
    if (m_Image == nullptr || m_Width <= 0 || m_Height <= 0)
        return;
    const PixelLayout& layout = GetPixelLayout(m_Format);
    const int64_t rowBytes = int64_t(m_Width) * layout.bytesPerPixel;
    FlipKernel kernel = nullptr;
    int64_t count = 0;
    if (layout.float16)
    {
        kernel = GetFlipKernel(2);
        count = rowBytes / 2;
    }
    else if (layout.float32)
    {
        kernel = GetFlipKernel(4);
        count = rowBytes / 4;
    }
    else
    {
        kernel = GetFlipKernel(int32_t(layout.bytesPerPixel));
        count = m_Width;
    }
    if (kernel == nullptr)
        return;
    for (int32_t top = 0, bottom = m_Height - 1; top < bottom; ++top, --bottom)
        kernel(GetRowPtr(top), GetRowPtr(bottom), int32_t(count));
}

void ImageReference::ClearImage(const ColorRGBA32& color, int32_t channels)
{
    if (m_Image == nullptr || m_Width <= 0 || m_Height <= 0)
        return;
    const PixelLayout& layout = GetPixelLayout(m_Format);
    if (layout.float16 || layout.float32)
    {
        WriteLogEntry(image_detail::kClearFloatNotSupported, 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    const uint32_t packed = uint32_t(color.r) | (uint32_t(color.g) << 8) | (uint32_t(color.b) << 16) |
                            (uint32_t(color.a) << 24);
    // Channel index of the layout and the bit position of the colour component's top bit.
    const int kChannel[4] = {kPixelLayoutRed, kPixelLayoutGreen, kPixelLayoutBlue, kPixelLayoutAlpha};
    uint32_t value = 0;
    for (int c = 0; c < 4; ++c)
    {
        const uint32_t mask = layout.channels[kChannel[c]].mask;
        if (mask == 0)
            continue;
        int top = 31;
        while (top > 0 && (mask & (1u << top)) == 0)
            --top;
        const int componentTop = 8 * c + 7;
        const uint32_t v = top >= componentTop ? packed << (top - componentTop) : packed >> (componentTop - top);
        value |= v & mask;
    }
    uint32_t writeMask = 0;
    if (channels & 1)
        writeMask |= layout.channels[kPixelLayoutRed].mask | layout.channels[kPixelLayoutGreen].mask |
                     layout.channels[kPixelLayoutBlue].mask;
    if (channels & 2)
        writeMask |= layout.channels[kPixelLayoutAlpha].mask;
    ClearKernel kernel = GetClearKernel(int32_t(layout.bytesPerPixel));
    if (kernel == nullptr)
        return;
    for (int32_t y = 0; y < m_Height; ++y)
        kernel(GetRowPtr(y), m_Width, value & writeMask, ~writeMask);
}

namespace image_detail
{
// One axis of SetPixel: clamped to [0, size - 1], or wrapped into [0, size). The wrap is the
// positive remainder, which equals c + (1 - c / size) * size modulo size without overflowing.
inline int32_t PixelCoordinate(int32_t c, int32_t size, bool clamp)
{
    if (size < 1)
        return 0;
    if (clamp)
        return c < 0 ? 0 : (c > size - 1 ? size - 1 : c);
    const int32_t m = c % size;
    return m < 0 ? m + size : m;
}
} // namespace image_detail

void ImageReference::SetPixel(int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color)
{
    if (m_Image == nullptr || m_Width <= 0 || m_Height <= 0)
        return;
    x = image_detail::PixelCoordinate(x, m_Width, clampX);
    y = image_detail::PixelCoordinate(y, m_Height, clampY);
    EncodeColorPixel(GetRowPtr(y) + intptr_t(x) * GetBytesFromTextureFormat(m_Format), color, m_Format);
}

// -----------------------------------------------------------------------------------------
// Image

Image::Image(int32_t width, int32_t height, int32_t format)
{
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const int32_t rb = image_detail::PackedRowBytes(width, format);
    m_RowBytes = rb < 0 ? 0 : rb;
    if (image_detail::CanAllocate(width, height, format, rb))
        m_Image = image_detail::AllocateImageBuffer(height, rb);
}

Image::~Image()
{
    if (m_Image != nullptr)
        QUARN_FREE(kMemNewDelete, m_Image);
}

void Image::ReformatImage(int32_t width, int32_t height, int32_t format, bool exact)
{
    const int64_t oldMeasure = int64_t(m_Height) * m_RowBytes + GetBytesFromTextureFormat(m_Format);
    const int32_t rb = image_detail::PackedRowBytes(width, format);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = rb < 0 ? 0 : rb;
    const int64_t newMeasure = int64_t(height) * m_RowBytes + GetBytesFromTextureFormat(format);
    const bool keep = m_Image != nullptr && image_detail::CanAllocate(width, height, format, rb) &&
                      (exact ? oldMeasure == newMeasure : oldMeasure >= newMeasure);
    if (keep)
        return;
    if (m_Image != nullptr)
        QUARN_FREE(kMemNewDelete, m_Image);
    m_Image = nullptr;
    if (image_detail::CanAllocate(width, height, format, rb))
        m_Image = image_detail::AllocateImageBuffer(height, rb);
}

void Image::CopyFrom(const ImageReference& other, bool exact)
{
    if (&other == this)
        return;
    ReformatImage(other.GetWidth(), other.GetHeight(), other.GetFormat(), exact);
    if (m_Image != nullptr && other.GetImageData() != nullptr)
        RemapImage(other, *this, 0);
}

void Image::ResampleFrom(const ImageReference& source, int32_t width, int32_t height, int32_t format, int32_t mode)
{
    const int32_t rb = image_detail::PackedRowBytes(width, format);
    uint8_t* data = nullptr;
    if (image_detail::CanAllocate(width, height, format, rb))
        data = image_detail::AllocateImageBuffer(height, rb);
    if (data != nullptr)
    {
        ImageReference target(width, height, rb, format, data);
        target.BlitImage(source, 0, 0, false, mode, false);
    }
    if (m_Image != nullptr)
        QUARN_FREE(kMemNewDelete, m_Image);
    m_Image = data;
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = rb < 0 ? 0 : rb;
}

void Image::Resample(int32_t width, int32_t height, int32_t format, int32_t mode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    ResampleFrom(*this, width, height, format, mode);
}

// -----------------------------------------------------------------------------------------
// Routing

void ConvertImageRows(const ImageReference& source, const ImageReference& destination, RowConverter& converter)
{
    const int32_t rows = std::min(source.GetHeight(), destination.GetHeight());
    KernelWork work;
    work.count = std::min(source.GetWidth(), destination.GetWidth());
    for (int32_t y = 0; y < rows; ++y)
    {
        work.src = source.GetRowPtr(y);
        work.dst = destination.GetRowPtr(y);
        RunRowConverter(converter, work);
    }
}

void RemapImage(const ImageReference& source, const ImageReference& destination, int32_t mode)
{
    using namespace image_detail;
    GetLumaTable();
    if (!HasData(source) || !HasData(destination))
        return;
    const bool scaling = (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight()) &&
                         (mode == 1 || mode == 2);
    if (scaling && !ScaledSidesSupported(source, destination))
        return;
    const int32_t sf = source.GetFormat(), df = destination.GetFormat();
    if (sf == df && !scaling)
    {
        CopySameFormat(source, destination);
        return;
    }
    if (IsFloatOrHalfFormat(sf) || IsFloatOrHalfFormat(df))
    {
        RemapFloatImage(source, destination, mode);
        return;
    }
    if (!scaling)
    {
        RowConverter converter;
        MakeRowConverter(converter, sf, df);
        if (!converter.IsComplete())
        {
            LogRemapNotSupported(sf, df);
            return;
        }
        ConvertImageRows(source, destination, converter);
        return;
    }
    ScaleIntegerImage(source, destination, mode);
}

bool CanRemapFormats(int32_t srcFormat, int32_t dstFormat)
{
    if (srcFormat == dstFormat)
        return true;
    RowConverter converter;
    image_detail::MakeAnyRowConverter(converter, srcFormat, dstFormat);
    return converter.IsComplete();
}

void RemapFloatImage(const ImageReference& source, const ImageReference& destination, int32_t mode)
{
    using namespace image_detail;
    if (!HasData(source) || !HasData(destination))
        return;
    const bool scaling = (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight()) &&
                         (mode == 1 || mode == 2);
    if (scaling && !ScaledSidesSupported(source, destination))
        return;
    const int32_t sf = source.GetFormat(), df = destination.GetFormat();
    const bool srcFloat = IsFloatOrHalfFormat(sf), dstFloat = IsFloatOrHalfFormat(df);
    if (!srcFloat && !dstFloat)
        return;
    if (!scaling && sf == df)
    {
        CopySameFormat(source, destination);
        return;
    }
    if (srcFloat && dstFloat && scaling)
    {
        if (sf == df)
            BlitBilinearFloat(source, destination);
        else
            WriteLogEntry(kBilinearFloatNotSupported, 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    RowConverter converter;
    MakeAnyRowConverter(converter, sf, df);
    if (!converter.IsComplete())
    {
        LogRemapNotSupported(sf, df);
        return;
    }
    if (!scaling)
    {
        ConvertImageRows(source, destination, converter);
        return;
    }
    if (dstFloat)
    {
        // Convert at the source size, then scale in the destination's format.
        Image temp(source.GetWidth(), source.GetHeight(), df);
        if (temp.GetImageData() == nullptr)
            return;
        ConvertImageRows(source, temp, converter);
        BlitBilinearFloat(temp, destination);
    }
    else
    {
        // Scale in the source's format, then convert at the destination size.
        Image temp(destination.GetWidth(), destination.GetHeight(), sf);
        if (temp.GetImageData() == nullptr)
            return;
        BlitBilinearFloat(source, temp);
        ConvertImageRows(temp, destination, converter);
    }
}

void BlitBilinearFloat(const ImageReference& source, const ImageReference& destination)
{
    using namespace image_detail;
    if (!HasData(source) || !HasData(destination) || source.GetFormat() != destination.GetFormat())
        return;
    PixelKernel kernel = GetFloatBilinearKernel(source.GetFormat());
    if (kernel == nullptr || !ScaledSidesSupported(source, destination))
        return;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = destination.GetWidth(), dh = destination.GetHeight();
    uint32_t hStart, hStep, vStart, vStep;
    ScalePositions(sw, dw, 2, hStart, hStep);
    ScalePositions(sh, dh, 2, vStart, vStep);
    KernelWork work;
    work.count = dw;
    work.start = hStart;
    work.step = hStep;
    work.srcCount = sw;
    uint32_t vpos = vStart;
    for (int32_t y = 0; y < dh; ++y, vpos += vStep)
    {
        int32_t r = int32_t(vpos >> 16);
        r = r < sh - 1 ? r : sh - 1;
        const int32_t r2 = r + 1 < sh ? r + 1 : r;
        work.src = source.GetRowPtr(r);
        work.src2 = source.GetRowPtr(r2);
        work.dst = destination.GetRowPtr(y);
        work.rowWeight = float(vpos & 0xFFFF) * (1.0f / 65536.0f);
        kernel(work);
    }
}
