// An engine clip playback on the headless OpenGL ES device: with GPU conversion allowed its
// memory output decodes YUV planes, and each update on a stepped clock draws the frame due through
// the sample's "Hidden/VideoDecode" into a render texture, read back against the frame's colour.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/playback/VideoPresentationClock.h"
#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"
#include "tools/sample/SampleWebmClips.h"

namespace videoclipdrawtests
{
double gNow = 0.0;
double Now()
{
    return gNow;
}
int32_t NoThreads()
{
    return 0;
}
void NoStart(const char*) {}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &NoStart, &NoStop};

class VideoClipPlaybackDraw : public videodecodeglesdraw_tests::VideoDecodeGLESDraw
{
};

TEST_F(VideoClipPlaybackDraw, TheFrameDueIsDrawnIntoTheRenderTexture)
{
    char pattern[] = "/tmp/videoclipdrawXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/bars.webm";
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeNamedClip("bars")));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&Now);
    gNow = 0.0;
    RenderTexture* picture = MakeTarget(160, 96);

    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, true, false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr) << console.Text();
    ASSERT_EQ(p->GetStatus(), 0);
    VideoMediaMemoryOutput* output = static_cast<VideoMediaMemoryOutput*>(p->GetOutput());
    EXPECT_TRUE(output->IsYUV());
    p->PlayWithClock();
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    // One update a frame, as the player makes them.
    for (int frame = 0; frame < 48; ++frame)
    {
        gNow = (frame + 0.5) / 30.0;
        for (int i = 0; i < 40 && VideoPlaybackMgr::Get()->RunDecodePass(&thread); ++i)
        {
        }
        int64_t index = -1;
        ASSERT_TRUE(p->UpdateTexture(picture, index)) << frame;
        EXPECT_EQ(index, frame);
        const std::vector<int> px = PixelOf(picture, 80, 48);
        const webmtest::Rgb want = webmtest::FrameColour(uint64_t(frame));
        EXPECT_NEAR(px[0], want.r, 12) << frame;
        EXPECT_NEAR(px[1], want.g, 12) << frame;
        EXPECT_NEAR(px[2], want.b, 12) << frame;
    }
    VideoPlaybackMgr::DestroyPlayback(p);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    unlink(path.c_str());
    rmdir(dir);
}

// The planar decode fails at the source's end. A clip that is not looped, shown to its last
// frame: one pass finds the end and the playback has no work until the next wake (a seek here),
// where it used to be picked and fail again on every pass of its decode thread.
TEST_F(VideoClipPlaybackDraw, AtTheClipsEndDecodingStopsUntilTheNextCauseOfWork)
{
    char pattern[] = "/tmp/videoclipdrawXXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/short.webm";
    webmtest::ClipOptions shortClip;
    shortClip.frames = 20;
    ASSERT_TRUE(webmtest::WriteFile(path, webmtest::MakeClip(shortClip)));
    SetVideoPlatform(&kNoThreads);
    SetVideoRealtimeFunction(&Now);
    gNow = 0.0;
    RenderTexture* picture = MakeTarget(160, 96);
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForClip(
        path.c_str(), path.c_str(), 0, 0, 4, true, false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr) << console.Text();
    ASSERT_TRUE(static_cast<VideoMediaMemoryOutput*>(p->GetOutput())->IsYUV());
    p->PlayWithClock();
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    const auto passesUntilIdle = [&] {
        int passes = 0;
        while (passes < 100 && m->RunDecodePass(&thread))
            ++passes;
        return passes;
    };
    for (int frame = 0; frame < 20; ++frame)
    {
        gNow = (frame + 0.5) / 30.0;
        passesUntilIdle();
        int64_t index = -1;
        ASSERT_TRUE(p->UpdateTexture(picture, index)) << frame;
        EXPECT_EQ(index, frame);
    }
    // Every frame shown, the pool empty, the source at its end.
    EXPECT_EQ(p->GetOutput()->GetReadyFrameCount(), 0u);
    EXPECT_LE(passesUntilIdle(), 1);
    EXPECT_EQ(passesUntilIdle(), 0);
    p->SeekToFrame(0, nullptr, nullptr);
    passesUntilIdle();
    EXPECT_EQ(p->GetOutput()->GetReadyFrameCount(), 16u);
    VideoPlaybackMgr::DestroyPlayback(p);
    SetVideoRealtimeFunction(nullptr);
    SetVideoPlatform(nullptr);
    unlink(path.c_str());
    rmdir(dir);
}
} // namespace videoclipdrawtests
