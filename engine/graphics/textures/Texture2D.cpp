#include "engine/graphics/textures/Texture2D.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/ResourceImage.h"
#include "engine/object/serialize/SerializedFile.h"

namespace texture2d_detail
{
const uint8_t kFallbackPixel[4] = {0xFF, 0x80, 0x80, 0xFF};

bool IsPow2(int32_t v)
{
    return (v & (v - 1)) == 0;
}

int32_t FullChain(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 1;
    return int32_t(ComputeMipLevelCount(uint32_t(width), uint32_t(height), 1));
}

bool IsGLESRenderer(const GfxDevice& device)
{
    const int32_t r = device.GetRenderer();
    return r == kGfxRendererGLES2 || r == kGfxRendererGLES3 || r == kGfxRendererGLCore;
}

// A relative stream path is taken next to the serialized file the texture came from, else
// through the file system.
core::string ResolveStreamPath(const Object& object, const core::string& path)
{
    if (path.empty())
        return path;
    if (path[0] == '/')
        return path;
    if (object.IsPersistent())
    {
        if (PersistentManager* manager = GetPersistentManagerPtr())
        {
            const ObjectIdentifier id = manager->InstanceIDToIdentifier(object.GetInstanceID());
            const core::string pathName = manager->PathNameAt(id.serializedFileIndex);
            if (SerializedFile* file = manager->GetSerializedFile(pathName.c_str()))
            {
                const core::string& filePath = file->GetPath();
                const size_t slash = filePath.rfind('/');
                if (slash != core::string::npos)
                {
                    core::string joined(filePath.c_str(), size_t(slash + 1), kMemString);
                    joined += path;
                    return joined;
                }
            }
        }
    }
    if (GetFileSystemPointer() != nullptr)
        return GetFileSystem().ToAbsolutePath(path.c_str());
    return path;
}
} // namespace texture2d_detail

core::string ResolveTextureStreamPath(const Object& object, const core::string& path)
{
    return texture2d_detail::ResolveStreamPath(object, path);
}

// ---- TextureImageData -----------------------------------------------------------------------

TextureImageData* TextureImageData::Create(MemLabelId label, int32_t width, int32_t height, int32_t format,
                                           int32_t imageSize, int32_t imageCount, int32_t mipCount, uint32_t flags)
{
    TextureImageData* data = QUARN_NEW(TextureImageData, label)();
    data->label = label;
    data->width = width;
    data->height = height;
    data->format = format;
    data->imageSize = imageSize;
    data->imageCount = imageCount;
    data->mipCount = mipCount;
    if ((flags & 0xFF00u) != 0 && !data->AllocatePixels((flags & 0xFFu) != 0))
    {
        data->Release();
        return nullptr;
    }
    return data;
}

bool TextureImageData::AllocatePixels(bool fill)
{
    if (pixels != nullptr)
        return true;
    if (imageSize < 0 || imageCount < 0)
        return false;
    const uint64_t bytes = GetDataSize() + uint64_t(std::max(GetTextureFormatExtraBytes(format), 0));
    const uint64_t tail = uint64_t(GetImageBufferTailBytes());
    if (bytes > uint64_t(UINT32_MAX))
        return false;
    pixels = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTexture, size_t(bytes + tail), 32));
    if (pixels == nullptr)
        return false;
    pixelBytes = bytes;
    if (fill)
        std::memset(pixels, 0xCD, size_t(bytes));
    std::memset(pixels + bytes, 0, size_t(tail));
    return true;
}

TextureImageData::~TextureImageData()
{
    if (pixels != nullptr)
        QUARN_FREE(kMemTexture, pixels);
}

TextureImageData* TextureImageData::Clone() const
{
    TextureImageData* copy = Create(label, width, height, format, imageSize, imageCount, mipCount, 0);
    if (copy == nullptr || pixels == nullptr)
        return copy;
    if (!copy->AllocatePixels(false))
        return copy;
    std::memcpy(copy->pixels, pixels, size_t(std::min(pixelBytes, copy->pixelBytes)));
    return copy;
}

