// Full-screen movies: the engine pauses while one plays, the movie shows over the main view, and
// it ends (engine resumed, views gone) by a tap on the cancel view, by playing to its end, by an
// unreadable source, or at once when no movie-player controller can be made. The player view
// controller path runs on the test backend's class. Virtual clock, manual queues, GLES on Mesa.
#include "tests/Classes/Video/VideoTestSupport.h"

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdarg>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include "Classes/AppDelegateAccess.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/FileLocations.h"
#include "Classes/FullScreenMovie.h"
#include "Classes/Quarn/RenderPluginDelegate.h"
#include "Classes/TouchInput.h"
#include "engine/core/log/Log.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "platform/pal/Image.h"
#include "platform/pal/MediaAudioOutput.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Touches.h"
#include "platform/pal/testing/TestPlayerViewController.h"
#include "tests/support/ReferenceSound.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TestHttpServer.h"

namespace fullscreenmovietests
{
class TestDelegate : public QuarnAppDelegate
{
public:
    pal::View* view = nullptr;
    pal::ViewController* root = nullptr;
    pal::View* MainView() const override { return view; }
    pal::ViewController* RootViewController() const override { return root; }
};

class FullScreenMovie : public videotests::VideoFixture
{
protected:
    void SetUp() override
    {
        VideoFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        delegate.view = &mainView;
        delegate.root = &root;
        SetQuarnAppDelegate(&delegate);
        InstallTouchHandler();
        AVKitVideoPlayback::ResetClassForTesting();
        ResetEngineEntryStateForTests();
        // The player pauses only once its build settings are loaded.
        savedHooks = GetPlayerServiceHooks();
        GetPlayerServiceHooks().buildSettingsLoaded = [] { return true; };
        if (QuarnIsPaused())
            QuarnPause(0);
    }
    void TearDown() override
    {
        if (MPVideoPlayback* current = CurrentMPVideoPlayback())
            current->finish();
        if (AVKitVideoPlayback* current = CurrentAVKitVideoPlayback())
            current->finish();
        AVKitVideoPlayback::ResetClassForTesting();
        pal::SetTouchHandler(nullptr);
        SetQuarnAppDelegate(nullptr);
        if (QuarnIsPaused())
            QuarnPause(0);
        GetPlayerServiceHooks() = savedHooks;
        VideoFixture::TearDown();
    }
    // A tap (down and up) at a point of the window.
    void Tap(double x, double y)
    {
        pal::GetTouchTracker().PointerDown(*window, pal::Point{x, y}, 1, clock.Now());
        pal::GetTouchTracker().PointerUp(pal::Point{x, y}, clock.Now() + 0.05);
    }
    // Steps the clock in display-link-sized steps, turning the queues after each.
    void Run(
        double seconds, const std::function<bool()>& done = [] { return false; })
    {
        for (double t = 0; t < seconds && !done(); t += 1.0 / 60.0)
        {
            clock.Advance(1.0 / 60.0);
            Pump([] { return false; });
        }
    }
    TestDelegate delegate;
    PlayerServiceHooks savedHooks;
};
} // namespace fullscreenmovietests

using fullscreenmovietests::FullScreenMovie;

TEST_F(FullScreenMovie, PausesTheEngineUntilATapOnTheCancelViewFinishesIt)
{
    ASSERT_TRUE(QuarnPlayFullScreenMovie(FileURL().c_str(), pal::Color::Black(), 2, 1));
    EXPECT_TRUE(QuarnIsPaused());
    MPVideoPlayback* playback = CurrentMPVideoPlayback();
    ASSERT_NE(playback, nullptr) << "no player view controller class on Linux: the movie player";
    EXPECT_EQ(CurrentAVKitVideoPlayback(), nullptr);
    Pump([&] { return playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay(); });
    ASSERT_NE(playback->moviePlayer(), nullptr);
    EXPECT_EQ(playback->moviePlayer()->controlStyle(), pal::MPMovieControlStyleNone);
    // The 160 x 96 movie on the 320 x 192 main view: filling crops nothing, so fit becomes fill.
    EXPECT_EQ(playback->scalingMode(), pal::MPMovieScalingModeAspectFill);
    CancelOnTouchView* cancel = playback->cancelOnTouchView();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->Superview(), &mainView);
    EXPECT_EQ(playback->moviePlayer()->view()->Superview(), cancel);
    EXPECT_EQ(cancel->Frame(), mainView.Bounds());

    // It plays: frames reach the movie's view, and the compositor shows them over the main view.
    Run(0.5);
    EXPECT_GT(playback->moviePlayer()->view()->FramesShown(), 1u);
    EXPECT_TRUE(QuarnIsPaused());
    const std::vector<uint8_t> picture = Present();
    ASSERT_FALSE(picture.empty());
    const Rgba shown = PixelAt(picture, 320, 160, 96);
    EXPECT_LT(shown.b, 240) << "the movie, not the main view's blue";

    Tap(100, 50);
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
    EXPECT_TRUE(mainView.Subviews().empty());
    Pump([] { return false; });
}

