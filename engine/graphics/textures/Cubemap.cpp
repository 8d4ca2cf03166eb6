#include "engine/graphics/textures/Cubemap.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace cubemap_detail
{
bool IsPowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace cubemap_detail

void RebuildMipChains(uint8_t* data, uint64_t stride, int32_t count, int32_t width, int32_t height, int32_t format,
                      int32_t levels)
{
    if (data == nullptr || width <= 0 || height <= 0 || levels <= 1)
        return;
    // The builder writes a whole chain; a shorter stored chain is built in a scratch chain and
    // only its own levels are copied back.
    const uint64_t full = ComputeTextureSize(width, height, format);
    const uint64_t own = ComputeMipChainSize(width, height, format, levels);
    const bool inPlace = own >= full;
    uint8_t* scratch = inPlace ? nullptr : static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, size_t(full), 32));
    if (!inPlace && scratch == nullptr)
        return;
    const uint64_t level0 = ComputeMipmapSize(width, height, format);
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t* chain = data + uint64_t(i) * stride;
        if (inPlace)
            CreateMipMap(chain, width, height, 1, format);
        else
        {
            std::memcpy(scratch, chain, size_t(level0));
            CreateMipMap(scratch, width, height, 1, format);
            std::memcpy(chain + level0, scratch + level0, size_t(own - level0));
        }
    }
    if (scratch != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch);
}

Cubemap::Cubemap(MemLabelId label) : Texture2D(label), m_SourceTextures(label)
{
    m_SourceTextures.reserve(6);
}

Cubemap::~Cubemap() = default;

const Type* Cubemap::GetTypeRecord() const
{
    return &TypeStorage::Cubemap;
}

const Type* Cubemap::GetTypeStatic()
{
    return &TypeStorage::Cubemap;
}

bool Cubemap::InitTexture(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t /*imageCount*/,
                          int32_t mipCount, intptr_t nativeTexture)
{
    using cubemap_detail::IsPowerOfTwo;
    const int32_t npot = GetTextureFormatDeviceCaps().npotSupport;
    const bool npotAllowed = npot == 2 || (npot == 1 && mipCount <= 1);
    if ((!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) && !npotAllowed)
    {
        WriteLogEntry("NPOT Cubemaps are not supported", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    if (width != height)
    {
        WriteLogEntry("Cubemap faces must be square", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    if (!Texture2D::InitTexture(width, width, format, flags, 6, mipCount, nativeTexture))
        return false;
    m_TextureDimension = kTextureDimensionCube;
    return true;
}

void Cubemap::UploadTexture()
{
    if (m_GLWidth != m_GLHeight || m_ImageData == nullptr || m_ImageData->imageCount != 6)
    {
        WriteLogEntry("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        // Fewer than six images, or faces the device size does not describe, would be read past
        // their end: nothing is uploaded.
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_ImageData->pixels == nullptr)
        return;
    UnshareTextureData();
    TextureImageData* data = m_ImageData;
    const uint64_t face = uint64_t(std::max(data->imageSize, 0));
    if (face * 6 > uint64_t(INT32_MAX) || uint64_t(m_GLWidth) != uint64_t(data->width))
        return;
    data->AddRef();
    device->UploadTextureCube(m_TexID, data->pixels, int(face * 6), int(face), m_GLWidth, data->format,
                              std::max(m_MipCount, 1), 1u, GetActiveTextureColorSpace());
    ReleaseTextureImageDataThroughDevice(data);

    RegisterInRegistry(m_TexID);
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    ApplySettings();
    m_Uploaded = true;
    device->SetTextureName(m_TexID, GetName());
    if (!m_IsReadable)
        ReleaseImageData();
}

void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    if (m_ImageData != nullptr && IsCompressedFormat(m_ImageData->format))
    {
        WriteLogEntry("Rebuilding mipmaps of compressed textures is not supported", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return;
    }
    if (m_ImageData == nullptr || m_ImageData->pixels == nullptr || m_ImageData->imageCount != 6)
    {
        WriteLogEntry("Cubemap must have 6 faces", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    UnshareTextureData();
    TextureImageData& data = *m_ImageData;
    if (uint64_t(data.imageSize) * 6 > data.pixelBytes ||
        uint64_t(data.imageSize) < ComputeMipChainSize(data.width, data.width, data.format, data.mipCount))
        return;
    RebuildMipChains(data.pixels, uint64_t(data.imageSize), 6, data.width, data.width, data.format,
                     std::max(data.mipCount, 1));
}

void Cubemap::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t /*extra*/)
{
    const int32_t format = GetEffectiveFormat();
    const int32_t mips = std::max(m_MipCount, 1);
    const uint64_t face = ComputeMipChainSize(m_Width, m_Width, format, mips);
    request.sourceFormat = request.uploadFormat = format;
    request.path = ResolveTextureStreamPath(*this, m_StreamData.path);
    request.offset = m_StreamData.offset;
    request.size = m_StreamData.size;
    request.readBytes = face * 6;
    request.faceBytes = face;
    request.imageCount = 1;
    request.uploadWidth = m_Width;
    request.uploadHeight = m_Height;
    request.mipCount = mips;
    request.hasMips = HasMipMap();
    request.process = false;
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    request.samplerWord = PackSamplerWord(mips, m_TextureSettings.m_Aniso, kTextureDimensionCube, m_UsageMode,
                                          m_TextureSettings.m_FilterMode, 1, 1, 1);
    m_Uploaded = true;
}

// ---- Serialized form --------------------------------------------------------------------------

template <typename TransferFunction>
void Cubemap::TransferCubemap(TransferFunction& transfer)
{
    Texture2D::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
    transfer.Align();
    if (transfer.IsReading())
        m_TextureDimension = kTextureDimensionCube;
}

void Cubemap::Transfer(BinaryWriteTransfer& transfer)
{
    TransferCubemap(transfer);
}
void Cubemap::Transfer(BinaryReadTransfer& transfer)
{
    TransferCubemap(transfer);
}
void Cubemap::Transfer(PPtrRemapTransfer& transfer)
{
    Texture2D::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
}
void Cubemap::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferCubemap(transfer);
}
void Cubemap::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferCubemap(transfer);
}
void Cubemap::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferCubemap(transfer);
}
