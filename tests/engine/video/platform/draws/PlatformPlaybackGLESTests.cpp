// The platform-player back end on the headless OpenGL ES device (surfaceless Mesa) with the
// sample's decode shader: the pixel-buffer blitter's intermediate texture, flip passes, size
// refusal and API switch, and playbacks of an MP4 clip (a file, a region of a file) whose frames
// read back as the colour of the frame due. The player runs on a virtual clock; the test's
// thread is the main thread and turns the main queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/files/FileSystem.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/AVFoundationVideoPlayback.h"
#include "engine/video/platform/CVMetalTextureCache.h"
#include "engine/video/platform/PixelBufferBlitter.h"
#include "engine/video/platform/PlayerPriv.h"
#include "platform/metal/MtlDevice.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/TextureCache.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/video/platform/PoolTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"
#include "tools/sample/SampleMovieWriter.h"

namespace platformplaybackgles_tests
{
using videodecodeglesdraw_tests::kSize;

// A BGRA buffer whose pixel at (x, y) (row 0 the top of the picture) is fill's colour.
template <typename F>
pal::CVPixelBufferRef MakeBuffer(int width, int height, F fill)
{
    pal::CVPixelBufferRef buffer = pal::CVPixelBufferCreateBGRA(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::vector<int> c = fill(x, y);
            uint8_t* p = buffer->baseAddress() + size_t(y) * size_t(buffer->bytesPerRow) + size_t(x) * 4;
            p[0] = uint8_t(c[2]);
            p[1] = uint8_t(c[1]);
            p[2] = uint8_t(c[0]);
            p[3] = uint8_t(c[3]);
        }
    return buffer;
}

mtl::Device* g_MetalDevice = nullptr;
mtl::Device* ProvideMetalDevice()
{
    return g_MetalDevice;
}

class PixelBufferBlitterGLES : public videodecodeglesdraw_tests::VideoDecodeGLESDraw
{
};

TEST_F(PixelBufferBlitterGLES, TheFirstFrameMakesTheIntermediateTextureLaterFramesReuseItAndOtherSizesAreRefused)
{
    PixelBufferBlitter blitter;
    ASSERT_NE(blitter.GetTextureCache(), nullptr);
    EXPECT_FALSE(blitter.GetTextureCache()->IsMetal());
    EXPECT_FALSE(blitter.GetTextureCache()->IsUpright());
    EXPECT_EQ(blitter.GetTexture(), nullptr);
    // Top half of the picture red, bottom half blue: drawn upright, the target's bottom is blue.
    auto first = MakeBuffer(kSize, kSize, [](int, int y) { return y < kSize / 2 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 255, 255}; });
    ASSERT_TRUE(blitter.Blit(first, target, false)) << console.Text();
    Texture2D* texture = blitter.GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_EQ(texture->GetDataWidth(), kSize);
    EXPECT_EQ(texture->GetDataHeight(), kSize);
    EXPECT_EQ(texture->GetHideFlags(), 61u);
    EXPECT_EQ(texture->GetFilterMode(), 0);
    EXPECT_EQ(texture->GetWrapModeU(), 1);
    Expect(PixelOf(4, 1), {0, 0, 255, 255}, 4, "bottom of the first frame");
    Expect(PixelOf(4, 6), {255, 0, 0, 255}, 4, "top of the first frame");

    auto second = MakeBuffer(kSize, kSize, [](int x, int) { return x < kSize / 2 ? std::vector<int>{0, 255, 0, 255} : std::vector<int>{255, 255, 0, 255}; });
    ASSERT_TRUE(blitter.Blit(second, target, false));
    EXPECT_EQ(blitter.GetTexture(), texture);
    Expect(PixelOf(1, 4), {0, 255, 0, 255}, 4, "left of the second frame");
    Expect(PixelOf(6, 4), {255, 255, 0, 255}, 4, "right of the second frame");

