#include "engine/video/texture/BaseVideoTexture.h"

#include <algorithm>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"

namespace basevideotexture_detail
{
// Every post-loaded video texture not yet cleaned up, in order of addition.
dynamic_array<BaseVideoTexture*>* g_VideoTextures = nullptr;

dynamic_array<BaseVideoTexture*>& List()
{
    if (g_VideoTextures == nullptr)
        g_VideoTextures = QUARN_NEW(dynamic_array<BaseVideoTexture*>, kMemTexture)(kMemTexture);
    return *g_VideoTextures;
}

bool IsPowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace basevideotexture_detail

BaseVideoTexture::BaseVideoTexture(MemLabelId label) : Texture(label)
{
    m_TexelSize = Vector2f(1.0f / 16.0f, 1.0f / 16.0f);
}

BaseVideoTexture::~BaseVideoTexture()
{
    // Not virtual here: a subclass's own release has run in its destructor already.
    BaseVideoTexture::ReleaseVideoMemory();
}

const Type* BaseVideoTexture::GetTypeRecord() const
{
    return &TypeStorage::BaseVideoTexture;
}

const Type* BaseVideoTexture::GetTypeStatic()
{
    return &TypeStorage::BaseVideoTexture;
}

void BaseVideoTexture::CleanupBeforeDestroy()
{
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    if (basevideotexture_detail::g_VideoTextures != nullptr)
    {
        dynamic_array<BaseVideoTexture*>& list = *basevideotexture_detail::g_VideoTextures;
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
    Texture::CleanupBeforeDestroy();
}

void BaseVideoTexture::PostLoad(int mode)
{
    Texture::PostLoad(mode);
    dynamic_array<BaseVideoTexture*>& list = basevideotexture_detail::List();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

bool BaseVideoTexture::ExtractImage(ImageReference& destination, int32_t blitMode, bool, int32_t) const
{
    if (m_PixelBuffer == nullptr)
        return false;
    ImageReference source(m_Width, m_Height, m_Width * 4, GetBufferTextureFormat(), m_PixelBuffer);
    destination.BlitImage(source, blitMode);
    return true;
}

void BaseVideoTexture::SetSizeAndTexelSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
    m_TexelSize = Vector2f(width != 0 ? 1.0f / float(width) : 1.0f, height != 0 ? 1.0f / float(height) : 1.0f);
}

int32_t BaseVideoTexture::DeviceColorSpace() const
{
    return GetActiveTextureColorSpace();
}

void BaseVideoTexture::InitVideoMemory(int32_t width, int32_t height)
{
    if ((!basevideotexture_detail::IsPowerOfTwo(width) || !basevideotexture_detail::IsPowerOfTwo(height)) &&
        GetTextureFormatDeviceCaps().npotSupport == 0)
        WriteLogEntry("Warning! Video texture requires non-power-of-two-textures support in hardware.", 0, __FILE__,
                      __LINE__, kLogModeWarning, GetInstanceID());
    SetSizeAndTexelSize(width, height);
    if (m_PixelBufferMode != 0)
    {
        if (width < 0 || height < 0)
        {
            // A negative side has no image; refused like a count that does not fit.
            WriteLogEntry("integer overflow in multiplication", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
            return;
        }
        if (height == INT32_MAX)
        {
            WriteLogEntry("integer overflow in addition", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
            return;
        }
        const uint64_t rows = uint64_t(height) + 1;
        const uint64_t pixels = uint64_t(width) * rows;
        if ((width != 0 && pixels / uint64_t(width) != rows) || pixels >= (uint64_t(1) << 62))
        {
            WriteLogEntry("integer overflow in multiplication", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
            return;
        }
        ReleaseVideoMemory();
        void* block = QUARN_MALLOC_NULL(GetMemoryLabel(), size_t(pixels * 4), 16);
        if (block == nullptr)
        {
            WriteLogEntry("Out of memory for the video texture's pixel buffer", 0, __FILE__, __LINE__, kLogModeError,
                          GetInstanceID());
            return;
        }
        m_PixelBlock = block;
        m_PixelBuffer = static_cast<uint32_t*>(block) + width;
        // Opaque black: alpha is the full byte in either byte order.
        const uint32_t black = GetBufferTextureFormat() == kTexFormatARGB32 ? 0xFFu : 0xFF000000u;
        std::fill(m_PixelBuffer, m_PixelBuffer + size_t(width) * size_t(height), black);
    }
    CreateDeviceTexture();
}

void BaseVideoTexture::CreateDeviceTexture()
{
    GfxDevice* device = GetGfxDevice();
    const int32_t colorSpace = DeviceColorSpace();
    if (m_PixelBufferMode != 0 && m_PixelBuffer != nullptr && device != nullptr)
    {
        device->DeleteTexture(m_TexID);
        const uint64_t bytes = uint64_t(m_Width) * uint64_t(m_Height) * 4;
        device->UploadTexture2D(m_TexID, kTextureDimension2D, reinterpret_cast<const uint8_t*>(m_PixelBuffer),
                                int(std::min<uint64_t>(bytes, INT32_MAX)), m_Width, m_Height,
                                GetBufferTextureFormat(), 1, 0, colorSpace);
        m_UpdatedThisFrame = 1;
    }
    ApplyVideoSamplerSettings(colorSpace);
}

void BaseVideoTexture::ApplyVideoSamplerSettings(int32_t colorSpace)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    GfxTextureSamplingParams params;
    params.dimension = kTextureDimension2D;
    params.filterMode = 1;
    params.wrapU = params.wrapV = params.wrapW = 1;
    params.anisoLevel = 1;
    params.mipBias = 0.0f;
    params.hasMipmaps = false;
    params.reserved = colorSpace;
    params.shadowCompare = 1; // no depth comparison
    device->SetTextureSamplingParams(m_TexID, params);
}

void BaseVideoTexture::UploadTextureData()
{
    if (m_PixelBuffer == nullptr)
    {
        m_UpdatedThisFrame = m_PixelBufferMode == 0 ? 1 : 0;
        return;
    }
    if (GfxDevice* device = GetGfxDevice())
    {
        const uint64_t bytes = uint64_t(m_Width) * uint64_t(m_Height) * 4;
        device->UploadTextureSubData2D(m_TexID, reinterpret_cast<const uint8_t*>(m_PixelBuffer),
                                       int(std::min<uint64_t>(bytes, INT32_MAX)), 0, 0, 0, m_Width, m_Height,
                                       GetBufferTextureFormat());
    }
    m_UpdatedThisFrame = 1;
}

void BaseVideoTexture::ReleaseVideoMemory()
{
    if (m_PixelBlock != nullptr)
        QUARN_FREE(GetMemoryLabel(), m_PixelBlock);
    m_PixelBlock = nullptr;
    m_PixelBuffer = nullptr;
}

void BaseVideoTexture::UpdateVideoTextures()
{
    if (basevideotexture_detail::g_VideoTextures == nullptr)
        return;
    dynamic_array<BaseVideoTexture*>& list = *basevideotexture_detail::g_VideoTextures;
    for (size_t i = 0; i < list.size(); ++i)
    {
        BaseVideoTexture* texture = list[i];
        texture->m_UpdatedThisFrame = 0;
        if (texture->IsPlaying())
            texture->Update();
    }
}

void BaseVideoTexture::PauseVideoTextures()
{
    if (basevideotexture_detail::g_VideoTextures == nullptr)
        return;
    dynamic_array<BaseVideoTexture*>& list = *basevideotexture_detail::g_VideoTextures;
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Pause();
}

void BaseVideoTexture::StopVideoTextures()
{
    if (basevideotexture_detail::g_VideoTextures == nullptr)
        return;
    dynamic_array<BaseVideoTexture*>& list = *basevideotexture_detail::g_VideoTextures;
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i]->Stop();
        list[i]->UnloadFromDevice(false);
        list[i]->UploadToDevice();
    }
}

size_t BaseVideoTexture::GetVideoTextureCount()
{
    return basevideotexture_detail::g_VideoTextures != nullptr ? basevideotexture_detail::g_VideoTextures->size() : 0;
}

BaseVideoTexture* BaseVideoTexture::GetVideoTexture(size_t index)
{
    return index < GetVideoTextureCount() ? (*basevideotexture_detail::g_VideoTextures)[index] : nullptr;
}

void BaseVideoTexture::ReleaseVideoTextureList()
{
    QUARN_DELETE(basevideotexture_detail::g_VideoTextures, kMemTexture);
    basevideotexture_detail::g_VideoTextures = nullptr;
}

void BaseVideoTexture::RegisterClass()
{
    // Abstract: no factory.
    ClassImplementation impl;
    impl.size = int32_t(sizeof(BaseVideoTexture));
    impl.cleanupClass = &BaseVideoTexture::ReleaseVideoTextureList;
    SetClassImplementation(TypeStorage::BaseVideoTexture, impl);
}
