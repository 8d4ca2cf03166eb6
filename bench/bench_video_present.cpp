// Presenting a decoded 1280 x 720 YUV 4:2:0 frame on the headless OpenGL ES device (llvmpipe):
// VideoMediaMemoryOutput::PresentFrame (the three planes copied into the plane textures and
// uploaded, then the decode pass drawn into a render texture) against a hand loop of three
// glTexSubImage2D calls into immutable R8 textures and one full-screen draw with the same
// program (a program linked from the decode pass's own compiled shader objects), into an RGBA8
// framebuffer of the same size, in the same run. Two pool frames of different contents take
// turns; both finish the GPU work after every frame. Items are frames.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <GLES3/gl3.h>

#include <cstdlib>
#include <string>

#include "bench/BenchGLESShaderScene.h"
#include "bench/BenchHandQuad.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/playback/VideoPlayback.h"
#include "tools/sample/SampleVideoShaders.h"

namespace bench_video_present
{
const int kWidth = 1280;
const int kHeight = 720;

class PlanarAttributes : public SimpleMediaAttributes
{
public:
    int32_t GetNativeFormat() const override { return 4; }
};

// A three-plane source whose frames the benchmark fills itself; the output only asks for its
// layout and length.
class PlanarMedia : public VideoClipMedia
{
public:
    PlanarAttributes attributes;
    PlanarMedia()
    {
        attributes.SetSize(kWidth, kHeight);
        attributes.SetFrameRate(30.0f);
        attributes.SetFrameCount(2);
    }
    MediaAttributes* GetAttributes() override { return &attributes; }
    void SetAudioTrackEnabled(uint16_t, bool) override {}
    bool ReadFrame(ImageReference&) override { return false; }
    bool TakeAudioSamples(uint16_t, dynamic_array<float>&) override { return false; }
    bool SeekToFrame(uint64_t) override { return true; }
    double GetDuration() override { return 2.0 / 30.0; }
    uint64_t GetFrameCount() override { return 2; }
    int64_t GetFrameFromTime(double time) override { return int64_t(time * 30.0); }
    double GetTimeFromFrame(uint64_t frame) override { return double(frame) / 30.0; }
    core::string GetPath() override { return core::string("bench"); }
    bool Open(const char*, uint64_t, uint64_t, char, const MediaAttributes&) override { return true; }
    void Close() override {}
    bool DecodeFrameRGBA(ImageReference&, VideoFrameInfo*) override { return false; }
    bool DecodeFramePlanar(ImageReference&, ImageReference&, ImageReference&, VideoFrameInfo*) override { return false; }
    bool SkipFrames(uint64_t) override { return true; }
    bool Rewind() override { return true; }
    void Abort() override {}
    bool IsAborted() override { return false; }
    bool IsPlanar() override { return true; }
};

// Paused, so presenting keeps the pool's frames for the next round.
class PausedPlayback : public VideoNativePlayback
{
public:
    bool IsPlaying() override { return false; }
    bool CanSetTime() override { return false; }
    double GetTime() override { return 0.0; }
    bool CanStep() override { return false; }
    bool GetLoop() override { return true; }
    void SetLoop(bool) override {}
    uint32_t GetWidth() override { return kWidth; }
    uint32_t GetHeight() override { return kHeight; }
    float GetFrameRate() override { return 30.0f; }
    float GetDuration() override { return 2.0f / 30.0f; }
    uint64_t GetFrameCount() override { return 2; }
    int32_t GetPixelFormat() override { return 0; }
    int32_t GetStatus() override { return 0; }
    bool IsReady() override { return true; }
    bool UpdateTexture(Texture*, int64_t&) override { return false; }
    bool UpdateTextureAtTime(Texture*, int64_t&, double) override { return false; }
    uint16_t GetAudioTrackCount() override { return 0; }
    core::string GetAudioLanguageCode(uint16_t) override { return core::string(); }
    uint16_t GetAudioChannelCount(uint16_t) override { return 0; }
    bool SupportsDirectAudio() override { return false; }
    float GetDirectAudioVolume(uint16_t) override { return 0.0f; }
    void SetDirectAudioVolume(uint16_t, float) override {}
    bool GetDirectAudioMute(uint16_t) override { return false; }
    void SetDirectAudioMute(uint16_t, bool) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SeekToTime(SeekCallback, void*, double) override {}
    void SeekToFrame(int64_t, SeekCallback, void*) override {}
    void StepForward() override {}
    float GetPlaybackSpeed() override { return 1.0f; }
    void SetPlaybackSpeed(float) override {}
};

struct Scene
{
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    PlanarMedia media;
    PausedPlayback playback;
    VideoMediaMemoryOutput* output = nullptr;
    VideoClipImage* frames[2] = {};
    RenderTexture* target = nullptr;
    benchhand::HandQuad hand;
    GLuint planes[3] = {};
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
        char folder[] = "/tmp/benchvideopresentXXXXXX";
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
        if (shader == nullptr)
        {
            error = "the decode shader cannot be read";
            return;
        }
        if (!shader->IsSupported())
        {
            error = "the decode shader is not supported";
            return;
        }