    // Another size: refused, nothing drawn, the texture and its size kept.
    auto wide = MakeBuffer(2 * kSize, kSize, [](int, int) { return std::vector<int>{255, 255, 255, 255}; });
    EXPECT_FALSE(blitter.Blit(wide, target, false));
    EXPECT_EQ(blitter.GetTexture(), texture);
    EXPECT_EQ(texture->GetDataWidth(), kSize);
    Expect(PixelOf(1, 4), {0, 255, 0, 255}, 4, "after the refused frame");
    // And the next frame of the right size shows again.
    ASSERT_TRUE(blitter.Blit(first, target, false));
    Expect(PixelOf(4, 1), {0, 0, 255, 255}, 4, "after a refusal");
    blitter.Release();
    EXPECT_EQ(blitter.GetTexture(), nullptr);
    EXPECT_EQ(blitter.GetTextureCache(), nullptr);
}

TEST_F(PixelBufferBlitterGLES, SplitAlphaTakesTheAlphaFromTheRightHalf)
{
    PixelBufferBlitter blitter;
    // Left half the colour, right half grey 100: the alpha picture.
    auto picture = MakeBuffer(2 * kSize, kSize, [](int x, int) { return x < kSize ? std::vector<int>{10, 200, 30, 255} : std::vector<int>{100, 100, 100, 255}; });
    ASSERT_TRUE(blitter.Blit(picture, target, true)) << console.Text();
    Expect(PixelOf(1, 4), {10, 200, 30, 100}, 4, "split, left");
    Expect(PixelOf(6, 4), {10, 200, 30, 100}, 4, "split, right");
    ASSERT_TRUE(blitter.Blit(picture, target, false));
    Expect(PixelOf(1, 4), {10, 200, 30, 255}, 4, "whole, left");
    Expect(PixelOf(6, 4), {100, 100, 100, 255}, 4, "whole, right");
}

TEST_F(PixelBufferBlitterGLES, TheMetalCacheIsBuiltForTheMetalRendererAndASwitchBackRebuildsBoth)
{
    mtl::DeviceProfile profile;
    g_MetalDevice = mtl::Device::Create(profile);
    videometal::SetMetalDeviceProvider(&ProvideMetalDevice);
    const int32_t renderer = device->GetRenderer();
    device->SetRenderer(kGfxRendererMetal);
    {
        PixelBufferBlitter blitter;
        ASSERT_NE(blitter.GetTextureCache(), nullptr);
        EXPECT_TRUE(blitter.GetTextureCache()->IsMetal());
        EXPECT_FALSE(blitter.GetTextureCache()->IsUpright());
        auto picture = MakeBuffer(4, 2, [](int x, int y) { return std::vector<int>{x * 60, y * 100, 7, 255}; });
        mtl::Texture* made = reinterpret_cast<mtl::Texture*>(blitter.GetTextureCache()->CreateTexture(picture, 4, 2));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->pixelFormat(), mtl::PixelFormatBGRA8Unorm);
        std::vector<uint8_t> bytes(4 * 2 * 4);
        made->getBytes(bytes.data(), 16, mtl::MakeRegion(0, 0, 0, 4, 2, 1), 0);
        EXPECT_EQ(0, std::memcmp(bytes.data(), picture->baseAddress(), bytes.size()));
        EXPECT_EQ(blitter.GetTextureCache()->CreateTexture(picture, 8, 2), 0) << "not the buffer's size";

        // Back on OpenGL ES: the next blit makes the OpenGL ES cache and a texture and draws.
        device->SetRenderer(renderer);
        auto frame = MakeBuffer(kSize, kSize, [](int, int) { return std::vector<int>{200, 20, 90, 255}; });
        ASSERT_TRUE(blitter.Blit(frame, target, false));
        EXPECT_FALSE(blitter.GetTextureCache()->IsMetal());
        ASSERT_NE(blitter.GetTexture(), nullptr);
        Expect(PixelOf(4, 4), {200, 20, 90, 255}, 4, "after the switch");
    }
    device->SetRenderer(renderer);
    // Without a Metal device the Metal cache yields nothing.
    videometal::SetMetalDeviceProvider(nullptr);
    device->SetRenderer(kGfxRendererMetal);
    {
        PixelBufferBlitter blitter;
        auto picture = MakeBuffer(4, 2, [](int, int) { return std::vector<int>{1, 2, 3, 255}; });
        EXPECT_EQ(blitter.GetTextureCache()->CreateTexture(picture, 4, 2), 0);
        EXPECT_FALSE(blitter.UpdateTexture(picture));
    }
    device->SetRenderer(renderer);
    g_MetalDevice->release();
    g_MetalDevice = nullptr;
}

