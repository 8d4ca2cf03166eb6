#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace imagefile_tests
{
namespace
{
void AppendPng(png_structp png, png_bytep data, size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
void FlushPng(png_structp)
{
}
} // namespace

std::vector<uint8_t> MakePng(const PngRecipe& recipe)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, png_uint_32(recipe.width), png_uint_32(recipe.height), recipe.bitDepth, recipe.colorType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    for (size_t i = 0; i + 2 < recipe.palette.size(); i += 3)
        colors.push_back(png_color{recipe.palette[i], recipe.palette[i + 1], recipe.palette[i + 2]});
    if (!colors.empty())
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
    if (!recipe.paletteAlpha.empty())
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), int(recipe.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = recipe.rows.size() / size_t(recipe.height);
    std::vector<png_bytep> pointers;
    for (int32_t y = 0; y < recipe.height; ++y)
        pointers.push_back(const_cast<uint8_t*>(recipe.rows.data()) + rowBytes * size_t(y));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> WriteJpeg(int32_t width, int32_t height, const JpegOptions& options,
                               const std::function<const uint8_t*(int32_t)>& rowAt)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = options.components;
    info.in_color_space = options.components == 1 ? JCS_GRAYSCALE : options.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    if (options.fullChroma)
        for (int c = 0; c < info.num_components; ++c)
        {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = options.restartRows;
    jpeg_start_compress(&info, TRUE);
    if (!options.app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned int>(options.app1.size()));
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<uint8_t*>(rowAt(int32_t(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

std::vector<uint8_t> MakeJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& rgb, int32_t quality,
                              bool grey)
{
    const size_t rowBytes = size_t(width) * (grey ? 1 : 3);
    JpegOptions options;
    options.components = grey ? 1 : 3;
    options.quality = quality;
    return WriteJpeg(width, height, options, [&](int32_t y) { return rgb.data() + rowBytes * size_t(y); });
}

std::vector<uint8_t> MakeInkJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& inks, int32_t quality)
{
    const size_t rowBytes = size_t(width) * 4;
    JpegOptions options;
    options.components = 4;
    options.quality = quality;
    return WriteJpeg(width, height, options, [&](int32_t y) { return inks.data() + rowBytes * size_t(y); });
}

std::vector<uint8_t> MakeFlatJpeg(int32_t width, int32_t height, bool progressive)
{
    const std::vector<uint8_t> row(size_t(width) * 3, 128);
    JpegOptions options;
    options.quality = 90;
    options.progressive = progressive;
    options.fullChroma = true;
    return WriteJpeg(width, height, options, [&](int32_t) { return row.data(); });
}
} // namespace imagefile_tests
