#include "engine/graphics/textures/CubemapArray.h"

#include <algorithm>
#include <cstring>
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

namespace cubemaparray_detail
{
const uint64_t kMaxBytes = 0x80000000ull;

int32_t ChainLength(int32_t edge)
{
    if (edge <= 0)
        return 1;
    return int32_t(ComputeMipLevelCount(uint32_t(edge), uint32_t(edge), 1));
}
} // namespace cubemaparray_detail

CubemapArray::CubemapArray(MemLabelId label) : Texture(label) {}

CubemapArray::~CubemapArray()
{
    FreeData();
    RemoveFromDevice();
}

const Type* CubemapArray::GetTypeRecord() const
{
    return &TypeStorage::CubemapArray;
}

const Type* CubemapArray::GetTypeStatic()
{
    return &TypeStorage::CubemapArray;
}

void CubemapArray::FreeData()
{
    if (m_Data != nullptr)
        QUARN_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

void CubemapArray::CleanupBeforeDestroy()
{
    RemoveFromDevice();
    Texture::CleanupBeforeDestroy();
}

void CubemapArray::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

bool CubemapArray::CanReloadData() const
{
    return m_Data != nullptr || IsReloadableFromDisk();
}

bool CubemapArray::InitArray(int32_t edge, int32_t height, int32_t cubemapCount, int32_t format, bool mips)
{
    namespace d = cubemaparray_detail;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!DeviceSupportsCubeArrayTextures())
    {
        WriteLogEntry("TextureCubeArray is not supported on this platform/GPU", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format) ||
        (IsDeviceSupportRequiredFormat(format) && !caps.supportsTextureFormat[format]))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Invalid texture format (%i) for TextureCubeArray", format);
        return false;
    }
    if (edge < 1 || edge > caps.maxCubeMapSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureCubeArray has out of range width (got %i max supported %i)", edge,
                            caps.maxCubeMapSize);
        return false;
    }
    if (height < 1 || height > caps.maxCubeMapSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureCubeArray has out of range height (got %i max supported %i)", height,
                            caps.maxCubeMapSize);
        return false;
    }
    if (cubemapCount < 1 || int64_t(cubemapCount) * 6 > int64_t(caps.maxTextureArraySlices))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureCubeArray has out of range cubemap count (got %i max supported %i)", cubemapCount,
                            caps.maxTextureArraySlices / 6);
        return false;
    }
    m_Width = edge;
    m_CubemapCount = cubemapCount;
    m_Format = format;
    m_MipCount = mips ? d::ChainLength(edge) : 1;
    const uint64_t face = ComputeMipChainSize(edge, edge, format, m_MipCount);
    const uint64_t total = face * uint64_t(cubemapCount) * 6;
    if (total >= d::kMaxBytes)
    {
        WriteLogEntry("TextureCubeArray is too large; only support up to 2GB sizes", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return false;
    }
    uint8_t* block = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(total), 32));
    if (block == nullptr)
        return false;
    std::memset(block, 0xFF, size_t(total));
    FreeData();
    RemoveFromDevice();
    m_Data = block;
    m_DataSize = uint32_t(total);
    m_FaceSize = uint32_t(face);
    m_TexelSize = Vector2f(1.0f / float(edge), 1.0f / float(edge));
    return true;
}

void CubemapArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

void CubemapArray::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr || m_FaceSize == 0)
        return;
    if (IsCompressedFormat(m_Format))
    {
        WriteLogEntry("Rebuilding mipmaps of compressed CubemapArray textures is not supported", 0, __FILE__,
                      __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    const int32_t faces = m_CubemapCount * 6;
    if (uint64_t(m_FaceSize) * uint64_t(std::max(faces, 0)) > m_DataSize ||
        m_FaceSize < ComputeMipChainSize(m_Width, m_Width, m_Format, m_MipCount))
        return;
    RebuildMipChains(m_Data, m_FaceSize, faces, m_Width, m_Width, m_Format, m_MipCount);
}

void CubemapArray::UploadTexture()
{
    GfxDevice* device = GetGfxDevice();
    if (!DeviceSupportsCubeArrayTextures() || m_Data == nullptr || m_FaceSize == 0 || device == nullptr)
        return;
    // Faces the block does not hold (a damaged record) would be read past its end.
    if (m_CubemapCount <= 0 || uint64_t(m_FaceSize) * uint64_t(m_CubemapCount) * 6 > m_DataSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureCubeArray data of %u bytes does not hold %d cubes of %u-byte faces; nothing is "
                            "uploaded",
                            m_DataSize, m_CubemapCount, m_FaceSize);
        return;
    }
    device->UploadTextureCubeArray(m_TexID, m_Data, m_FaceSize, m_Width, m_CubemapCount, m_Format, m_MipCount, 0,
                                   GetActiveTextureColorSpace());
    RegisterInRegistry(m_TexID);
    ApplySettings();
    device->SetTextureName(m_TexID, GetName());
    m_Uploaded = true;
    if (!m_IsReadable)
        FreeData();
}