TEST_F(PixelBufferBlitterGLES, ACacheMadeWithoutAContextYieldsNoFrames)
{
    headlessgles::MakeCurrent(nullptr);
    PixelBufferBlitter blitter;
    headlessgles::MakeCurrent(headlessgles::GetMasterContext());
    auto picture = MakeBuffer(kSize, kSize, [](int, int) { return std::vector<int>{1, 2, 3, 255}; });
    EXPECT_FALSE(blitter.Blit(picture, target, false));
    EXPECT_FALSE(blitter.Blit(picture, target, false));
}

// ---- playbacks --------------------------------------------------------------------------

struct Heard
{
    int ready = 0, errors = 0, ends = 0, seeks = 0;
};
void OnReady(void* target)
{
    ++static_cast<Heard*>(target)->ready;
}
void OnError(void* target)
{
    ++static_cast<Heard*>(target)->errors;
}
void OnEnd(void* target)
{
    ++static_cast<Heard*>(target)->ends;
}
void OnSeek(void* target)
{
    ++static_cast<Heard*>(target)->seeks;
}

class PlatformPlaybackGLES : public videodecodeglesdraw_tests::VideoDecodeGLESDraw
{
protected:
    void SetUp() override
    {
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        pal::MarkCurrentThreadAsMain();
        pal::SetMainDispatchQueue(&mainLoop);
        pal::AVPlayer::SetClockForTesting(&clock);
        SetVideoNativePlaybackFactory(&GetAVFoundationPlaybackFactory());
        char pattern[] = "/tmp/platformplaybackXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        movie = samplemovie::MakeMovie(samplemovie::MovieOptions());
        ASSERT_FALSE(movie.empty());
        path = root + "/bars.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(path, movie));
        std::vector<uint8_t> region(4096, 0x42);
        region.insert(region.end(), movie.begin(), movie.end());
        region.insert(region.end(), 64, 0x42);
        regionPath = root + "/region.resource";
        ASSERT_TRUE(samplemovie::WriteMovieFile(regionPath, region));
    }
    void TearDown() override
    {
        for (VideoPlayback* p : playbacks)
            VideoPlaybackMgr::DestroyPlayback(p);
        playbacks.clear();
        mainLoop.RunOneTurn();
        SetVideoNativePlaybackFactory(nullptr);
        pal::AVPlayer::SetClockForTesting(nullptr);
        pal::SetMainDispatchQueue(nullptr);
        videoplatformtest::DrainVideoReadBufferPool();
        if (!root.empty())
        {
            unlink(path.c_str());
            unlink(regionPath.c_str());
            rmdir(root.c_str());
        }
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::TearDown();
    }
    template <typename F>
    void TurnUntil(F done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
            mainLoop.WaitAndRunOneTurn(0.5);
    }
    AVFoundationVideoPlayback* Open(bool region, bool splitAlpha)
    {
        VideoPlayback* p = region ? VideoPlaybackMgr::CreatePlaybackForClip(regionPath.c_str(), "", 4096, movie.size(), 0,
                                                                            true, splitAlpha, &OnError, &OnReady, &OnEnd, &heard)
                                  : VideoPlaybackMgr::CreatePlaybackForClip(path.c_str(), "", 0, 0, 0, true, splitAlpha,
                                                                            &OnError, &OnReady, &OnEnd, &heard);
        if (p == nullptr)
            return nullptr;
        playbacks.push_back(p);
        return dynamic_cast<AVFoundationVideoPlayback*>(p);
    }
    bool WaitReady(AVFoundationVideoPlayback* p)
    {
        TurnUntil([&] { return p->IsReady() || heard.errors > 0 || p->GetStatus() != 0; });
        return p->IsReady();
    }
    // The target's centre against the clip's colour of the frame.
    void ExpectFrame(uint64_t frame, int alpha, const std::string& where)
    {
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(frame);
        const std::vector<int> got = PixelOf(kSize / 2, kSize / 2);
        EXPECT_NEAR(got[0], want.r, 12) << where;
        EXPECT_NEAR(got[1], want.g, 12) << where;
        EXPECT_NEAR(got[2], want.b, 12) << where;
        EXPECT_NEAR(got[3], alpha < 0 ? want.r : alpha, 12) << where;
    }

