#include "GLTestSupport.h"

#include "platform/pal/TextureCache.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>
#include <vector>

namespace texture_cache_tests
{
// Draws the texture over a small RGBA8 framebuffer and reads it back (what a sampler sees).
struct TextureCacheFixture : ::testing::Test
{
    std::unique_ptr<pal::GLContext> context;
    GLuint program = 0, framebuffer = 0, renderbuffer = 0;
    int width = 0, height = 0;

    bool Start(int api, int w, int h)
    {
        context = pal::GLContext::Create(api);
        if (!context || !pal::GLContext::SetCurrent(context.get()))
            return false;
        width = w;
        height = h;
        const char* vs = "attribute vec2 p; varying vec2 uv; void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
        const char* fs = "precision mediump float; varying vec2 uv; uniform sampler2D t; void main(){ gl_FragColor = texture2D(t, uv); }";
        GLuint v = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glCompileShader(v);
        GLuint f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(f);
        program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        glBindAttribLocation(program, 0, "p");
        glLinkProgram(program);
        glDeleteShader(v);
        glDeleteShader(f);
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, api >= 3 ? GL_RGBA8 : GL_RGBA4, w, h);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    std::vector<uint8_t> Draw(GLuint texture)
    {
        static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glViewport(0, 0, width, height);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    void TearDown() override
    {
        if (context)
        {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &renderbuffer);
            glDeleteProgram(program);
        }
        pal::GLContext::SetCurrent(nullptr);
        context.reset();
    }
};

// A buffer whose pixel (x, y) is BGRA (x * 40, y * 60, 200 - seed, 255), rows padded by
// `padding` pixels of garbage.
pal::CVPixelBufferRef MakeBuffer(int w, int h, int padding, int seed)
{
    auto buffer = std::make_shared<pal::CVPixelBuffer>();
    buffer->width = w;
    buffer->height = h;
    buffer->bytesPerRow = (w + padding) * 4;
    buffer->m_Storage = std::shared_ptr<uint8_t>(new uint8_t[buffer->dataSize()], std::default_delete<uint8_t[]>());
    std::memset(buffer->m_Storage.get(), 0x7f, buffer->dataSize());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow + x * 4;
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 60);
            p[2] = uint8_t(200 - seed);
            p[3] = 255;
        }
    return buffer;
}

void ExpectShows(const std::vector<uint8_t>& rgba, int w, int h, int seed, int tolerance)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            Rgba p = PixelAt(rgba, w, x, y);
            EXPECT_NEAR(p.r, 200 - seed, tolerance) << x << "," << y;
            EXPECT_NEAR(p.g, y * 60, tolerance) << x << "," << y;
            EXPECT_NEAR(p.b, x * 40, tolerance) << x << "," << y;
        }
}

TEST_F(TextureCacheFixture, UploadsBgraBuffersPackedAndPaddedOnBothApis)
{
    PAL_REQUIRE_GL();
    struct Case
    {
        int api;
        int padding;
    };
    for (Case c : {Case{3, 0}, Case{3, 3}, Case{2, 0}, Case{2, 2}})
    {
        SCOPED_TRACE(testing::Message() << "api " << c.api << " padding " << c.padding);
        TearDown();
        ASSERT_TRUE(Start(c.api, 4, 3));
        pal::CVOpenGLESTextureCacheRef cache;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context.get(), nullptr, &cache),
                  pal::kCVReturnSuccess);
        auto buffer = MakeBuffer(4, 3, c.padding, 0);
        EXPECT_EQ(pal::CVPixelBufferGetWidth(buffer), 4u);
        EXPECT_EQ(pal::CVPixelBufferGetHeight(buffer), 3u);
        pal::CVOpenGLESTextureRef texture;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, buffer, nullptr, GL_TEXTURE_2D,
                                                                    GL_RGBA, 4, 3, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0,
                                                                    &texture),
                  pal::kCVReturnSuccess);
        ASSERT_NE(pal::CVOpenGLESTextureGetName(texture), 0u);
        EXPECT_EQ(pal::CVOpenGLESTextureGetTarget(texture), GLenum(GL_TEXTURE_2D));
        // RGBA4 on the API 2 path: four bits a channel.
        ExpectShows(Draw(pal::CVOpenGLESTextureGetName(texture)), 4, 3, 0, c.api >= 3 ? 1 : 18);
        texture.reset();
        cache.reset();
    }
}

