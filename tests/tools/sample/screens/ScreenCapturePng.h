#pragma once
// A capture the client stored, read back with libpng as 8-bit RGB rows, top row first.
#include <png.h>
#include <string>
#include <vector>

namespace samplescreenpng
{
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

inline bool ReadPng(const std::string& path, Picture& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    return true;
}
} // namespace samplescreenpng