    pal::RunLoop mainLoop;
    pal::VirtualClock clock{10.0};
    std::string root, path, regionPath;
    std::vector<uint8_t> movie;
    Heard heard;
    std::vector<VideoPlayback*> playbacks;
};

TEST_F(PlatformPlaybackGLES, ARegionPlaysAndEachUpdatePresentsTheFrameDue)
{
    AVFoundationVideoPlayback* p = Open(true, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetStatus(), 0);
    EXPECT_TRUE(p->GetPlayerPriv()->openedFromFileRegion);
    EXPECT_EQ(p->GetPlayerPriv()->playback, p);
    // Before readiness: no frame, no texture touched; tracks unknown: time and count 0.
    int64_t index = -7;
    EXPECT_FALSE(p->UpdateTexture(target, index));
    EXPECT_EQ(index, -7);
    EXPECT_EQ(p->GetPlayerPriv()->blitter.GetTexture(), nullptr);
    EXPECT_EQ(p->GetTime(), 0.0);
    EXPECT_EQ(p->GetFrameCount(), 0u);
    ASSERT_TRUE(WaitReady(p));
    EXPECT_EQ(heard.ready, 1);
    EXPECT_EQ(p->GetWidth(), 160u);
    EXPECT_EQ(p->GetHeight(), 96u);
    EXPECT_NEAR(p->GetFrameRate(), 30.0f, 0.01f);
    EXPECT_NEAR(p->GetDuration(), 3.0f, 0.05f);
    EXPECT_EQ(p->GetFrameCount(), uint64_t(p->GetDuration() * p->GetFrameRate()));
    EXPECT_EQ(p->GetPixelFormat(), 0);
    EXPECT_TRUE(p->CanSetTime());
    EXPECT_FALSE(p->CanStep());
    EXPECT_TRUE(p->SupportsDirectAudio());
    EXPECT_EQ(p->GetPresentationClock(), static_cast<VideoPresentationClock*>(p));

    p->Play();
    TurnUntil([&] { return p->IsPlaying(); });
    ASSERT_TRUE(p->IsPlaying());
    int shown = 0;
    // Mid-frame times, five frames apart: the clip's timestamps sit a few milliseconds before
    // the nominal frame times, so the checks keep clear of the frame boundaries.
    clock.Advance(0.5 / 30.0);
    for (int step = 0; step < 12; ++step)
    {
        clock.Advance(5.0 / 30.0);
        mainLoop.RunOneTurn();
        index = -1;
        bool got = false;
        // The decode thread runs a few frames ahead; the frame due may still be on its way.
        for (int tries = 0; tries < 200 && !(got = p->UpdateTexture(target, index)); ++tries)
            mainLoop.WaitAndRunOneTurn(0.01);
        ASSERT_TRUE(got) << "step " << step;
        ASSERT_GE(index, 0);
        EXPECT_EQ(index, int64_t(5 * step + 5)) << step;
        ExpectFrame(uint64_t(index), 255, "step " + std::to_string(step));
        ++shown;
        // The same clip time again has nothing new.
        EXPECT_FALSE(p->UpdateTexture(target, index));
    }
    EXPECT_EQ(shown, 12);
    EXPECT_EQ(heard.errors, 0);
}

