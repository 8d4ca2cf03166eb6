#pragma once
// Shows the platform player's BGRA pixel buffers to the engine: a texture cache of the current
// graphics API turns a buffer into a native texture, which is registered as the backing of an
// intermediate engine texture; the decode shader's flip pass then draws that texture into the
// video player's target (combining the colour and alpha halves for split-alpha clips).
#include <cstdint>
#include <new>
#include "platform/pal/MediaPlayer.h"

class RenderTexture;
class Texture;
class Texture2D;
namespace pal
{
class GLContext;
}

// The platform layer's main display OpenGL ES context, whose share group the OpenGL ES texture
// cache serves (the client installs it; the render thread may be the one drawing with it). Null,
// or no provider: the context current when the cache is made.
typedef pal::GLContext* (*PixelBufferGLContextProvider)();
void SetPixelBufferGLContextProvider(PixelBufferGLContextProvider provider);

// The platform texture cache of one graphics API.
class TextureCache
{
public:
    virtual ~TextureCache() {}
    // Frames are stored top row first: always drawn with the flipping passes.
    virtual bool IsUpright() const = 0;
    // The native texture (GL name or Metal texture) showing the buffer; 0 on failure. The
    // texture made from the previous buffer is released first.
    virtual intptr_t CreateTexture(const pal::CVPixelBufferRef& pixelBuffer, int32_t width, int32_t height) = 0;
    virtual bool IsMetal() const = 0;
};

// Metal: true (test builds only on Linux); OpenGL ES: false.
template <bool Metal>
class TextureCacheImp;

class PixelBufferBlitter
{
public:
    PixelBufferBlitter();
    ~PixelBufferBlitter();
    PixelBufferBlitter(const PixelBufferBlitter&) = delete;
    PixelBufferBlitter& operator=(const PixelBufferBlitter&) = delete;

    // Constructs the cache of the current graphics API in place (Metal when the device's
    // renderer is Metal, else OpenGL ES).
    void CreateTextureCache();
    // The buffer into the target with "Flip_RGBASplit_To_RGBA" (split alpha) or
    // "Flip_RGBA_To_RGBA"; false when the buffer could not be shown.
    bool Blit(const pal::CVPixelBufferRef& pixelBuffer, Texture* target, bool splitAlpha);
    // Makes the intermediate texture show the buffer. A buffer of another size than the
    // intermediate texture is refused for that frame.
    bool UpdateTexture(const pal::CVPixelBufferRef& pixelBuffer);
    // The intermediate texture, its native registration and the cache.
    void Release();

    TextureCache* GetTextureCache() { return m_HasCache ? reinterpret_cast<TextureCache*>(m_CacheStorage) : nullptr; }
    Texture2D* GetTexture() const { return m_Texture; }
    uint32_t GetFence() const { return m_Fence; }

private:
    void DestroyTextureCache();

    uint32_t m_Fence = 0;
    alignas(void*) unsigned char m_CacheStorage[64];
    bool m_HasCache = false;
    Texture2D* m_Texture = nullptr;
};