void CubemapArray::RemoveFromDevice()
{
    if (!m_Uploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_Uploaded = false;
}

void CubemapArray::UnloadFromDevice(bool)
{
    RemoveFromDevice();
}

void CubemapArray::UploadToDevice()
{
    if (m_Data != nullptr || !ReloadFromDiskKeepingSettings(nullptr, m_IsReadable))
        UploadTexture();
}

bool CubemapArray::ExtractImage(ImageReference& destination, int32_t blitMode, bool, int32_t) const
{
    if (m_Data == nullptr || m_Width <= 0 || IsCompressedFormat(m_Format))
        return false;
    // The first image's level 0 must lie inside the data (sizes come from files).
    const uint64_t bpp = uint64_t(std::max(GetBytesFromTextureFormat(m_Format), 0));
    if (bpp == 0 || uint64_t(m_Width) * uint64_t(m_Width) * bpp > uint64_t(m_DataSize))
        return false;
    ImageReference source(m_Width, m_Width, m_Width * GetBytesFromTextureFormat(m_Format), m_Format, m_Data);
    return BlitLevelInto(destination, source, blitMode);
}

void CubemapArray::PostLoad(int mode)
{
    if ((mode == 0 || mode == 4) && m_Data == nullptr)
        return;
    if (!CompleteAsyncUpload())
        UploadTexture();
}

void CubemapArray::PostLoadThreaded()
{
    QueueAsyncUpload(0, m_MipCount);
}

void CubemapArray::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t)
{
    request.sourceFormat = request.uploadFormat = m_Format;
    request.path = ResolveTextureStreamPath(*this, m_StreamData.path);
    request.offset = m_StreamData.offset;
    request.size = m_StreamData.size;
    request.uploadWidth = request.width;
    request.uploadHeight = request.height;
    request.cubeCount = m_CubemapCount;
    request.depth = m_CubemapCount * 6;
    request.imageCount = 1;
    request.mipCount = std::max(m_MipCount, 1);
    const uint64_t face = ComputeMipChainSize(m_Width, m_Width, m_Format, request.mipCount);
    request.layerBytes = m_FaceSize != 0 ? m_FaceSize : face;
    request.readBytes = (m_Format == 28 || m_Format == 29) ? uint64_t(m_StreamData.size)
                                                           : face * uint64_t(std::max(request.depth, 0));
    request.hasMips = HasMipMap();
    m_Uploaded = true;
}

// ---- Serialized form --------------------------------------------------------------------------

template <typename TransferFunction>
void CubemapArray::TransferCubemapArray(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_CubemapCount, "m_CubemapCount");
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount");
    uint32_t storedSize = m_DataSize;
    transfer.Transfer(storedSize, "m_DataSize");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Align();
    if (!transfer.IsReading())
    {
        uint32_t count = m_Data != nullptr ? m_DataSize : 0u;
        transfer.TransferTypeless(&count, "image data", 1);
        transfer.TransferTypelessData(count, m_Data);
        TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
        return;
    }
    uint32_t count = 0;
    transfer.TransferTypeless(&count, "image data", 1);
    FreeData();
    RemoveFromDevice();
    const bool sizesSound = m_Width > 0 && m_Width <= kMaxTextureSide && m_CubemapCount > 0 &&
                            IsValidTextureFormat(m_Format) && m_MipCount >= 1 &&
                            m_MipCount <= cubemaparray_detail::ChainLength(m_Width);
    m_FaceSize = (storedSize != 0 && m_CubemapCount > 0) ? uint32_t(uint64_t(storedSize) / (uint64_t(m_CubemapCount) * 6))
                                                         : 0;
    if (m_FaceSize != 0 && (!sizesSound || m_FaceSize < ComputeMipChainSize(m_Width, m_Width, m_Format, m_MipCount)))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureCubeArray record refused: edge %d, %d cubes, format %d, %d mips, %u bytes",
                            m_Width, m_CubemapCount, m_Format, m_MipCount, storedSize);
        m_FaceSize = 0;
    }
    if (!sizesSound)
    {
        // A mip count the sizes cannot have would be walked level by level later on.
        m_FaceSize = 0;
        m_MipCount = std::clamp(m_MipCount, 1, cubemaparray_detail::ChainLength(std::max(m_Width, 1)));
    }
    uint8_t* destination = nullptr;
    if (count != 0)
    {
        destination = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(std::max(count, 1u)), 32));
        if (destination == nullptr)
            count = 0;
    }
    transfer.TransferTypelessData(count, destination);
    m_Data = destination;
    m_DataSize = destination != nullptr ? count : 0;
    if (m_Width > 0)
        m_TexelSize = Vector2f(1.0f / float(m_Width), 1.0f / float(m_Width));
    TransferStreamingInfo(transfer, m_StreamData, "m_StreamData");
}

void CubemapArray::Transfer(BinaryWriteTransfer& transfer)
{
    TransferCubemapArray(transfer);
}
void CubemapArray::Transfer(BinaryReadTransfer& transfer)
{
    TransferCubemapArray(transfer);
}
void CubemapArray::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
}
void CubemapArray::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferCubemapArray(transfer);
}
void CubemapArray::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferCubemapArray(transfer);
}
void CubemapArray::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferCubemapArray(transfer);
}
