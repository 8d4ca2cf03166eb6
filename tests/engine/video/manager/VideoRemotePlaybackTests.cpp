// Remote clips: a URL served by the loopback server opens on the video open queue (open job,
// then its finishing step) and its frames decode with their colours; a playback destroyed before its
// open finished is destroyed by the finishing job.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "tools/sample/SampleWebmClips.h"
#include "tests/support/TestHttpServer.h"

namespace videoremotetests
{
int32_t NoThreads()
{
    return 0;
}
void NoStart(const char*) {}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &NoStart, &NoStop};

class VideoRemoteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
    }
    static void TearDownTestSuite()
    {
        GetQuarnWebRequestManager().Cleanup();
        DestroyJobSystem();
    }
    void SetUp() override { SetVideoPlatform(&kNoThreads); }
    void TearDown() override { SetVideoPlatform(nullptr); }
};

// The background jobs are waited for by their result, bounded (they run on the worker).
template <typename F>
bool WaitFor(F done)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (done())
            return true;
        usleep(1000);
    }
    return done();
}

TEST_F(VideoRemoteTest, AURLFromTheLoopbackServerPlaysItsFrames)
{
    const std::vector<uint8_t> bars = webmtest::MakeNamedClip("bars");
    testsupport::TestHttpServer server([&bars](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        if (request.target == "/clips/bars.webm")
            response.body.assign(bars.begin(), bars.end());
        else
        {
            response.status = 404;
            response.reason = "Not Found";
        }
        return response;
    });
    const std::string url = server.Url("/clips/bars.webm");
    VideoClipPlayback* p = static_cast<VideoClipPlayback*>(
        VideoPlaybackMgr::CreatePlaybackForUrl(url.c_str(), false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitFor([p] { return p->IsPrepared() || p->GetStatus() != 0; }));
    ASSERT_EQ(p->GetStatus(), 0);
    EXPECT_EQ(p->GetFrameCount(), 90u);
    EXPECT_EQ(p->GetWidth(), 160u);
    VideoDecodeThread thread(VideoPlaybackMgr::Get());
    p->PlayWithClock();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(VideoPlaybackMgr::Get()->RunDecodePass(&thread));
    VideoClipImage* first = static_cast<VideoMediaMemoryOutput*>(p->GetOutput())->GetPool().FirstDecoded();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->frameIndex, 0u);
    const uint8_t* px = first->yImage.GetRowPtr(48) + 4 * 80;
    const webmtest::Rgb want = webmtest::FrameColour(0);
    EXPECT_NEAR(px[0], want.r, 12);
    EXPECT_NEAR(px[1], want.g, 12);
    EXPECT_NEAR(px[2], want.b, 12);
    VideoPlaybackMgr::DestroyPlayback(p);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);

    // A missing URL never becomes ready: its status turns to 2.
    VideoClipPlayback* missing = static_cast<VideoClipPlayback*>(VideoPlaybackMgr::CreatePlaybackForUrl(
        server.Url("/clips/none.webm").c_str(), false, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(missing, nullptr);
    ASSERT_TRUE(WaitFor([missing] { return missing->GetStatus() != 0; }));
    EXPECT_EQ(missing->GetStatus(), 2);
    EXPECT_FALSE(missing->IsReady());
    // Its open is over, so it can be destroyed (a playback whose open failed is not left behind).
    EXPECT_TRUE(missing->CanDestroy());
    VideoPlaybackMgr::DestroyPlayback(missing);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
}

TEST_F(VideoRemoteTest, APlaybackDestroyedBeforeItsOpenFinishedGoesWithTheFinishingJob)
{
    const std::vector<uint8_t> bars = webmtest::MakeNamedClip("bars");
    testsupport::TestHttpServer server([&bars](const testsupport::TestHttpRequest&) {
        testsupport::TestHttpResponse response;
        response.body.assign(bars.begin(), bars.end());
        return response;
    });
    VideoPlayback* p = VideoPlaybackMgr::CreatePlaybackForUrl(server.Url("/a.webm").c_str(), false, nullptr, nullptr,
                                                             nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    // Either the open is still running (the destruction waits for the finishing job) or it has
    // finished (destroyed at once): both end with no manager.
    VideoPlaybackMgr::DestroyPlayback(p);
    EXPECT_TRUE(WaitFor([] { return VideoPlaybackMgr::Get() == nullptr; }));
}
} // namespace videoremotetests