void TextureImageData::Release()
{
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId recordLabel = label;
    TextureImageData* self = this;
    QUARN_DELETE(self, recordLabel);
}

uint8_t* TextureImageData::GetLevelData(int32_t image, int32_t mip) const
{
    if (pixels == nullptr || image < 0 || image >= imageCount || mip < 0 || mip >= std::max(mipCount, 1))
        return nullptr;
    const uint64_t offset = uint64_t(image) * uint64_t(imageSize) + ComputeMipChainSize(width, height, format, mip);
    const uint64_t level = ComputeMipLevelSize(width, height, format, mip);
    if (offset + level > pixelBytes)
        return nullptr;
    return pixels + offset;
}

bool TextureImageData::GetImageReference(ImageReference& out, int32_t image, int32_t mip) const
{
    if (pixels == nullptr || IsCompressedFormat(format))
        return false;
    uint8_t* level = GetLevelData(image, mip);
    if (level == nullptr)
        return false;
    const int32_t w = std::max(1, width >> mip);
    const int32_t h = std::max(1, height >> mip);
    out = ImageReference(w, h, GetRowBytesFromWidthAndFormat(w, format), format, level);
    return true;
}

void ReleaseTextureImageDataThroughDevice(TextureImageData* data)
{
    if (data == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->ReleaseSharedTextureData(data);
    else
        data->Release();
}

// ---- Texture2D --------------------------------------------------------------------------------

Texture2D::Texture2D(MemLabelId label) : Texture(label)
{
    m_UnscaledTexID = CreateNewTextureID();
}

Texture2D::~Texture2D()
{
    ReleaseImageData();
    UnloadDeviceTextures();
}

const Type* Texture2D::GetTypeRecord() const
{
    return &TypeStorage::Texture2D;
}

const Type* Texture2D::GetTypeStatic()
{
    return &TypeStorage::Texture2D;
}

void Texture2D::ReleaseImageData()
{
    if (m_ImageData != nullptr)
        ReleaseTextureImageDataThroughDevice(m_ImageData);
    m_ImageData = nullptr;
}

void Texture2D::SetImageData(TextureImageData* data)
{
    ReleaseImageData();
    m_ImageData = data;
}

void Texture2D::CleanupBeforeDestroy()
{
    UnloadDeviceTextures();
    UnregisterFromRegistry(m_UnscaledTexID);
    if (m_UnscaledTexID != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_UnscaledTexID);
    m_UnscaledTexID = 0;
    Texture::CleanupBeforeDestroy();
}

void Texture2D::PostLoad(int mode)
{
    if (mode & 0x20)
        return;
    if (!CompleteAsyncUpload() && m_ImageData != nullptr)
        UploadTexture();
}

void Texture2D::PostLoadThreaded()
{
    QueueAsyncUpload(1, 0);
}

void Texture2D::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

int32_t Texture2D::GetEffectiveFormat() const
{
    const int32_t f = m_ImageData != nullptr ? m_ImageData->format : m_Format;
    return f == -1 ? kTexFormatARGB32 : f;
}

TextureID Texture2D::GetUnscaledTextureID() const
{
    return m_UnscaledTextureExists ? m_UnscaledTexID : m_TexID;
}

Vector2f Texture2D::GetUnscaledTexelSize() const
{
    if (m_UnscaledTextureExists && m_Width > 0 && m_Height > 0)
        return Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
    return m_TexelSize;
}

bool Texture2D::CanUseNPOT() const
{
    const TextureFormatDeviceCaps& caps = GetTextureFormatDeviceCaps();
    if (caps.npotSupport == 0)
        return false;
    if (caps.npotSupport == 1 && caps.compressedTexturesRequirePOT && IsCompressedFormat(GetEffectiveFormat()))
        return false;
    return HasMipMap() ? caps.npotSupport >= 2 : caps.npotSupport >= 1;
}

bool Texture2D::CanReloadData() const
{
    if (m_Pinned)
        return false;
    if (m_ImageData != nullptr || m_IsReadable)
        return true;
    return IsReloadableFromDisk();
}

int32_t Texture2D::CountDataMipmaps() const
{
    return HasMipMap() ? texture2d_detail::FullChain(m_Width, m_Height) : 1;
}

void Texture2D::UnshareTextureData()
{
    if (m_ImageData == nullptr || m_ImageData->GetReferenceCount() == 1)
        return;
    TextureImageData* copy = m_ImageData->Clone();
    if (copy == nullptr)
        return;
    ReleaseImageData();
    m_ImageData = copy;
}

bool Texture2D::GetWriteImageReference(ImageReference& out, int32_t imageIndex, int32_t mip)
{
    if (m_ImageData == nullptr)
        return false;
    UnshareTextureData();
    return m_ImageData->GetImageReference(out, imageIndex, mip);
}

// ---- Creation ---------------------------------------------------------------------------------

bool Texture2D::InitTexture(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                            int32_t mipCount, intptr_t nativeTexture)
{
    if (uint32_t(width) > uint32_t(kMaxTextureSide) || uint32_t(height) > uint32_t(kMaxTextureSide))
    {
        WriteLogEntry("Texture has out of range width / height", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        WriteLogEntry("TextureFormat is invalid!", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    if (IsDeviceSupportRequiredFormat(format) && !GetGraphicsCaps().supportsTextureFormat[format])
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "TextureFormat %d is not supported on this platform", format);
        return false;
    }
    const bool mips = (flags & kTextureCreateMipMaps) != 0;
    uint64_t imageSize;
    if (mipCount != -1)
        imageSize = mips ? ComputeMipChainSize(width, height, format, mipCount) : ComputeMipmapSize(width, height, format);
    else if (mips)
    {
        mipCount = texture2d_detail::FullChain(GetDeviceTextureSize(width, true, format),
                                               GetDeviceTextureSize(height, true, format));
        imageSize = ComputeMipChainSize(width, height, format, mipCount);
    }
    else
    {
        mipCount = 1;
        imageSize = ComputeMipmapSize(width, height, format);
    }
    const uint64_t total = imageSize * uint64_t(std::max(imageCount, 0));
    if (imageSize > UINT32_MAX || total > UINT32_MAX ||
        total + uint64_t(std::max(GetTextureFormatExtraBytes(format), 0)) > UINT32_MAX || imageSize > INT32_MAX)
        return false;
    if (nativeTexture != 0)
        flags |= kTextureCreateExternalNative;
    SetupForCreation(width, height, format, int32_t(imageSize), flags, imageCount, mipCount);
    // After the set-up's unload, which would take a native texture registered before it along.
    if (nativeTexture != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->RegisterNativeTexture(m_TexID, nativeTexture, kTextureDimension2D);
    return true;
}

void Texture2D::SetupForCreation(int32_t width, int32_t height, int32_t format, int32_t imageSize, int32_t flags,
                                 int32_t imageCount, int32_t mipCount)
{
    if (flags & kTextureCreateKeepDeviceTexture)
        ReleaseImageData();
    else
    {
        ReleaseImageData();
        UnloadFromDevice(true);
    }
    m_CreationFlags = flags;
    m_TextureDimension = kTextureDimension2D;
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_CompleteImageSize = imageSize;
    m_ImageCount = imageCount;
    const bool mips = (flags & kTextureCreateMipMaps) != 0;
    m_GLWidth = GetDeviceTextureSize(width, mips, format);
    m_GLHeight = GetDeviceTextureSize(height, mips, format);
    m_MipCount = 1;
    if (mipCount >= 1 && mipCount <= texture2d_detail::FullChain(m_GLWidth, m_GLHeight))
        m_MipCount = mipCount;
    if ((flags & kTextureCreateExternalNative) == 0)
    {
        const MemLabelId label = GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture;
        const uint32_t create = TextureImageData::kAllocatePixels |
                                ((flags & kTextureCreateNoFill) ? 0u : TextureImageData::kFillPixels);
        m_ImageData = TextureImageData::Create(label, width, height, format, imageSize, imageCount, m_MipCount, create);
    }
    m_TexelSize = Vector2f(m_GLWidth > 0 ? 1.0f / float(m_GLWidth) : 1.0f, m_GLHeight > 0 ? 1.0f / float(m_GLHeight) : 1.0f);
    m_PowerOfTwo = texture2d_detail::IsPow2(width) && texture2d_detail::IsPow2(height);
}

// ---- Upload -----------------------------------------------------------------------------------

void Texture2D::PrepareUploadImages(TextureImageData*& main, TextureImageData*& unscaled)
{
    TextureImageData& data = *m_ImageData;
    const int32_t format = data.format;
    const bool blocksFit = !IsBlock4x4Format(format) || (m_Width % 4 == 0 && m_Height % 4 == 0);
    if (blocksFit && (m_PowerOfTwo || CanUseNPOT()))
    {
        data.AddRef();
        data.AddRef();
        main = unscaled = &data;
        m_TexelSize = Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
        return;
    }
    const bool mips = HasMipMap();
    const int32_t dw = GetDeviceTextureSize(m_Width, mips, format);
    const int32_t dh = GetDeviceTextureSize(m_Height, mips, format);
    const int32_t levels = mips ? texture2d_detail::FullChain(dw, dh) : 1;
    const int32_t copied = std::min(m_MipCount, levels);
    const uint32_t create = TextureImageData::kAllocatePixels | TextureImageData::kFillPixels;
    auto makeImage = [&](int32_t imageFormat) -> TextureImageData* {
        const uint64_t size = ComputeMipChainSize(dw, dh, imageFormat, levels);
        if (size > INT32_MAX)
            return nullptr;
        return TextureImageData::Create(kMemTexture, dw, dh, imageFormat, int32_t(size), data.imageCount, levels,
                                        create);
    };
    TextureImageData* padded = makeImage(format);
    if (padded != nullptr)
        for (int32_t i = 0; i < data.imageCount; ++i)
            for (int32_t m = 0; m < copied; ++m)
                CopyTextureDataMip(data, *padded, i, m, true, false);
    if (m_UsageMode == 6)
    {
        main = padded;
        data.AddRef();
        unscaled = &data;
        return;
    }
    TextureImageData* resampled = makeImage(IsCompressedFormat(format) ? kTexFormatRGBA32 : format);
    if (resampled != nullptr)
        for (int32_t i = 0; i < data.imageCount; ++i)
            for (int32_t m = 0; m < copied; ++m)
                CopyTextureDataMip(data, *resampled, i, m, false, true);
    main = resampled;
    unscaled = padded;
}

void Texture2D::SendImage(TextureID id, const TextureImageData& data, int32_t mipCount, uint32_t uploadFlags,
                          int32_t colorSpace)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || data.pixels == nullptr)
        return;
    const int32_t format = data.format;
    int32_t w = data.width, h = data.height;
    mipCount = std::max(mipCount, 1);
    int32_t skip = std::min(GetMasterTextureLimit(), mipCount - 1);
    while (skip > 0 && (std::max(1, w >> skip) < 8 || std::max(1, h >> skip) < 8))
        --skip;
    skip = std::max(skip, 0);
    uint64_t offset = ComputeMipChainSize(w, h, format, skip);
    w = std::max(1, w >> skip);
    h = std::max(1, h >> skip);
    int32_t levels = mipCount - skip;
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    if (maxSize > 0)
    {
        while (levels > 0 && (w > maxSize || h > maxSize))
        {
            offset += ComputeMipmapSize(w, h, format);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            --levels;
        }
        if (levels == 0 || w > maxSize || h > maxSize)
        {
            device->UploadTexture2D(id, kTextureDimension2D, texture2d_detail::kFallbackPixel, 4, 1, 1,
                                    kTexFormatARGB32, 1, uploadFlags, 0);
            return;
        }
    }
    const uint64_t imageBytes = uint64_t(data.imageSize);
    if (offset >= imageBytes || offset >= data.pixelBytes)
        return;
    const uint64_t remaining = std::min(imageBytes, data.pixelBytes) - offset;
    device->UploadTexture2D(id, kTextureDimension2D, data.pixels + offset, int(std::min<uint64_t>(remaining, INT32_MAX)),
                            w, h, format, levels, uploadFlags, colorSpace);
}

void Texture2D::UploadTexture()
{
    if (m_ImageData == nullptr)
    {
        WriteLogEntry("No texture data available to upload", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    if (m_Width == 0 || m_Height == 0)
        return;
    if (m_TextureDimension == 1)
        m_TextureDimension = kTextureDimension2D;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_ImageData->pixels == nullptr)
        return;
    TextureImageData* main = nullptr;
    TextureImageData* unscaled = nullptr;
    PrepareUploadImages(main, unscaled);
    if (main == nullptr)
    {
        ReleaseTextureImageDataThroughDevice(unscaled);
        return;
    }
    if (m_UsageMode == 6)
    {
        m_GLWidth = main->width;
        m_GLHeight = main->height;
        m_TexelSize = Vector2f(1.0f / float(m_GLWidth), 1.0f / float(m_GLHeight));
    }
    int32_t mipCount = main->mipCount;
    if (texture2d_detail::IsGLESRenderer(*device) && !GetGLESCapsData(GetGraphicsCaps()).hasTextureStorage)
        // The data holds no more levels than the image has.
        mipCount = std::min(HasMipMap() ? texture2d_detail::FullChain(m_GLWidth, m_GLHeight) : 1, main->mipCount);
    const int32_t colorSpace = GetActiveTextureColorSpace();
    SendImage(m_TexID, *main, mipCount, m_IsReadable ? 3u : 1u, colorSpace);

    RegisterInRegistry(m_TexID);
    GLTextureSettings settings = m_TextureSettings;
    ForceFilteringForFormat(settings, GetEffectiveFormat());
    const bool mainNPOT = !(texture2d_detail::IsPow2(main->width) && texture2d_detail::IsPow2(main->height));
    ApplyTextureSettings(settings, m_TexID, GetDimension(), main->mipCount > 1, colorSpace, GetShadowSamplingMode(),
                         mainNPOT);
    m_Uploaded = true;
    ReleaseTextureImageDataThroughDevice(main);

    if (m_UsageMode == 6 || (m_Width == m_GLWidth && m_Height == m_GLHeight) || unscaled == nullptr)
        ReleaseTextureImageDataThroughDevice(unscaled);
    else
    {
        m_UnscaledTextureExists = true;
        SendImage(GetUnscaledTextureID(), *unscaled, unscaled->mipCount, 1u, colorSpace);
        RegisterInRegistry(GetUnscaledTextureID());
        ApplyTextureSettings(settings, GetUnscaledTextureID(), GetDimension(), unscaled->mipCount > 1, colorSpace,
                             GetShadowSamplingMode(), !m_PowerOfTwo);
        ReleaseTextureImageDataThroughDevice(unscaled);
    }
    device->SetTextureName(m_TexID, GetName());
    if (!m_IsReadable)
        ReleaseImageData();
}

void Texture2D::UnloadDeviceTextures()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        m_Uploaded = false;
        m_UnscaledTextureExists = false;
        return;
    }
    if ((m_CreationFlags & kTextureCreateExternalNative) && m_TexID != 0)
        device->UnregisterNativeTexture(m_TexID);
    if (m_Uploaded)
    {
        device->DeleteTexture(m_TexID);
        m_Uploaded = false;
    }
    if (m_UnscaledTextureExists)
    {
        device->DeleteTexture(GetUnscaledTextureID());
        m_UnscaledTextureExists = false;
    }
}

