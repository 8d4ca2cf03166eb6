#pragma once
// Shared by the platform video tests: a window with a rendering view and a current GLES 3
// context, the main queue and the media stand-in's default background queue as manual loops on a
// virtual clock (the players' clock too), the sample's bars movie in a temporary folder, a draw
// of a texture read back, the loopback server's byte ranges and a console capture.
#include "tests/platform/pal/GLTestSupport.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/VideoPlayer.h"
#include "engine/core/log/Log.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/support/TestHttpServer.h"
#include "tools/sample/SampleMovieWriter.h"

namespace videotests
{
// Console lines while it lives (hooked before they reach the log).
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        Buffer().clear();
        SetConsoleHook(&ConsoleCapture::Hook);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Buffer();
    }

private:
    static std::string& Buffer()
    {
        static std::string text;
        return text;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static bool Hook(int, const char* format, va_list args)
    {
        char line[1024];
        vsnprintf(line, sizeof(line), format, args);
        std::lock_guard<std::mutex> lock(Mutex());
        Buffer() += line;
        return true;
    }
};

// A byte-range answer of the movie at `path` (416 for anything else).
inline testsupport::TestHttpResponse ServeRange(const testsupport::TestHttpRequest& request,
                                                const std::vector<uint8_t>& bytes, const char* path)
{
    testsupport::TestHttpResponse response;
    long long first = 0, last = -1;
    if (request.target != path || std::sscanf(request.Header("Range").c_str(), "bytes=%lld-%lld", &first, &last) != 2 ||
        first < 0 || first >= (long long)bytes.size())
    {
        response.status = 416;
        response.reason = "Range Not Satisfiable";
        return response;
    }
    last = std::min<long long>(last, (long long)bytes.size() - 1);
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                     std::to_string(bytes.size())});
    response.body.assign(bytes.begin() + first, bytes.begin() + last + 1);
    return response;
}

class VideoFixture : public GLWindowFixture
{
protected:
    void SetUp() override
    {
        PAL_REQUIRE_GL();
        MakeWindow(320, 192, 1.0);
        ASSERT_TRUE(MakeContext(3));
        SetQuarnSelectedRenderingAPI(apiOpenGLES3);
        pal::SetMainDispatchQueue(&mainLoop);
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, &background);
        pal::AVPlayer::SetClockForTesting(&clock);
        char pattern[] = "/tmp/platformvideoXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
        ASSERT_FALSE(movie.empty());
        path = folder + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
    }
    void TearDown() override
    {
        // Queued work of the players goes with them; the loops stay valid until the end.
        for (int i = 0; i < 8; ++i)
        {
            background.RunDue();
            mainLoop.RunOneTurn();
        }
        if (program != 0)
            glDeleteProgram(program);
        if (readFB != 0)
            glDeleteFramebuffers(1, &readFB);
        if (readRB != 0)
            glDeleteRenderbuffers(1, &readRB);
        pal::AVPlayer::SetClockForTesting(nullptr);
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, nullptr);
        pal::SetMainDispatchQueue(nullptr);
        ResetRenderingAPISelection();
        if (!path.empty())
            unlink(path.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
        GLWindowFixture::TearDown();
    }

    std::string FileURL() const { return "file://" + path; }

    // Turns the background queue and the main loop until `done` holds or nothing is left to run.
    void Pump(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000 && !done(); ++i)
            if (background.RunDue() + mainLoop.RunOneTurn() == 0)
                break;
    }

    // Draws the texture over an RGBA8 target of 16 x 16 and checks its centre.
    void ExpectTextureColour(GLuint texture, const samplemovie::Rgb& want, const std::string& where)
    {
        static const char* vs =
            "attribute vec2 p; varying vec2 uv; void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
        static const char* fs = "precision mediump float; varying vec2 uv; uniform sampler2D t; void main(){ "
                                "gl_FragColor = texture2D(t, uv); }";
        if (program == 0)
        {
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
            glGenRenderbuffers(1, &readRB);
            glBindRenderbuffer(GL_RENDERBUFFER, readRB);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
            glGenFramebuffers(1, &readFB);
        }
        GLint previousFB = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFB);
        glBindFramebuffer(GL_FRAMEBUFFER, readFB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, readRB);
        static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glViewport(0, 0, 16, 16);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        uint8_t px[4] = {0, 0, 0, 0};
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFB));
        EXPECT_NEAR(px[0], want.r, 12) << where;
        EXPECT_NEAR(px[1], want.g, 12) << where;
        EXPECT_NEAR(px[2], want.b, 12) << where;
        EXPECT_EQ(px[3], 255) << where;
    }

    // Presents the main view's layer (cleared to blue) with the overlay views; the window's picture.
    std::vector<uint8_t> Present()
    {
        if (framebuffer == 0)
            MakeLayerStorage();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, 320, 192);
        Clear(0.0f, 0.0f, 1.0f);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        std::vector<uint8_t> picture;
        int w = 0, h = 0;
        if (!context->PresentRenderbuffer(GL_RENDERBUFFER) || !window->ReadPicture(&picture, &w, &h) || w != 320)
            picture.clear();
        return picture;
    }

    pal::VirtualClock clock{100.0};
    pal::RunLoop mainLoop{&clock};
    pal::DispatchQueue background{&clock, false};
    std::string folder, path;
    std::vector<uint8_t> movie;
    GLuint program = 0, readFB = 0, readRB = 0;
};
} // namespace videotests
