// Copies out of texture data records that decode compressed levels on the way: extraction of
// one level into a caller's image, level copies between records (scaled or padded) and
// block-wise copies of compressed levels.
#include <algorithm>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace texturedatacopy_detail
{
int32_t PickLevel(const TextureImageData& data, bool pickMip, int32_t width, int32_t height)
{
    int32_t m = pickMip ? GetMipLevelDistance(data.width, data.height, width, height) : 0;
    return std::clamp(m, 0, std::max(data.mipCount, 1) - 1);
}
} // namespace texturedatacopy_detail

bool ExtractImageFromTextureData(const TextureImageData& data, ImageReference& destination, int32_t blitMode,
                                 bool pickMip, int32_t imageIndex)
{
    using namespace texturedatacopy_detail;
    if (data.width <= 0 || data.height <= 0)
        return false;
    const int32_t m = PickLevel(data, pickMip, destination.GetWidth(), destination.GetHeight());
    const int32_t mw = std::max(1, data.width >> m);
    const int32_t mh = std::max(1, data.height >> m);
    const uint8_t* level = data.GetLevelData(imageIndex, m);
    if (level == nullptr)
        return false;
    Image decoded;
    ImageReference view;
    if (!IsCompressedFormat(data.format))
        view = ImageReference(mw, mh, GetRowBytesFromWidthAndFormat(mw, data.format), data.format,
                              const_cast<uint8_t*>(level));
    else
    {
        const int32_t rw = (mw + 3) & ~3, rh = (mh + 3) & ~3;
        decoded.ReformatImage(rw, rh, kTexFormatRGBA32);
        const size_t levelBytes = size_t(ComputeMipLevelSize(data.width, data.height, data.format, m));
        if (!DecompressNativeTextureFormat(data.format, kTexFormatRGBA32, mw, mh, level, rw, rh,
                                           decoded.GetImageData(), levelBytes))
            return false;
        view = decoded.ClipImage(0, 0, mw, mh);
    }
    if (!BlitLevelInto(destination, view, blitMode))
        return false;
    if (blitMode == 0)
        ExtendEdges(destination, std::min(mw, destination.GetWidth()), std::min(mh, destination.GetHeight()));
    return true;
}

void CopyCompressedMipBlocks(const TextureImageData& source, uint8_t* destination, int32_t width, int32_t height,
                             int32_t imageIndex)
{
    using namespace texturedatacopy_detail;
    if (destination == nullptr || source.width <= 0 || source.height <= 0)
        return;
    const int32_t m = PickLevel(source, true, width, height);
    const uint8_t* level = source.GetLevelData(imageIndex, m);
    if (level == nullptr)
        return;
    CopyCompressedBlocks(source.format, level, std::max(1, source.width >> m), std::max(1, source.height >> m),
                         destination, width, height, true);
}

void CopyTextureDataMip(const TextureImageData& source, TextureImageData& destination, int32_t imageIndex,
                        int32_t mipLevel, bool copyBlocks, bool scale)
{
    if (source.width == 0 || source.height == 0)
        return;
    if (copyBlocks && IsCompressedFormat(destination.format))
    {
        uint8_t* level = destination.GetLevelData(imageIndex, mipLevel);
        // Blocks are only copied between levels of one format.
        if (level != nullptr && source.format == destination.format)
            CopyCompressedMipBlocks(source, level, std::max(1, destination.width >> mipLevel),
                                    std::max(1, destination.height >> mipLevel), imageIndex);
        return;
    }
    ImageReference view;
    if (!destination.GetImageReference(view, imageIndex, mipLevel))
        return;
    ExtractImageFromTextureData(source, view, scale ? 2 : 0, true, imageIndex);
}