TEST_F(TextureCacheFixture, ReleasedNamesAreReusedForTheNextFrameAndFlushedWhenIdle)
{
    PAL_REQUIRE_GL();
    ASSERT_TRUE(Start(3, 4, 3));
    pal::CVOpenGLESTextureCacheRef cache;
    ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &cache), pal::kCVReturnSuccess);
    auto make = [&](const pal::CVPixelBufferRef& buffer) {
        pal::CVOpenGLESTextureRef texture;
        EXPECT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, buffer, nullptr, GL_TEXTURE_2D,
                                                                    GL_RGBA, buffer->width, buffer->height,
                                                                    GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &texture),
                  pal::kCVReturnSuccess);
        return texture;
    };
    auto first = make(MakeBuffer(4, 3, 0, 0));
    GLuint name = pal::CVOpenGLESTextureGetName(first);
    // The player's order: release the last texture, flush, make the next.
    first.reset();
    EXPECT_EQ(cache->IdleTextureCount(), 1u);
    pal::CVOpenGLESTextureCacheFlush(cache, 0);
    auto second = make(MakeBuffer(4, 3, 1, 50));
    EXPECT_EQ(pal::CVOpenGLESTextureGetName(second), name);
    ExpectShows(Draw(name), 4, 3, 50, 1);

    // Another size takes a new name; the idle one goes after two flushes.
    second.reset();
    auto other = make(MakeBuffer(2, 2, 0, 0));
    EXPECT_NE(pal::CVOpenGLESTextureGetName(other), name);
    pal::CVOpenGLESTextureCacheFlush(cache, 0);
    EXPECT_EQ(cache->IdleTextureCount(), 1u);
    EXPECT_TRUE(glIsTexture(name));
    pal::CVOpenGLESTextureCacheFlush(cache, 0);
    EXPECT_EQ(cache->IdleTextureCount(), 0u);
    EXPECT_FALSE(glIsTexture(name));

    // A texture outliving its cache deletes its name when the group is current.
    GLuint otherName = pal::CVOpenGLESTextureGetName(other);
    cache.reset();
    EXPECT_TRUE(glIsTexture(otherName));
    other.reset();
    EXPECT_FALSE(glIsTexture(otherName));
}

TEST_F(TextureCacheFixture, RefusesWhatItCannotUpload)
{
    PAL_REQUIRE_GL();
    ASSERT_TRUE(Start(3, 4, 3));
    pal::CVOpenGLESTextureCacheRef cache;
    EXPECT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, nullptr),
              pal::kCVReturnInvalidArgument);
    ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context.get(), nullptr, &cache),
              pal::kCVReturnSuccess);
    auto buffer = MakeBuffer(4, 3, 0, 0);
    auto shortRows = MakeBuffer(4, 3, 0, 0);
    shortRows->bytesPerRow = 12;
    struct Case
    {
        const char* what;
        pal::CVPixelBufferRef buffer;
        GLenum target;
        GLint internalFormat;
        int w, h;
        GLenum format;
        size_t plane;
        pal::CVReturn expected;
    };
    const Case cases[] = {
        {"no buffer", nullptr, GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT, 0, pal::kCVReturnInvalidArgument},
        {"cube target", buffer, GL_TEXTURE_CUBE_MAP, GL_RGBA, 4, 3, GL_BGRA_EXT, 0, pal::kCVReturnInvalidArgument},
        {"plane 1", buffer, GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT, 1, pal::kCVReturnInvalidArgument},
        {"rgb format", buffer, GL_TEXTURE_2D, GL_RGB, 4, 3, GL_RGB, 0, pal::kCVReturnInvalidPixelFormat},
        {"wider than the buffer", buffer, GL_TEXTURE_2D, GL_RGBA, 8, 3, GL_BGRA_EXT, 0, pal::kCVReturnInvalidSize},
        {"taller than the buffer", buffer, GL_TEXTURE_2D, GL_RGBA, 4, 4, GL_BGRA_EXT, 0, pal::kCVReturnInvalidSize},
        {"rows shorter than the width", shortRows, GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT, 0,
         pal::kCVReturnInvalidSize},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        pal::CVOpenGLESTextureRef texture;
        EXPECT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, c.buffer, nullptr, c.target,
                                                                    c.internalFormat, c.w, c.h, c.format,
                                                                    GL_UNSIGNED_BYTE, c.plane, &texture),
                  c.expected);
        EXPECT_EQ(texture, nullptr);
    }
    // No context of the cache's group current.
    auto stranger = pal::GLContext::Create(3);
    ASSERT_TRUE(pal::GLContext::SetCurrent(stranger.get()));
    pal::CVOpenGLESTextureRef texture;
    EXPECT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, buffer, nullptr, GL_TEXTURE_2D, GL_RGBA,
                                                                4, 3, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &texture),
              pal::kCVReturnPixelBufferNotOpenGLCompatible);
    EXPECT_EQ(texture, nullptr);
    ASSERT_TRUE(pal::GLContext::SetCurrent(context.get()));
    stranger.reset();
    EXPECT_EQ(pal::CVOpenGLESTextureGetName(nullptr), 0u);
    EXPECT_EQ(pal::CVPixelBufferGetWidth(nullptr), 0u);
    auto own = pal::CVPixelBufferCreateBGRA(5, 2);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(pal::CVPixelBufferGetBytesPerRow(own), 20u);
    EXPECT_EQ(pal::CVPixelBufferCreateBGRA(0, 2), nullptr);
}
} // namespace texture_cache_tests

