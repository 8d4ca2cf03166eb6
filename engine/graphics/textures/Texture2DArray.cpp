#include "engine/graphics/textures/Texture2DArray.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace texture2darray_detail
{
const int32_t kVersion = 1;
const uint64_t kMaxBytes = 0x7FFFFFFFull;

int32_t ChainLength(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 1;
    return int32_t(ComputeMipLevelCount(uint32_t(width), uint32_t(height), 1));
}
} // namespace texture2darray_detail

Texture2DArray::Texture2DArray(MemLabelId label) : Texture(label) {}

Texture2DArray::~Texture2DArray()
{
    FreeData();
    ReleaseDeviceTexture();
}

const Type* Texture2DArray::GetTypeRecord() const
{
    return &TypeStorage::Texture2DArray;
}

const Type* Texture2DArray::GetTypeStatic()
{
    return &TypeStorage::Texture2DArray;
}

void Texture2DArray::FreeData()
{
    if (m_Data != nullptr)
        QUARN_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

void Texture2DArray::CleanupBeforeDestroy()
{
    ReleaseDeviceTexture();
    Texture::CleanupBeforeDestroy();
}

void Texture2DArray::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
    m_UsageMode = 0;
}

bool Texture2DArray::CanReloadData() const
{
    return m_Data != nullptr || IsReloadableFromDisk();
}

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipChain)
{
    namespace d = texture2darray_detail;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!DeviceSupports2DArrayTextures())
    {
        WriteLogEntry("Texture2DArray is not supported on this platform/GPU", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format) ||
        (IsDeviceSupportRequiredFormat(format) && !caps.supportsTextureFormat[format]))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Invalid texture format (%i) for Texture2DArray", format);
        return false;
    }
    if (width <= 0 || width > caps.maxTextureSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2DArray has out of range width (got %i max supported %i)", width,
                            caps.maxTextureSize);
        return false;
    }
    if (height <= 0 || height > caps.maxTextureSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2DArray has out of range height (got %i max supported %i)", height,
                            caps.maxTextureSize);
        return false;
    }
    if (depth <= 0 || depth > caps.maxTextureArraySlices)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2DArray has out of range depth (got %i max supported %i)", depth,
                            caps.maxTextureArraySlices);
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mipChain ? d::ChainLength(width, height) : 1;
    const uint64_t slice = ComputeMipChainSize(width, height, format, m_MipCount);
    const uint64_t total = slice * uint64_t(depth);
    if (total > d::kMaxBytes)
    {
        WriteLogEntry("Texture2DArray is too large; only support up to 2GB sizes", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(total), 32));
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0xFF, size_t(total));
    FreeData();
    ReleaseDeviceTexture();
    m_Data = buffer;
    m_DataSize = total;
    m_SliceSize = slice;
    m_TexelSize = Vector2f(1.0f / float(width), 1.0f / float(height));
    return true;
}

void Texture2DArray::SetStoredLayout(int32_t width, int32_t height, int32_t depth, int32_t format, uint64_t sliceSize)
{
    FreeData();
    ReleaseDeviceTexture();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = 1;
    m_SliceSize = sliceSize;
    if (width > 0 && height > 0)
        m_TexelSize = Vector2f(1.0f / float(width), 1.0f / float(height));
}

void Texture2DArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

void Texture2DArray::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr || m_SliceSize == 0)
        return;
    if (IsCompressedFormat(m_Format))
    {
        WriteLogEntry("Rebuilding mipmaps of compressed 2DArray textures is not supported", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return;
    }
    if (m_SliceSize * uint64_t(std::max(m_Depth, 0)) > m_DataSize ||
        m_SliceSize < ComputeMipChainSize(m_Width, m_Height, m_Format, m_MipCount))
        return;
    RebuildMipChains(m_Data, m_SliceSize, m_Depth, m_Width, m_Height, m_Format, m_MipCount);
}

void Texture2DArray::UploadTexture()
{
    GfxDevice* device = GetGfxDevice();
    if (!DeviceSupports2DArrayTextures() || m_Data == nullptr || m_SliceSize == 0 || device == nullptr)
        return;
    // A slice size and count the data does not hold (a damaged record) would be read past its end.
    if (m_Depth <= 0 || m_SliceSize * uint64_t(m_Depth) > m_DataSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2DArray data of %llu bytes does not hold %d slices of %llu bytes; nothing is "
                            "uploaded",
                            (unsigned long long)m_DataSize, m_Depth, (unsigned long long)m_SliceSize);
        return;
    }
    device->UploadTexture2DArray(m_TexID, m_Data, m_SliceSize, m_Width, m_Height, m_Depth, m_Format, m_MipCount, 0,
                                 GetActiveTextureColorSpace());
    RegisterInRegistry(m_TexID);
    ApplySettings();
    device->SetTextureName(m_TexID, GetName());
    m_Uploaded = true;
    if (!m_IsReadable)
        FreeData();
}

