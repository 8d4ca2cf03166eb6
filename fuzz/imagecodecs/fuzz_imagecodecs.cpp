// Picked photos and splash images: any bytes through the PNG/JPEG file loader (with a small
// pixel cap so oversized headers are refused quickly) and through the JPEG decoder; a picture
// that decodes goes through the avatar edits and a JPEG round trip.
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/PalLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace imagecodecs_fuzz
{
void Quiet(pal::LogLevel, const char*) {}

const std::string& InputPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_imagecodecs_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}
} // namespace imagecodecs_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pal::SetLogSink(&imagecodecs_fuzz::Quiet);
    const int64_t cap = 1 << 20;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (pal::DecodeJPEG(data, size, "fuzz", cap, &width, &height, &rgba) &&
        rgba.size() != size_t(width) * size_t(height) * 4)
        __builtin_trap();

    const std::string& path = imagecodecs_fuzz::InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::shared_ptr<pal::Image> image = pal::LoadImageFile(path, cap);
    if (image == nullptr)
        return 0;
    if (image->Pixels().size() != size_t(image->PixelWidth()) * size_t(image->PixelHeight()) * 4)
        __builtin_trap();
    std::shared_ptr<pal::Image> square = pal::CentredSquareImage(*image);
    std::shared_ptr<pal::Image> small = square != nullptr ? pal::StretchImage(*square, 8, 8) : nullptr;
    std::vector<uint8_t> jpeg;
    if (small != nullptr && pal::EncodeJPEG(small->Pixels().data(), 8, 8, 0.8, &jpeg))
    {
        if (!pal::DecodeJPEG(jpeg.data(), jpeg.size(), "round trip", cap, &width, &height, &rgba) || width != 8 ||
            height != 8)
            __builtin_trap();
    }
    return 0;
}