TEST_F(FullScreenMovie, FinishIsIdempotentAndTheMovieEndsByItself)
{
    std::shared_ptr<MPVideoPlayback> playback =
        MPVideoPlayback::initAndPlay(pal::NSURL{FileURL()}, pal::Color::Black(), 0, 1, false);
    EXPECT_TRUE(QuarnIsPaused());
    Pump([&] { return playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay(); });
    ASSERT_NE(playback->moviePlayer(), nullptr);
    EXPECT_EQ(playback->cancelOnTouchView(), nullptr);
    EXPECT_EQ(playback->moviePlayer()->view()->Superview(), &mainView);
    // A tap without a cancel view goes to the engine, not to the movie.
    Tap(100, 50);
    EXPECT_TRUE(QuarnIsPaused());
    // Played to its end (3 s): the finish notification ends it.
    Run(4.0, [] { return !QuarnIsPaused(); });
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(playback->moviePlayer(), nullptr);
    EXPECT_TRUE(mainView.Subviews().empty());
    // Something else pauses the engine: a second finish resumes nothing.
    QuarnPause(1);
    playback->finish();
    EXPECT_TRUE(QuarnIsPaused());
    QuarnPause(0);
}

TEST_F(FullScreenMovie, AMovieThatCannotStartResumesTheEngine)
{
    // No controller can be made for a URL without a scheme: it finishes at once.
    std::shared_ptr<MPVideoPlayback> none =
        MPVideoPlayback::initAndPlay(pal::NSURL{"no-scheme.mp4"}, pal::Color::Black(), 0, 1, true);
    EXPECT_TRUE(QuarnIsPaused());
    Pump([] { return !QuarnIsPaused(); });
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(none->moviePlayer(), nullptr);
    EXPECT_TRUE(mainView.Subviews().empty());

    // An unreadable file: its source type is unknown, so it finishes when that is known.
    std::shared_ptr<MPVideoPlayback> missing =
        MPVideoPlayback::initAndPlay(pal::NSURL{"file:///nonexistent/none.mp4"}, pal::Color::Black(), 0, 1, true);
    EXPECT_TRUE(QuarnIsPaused());
    Pump([] { return !QuarnIsPaused(); });
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(missing->moviePlayer(), nullptr);
    EXPECT_TRUE(mainView.Subviews().empty());
}

