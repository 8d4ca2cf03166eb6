#include "engine/video/platform/PixelBufferBlitter.h"

#include "engine/core/math/Vector2f.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/video/platform/CVMetalTextureCache.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "platform/metal/MtlObject.h"
#include "platform/pal/TextureCache.h"

namespace pixelbufferblitter_detail
{
// GL_TEXTURE_2D, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE.
const uint32_t kGLTexture2D = 0x0DE1;
const int32_t kGLRGBA = 0x1908;
const uint32_t kGLBGRA = 0x80E1;
const uint32_t kGLUnsignedByte = 0x1401;
const TextureDimension kDimension2D = 2;

PixelBufferGLContextProvider g_ContextProvider = nullptr;

bool RendererIsMetal()
{
    return IsGfxDevice() && GetGfxDevice()->GetRenderer() == kGfxRendererMetal;
}
} // namespace pixelbufferblitter_detail

template <>
class TextureCacheImp<true> final : public TextureCache
{
public:
    TextureCacheImp()
    {
        if (videometal::CVMetalTextureCacheCreate(nullptr, nullptr, videometal::GetProvidedMetalDevice(), nullptr,
                                                  &m_Cache) != pal::kCVReturnSuccess)
            m_Cache.reset();
    }
    ~TextureCacheImp() override
    {
        m_Texture.reset();
        m_Cache.reset();
    }
    bool IsUpright() const override { return m_Upright; }
    bool IsMetal() const override { return true; }
    intptr_t CreateTexture(const pal::CVPixelBufferRef& pixelBuffer, int32_t width, int32_t height) override
    {
        if (!m_Cache)
            return 0;
        m_Texture.reset();
        videometal::CVMetalTextureCacheFlush(m_Cache, 0);
        if (width <= 0 || height <= 0 ||
            videometal::CVMetalTextureCacheCreateTextureFromImage(nullptr, m_Cache, pixelBuffer, nullptr,
                                                                  mtl::PixelFormatBGRA8Unorm, size_t(width),
                                                                  size_t(height), 0, &m_Texture) != pal::kCVReturnSuccess)
            return 0;
        return reinterpret_cast<intptr_t>(videometal::CVMetalTextureGetTexture(m_Texture));
    }

private:
    videometal::CVMetalTextureCacheRef m_Cache;
    videometal::CVMetalTextureRef m_Texture;
    bool m_Upright = false;
};

template <>
class TextureCacheImp<false> final : public TextureCache
{
public:
    TextureCacheImp()
    {
        // The main display's context; frames are made on the main thread, which need not have it
        // current (the cache then uploads through a context of its own in the same share group).
        namespace d = pixelbufferblitter_detail;
        pal::GLContext* context = d::g_ContextProvider != nullptr ? d::g_ContextProvider() : nullptr;
        if (pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context, nullptr, &m_Cache) != pal::kCVReturnSuccess)
            m_Cache.reset();
    }
    ~TextureCacheImp() override
    {
        m_Texture.reset();
        m_Cache.reset();
    }
    bool IsUpright() const override { return m_Upright; }
    bool IsMetal() const override { return false; }
    intptr_t CreateTexture(const pal::CVPixelBufferRef& pixelBuffer, int32_t width, int32_t height) override
    {
        namespace d = pixelbufferblitter_detail;
        if (!m_Cache)
            return 0;
        m_Texture.reset();
        pal::CVOpenGLESTextureCacheFlush(m_Cache, 0);
        if (pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, m_Cache, pixelBuffer, nullptr, d::kGLTexture2D,
                                                              d::kGLRGBA, width, height, d::kGLBGRA,
                                                              d::kGLUnsignedByte, 0, &m_Texture) != pal::kCVReturnSuccess)
            return 0;
        return intptr_t(pal::CVOpenGLESTextureGetName(m_Texture));
    }

private:
    pal::CVOpenGLESTextureCacheRef m_Cache;
    pal::CVOpenGLESTextureRef m_Texture;
    bool m_Upright = false;
};

