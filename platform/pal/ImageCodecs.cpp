#include "platform/pal/ImageCodecs.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/Image.h"
#include "platform/pal/PalLog.h"

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace pal
{
const int64_t kMaxDecodedPixels = kMaxDecodedPictureBytes / 4;

namespace imagecodecs_detail
{
struct JpegFailure
{
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

void OnJpegMessage(j_common_ptr, int)
{
}

struct JpegDecodeJob
{
    const uint8_t* data;
    size_t size;
    int64_t maxPixels;
    int width = 0;
    int height = 0;
    std::vector<uint8_t>* rgba;
    std::string failure;
};

// Inks as editors store them (inverted, the Adobe convention) into opaque RGBA, in place: each
// colour is what the black leaves, less its ink's share of that.
void InksToRgba(uint8_t* pixels, int width)
{
    for (int x = 0; x < width; ++x, pixels += 4)
    {
        const int notBlack = pixels[3];
        for (int c = 0; c < 3; ++c)
        {
            const int product = (255 - pixels[c]) * notBlack + 128;
            pixels[c] = uint8_t(notBlack - (((product >> 8) + product) >> 8));
        }
        pixels[3] = 255;
    }
}

// No C++ object with a destructor lives in this frame: the error path jumps back into it.
bool RunJpegDecode(JpegDecodeJob* job)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &OnJpegError;
    failure.manager.emit_message = &OnJpegMessage;
    failure.message[0] = '\0';
    if (setjmp(failure.jump))
    {
        job->failure = failure.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > unsigned(Image::kMaxDimension) ||
        info.image_height > unsigned(Image::kMaxDimension) ||
        int64_t(info.image_width) * int64_t(info.image_height) > job->maxPixels)
    {
        std::snprintf(failure.message, sizeof failure.message, "%ux%u pixels is more than allowed",
                      info.image_width, info.image_height);
        job->failure = failure.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The library converts no CMYK (nor YCCK) to colour: those rows arrive as inks (four bytes, as
    // RGBA is) and are converted in place below.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
    // Past this the library refuses the picture (it has no backing store) instead of holding it.
    // A progressive picture keeps all its coefficients (two bytes a sample): what is left of the
    // bound beside its pixels, at least 16 MiB (a baseline one needs a few rows).
    const int64_t pixelBytes = int64_t(info.image_width) * int64_t(info.image_height) * 4;
    info.mem->max_memory_to_use = long(std::max(kMaxDecodedPictureBytes - pixelBytes, int64_t(16) << 20));
    jpeg_start_decompress(&info);
    job->width = static_cast<int>(info.output_width);
    job->height = static_cast<int>(info.output_height);
    job->rgba->assign(size_t(job->width) * size_t(job->height) * 4, 0);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = job->rgba->data() + size_t(info.output_scanline) * size_t(job->width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
        if (inks)
            InksToRgba(row, job->width);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct JpegEncodeJob
{
    const uint8_t* rgba;
    int width;
    int height;
    int quality;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

bool RunJpegEncode(JpegEncodeJob* job)
{
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &OnJpegError;
    failure.manager.emit_message = &OnJpegMessage;
    if (setjmp(failure.jump))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &job->out, &job->outSize);
    info.image_width = static_cast<JDIMENSION>(job->width);
    info.image_height = static_cast<JDIMENSION>(job->height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job->quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(job->rgba + size_t(info.next_scanline) * size_t(job->width) * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
} // namespace imagecodecs_detail

bool DecodeJPEG(const void* data, size_t size, const char* what, int64_t maxPixels, int* width, int* height,
                std::vector<uint8_t>* rgba)
{
    const char* name = what ? what : "image";
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!data || size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    {
        Log(LogLevel::kError, "Could not decode JPEG %s: not a JPEG file", name);
        return false;
    }
    std::vector<uint8_t> pixels;
    imagecodecs_detail::JpegDecodeJob job;
    job.data = bytes;
    job.size = size;
    job.maxPixels = maxPixels;
    job.rgba = &pixels;
    if (!imagecodecs_detail::RunJpegDecode(&job))
    {
        Log(LogLevel::kError, "Could not decode JPEG %s: %s", name, job.failure.c_str());
        return false;
    }
    *width = job.width;
    *height = job.height;
    *rgba = std::move(pixels);
    return true;
}

bool EncodeJPEG(const uint8_t* rgba, int width, int height, double quality, std::vector<uint8_t>* jpeg)
{
    if (!rgba || width < 1 || height < 1 || width > 65500 || height > 65500 || !jpeg)
        return false;
    double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
    imagecodecs_detail::JpegEncodeJob job{rgba, width, height, std::max(1, static_cast<int>(std::lround(q * 100.0)))};
    bool ok = imagecodecs_detail::RunJpegEncode(&job);
    if (ok)
        jpeg->assign(job.out, job.out + job.outSize);
    // libjpeg's memory destination owns its buffer until here.
    std::free(job.out);
    return ok;
}

std::shared_ptr<Image> LoadImageFile(const std::string& path, int64_t maxPixels)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes, size_t(256) << 20))
    {
        Log(LogLevel::kError, "Could not read image %s", path.c_str());
        return nullptr;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
    {
        // The header gives the size; refuse a huge picture before libpng allocates its rows. Each
        // side is checked first: two 32-bit sides can multiply past a signed 64-bit product.
        if (bytes.size() >= 24)
        {
            int64_t w = imagecodecs_detail::ReadBigEndian32(data + 16);
            int64_t h = imagecodecs_detail::ReadBigEndian32(data + 20);
            if (w > Image::kMaxDimension || h > Image::kMaxDimension || w * h > maxPixels)
            {
                Log(LogLevel::kError, "Could not decode PNG %s: %lldx%lld pixels is more than allowed", path.c_str(),
                    static_cast<long long>(w), static_cast<long long>(h));
                return nullptr;
            }
        }
        if (!DecodePNG(bytes.data(), bytes.size(), path.c_str(), Image::kMaxDimension, &width, &height, &pixels))
            return nullptr;
    }
    else if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8)
    {
        if (!DecodeJPEG(bytes.data(), bytes.size(), path.c_str(), maxPixels, &width, &height, &pixels))
            return nullptr;
    }
    else
    {
        Log(LogLevel::kError, "Could not decode image %s: neither PNG nor JPEG", path.c_str());
        return nullptr;
    }
    return Image::FromPixels(width, height, std::move(pixels));
}

std::shared_ptr<Image> StretchImage(const Image& image, int width, int height)
{
    if (width < 1 || height < 1 || width > Image::kMaxDimension || height > Image::kMaxDimension)
        return nullptr;
    const int sw = image.PixelWidth();
    const int sh = image.PixelHeight();
    const std::vector<uint8_t>& src = image.Pixels();
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    // Pixel centres map onto pixel centres; edges clamp.
    for (int y = 0; y < height; ++y)
    {
        double fy = std::clamp((y + 0.5) * sh / height - 0.5, 0.0, double(sh - 1));
        int y0 = static_cast<int>(fy);
        int y1 = std::min(y0 + 1, sh - 1);
        double ty = fy - y0;
        for (int x = 0; x < width; ++x)
        {
            double fx = std::clamp((x + 0.5) * sw / width - 0.5, 0.0, double(sw - 1));
            int x0 = static_cast<int>(fx);
            int x1 = std::min(x0 + 1, sw - 1);
            double tx = fx - x0;
            for (int c = 0; c < 4; ++c)
            {
                auto at = [&](int px, int py) { return double(src[(size_t(py) * sw + px) * 4 + c]); };
                double top = at(x0, y0) * (1.0 - tx) + at(x1, y0) * tx;
                double bottom = at(x0, y1) * (1.0 - tx) + at(x1, y1) * tx;
                double v = top * (1.0 - ty) + bottom * ty;
                out[(size_t(y) * width + x) * 4 + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return Image::FromPixels(width, height, std::move(out));
}

std::shared_ptr<Image> CentredSquareImage(const Image& image)
{
    const int w = image.PixelWidth();
    const int h = image.PixelHeight();
    const int side = std::min(w, h);
    if (side < 1)
        return nullptr;
    const int left = (w - side) / 2;
    const int top = (h - side) / 2;
    std::vector<uint8_t> out(size_t(side) * size_t(side) * 4);
    for (int y = 0; y < side; ++y)
        std::memcpy(out.data() + size_t(y) * side * 4, image.Pixels().data() + (size_t(top + y) * w + left) * 4,
                    size_t(side) * 4);
    return Image::FromPixels(side, side, std::move(out), image.Scale());
}
} // namespace pal
