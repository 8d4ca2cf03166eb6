#pragma once
// Texel reads and writes of one image level for the scripting API's pixel functions, the
// decoding of small regions of compressed data, block-grid copies and edge padding, and the
// high-quality resampler behind blit mode 3.
//
// Level data and sizes come from asset files, coordinates and rectangles from scripts: reads
// and writes stay inside the level (its size from width, height and format), non-finite and
// huge coordinates are brought into range before any integer arithmetic.
#include <cstddef>
#include <cstdint>

struct ColorRGBA32;
struct ColorRGBAf;
class ImageReference;

// One texel; false (error logged, `out` untouched) for formats without a texel decoding.
bool DecodePixelColor32(const void* texel, int32_t format, ColorRGBA32& out);
bool DecodePixelColor(const void* texel, int32_t format, ColorRGBAf& out);

ColorRGBAf GetPixelFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t wrapU,
                             int32_t wrapV, int32_t x, int32_t y);
ColorRGBAf GetPixelBilinearFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t wrapU,
                                     int32_t wrapV, float u, float v);
bool GetPixelsFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t blockWidth, int32_t blockHeight, ColorRGBAf* out);
bool GetPixels32FromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                          int32_t blockWidth, int32_t blockHeight, ColorRGBA32* out);
bool SetPixelsToImage(void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                      int32_t blockWidth, int32_t blockHeight, int64_t arrayLength, const ColorRGBAf* colors);

// Blits an uncompressed level (rows packed) into `destination` with `blitMode`. A format the
// blitter has no route from (RGB9e5) is widened to RGBA32 by the texel codec first, and a scaled
// blit between two float formats is converted before it is scaled; false (error logged,
// destination untouched) when neither converts it, so no caller answers success over pixels
// nobody wrote.
bool BlitLevelInto(ImageReference& destination, const ImageReference& level, int32_t blitMode);

// A decoded RGBA32 region (label TempAlloc): the rectangle starts at (x mod blockEdge,
// y mod blockEdge) of `pixels`, whose rows are decodedWidth texels. Null pixels when nothing
// could be decoded. Release with FreeDecodedRegion.
struct DecodedRegion
{
    uint8_t* pixels = nullptr;
    int32_t blockEdge = 0;
    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
};
DecodedRegion DecodeCompressedRegion(const void* data, int32_t width, int32_t height, int32_t format, int32_t x,
                                     int32_t y, int32_t blockWidth, int32_t blockHeight);
void FreeDecodedRegion(DecodedRegion& region);

// Block-grid copies, clipped to the destination grid; with zero fill the destination blocks
// not copied into are zeroed.
void CopyCompressedBlocks(int32_t format, const void* src, int32_t srcWidth, int32_t srcHeight, void* dst,
                          int32_t dstWidth, int32_t dstHeight, bool zeroFill);
void ConvertDXT1BlocksToDXT5(const void* src, int32_t width, int32_t height, void* dst, int32_t dstWidth);

// Repeats the last used column and row over the rest of the view; nothing for a used size
// of 0 or larger than the view.
void PadImageEdges(const ImageReference& image, int32_t usedWidth, int32_t usedHeight);
inline void ExtendEdges(const ImageReference& image, int32_t usedWidth, int32_t usedHeight)
{
    PadImageEdges(image, usedWidth, usedHeight);
}

// Separable resampling between two views of the same working format (Alpha8, RGB24, BGR24,
// RGBA32, ARGB32, BGRA32, RGBFloat, ARGBFloat, RGBAFloat), clamped edges, colours taken as
// premultiplied. Other formats, or differing formats, write nothing.
void ResampleImageHighQuality(const ImageReference& source, const ImageReference& destination, bool sRGB);
// Makes blit mode 3 use ResampleImageHighQuality; called once by the engine's start-up.
void InstallHighQualityResampler();

// The resampler's kernels, t = |x| in source (or destination) texel units; 0 from 2 on.
double ResampleKernelBSpline(double t);
double ResampleKernelMitchell(double t);
double ResampleKernelLiftedMitchell(double t);
