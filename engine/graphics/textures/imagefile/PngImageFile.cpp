#include <png.h>
#include <csetjmp>
#include <cstring>
#include <algorithm>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"

// Error paths long-jump out of libpng: the functions that set a jump target keep no object
// with a destructor alive across the library calls.
namespace pngimagefile_detail
{
void DropWarning(png_structp, png_const_charp)
{
}

void ReadCallback(png_structp png, png_bytep destination, size_t count)
{
    ImageDecoder* decoder = static_cast<ImageDecoder*>(png_get_io_ptr(png));
    if (decoder->Read(destination, count) < count)
        png_error(png, "Read Error");
}

struct EncodeTarget
{
    void* output;
    ImageWriteFunction write;
};

void WriteCallback(png_structp png, png_bytep bytes, size_t count)
{
    EncodeTarget* target = static_cast<EncodeTarget*>(png_get_io_ptr(png));
    target->write(target->output, bytes, count);
}

void FlushCallback(png_structp)
{
}
} // namespace pngimagefile_detail

uint64_t ReadFromMemory(void* source, void* destination, uint64_t count)
{
    ImageMemorySource* memory = static_cast<ImageMemorySource*>(source);
    const uint64_t n = std::min(count, memory->remaining);
    if (n != 0)
        std::memcpy(destination, memory->pointer, size_t(n));
    memory->pointer += n;
    memory->remaining -= n;
    return n;
}

void ImageDecoder::Open(void* readContext, ImageReadFunction readFunction)
{
    m_ReadContext = readContext;
    m_ReadFunction = readFunction;
    ReadHeader();
}

void ImageDecoder::OpenMemory(const void* data, uint64_t size)
{
    if (data == nullptr)
    {
        MarkFailed();
        return;
    }
    m_Memory.pointer = static_cast<const uint8_t*>(data);
    m_Memory.remaining = size;
    Open(&m_Memory, ReadFromMemory);
}

PngDecoder::~PngDecoder()
{
    Release();
}

void PngDecoder::Release()
{
    if (m_Rows != nullptr)
    {
        QUARN_FREE(kMemTempAlloc, m_Rows);
        m_Rows = nullptr;
    }
    if (m_Png != nullptr)
    {
        png_structp png = static_cast<png_structp>(m_Png);
        png_infop info = static_cast<png_infop>(m_Info);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    m_Png = nullptr;
    m_Info = nullptr;
}

void PngDecoder::ReadHeader()
{
    if (m_Failed || m_ReadFunction == nullptr)
    {
        MarkFailed();
        return;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngimagefile_detail::DropWarning);
    if (png == nullptr)
    {
        MarkFailed();
        return;
    }
    m_Png = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        Release();
        MarkFailed();
        return;
    }
    m_Info = info;
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0)
    {
        Release();
        MarkFailed();
        return;
    }
    png_set_read_fn(png, static_cast<ImageDecoder*>(this), pngimagefile_detail::ReadCallback);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // libpng refuses sides above its user limit (1,000,000), so both fit a signed int.
    m_Width = int32_t(width);
    m_Height = int32_t(height);
}

void PngDecoder::Decode(void* destination, int32_t rowBytes, int32_t flip, int32_t format)
{
    if (m_Failed || m_Png == nullptr)
        return;
    png_structp png = static_cast<png_structp>(m_Png);
    png_infop info = static_cast<png_infop>(m_Info);
    if (format != kTexFormatBGRA32 && format != kTexFormatARGB32 && format != kTexFormatRGBA32)
    {
        Release();
        MarkFailed();
        return;
    }
    // The destination must hold the rows the file describes.
    const int64_t stride = rowBytes < 0 ? -int64_t(rowBytes) : int64_t(rowBytes);
    if (destination == nullptr || m_Height <= 0 || stride < int64_t(m_Width) * 4)
    {
        Release();
        MarkFailed();
        return;
    }
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0)
    {
        Release();
        MarkFailed();
        return;
    }
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (format == kTexFormatBGRA32)
    {
        png_set_bgr(png);
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    else if (format == kTexFormatARGB32)
    {
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(png);
    }
    else if (!hasAlpha)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8)
        png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // The samples are kept as stored, whatever gamma the file states: an editor's gAMA chunk
    // (0.45455 for sRGB) would otherwise darken every mid-tone the artist painted.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transformations every row is 4 bytes a pixel; anything else would overrun.
    if (png_get_rowbytes(png, info) > size_t(stride))
    {
        Release();
        MarkFailed();
        return;
    }
    const uint32_t rows = uint32_t(m_Height);
    png_bytep* pointers = static_cast<png_bytep*>(QUARN_MALLOC(kMemTempAlloc, sizeof(png_bytep) * rows));
    m_Rows = pointers;
    uint8_t* base = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < rows; ++i)
    {
        const uint32_t row = (flip & 1) != 0 ? rows - 1 - i : i;
        pointers[i] = base + int64_t(rowBytes) * int64_t(row);
    }
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, pointers, nullptr, rows);
    QUARN_FREE(kMemTempAlloc, m_Rows);
    m_Rows = nullptr;
    png_read_end(png, nullptr);
}

void AppendToByteArray(void* output, const void* bytes, size_t count)
{
    dynamic_array<uint8_t>& array = *static_cast<dynamic_array<uint8_t>*>(output);
    const size_t old = array.size();
    const size_t needed = old + count;
    if (needed > array.capacity())
        array.reserve(std::max(needed, array.capacity() + array.capacity() / 2));
    array.resize_uninitialized(needed);
    if (count != 0)
        std::memcpy(array.data() + old, bytes, count);
}

int32_t EncodePNG(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t channels,
                  void* output, ImageWriteFunction writeFunction)
{
    const int32_t bytesPerPixel = channels == 3 ? 3 : 4;
    const int64_t stride = rowBytes < 0 ? -int64_t(rowBytes) : int64_t(rowBytes);
    if (pixels == nullptr || writeFunction == nullptr || width <= 0 || height <= 0 ||
        stride < int64_t(width) * bytesPerPixel)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    pngimagefile_detail::EncodeTarget target{output, writeFunction};
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &target, pngimagefile_detail::WriteCallback, pngimagefile_detail::FlushCallback);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint8_t* base = static_cast<const uint8_t*>(pixels);
    for (int32_t k = 0; k < height; ++k)
        png_write_row(png, base + int64_t(rowBytes) * int64_t(height - 1 - k));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}
