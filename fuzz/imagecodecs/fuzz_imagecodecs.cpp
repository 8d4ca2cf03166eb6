// Picked photos and splash images: any bytes through the PNG/JPEG file loader and through the
// JPEG decoder, with the callers' pixel cap (64 megapixels; lower only when the run's memory
// budget cannot hold a picture and its square copy); a picture that decodes goes through the
// avatar edits and a JPEG round trip. The loader reads a path: the input is an anonymous
// in-memory file, so the run leaves no file anywhere.
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/PalLog.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "fuzz/FuzzBudget.h"

namespace imagecodecs_fuzz
{
void Quiet(pal::LogLevel, const char*) {}

int InputFile()
{
    static const int fd = memfd_create("fuzz_imagecodecs", MFD_CLOEXEC);
    return fd;
}

// The input under a path the loader can open, or empty.
std::string WriteInput(const uint8_t* data, size_t size)
{
    const int fd = InputFile();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return std::string();
    for (size_t at = 0; at < size;)
    {
        const ssize_t n = pwrite(fd, data + at, size - at, off_t(at));
        if (n <= 0)
            return std::string();
        at += size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}
} // namespace imagecodecs_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pal::SetLogSink(&imagecodecs_fuzz::Quiet);
    // The decoded picture and its centred square copy, four bytes a pixel each.
    const int64_t cap = std::min<int64_t>(pal::kMaxDecodedPixels, int64_t(fuzzbudget::Bytes() / 8));
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (pal::DecodeJPEG(data, size, "fuzz", cap, &width, &height, &rgba) &&
        rgba.size() != size_t(width) * size_t(height) * 4)
        __builtin_trap();
    rgba = std::vector<uint8_t>();

    const std::string path = imagecodecs_fuzz::WriteInput(data, size);
    if (path.empty())
        return 0;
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