#include <EGL/egl.h>

namespace texture_cache_tests
{
TEST(TextureCacheOverEGL, ACacheMadeUnderAContextOfEGLsOwnServesSuchContexts)
{
    PAL_REQUIRE_GL();
    EGLDisplay display = pal::GetEGLDisplay();
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    EGLContext raw = eglCreateContext(display, pal::GetEGLConfig(), EGL_NO_CONTEXT, attributes);
    ASSERT_NE(raw, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, raw));
    {
        pal::CVOpenGLESTextureCacheRef cache;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &cache),
                  pal::kCVReturnSuccess);
        pal::CVOpenGLESTextureRef texture;
        EXPECT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, MakeBuffer(4, 3, 0, 0), nullptr,
                                                                    GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT,
                                                                    GL_UNSIGNED_BYTE, 0, &texture),
                  pal::kCVReturnSuccess);
        GLuint name = pal::CVOpenGLESTextureGetName(texture);
        EXPECT_TRUE(glIsTexture(name));
        texture.reset();
        cache.reset();
        EXPECT_FALSE(glIsTexture(name));
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, raw);
    pal::CVOpenGLESTextureCacheRef none;
    EXPECT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &none),
              pal::kCVReturnInvalidArgument);
}
} // namespace texture_cache_tests

#include <thread>

namespace texture_cache_tests
{
TEST_F(TextureCacheFixture, AThreadWithoutAContextUploadsThroughTheCachesOwnContextOfTheGroup)
{
    PAL_REQUIRE_GL();
    ASSERT_TRUE(Start(3, 4, 3));
    pal::CVOpenGLESTextureCacheRef cache;
    ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context.get(), nullptr, &cache),
              pal::kCVReturnSuccess);
    pal::CVOpenGLESTextureRef texture;
    pal::CVReturn made = pal::kCVReturnInvalidArgument;
    // The main thread keeps its context; the worker has none.
    std::thread([&] {
        made = pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, MakeBuffer(4, 3, 0, 30), nullptr,
                                                                 GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT,
                                                                 GL_UNSIGNED_BYTE, 0, &texture);
        EXPECT_EQ(pal::GLContext::Current(), nullptr) << "the upload context is not left current";
    }).join();
    ASSERT_EQ(made, pal::kCVReturnSuccess);
    ExpectShows(Draw(pal::CVOpenGLESTextureGetName(texture)), 4, 3, 30, 1);
    // Flushing and destroying from a thread without a context delete through that context too.
    const GLuint name = pal::CVOpenGLESTextureGetName(texture);
    std::thread([&] {
        texture.reset();
        pal::CVOpenGLESTextureCacheFlush(cache, 0);
        pal::CVOpenGLESTextureCacheFlush(cache, 0);
        EXPECT_EQ(cache->IdleTextureCount(), 0u);
        cache.reset();
    }).join();
    EXPECT_FALSE(glIsTexture(name));
}
} // namespace texture_cache_tests

