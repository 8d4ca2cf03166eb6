#include "engine/graphics/textures/Texture3D.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace texture3d_detail
{
const int32_t kVersion = 2;
const uint64_t kMaxBytes = 0x80000000ull;

bool IsPow2(int32_t v)
{
    return (v & (v - 1)) == 0;
}

int32_t ChainLength(int32_t width, int32_t height, int32_t depth)
{
    const int32_t side = std::max(std::max(width, height), depth);
    int32_t levels = 1;
    while (side > 0 && (side >> levels) > 0)
        ++levels;
    return levels;
}
} // namespace texture3d_detail

uint64_t ComputeTexture3DSize(int32_t mipCount, int32_t width, int32_t height, int32_t depth, int32_t format)
{
    if (mipCount <= 0)
        return 0;
    const uint64_t bpp = uint64_t(std::max(GetBytesFromTextureFormat(format), 0));
    uint64_t total = 0;
    for (int32_t m = 0; m < mipCount && m < 32; ++m)
        total += bpp * uint64_t(std::max(1, width >> m)) * uint64_t(std::max(1, height >> m)) *
                 uint64_t(std::max(1, depth >> m));
    return total;
}

Texture3D::Texture3D(MemLabelId label) : Texture(label) {}

Texture3D::~Texture3D()
{
    FreeData();
    ReleaseDeviceTexture();
}

const Type* Texture3D::GetTypeRecord() const
{
    return &TypeStorage::Texture3D;
}

const Type* Texture3D::GetTypeStatic()
{
    return &TypeStorage::Texture3D;
}

void Texture3D::FreeData()
{
    if (m_Data != nullptr)
        QUARN_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

void Texture3D::CleanupBeforeDestroy()
{
    ReleaseDeviceTexture();
    Texture::CleanupBeforeDestroy();
}

void Texture3D::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
    m_UsageMode = 0;
}

bool Texture3D::CanReloadData() const
{
    return m_Data != nullptr || IsReloadableFromDisk();
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    namespace d = texture3d_detail;
    const int32_t npot = GetTextureFormatDeviceCaps().npotSupport;
    if (!(d::IsPow2(width) && d::IsPow2(height) && d::IsPow2(depth)) && !(mipmap ? npot == 2 : npot >= 1))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "NPOT Texture3D is not supported (%dx%dx%d)", width, height, depth);
        return false;
    }
    if (!IsValidTextureFormat(format) ||
        (IsDeviceSupportRequiredFormat(format) && !GetGraphicsCaps().supportsTextureFormat[format]))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Invalid texture format (%d) for Texture3D", format);
        return false;
    }
    if (IsCompressedFormat(format))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture3D does not support compressed formats (format %d)", format);
        return false;
    }
    if (uint32_t(width) > uint32_t(kMaxSide) || uint32_t(height) > uint32_t(kMaxSide) ||
        uint32_t(depth) > uint32_t(kMaxSide))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture3D has out of range width / height / depth (%dx%dx%d, max allowed %d)", width,
                            height, depth, kMaxSide);
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mipmap ? d::ChainLength(width, height, depth) : 1;
    const uint64_t size = ComputeTexture3DSize(m_MipCount, width, height, depth, format);
    if (size >= d::kMaxBytes)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed", width, height, depth);
        return false;
    }
    const uint64_t bytes = size + uint64_t(std::max(GetBytesFromTextureFormat(format), 0));
    uint8_t* buffer = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(std::max<uint64_t>(bytes, 1)), 32));
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0xCD, size_t(bytes));
    FreeData();
    ReleaseDeviceTexture();
    m_Data = buffer;
    m_DataSize = size;
    m_TexelSize = Vector2f(width > 0 ? 1.0f / float(width) : 1.0f, height > 0 ? 1.0f / float(height) : 1.0f);
    return true;
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

void Texture3D::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        WriteLogEntry("Rebuilding mipmaps of compressed textures is not supported", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return;
    }
    // The builder writes the whole chain of the volume: only a buffer that holds it is rebuilt.
    const int32_t full = texture3d_detail::ChainLength(m_Width, m_Height, m_Depth);
    if (m_MipCount != full || ComputeTexture3DSize(full, m_Width, m_Height, m_Depth, m_Format) > m_DataSize)
        return;
    CreateMipMap(m_Data, m_Width, m_Height, m_Depth, m_Format);
}

void Texture3D::UploadTexture()
{
    GfxDevice* device = GetGfxDevice();
    if (!DeviceSupports3DTextures() || device == nullptr || m_Data == nullptr)
        return;
    // A chain the data does not hold (a damaged record) would be read past its end.
    const uint64_t needed = ComputeTexture3DSize(m_MipCount, m_Width, m_Height, m_Depth, m_Format);
    if (needed == 0 || needed > m_DataSize || m_DataSize >= texture3d_detail::kMaxBytes)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture3D data of %llu bytes does not hold its %dx%dx%d volume; nothing is uploaded",
                            (unsigned long long)m_DataSize, m_Width, m_Height, m_Depth);
        return;
    }
    device->UploadTexture3D(m_TexID, m_Data, int(m_DataSize), m_Width, m_Height, m_Depth, m_Format, m_MipCount, 0,
                            GetActiveTextureColorSpace());
    RegisterInRegistry(m_TexID);
    ApplySettings();
    device->SetTextureName(m_TexID, GetName());
    m_Uploaded = true;
    if (!m_IsReadable)
        FreeData();
}

