// Input: format selector, width, height, destination width, destination height (one byte
// each, sizes 1..128 after scaling), a rectangle (four bytes), then block data of any length.
// The decoders get exactly that data and a destination of exactly its size; the region read
// gets a level of the stored size. Nothing may read or write outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureDecompression.h"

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
    const int32_t format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const int32_t w = data[1] % 128 + 1, h = data[2] % 128 + 1;
    const int32_t dw = data[3] % 128 + 1, dh = data[4] % 128 + 1;
    const int32_t rx = data[5] % w, ry = data[6] % h;
    const int32_t rw = data[7] % (w - rx) + 1, rh = data[8] % (h - ry) + 1;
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
