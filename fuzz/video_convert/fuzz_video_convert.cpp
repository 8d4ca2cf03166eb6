// The colour converter over planes of fuzzed sizes, strides and flags, each plane allocated to
// exactly the bytes its stride and rows cover (and the target likewise): the address sanitizer
// sees any read or write outside them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoYUVConvert.h"
#include "fuzz/FuzzBudget.h"

namespace videoconvertfuzz
{
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Stride(int32_t minimum)
    {
        // Mostly valid strides, sometimes too small, either sign.
        const uint8_t b = Byte();
        int32_t stride = minimum + int32_t(b & 7) - 2;
        return (b & 0x80) != 0 ? -stride : stride;
    }
};

// A plane for `rows` rows of `rowBytes` at `stride`: the row pointer and its storage.
const uint8_t* MakePlane(std::vector<uint8_t>& storage, int32_t stride, int32_t rows, int32_t rowBytes, Reader& in)
{
    const int64_t step = stride < 0 ? -int64_t(stride) : int64_t(stride);
    const int64_t span = step * (rows - 1) + rowBytes;
    storage.resize(size_t(span > 0 ? span : 1));
    for (uint8_t& b : storage)
        b = in.Byte();
    return stride < 0 ? storage.data() + step * (rows - 1) : storage.data();
}
} // namespace videoconvertfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = videoconvertfuzz;
    if (size < 4)
        return 0;
    f::Reader in{data, size};
    // Sides of 1..48 at scale 1; the byte's quotient by 48 scales them up to a picture's largest
    // side (the decoders' bound), and a picture past their pixel bound or the run's memory budget
    // is skipped.
    const auto side = [](uint8_t b) {
        const int32_t scale = int32_t(1) << (2 * (b / 48));
        return std::min<int32_t>(1 + (b % 48) * scale + (scale - 1), int32_t(kVideoMaxPictureSide));
    };
    const int32_t width = side(in.Byte());
    const int32_t height = side(in.Byte());
    if (uint64_t(width) * uint64_t(height) > kVideoMaxPicturePixels ||
        uint64_t(width) * uint64_t(height) * 12 > fuzzbudget::Bytes())
        return 0;
    const uint8_t flags = in.Byte();
    VideoYUVPlanes planes;
    planes.width = width;
    planes.height = height;
    planes.hasAlpha = (flags & 1) != 0;
    planes.separateAlpha = (flags & 2) != 0;
    const bool split = planes.hasAlpha && !planes.separateAlpha;
    const int32_t lumaRow = split ? 2 * width : width;
    const int32_t chromaRow = (width + 1) / 2;
    const int32_t chromaRows = (height + 1) / 2;
    planes.yStride = in.Stride(lumaRow);
    planes.uStride = in.Stride(chromaRow);
    planes.vStride = in.Stride(chromaRow);
    planes.alphaStride = in.Stride(width);
    // A plane's last row holds what a valid call reads of it; a stride too small for that must
    // be refused before any read, so such a plane is only as large as its stride claims.
    auto lastRow = [](int32_t need, int32_t stride) { return std::min(need, stride < 0 ? -stride : stride); };
    std::vector<uint8_t> y, u, v, alpha, out;
    planes.y = f::MakePlane(y, planes.yStride, height, lastRow(lumaRow, planes.yStride), in);
    planes.u = f::MakePlane(u, planes.uStride, chromaRows, lastRow(chromaRow, planes.uStride), in);
    planes.v = f::MakePlane(v, planes.vStride, chromaRows, lastRow(chromaRow, planes.vStride), in);
    if (planes.separateAlpha && planes.hasAlpha && (flags & 4) == 0)
        planes.alpha = f::MakePlane(alpha, planes.alphaStride, height, lastRow(width, planes.alphaStride), in);
    const int32_t targetStride = (flags & 8) != 0 ? -(4 * width + int32_t(flags >> 6)) : 4 * width + int32_t(flags >> 6) - 1;
    VideoRGBATarget target;
    const int64_t targetStep = targetStride < 0 ? -int64_t(targetStride) : int64_t(targetStride);
    out.resize(size_t(targetStep * (height - 1) + std::min<int64_t>(4 * width, targetStep)));
    target.pixels = targetStride < 0 ? out.data() + targetStep * (height - 1) : out.data();
    target.stride = targetStride;
    ConvertYUVToRGBA(planes, target);
    return 0;
}
