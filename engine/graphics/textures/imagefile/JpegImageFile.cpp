// libjpeg's headers define TRUE, FALSE, LOCAL, GLOBAL and EXTERN: this file builds on its own.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PictureBounds.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"

// Error paths long-jump out of libjpeg: the functions that set a jump target keep no object
// with a destructor alive across the library calls.
namespace jpegimagefile_detail
{
const size_t kInputBufferSize = 65536;

struct JpegErrorManager
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

struct JpegSourceManager
{
    jpeg_source_mgr source;
    ImageDecoder* decoder;
    JOCTET buffer[kInputBufferSize + 8];
};

void JpegErrorExit(j_common_ptr info)
{
    JpegErrorManager* error = reinterpret_cast<JpegErrorManager*>(info->err);
    error->manager.output_message(info);
    longjmp(error->jump, 1);
}

void InitSource(j_decompress_ptr)
{
}

void TermSource(j_decompress_ptr)
{
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    JpegSourceManager* source = reinterpret_cast<JpegSourceManager*>(info->src);
    uint64_t count = source->decoder->Read(source->buffer, kInputBufferSize);
    if (count < kInputBufferSize)
    {
        // The data has ended: an end-of-image marker lets the library finish what it has.
        source->buffer[count] = 0xFF;
        source->buffer[count + 1] = JPEG_EOI;
        count += 2;
    }
    source->source.next_input_byte = source->buffer;
    source->source.bytes_in_buffer = size_t(count);
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JpegSourceManager* source = reinterpret_cast<JpegSourceManager*>(info->src);
    while (size_t(count) > source->source.bytes_in_buffer)
    {
        count -= long(source->source.bytes_in_buffer);
        FillInputBuffer(info);
    }
    source->source.next_input_byte += count;
    source->source.bytes_in_buffer -= size_t(count);
}

void SetJpegSource(j_decompress_ptr info, ImageDecoder* decoder)
{
    if (info->src == nullptr)
        info->src = static_cast<jpeg_source_mgr*>(
            info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSourceManager)));
    JpegSourceManager* source = reinterpret_cast<JpegSourceManager*>(info->src);
    source->decoder = decoder;
    source->source.init_source = InitSource;
    source->source.fill_input_buffer = FillInputBuffer;
    source->source.skip_input_data = SkipInputData;
    source->source.resync_to_restart = jpeg_resync_to_restart;
    source->source.term_source = TermSource;
    FillInputBuffer(info);
}

// A CMYK row as editors store it (inverted, the Adobe convention) into the requested layout:
// each colour is what the black leaves, less its ink's share of that.
void InkRowToColour(const uint8_t* ink, uint8_t* out, JDIMENSION width, int32_t format)
{
    int32_t r = 0, g = 1, b = 2, a = -1, step = 3;
    switch (format)
    {
    case kTexFormatRGBA32: a = 3; step = 4; break;
    case kTexFormatARGB32: a = 0; r = 1; g = 2; b = 3; step = 4; break;
    case kTexFormatBGR24: r = 2; b = 0; break;
    case kTexFormatBGRA32: r = 2; b = 0; a = 3; step = 4; break;
    default: break;
    }
    for (JDIMENSION x = 0; x < width; ++x, ink += 4, out += step)
    {
        const int notBlack = ink[3];
        uint8_t colour[3];
        for (int c = 0; c < 3; ++c)
        {
            const int product = (255 - ink[c]) * notBlack + 128;
            colour[c] = uint8_t(notBlack - (((product >> 8) + product) >> 8));
        }
        out[r] = colour[0];
        out[g] = colour[1];
        out[b] = colour[2];
        if (a >= 0)
            out[a] = 0xFF;
    }
}
} // namespace jpegimagefile_detail

JpegDecoder::~JpegDecoder()
{
    Release();
}

void JpegDecoder::Release()
{
    if (m_InkRow != nullptr)
    {
        QUARN_FREE(kMemTempAlloc, m_InkRow);
        m_InkRow = nullptr;
    }
    if (m_Decompress != nullptr)
    {
        jpeg_destroy_decompress(static_cast<j_decompress_ptr>(m_Decompress));
        QUARN_FREE(kMemNewDelete, m_Decompress);
        m_Decompress = nullptr;
    }
    if (m_Error != nullptr)
    {
        QUARN_FREE(kMemNewDelete, m_Error);
        m_Error = nullptr;
    }
}

