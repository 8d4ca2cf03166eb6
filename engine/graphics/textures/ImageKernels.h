#pragma once
// Row kernels of the CPU image code: converters between the integer formats (with ARGB32 as
// the hub), float and half conversions, point and bilinear scalers, clear and flip kernels,
// and the single-pixel encoders. The choice of kernel is made once per row run by table
// lookup; the kernels themselves never branch on format.
#include <cstdint>

struct ColorRGBA32;
struct ColorRGBAf;

// The work of one kernel call: one run of pixels of one row.
struct KernelWork
{
    void* dst = nullptr;
    const void* src = nullptr;
    const void* src2 = nullptr; // the lower row of bilinear scalers
    int32_t count = 0;          // destination pixels
    uint32_t start = 0;         // scalers: 16.16 position of the first destination pixel
    uint32_t step = 0;          // scalers: 16.16 step per destination pixel
    uint32_t rowFraction = 0;   // integer bilinear scalers: 0..0xFFFF
    float rowWeight = 0.0f;     // float bilinear scalers: 0..1
    // Scalers: pixels of the source rows (set it for every scaler call). Positions and
    // neighbours past the last pixel read the last pixel, never past the row.
    int32_t srcCount = 0;
};

typedef void (*PixelKernel)(const KernelWork& work);

// Mode 0: the direct row converter between two of the thirteen integer formats (or null);
// mode 1: the point scaler for the source format's bytes per pixel (1 to 4);
// mode 2: the bilinear scaler of the source format (or null).
PixelKernel GetPixelKernel(int32_t srcFormat, int32_t dstFormat, int32_t mode);
// True for the thirteen integer formats of the converter matrix.
bool IsRowConverterFormat(int32_t format);

// A converter from one integer format to another: direct, or in two stages through ARGB32
// with an intermediate row that grows as needed (memory label NewDelete).
class RowConverter
{
public:
    RowConverter() = default;
    ~RowConverter();
    RowConverter(const RowConverter&) = delete;
    RowConverter& operator=(const RowConverter&) = delete;

    bool twoStage = false;
    PixelKernel first = nullptr;
    PixelKernel second = nullptr;
    uint8_t* intermediate = nullptr;
    int32_t capacity = 0;
    int32_t intermediateBytesPerPixel = 0;

    // Every kernel the route needs is there.
    bool IsComplete() const { return first != nullptr && (!twoStage || second != nullptr); }
};
void MakeRowConverter(RowConverter& converter, int32_t srcFormat, int32_t dstFormat);
void RunRowConverter(RowConverter& converter, KernelWork& work);

// Float and half formats, by position in RFloat, RGFloat, RGBFloat, RGBAFloat, ARGBFloat,
// RHalf, RGHalf, RGBAHalf; -1 for any other format.
int32_t GetFloatFormatIndex(int32_t format);
inline bool IsFloatOrHalfFormat(int32_t format)
{
    return GetFloatFormatIndex(format) >= 0;
}
PixelKernel GetARGB32ToFloatKernel(int32_t dstFormat);
PixelKernel GetFloatToARGB32Kernel(int32_t srcFormat);
PixelKernel GetFloatBilinearKernel(int32_t format);
// Null on the diagonal and for non-float formats.
PixelKernel GetFloatToFloatKernel(int32_t srcFormat, int32_t dstFormat);

// Sets each pixel to value | (pixel & keepMask).
typedef void (*ClearKernel)(void* row, int32_t count, uint32_t value, uint32_t keepMask);
ClearKernel GetClearKernel(int32_t bytesPerPixel);
// Swaps two rows of `count` units of 1, 2, 3 or 4 bytes.
typedef void (*FlipKernel)(void* rowA, void* rowB, int32_t count);
FlipKernel GetFlipKernel(int32_t unitBytes);

// Luma table: entry i holds int(i * 0.299), int(i * 0.587), int(i * 0.114).
struct LumaEntry
{
    uint8_t r, g, b, spare;
};
const LumaEntry* GetLumaTable();
uint8_t LumaFromRGB(const LumaEntry* table, uint32_t r, uint32_t g, uint32_t b);

// Exact half to float; float to half rounds to nearest, ties away from zero.
float HalfToFloat(uint16_t half);
uint16_t FloatToHalfRounded(float value);
// The single-precision constant nearest 1/255.
float GetByteToFloatScale();
// 0 for x < 0 and NaN, else min(x, 1) * 255 + 0.5 truncated.
uint8_t FloatToByteChannel(float x);

uint32_t EncodeRGB9E5(float r, float g, float b);
// Write one pixel; unsupported formats log an error and write nothing.
void EncodeColor32Pixel(void* pixel, const ColorRGBA32& color, int32_t format);
void EncodeColorPixel(void* pixel, const ColorRGBAf& color, int32_t format);