TEST_F(FullScreenMovie, ThePlayerViewControllerPathWhereTheClassExists)
{
    EXPECT_FALSE(AVKitVideoPlayback::IsSupported());
    AVKitVideoPlayback::ResetClassForTesting();
    pal::TestPlayerViewController::Provided provided;
    ASSERT_TRUE(AVKitVideoPlayback::IsSupported());

    ASSERT_TRUE(QuarnPlayFullScreenMovie(FileURL().c_str(), pal::Color::Black(), 2, 1));
    EXPECT_TRUE(QuarnIsPaused());
    AVKitVideoPlayback* playback = CurrentAVKitVideoPlayback();
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
    Pump([&] { return root.PresentedViewController() != nullptr; });
    auto* controller = static_cast<pal::TestPlayerViewController*>(playback->videoViewController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(root.PresentedViewController(), controller);
    EXPECT_FALSE(controller->showsPlaybackControls());
    EXPECT_FALSE(controller->AllowsPictureInPicture());
    EXPECT_EQ(controller->player(), playback->videoPlayer()->player());
    EXPECT_EQ(playback->videoGravity(), pal::AVLayerVideoGravityResizeAspectFill) << "same aspect as the screen";
    EXPECT_TRUE(controller->PrefersStatusBarHidden()) << "no controls shown";
    EXPECT_EQ(controller->SupportedInterfaceOrientations(), root.SupportedInterfaceOrientations());
    EXPECT_TRUE(playback->videoPlayer()->isPlaying());

    // The cancel view lies over the controller's view: tapping it finishes the movie.
    pal::View* cancel = controller->GetView()->Subviews().empty() ? nullptr : controller->GetView()->Subviews().back();
    ASSERT_NE(cancel, nullptr);
    pal::TouchSet none;
    static_cast<CancelOnTouchView*>(cancel)->touchesEnded(none, none);
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(CurrentAVKitVideoPlayback(), nullptr);
    Pump([] { return false; });
}

TEST(FullScreenMovieURL, BundlePathsBecomeEncodedFileURLs)
{
    const std::string bundle = QuarnBundlePath();
    EXPECT_EQ(FullScreenMovieURL("Data/samplemovie.mp4"), "file://" + bundle + "/Data/samplemovie.mp4");
    EXPECT_EQ(FullScreenMovieURL("/tmp/a movie#1.mp4"), "file:///tmp/a%20movie%231.mp4");
}

TEST_F(FullScreenMovie, TheMovieFollowsTheMainViewsLayoutAndPlaysOnAfterARouteChange)
{
    std::shared_ptr<MPVideoPlayback> playback =
        MPVideoPlayback::initAndPlay(pal::NSURL{FileURL()}, pal::Color::Black(), 0, 2, true);
    Pump([&] { return playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay(); });
    ASSERT_NE(playback->moviePlayer(), nullptr);
    EXPECT_EQ(playback->scalingMode(), pal::MPMovieScalingModeAspectFill) << "fill stays fill";
    // The main view changes size: the view-controller notification moves the movie view, the
    // main view's layout the cancel view and its subviews.
    mainView.SetFrame(pal::Rect{{0, 0}, {200, 120}});
    PostNotificationWithRootViewController(kQuarnViewDidLayoutSubviews);
    EXPECT_EQ(playback->moviePlayer()->view()->Frame(), mainView.Bounds());
    playback->cancelOnTouchView()->onQuarnUpdateViewLayout();
    EXPECT_EQ(playback->cancelOnTouchView()->Frame(), mainView.Bounds());
    // Paused (a headphone unplugged would): a route change plays it again.
    playback->moviePlayer()->pause();
    EXPECT_EQ(playback->moviePlayer()->playbackRate(), 0.0f);
    pal::AVAudioSessionPostRouteChange();
    EXPECT_EQ(playback->moviePlayer()->playbackRate(), 1.0f);
    playback->finish();
    EXPECT_FALSE(QuarnIsPaused());
    // After finish the notifications reach nothing.
    PostNotificationWithRootViewController(kQuarnViewDidLayoutSubviews);
    pal::AVAudioSessionPostRouteChange();
    EXPECT_EQ(playback->moviePlayer(), nullptr);
}

TEST_F(FullScreenMovie, ThePlayerViewControllerEndsOnDismissalOrAnEndedTapOnly)
{
    pal::TestPlayerViewController::Provided provided;
    std::shared_ptr<AVKitVideoPlayback> playback = AVKitVideoPlayback::initAndPlay(
        pal::NSURL{FileURL()}, pal::Color::Black(), true, pal::AVLayerVideoGravityResize, true);
    Pump([&] { return root.PresentedViewController() != nullptr; });
    pal::AVPlayerViewController* controller = playback->videoViewController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->showsPlaybackControls());
    EXPECT_EQ(playback->videoGravity(), pal::AVLayerVideoGravityResize) << "only resize-aspect becomes fill";
    EXPECT_EQ(controller->transitioningDelegate(), playback.get());
    // A tap that has not ended, and a dismissal of another controller, change nothing.
    playback->handleTap(1);
    pal::ViewController other;
    EXPECT_EQ(playback->animationControllerForDismissedController(&other), nullptr);
    EXPECT_TRUE(QuarnIsPaused());
    // The controller's own dismissal finishes the movie.
    EXPECT_EQ(playback->animationControllerForDismissedController(controller), nullptr);
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(playback->videoPlayer(), nullptr);
    Pump([] { return false; });

    // An unreadable file: the video player's error finishes it.
    std::shared_ptr<AVKitVideoPlayback> missing =
        AVKitVideoPlayback::initAndPlay(pal::NSURL{"file:///nonexistent/none.mp4"}, pal::Color::Black(), false,
                                        pal::AVLayerVideoGravityResizeAspect, false);
    EXPECT_TRUE(QuarnIsPaused());
    Pump([] { return !QuarnIsPaused(); });
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    Pump([] { return false; });
}

namespace fullscreenmovietests
{
struct ScalingCase
{
    int32_t mode;
    const char* name;
    // Window points that show the movie, and points that show the background.
    std::vector<std::pair<int, int>> movie, background;
    // The picture's kept pixels (fill crops, the others keep the whole frame).
    int keptWidth, keptHeight;
};
} // namespace fullscreenmovietests

