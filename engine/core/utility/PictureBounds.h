#pragma once
// The bound of every reader of picture files (PNG, JPEG; textures, UI, downloads): at most this
// many bytes of decoded pixels (8192 x 8192 at four bytes a pixel), checked from the file's header
// before anything is sized. A file of a few KB (a 1-bit PNG) may state sides whose pixels would
// take gigabytes.
#include <cstdint>

constexpr uint64_t kMaxDecodedPictureBytes = uint64_t(256) << 20;

// Whether a picture of these sides decodes within the bound at `bytesPerPixel` (four for every
// reader that decodes into 32-bit pixels).
inline bool PictureFitsDecodedBound(int64_t width, int64_t height, int64_t bytesPerPixel = 4)
{
    if (width < 1 || height < 1 || bytesPerPixel < 1 || width > (int64_t(1) << 31) || height > (int64_t(1) << 31))
        return false;
    return uint64_t(width) * uint64_t(height) <= kMaxDecodedPictureBytes / uint64_t(bytesPerPixel);
}

// The most a decoder may take for its own work beside the pixels it decodes into: what is left of
// the bound, at least 16 MiB. A progressive JPEG keeps every coefficient of the picture (two bytes a
// sample), so a file under 1 MB stating 8192 x 8192 held 384 MiB more than its 256 MiB of pixels;
// a baseline one needs a few rows.
inline uint64_t PictureDecoderWorkBytes(int64_t width, int64_t height, int64_t bytesPerPixel = 4)
{
    const uint64_t least = uint64_t(16) << 20;
    if (!PictureFitsDecodedBound(width, height, bytesPerPixel))
        return least;
    const uint64_t pixels = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
    return kMaxDecodedPictureBytes - pixels > least ? kMaxDecodedPictureBytes - pixels : least;
}
