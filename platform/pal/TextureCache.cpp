#include "platform/pal/TextureCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include "platform/pal/GLContext.h"

namespace pal
{
struct CVOpenGLESTexture::Pool
{
    struct Idle
    {
        uint32_t name;
        int32_t width;
        int32_t height;
        int flushes; // flushes seen while idle
    };
    std::mutex mutex;
    std::shared_ptr<GLShareGroup> group; // null: made for a context of EGL's own (see Create)
    int api = 3;
    // A context of the group for threads with none current (made at the first such use).
    std::unique_ptr<GLContext> uploader;
    bool alive = true;
    std::vector<Idle> idle;
    // Known at the first texture (a context of the group is current then).
    bool probed = false;
    bool hasBGRA = false;
    bool hasRowLength = false;
    bool gles3 = false;
    std::vector<uint8_t> swizzle; // RGBA copy when the driver lacks BGRA textures
};

namespace texturecache_detail
{
bool GroupIsCurrent(const std::shared_ptr<GLShareGroup>& group)
{
    GLContext* current = GLContext::Current();
    if (group == nullptr)
        return current == nullptr && eglGetCurrentContext() != EGL_NO_CONTEXT;
    return current != nullptr && current->ShareGroup() == group;
}

// A context of the pool's group current for the scope (call under the pool's mutex): the
// caller's own, or, on a thread with no context current at all, the pool's upload context, whose
// work is finished before it is made not current again (so the group's other contexts see it).
class GroupScope
{
public:
    explicit GroupScope(CVOpenGLESTexture::Pool& pool)
    {
        if (GroupIsCurrent(pool.group))
        {
            m_Ok = true;
            return;
        }
        if (pool.group == nullptr || GLContext::Current() != nullptr || eglGetCurrentContext() != EGL_NO_CONTEXT)
            return;
        if (!pool.uploader)
            pool.uploader = GLContext::Create(pool.api, pool.group);
        if (!pool.uploader || !GLContext::SetCurrent(pool.uploader.get()))
            return;
        m_Borrowed = true;
        m_Ok = true;
    }
    ~GroupScope()
    {
        if (!m_Borrowed)
            return;
        glFinish();
        GLContext::SetCurrent(nullptr);
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    bool Ok() const { return m_Ok; }

private:
    bool m_Ok = false;
    bool m_Borrowed = false;
};

void DeleteNames(std::vector<uint32_t>& names)
{
    if (!names.empty())
        glDeleteTextures(GLsizei(names.size()), names.data());
    names.clear();
}
} // namespace texturecache_detail

CVOpenGLESTexture::~CVOpenGLESTexture()
{
    if (m_Name == 0 || !m_Pool)
        return;
    std::lock_guard<std::mutex> lock(m_Pool->mutex);
    if (m_Pool->alive)
    {
        m_Pool->idle.push_back(Pool::Idle{m_Name, m_Width, m_Height, 0});
        return;
    }
    // The cache is gone: delete in a context of its group, else the name ends with the group.
    texturecache_detail::GroupScope scope(*m_Pool);
    if (scope.Ok())
        glDeleteTextures(1, &m_Name);
}

CVOpenGLESTextureCache::~CVOpenGLESTextureCache()
{
    if (!m_Pool)
        return;
    std::lock_guard<std::mutex> lock(m_Pool->mutex);
    m_Pool->alive = false;
    std::vector<uint32_t> names;
    for (const auto& entry : m_Pool->idle)
        names.push_back(entry.name);
    m_Pool->idle.clear();
    texturecache_detail::GroupScope scope(*m_Pool);
    if (scope.Ok())
        texturecache_detail::DeleteNames(names);
}

size_t CVOpenGLESTextureCache::IdleTextureCount() const
{
    std::lock_guard<std::mutex> lock(m_Pool->mutex);
    return m_Pool->idle.size();
}

CVReturn CVOpenGLESTextureCacheCreate(const void*, const void*, GLContext* context, const void*,
                                      CVOpenGLESTextureCacheRef* cacheOut)
{
    if (cacheOut == nullptr)
        return kCVReturnInvalidArgument;
    cacheOut->reset();
    if (context == nullptr)
        context = GLContext::Current();
    // A context made with EGL directly (a headless graphics device's) is trusted to be the one
    // the caller draws with: such a cache serves whatever non-pal context is current.
    if (context == nullptr && eglGetCurrentContext() == EGL_NO_CONTEXT)
        return kCVReturnInvalidArgument;
    CVOpenGLESTextureCacheRef cache(new CVOpenGLESTextureCache());
    cache->m_Pool = std::make_shared<CVOpenGLESTexture::Pool>();
    if (context != nullptr)
    {
        cache->m_Pool->group = context->ShareGroup();
        cache->m_Pool->api = context->API();
    }
    *cacheOut = std::move(cache);
    return kCVReturnSuccess;
}

void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef& cache, uint64_t)
{
    if (!cache)
        return;
    auto& pool = *cache->m_Pool;
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (auto& entry : pool.idle)
        entry.flushes++;
    // Idle across two flushes: no longer part of a steady stream of frames.
    auto keep = std::partition(pool.idle.begin(), pool.idle.end(),
                               [](const CVOpenGLESTexture::Pool::Idle& entry) { return entry.flushes < 2; });
    if (keep == pool.idle.end())
        return;
    texturecache_detail::GroupScope scope(pool);
    if (!scope.Ok())
        return; // kept for a flush with a context of the group
    std::vector<uint32_t> stale;
    for (auto it = keep; it != pool.idle.end(); ++it)
        stale.push_back(it->name);
    pool.idle.erase(keep, pool.idle.end());
    texturecache_detail::DeleteNames(stale);
}

CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const void*, const CVOpenGLESTextureCacheRef& cache,
                                                      const CVPixelBufferRef& pixelBuffer, const void*,
                                                      uint32_t target, int32_t internalFormat, int32_t width,
                                                      int32_t height, uint32_t format, uint32_t type,
                                                      size_t planeIndex, CVOpenGLESTextureRef* textureOut)
{
    if (textureOut == nullptr)
        return kCVReturnInvalidArgument;
    textureOut->reset();
    if (!cache || !pixelBuffer || target != GL_TEXTURE_2D || planeIndex != 0)
        return kCVReturnInvalidArgument;
    if ((internalFormat != GL_RGBA && internalFormat != GL_BGRA_EXT) || format != GL_BGRA_EXT ||
        type != GL_UNSIGNED_BYTE)
        return kCVReturnInvalidPixelFormat;
    const CVPixelBuffer& buffer = *pixelBuffer;
    if (width <= 0 || height <= 0 || width != buffer.width || height != buffer.height ||
        int64_t(buffer.bytesPerRow) < int64_t(width) * 4 || buffer.bytesPerRow % 4 != 0 || buffer.baseAddress() == nullptr)
        return kCVReturnInvalidSize;
    auto pool = cache->m_Pool;
    std::lock_guard<std::mutex> lock(pool->mutex);
    texturecache_detail::GroupScope scope(*pool);
    if (!scope.Ok())
        return kCVReturnPixelBufferNotOpenGLCompatible;
    if (!pool->probed)
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        pool->hasBGRA = extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888") != nullptr;
        // The version string ("OpenGL ES 3.2 ...") on every API: GL_MAJOR_VERSION is API 3's, and an
        // API 2 context answers it with GL_INVALID_ENUM.
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* number = version != nullptr && std::strncmp(version, "OpenGL ES ", 10) == 0 ? version + 10 : version;
        const int major = number != nullptr ? std::atoi(number) : 0;
        pool->gles3 = major >= 3;
        pool->hasRowLength = major >= 3 ||
                             (extensions != nullptr && std::strstr(extensions, "GL_EXT_unpack_subimage") != nullptr);
        pool->probed = true;
    }
    uint32_t name = 0;
    bool allocated = false;
    auto same = std::find_if(pool->idle.begin(), pool->idle.end(), [&](const CVOpenGLESTexture::Pool::Idle& entry) {
        return entry.width == width && entry.height == height;
    });
    if (same != pool->idle.end())
    {
        name = same->name;
        allocated = true;
        pool->idle.erase(same);
    }
    else
    {
        glGenTextures(1, &name);
        if (name == 0)
            return kCVReturnAllocationFailed;
    }

    const uint8_t* rows = buffer.baseAddress();
    int32_t rowPixels = buffer.bytesPerRow / 4;
    GLenum glFormat = GL_BGRA_EXT;
    if (!pool->hasBGRA)
    {
        // Without BGRA textures: one swizzled RGBA copy, packed.
        pool->swizzle.resize(size_t(width) * size_t(height) * 4);
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* src = rows + size_t(y) * size_t(buffer.bytesPerRow);
            uint8_t* dst = pool->swizzle.data() + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x, src += 4, dst += 4)
            {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        }
        rows = pool->swizzle.data();
        rowPixels = width;
        glFormat = GL_RGBA;
    }

    // Errors left by the caller's earlier work are not this upload's.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    // The caller's binding and unpack state are put back after (a graphics device caches them);
    // a bound unpack buffer would turn the buffer's address into an offset into it.
    GLint savedTexture = 0, savedAlignment = 4, savedUnpackBuffer = 0, savedRowLength = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
    if (pool->gles3)
    {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &savedUnpackBuffer);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &savedRowLength);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const bool packed = rowPixels == width;
    if (!allocated)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(glFormat), width, height, 0, glFormat, GL_UNSIGNED_BYTE,
                     packed ? rows : nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (packed)
    {
        if (allocated)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, glFormat, GL_UNSIGNED_BYTE, rows);
    }
    else if (pool->hasRowLength)
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, glFormat, GL_UNSIGNED_BYTE, rows);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    else
    {
        for (int32_t y = 0; y < height; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, glFormat, GL_UNSIGNED_BYTE,
                            rows + size_t(y) * size_t(rowPixels) * 4);
    }
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, GLuint(savedTexture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
    if (pool->gles3)
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(savedUnpackBuffer));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, savedRowLength);
    }
    if (failed)
    {
        glDeleteTextures(1, &name);
        return kCVReturnAllocationFailed;
    }

    CVOpenGLESTextureRef texture(new CVOpenGLESTexture());
    texture->m_Pool = pool;
    texture->m_Name = name;
    texture->m_Target = GL_TEXTURE_2D;
    texture->m_Width = width;
    texture->m_Height = height;
    *textureOut = std::move(texture);
    return kCVReturnSuccess;
}

uint32_t CVOpenGLESTextureGetName(const CVOpenGLESTextureRef& texture)
{
    return texture ? texture->Name() : 0;
}

uint32_t CVOpenGLESTextureGetTarget(const CVOpenGLESTextureRef& texture)
{
    return texture ? texture->Target() : 0;
}

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& pixelBuffer)
{
    return pixelBuffer ? size_t(std::max(pixelBuffer->width, 0)) : 0;
}

size_t CVPixelBufferGetHeight(const CVPixelBufferRef& pixelBuffer)
{
    return pixelBuffer ? size_t(std::max(pixelBuffer->height, 0)) : 0;
}

size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& pixelBuffer)
{
    return pixelBuffer ? size_t(std::max(pixelBuffer->bytesPerRow, 0)) : 0;
}

CVPixelBufferRef CVPixelBufferCreateBGRA(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto buffer = std::make_shared<CVPixelBuffer>();
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = width * 4;
    size_t size = size_t(width) * size_t(height) * 4;
    buffer->m_Storage = std::shared_ptr<uint8_t>(new uint8_t[size](), std::default_delete<uint8_t[]>());
    return buffer;
}
} // namespace pal