void Texture3D::ReleaseDeviceTexture()
{
    if (!m_Uploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_Uploaded = false;
}

void Texture3D::UnloadFromDevice(bool force)
{
    if (m_Pinned && !force)
        return;
    ReleaseDeviceTexture();
}

void Texture3D::UploadToDevice()
{
    if (m_Pinned)
        return;
    if (m_Data != nullptr || !ReloadFromDiskKeepingSettings(nullptr, m_IsReadable))
        UploadTexture();
}

bool Texture3D::ExtractImage(ImageReference& destination, int32_t blitMode, bool, int32_t) const
{
    if (m_Data == nullptr || m_Width <= 0 || m_Height <= 0 || IsCompressedFormat(m_Format))
        return false;
    // The first image's level 0 must lie inside the data (sizes come from files).
    const uint64_t bpp = uint64_t(std::max(GetBytesFromTextureFormat(m_Format), 0));
    if (bpp == 0 || uint64_t(m_Width) * uint64_t(m_Height) * bpp > uint64_t(m_DataSize))
        return false;
    ImageReference source(m_Width, m_Height, m_Width * GetBytesFromTextureFormat(m_Format), m_Format, m_Data);
    return BlitLevelInto(destination, source, blitMode);
}

void Texture3D::PostLoad(int mode)
{
    if ((mode == 0 || mode == 4) && m_Data == nullptr)
        return;
    if (!CompleteAsyncUpload())
        UploadTexture();
}

void Texture3D::PostLoadThreaded()
{
    QueueAsyncUpload(0, m_MipCount);
}

void Texture3D::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t)
{
    request.sourceFormat = request.uploadFormat = m_Format;
    request.path = ResolveTextureStreamPath(*this, m_StreamData.path);
    request.offset = m_StreamData.offset;
    request.size = m_StreamData.size;
    request.uploadWidth = request.width;
    request.uploadHeight = request.height;
    request.depth = GetDataDepth();
    request.imageCount = 1;
    request.mipCount = std::max(m_MipCount, 1);
    request.readBytes = (m_Format == 28 || m_Format == 29)
                            ? uint64_t(m_StreamData.size)
                            : ComputeTexture3DSize(request.mipCount, request.width, request.height, request.depth,
                                                   m_Format);
    request.hasMips = HasMipMap();
    m_Uploaded = true;
}

// ---- Serialized form --------------------------------------------------------------------------

template <typename TransferFunction>
void Texture3D::TransferTexture3D(TransferFunction& transfer)
{
    namespace d = texture3d_detail;
    transfer.SetVersion(d::kVersion);
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 16);
    transfer.Transfer(m_Height, "m_Height", 16);
    transfer.Transfer(m_Depth, "m_Depth", 16);
    transfer.Transfer(m_Format, "m_Format");
    bool oldMipMapField = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        oldMipMapField = transfer.IsVersionAtMost(1);
    if (oldMipMapField)
    {
        bool mipMap = false;
        transfer.Transfer(mipMap, "m_MipMap");
        m_MipCount = mipMap ? d::ChainLength(m_Width, m_Height, m_Depth) : 1;
    }
    else
        transfer.Transfer(m_MipCount, "m_MipCount", 16);
    transfer.Align();
    uint32_t storedSize = uint32_t(std::min<uint64_t>(m_DataSize, UINT32_MAX));
    transfer.Transfer(storedSize, "m_DataSize", 16);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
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
    // Sizes come from the file: out-of-range sides or mip counts are refused (the upload checks
    // the chain against the byte count).
    if (uint32_t(m_Width) > uint32_t(kMaxSide) || uint32_t(m_Height) > uint32_t(kMaxSide) ||
        uint32_t(m_Depth) > uint32_t(kMaxSide) || m_MipCount < 1 ||
        m_MipCount > d::ChainLength(m_Width, m_Height, m_Depth))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture3D record refused: %dx%dx%d, %d mips", m_Width, m_Height, m_Depth, m_MipCount);
        m_Width = m_Height = m_Depth = 0;
        m_MipCount = 1;
    }
    uint8_t* destination = nullptr;
    if (count != 0 || keep)
    {
        const uint64_t bytes = uint64_t(count) + uint64_t(std::max(GetBytesFromTextureFormat(m_Format), 0));
        destination = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(std::max<uint64_t>(bytes, 1)), 32));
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

void Texture3D::Transfer(BinaryWriteTransfer& transfer)
{
    TransferTexture3D(transfer);
}
void Texture3D::Transfer(BinaryReadTransfer& transfer)
{
    TransferTexture3D(transfer);
}
void Texture3D::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
}
void Texture3D::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferTexture3D(transfer);
}
void Texture3D::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferTexture3D(transfer);
}
void Texture3D::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferTexture3D(transfer);
}