static_assert(sizeof(TextureCacheImp<true>) <= 64 && sizeof(TextureCacheImp<false>) <= 64,
              "the blitter's cache storage holds either implementation");

void SetPixelBufferGLContextProvider(PixelBufferGLContextProvider provider)
{
    pixelbufferblitter_detail::g_ContextProvider = provider;
}

PixelBufferBlitter::PixelBufferBlitter()
{
    CreateTextureCache();
}

PixelBufferBlitter::~PixelBufferBlitter()
{
    Release();
}

void PixelBufferBlitter::CreateTextureCache()
{
    DestroyTextureCache();
    if (pixelbufferblitter_detail::RendererIsMetal())
        new (m_CacheStorage) TextureCacheImp<true>();
    else
        new (m_CacheStorage) TextureCacheImp<false>();
    m_HasCache = true;
}

void PixelBufferBlitter::DestroyTextureCache()
{
    if (!m_HasCache)
        return;
    GetTextureCache()->~TextureCache();
    m_HasCache = false;
}

bool PixelBufferBlitter::UpdateTexture(const pal::CVPixelBufferRef& pixelBuffer)
{
    namespace d = pixelbufferblitter_detail;
    TextureCache* cache = GetTextureCache();
    if (cache == nullptr || !pixelBuffer)
        return false;
    const int32_t w = int32_t(pal::CVPixelBufferGetWidth(pixelBuffer));
    const int32_t h = int32_t(pal::CVPixelBufferGetHeight(pixelBuffer));
    if (w <= 0 || h <= 0)
        return false;
    if (m_Texture == nullptr)
    {
        Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
        if (object == nullptr)
            return false;
        Texture2D* texture = static_cast<Texture2D*>(object);
        texture->Reset();
        texture->SetHideFlags(61);
        if (!texture->InitTexture(w, h, kTexFormatARGB32, 0, 1, -1, 0))
        {
            DeleteObject(texture);
            return false;
        }
        texture->SetFilterMode(0);
        texture->SetWrapMode(1);
        m_Texture = texture;
    }
    // The texture keeps its first size: a buffer of another size would be drawn through a
    // texture whose engine-side size is wrong, so that frame is refused.
    if (w != m_Texture->GetDataWidth() || h != m_Texture->GetDataHeight())
        return false;
    const intptr_t native = cache->CreateTexture(pixelBuffer, w, h);
    if (native == 0)
        return false;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const TextureID id = m_Texture->GetTextureID();
    device->UnregisterNativeTexture(id);
    device->RegisterNativeTexture(id, native, d::kDimension2D);
    m_Fence = device->InsertCPUFence();
    m_Texture->ApplySettings();
    return true;
}

bool PixelBufferBlitter::Blit(const pal::CVPixelBufferRef& pixelBuffer, Texture* target, bool splitAlpha)
{
    TextureCache* cache = GetTextureCache();
    if (cache == nullptr || cache->IsMetal() != pixelbufferblitter_detail::RendererIsMetal())
    {
        Release();
        CreateTextureCache();
    }
    if (!UpdateTexture(pixelBuffer))
        return false;
    RenderTexture* destination =
        target != nullptr && target->Is<RenderTexture>() ? static_cast<RenderTexture*>(target) : nullptr;
    BlitDecodePass(splitAlpha ? kVideoDecodeFlipRGBASplitToRGBA : kVideoDecodeFlipRGBAToRGBA, m_Texture, destination,
                   Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    return true;
}

void PixelBufferBlitter::Release()
{
    if (m_Texture != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->UnregisterNativeTexture(m_Texture->GetTextureID());
        DeleteObject(m_Texture);
        m_Texture = nullptr;
        if (m_Fence != 0)
        {
            if (GfxDevice* device = GetGfxDevice())
                device->WaitOnCPUFence(m_Fence);
            m_Fence = 0;
        }
    }
    DestroyTextureCache();
}