void Texture2DArray::ReleaseDeviceTexture()
{
    if (!m_Uploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_Uploaded = false;
}

void Texture2DArray::UnloadFromDevice(bool force)
{
    if (m_Pinned && !force)
        return;
    ReleaseDeviceTexture();
}

void Texture2DArray::UploadToDevice()
{
    if (m_Pinned)
        return;
    if (m_Data != nullptr || !ReloadFromDiskKeepingSettings(nullptr, m_IsReadable))
        UploadTexture();
}

bool Texture2DArray::ExtractImage(ImageReference& destination, int32_t blitMode, bool, int32_t) const
{
    if (m_Data == nullptr || IsCompressedFormat(m_Format) || m_Width <= 0 || m_Height <= 0)
        return false;
    // The first image's level 0 must lie inside the data (sizes come from files).
    const uint64_t bpp = uint64_t(std::max(GetBytesFromTextureFormat(m_Format), 0));
    if (bpp == 0 || uint64_t(m_Width) * uint64_t(m_Height) * bpp > uint64_t(m_DataSize))
        return false;
    ImageReference source(m_Width, m_Height, m_Width * GetBytesFromTextureFormat(m_Format), m_Format, m_Data);
    return BlitLevelInto(destination, source, blitMode);
}

void Texture2DArray::PostLoad(int mode)
{
    if ((mode == 0 || mode == 4) && m_Data == nullptr)
        return;
    if (!CompleteAsyncUpload())
        UploadTexture();
}

void Texture2DArray::PostLoadThreaded()
{
    QueueAsyncUpload(0, m_MipCount);
}

void Texture2DArray::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t)
{
    request.sourceFormat = request.uploadFormat = m_Format;
    request.path = ResolveTextureStreamPath(*this, m_StreamData.path);
    request.offset = m_StreamData.offset;
    request.size = m_StreamData.size;
    request.layerBytes = m_SliceSize;
    request.uploadWidth = GetDataWidth();
    request.uploadHeight = GetDataHeight();
    request.depth = GetDataDepth();
    request.imageCount = 1;
    request.mipCount = std::max(m_MipCount, 1);
    const uint64_t chain = ComputeMipChainSize(m_Width, m_Height, m_Format, request.mipCount);
    request.readBytes = (m_Format == 28 || m_Format == 29) ? uint64_t(m_StreamData.size)
                                                           : chain * uint64_t(std::max(m_Depth, 0));
    if (request.layerBytes == 0)
        request.layerBytes = chain;
    request.hasMips = HasMipMap();
    m_Uploaded = true;
}

// ---- Serialized form --------------------------------------------------------------------------

template <typename TransferFunction>
void Texture2DArray::TransferTexture2DArray(TransferFunction& transfer)
{
    transfer.SetVersion(texture2darray_detail::kVersion);
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 16);
    transfer.Transfer(m_Height, "m_Height", 16);
    transfer.Transfer(m_Depth, "m_Depth", 16);
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount", 16);
    uint32_t storedSize = uint32_t(std::min<uint64_t>(m_DataSize, UINT32_MAX));
    transfer.Transfer(storedSize, "m_DataSize", 16);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Align();
    if (!transfer.IsReading())
    {
        uint32_t count = m_Data != nullptr ? uint32_t(m_DataSize) : 0u;
        transfer.TransferTypeless(&count, "image data", 1);
        transfer.TransferTypelessData(count, m_Data);
        TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
        return;
    }
    const bool keep = m_IsReadable || (transfer.GetFlags() & (1u << 24)) != 0;
    uint32_t count = 0;
    transfer.TransferTypeless(&count, "image data", 1);
    FreeData();
    ReleaseDeviceTexture();
    // Sizes come from the file: a record whose sizes are out of range or whose slices do not fit
    // the stored size is kept without a slice size, so nothing is uploaded from it.
    const bool sizesSound = m_Width > 0 && m_Height > 0 && m_Depth > 0 && m_Width <= kMaxTextureSide &&
                            m_Height <= kMaxTextureSide && IsValidTextureFormat(m_Format) && m_MipCount >= 1 &&
                            m_MipCount <= texture2darray_detail::ChainLength(m_Width, m_Height);
    m_SliceSize = (storedSize != 0 && m_Depth > 0) ? uint64_t(storedSize) / uint64_t(m_Depth) : 0;
    if (m_SliceSize != 0 &&
        (!sizesSound || m_SliceSize < ComputeMipChainSize(m_Width, m_Height, m_Format, m_MipCount)))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture2DArray record refused: %dx%dx%d, format %d, %d mips, %u bytes", m_Width,
                            m_Height, m_Depth, m_Format, m_MipCount, storedSize);
        m_SliceSize = 0;
    }
    if (!sizesSound)
    {
        // A mip count the sizes cannot have would be walked level by level later on.
        m_SliceSize = 0;
        m_MipCount = std::clamp(m_MipCount, 1, texture2darray_detail::ChainLength(std::max(m_Width, 1), std::max(m_Height, 1)));
    }
    uint8_t* destination = nullptr;
    if (count != 0 || keep)
    {
        destination = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(std::max(count, 1u)), 32));
        if (destination == nullptr)
            count = 0;
    }
    transfer.TransferTypelessData(count, destination);
    m_Data = destination;
    m_DataSize = destination != nullptr ? count : 0;
    if (m_Width > 0 && m_Height > 0)
        m_TexelSize = Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
    TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
}

void Texture2DArray::Transfer(BinaryWriteTransfer& transfer)
{
    TransferTexture2DArray(transfer);
}
void Texture2DArray::Transfer(BinaryReadTransfer& transfer)
{
    TransferTexture2DArray(transfer);
}
void Texture2DArray::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
}
void Texture2DArray::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferTexture2DArray(transfer);
}
void Texture2DArray::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferTexture2DArray(transfer);
}
void Texture2DArray::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferTexture2DArray(transfer);
}
