// Input: format selector, width, height, destination width, destination height (one byte
// each), a rectangle (four bytes), then block data of any length. The selector picks the format
// and a scale (its quotient by the format count: 1, 2, 4, ... 128), so sizes run 1..128 at scale
// 1 and up to a texture's largest side (16384) at the largest; a size byte's top bit takes the
// scale less one off, so large sizes are odd too (4065, 1023: partial blocks at every scale, as
// real content has them); an input whose buffers pass the
// run's memory budget is skipped. The decoders get exactly that data and a destination of exactly
// its size; the region read gets a level of the stored size. Nothing may read or write outside
// them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "fuzz/FuzzBudget.h"

namespace fuzztexturedecode
{
const int32_t kFormats[] = {30, 31, 32, 33, 34, 45, 46, 47, 48, 49, 50, 51, 52, 53,
                            54, 55, 56, 57, 58, 59, 10, 12, 26, 41, 4};
} // namespace fuzztexturedecode

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzztexturedecode;
    if (size < 9)
        return 0;
    const uint32_t formats = sizeof(kFormats) / sizeof(kFormats[0]);
    const int32_t format = kFormats[data[0] % formats];
    const uint32_t shift = data[0] / formats < 7 ? data[0] / formats : 7;
    const auto side = [&](uint8_t b) {
        const int32_t scaled = ((b % 128 + 1) << shift) - ((b & 128) != 0 ? (1 << shift) - 1 : 0);
        return std::min<int32_t>(scaled, kMaxTextureSide);
    };
    const int32_t w = side(data[1]), h = side(data[2]);
    const int32_t dw = side(data[3]), dh = side(data[4]);
    // The two destinations, the level and the region's pixels (as large as the level at most).
    const uint64_t needed = 4 * (uint64_t(dw) * dh + 3 * uint64_t(w) * h) + size;
    if (needed > fuzzbudget::Bytes())
        return 0;
    const int32_t rx = int32_t((uint32_t(data[5]) << shift) % uint32_t(w));
    const int32_t ry = int32_t((uint32_t(data[6]) << shift) % uint32_t(h));
    const int32_t rw = int32_t((uint32_t(data[7]) << shift) % uint32_t(w - rx)) + 1;
    const int32_t rh = int32_t((uint32_t(data[8]) << shift) % uint32_t(h - ry)) + 1;
    const std::vector<uint8_t> blocks(data + 9, data + size);
    std::vector<uint8_t> out(size_t(dw) * dh * 4);
    DecompressNativeTextureFormat(format, 4, w, h, blocks.data(), dw, dh, out.data(), blocks.size());
    DecompressNativeTextureFormat(format, 4, w, h, blocks.data(), w, h,
                                  std::vector<uint8_t>(size_t(w) * h * 4).data(), blocks.size());

    std::vector<uint8_t> level(size_t(ComputeMipmapSize(w, h, format)));
    if (!blocks.empty() && !level.empty())
        memcpy(level.data(), blocks.data(), blocks.size() < level.size() ? blocks.size() : level.size());
    DecodedRegion region = DecodeCompressedRegion(level.data(), w, h, format, rx, ry, rw, rh);
    FreeDecodedRegion(region);
    std::vector<ColorRGBA32> pixels(size_t(rw) * rh);
    GetPixels32FromImage(level.data(), w, h, format, rx, ry, rw, rh, pixels.data());
    GetPixelBilinearFromImage(level.data(), w, h, format, 0, 1, float(rx) / float(w) + 0.01f, float(ry) / float(h));
    return 0;
}