void Texture2D::UnloadFromDevice(bool force)
{
    if (m_Pinned && !force)
        return;
    UnloadDeviceTextures();
}

void Texture2D::UploadToDevice()
{
    if (m_Pinned)
        return;
    if (!ReloadFromDiskKeepingSettings(m_ImageData, m_IsReadable))
        UploadTexture();
}

void Texture2D::ApplySettings()
{
    GLTextureSettings settings = m_TextureSettings;
    ForceFilteringForFormat(settings, GetEffectiveFormat());
    const int32_t colorSpace = GetActiveTextureColorSpace();
    ApplyTextureSettings(settings, m_TexID, GetDimension(), HasMipMap(), colorSpace, GetShadowSamplingMode(),
                         !m_PowerOfTwo);
    if (m_UnscaledTextureExists)
        ApplyTextureSettings(settings, GetUnscaledTextureID(), GetDimension(), HasMipMap(), colorSpace,
                             GetShadowSamplingMode(), !m_PowerOfTwo);
}

bool Texture2D::ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const
{
    if (m_ImageData == nullptr)
    {
        WriteLogEntry("Texture is not accessible.", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    return ExtractImageFromTextureData(*m_ImageData, destination, blitMode, pickMip, imageIndex);
}

void Texture2D::UpdateImageData(bool rebuildMipMaps)
{
    if (rebuildMipMaps)
        RebuildMipMap();
    UploadTexture();
}

void Texture2D::RebuildMipMap()
{
    if ((m_CreationFlags & kTextureCreateMipMaps) == 0 && !HasMipMap())
        return;
    if (m_ImageData == nullptr || m_ImageData->pixels == nullptr)
        return;
    if (IsCompressedFormat(m_ImageData->format))
    {
        WriteLogEntry("Rebuilding mipmaps of compressed textures is not supported", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return;
    }
    // Other holders (a pending upload, a copy) keep the data they were given.
    UnshareTextureData();
    TextureImageData& data = *m_ImageData;
    // The builder writes the whole chain: an image holding fewer levels is rebuilt in a
    // scratch chain and its own levels copied back.
    const uint64_t fullChain = ComputeTextureSize(data.width, data.height, data.format);
    const uint64_t ownChain = ComputeMipChainSize(data.width, data.height, data.format, std::max(data.mipCount, 1));
    const bool inPlace = uint64_t(data.imageSize) >= fullChain;
    uint8_t* scratch = inPlace ? nullptr : static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, size_t(fullChain), 32));
    if (!inPlace && (scratch == nullptr || ownChain > uint64_t(data.imageSize)))
    {
        if (scratch != nullptr)
            QUARN_FREE(kMemTempAlloc, scratch);
        return;
    }
    const size_t level0 = size_t(ComputeMipmapSize(data.width, data.height, data.format));
    for (int32_t i = 0; i < data.imageCount; ++i)
    {
        uint8_t* image = data.GetLevelData(i, 0);
        if (image == nullptr)
            continue;
        if (inPlace)
            CreateMipMap(image, data.width, data.height, 1, data.format);
        else
        {
            std::memcpy(scratch, image, level0);
            CreateMipMap(scratch, data.width, data.height, 1, data.format);
            std::memcpy(image + level0, scratch + level0, size_t(ownChain) - level0);
        }
    }
    if (scratch != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch);
}

bool Texture2D::GetPixels32(int32_t mip, ColorRGBA32* destination, int32_t capacity)
{
    if (m_ImageData == nullptr)
        return false;
    if (m_Width == 0 || m_Height == 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "GetPixels32 called on a degenerate image (dimensions %dx%d)", m_Width, m_Height);
        return false;
    }
    const TextureImageData& data = *m_ImageData;
    if (!IsCompressedFormat(data.format))
    {
        ImageReference view;
        if (!data.GetImageReference(view, 0, mip))
            return false;
        const int64_t need = int64_t(view.GetWidth()) * view.GetHeight();
        if (int64_t(capacity) < need)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d",
                                capacity, view.GetWidth(), view.GetHeight());
            return false;
        }
        ImageReference out(view.GetWidth(), view.GetHeight(), 4 * view.GetWidth(), kTexFormatRGBA32, destination);
        return BlitLevelInto(out, view, 0);
    }
    const int32_t b = GetTextureFormatBlockSize(data.format);
    const int32_t w = std::max(m_Width >> mip, b), h = std::max(m_Height >> mip, b);
    if (int64_t(capacity) < int64_t(w) * h)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d",
                            capacity, w, h);
        return false;
    }
    const uint8_t* level = data.GetLevelData(0, mip);
    if (level == nullptr)
        return false;
    const size_t levelBytes = size_t(ComputeMipLevelSize(data.width, data.height, data.format, mip));
    const int32_t lw = std::max(1, m_Width >> mip), lh = std::max(1, m_Height >> mip);
    if (b != 0 && (w % b != 0 || h % b != 0))
    {
        const int32_t rw = (w + b - 1) / b * b, rh = (h + b - 1) / b * b;
        Image temp(rw, rh, kTexFormatRGBA32);
        if (!DecompressNativeTextureFormat(data.format, kTexFormatRGBA32, lw, lh, level, rw, rh, temp.GetImageData(),
                                           levelBytes))
            return false;
        ImageReference out(w, h, 4 * w, kTexFormatRGBA32, destination);
        out.BlitImage(temp.ClipImage(0, 0, w, h), 0);
        return true;
    }
    return DecompressNativeTextureFormat(data.format, kTexFormatRGBA32, lw, lh, level, w, h,
                                         reinterpret_cast<uint8_t*>(destination), levelBytes);
}

