#include "engine/video/playback/VideoYUVConvert.h"

#include <cstdlib>

namespace videoyuv_detail
{
inline uint8_t Clamp255(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void Pixel(uint8_t* out, int32_t y, int32_t u, int32_t v, uint8_t a)
{
    const int32_t ly = 74 * y;
    out[0] = Clamp255((ly + 102 * v - 14240) >> 6);
    out[1] = Clamp255((ly - 25 * u - 52 * v + 8672) >> 6);
    out[2] = Clamp255((ly + 127 * u - 17440) >> 6);
    out[3] = a;
}

int64_t Span(int32_t stride, int32_t rows)
{
    return int64_t(std::abs(stride)) * int64_t(rows - 1);
}
} // namespace videoyuv_detail

VideoPlaneExtent VideoLumaExtent(const VideoYUVPlanes& planes)
{
    namespace d = videoyuv_detail;
    const int32_t rowBytes = planes.hasAlpha && !planes.separateAlpha ? planes.width * 2 : planes.width;
    VideoPlaneExtent e;
    if (planes.yStride < 0)
        e.before = d::Span(planes.yStride, planes.height);
    else
        e.after = d::Span(planes.yStride, planes.height);
    e.after += rowBytes;
    return e;
}

VideoPlaneExtent VideoChromaExtent(int32_t stride, int32_t width, int32_t height)
{
    namespace d = videoyuv_detail;
    const int32_t rows = (height + 1) / 2;
    VideoPlaneExtent e;
    if (stride < 0)
        e.before = d::Span(stride, rows);
    else
        e.after = d::Span(stride, rows);
    e.after += (width + 1) / 2;
    return e;
}

bool ConvertYUVToRGBA(const VideoYUVPlanes& p, const VideoRGBATarget& target)
{
    namespace d = videoyuv_detail;
    if (p.width < 1 || p.height < 1 || p.y == nullptr || p.u == nullptr || p.v == nullptr || target.pixels == nullptr)
        return false;
    const bool split = p.hasAlpha && !p.separateAlpha;
    const bool plane = p.hasAlpha && p.separateAlpha;
    if (plane && p.alpha == nullptr)
        return false;
    const int32_t chromaWidth = (p.width + 1) / 2;
    if (std::abs(p.yStride) < (split ? 2 * p.width : p.width) || std::abs(p.uStride) < chromaWidth ||
        std::abs(p.vStride) < chromaWidth || std::abs(target.stride) < 4 * p.width ||
        (plane && std::abs(p.alphaStride) < p.width))
        return false;
    const uint8_t* yRow = p.y;
    const uint8_t* aRow = plane ? p.alpha : nullptr;
    uint8_t* outRow = target.pixels;
    const int32_t pairs = p.width / 2;
    const bool flipped = p.yStride < 0;
    const int32_t chromaRows = (p.height + 1) / 2;
    for (int32_t row = 0; row < p.height; ++row)
    {
        // Picture row s takes chroma row s / 2. The chroma pointers name the chroma row of the
        // first row read (the last one, (H + 1) / 2 - 1, for a flipped picture), so that row's
        // place is counted from there in the stride's direction: an odd height's lone last
        // chroma row serves its one luma row only.
        const int32_t source = flipped ? p.height - 1 - row : row;
        const int64_t step = flipped ? chromaRows - 1 - source / 2 : source / 2;
        const uint8_t* uRow = p.u + step * p.uStride;
        const uint8_t* vRow = p.v + step * p.vStride;
        uint8_t* out = outRow;
        for (int32_t i = 0; i < pairs; ++i)
        {
            const int32_t u = uRow[i], v = vRow[i];
            const int32_t x = 2 * i;
            const uint8_t a0 = split ? yRow[p.width + x] : (plane ? aRow[x] : 255);
            const uint8_t a1 = split ? yRow[p.width + x + 1] : (plane ? aRow[x + 1] : 255);
            d::Pixel(out + 8 * i, yRow[x], u, v, a0);
            d::Pixel(out + 8 * i + 4, yRow[x + 1], u, v, a1);
        }
        if ((p.width & 1) != 0)
        {
            // The odd last pixel takes the next chroma sample alone.
            const int32_t x = p.width - 1;
            const uint8_t a = split ? yRow[p.width + x] : (plane ? aRow[x] : 255);
            d::Pixel(out + 4 * x, yRow[x], uRow[pairs], vRow[pairs], a);
        }
        yRow += p.yStride;
        if (aRow != nullptr)
            aRow += p.alphaStride;
        outRow += target.stride;
    }
    return true;
}
