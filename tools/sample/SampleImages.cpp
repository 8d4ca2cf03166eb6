#include "tools/sample/SampleImages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <jpeglib.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"

namespace samplecontent
{
const char kSamplePngFile[] = "sample_picture.png";
const char kSampleJpegFile[] = "sample_photo.jpg";
const unsigned char kSampleImageQuarters[4][3] = {{220, 40, 40}, {40, 180, 60}, {40, 60, 200}, {240, 220, 40}};

namespace sampleimages_detail
{
// Top row first: four flat quarters, so both formats decode to known colours.
std::vector<unsigned char> QuarterPixels(int channels)
{
    const int n = kSampleImageSize;
    std::vector<unsigned char> pixels(size_t(n) * size_t(n) * size_t(channels), 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int quarter = (y < n / 2 ? 0 : 2) + (x < n / 2 ? 0 : 1);
            unsigned char* p = &pixels[(size_t(y) * size_t(n) + size_t(x)) * size_t(channels)];
            for (int c = 0; c < 3; ++c)
                p[c] = kSampleImageQuarters[quarter][c];
        }
    return pixels;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool WritePng(const std::string& path)
{
    const int n = kSampleImageSize;
    const std::vector<unsigned char> pixels = QuarterPixels(4);
    // The encoder writes the last row in memory first: hand it the rows bottom-up.
    std::vector<unsigned char> flipped(pixels.size());
    const size_t rowBytes = size_t(n) * 4;
    for (int y = 0; y < n; ++y)
        std::copy(pixels.begin() + long(size_t(y) * rowBytes), pixels.begin() + long(size_t(y + 1) * rowBytes),
                  flipped.begin() + long(size_t(n - 1 - y) * rowBytes));
    dynamic_array<uint8_t> encoded(kMemTempAlloc);
    if (EncodePNG(flipped.data(), n, n, int32_t(rowBytes), 4, &encoded, &AppendToByteArray) != 1)
        return false;
    return WriteFile(path, encoded.data(), encoded.size());
}

bool WriteJpeg(const std::string& path)
{
    const int n = kSampleImageSize;
    std::vector<unsigned char> pixels = QuarterPixels(3);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(n);
    info.image_height = JDIMENSION(n);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = pixels.data() + size_t(n) * 3 * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    const bool ok = WriteFile(path, buffer, size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return ok;
}
} // namespace sampleimages_detail

bool WriteSampleImages(const std::string& rawFolder)
{
    namespace d = sampleimages_detail;
    return d::WritePng(rawFolder + "/" + kSamplePngFile) && d::WriteJpeg(rawFolder + "/" + kSampleJpegFile);
}
} // namespace samplecontent