TEST_F(PlatformPlaybackGLES, TheFrameIndexIsTheShownFramesAtItsNominalTime)
{
    AVFoundationVideoPlayback* p = Open(true, false);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitReady(p));
    // Frame k asked for at its nominal time k/30: the frame's time held in nanoseconds lies
    // just below k/30 for a third of the frames, so truncating it reported frame k-1. The index
    // is that of the frame shown.
    for (int k : {3, 10, 29, 47})
    {
        int64_t index = -1;
        const double at = double(k) / 30.0;
        ASSERT_TRUE(p->UpdateTextureAtTime(target, index, at)) << k;
        ExpectFrame(uint64_t(k), 255, "frame " + std::to_string(k));
        EXPECT_EQ(index, int64_t(k));
    }
    // Later in the clip the composition's pace (a hair faster than the clip's clock) moves the
    // frame shown ahead of the time asked for: the index still names the frame shown.
    for (double frames : {60.5, 71.5, 81.5})
    {
        int64_t index = -1;
        ASSERT_TRUE(p->UpdateTextureAtTime(target, index, frames / 30.0)) << frames;
        ExpectFrame(uint64_t(index), 255, "frame shown at " + std::to_string(frames));
    }
}

TEST_F(PlatformPlaybackGLES, SplitAlphaIsHonouredOnlyForRegions)
{
    AVFoundationVideoPlayback* byPath = Open(false, true);
    AVFoundationVideoPlayback* byRegion = Open(true, true);
    ASSERT_TRUE(byPath && byRegion);
    ASSERT_TRUE(WaitReady(byPath));
    ASSERT_TRUE(WaitReady(byRegion));
    EXPECT_EQ(byPath->GetPixelFormat(), 1);
    EXPECT_FALSE(byPath->GetPlayerPriv()->openedFromFileRegion);
    int64_t index = -1;
    // Frame 2 is (50, 60, 220): its alpha half's red reads 50 as alpha.
    ASSERT_TRUE(byPath->UpdateTextureAtTime(target, index, 2.5 / 30.0));
    EXPECT_EQ(index, 2);
    ExpectFrame(2, 255, "opened by path");
    ASSERT_TRUE(byRegion->UpdateTextureAtTime(target, index, 2.5 / 30.0));
    EXPECT_EQ(index, 2);
    ExpectFrame(2, -1, "opened as a region");
}

TEST_F(PlatformPlaybackGLES, SeeksByTimeAndFrameAndTheClipTimeStopsShortOfTheEnd)
{
    AVFoundationVideoPlayback* p = Open(false, false);
    ASSERT_NE(p, nullptr);
    // Before the frame rate is known a seek by frame goes to the start (no division by zero).
    p->SeekToFrame(48, &OnSeek, &heard);
    const pal::CMTime pending = p->GetPlayerPriv()->loader->GetPendingSeekTime();
    ASSERT_TRUE(pal::CMTIME_IS_VALID(pending));
    EXPECT_EQ(pal::CMTimeGetSeconds(pending), 0.0);
    ASSERT_TRUE(WaitReady(p));

    p->SeekToFrame(45, &OnSeek, &heard);
    TurnUntil([&] { return heard.seeks > 0; });
    EXPECT_EQ(heard.seeks, 1);
    EXPECT_NEAR(p->GetTime(), 1.5, 1e-3);
    int64_t index = -1;
    ASSERT_TRUE(p->UpdateTexture(target, index));
    EXPECT_EQ(index, 45);
    ExpectFrame(45, 255, "after the seek by frame");

    // Past the end, not looping: at most the duration less the double epsilon.
    const double d = double(p->GetPlayerPriv()->loader->GetDuration());
    p->SeekToTime(&OnSeek, &heard, d + 1.0);
    TurnUntil([&] { return heard.seeks > 1; });
    EXPECT_EQ(p->GetTime(), d - DBL_EPSILON);
    // Looping: the time wraps.
    p->SetLoop(true);
    EXPECT_TRUE(p->GetLoop());
    const double t = pal::CMTimeGetSeconds(p->GetPlayerPriv()->loader->GetCurrentTime());
    EXPECT_NEAR(p->GetTime(), std::fmod(t, d), 1e-9);
}