// A square 96 x 96 movie on the 320 x 192 window, an orange background: each scaling mode puts
// the picture where the mode says, and the background colour fills what the picture leaves.
TEST_F(FullScreenMovie, ScalingModesPlaceThePictureOverTheBackgroundColour)
{
    using fullscreenmovietests::ScalingCase;
    samplemovie::MovieOptions options;
    options.width = 96;
    options.height = 96;
    options.framesPerColour = 90;
    options.audio = false;
    const std::string square = folder + "/square.mp4";
    ASSERT_TRUE(samplemovie::WriteMovieFile(square, samplemovie::MakeMovie(options)));
    const samplemovie::Rgb colour = samplemovie::MovieFrameColour(0, 90);
    const pal::Color orange{1.0, 128.0 / 255.0, 0.0, 1.0};
    const ScalingCase cases[] = {
        {0, "none", {{160, 96}, {113, 49}, {206, 142}}, {{110, 96}, {160, 46}, {210, 96}, {160, 146}, {5, 5}}, 96, 96},
        {1, "aspect fit", {{160, 96}, {66, 2}, {254, 189}}, {{62, 96}, {258, 96}, {5, 5}, {315, 186}}, 96, 96},
        {2, "aspect fill", {{160, 96}, {2, 2}, {317, 189}}, {}, 96, 58},
        {3, "fill", {{160, 96}, {2, 2}, {317, 189}}, {}, 96, 96},
    };
    for (const ScalingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QuarnPlayFullScreenMovie(("file://" + square).c_str(), orange, 3, c.mode));
        MPVideoPlayback* playback = CurrentMPVideoPlayback();
        ASSERT_NE(playback, nullptr);
        Pump([&] { return playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay(); });
        ASSERT_NE(playback->moviePlayer(), nullptr);
        EXPECT_EQ(playback->scalingMode(), c.mode);
        Run(0.1);
        pal::PlayerLayerView* view = playback->moviePlayer()->view();
        ASSERT_NE(view->PictureView()->GetImage(), nullptr);
        EXPECT_EQ(view->PictureView()->GetImage()->PixelWidth(), c.keptWidth);
        EXPECT_NEAR(view->PictureView()->GetImage()->PixelHeight(), c.keptHeight, 1);
        const std::vector<uint8_t> picture = Present();
        ASSERT_FALSE(picture.empty());
        for (const auto& [x, y] : c.movie)
        {
            const Rgba px = PixelAt(picture, 320, x, y);
            EXPECT_NEAR(px.r, colour.r, 14) << "movie at " << x << "," << y;
            EXPECT_NEAR(px.g, colour.g, 14) << "movie at " << x << "," << y;
            EXPECT_NEAR(px.b, colour.b, 14) << "movie at " << x << "," << y;
        }
        for (const auto& [x, y] : c.background)
        {
            const Rgba px = PixelAt(picture, 320, x, y);
            EXPECT_NEAR(px.r, 255, 2) << "background at " << x << "," << y;
            EXPECT_NEAR(px.g, 128, 2) << "background at " << x << "," << y;
            EXPECT_NEAR(px.b, 0, 2) << "background at " << x << "," << y;
        }
        playback->finish();
        Pump([] { return false; });
    }
    unlink(square.c_str());
}

// A remote movie whose server accepts and never answers: the load times out, the movie ends as
// an unreadable one and the engine runs again (the time-out made short for the test).
TEST_F(FullScreenMovie, ARemoteMovieWhoseServerNeverAnswersEndsAfterTheTimeOut)
{
    testsupport::TestHttpServer server(
        [](const testsupport::TestHttpRequest&)
        {
            testsupport::TestHttpResponse response;
            response.stall = true;
            return response;
        });
    pal::SetMediaLoadTimeoutForTesting(0.3);
    ASSERT_TRUE(QuarnPlayFullScreenMovie(server.Url("/movie.mp4").c_str(), pal::Color::Black(), 3, 1));
    EXPECT_TRUE(QuarnIsPaused());
    // The load runs on this thread (the manual background queue): it must end by the time-out,
    // far inside the bound, not after the default minute.
    const auto started = std::chrono::steady_clock::now();
    Pump([] { return !QuarnIsPaused(); });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 20.0);
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
    EXPECT_TRUE(mainView.Subviews().empty());
    EXPECT_GE(server.ConnectionCount(), 1u);
    pal::SetMediaLoadTimeoutForTesting(0);
}

namespace fullscreenmovietests
{
std::vector<std::string> gPalErrors;
void RecordPalError(pal::LogLevel level, const char* message)
{
    if (level == pal::LogLevel::kError)
        gPalErrors.push_back(message);
}
// The player's errors the engine's console prints (the player view controller path's), beside
// the platform layer's; printed on as well.
bool RecordConsoleError(int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    if (std::strstr(text, "Error:") != nullptr)
        gPalErrors.push_back(text);
    return true;
}
// The first stereo frame either side of which is above a whisper; -1 when none is.
long FirstAudible(const std::vector<float>& stereo)
{
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::fabs(stereo[i]) > 1e-4f)
            return long(i / 2);
    return -1;
}

