// Writes the seed corpus (not part of the build): g++ make_seeds.cpp -lpng -ljpeg && ./a.out corpus
// Each seed is a selector byte followed by an image file.
#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <vector>

static void Write(const std::string& path, unsigned char selector, const std::vector<unsigned char>& file)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputc(selector, f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

static std::vector<unsigned char> Png(int w, int h, int colorType, int depth, bool interlace, bool trns)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    png_byte alpha[2] = {0, 128};
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 4);
    if (trns)
        png_set_tRNS(png, info, alpha, 2, nullptr);
    png_set_gAMA(png, info, 0.45455);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < h * passes; ++y)
    {
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = (unsigned char)((colorType == PNG_COLOR_TYPE_PALETTE) ? ((y + i) * 0x55 & 0xFF) : (i * 7 + y * 13));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

static std::vector<unsigned char> Jpeg(int w, int h, bool progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(w * 3);
    while (info.next_scanline < info.image_height)
    {
        for (int i = 0; i < w * 3; ++i)
            row[i] = (unsigned char)(i * 5 + info.next_scanline * 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "corpus";
    Write(dir + "/png-rgb", 0x00, Png(12, 9, PNG_COLOR_TYPE_RGB, 8, false, false));
    Write(dir + "/png-rgba-interlaced", 0x25, Png(9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false));
    Write(dir + "/png-grey2", 0x08, Png(10, 3, PNG_COLOR_TYPE_GRAY, 2, false, false));
    Write(dir + "/png-palette-trns", 0x01, Png(6, 6, PNG_COLOR_TYPE_PALETTE, 2, false, true));
    Write(dir + "/png-rgb16", 0x04, Png(5, 4, PNG_COLOR_TYPE_RGB, 16, false, false));
    Write(dir + "/png-compress", 0x02, Png(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false));
    Write(dir + "/jpeg-baseline", 0x0C, Jpeg(17, 11, false));
    Write(dir + "/jpeg-progressive", 0x30, Jpeg(16, 16, true));
    std::vector<unsigned char> cut = Jpeg(32, 32, false);
    cut.resize(cut.size() / 2 + 200);
    Write(dir + "/jpeg-truncated", 0x10, cut);
    Write(dir + "/text", 0x00, std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'});
    return 0;
}
