// The serialized form of Texture2D. Sizes, counts and the pixel byte count come from asset
// files: a record whose pixel bytes do not match its sizes, or whose sizes overflow or exceed
// the creation limits, is refused with an error and keeps no image data.
#include <algorithm>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace texture2dtransfer_detail
{
const int32_t kTexture2DVersion = 2;
// Chains of more levels than the largest side has are not stored.
const int32_t kMaxStoredMipCount = 15;

template <typename T>
constexpr bool kIsSwappedRead = std::is_same_v<T, SwappedBinaryReadTransfer>;

void SwapPixelBytes(uint8_t* bytes, uint32_t count, int32_t format)
{
    if (format == kTexFormatARGB4444 || format == kTexFormatRGB565 || format == kTexFormatRGBA4444)
        for (uint32_t i = 0; i + 1 < count; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    else if (format == kTexFormatARGBFloat)
        for (uint32_t i = 0; i + 3 < count; i += 4)
        {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
}

// Empty when the stored sizes are sound; else why not.
const char* CheckStoredSizes(int32_t width, int32_t height, int32_t format, int32_t imageSize, int32_t imageCount,
                             int32_t mipCount, uint32_t byteCount)
{
    if (width < 0 || height < 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return "width or height out of range";
    if (imageSize < 0 || imageCount < 0)
        return "negative image size or count";
    if (mipCount < 1 || mipCount > kMaxStoredMipCount)
        return "mip count out of range";
    const uint64_t total = uint64_t(imageSize) * uint64_t(imageCount);
    if (total > uint64_t(INT32_MAX))
        return "image size times image count too large";
    if (byteCount != 0 && uint64_t(byteCount) != total)
        return "pixel byte count differs from image size times image count";
    if (width > 0 && height > 0 && imageCount > 0 && uint64_t(imageSize) < ComputeMipChainSize(width, height, format, mipCount))
        return "image size smaller than its mip chain";
    return nullptr;
}
} // namespace texture2dtransfer_detail

template <typename TransferFunction>
void Texture2D::TransferTexture2D(TransferFunction& transfer)
{
    namespace d = texture2dtransfer_detail;
    UnshareTextureData();
    transfer.SetVersion(d::kTexture2DVersion);
    NamedObject::Transfer(transfer);

    const TextureImageData* data = m_ImageData;
    int32_t width = data ? data->width : 0;
    int32_t height = data ? data->height : 0;
    int32_t completeImageSize = data ? data->imageSize : 0;
    int32_t format = data ? data->format : 0;
    int32_t mipCount = data ? data->mipCount : 1;
    int32_t imageCount = data ? data->imageCount : 0;
    transfer.Transfer(width, "m_Width", 16);
    transfer.Transfer(height, "m_Height", 16);
    transfer.Transfer(completeImageSize, "m_CompleteImageSize", 16);
    transfer.Transfer(format, "m_TextureFormat", 1);
    bool oldMipMapField = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        oldMipMapField = transfer.IsVersionAtMost(1);
    bool storedMipMap = false;
    if (oldMipMapField)
        transfer.Transfer(storedMipMap, "m_MipMap");
    else
        transfer.Transfer(mipCount, "m_MipCount", 16);
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Align();
    transfer.Transfer(imageCount, "m_ImageCount", 16);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", 1);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_UsageMode, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");

    if (!transfer.IsReading())
    {
        // Pixels kept in a stream file are not written into the record as well.
        uint32_t byteCount = data && data->pixels && m_StreamData.path.empty() ? uint32_t(data->GetDataSize()) : 0u;
        transfer.TransferTypeless(&byteCount, "image data", 1);
        transfer.TransferTypelessData(byteCount, data ? data->pixels : nullptr);
        TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
        return;
    }

    // Reading.
    if (!IsValidTextureFormat(format))
        format = 0;
    if (oldMipMapField)
        mipCount = storedMipMap ? int32_t(ComputeMipLevelCount(uint32_t(std::max(GetDeviceTextureSize(width, true, format), 1)),
                                                               uint32_t(std::max(GetDeviceTextureSize(height, true, format), 1)), 1))
                                : 1;
    uint32_t byteCount = 0;
    transfer.TransferTypeless(&byteCount, "image data", 1);

    ReleaseImageData();
    UnloadFromDevice(true);
    const char* refusal = d::CheckStoredSizes(width, height, format, completeImageSize, imageCount, mipCount, byteCount);
    if (refusal != nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2D record refused (%s): %dx%d, format %d, image size %d, %d images, %d mips, %u "
                            "bytes of image data",
                            refusal, width, height, format, completeImageSize, imageCount, mipCount, byteCount);
        width = height = completeImageSize = imageCount = 0;
        mipCount = 1;
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_CompleteImageSize = completeImageSize;
    m_ImageCount = imageCount;
    m_MipCount = mipCount;
    m_GLWidth = GetDeviceTextureSize(width, mipCount > 1, format);
    m_GLHeight = GetDeviceTextureSize(height, mipCount > 1, format);

    TextureImageData* created = nullptr;
    if (refusal == nullptr)
    {
        const MemLabelId label = GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture;
        // A record without pixel bytes gets its array when the stream data is read (sized and
        // checked against the stream file then), not here from sizes nothing backs yet.
        const bool allocate = byteCount != 0;
        created = TextureImageData::Create(label, width, height, format, completeImageSize, imageCount, mipCount,
                                           allocate ? TextureImageData::kAllocatePixels : 0u);
    }
    m_ImageData = created;
    m_TexelSize = Vector2f(m_GLWidth > 0 ? 1.0f / float(m_GLWidth) : 1.0f, m_GLHeight > 0 ? 1.0f / float(m_GLHeight) : 1.0f);
    m_PowerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;

    uint8_t* destination = created != nullptr && refusal == nullptr ? created->pixels : nullptr;
    transfer.TransferTypelessData(byteCount, destination);
    if (destination != nullptr && byteCount != 0)
    {
        bool swapped = d::kIsSwappedRead<TransferFunction>;
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            swapped = transfer.ConvertEndianess();
        if (swapped)
            d::SwapPixelBytes(destination, byteCount, format);
    }
    TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
}

void Texture2D::Transfer(BinaryWriteTransfer& transfer)
{
    TransferTexture2D(transfer);
}
void Texture2D::Transfer(BinaryReadTransfer& transfer)
{
    TransferTexture2D(transfer);
}
void Texture2D::Transfer(PPtrRemapTransfer& transfer)
{
    // A texture holds no reference beyond its name's record.
    UnshareTextureData();
    NamedObject::Transfer(transfer);
}
void Texture2D::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferTexture2D(transfer);
}
void Texture2D::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferTexture2D(transfer);
}
void Texture2D::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferTexture2D(transfer);
}

template void GLTextureSettings::Transfer(BinaryWriteTransfer&);
template void GLTextureSettings::Transfer(BinaryReadTransfer&);
template void GLTextureSettings::Transfer(SwappedBinaryReadTransfer&);
template void GLTextureSettings::Transfer(PPtrRemapTransfer&);
template void GLTextureSettings::Transfer(TypeTreeBuildTransfer&);
template void GLTextureSettings::Transfer(TypeTreeReadTransfer&);
