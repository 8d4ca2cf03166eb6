#pragma once
// Picture files from outside (picked photos, splash images): PNG through libpng and JPEG through
// libjpeg-turbo, with a pixel cap; JPEG encoding; the resampling the avatar files and the
// picker's default edit need. A truncated, corrupt or oversized file gives no image and one log
// line.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal
{
class Image;

// Decoded pictures take at most this many bytes (8192 x 8192 RGBA8), the bound every picture
// reader of the tree keeps (the engine's in engine/core/utility/PictureBounds.h); pictures with
// more pixels than its RGBA8 share are refused before their rows are decoded.
constexpr int64_t kMaxDecodedPictureBytes = int64_t(256) << 20;
extern const int64_t kMaxDecodedPixels; // kMaxDecodedPictureBytes / 4: 8192 x 8192

// Decodes a JPEG held in memory to RGBA8 (opaque); false with one log line naming what.
bool DecodeJPEG(const void* data, size_t size, const char* what, int64_t maxPixels, int* width, int* height,
                std::vector<uint8_t>* rgba);
// Encodes RGBA8 rows (top first, alpha dropped) as baseline JPEG; quality 0..1 as the platform
// gives it (0.8 is libjpeg's 80).
bool EncodeJPEG(const uint8_t* rgba, int width, int height, double quality, std::vector<uint8_t>* jpeg);
// A PNG or JPEG file, told apart by its signature; null (logged) when it cannot be read,
// is of another kind, is damaged or has more than maxPixels pixels.
std::shared_ptr<Image> LoadImageFile(const std::string& path, int64_t maxPixels = kMaxDecodedPixels);
// The picture drawn stretched into width x height pixels (bilinear, aspect ratio not kept).
std::shared_ptr<Image> StretchImage(const Image& image, int width, int height);
// The largest centred square of the picture, the platform's default edit of a picked photo.
std::shared_ptr<Image> CentredSquareImage(const Image& image);
} // namespace pal