TEST_F(PlatformPlaybackGLES, AMissingFileFailsAndTheManagerRefusesIt)
{
    const std::string missing = root + "/missing.mp4";
    VideoPlayback* p = VideoPlaybackMgr::CreatePlaybackForClip(missing.c_str(), "", 0, 0, 0, true, false, &OnError,
                                                               &OnReady, &OnEnd, &heard);
    // The open itself succeeds; the load fails later with status 2 and the error callback.
    ASSERT_NE(p, nullptr);
    playbacks.push_back(p);
    TurnUntil([&] { return heard.errors > 0; });
    EXPECT_EQ(heard.errors, 1);
    EXPECT_EQ(p->GetStatus(), 2);
    EXPECT_FALSE(p->IsReady());
    // Native playback not allowed for type 0: the engine back end has no source for an mp4.
    EXPECT_EQ(VideoPlaybackMgr::CreatePlaybackForClip(path.c_str(), "", 0, 0, 0, false, false, nullptr, nullptr,
                                                      nullptr, nullptr),
              nullptr);
}
// A URL of the loopback server: the manager's URL entry takes the platform player, which fetches
// byte ranges; the frames are those of the file.
TEST_F(PlatformPlaybackGLES, ARemoteURLPlaysThroughThePlatformPlayer)
{
    std::atomic<int> ranges{0};
    const std::vector<uint8_t>& bytes = movie;
    testsupport::TestHttpServer server(
        [&](const testsupport::TestHttpRequest& request)
        {
            testsupport::TestHttpResponse response;
            long long first = 0, last = -1;
            if (request.target != "/bars.mp4" ||
                std::sscanf(request.Header("Range").c_str(), "bytes=%lld-%lld", &first, &last) != 2 || first < 0 ||
                first >= (long long)bytes.size())
            {
                response.status = 416;
                response.reason = "Range Not Satisfiable";
                return response;
            }
            last = std::min<long long>(last, (long long)bytes.size() - 1);
            ++ranges;
            response.status = 206;
            response.reason = "Partial Content";
            response.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                             std::to_string(last) + "/" + std::to_string(bytes.size())});
            response.body.assign(bytes.begin() + first, bytes.begin() + last + 1);
            return response;
        });
    VideoPlayback* remote = VideoPlaybackMgr::CreatePlaybackForUrl(server.Url("/bars.mp4").c_str(), true, &OnError,
                                                                   &OnReady, &OnEnd, &heard);
    ASSERT_NE(remote, nullptr);
    playbacks.push_back(remote);
    auto* p = dynamic_cast<AVFoundationVideoPlayback*>(remote);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->GetPlayerPriv()->openedFromFileRegion);
    ASSERT_TRUE(WaitReady(p)) << heard.errors;
    int64_t index = -1;
    ASSERT_TRUE(p->UpdateTextureAtTime(target, index, 20.5 / 30.0));
    EXPECT_EQ(index, 20);
    ExpectFrame(20, 255, "remote");
    EXPECT_GT(ranges.load(), 0);
}
} // namespace platformplaybackgles_tests
