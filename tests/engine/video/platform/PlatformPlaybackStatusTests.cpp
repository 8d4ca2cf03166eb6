// The platform-player back end without the decode shader (this program loads none): status 8, no
// open, refused by the manager; and its destruction drops the loader.
#include <gtest/gtest.h>

#include <memory>
#include "engine/files/FileSystem.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/AVFoundationVideoPlayback.h"
#include "engine/video/platform/PlayerPriv.h"
#include "engine/video/playback/VideoDecodeShader.h"

TEST(PlatformPlaybackStatus, WithoutTheDecodeMaterialThePlaybackIsNeverOpenedAndTheManagerRefusesIt)
{
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    ASSERT_TRUE(IsDecodeShaderMissing());
    std::weak_ptr<AVFoundationMediaLoader> loader;
    {
        AVFoundationVideoPlayback playback(core::string("/tmp/never-opened.mp4"), 0, 0, 4, 0, false, nullptr, nullptr,
                                           nullptr, nullptr);
        EXPECT_EQ(playback.GetStatus(), 8);
        EXPECT_FALSE(playback.IsReady());
        loader = playback.GetPlayerPriv()->loader;
        ASSERT_FALSE(loader.expired());
        EXPECT_EQ(loader.lock()->GetAsset(), nullptr) << "not opened";
        EXPECT_EQ(playback.GetTime(), 0.0);
        EXPECT_EQ(playback.GetFrameCount(), 0u);
        EXPECT_EQ(playback.GetAudioTrackCount(), 0);
        EXPECT_EQ(playback.GetPlayerPriv()->blitter.GetTexture(), nullptr);
    }
    EXPECT_TRUE(loader.expired());

    const VideoNativePlaybackFactory& factory = GetAVFoundationPlaybackFactory();
    EXPECT_TRUE(factory.CanCreate(0, true));
    EXPECT_TRUE(factory.CanCreate(1, true));
    EXPECT_FALSE(factory.CanCreate(0, false));
    EXPECT_FALSE(factory.CanCreate(4, true));
    SetVideoNativePlaybackFactory(&factory);
    EXPECT_EQ(VideoPlaybackMgr::CreatePlaybackForClip("/tmp/never-opened.mp4", "", 0, 0, 0, true, false, nullptr,
                                                      nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    SetVideoNativePlaybackFactory(nullptr);
    ReleaseDecodePasses();
}