        int32_t status = -1;
        output = new VideoMediaMemoryOutput(media, true, 2, status, 1.0 / 30.0);
        if (status != 0 || !output->IsYUV() || output->GetPool().GetCount() != 2 ||
            output->ChooseDecodePass() != kVideoDecodeYCbCrToRGB1)
        {
            error = "the memory output has no three-plane pool";
            return;
        }
        uint32_t seed = 12345;
        for (int i = 0; i < 2; ++i)
        {
            VideoClipImage* frame = output->GetPool().ClaimFree();
            for (ImageReference* plane : {static_cast<ImageReference*>(&frame->yImage), static_cast<ImageReference*>(frame->uImage),
                                          static_cast<ImageReference*>(frame->vImage)})
                for (int32_t row = 0; row < plane->GetHeight(); ++row)
                {
                    uint8_t* p = plane->GetRowPtr(row);
                    for (int32_t x = 0; x < plane->GetWidth(); ++x)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        p[x] = uint8_t(seed >> 24);
                    }
                }
            output->GetPool().MarkDecoded(frame, uint64_t(i), double(i) / 30.0);
            frames[i] = frame;
        }
        target = static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        target->Reset();
        target->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        if (!target->Create())
        {
            error = "no render texture";
            return;
        }
        // One present builds the decode material and links its program; the hand path takes
        // that program's shader objects. Then each frame through both paths must give the same
        // picture, and the two frames different ones.
        int64_t index = -1;
        if (!PresentEngine(0, index) || index != 0)
        {
            error = "PresentFrame did not present";
            return;
        }
        if (!BuildHandPath())
            return;
        std::string colours[2][2];
        for (int which = 0; which < 2; ++which)
        {
            PresentEngine(which, index);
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

    bool PresentEngine(int which, int64_t& index)
    {
        return output->PresentFrame(target, frames[which], playback, false, index, 0.0);
    }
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
        if (!hand.Build(*device, kWidth, kHeight, "_ThirdTex", "decode pass's", error))
            return false;
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        const char* const samplers[3] = {"_MainTex", "_SecondTex", "_ThirdTex"};
        const VideoClipImage& f = *frames[0];
        const ImageReference* planeImages[3] = {&f.yImage, f.uImage, f.vImage};
        for (int i = 0; i < 3; ++i)
        {
            gl.glUniform1i(gl.glGetUniformLocation(hand.program, samplers[i]), i);
            // The pass places the chroma by the planes' texel sizes, as the engine sets them.
            hand.SetTexelSize(*device, samplers[i], planeImages[i]->GetWidth(), planeImages[i]->GetHeight());
        }
        gl.glGenTextures(3, planes);
        for (int i = 0; i < 3; ++i)
        {
            gl.glBindTexture(GL_TEXTURE_2D, planes[i]);
            const int w = planeImages[i]->GetWidth(), h = planeImages[i]->GetHeight();
            gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, w, h);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The program reads the plane's alpha channel, as from the engine's Alpha8 textures.
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        }
        ReleaseHandState();
        return true;
    }

    // The state the hand loop keeps across frames; set once per batch, as a renderer would.
    void BindHandState()
    {
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        hand.Bind(*device);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int i = 0; i < 3; ++i)
        {
            gl.glActiveTexture(GLenum(GL_TEXTURE0 + i));
            gl.glBindTexture(GL_TEXTURE_2D, planes[i]);
            gl.glBindSampler(GLuint(i), 0);
        }
    }
    void ReleaseHandState() { benchhand::HandQuad::Release(*device); }
    void PresentHand(int which, bool bindState = true)
    {
        const GLEntryPointsGLES& gl = device->GetApi().gl;
        if (bindState)
            BindHandState();
        const VideoClipImage& f = *frames[which];
        const ImageReference* planeImages[3] = {&f.yImage, f.uImage, f.vImage};
        for (int i = 0; i < 3; ++i)
        {
            gl.glActiveTexture(GLenum(GL_TEXTURE0 + i));
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planeImages[i]->GetWidth(), planeImages[i]->GetHeight(), GL_RED,
                               GL_UNSIGNED_BYTE, planeImages[i]->GetImageData());
        }
        hand.Draw(*device);
    }
    std::string ReadHand() { return hand.Read(*device, kWidth / 3, kHeight / 3); }
};

Scene& Get()
{
    static Scene scene;
    return scene;
}

void PresentFrameThroughTheMemoryOutput(benchmark::State& state)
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
        int64_t index = -1;
        s.PresentEngine(which, index);
        s.device->FinishRendering();
        benchmark::DoNotOptimize(index);
        which ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PresentFrameThroughTheMemoryOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

void ThreeSubImageUploadsAndOneDraw(benchmark::State& state)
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
BENCHMARK(ThreeSubImageUploadsAndOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace bench_video_present

BENCHMARK_MAIN();