namespace texture_cache_tests
{
TEST_F(TextureCacheFixture, TheCallersBindingAndUnpackStateAreKeptAndAnUnpackBufferIsNotReadFrom)
{
    PAL_REQUIRE_GL();
    ASSERT_TRUE(Start(3, 4, 3));
    pal::CVOpenGLESTextureCacheRef cache;
    ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context.get(), nullptr, &cache),
              pal::kCVReturnSuccess);
    // A device's state: its own texture bound, an unpack buffer of other bytes, tight rows.
    GLuint own = 0, unpack = 0;
    glGenTextures(1, &own);
    glBindTexture(GL_TEXTURE_2D, own);
    glGenBuffers(1, &unpack);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
    std::vector<uint8_t> other(1 << 16, 0x11);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(other.size()), other.data(), GL_STATIC_DRAW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame == 0 ? "a new texture" : "a reused texture");
        pal::CVOpenGLESTextureRef texture;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, MakeBuffer(4, 3, 1, 60 * frame),
                                                                    nullptr, GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT,
                                                                    GL_UNSIGNED_BYTE, 0, &texture),
                  pal::kCVReturnSuccess);
        GLint bound = 0, buffer = 0, alignment = 0, rowLength = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        EXPECT_EQ(GLuint(bound), own);
        EXPECT_EQ(GLuint(buffer), unpack);
        EXPECT_EQ(alignment, 1);
        EXPECT_EQ(rowLength, 7);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        ExpectShows(Draw(pal::CVOpenGLESTextureGetName(texture)), 4, 3, 60 * frame, 1);
        glBindTexture(GL_TEXTURE_2D, own);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDeleteBuffers(1, &unpack);
    glDeleteTextures(1, &own);
}

// The cache's first upload on an API 2 context raises no GL error of its own (the driver's debug
// output counts them; the cache clears what it finds, so glGetError cannot tell): it read the
// API 3 version query, answered with GL_INVALID_ENUM. Mesa gives an API 3 context for API 2
// unless MESA_GLES_VERSION_OVERRIDE=2.0 (the pal_texture_cache_gles2 row): elsewhere it skips.
std::vector<std::string>& DebugErrors()
{
    static std::vector<std::string> errors;
    return errors;
}
void GL_APIENTRY RecordDebugError(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR_KHR)
        DebugErrors().push_back(message);
}
TEST_F(TextureCacheFixture, TheFirstUploadOnAnAPI2ContextRaisesNoGLError)
{
    PAL_REQUIRE_GL();
    {
        const int api = 2;
        ASSERT_TRUE(Start(api, 4, 3));
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (version == nullptr || std::strncmp(version, "OpenGL ES 2.", 12) != 0)
            GTEST_SKIP() << "the API 2 context is '" << (version ? version : "") << "' here";
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (extensions == nullptr || std::strstr(extensions, "GL_KHR_debug") == nullptr)
            GTEST_SKIP() << "the context has no GL_KHR_debug";
        auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(eglGetProcAddress("glDebugMessageCallbackKHR"));
        ASSERT_NE(callback, nullptr);
        glEnable(GL_DEBUG_OUTPUT_KHR);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
        callback(&RecordDebugError, nullptr);
        DebugErrors().clear();
        pal::CVOpenGLESTextureCacheRef cache;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreate(nullptr, nullptr, context.get(), nullptr, &cache),
                  pal::kCVReturnSuccess);
        pal::CVOpenGLESTextureRef texture;
        ASSERT_EQ(pal::CVOpenGLESTextureCacheCreateTextureFromImage(nullptr, cache, MakeBuffer(4, 3, 2, 0), nullptr,
                                                                    GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA_EXT,
                                                                    GL_UNSIGNED_BYTE, 0, &texture),
                  pal::kCVReturnSuccess);
        ExpectShows(Draw(pal::CVOpenGLESTextureGetName(texture)), 4, 3, 0, api >= 3 ? 1 : 18);
        callback(nullptr, nullptr);
        glDisable(GL_DEBUG_OUTPUT_KHR);
        EXPECT_TRUE(DebugErrors().empty()) << DebugErrors().size() << " errors, the first: "
                                           << (DebugErrors().empty() ? "" : DebugErrors()[0]);
        texture.reset();
        cache.reset();
    }
}
} // namespace texture_cache_tests
