#pragma once
// The engine's one filtered image resampler: separable, every input row decoded to float and
// filtered horizontally into a ring of row buffers, output rows filtered vertically from the
// ring and encoded back. One call resizes one image; its working memory is one block from the
// caller's allocator, sized before any work. Safe on any thread (no shared state besides
// constant tables).
#include <cstddef>
#include <cstdint>

struct ImageResamplerAllocator
{
    void* (*allocate)(size_t size, void* userData) = nullptr;
    void (*free)(void* pointer, void* userData) = nullptr;
    void* userData = nullptr;
};

class ImageResampler
{
public:
    enum PixelType
    {
        kPixelUInt8 = 0,
        kPixelFloat = 3,
    };
    enum ColorSpace
    {
        kColorSpaceLinear = 0,
        kColorSpaceSRGB = 1,
    };
    enum Kernel
    {
        kKernelNone = 0, // nearest input pixel
        kKernelBox = 1,
        kKernelTriangle = 2,
        kKernelCubicBSpline = 3,
        kKernelCatmullRom = 4,
        kKernelMitchell = 5,
        kKernelRaisedMitchell = 6,
        kKernelCount = 7,
    };
    enum EdgeMode
    {
        kEdgeClamp = 1,
    };
    static const int kMaxChannels = 64;

    // Strides in bytes, 0 for packed rows. alphaChannel -1 for none. Answers false and writes
    // nothing on an invalid call (zero or overflowing sizes, null pixels, a stride shorter than
    // a row, more than 64 channels, a kernel past 6, an alpha index not below the channel
    // count, an unknown pixel type or colour space) or when the allocation fails.
    static bool Resize(const void* input, int inputWidth, int inputHeight, int inputStride, void* output,
                       int outputWidth, int outputHeight, int outputStride, int channels, int alphaChannel,
                       int pixelType, int colorSpace, int horizontalKernel, int verticalKernel,
                       int horizontalEdge, int verticalEdge, const ImageResamplerAllocator& allocator);

    // The kernel table: value at distance x (source pixels after scaling) and support, with
    // the scale s the box kernel depends on.
    static float KernelValue(int kernel, float x, float scale);
    static float KernelSupport(int kernel, float scale);
    // The same table evaluated in double precision.
    static double KernelValueDouble(int kernel, double x, double scale);
    // 8-bit sRGB encoding through the fitted 104-entry table (value in linear light).
    static uint8_t EncodeSRGB8(float linear);
};

// An allocator over the engine's temporary allocator (label TempAlloc).
ImageResamplerAllocator GetTempImageResamplerAllocator();
