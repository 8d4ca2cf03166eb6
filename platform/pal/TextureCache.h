#pragma once
// The media stand-in's OpenGL ES texture cache: turns the player's BGRA pixel buffers
// (MediaPlayer.h) into GLES textures. Linux has no shared pixel-buffer memory, so making a
// texture is one upload of the buffer into a two-dimensional texture of the cache's share group
// (GL_EXT_texture_format_BGRA8888: the storage stays BGRA, sampling reads RGBA). Texture names
// go back to the cache when the last reference to a texture is dropped and are reused for the
// next buffer of the same size; a flush deletes those left unused since the flush before.
//
// GL work (making textures, flushing, destroying the cache) runs in the calling thread's context
// when it is one of the cache's share group; on a thread with no context current at all it runs
// in an upload context of the cache's own in that group, finished before the call returns (so
// a render thread drawing with the group's main context sees it). References may be dropped on
// any thread.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pal/MediaPlayer.h"

namespace pal
{
class GLContext;

typedef int32_t CVReturn;
constexpr CVReturn kCVReturnSuccess = 0;
constexpr CVReturn kCVReturnInvalidArgument = -6661;
constexpr CVReturn kCVReturnAllocationFailed = -6662;
constexpr CVReturn kCVReturnUnsupported = -6663;
constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
constexpr CVReturn kCVReturnInvalidSize = -6681;
constexpr CVReturn kCVReturnPixelBufferNotOpenGLCompatible = -6683;

class CVOpenGLESTextureCache;
class CVOpenGLESTexture;
typedef std::shared_ptr<CVOpenGLESTextureCache> CVOpenGLESTextureCacheRef;
typedef std::shared_ptr<CVOpenGLESTexture> CVOpenGLESTextureRef;

// A texture made from a pixel buffer; its GL name lives while the reference does.
class CVOpenGLESTexture
{
public:
    ~CVOpenGLESTexture();
    CVOpenGLESTexture(const CVOpenGLESTexture&) = delete;
    CVOpenGLESTexture& operator=(const CVOpenGLESTexture&) = delete;
    uint32_t Name() const { return m_Name; }
    uint32_t Target() const { return m_Target; }
    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }

    struct Pool;

private:
    friend CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const void*, const CVOpenGLESTextureCacheRef&,
                                                                 const CVPixelBufferRef&, const void*, uint32_t,
                                                                 int32_t, int32_t, int32_t, uint32_t, uint32_t, size_t,
                                                                 CVOpenGLESTextureRef*);
    CVOpenGLESTexture() = default;
    std::shared_ptr<Pool> m_Pool;
    uint32_t m_Name = 0;
    uint32_t m_Target = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

class CVOpenGLESTextureCache
{
public:
    ~CVOpenGLESTextureCache();
    CVOpenGLESTextureCache(const CVOpenGLESTextureCache&) = delete;
    CVOpenGLESTextureCache& operator=(const CVOpenGLESTextureCache&) = delete;
    // Texture names held for reuse (for tests).
    size_t IdleTextureCount() const;

private:
    friend CVReturn CVOpenGLESTextureCacheCreate(const void*, const void*, GLContext*, const void*,
                                                 CVOpenGLESTextureCacheRef*);
    friend void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef&, uint64_t);
    friend CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const void*, const CVOpenGLESTextureCacheRef&,
                                                                 const CVPixelBufferRef&, const void*, uint32_t,
                                                                 int32_t, int32_t, int32_t, uint32_t, uint32_t, size_t,
                                                                 CVOpenGLESTextureRef*);
    CVOpenGLESTextureCache() = default;
    std::shared_ptr<CVOpenGLESTexture::Pool> m_Pool;
};

// A cache for the context's share group (allocator and attributes are ignored; null context:
// the calling thread's current one, which may also be a context made with EGL directly: the
// cache then serves whichever such context is current). kCVReturnInvalidArgument without a
// current context or an out pointer.
CVReturn CVOpenGLESTextureCacheCreate(const void* allocator, const void* cacheAttributes, GLContext* context,
                                      const void* textureAttributes, CVOpenGLESTextureCacheRef* cacheOut);
// Deletes the names unused since the previous flush (options ignored). A null cache does nothing.
void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef& cache, uint64_t options);
// A texture of the pixel buffer: target GL_TEXTURE_2D, internal format GL_RGBA or GL_BGRA_EXT,
// format GL_BGRA_EXT, type GL_UNSIGNED_BYTE, plane 0, width and height those of the buffer.
// Anything else is refused (kCVReturnInvalidArgument, kCVReturnInvalidPixelFormat,
// kCVReturnInvalidSize, or kCVReturnPixelBufferNotOpenGLCompatible when no context of the
// cache's group is current) and *textureOut stays null. A new texture has linear filtering and
// edge clamping; the caller's texture binding, unpack buffer and unpack settings are kept.
CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const void* allocator, const CVOpenGLESTextureCacheRef& cache,
                                                      const CVPixelBufferRef& pixelBuffer,
                                                      const void* textureAttributes, uint32_t target,
                                                      int32_t internalFormat, int32_t width, int32_t height,
                                                      uint32_t format, uint32_t type, size_t planeIndex,
                                                      CVOpenGLESTextureRef* textureOut);
// 0 / the target for a null texture.
uint32_t CVOpenGLESTextureGetName(const CVOpenGLESTextureRef& texture);
uint32_t CVOpenGLESTextureGetTarget(const CVOpenGLESTextureRef& texture);

// 0 for a null buffer.
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& pixelBuffer);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& pixelBuffer);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& pixelBuffer);

// A BGRA pixel buffer of its own storage (rows of width x 4 bytes, zeroed), for callers that
// make frames themselves; null for a non-positive size.
CVPixelBufferRef CVPixelBufferCreateBGRA(int32_t width, int32_t height);
} // namespace pal