void JpegDecoder::ReadHeader()
{
    using namespace jpegimagefile_detail;
    if (m_Failed || m_ReadFunction == nullptr)
    {
        MarkFailed();
        return;
    }
    j_decompress_ptr info = static_cast<j_decompress_ptr>(QUARN_MALLOC(kMemNewDelete, sizeof(jpeg_decompress_struct)));
    JpegErrorManager* error = static_cast<JpegErrorManager*>(QUARN_MALLOC(kMemNewDelete, sizeof(JpegErrorManager)));
    std::memset(info, 0, sizeof(jpeg_decompress_struct));
    std::memset(error, 0, sizeof(JpegErrorManager));
    m_Decompress = info;
    m_Error = error;
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = JpegErrorExit;
    if (setjmp(error->jump) != 0)
    {
        Release();
        MarkFailed();
        return;
    }
    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    SetJpegSource(info, this);
    const int result = jpeg_read_header(info, TRUE);
    if (result != JPEG_HEADER_OK || info->image_height == 0 || info->image_width > 0x7FFFFFFF ||
        info->image_height > 0x7FFFFFFF)
    {
        Release();
        MarkFailed();
        return;
    }
    m_Width = int32_t(info->image_width);
    m_Height = int32_t(info->image_height);
}

void JpegDecoder::Decode(void* destination, int32_t rowBytes, int32_t flip, int32_t format)
{
    if (m_Failed || m_Decompress == nullptr)
        return;
    j_decompress_ptr info = static_cast<j_decompress_ptr>(m_Decompress);
    jpegimagefile_detail::JpegErrorManager* error = static_cast<jpegimagefile_detail::JpegErrorManager*>(m_Error);
    J_COLOR_SPACE space;
    int32_t bytesPerPixel = 4;
    switch (format)
    {
    case kTexFormatRGB24: space = JCS_RGB; bytesPerPixel = 3; break;
    case kTexFormatRGBA32: space = JCS_EXT_RGBA; break;
    case kTexFormatARGB32: space = JCS_EXT_ARGB; break;
    case kTexFormatBGR24: space = JCS_EXT_BGR; bytesPerPixel = 3; break;
    case kTexFormatBGRA32: space = JCS_EXT_BGRA; break;
    default:
        Release();
        MarkFailed();
        return;
    }
    const int64_t stride = rowBytes < 0 ? -int64_t(rowBytes) : int64_t(rowBytes);
    if (destination == nullptr || stride < int64_t(m_Width) * bytesPerPixel)
    {
        Release();
        MarkFailed();
        return;
    }
    // Past this the library refuses the picture (it has no backing store) instead of holding it.
    info->mem->max_memory_to_use = long(PictureDecoderWorkBytes(m_Width, m_Height, bytesPerPixel));
    if (setjmp(error->jump) != 0)
    {
        Release();
        MarkFailed();
        return;
    }
    // The library converts no CMYK (nor YCCK) to colour: those arrive as inks and are converted here.
    const bool inks = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = inks ? JCS_CMYK : space;
    if (!jpeg_start_decompress(info))
    {
        Release();
        MarkFailed();
        return;
    }
    if (inks)
        m_InkRow = QUARN_MALLOC(kMemTempAlloc, size_t(info->output_width) * 4);
    // Scaling is never requested, so the output keeps the header's size.
    uint8_t* base = static_cast<uint8_t*>(destination);
    const JDIMENSION height = JDIMENSION(m_Height);
    while (info->output_scanline < info->output_height && info->output_scanline < height)
    {
        const JDIMENSION k = info->output_scanline;
        uint8_t* target = base + int64_t(rowBytes) * int64_t((flip & 1) != 0 ? height - 1 - k : k);
        JSAMPROW row = inks ? static_cast<JSAMPROW>(m_InkRow) : target;
        jpeg_read_scanlines(info, &row, 1);
        if (inks)
            jpegimagefile_detail::InkRowToColour(row, target, info->output_width, format);
    }
    jpeg_finish_decompress(info);
    Release();
}
