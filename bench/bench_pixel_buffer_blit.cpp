// Showing a 1280 x 720 BGRA pixel buffer of the platform player on the headless OpenGL ES device
// (llvmpipe): PixelBufferBlitter::Blit (the texture cache's upload of the buffer, the native
// registration behind the intermediate texture, the "Flip_RGBA_To_RGBA" pass into a render
// texture) against a hand loop of one glTexSubImage2D into a BGRA texture and one full-screen
// draw with the same program (linked from the flip pass's own compiled shader objects) into an
// RGBA8 framebuffer of the same size, in the same run. Two buffers of different contents take
// turns; both finish the GPU work after every frame. Items are frames. The uploads alone are
// measured too.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <string>

#include "bench/BenchGLESShaderScene.h"
#include "bench/BenchHandQuad.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/video/platform/PixelBufferBlitter.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "platform/pal/TextureCache.h"
#include "tools/sample/SampleVideoShaders.h"

namespace bench_pixel_buffer_blit
{
const int kWidth = 1280;
const int kHeight = 720;

struct Scene
{
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    pal::CVPixelBufferRef frames[2];
    PixelBufferBlitter* blitter = nullptr;
    RenderTexture* target = nullptr;
    benchhand::HandQuad hand;
    GLuint picture = 0;
    std::string error;
    bool noDevice = false; // a skip, not a failure

    Scene()
    {
        if (!headlessgles::IsAvailable())
        {
            error = "no OpenGL ES device";
            noDevice = true;
            return;
        }
        benchgles::StartShaderObjectModel();
        char folder[] = "/tmp/benchpixelbufferXXXXXX";
        if (mkdtemp(folder) == nullptr || !samplecontent::WriteSampleVideoShaders(folder))
        {
            error = "the decode shader cannot be written";
            return;
        }
        device = benchgles::StartDevice(backBuffer, 16);
        if (device == nullptr)
        {
            error = "no OpenGL ES device";
            noDevice = true;
            return;
        }
        Shader* shader =
            benchgles::ReadSampleShader(folder, samplecontent::kSampleVideoFile, samplecontent::kSampleVideoDecodeShaderLocalID);
        if (shader == nullptr || !shader->IsSupported())
        {
            error = "the decode shader cannot be read";
            return;
        }
        uint32_t seed = 12345;
        for (int i = 0; i < 2; ++i)
        {
            frames[i] = pal::CVPixelBufferCreateBGRA(kWidth, kHeight);
            uint8_t* p = frames[i]->baseAddress();
            for (size_t n = 0; n < frames[i]->dataSize(); ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                p[n] = (n & 3) == 3 ? 255 : uint8_t(seed >> 24);
            }
        }
        target = static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        target->Reset();
        target->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        // Colour only, as the hand framebuffer (a video target needs no depth).
        target->SetDepthFormat(0);
        if (!target->Create())
        {
            error = "no render texture";
            return;
        }
        blitter = new PixelBufferBlitter();
        // One blit builds the decode material and links the flip program; the hand path takes
        // that program's shader objects. Each frame through both paths must give the same
        // picture, and the two frames different ones.
        if (!BlitEngine(0))
        {
            error = "the blitter did not show the buffer";
            return;
        }
        if (!BuildHandPath())
            return;
        std::string colours[2][2];
        for (int which = 0; which < 2; ++which)
        {
            BlitEngine(which);
            colours[which][0] = ReadEngine();
            PresentHand(which);
            colours[which][1] = ReadHand();
            ReleaseHandState();
        }
        for (int which = 0; which < 2; ++which)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(uint8_t(colours[which][0][size_t(c)])) - int(uint8_t(colours[which][1][size_t(c)]))) > 1)
                {
                    error = "the two paths draw different pictures";
                    return;
                }
        if (colours[0][0] == colours[1][0] || uint8_t(colours[0][0][3]) != 255)
            error = "the frames do not reach the target";
    }

    bool BlitEngine(int which) { return blitter->Blit(frames[which], target, false); }
    std::string ReadEngine()
    {
        RenderTexture::SetActive(target);
        uint8_t pixel[4] = {};
        device->CaptureScreenshot(kWidth / 3, kHeight / 3, 1, 1, pixel);
        RenderTexture::SetActive(nullptr);
        return std::string(reinterpret_cast<const char*>(pixel), 4);
    }

    bool BuildHandPath()
    {
        if (!hand.Build(*device, kWidth, kHeight, "_MainTex", "flip pass's", error))
            return false;
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        gl.glUniform1i(gl.glGetUniformLocation(hand.program, "_MainTex"), 0);
        // A BGRA texture of the frame's size, as the texture cache makes (its storage stays BGRA),
        // point-sampled as the intermediate texture.
        gl.glGenTextures(1, &picture);
        gl.glBindTexture(GL_TEXTURE_2D, picture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kWidth, kHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        ReleaseHandState();
        return true;
    }

    void BindHandState()
    {
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        hand.Bind(*device);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, picture);
        gl.glBindSampler(0, 0);
    }
    void ReleaseHandState() { benchhand::HandQuad::Release(*device); }
    void PresentHand(int which, bool bindState = true)
    {
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        if (bindState)
            BindHandState();
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                           frames[which]->baseAddress());
        hand.Draw(*device);
    }
    std::string ReadHand() { return hand.Read(*device, kWidth / 3, kHeight / 3); }
};

Scene& Get()
{
    static Scene scene;
    return scene;
}

void BlitThroughThePixelBufferBlitter(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.error.empty())
    {
        if (s.noDevice)
            BenchSkip(state, s.error);
        else
            state.SkipWithError(s.error.c_str());
        return;
    }
    int which = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.BlitEngine(which));
        s.device->FinishRendering();
        which ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BlitThroughThePixelBufferBlitter)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneSubImageUploadAndOneDraw(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.error.empty())
    {
        if (s.noDevice)
            BenchSkip(state, s.error);
        else
            state.SkipWithError(s.error.c_str());
        return;
    }
    const GLEntryPointsGLES& gl = s.device->GetApi().gl;
    s.BindHandState();
    int which = 0;
    for (auto _ : state)
    {
        s.PresentHand(which, false);
        gl.glFinish();
        which ^= 1;
    }
    s.ReleaseHandState();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OneSubImageUploadAndOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two uploads alone: the texture cache's (with the native registration and the sampler
// settings) against one glTexSubImage2D.
void UpdateTextureOnly(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.error.empty())
    {
        if (s.noDevice)
            BenchSkip(state, s.error);
        else
            state.SkipWithError(s.error.c_str());
        return;
    }
    int which = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.blitter->UpdateTexture(s.frames[which]));
        s.device->FinishRendering();
        which ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UpdateTextureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneSubImageUploadOnly(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.error.empty())
    {
        if (s.noDevice)
            BenchSkip(state, s.error);
        else
            state.SkipWithError(s.error.c_str());
        return;
    }
    const GLEntryPointsGLES& gl = s.device->GetApi().gl;
    s.BindHandState();
    int which = 0;
    for (auto _ : state)
    {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                           s.frames[which]->baseAddress());
        gl.glFinish();
        which ^= 1;
    }
    s.ReleaseHandState();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OneSubImageUploadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace bench_pixel_buffer_blit

BENCHMARK_MAIN();
