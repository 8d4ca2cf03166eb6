#pragma once
// CPU images: `ImageReference`, a view over pixel memory owned elsewhere, and `Image`, the
// same view owning its memory. `BlitImage` and `RemapImage` copy, convert and scale one
// image into another through the row kernels of ImageKernels.h.
//
// Sizes and formats come from asset data and coordinates from scripts: every operation
// stays inside the rows the views describe, and scaled paths refuse sides they cannot step.
#include <cstdint>

struct ColorRGBA32;
struct ColorRGBAf;
class RowConverter;

// Formats whose views keep their data pointer: 1-8, 13-23, 62, 63, 1000, 1002.
bool IsCPUPixelFormat(int32_t format);

class ImageReference
{
public:
    ImageReference() = default;
    // The data pointer is kept only for a non-null pointer, a positive size and a CPU format.
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data);

    int32_t GetFormat() const { return m_Format; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int32_t y) const { return m_Image + intptr_t(y) * m_RowBytes; }

    bool IsValidImage() const;
    ImageReference ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // The same rows bottom-up: data at the last row, row bytes negated.
    ImageReference GetBottomUpView() const;

    // This view is the destination. Modes: 0 clip, 1 point, 2 bilinear, 3 high quality.
    void BlitImage(const ImageReference& source, int32_t x, int32_t y, bool sRGB, int32_t mode, bool flip);
    void BlitImage(int32_t x, int32_t y, const ImageReference& source) { BlitImage(source, x, y, false, 0, false); }
    void BlitImage(const ImageReference& source, int32_t mode) { BlitImage(source, 0, 0, false, mode, false); }

    void FlipImageY();
    // Channels: bit 0 the colour channels, bit 1 alpha.
    void ClearImage(const ColorRGBA32& color, int32_t channels = 3);
    void SetPixel(int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color);

protected:
    int32_t m_Format = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    uint8_t* m_Image = nullptr;
};

class Image : public ImageReference
{
public:
    Image() = default;
    Image(int32_t width, int32_t height, int32_t format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void ReformatImage(int32_t width, int32_t height, int32_t format, bool exact = false);
    void CopyFrom(const ImageReference& other, bool exact = false);
    void ResampleFrom(const ImageReference& source, int32_t width, int32_t height, int32_t format, int32_t mode);
    void Resample(int32_t width, int32_t height, int32_t format, int32_t mode);
};

// Free forms of the blit with the destination first.
inline void BlitImage(ImageReference& destination, int32_t x, int32_t y, const ImageReference& source)
{
    destination.BlitImage(x, y, source);
}
inline void BlitImage(ImageReference& destination, const ImageReference& source, int32_t mode)
{
    destination.BlitImage(source, mode);
}

void RemapImage(const ImageReference& source, const ImageReference& destination, int32_t mode);
// Whether an unscaled blit converts pixels of one format to the other (else it refuses, writing
// nothing): callers handing a blit's result on as success ask first.
bool CanRemapFormats(int32_t srcFormat, int32_t dstFormat);
void RemapFloatImage(const ImageReference& source, const ImageReference& destination, int32_t mode);
void BlitBilinearFloat(const ImageReference& source, const ImageReference& destination);
void ConvertImageRows(const ImageReference& source, const ImageReference& destination, RowConverter& converter);

// The high-quality resampler behind blit mode 3 (working format in both views). Until one is
// installed, mode 3 between different sizes writes nothing.
typedef void (*HighQualityResampleFunc)(const ImageReference& source, const ImageReference& destination, bool sRGB);
void SetHighQualityResampler(HighQualityResampleFunc resampler);
HighQualityResampleFunc GetHighQualityResampler();