// ---- Streamed data ----------------------------------------------------------------------------

void Texture2D::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra)
{
    const int32_t format = GetEffectiveFormat();
    int32_t mips = std::max(m_MipCount, 1);
    int32_t w = m_Width, h = m_Height;
    uint32_t offset = m_StreamData.offset;
    if (extra != 0 && GetDimension() != kTextureDimensionCube)
    {
        int32_t skip = std::min(extra, mips - 1);
        while (skip > 0 && (std::max(1, w >> skip) < 8 || std::max(1, h >> skip) < 8))
            --skip;
        skip = std::max(skip, 0);
        offset += uint32_t(ComputeMipChainSize(w, h, format, skip));
        w = std::max(1, w >> skip);
        h = std::max(1, h >> skip);
        mips -= skip;
    }
    request.sourceFormat = request.uploadFormat = format;
    request.path = texture2d_detail::ResolveStreamPath(*this, m_StreamData.path);
    request.offset = offset;
    request.size = m_StreamData.size;
    request.uploadWidth = w;
    request.uploadHeight = h;
    request.extra = extra;
    request.readBytes = uint64_t(HasMipMap() ? ComputeMipChainSize(w, h, format, texture2d_detail::FullChain(w, h))
                                             : ComputeMipmapSize(w, h, format));
    request.imageCount = m_ImageCount;
    request.mipCount = mips;
    request.hasMips = HasMipMap();
    const bool blocksFit = !IsBlock4x4Format(format) || (m_Width % 4 == 0 && m_Height % 4 == 0);
    if (blocksFit && (m_PowerOfTwo || CanUseNPOT()))
    {
        request.process = false;
        if (m_Width > 0 && m_Height > 0)
            m_TexelSize = Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
    }
    else
    {
        request.process = true;
        request.resampleFormat = IsCompressedFormat(format) ? kTexFormatRGBA32 : format;
        const int32_t dw = GetDeviceTextureSize(w, HasMipMap(), format);
        const int32_t dh = GetDeviceTextureSize(h, HasMipMap(), format);
        const int32_t levels = HasMipMap() ? texture2d_detail::FullChain(dw, dh) : 1;
        request.resampledWidth = request.paddedWidth = dw;
        request.resampledHeight = request.paddedHeight = dh;
        request.resampledBytes = ComputeMipChainSize(dw, dh, request.resampleFormat, levels);
        request.paddedBytes = ComputeMipChainSize(dw, dh, format, levels);
        if (m_UsageMode == 6)
        {
            m_GLWidth = dw;
            m_GLHeight = dh;
        }
    }
    const int32_t dw = GetDeviceTextureSize(w, HasMipMap(), format);
    const int32_t dh = GetDeviceTextureSize(h, HasMipMap(), format);
    if ((dw != w || dh != h) && m_UsageMode != 6)
    {
        request.unscaled = true;
        m_UnscaledTextureExists = true;
        request.unscaledID = GetUnscaledTextureID();
    }
    if (m_UsageMode == 6 && m_GLWidth > 0 && m_GLHeight > 0)
        m_TexelSize = Vector2f(1.0f / float(m_GLWidth), 1.0f / float(m_GLHeight));
    m_Uploaded = true;
}

