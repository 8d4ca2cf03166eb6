#pragma once
// The one bound on the picture size a media file states, for every decoder of pictures (the
// WebM reader's, the platform player's and asset reader's): no real asset reaches it (8K video
// is 7680 x 4320), while a size a container allows (16383 x 16383 in a WebM, 65535 a side in a
// QuickTime movie) would have a decoder allocate gigabytes for one frame.
#include <cstdint>

namespace pal
{
constexpr uint32_t kMediaMaxPictureSide = 8192;
constexpr uint64_t kMediaMaxPicturePixels = uint64_t(8192) * 4608;
constexpr bool IsMediaPictureSizeTaken(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= int64_t(kMediaMaxPictureSide) &&
           height <= int64_t(kMediaMaxPictureSide) && uint64_t(width) * uint64_t(height) <= kMediaMaxPicturePixels;
}
} // namespace pal
