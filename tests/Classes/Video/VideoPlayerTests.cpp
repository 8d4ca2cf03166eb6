// The platform layer's video player over the media stand-in: readiness from the two
// observations, frames into a player-layer view (drawn by the compositor) and into GLES textures
// through the texture cache, the rules of curFrameTexture, seeks in whole seconds, the audio mix,
// and the errors. GLES on Mesa; the players' time and every queue run on a virtual clock.
#include "tests/Classes/Video/VideoTestSupport.h"

#include <cstdio>

using videotests::VideoFixture;

namespace videoplayertests
{
struct RecordingDelegate : platformvideo::VideoPlayerDelegate
{
    int ready = 0, finished = 0;
    std::vector<std::string> errors; // "(nil)" for errors without an object
    void onPlayerReady() override { ++ready; }
    void onPlayerDidFinishPlayingVideo() override { ++finished; }
    void onPlayerError(const char* error) override { errors.push_back(error != nullptr ? error : "(nil)"); }
};

class VideoPlayerTest : public VideoFixture
{
protected:
    // Loads the URL and turns the queues until the player is ready (or gave up).
    void Load(const std::string& url)
    {
        player.setDelegate(&delegate);
        ASSERT_TRUE(player.loadVideo(pal::NSURL{url}));
        Pump([&] { return delegate.ready > 0 || !delegate.errors.empty(); });
    }
    // The textures go while their context is current.
    void TearDown() override
    {
        player.unloadPlayer();
        VideoFixture::TearDown();
    }
    RecordingDelegate delegate;
    platformvideo::VideoPlayer player;
};
} // namespace videoplayertests

using videoplayertests::VideoPlayerTest;

TEST(VideoPlayerScaling, AspectFillOnlyWhenTheAspectsMatch)
{
    struct Case
    {
        double w, h, sw, sh;
        bool fill;
    } cases[] = {
        {1920, 1080, 1334, 750, true},  // 16:9 on a 16:9-ish screen
        {1440, 1080, 1334, 750, false}, // 4:3 would be cropped
        {1280, 720, 1280, 720, true},
        {720, 1280, 1280, 720, false}, // portrait video on a landscape screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            platformvideo::VideoPlayer::CheckScalingModeAspectFill(pal::CGSize{c.w, c.h}, pal::CGSize{c.sw, c.sh}),
            c.fill)
            << c.w << "x" << c.h << " on " << c.sw << "x" << c.sh;
    EXPECT_TRUE(platformvideo::VideoPlayer::CanPlayToTexture(pal::NSURL{"file:///tmp/a.mp4"}));
    EXPECT_TRUE(platformvideo::VideoPlayer::CanPlayToTexture(pal::NSURL{"FILE:///tmp/a.mp4"}));
    EXPECT_FALSE(platformvideo::VideoPlayer::CanPlayToTexture(pal::NSURL{"http://127.0.0.1/a.mp4"}));
}

TEST_F(VideoPlayerTest, AFileBecomesReadyOnceAndPlaysToTextureFrameByFrame)
{
    EXPECT_FALSE(player.playToTexture()) << "not ready yet";
    Load(FileURL());
    ASSERT_EQ(delegate.ready, 1);
    ASSERT_TRUE(delegate.errors.empty()) << delegate.errors.front();
    EXPECT_TRUE(player.readyToPlay());
    EXPECT_EQ(player.videoSize().width, 160);
    EXPECT_EQ(player.videoSize().height, 96);
    EXPECT_NEAR(player.durationSeconds(), 3.0, 0.05);
    EXPECT_EQ(player.curFrameTexture(), 0u) << "no reader before playToTexture";

    ASSERT_TRUE(player.playToTexture());
    EXPECT_TRUE(player.isPlaying());
    ASSERT_NE(player.VideoOutput(), nullptr);
    EXPECT_FALSE(player.VideoOutput()->alwaysCopiesSampleData());
    // At the time of the last read (zero) nothing is read. A moment later the reader stops at the
    // first sample later than the player's time: frame 1 is shown from 0.01 s.
    EXPECT_EQ(player.curFrameTexture(), 0u);
    EXPECT_EQ(player.VideoOutput()->SamplesCopied(), 0);
    clock.Advance(0.01);
    const uintptr_t first = player.curFrameTexture();
    ASSERT_NE(first, 0u);
    ExpectTextureColour(GLuint(first), samplemovie::MovieFrameColour(1), "frame 1");
    const int read = player.VideoOutput()->SamplesCopied();

    // Twice at one player time: the same texture, no sample read.
    EXPECT_EQ(player.curFrameTexture(), first);
    EXPECT_EQ(player.VideoOutput()->SamplesCopied(), read);

    // Time runs on: the first frame later than the player's time, its colour.
    for (double t : {0.5, 1.2, 2.0})
    {
        clock.Advance(t - pal::CMTimeGetSeconds(player.player()->currentTime()));
        const uintptr_t texture = player.curFrameTexture();
        ASSERT_NE(texture, 0u) << "at " << t;
        const uint64_t frame =
            uint64_t(std::floor(pal::CMTimeGetSeconds(player.player()->currentTime()) * 30.0 + 1e-6)) + 1;
        ExpectTextureColour(GLuint(texture), samplemovie::MovieFrameColour(frame), "at " + std::to_string(t));
        EXPECT_EQ(player.videoSize().width, 160);
    }
    // Past the end: the reader runs out, the cache is let go.
    clock.Advance(5.0);
    EXPECT_EQ(player.curFrameTexture(), 0u);
    Pump([&] { return delegate.finished > 0; });
    EXPECT_EQ(delegate.finished, 1);

    player.unloadPlayer();
    EXPECT_FALSE(player.readyToPlay());
    EXPECT_EQ(player.videoSize().width, 0);
    EXPECT_EQ(player.player(), nullptr);
}