// A movie of sound only (an AAC .m4a ffmpeg makes) plays its sound and finishes at its end,
// the engine paused meanwhile (control mode 3: nothing to tap); one with neither a picture nor a
// sound (a timed-text track alone) finishes at once with its reason logged.
TEST_F(FullScreenMovie, ASoundOnlyMoviePlaysItsSoundToItsEndAndOneWithNeitherTrackFinishesAtOnce)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder files;
    ASSERT_FALSE(files.Path().empty());
    const std::string tone = files.File("tone.m4a"), text = files.File("text.mp4"), srt = files.File("text.srt");
    std::string failure;
    ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:sample_rate=48000:"
                                    "duration=2 -c:a aac -ac 2 '" + tone + "'",
                                    &failure))
        << failure;
    FILE* f = std::fopen(srt.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n00:00:00,000 --> 00:00:02,000\nwords\n", f);
    std::fclose(f);
    ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + srt + "' -c:s mov_text '" + text + "'", &failure))
        << failure;
    const std::vector<float> reference = referencesound::ReferenceDecode(tone, 2, 48000);
    ASSERT_GT(reference.size(), size_t(48000));

    pal::ManualMediaAudioOutput output(48000, 2);
    gPalErrors.clear();
    pal::SetLogSink(&RecordPalError);
    ASSERT_TRUE(QuarnPlayFullScreenMovie(("file://" + tone).c_str(), pal::Color::Black(), 3, 1));
    EXPECT_TRUE(QuarnIsPaused());
    std::vector<float> heard;
    double elapsed = 0.0;
    for (; elapsed < 4.0 && QuarnIsPaused(); elapsed += 1.0 / 60.0)
    {
        clock.Advance(1.0 / 60.0);
        Pump([] { return false; });
        const std::vector<float> part = output.Render(800);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    EXPECT_FALSE(QuarnIsPaused()) << "a sound-only movie finishes at its end";
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LE(elapsed, 2.3);
    EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
    EXPECT_TRUE(gPalErrors.empty()) << gPalErrors.front();
    // Its sound, as ffmpeg decodes it: the tone at its pitch and level, heard for its length.
    const long first = FirstAudible(heard);
    ASSERT_GE(first, 0);
    ASSERT_GT(heard.size() / 2, size_t(first) + 16384 + 4096);
    const long referenceFirst = FirstAudible(reference);
    ASSERT_GE(referenceFirst, 0);
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_NEAR(soundmeasure::SpectralPeak(heard, 2, side, size_t(first) + 4096, 16384, 48000.0), 441.0, 2.2);
        EXPECT_NEAR(soundmeasure::LevelDb(heard, 2, side, size_t(first) + 4096, 16384),
                    soundmeasure::LevelDb(reference, 2, side, size_t(referenceFirst) + 4096, 16384), 1.0);
    }

    // Neither track: finished at once, with the reason.
    gPalErrors.clear();
    ASSERT_TRUE(QuarnPlayFullScreenMovie(("file://" + text).c_str(), pal::Color::Black(), 3, 1));
    EXPECT_TRUE(QuarnIsPaused());
    Pump([] { return !QuarnIsPaused(); });
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
    ASSERT_EQ(gPalErrors.size(), 1u);
    EXPECT_NE(gPalErrors[0].find("neither a video nor a sound track"), std::string::npos) << gPalErrors[0];
    pal::SetLogSink(nullptr);
}
} // namespace fullscreenmovietests

namespace fullscreenmovietests
{
// A track's display matrix (how phones store portrait video, `-metadata:s:v:0 rotate=N`) turns
// the movie's picture as ffmpeg's own decode turns it: a 64 x 48 clip, its top-left quarter
// blue on red, shown 48 x 64 at a quarter turn, and its natural size so.
TEST_F(FullScreenMovie, ATracksRotationTurnsThePictureAsTheReferenceDecodeDoes)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    referencesound::TempFolder files;
    ASSERT_FALSE(files.Path().empty());
    for (const int rotation : {0, 90, 180, 270})
    {
        SCOPED_TRACE(testing::Message() << rotation << " degrees");
        const std::string clip = files.File("turned" + std::to_string(rotation) + ".mp4");
        const std::string raw = files.File("turned" + std::to_string(rotation) + ".bgra");
        std::string failure;
        // Encoded, then the rotation stated on a copy (the muxer writes it as the track's matrix).
        const std::string plain = files.File("plain.mp4");
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x48:r=30:d=1 -vf "
                                        "drawbox=x=0:y=0:w=32:h=24:color=blue:t=fill -c:v mpeg4 -q:v 2 '" +
                                            plain + "'",
                                        &failure))
            << failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=" +
                                            std::to_string(rotation) + " '" + clip + "'",
                                        &failure))
            << failure;
        ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + clip +
                                            "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'",
                                        &failure))
            << failure;
        const std::vector<uint8_t> reference = referencesound::ReadBytes(raw);
        const bool quarter = rotation == 90 || rotation == 270;
        const int w = quarter ? 48 : 64, h = quarter ? 64 : 48;
        ASSERT_EQ(reference.size(), size_t(w) * size_t(h) * 4);

        std::shared_ptr<MPVideoPlayback> playback =
            MPVideoPlayback::initAndPlay(pal::NSURL{"file://" + clip}, pal::Color::Black(), 3, 1, false);
        Pump([&] { return playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay(); });
        ASSERT_NE(playback->moviePlayer(), nullptr);
        EXPECT_EQ(playback->moviePlayer()->naturalSize().width, double(w));
        EXPECT_EQ(playback->moviePlayer()->naturalSize().height, double(h));
        pal::PlayerLayerView* view = playback->moviePlayer()->view();
        Run(0.2, [&] { return view->FramesShown() > 0; });
        ASSERT_NE(view->Picture(), nullptr);
        const pal::CVPixelBuffer& picture = *view->Picture();
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        // Each quarter's centre, as the reference shows it.
        for (const int qy : {h / 4, 3 * h / 4})
            for (const int qx : {w / 4, 3 * w / 4})
            {
                const uint8_t* got = picture.baseAddress() + size_t(qy) * size_t(picture.bytesPerRow) + size_t(qx) * 4;
                const uint8_t* want = reference.data() + (size_t(qy) * size_t(w) + size_t(qx)) * 4;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(int(got[c]), int(want[c]), 8) << "at " << qx << ", " << qy << " channel " << c;
            }
        playback->finish();
    }
}
} // namespace fullscreenmovietests

