// A VP8 clip of an odd size through the memory output's three planes and the sample's
// "Hidden/VideoDecode" on the headless OpenGL ES device, read back against libvpx's own picture
// converted pixel by pixel; the even size is the control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/video/playback/MediaAttributes.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "engine/files/FileSystem.h"
#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"
#include "tools/sample/SampleWebmClips.h"

namespace videodecodeglesdraw_tests
{
// A playing playback with no audio and no clock of its own: what the output asks while it
// decodes and presents.
class PlayingPlayback : public VideoPlayback
{
public:
    VideoClipPresentationClock clock;
    bool IsPlaying() override { return true; }
    bool CanSetTime() override { return false; }
    double GetTime() override { return 0.0; }
    bool CanStep() override { return false; }
    bool GetLoop() override { return false; }
    void SetLoop(bool) override {}
    uint32_t GetWidth() override { return 0; }
    uint32_t GetHeight() override { return 0; }
    float GetFrameRate() override { return 30.0f; }
    float GetDuration() override { return 1.0f; }
    uint64_t GetFrameCount() override { return 30; }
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
    VideoPresentationClock* GetPresentationClock() override { return &clock; }
};

TEST_F(VideoDecodeGLESDraw, AnOddSizedClipsFirstFrameMatchesTheReferenceOnTheGPUPath)
{
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    char pattern[] = "/tmp/videooddXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const int sizes[][2] = {{161, 89}, {160, 96}, {33, 17}};
    for (const auto& size : sizes)
    {
        const int w = size[0], h = size[1];
        const std::string where = std::to_string(w) + "x" + std::to_string(h);
        webmtest::ClipOptions options;
        options.width = w;
        options.height = h;
        options.frames = 2;
        options.checker = true;
        std::vector<std::vector<uint8_t>> frames;
        const std::string path = std::string(dir) + "/checker" + where + ".webm";
        ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(options, &frames)));
        int rw = 0, rh = 0;
        std::vector<uint8_t> want;
        ASSERT_TRUE(webmtest::ReferenceRGBA(frames[0], rw, rh, want));

        VP8VideoMedia media;
        ASSERT_TRUE(media.Open(path.c_str(), 'r', SimpleMediaAttributes())) << where;
        int32_t status = -1;
        VideoMediaMemoryOutput output(media, true, 2, status, 1.0 / 30.0);
        ASSERT_EQ(status, 0) << console.Text();
        ASSERT_TRUE(output.IsYUV());
        ASSERT_TRUE(output.HasThreePlanes());
        PlayingPlayback playback;
        int64_t index = -1;
        ASSERT_TRUE(output.DecodeNext(playback, index));
        void* frame = nullptr;
        ASSERT_TRUE(output.SelectFrame(playback, frame, 0.001)) << where;
        RenderTexture* picture = MakeTarget(w, h);
        int64_t shown = -1;
        ASSERT_TRUE(output.PresentFrame(picture, frame, playback, false, shown, 0.0));
        EXPECT_EQ(shown, 0);

        RenderTexture::SetActive(picture);
        std::vector<uint8_t> got(size_t(w) * size_t(h) * 4, 0xCD);
        ASSERT_TRUE(device->CaptureScreenshot(0, 0, w, h, got.data()));
        // The shader works in floats: a step of one either way is allowed.
        int off = 0, worst = 0, worstX = -1, worstY = -1;
        double squares = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c);
                    const int d = std::abs(int(got[at]) - int(want[at]));
                    squares += double(d) * double(d);
                    if (d > 1)
                        ++off;
                    if (d > worst)
                    {
                        worst = d;
                        worstX = x;
                        worstY = y;
                    }
                }
        const double mse = squares / double(w * h * 3);
        const double psnr = mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
        EXPECT_EQ(off, 0) << where << ": worst " << worst << " at x " << worstX << ", row " << worstY << " from the bottom; "
                          << psnr << " dB";
        RenderTexture::SetActive(nullptr);
        media.Close();
    }
    const std::string command = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
} // namespace videodecodeglesdraw_tests