TEST_F(VideoPlayerTest, SeeksInWholeSecondsAndSetsTheAudioMix)
{
    EXPECT_FALSE(player.setAudioVolume(0.5f)) << "not ready";
    Load(FileURL());
    ASSERT_TRUE(player.playVideoPlayer());
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    player.seekTo(2.7f);
    EXPECT_DOUBLE_EQ(pal::CMTimeGetSeconds(player.player()->currentTime()), 2.0);
    player.rewind();
    EXPECT_DOUBLE_EQ(pal::CMTimeGetSeconds(player.player()->currentTime()), 0.0);
    player.resume();
    EXPECT_TRUE(player.isPlaying());

    ASSERT_TRUE(player.setAudioVolume(0.25f));
    std::shared_ptr<pal::AVMutableAudioMix> mix = player.player()->currentItem()->audioMix();
    ASSERT_NE(mix, nullptr);
    ASSERT_EQ(mix->inputParameters().size(), 1u) << "one input per audio track";
    EXPECT_FLOAT_EQ(mix->inputParameters()[0]->volume(), 0.25f);
    EXPECT_EQ(mix->inputParameters()[0]->track()->mediaType(), pal::AVMediaTypeAudio);
}

TEST_F(VideoPlayerTest, AfterARouteChangeAStoppedTexturePlayerPlaysAgain)
{
    Load(FileURL());
    ASSERT_TRUE(player.playToTexture());
    clock.Advance(0.01);
    ASSERT_NE(player.curFrameTexture(), 0u);
    player.player()->setRate(0.0f);
    clock.Advance(0.01);
    pal::AVAudioSessionPostRouteChange();
    EXPECT_TRUE(platformvideo::AudioRouteChanged());
    player.curFrameTexture();
    EXPECT_EQ(player.player()->rate(), 1.0f);
}

TEST_F(VideoPlayerTest, AViewShowsThePlayersFrameThroughTheCompositor)
{
    Load(FileURL());
    platformvideo::VideoPlayerView view(pal::Rect{{0, 0}, {160, 96}});
    mainView.AddSubview(&view);
    ASSERT_TRUE(player.playToView(&view));
    EXPECT_EQ(view.player(), player.player());
    clock.Advance(0.5);
    view.UpdateFrame();
    const std::vector<uint8_t> picture = Present();
    ASSERT_FALSE(picture.empty());
    const samplemovie::Rgb want = samplemovie::MovieFrameColour(15);
    const Rgba got = PixelAt(picture, 320, 80, 48);
    EXPECT_NEAR(got.r, want.r, 12);
    EXPECT_NEAR(got.g, want.g, 12);
    EXPECT_NEAR(got.b, want.b, 12);
    // Outside the view: the layer's own clear colour (blue).
    EXPECT_GT(PixelAt(picture, 320, 300, 180).b, 200);
    view.RemoveFromSuperview();
}

TEST_F(VideoPlayerTest, ARemoteURLPlaysToAViewButNotToATexture)
{
    const std::vector<uint8_t>& bytes = movie;
    testsupport::TestHttpServer server([&](const testsupport::TestHttpRequest& request)
                                       { return videotests::ServeRange(request, bytes, "/bars.mp4"); });
    Load(server.Url("/bars.mp4"));
    ASSERT_EQ(delegate.ready, 1) << (delegate.errors.empty() ? "" : delegate.errors.front());
    platformvideo::VideoPlayerView view(pal::Rect{{0, 0}, {160, 96}});
    ASSERT_TRUE(player.playToView(&view));
    EXPECT_TRUE(player.isPlaying());
    player.pause();
    videotests::ConsoleCapture console;
    EXPECT_FALSE(player.playToTexture());
    EXPECT_NE(console.Text().find("[prepareReader]Error: non-file url. no video to texture.\n"), std::string::npos)
        << console.Text();
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0], "(nil)");
    EXPECT_EQ(player.curFrameTexture(), 0u);
    EXPECT_EQ(view.player(), player.player()) << "the view keeps playing";
}

TEST_F(VideoPlayerTest, AMissingFileIsReportedWithItsCategory)
{
    videotests::ConsoleCapture console;
    Load("file:///nonexistent/none.mp4");
    EXPECT_EQ(delegate.ready, 0);
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_NE(delegate.errors[0], "(nil)");
    EXPECT_EQ(console.Text().rfind("[prepareAsset]Error: ", 0), 0u) << console.Text();
    EXPECT_FALSE(player.readyToPlay());
    EXPECT_FALSE(player.loadVideo(pal::NSURL{"no scheme"}));
}