namespace fullscreenmovietests
{
enum class Tracks
{
    kPictureAndSound,
    kPicture,
    kSound,
    kNeither,
};

// One movie of the table, made by ffmpeg: a dark grey picture (0x202020) with a light quarter
// (0xE0E0E0) at its top left, so a range read wrongly (full as limited moves them by 13 and 18)
// and a turn both show; MJPEG for the full range (yuvj420p), MPEG-4 Part 2 for the limited; an
// AAC tone for the sound; a timed-text track alone for neither.
struct MovieRow
{
    const char* name;
    Tracks tracks;
    int width, height, frames; // the picture's frames in its one second
    int rotation;
    bool fullRange;
    bool http;
};

class FullScreenMovieTable : public FullScreenMovie
{
protected:
    // Writes the row's movie into `folder`; its path, or empty with the failure added.
    std::string MakeMovie(const referencesound::TempFolder& folder, const MovieRow& row)
    {
        const std::string base = folder.File(row.name);
        std::string failure;
        if (row.tracks == Tracks::kNeither)
        {
            FILE* f = std::fopen((base + ".srt").c_str(), "w");
            if (f == nullptr)
                return std::string();
            std::fputs("1\n00:00:00,000 --> 00:00:01,000\nwords\n", f);
            std::fclose(f);
            EXPECT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + base + ".srt' -c:s mov_text '" + base +
                                                ".mp4'",
                                            &failure))
                << failure;
            return base + ".mp4";
        }
        if (row.tracks == Tracks::kSound)
        {
            EXPECT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441:sample_rate=48000:"
                                            "duration=1 -c:a aac -ac 2 '" + base + ".m4a'",
                                            &failure))
                << failure;
            return base + ".m4a";
        }
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        const std::string box = "drawbox=x=0:y=0:w=" + std::to_string(row.width / 2) + ":h=" +
                                std::to_string(row.height / 2) + ":color=0xE0E0E0:t=fill";
        // A second of picture, `frames` of them in it (the sound's length is its own).
        const std::string picture = "-f lavfi -i color=c=0x202020:s=" + size + ":r=" + std::to_string(row.frames) + ":d=1 ";
        const std::string sound = row.tracks == Tracks::kPictureAndSound
                                      ? "-f lavfi -i sine=frequency=441:sample_rate=48000:duration=1 -c:a aac -ac 2 "
                                      : "";
        const std::string codec = row.fullRange ? "-c:v mjpeg -q:v 3 " : "-c:v mpeg4 -q:v 2 ";
        const std::string plain = base + "_plain.mov", movie = base + ".mov";
        EXPECT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y " + picture + sound + "-vf " + box + " " + codec +
                                            "'" + plain + "'",
                                        &failure))
            << failure;
        // The turn stated on a copy: the muxer writes it as the track's display matrix.
        EXPECT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=" +
                                            std::to_string(row.rotation) + " '" + movie + "'",
                                        &failure))
            << failure;
        unlink(plain.c_str());
        return movie;
    }
};

