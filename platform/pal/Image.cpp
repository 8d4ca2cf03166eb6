#include "platform/pal/Image.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Window.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>

namespace pal
{
namespace image_detail
{
struct PngReadSource
{
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp)
{
}

// libpng reports through these; the error message is kept for the one log line.
void OnPngError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text)
        *text = message ? message : "error";
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
}
} // namespace image_detail

namespace image_detail
{
// Everything the decoder touches lives here, so nothing local is live across its setjmp.
struct DecodeJob
{
    PngReadSource source;
    int maxDimension;
    std::string failure;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

bool RunDecode(DecodeJob* job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_read_fn(job->png, &job->source, &ReadFromMemory);
    png_set_user_limits(job->png, static_cast<png_uint_32>(job->maxDimension),
                        static_cast<png_uint_32>(job->maxDimension));
    png_read_info(job->png, job->info);
    job->width = png_get_image_width(job->png, job->info);
    job->height = png_get_image_height(job->png, job->info);
    png_set_expand(job->png);
    png_set_strip_16(job->png);
    png_set_gray_to_rgb(job->png);
    png_set_add_alpha(job->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    if (png_get_rowbytes(job->png, job->info) != static_cast<size_t>(job->width) * 4)
        png_error(job->png, "unexpected row layout");
    job->pixels.resize(static_cast<size_t>(job->width) * job->height * 4);
    job->rows.resize(job->height);
    for (png_uint_32 y = 0; y < job->height; ++y)
        job->rows[y] = job->pixels.data() + static_cast<size_t>(y) * job->width * 4;
    png_read_image(job->png, job->rows.data());
    png_read_end(job->png, nullptr);
    return true;
}
} // namespace image_detail

bool DecodePNG(const void* data, size_t size, const char* what, int maxDimension, int* width, int* height,
               std::vector<uint8_t>* rgba)
{
    const char* name = what ? what : "image";
    if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
    {
        Log(LogLevel::kError, "Could not decode PNG %s: not a PNG file", name);
        return false;
    }
    image_detail::DecodeJob job;
    job.source = image_detail::PngReadSource{static_cast<const uint8_t*>(data), size, 0};
    job.maxDimension = maxDimension;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.failure, &image_detail::OnPngError,
                                     &image_detail::OnPngWarning);
    if (!job.png)
        return false;
    job.info = png_create_info_struct(job.png);
    bool ok = job.info && image_detail::RunDecode(&job);
    png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    if (!ok)
    {
        Log(LogLevel::kError, "Could not decode PNG %s: %s", name, job.failure.c_str());
        return false;
    }
    *width = static_cast<int>(job.width);
    *height = static_cast<int>(job.height);
    rgba->swap(job.pixels);
    return true;
}

bool EncodePNG(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out)
{
    if (!rgba || width <= 0 || height <= 0)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &image_detail::OnPngError,
                                              &image_detail::OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    out->clear();
    png_set_write_fn(png, out, &image_detail::WriteToVector, &image_detail::FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::shared_ptr<Image> Image::FromPixels(int width, int height, std::vector<uint8_t> rgba, double scale)
{
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension ||
        rgba.size() != static_cast<size_t>(width) * height * 4)
        return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->m_Width = width;
    image->m_Height = height;
    image->m_Scale = scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
    image->m_Pixels = std::move(rgba);
    return image;
}

std::shared_ptr<Image> Image::LoadPNGFile(const std::string& path, double scale)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes))
    {
        Log(LogLevel::kError, "Could not read PNG %s", path.c_str());
        return nullptr;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!DecodePNG(bytes.data(), bytes.size(), path.c_str(), kMaxDimension, &width, &height, &pixels))
        return nullptr;
    return FromPixels(width, height, std::move(pixels), scale);
}

std::shared_ptr<Image> Image::Named(MainBundle& bundle, const char* name, double screenScale)
{
    if (!name || !*name)
        return nullptr;
    std::string base = name;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
        base.resize(base.size() - 4);
    struct Variant
    {
        const char* suffix;
        double scale;
    };
    Variant variants[3];
    int count = 0;
    if (screenScale > 2.0)
        variants[count++] = {"@3x", 3.0};
    if (screenScale > 1.0)
        variants[count++] = {"@2x", 2.0};
    variants[count++] = {"", 1.0};
    for (int i = 0; i < count; ++i)
    {
        std::string file = base + variants[i].suffix;
        std::optional<std::string> path = bundle.PathForResource(file.c_str(), "png");
        if (path)
            return LoadPNGFile(*path, variants[i].scale);
    }
    return nullptr;
}

std::shared_ptr<Image> Image::Named(const char* name)
{
    Screen* screen = GetMainScreen();
    return Named(GetMainBundle(), name, screen ? screen->Scale() : 1.0);
}
} // namespace pal