bool Texture2D::CompleteAsyncUpload()
{
    if (m_StreamData.path.empty())
        return false;
    if (m_UsageMode != 6 && (m_Width != m_GLWidth || m_Height != m_GLHeight))
        RegisterInRegistry(m_UnscaledTexID);
    if (!HasPendingAsyncUpload() && GetTextureAsyncUploadHooks().queueRequest == nullptr)
    {
        // No upload manager: the data is read here and uploaded as if it had been kept.
        RegisterInRegistry(m_TexID);
        if (LoadStreamedData())
            UploadTexture();
        if (!m_IsReadable)
            ReleaseImageData();
        return true;
    }
    Texture::CompleteAsyncUpload();
    ReleaseImageData();
    return true;
}

bool Texture2D::LoadStreamedData()
{
    const int32_t format = GetEffectiveFormat();
    const uint64_t needed = uint64_t(std::max(m_CompleteImageSize, 0)) * uint64_t(std::max(m_ImageCount, 0));
    if (m_Width <= 0 || m_Height <= 0 || needed == 0)
        return false;
    const uint64_t chain = ComputeMipChainSize(m_Width, m_Height, format, std::max(m_MipCount, 1));
    if (uint64_t(m_StreamData.size) < needed || uint64_t(m_CompleteImageSize) < chain)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Streamed texture data of %u bytes is too small for a %dx%d texture of %d images (%llu "
                            "bytes); nothing is uploaded",
                            m_StreamData.size, m_Width, m_Height, m_ImageCount, (unsigned long long)needed);
        return false;
    }
    const core::string path = texture2d_detail::ResolveStreamPath(*this, m_StreamData.path);
    ResourceImage file;
    if (!file.Open(path.c_str()))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Streamed texture data file \"%s\" cannot be opened; nothing is uploaded", path.c_str());
        return false;
    }
    if (uint64_t(m_StreamData.offset) + needed > file.GetSize())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Streamed texture data (offset %u, %llu bytes) lies past the end of \"%s\" (%llu bytes); "
                            "nothing is uploaded",
                            m_StreamData.offset, (unsigned long long)needed, path.c_str(),
                            (unsigned long long)file.GetSize());
        return false;
    }
    TextureImageData* data = TextureImageData::Create(kMemTexture, m_Width, m_Height, format, m_CompleteImageSize,
                                                      m_ImageCount, std::max(m_MipCount, 1),
                                                      TextureImageData::kAllocatePixels);
    if (data == nullptr)
        return false;
    if (!file.Read(m_StreamData.offset, needed, data->pixels))
    {
        data->Release();
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Streamed texture data could not be read from \"%s\"; nothing is uploaded", path.c_str());
        return false;
    }
    SetImageData(data);
    return true;
}