// Every way a movie reaches the movie player (a file, a server's body) by what it holds: picture
// and sound, picture alone, sound alone, neither; tiny, 8K (7680 x 4320, inside the media bound)
// and past the bound (a side, then the pixels); each quarter turn; both colour ranges. A picture
// it can play is the reference decode's first frame (turned as ffmpeg turns it, in its range);
// a sound is heard; every movie finishes by itself, one that cannot play at once with its reason.
// Both players a full-screen movie may take: the movie player, and the player view controller
// where its class exists. The tiny movies hold two frames, the 8K ones one in the same second:
// an 8K frame's decode is most of the table's time (emulated, a minute and more), and the first
// frame is the one compared.
TEST_F(FullScreenMovieTable, EveryMovieIsShownAsTheReferenceDecodesItOrFinishesWithItsReason)
{
    REFERENCE_TOOLS_OR_SKIP("ffmpeg");
    const MovieRow rows[] = {
        {"av_tiny_limited", Tracks::kPictureAndSound, 64, 48, 2, 0, false, false},
        {"av_tiny_full_90_http", Tracks::kPictureAndSound, 64, 48, 2, 90, true, true},
        {"picture_tiny_full_180", Tracks::kPicture, 64, 48, 2, 180, true, false},
        {"av_tiny_limited_270_http", Tracks::kPictureAndSound, 64, 48, 2, 270, false, true},
        {"picture_8k_full", Tracks::kPicture, 7680, 4320, 1, 0, true, false},
        {"picture_8k_full_270_http", Tracks::kPicture, 7680, 4320, 1, 270, true, true},
        {"picture_8k_limited_90", Tracks::kPicture, 7680, 4320, 1, 90, false, false},
        {"av_past_side_full", Tracks::kPictureAndSound, 8200, 16, 2, 0, true, false},
        {"picture_past_pixels_full_90_http", Tracks::kPicture, 8192, 4616, 1, 90, true, true},
        {"sound", Tracks::kSound, 0, 0, 0, 0, false, false},
        {"sound_http", Tracks::kSound, 0, 0, 0, 0, false, true},
        {"neither", Tracks::kNeither, 0, 0, 0, 0, false, false},
        {"neither_http", Tracks::kNeither, 0, 0, 0, 0, false, true},
    };
    referencesound::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string served; // the bytes the server answers with (whole, without ranges)
    std::mutex servedMutex;
    testsupport::TestHttpServer server(
        [&](const testsupport::TestHttpRequest&)
        {
            testsupport::TestHttpResponse response;
            std::lock_guard<std::mutex> lock(servedMutex);
            response.body = served;
            return response;
        });
    pal::ManualMediaAudioOutput output(48000, 2);
    pal::SetLogSink(&RecordPalError);
    SetConsoleHook(&RecordConsoleError);
    // The player view controller path where its class exists: the controller's player layer view
    // shows the picture. Of the 8K rows, the turned one from a server.
    const auto controllerTakes = [](const MovieRow& row) { return !(row.width == 7680 && !row.http); };
    // Each row's movie made once for both paths (an 8K one takes ffmpeg a second), removed after
    // its last row.
    std::map<std::string, std::string> made;
    for (const bool viewController : {false, true})
        for (const MovieRow& row : rows)
        {
            if (viewController && !controllerTakes(row))
                continue;
            std::optional<pal::TestPlayerViewController::Provided> provided;
            AVKitVideoPlayback::ResetClassForTesting();
            if (viewController)
                provided.emplace();
            ASSERT_EQ(AVKitVideoPlayback::IsSupported(), viewController);
            SCOPED_TRACE(std::string(row.name) + (viewController ? ", player view controller" : ", movie player"));
            const auto madeBefore = made.find(row.name);
            const std::string path = madeBefore != made.end() ? madeBefore->second : (made[row.name] = MakeMovie(folder, row));
            ASSERT_FALSE(path.empty());
            std::string url = "file://" + path;
            if (row.http)
            {
                const std::vector<uint8_t> bytes = referencesound::ReadBytes(path);
                std::lock_guard<std::mutex> lock(servedMutex);
                served.assign(bytes.begin(), bytes.end());
                url = server.Url("/" + path.substr(path.rfind('/') + 1));
            }
            const bool picture = row.tracks == Tracks::kPictureAndSound || row.tracks == Tracks::kPicture;
            const bool withinBound = picture && uint64_t(row.width) <= 8192 && uint64_t(row.height) <= 8192 &&
                                     uint64_t(row.width) * uint64_t(row.height) <= uint64_t(8192) * 4608;
            const bool sound = row.tracks == Tracks::kPictureAndSound || row.tracks == Tracks::kSound;
            const bool plays = withinBound || row.tracks == Tracks::kSound;
            gPalErrors.clear();
            ASSERT_TRUE(QuarnPlayFullScreenMovie(url.c_str(), pal::Color::Black(), 3, 1));
            EXPECT_TRUE(QuarnIsPaused());
            MPVideoPlayback* playback = CurrentMPVideoPlayback();
            AVKitVideoPlayback* controlled = CurrentAVKitVideoPlayback();
            ASSERT_EQ(playback != nullptr, !viewController);
            ASSERT_EQ(controlled != nullptr, viewController);
            // The picture shown and the size the player states, of the path's view.
            const auto shownPicture = [&]() -> const pal::CVPixelBuffer*
            {
                if (viewController)
                {
                    AVKitVideoPlayback* current = CurrentAVKitVideoPlayback();
                    auto* controller = current != nullptr
                                           ? static_cast<pal::TestPlayerViewController*>(current->videoViewController())
                                           : nullptr;
                    return controller != nullptr ? controller->PlayerView()->Picture().get() : nullptr;
                }
                pal::MPMoviePlayerController* player = playback != nullptr ? playback->moviePlayer() : nullptr;
                return player != nullptr ? player->view()->Picture().get() : nullptr;
            };
            std::vector<float> heard;
            bool compared = false;
            double elapsed = 0.0;
            for (; elapsed < 4.0 && QuarnIsPaused(); elapsed += 1.0 / 60.0)
            {
                clock.Advance(1.0 / 60.0);
                Pump([] { return false; });
                const std::vector<float> part = output.Render(800);
                heard.insert(heard.end(), part.begin(), part.end());
                if (compared || !withinBound || shownPicture() == nullptr)
                    continue;
                compared = true;
                // The first frame, against the reference's own decode of it (turned, in its range).
                const std::string raw = folder.File(std::string(row.name) + ".bgra");
                std::string failure;
                ASSERT_TRUE(referencesound::Run("ffmpeg -nostdin -v error -y -i '" + path +
                                                    "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'",
                                                &failure))
                    << failure;
                const std::vector<uint8_t> reference = referencesound::ReadBytes(raw);
                unlink(raw.c_str());
                const bool quarter = row.rotation == 90 || row.rotation == 270;
                const int w = quarter ? row.height : row.width, h = quarter ? row.width : row.height;
                ASSERT_EQ(reference.size(), size_t(w) * size_t(h) * 4);
                const pal::CVPixelBuffer& shown = *shownPicture();
                ASSERT_EQ(shown.width, w);
                ASSERT_EQ(shown.height, h);
                if (!viewController)
                {
                    EXPECT_EQ(playback->moviePlayer()->naturalSize().width, double(w));
                    EXPECT_EQ(playback->moviePlayer()->naturalSize().height, double(h));
                }
                for (const int qy : {h / 4, 3 * h / 4})
                    for (const int qx : {w / 4, 3 * w / 4})
                    {
                        const uint8_t* got =
                            shown.baseAddress() + size_t(qy) * size_t(shown.bytesPerRow) + size_t(qx) * 4;
                        const uint8_t* want = reference.data() + (size_t(qy) * size_t(w) + size_t(qx)) * 4;
                        for (int c = 0; c < 3; ++c)
                            EXPECT_NEAR(int(got[c]), int(want[c]), 8) << "at " << qx << ", " << qy << " channel " << c;
                    }
            }
            EXPECT_FALSE(QuarnIsPaused()) << "the movie never finished";
            EXPECT_EQ(CurrentMPVideoPlayback(), nullptr);
            EXPECT_EQ(CurrentAVKitVideoPlayback(), nullptr);
            Pump([] { return false; });
            EXPECT_EQ(compared, withinBound) << "the picture was shown";
            if (plays)
            {
                EXPECT_GE(elapsed, 0.9) << "played to its end";
                EXPECT_TRUE(gPalErrors.empty()) << gPalErrors.front();
            }
            else
            {
                EXPECT_LT(elapsed, 0.5) << "finished at once";
                ASSERT_FALSE(gPalErrors.empty());
                // The movie player names what the file lacks; the view controller's player says its
                // item cannot be played.
                const char* reason = picture          ? "past the bound"
                                     : viewController ? "Item cannot be played"
                                                      : "neither a video nor a sound track";
                bool said = false;
                for (const std::string& line : gPalErrors)
                    said = said || line.find(reason) != std::string::npos;
                EXPECT_TRUE(said) << gPalErrors.front();
            }
            // The tone's second, heard: the frames between the first and last audible ones.
            const long first = FirstAudible(heard);
            long last = -1;
            for (size_t i = heard.size(); i-- > 0;)
                if (std::fabs(heard[i]) > 1e-4f)
                {
                    last = long(i / 2);
                    break;
                }
            const double heardSeconds = first >= 0 ? double(last - first + 1) / 48000.0 : 0.0;
            if (sound && plays)
                EXPECT_NEAR(heardSeconds, 1.0, 0.1) << "its sound was heard";
            else
                EXPECT_EQ(heardSeconds, 0.0) << "nothing heard";
            if (viewController || !controllerTakes(row))
                unlink(path.c_str());
        }
    SetConsoleHook(nullptr);
    pal::SetLogSink(nullptr);
}
} // namespace fullscreenmovietests
