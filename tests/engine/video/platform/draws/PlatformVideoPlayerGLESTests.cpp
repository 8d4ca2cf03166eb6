// A video player whose clip is of the platform's container type (format 0): the manager's native
// factory gives it the platform player, and the frames it draws into a render texture are the
// movie's (the sample's "samplemovie.mp4", made by the same writer). The player runs on a virtual
// clock; the test's thread is the main thread and turns the main queue.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/platform/AVFoundationVideoPlayback.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/testing/VirtualClock.h"
#include "tests/engine/video/platform/PoolTestSupport.h"
#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"
#include "tools/sample/SampleMovieWriter.h"

namespace platformvideoplayer_tests
{
// The graphics environment registers the declared classes without the video module's factories.
void SetVideoFactories()
{
    RegisterVideoClasses();
    RegisterMeshRendererClasses();
    for (Type* type : {&TypeStorage::VideoClip, &TypeStorage::VideoPlayer, &TypeStorage::MeshRenderer})
        if (type->factory == nullptr)
        {
            const ClassImplementation* impl = GetClassImplementation(*type);
            if (impl == nullptr)
                continue;
            type->factory = impl->factory;
            type->size = impl->size;
        }
}

std::vector<int64_t> gFrames;
void Probe(VideoPlayer&, int32_t kind, const char*, double, int64_t index)
{
    if (kind == VideoPlayer::kFrameReady)
        gFrames.push_back(index);
}

class PlatformVideoPlayer : public videodecodeglesdraw_tests::VideoDecodeGLESDraw
{
protected:
    void SetUp() override
    {
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        SetVideoFactories();
        if (GetVideoManager() == nullptr)
            CreateVideoManager();
        pal::MarkCurrentThreadAsMain();
        pal::SetMainDispatchQueue(&mainLoop);
        pal::AVPlayer::SetClockForTesting(&clock);
        SetVideoNativePlaybackFactory(&GetAVFoundationPlaybackFactory());
        gFrames.clear();
        SetVideoPlayerEventProbe(&Probe);
        char pattern[] = "/tmp/platformplayerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        moviePath = root + "/samplemovie.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(moviePath, samplemovie::MakeMovie(samplemovie::MovieOptions())));
    }
    void TearDown() override
    {
        for (size_t i = objects.size(); i > 0; --i)
            if (Object* o = FindObjectInInstanceIDMap(objects[i - 1]))
                DestroyObjectImmediate(o, true);
        objects.clear();
        EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr) << "a player left its playback behind";
        mainLoop.RunOneTurn();
        SetVideoPlayerEventProbe(nullptr);
        SetVideoNativePlaybackFactory(nullptr);
        pal::AVPlayer::SetClockForTesting(nullptr);
        pal::SetMainDispatchQueue(nullptr);
        videoplatformtest::DrainVideoReadBufferPool();
        if (!root.empty())
        {
            unlink(moviePath.c_str());
            rmdir(root.c_str());
        }
        videodecodeglesdraw_tests::VideoDecodeGLESDraw::TearDown();
    }
    VideoPlayer* Player(RenderTexture* targetTexture)
    {
        VideoClip* clip =
            static_cast<VideoClip*>(Object::Produce(&TypeStorage::VideoClip, 0, kMemBaseObject, kCreateObjectDefault));
        clip->Reset();
        clip->m_OriginalPath = "samplemovie.mp4";
        clip->m_ExternalResources.source = moviePath.c_str();
        clip->m_Format = 0;
        objects.insert(objects.begin(), clip->GetInstanceID());
        GameObject* go =
            static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        VideoPlayer* p =
            static_cast<VideoPlayer*>(Object::Produce(&TypeStorage::VideoPlayer, 0, kMemBaseObject, kCreateObjectDefault));
        p->Reset();
        p->ResetToDefaults();
        p->m_VideoClip = PPtr<VideoClip>(clip);
        p->m_RenderMode = VideoPlayer::kRenderTexture;
        p->m_TargetTexture = PPtr<RenderTexture>(targetTexture);
        p->m_AudioOutputMode = 0;
        p->m_FrameReadyEventEnabled = true;
        p->CheckConsistency();
        go->AddComponentInternal(p);
        objects.push_back(go->GetInstanceID());
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        return p;
    }
    // One frame of the player loop on the virtual clock.
    void Frame(double seconds)
    {
        clock.Advance(seconds);
        mainLoop.RunOneTurn();
        GetVideoManager()->Update();
        GetVideoManager()->RenderTargets();
    }

    pal::RunLoop mainLoop;
    pal::VirtualClock clock{10.0};
    std::string root, moviePath;
    std::vector<int32_t> objects;
};

TEST_F(PlatformVideoPlayer, AFormatZeroClipPlaysTheMovieThroughThePlatformPlayer)
{
    RenderTexture* screen = MakeTarget(160, 96);
    VideoPlayer* p = Player(screen);
    ASSERT_NE(p->GetPlayback(), nullptr) << console.Text();
    ASSERT_NE(dynamic_cast<AVFoundationVideoPlayback*>(p->GetPlayback()), nullptr);
    for (int i = 0; i < 400 && !p->GetPlayback()->IsReady(); ++i)
        mainLoop.WaitAndRunOneTurn(0.5);
    ASSERT_TRUE(p->GetPlayback()->IsReady());
    // Mid-frame times (the clip's timestamps sit a little before the nominal ones).
    Frame(0.5 / 30.0);
    size_t checked = 0;
    for (int i = 0; i < 40 && checked < 8; ++i)
    {
        const size_t before = gFrames.size();
        Frame(3.0 / 30.0);
        if (gFrames.size() == before)
            continue;
        const int64_t index = gFrames.back();
        ASSERT_GE(index, 0);
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(uint64_t(index));
        const std::vector<int> got = PixelOf(screen, 80, 48);
        EXPECT_NEAR(got[0], want.r, 12) << "frame " << index;
        EXPECT_NEAR(got[1], want.g, 12) << "frame " << index;
        EXPECT_NEAR(got[2], want.b, 12) << "frame " << index;
        ++checked;
    }
    EXPECT_EQ(checked, 8u) << console.Text();
    ASSERT_FALSE(gFrames.empty());
    EXPECT_GE(gFrames.back(), gFrames.front() + 15) << "the movie advances";
    EXPECT_TRUE(p->GetPlayback()->IsPlaying());
}
} // namespace platformvideoplayer_tests
