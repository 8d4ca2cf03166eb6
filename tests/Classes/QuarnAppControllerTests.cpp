// The application shell driven through the pal test backends: a stepped main loop, a display
// link on a virtual clock, headless EGL; the engine reached through the entry points' hooks.
#include "Classes/EngineEntryPoints.h"
#include "Classes/DeferredPlatformEvents.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/ApplicationMessages.h"
#include "Classes/FullScreenMovie.h"
#include "Classes/Notifications.h"
#include "platform/pal/LocalNotifications.h"
#include "Classes/QuarnAppController.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/GLESContextHooks.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/UI/QuarnView.h"
#include "Classes/UI/SplashScreen.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/FrameRendering.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/DisplayLink.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Image.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/MemoryPreferences.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/SdlApplication.h"
#include "platform/pal/testing/TestApplication.h"
#include "platform/pal/MediaDispatch.h"
#include "platform/pal/MediaPlayer.h"
#include "tools/sample/SampleMovieWriter.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/pal/EndSignals.h"
#include <string>
#include <vector>

namespace quarnappcontrollertests_detail
{
std::vector<std::string> g_Calls;
int g_Frames = 0;
bool g_PresentFromLoop = true;
// What a frame's script does before the frame's present.
std::function<void()> g_InFrame;
// What the first scene's load does once it has loaded.
std::function<void()> g_InLoad;

bool ManagedInit(const char*, const char*)
{
    return true;
}
bool PlayerInit(const char*, const char*)
{
    g_Calls.push_back("engine no graphics");
    return true;
}
// The device creation tells the platform that graphics are ready, as the real one does.
GfxDevice* MakeDevice()
{
    g_Calls.push_back("device");
    NotifyGfxInited();
    return reinterpret_cast<GfxDevice*>(uintptr_t(64));
}
void Loop()
{
    ++g_Frames;
    g_Calls.push_back(GetQuarnAppFlags().skipPresent ? "frame unpresented" : "frame");
    if (g_InFrame)
        g_InFrame();
    if (g_PresentFromLoop)
        PresentGLESFrame(); // the device's present at the end of the frame
}
AsyncOperation* LoadFirst(bool)
{
    g_Calls.push_back("first scene");
    if (g_InLoad)
        g_InLoad();
    return nullptr;
}
bool Quit(bool)
{
    g_Calls.push_back("player quit");
    return true;
}
bool BuildSettingsLoaded()
{
    return true;
}

class AppShell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        if (!pal::IsGLAvailable())
            GTEST_SKIP() << "no EGL display on this machine";
        g_Calls.clear();
        g_Frames = 0;
        SetupCommandLine(0, nullptr); // no arguments of an earlier test's stack
        g_PresentFromLoop = true;
        GetQuarnAppFlags() = QuarnAppFlags();
        SetOSVersionFlags();
        ResetEngineEntryStateForTests();
        ResetRenderingAPISelection();
        ResetGLESContextHooksForTests();
        DisplayManager::DestroyInstance();
        ResetScreenStateForTests();
        ResetViewControllerPreferencesForTests();

        m_SavedMain = pal::GetMainScreen();
        pal::SetMainScreen(&m_Screen);
        m_Bundle.bundlePath = m_Folders.Root();
        m_Bundle.SetInfo(m_Info);
        pal::SetMainBundle(&m_Bundle);
        pal::SetPreferences(&m_Preferences);

        EngineEntryHooks& h = GetEngineEntryHooks();
        h = EngineEntryHooks{};
        h.exitProcess = [](int status) { g_Calls.push_back("exit " + std::to_string(status)); };
        h.initializeManagedRuntime = &ManagedInit;
        h.playerInitEngineNoGraphics = &PlayerInit;
        h.initializeGfxDevice = &MakeDevice;
        h.loadFirstScene = &LoadFirst;
        h.playerLoop = &Loop;
        h.playerQuit = &Quit;
        m_SavedServiceHooks = GetPlayerServiceHooks();
        GetPlayerServiceHooks().buildSettingsLoaded = &BuildSettingsLoaded;

        GfxPlatformFunctions functions;
        FillGLESContextHooks(functions);
        SetGfxPlatformFunctions(functions);
        InstallGLESDisplaySurfaces();
        InstallScreenManagerIPhone();
        CreateScreenManager();
        m_Controller.reset(new QuarnAppController());
    }
    void TearDown() override
    {
        if (!pal::IsGLAvailable())
            return;
        m_Controller.reset();
        g_InFrame = nullptr;
        g_InLoad = nullptr;
        pal::WithdrawEndRequestForTesting();
        if (m_Background)
        {
            // Also after a failed step: nothing keeps the test's queue or clock past the test.
            pal::AVPlayer::SetClockForTesting(nullptr);
            pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, nullptr);
            m_Background.reset();
        }
        while (pal::IsGeneratingDeviceOrientationNotifications())
            pal::EndGeneratingDeviceOrientationNotifications();
        DestroyScreenManager();
        GetScreenManagerHooks() = ScreenManagerHooks();
        SetPlayerPause(kPlayerRunning, false);
        GetPlayerServiceHooks() = m_SavedServiceHooks;
        ResetEngineEntryHooks();
        ResetEngineEntryStateForTests();
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        SetDisplaySurfaceKind(apiOpenGLES2, nullptr);
        SetDisplaySurfaceKind(apiOpenGLES3, nullptr);
        pal::GLContext::SetCurrent(nullptr);
        ResetRenderingAPISelection();
        ResetGLESContextHooksForTests();
        ResetScreenStateForTests();
        ResetViewControllerPreferencesForTests();
        GetQuarnAppFlags() = QuarnAppFlags();
        SetGLESDisplayCapabilitiesForTests(GLESDisplayCapabilities());
        pal::SetPreferences(nullptr);
        pal::SetMainBundle(nullptr);
        pal::SetMainScreen(m_SavedMain);
        pal::SetFeatureVersion(nullptr);
        QuarnRenderingView::InitializeForAPI(0);
    }

    // Finish launching, first activation, then the scheduled start on the next turn.
    std::string Launch()
    {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(m_App.Launch(m_Controller.get()));
        m_App.Feed(pal::WindowEvent::kShown);
        m_App.Step(); // the scheduled start
        return testing::internal::GetCapturedStdout();
    }

    // A movie file of the sample's writer, the media layer on the test's clock (its decoding on
    // m_Background, run by the test's ticks), then the launch.
    void LaunchWithMovie(const samplemovie::MovieOptions& options, std::string* path)
    {
        *path = m_Folders.Root() + "/movie.mp4";
        ASSERT_TRUE(samplemovie::WriteMovieFile(*path, samplemovie::MakeMovie(options)));
        m_Background.reset(new pal::DispatchQueue(&m_App.Clock(), false));
        pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, m_Background.get());
        pal::AVPlayer::SetClockForTesting(&m_App.Clock());
        Launch();
    }

    uint64_t Presents() const
    {
        pal::View* view = m_Controller->MainView();
        return view != nullptr && view->Layer() != nullptr ? view->Layer()->PresentCount() : 0;
    }

    pal::TestApplication m_App;
    pal::Screen m_Screen{320, 160, 2.0, 60.0};
    pal::Screen* m_SavedMain = nullptr;
    pal::TemporaryFolders m_Folders;
    pal::FakeMainBundle m_Bundle;
    pal::MemoryPreferences m_Preferences;
    PlayerServiceHooks m_SavedServiceHooks;
    std::string m_Info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>UIStatusBarHidden</key><string>NO</string>"
        "<key>Quarn_LoadingActivityIndicatorStyle</key><integer>2</integer>"
        "</dict></plist>";
    std::unique_ptr<QuarnAppController> m_Controller;
    std::unique_ptr<pal::DispatchQueue> m_Background;
};

TEST_F(AppShell, StartsInOrderAndTheFirstFrameIsNotPresented)
{
    const std::string out = Launch();
    const size_t launched = out.find("-> applicationDidFinishLaunching()\n");
    const size_t active = out.find("-> applicationDidBecomeActive()\n");
    ASSERT_NE(launched, std::string::npos);
    ASSERT_NE(active, std::string::npos);
    EXPECT_LT(launched, active);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"engine no graphics", "device", "first scene", "frame unpresented", "frame"}));
    EXPECT_TRUE(GetQuarnAppFlags().appReady);
    EXPECT_TRUE(GetQuarnAppFlags().renderingInited);
    // Nothing in the build settings: GLES2, whose context the selection made.
    EXPECT_EQ(QuarnSelectedRenderingAPI(), apiOpenGLES2);
    EXPECT_NE(GetGLESContext(), nullptr);
    // One frame rendered without presenting, one presented.
    EXPECT_EQ(g_Frames, 2);
    EXPECT_EQ(Presents(), 1u);
    EXPECT_EQ(GetSplashScreenView(), nullptr);
    EXPECT_EQ(GetActivityIndicatorView(), nullptr);
    ASSERT_NE(m_Controller->GetDisplayLink(), nullptr);
    // No target frame rate: 30 frames per second, every second sync.
    EXPECT_EQ(m_Controller->GetDisplayLink()->FrameInterval(), 2);
    EXPECT_FALSE(m_Controller->TouchPumpEnabled());

    // Ticks of the display link render and present.
    m_App.Advance(1.0 / 60.0);
    m_App.Advance(1.0 / 60.0);
    m_App.Advance(1.0 / 60.0);
    m_App.Advance(1.0 / 60.0);
    EXPECT_GE(g_Frames, 3);
    EXPECT_EQ(Presents(), uint64_t(g_Frames - 1));
}

// A full-screen movie pauses the engine; the display link goes on putting the window's views
// (the movie over the paused scene's last picture) on the screen: the captured window shows the
// movie's frames as they change, then the scene again once the engine runs on.
TEST_F(AppShell, AFullScreenMovieReachesTheWindowWhileTheEngineIsPaused)
{
    samplemovie::MovieOptions options;
    options.audio = false;
    options.framesPerColour = 15; // half a second per colour
    std::string path;
    ASSERT_NO_FATAL_FAILURE(LaunchWithMovie(options, &path));
    pal::DispatchQueue& background = *m_Background;
    pal::Window* window = m_Controller->MainView()->GetWindow();
    ASSERT_NE(window, nullptr);
    auto tick = [&] {
        background.RunDue();
        m_App.Advance(1.0 / 60.0);
    };
    auto centre = [&](std::array<uint8_t, 4>* out) {
        pal::GLContext::SetCurrent(GetGLESContext());
        std::vector<uint8_t> picture;
        int w = 0, h = 0;
        ASSERT_TRUE(window->ReadPicture(&picture, &w, &h));
        ASSERT_EQ(w, 320);
        const uint8_t* p = picture.data() + (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4;
        *out = {p[0], p[1], p[2], p[3]};
    };

    ASSERT_TRUE(QuarnPlayFullScreenMovie(("file://" + path).c_str(), pal::Color::Black(), 3, 1));
    EXPECT_TRUE(QuarnIsPaused());
    MPVideoPlayback* playback = CurrentMPVideoPlayback();
    ASSERT_NE(playback, nullptr);
    for (int i = 0; i < 200 && !(playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay()); ++i)
        tick();
    ASSERT_TRUE(playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay());
    const int frames = g_Frames;
    // Into the first colour, then into the second: each shows in the window's picture.
    for (const uint64_t frame : {7u, 22u})
    {
        // Bounded: a player whose clock stopped fails here instead of hanging the test (the frame
        // is under a second in, some 60 ticks of the virtual clock).
        auto played = [&] {
            return pal::CMTimeGetSeconds(playback->moviePlayer()->Player()->currentTime()) >= double(frame) / 30.0;
        };
        for (int i = 0; i < 600 && !played(); ++i)
            tick();
        ASSERT_TRUE(played()) << "the movie's clock did not reach frame " << frame;
        tick();
        tick();
        std::array<uint8_t, 4> shown{};
        centre(&shown);
        const samplemovie::Rgb want = samplemovie::MovieFrameColour(frame, options.framesPerColour);
        EXPECT_NEAR(shown[0], want.r, 14) << "frame " << frame;
        EXPECT_NEAR(shown[1], want.g, 14) << "frame " << frame;
        EXPECT_NEAR(shown[2], want.b, 14) << "frame " << frame;
    }
    EXPECT_EQ(g_Frames, frames) << "the engine stays paused";
    EXPECT_TRUE(QuarnIsPaused());
    playback->finish();
    EXPECT_FALSE(QuarnIsPaused());
    tick();
    tick();
    tick();
    EXPECT_GT(g_Frames, frames);
    pal::AVPlayer::SetClockForTesting(nullptr);
    for (int i = 0; i < 8; ++i)
        tick();
    pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, nullptr);
    unlink(path.c_str());
}

// The presents of a paused engine draw the movie's view over the scene's last picture in the
// presenting context, the engine's own (GLES2 here: no vertex array object of the compositor's).
// Whatever vertex arrays the engine's draws left set must be as they were once the movie is
// over: its device caches them and sets again only what it finds changed, so a leftover pointer
// into the compositor's quad drew every mesh whose buffer was already set as that quad (the
// window kept the paused picture, a stray shape over it).
TEST_F(AppShell, PresentsWhileThePausedEngineShowsAMovieLeaveItsVertexArraysAsTheyWere)
{
    samplemovie::MovieOptions options;
    options.audio = false;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(LaunchWithMovie(options, &path));
    pal::DispatchQueue& background = *m_Background;
    auto tick = [&] {
        background.RunDue();
        m_App.Advance(1.0 / 60.0);
    };
    DisplayConnection* main = m_Controller->MainDisplay();
    ASSERT_TRUE(main != nullptr && main->Surface() != nullptr);
    pal::GLContext* engine = static_cast<QuarnDisplaySurfaceGLES*>(main->Surface())->context;
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->API(), 2);
    ASSERT_TRUE(pal::GLContext::SetCurrent(engine));
    // The engine's draws: an attribute on in one buffer, the next off with a pointer of its own
    // into another, and a third buffer bound.
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);
    for (GLuint b : buffers)
    {
        glBindBuffer(GL_ARRAY_BUFFER, b);
        glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    }
    struct Attribute
    {
        GLuint index;
        GLuint buffer;
        GLint size, type, normalized, stride;
        uintptr_t offset;
        bool enabled;
    };
    const Attribute rows[] = {
        {0, buffers[0], 3, GL_FLOAT, GL_FALSE, 12, 4, true},
        {1, buffers[1], 2, GL_UNSIGNED_BYTE, GL_TRUE, 20, 8, false},
    };
    for (const Attribute& a : rows)
    {
        glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        glVertexAttribPointer(a.index, a.size, GLenum(a.type), GLboolean(a.normalized), a.stride,
                              reinterpret_cast<const void*>(a.offset));
        if (a.enabled)
            glEnableVertexAttribArray(a.index);
        else
            glDisableVertexAttribArray(a.index);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);

    ASSERT_TRUE(QuarnPlayFullScreenMovie(("file://" + path).c_str(), pal::Color::Black(), 3, 1));
    MPVideoPlayback* playback = CurrentMPVideoPlayback();
    ASSERT_NE(playback, nullptr);
    pal::Window* window = m_Controller->MainView()->GetWindow();
    for (int i = 0; i < 200 && !(playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay()); ++i)
        tick();
    ASSERT_TRUE(playback->moviePlayer() != nullptr && playback->moviePlayer()->isPreparedToPlay());
    const uint64_t before = window->PresentCount();
    for (int i = 0; i < 10; ++i)
        tick();
    ASSERT_TRUE(window->HasOverlayViews()) << "the movie's view is up";
    ASSERT_GT(window->PresentCount(), before) << "the paused engine's picture was presented with the movie";
    ASSERT_EQ(pal::GLContext::Current(), engine);
    for (const Attribute& a : rows)
    {
        GLint enabled = -1, size = -1, type = -1, normalized = -1, stride = -1, buffer = -1;
        void* pointer = nullptr;
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(a.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        glGetVertexAttribPointerv(a.index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        SCOPED_TRACE("attribute " + std::to_string(a.index));
        EXPECT_EQ(enabled != 0, a.enabled);
        EXPECT_EQ(size, a.size);
        EXPECT_EQ(type, a.type);
        EXPECT_EQ(normalized, a.normalized);
        EXPECT_EQ(stride, a.stride);
        EXPECT_EQ(GLuint(buffer), a.buffer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), a.offset);
    }
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffers[2]);
    playback->finish();
    tick();
    pal::AVPlayer::SetClockForTesting(nullptr);
    for (int i = 0; i < 8; ++i)
        tick();
    pal::GLContext::SetCurrent(engine);
    glDeleteBuffers(3, buffers);
    pal::SetGlobalDispatchQueueForTesting(pal::DISPATCH_QUEUE_PRIORITY_DEFAULT, nullptr);
    unlink(path.c_str());
}

TEST_F(AppShell, SecondActivationBeforeTheStartSchedulesNothing)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_App.Launch(m_Controller.get()));
    // The splash and its indicator (style 2 from the Info.plist) show until the game UI.
    EXPECT_NE(GetSplashScreenView(), nullptr);
    ASSERT_NE(GetActivityIndicatorView(), nullptr);
    m_Controller->DidBecomeActive();
    m_Controller->DidBecomeActive();
    EXPECT_TRUE(GetQuarnAppFlags().startScheduled);
    EXPECT_FALSE(GetQuarnAppFlags().appReady);
    m_App.Step();
    m_App.Step();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "device"), 1);
    EXPECT_TRUE(GetQuarnAppFlags().appReady);
}

TEST_F(AppShell, FrameIntervals)
{
    const int32_t table[][2] = {{60, 1}, {120, 1}, {61, 1}, {45, 1}, {30, 2}, {25, 2}, {20, 3}, {1, 60},
                                {0, 1},  {-1, 1}};
    for (const auto& row : table)
        EXPECT_EQ(FrameIntervalForFramerate(row[0]), row[1]) << row[0];
    Launch();
    NotifyFramerateChange(60);
    EXPECT_EQ(m_Controller->GetDisplayLink()->FrameInterval(), 1);
    EXPECT_EQ(m_Controller->TouchPumpEnabled(), sysconf(_SC_NPROCESSORS_ONLN) > 1);
    NotifyFramerateChange(-1);
    EXPECT_EQ(m_Controller->GetDisplayLink()->FrameInterval(), 1);
    // The engine's target frame rate, as a script sets it, reaches the running link; past the
    // display's rate it is the display's; zero, negative or unset, the link goes back to the
    // default 30.
    const int32_t targets[][2] = {{60, 1}, {20, 3}, {240, 1}, {0, 2}, {45, 1}, {-5, 2}, {7, 8}, {-1, 2}};
    for (const auto& row : targets)
    {
        SetTargetFrameRate(row[0]);
        EXPECT_EQ(m_Controller->GetDisplayLink()->FrameInterval(), row[1]) << "target " << row[0];
    }
}

TEST_F(AppShell, ResignPausesAndBecomeActiveResumes)
{
    Launch();
    const int framesBefore = g_Frames;
    testing::internal::CaptureStdout();
    m_App.Feed(pal::WindowEvent::kFocusLost);
    m_App.Step(); // the queued snapshot
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-> applicationWillResignActive()\n"), std::string::npos);
    EXPECT_TRUE(QuarnIsPaused());
    EXPECT_TRUE(GetQuarnAppFlags().didResignActive);
    EXPECT_EQ(g_Frames, framesBefore + 1); // the frame that delivers the pause message
    EXPECT_NE(m_Controller->SnapshotView(), nullptr);
    // Ticks while inactive run nothing, and leave the link running.
    const int inactive = g_Frames;
    m_App.Advance(0.1);
    EXPECT_EQ(g_Frames, inactive);
    EXPECT_FALSE(m_Controller->GetDisplayLink()->Paused());
    testing::internal::CaptureStdout();
    m_App.Feed(pal::WindowEvent::kFocusGained);
    m_App.Step();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-> applicationDidBecomeActive()\n"), std::string::npos);
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_FALSE(GetQuarnAppFlags().didResignActive);
    EXPECT_EQ(m_Controller->SnapshotView(), nullptr);
}

TEST_F(AppShell, ResignWhileTheScriptPausedKeepsThePause)
{
    Launch();
    QuarnPause(1);
    const int framesBefore = g_Frames;
    testing::internal::CaptureStdout();
    m_Controller->WillResignActive();
    m_App.Step();
    EXPECT_EQ(g_Frames, framesBefore); // no extra frame
    EXPECT_EQ(m_Controller->SnapshotView(), nullptr);
    m_Controller->DidBecomeActive();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QuarnIsPaused());
}

TEST_F(AppShell, ResignThenActiveBeforeTheSnapshotMakesNone)
{
    Launch();
    testing::internal::CaptureStdout();
    m_Controller->WillResignActive();
    m_Controller->DidBecomeActive();
    m_App.Step();
    m_App.Step();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_Controller->SnapshotView(), nullptr);
}

// The direct device (present mode 0): the engine's frame steps present a frame at the next
// one's start. Its present reaches the platform as the GLES device's does.
class PresentingDevice : public RecordingGfxDevice
{
public:
    // No GLES renderer: the display surfaces are made with the process's GL calls, not a device's.
    PresentingDevice() : RecordingGfxDevice(kGfxRendererNone) {}
    void PresentFrame() override
    {
        RecordingGfxDevice::PresentFrame();
        PresentGLESFrame();
    }
};
GfxDevice* MakePresentingDevice()
{
    g_Calls.push_back("device");
    RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(PresentingDevice, kMemGfxDevice)(); });
    GfxDevice* device = InitializeGfxDevice(0);
    NotifyGfxInited();
    return device;
}
// A frame's picture: its own colour, by its number.
std::array<uint8_t, 3> FrameColour(int frame)
{
    return {uint8_t(40 + 50 * (frame % 4)), uint8_t(200 - 30 * (frame % 5)), uint8_t(20 * (frame % 7))};
}
// The engine's frame on the direct device: the frame before it presented first, then this one
// drawn and left to present (as the frame steps do).
void DirectDeviceLoop()
{
    PresentBeforeFrame();
    ++g_Frames;
    g_Calls.push_back("frame");
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    QuarnDisplaySurfaceGLES* surface = main != nullptr ? static_cast<QuarnDisplaySurfaceGLES*>(main->Surface()) : nullptr;
    if (surface != nullptr)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, surface->targetFB != 0 ? surface->targetFB : surface->systemFB);
        const std::array<uint8_t, 3> c = FrameColour(g_Frames);
        glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    SetFramePendingPresent(true);
}

// The last frame drawn before the engine stops drawing is shown on the direct device too, which
// presents a frame only at the next one's start: a script's pause (presented at the paused
// engine's next tick) and the application's resign (its frame delivers the pause message, and
// is what the inactive window and its snapshot hold: no tick draws while inactive). Each row is
// then undone, and the frames run and present again.
TEST_F(AppShell, TheLastFrameBeforeAPauseIsShownOnTheDirectDevice)
{
    EngineEntryHooks& h = GetEngineEntryHooks();
    h.initializeGfxDevice = &MakePresentingDevice;
    h.playerLoop = &DirectDeviceLoop;
    // Also after a failed step: the device and the present mode go with the test.
    struct Restore
    {
        std::unique_ptr<QuarnAppController>& controller;
        FrameRenderingHooks saved = GetFrameRenderingHooks();
        ~Restore()
        {
            controller.reset();
            DestroyGfxDevice();
            RegisterGLESDeviceFactory(nullptr);
            ResetGfxDeviceGlobalsForTests();
            SetFrameRenderingHooks(saved);
        }
    } restore{m_Controller};
    FrameRenderingHooks frames = restore.saved;
    frames.getPresentMode = &ClientPresentMode;
    SetFrameRenderingHooks(frames);
    Launch();
    ASSERT_EQ(GetGfxDevicePresentMode(), 0);
    pal::Window* window = m_Controller->MainView()->GetWindow();
    ASSERT_NE(window, nullptr);
    QuarnAppController& controller = *m_Controller;
    pal::TestApplication& app = m_App;
    struct Row
    {
        const char* what;
        std::function<void()> pause;
        std::function<void()> undo;
    };
    const Row rows[] = {
        {"a script's pause",
         [&] {
             QuarnPause(1);
             app.Advance(1.0 / 30.0);
         },
         [&] { QuarnPause(0); }},
        {"the resign",
         [&] {
             controller.WillResignActive();
             app.Step(); // the queued snapshot
         },
         [&] {
             controller.DidBecomeActive();
             app.Step();
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        app.Advance(1.0 / 30.0);
        app.Advance(1.0 / 30.0);
        testing::internal::CaptureStdout();
        row.pause();
        testing::internal::GetCapturedStdout();
        const int last = g_Frames;
        EXPECT_FALSE(IsFramePendingPresent()) << "the last frame left unshown";
        ASSERT_TRUE(pal::GLContext::SetCurrent(GetGLESContext()));
        std::vector<uint8_t> picture;
        int w = 0, hgt = 0;
        ASSERT_TRUE(window->ReadPicture(&picture, &w, &hgt));
        ASSERT_GT(w, 0);
        const uint8_t* p = picture.data() + (size_t(hgt / 2) * size_t(w) + size_t(w / 2)) * 4;
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), FrameColour(last))
            << "shown: the picture of frame " << last << " (the one before it starts with "
            << int(FrameColour(last - 1)[0]) << ")";
        app.Advance(1.0 / 30.0);
        EXPECT_EQ(g_Frames, last) << "no frame while paused";
        testing::internal::CaptureStdout();
        row.undo();
        testing::internal::GetCapturedStdout();
        const uint64_t presents = Presents();
        app.Advance(1.0 / 30.0);
        app.Advance(1.0 / 30.0);
        EXPECT_GT(g_Frames, last);
        EXPECT_GT(Presents(), presents);
    }
}

TEST_F(AppShell, BackgroundBehaviourOtherThanPauseKeepsRunning)
{
    PlayerSettings settings(kMemBaseObject);
    settings.iosAppInBackgroundBehavior = 2;
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    Launch();
    testing::internal::CaptureStdout();
    m_Controller->WillResignActive();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(QuarnIsPaused());
    EXPECT_TRUE(GetQuarnAppFlags().didResignActive);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}

TEST_F(AppShell, QuitCallsTheHandlerAndNoFrameRunsAfterwards)
{
    Launch();
    int handled = 0;
    m_Controller->SetQuitHandler([&handled] { ++handled; });
    // The engine's quit path: clean-up, then the application's quit.
    CleanupEngine();
    QuarnQuitApplication();
    EXPECT_EQ(handled, 1);
    const int frames = g_Frames;
    m_App.Advance(0.5);
    m_Controller->Repaint();
    EXPECT_EQ(g_Frames, frames);
    // Terminate afterwards: the clean-up is not repeated; life-cycle events leave the engine alone.
    testing::internal::CaptureStdout();
    m_Controller->WillTerminate();
    m_Controller->WillResignActive();
    m_Controller->DidBecomeActive();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "player quit"), 1);
    EXPECT_FALSE(QuarnIsPaused());
}

TEST_F(AppShell, UnloadStopsTheDisplayLink)
{
    Launch();
    QuarnUnloadApplication();
    EXPECT_EQ(m_Controller->GetDisplayLink(), nullptr);
    const int frames = g_Frames;
    m_App.Advance(0.5);
    EXPECT_EQ(g_Frames, frames);
}

TEST_F(AppShell, TerminateFromTheWindowCleansUp)
{
    Launch();
    testing::internal::CaptureStdout();
    m_App.Feed(pal::WindowEvent::kCloseRequested);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-> applicationWillTerminate()\n"), std::string::npos);
    EXPECT_TRUE(IsEngineCleanedUp());
}

// An end asked (a signal) while a frame is under way: what is left of the frame that the end
// does not need (its present, the screenshot's readback) is skipped, no further frame starts,
// and the main loop's next turn takes the end.
TEST_F(AppShell, AnEndAskedInsideAFrameSkipsItsPresentAndTheFramesAfterIt)
{
    Launch();
    const uint64_t presents = Presents();
    const int frames = g_Frames;
    g_InFrame = [] { pal::RequestEndForTesting(); };
    m_App.Advance(1.0 / 30.0);
    EXPECT_EQ(g_Frames, frames + 1);
    EXPECT_EQ(Presents(), presents);
    m_App.Advance(1.0 / 30.0);
    m_App.Advance(1.0 / 30.0);
    EXPECT_EQ(g_Frames, frames + 1);
    EXPECT_EQ(Presents(), presents);
    // The end itself still runs whole.
    testing::internal::CaptureStdout();
    m_Controller->WillTerminate();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("-> applicationWillTerminate()\n"), std::string::npos);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "player quit"), 1);
}

// An end asked during the start: the start's later steps do not run (each can take seconds on a
// loaded machine), no frame is rendered or presented, and the end still cleans up what the
// earlier steps made.
void ExpectTheStartLeftAfter(pal::TestApplication& app, QuarnAppController& controller, bool beforeStart,
                             const std::vector<std::string>& calls)
{
    g_Calls.clear();
    g_Frames = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app.Launch(&controller));
    app.Feed(pal::WindowEvent::kShown);
    if (beforeStart)
        pal::RequestEndForTesting();
    else
        g_InLoad = [] { pal::RequestEndForTesting(); };
    app.Step(); // the scheduled start
    app.Advance(1.0 / 30.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_Calls, calls);
    EXPECT_EQ(g_Frames, 0);
    EXPECT_EQ(controller.GetDisplayLink(), nullptr);
    testing::internal::CaptureStdout();
    controller.WillTerminate();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "player quit"), 1);
}

TEST_F(AppShell, AnEndAskedBeforeTheScheduledStartLeavesTheWholeStart)
{
    ExpectTheStartLeftAfter(m_App, *m_Controller, true, {"engine no graphics"});
    EXPECT_EQ(Presents(), 0u);
}

TEST_F(AppShell, AnEndAskedWhileTheFirstSceneLoadsLeavesTheFirstFrames)
{
    ExpectTheStartLeftAfter(m_App, *m_Controller, false,
                            {"engine no graphics", "device", "first scene"});
    EXPECT_EQ(Presents(), 0u);
}

// An end asked (a signal) during each step of the launch: no later step begins (each can take a
// good part of a second on a loaded machine, and the end would wait for them), the launch is no
// failure, and the end cleans up what the earlier steps made. The engine's load, the launch's
// longest part, is left too when the end comes during the managed runtime's start before it.
struct LaunchEndRow
{
    const char* during;
    // The launch steps begun, in order, the row's own the last.
    std::vector<std::string> begun;
    // The engine's calls made (no device, no scene, no frame).
    std::vector<std::string> calls;
    bool window;
};
void PrintTo(const LaunchEndRow& row, std::ostream* out)
{
    *out << "an end during " << row.during;
}

class AppShellLaunchEnd : public AppShell, public ::testing::WithParamInterface<LaunchEndRow>
{
protected:
    void TearDown() override
    {
        SetLaunchStepObserver(nullptr);
        AppShell::TearDown();
    }
};

bool ManagedInitAskingTheEnd(const char*, const char*)
{
    g_Calls.push_back("managed runtime");
    pal::RequestEndForTesting();
    return true;
}

TEST_P(AppShellLaunchEnd, LeavesTheStepsAfterIt)
{
    const LaunchEndRow& row = GetParam();
    const std::string managed = "managed runtime";
    if (row.during == managed)
        GetEngineEntryHooks().initializeManagedRuntime = &ManagedInitAskingTheEnd;
    std::vector<std::string> begun;
    SetLaunchStepObserver([&begun, &row](const char* step) {
        begun.push_back(step);
        if (row.during == std::string(step))
            pal::RequestEndForTesting();
    });
    g_Calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_App.Launch(m_Controller.get()));
    // The activation's start, on the loop's next turn, is left as well.
    m_App.Feed(pal::WindowEvent::kShown);
    m_App.Step();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(begun, row.begun);
    EXPECT_EQ(g_Calls, row.calls);
    EXPECT_EQ(m_Controller->GetWindow() != nullptr, row.window);
    EXPECT_EQ(g_Frames, 0);
    testing::internal::CaptureStdout();
    m_Controller->WillTerminate();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("-> applicationWillTerminate()\n"), std::string::npos);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "player quit"), 1);
    EXPECT_EQ(Presents(), 0u);
}

const std::vector<std::string> kAllLaunchSteps = {"engine without graphics", "rendering API", "window and view", "display",
                                                  "user interface", "pre-start", "keyboard"};
std::vector<std::string> LaunchStepsThrough(size_t count)
{
    return std::vector<std::string>(kAllLaunchSteps.begin(), kAllLaunchSteps.begin() + long(count));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, AppShellLaunchEnd,
    ::testing::Values(
        LaunchEndRow{"managed runtime", LaunchStepsThrough(1), {"managed runtime"}, false},
        LaunchEndRow{"engine without graphics", LaunchStepsThrough(1), {}, false},
        LaunchEndRow{"rendering API", LaunchStepsThrough(2), {"engine no graphics"}, false},
        LaunchEndRow{"window and view", LaunchStepsThrough(3), {"engine no graphics"}, true},
        LaunchEndRow{"display", LaunchStepsThrough(4), {"engine no graphics"}, true},
        LaunchEndRow{"user interface", LaunchStepsThrough(5), {"engine no graphics"}, true},
        LaunchEndRow{"pre-start", LaunchStepsThrough(6), {"engine no graphics"}, true},
        // The last step: nothing is left but the activation's start, which the end leaves too.
        LaunchEndRow{"keyboard", LaunchStepsThrough(7), {"engine no graphics"}, true}),
    [](const ::testing::TestParamInfo<LaunchEndRow>& info) {
        std::string name;
        for (const char* c = info.param.during; *c != 0; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

TEST_F(AppShell, SkipPresentSuppressesPresentingButNotRendering)
{
    Launch();
    const uint64_t presents = Presents();
    GetQuarnAppFlags().skipPresent = true;
    m_Controller->RenderFrame();
    EXPECT_EQ(Presents(), presents);
    GetQuarnAppFlags().skipPresent = false;
    m_Controller->RenderFrame();
    EXPECT_EQ(Presents(), presents + 1);
}

TEST_F(AppShell, NotificationsForUrlsAndLocalNotifications)
{
    struct Observer : pal::NotificationObserver
    {
        std::vector<std::vector<std::string>> keys;
    } observer;
    pal::NotificationCenter::Default().AddObserver(&observer, kQuarnOnOpenURL, nullptr, [&observer](const pal::Notification& n) {
        std::vector<std::string> names;
        if (n.userInfo != nullptr)
            for (const auto& entry : *n.userInfo)
                names.push_back(entry.first);
        observer.keys.push_back(names);
    });
    EXPECT_TRUE(m_Controller->OpenURL("game://x", "browser", nullptr));
    ASSERT_EQ(observer.keys.size(), 1u);
    EXPECT_EQ(observer.keys[0], (std::vector<std::string>{"sourceApplication", "url"}));
    EXPECT_EQ(m_Controller->SupportedInterfaceOrientationsForWindow(), 30u);

    // A local notification is posted, then kept for the scripts.
    int posted = 0;
    pal::NotificationCenter::Default().AddObserver(&observer, kQuarnDidReceiveLocalNotification, nullptr,
                                                   [&posted](const pal::Notification&) { ++posted; });
    const size_t before = GetReceivedLocalNotifications().size();
    pal::LocalNotification notification;
    notification.alertBody = std::string("hello");
    m_Controller->DidReceiveLocalNotification(notification);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(GetReceivedLocalNotifications().size(), before + 1);
    observer.StopObserving();
}

TEST_F(AppShell, OrientationRequestsAndControllerMasks)
{
    Launch();
    // A fixed orientation request: the landscape-left controller becomes root and the window
    // takes its shape.
    GetScreenManager().RequestOrientation(4);
    m_Controller->Repaint();
    EXPECT_EQ(m_Controller->InterfaceOrientation(), 4);
    ASSERT_NE(m_Controller->RootViewController(), nullptr);
    EXPECT_EQ(m_Controller->RootViewController()->SupportedInterfaceOrientations(), 16u);
    EXPECT_FALSE(IsOrientationRequestPending());

    // The same orientation again with a fixed root: nothing changes, the request is cleared.
    pal::ViewController* root = m_Controller->RootViewController();
    GetScreenManager().RequestOrientation(4);
    m_Controller->CheckOrientationRequest();
    EXPECT_EQ(m_Controller->RootViewController(), root);
    EXPECT_FALSE(IsOrientationRequestPending());

    const struct
    {
        int64_t orientation;
        uint32_t mask;
    } fixed[] = {{1, 2}, {2, 4}, {3, 8}, {4, 16}};
    for (const auto& row : fixed)
        EXPECT_EQ(m_Controller->CreateRootViewControllerForOrientation(row.orientation)->SupportedInterfaceOrientations(),
                  row.mask);

    // The autorotating mask follows the engine's enabled orientations.
    GetScreenState().autorotationRequested = true;
    GetScreenManager().SetAllowedAutorotation(kAutorotatePortrait, true);
    GetScreenManager().SetAllowedAutorotation(kAutorotateLandscapeRight, true);
    QuarnDefaultViewController autorotating;
    EXPECT_EQ(autorotating.SupportedInterfaceOrientations(), 2u | 16u);
    GetScreenState().autorotationRequested = false;
}

TEST_F(AppShell, DisabledAutorotationOrientationSwapsTheAutorotatingController)
{
    Launch();
    GetScreenState().autorotationRequested = true;
    GetScreenManager().SetAllowedAutorotation(kAutorotatePortrait, true);
    pal::ViewController* first = m_Controller->CreateRootViewController();
    m_Controller->TransitionToViewController(first);
    m_Controller->UpdateAppOrientation(3);
    EXPECT_TRUE(m_Controller->IsCurrentInterfaceOrientationDisabled());
    RefreshEnabledOrientations();
    EXPECT_NE(m_Controller->RootViewController(), first);
    EXPECT_EQ(m_Controller->RootViewController(), m_Controller->ControllerForOrientation(0));
    // Portrait is enabled: nothing more to do.
    pal::ViewController* second = m_Controller->RootViewController();
    m_Controller->UpdateAppOrientation(1);
    RefreshEnabledOrientations();
    EXPECT_EQ(m_Controller->RootViewController(), second);
    GetScreenState().autorotationRequested = false;
}

TEST_F(AppShell, OrientationZeroStillGivesARootController)
{
    pal::RecordingAssertionHandler assertions;
    pal::ViewController* controller = m_Controller->CreateRootViewControllerForOrientation(0);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller, m_Controller->ControllerForOrientation(0));
    ASSERT_EQ(assertions.Failures().size(), 1u);
    EXPECT_EQ(assertions.Failures()[0].description, "Bad UIInterfaceOrientation provided");
    EXPECT_EQ(assertions.Failures()[0].file, "Classes/UI/QuarnAppController+ViewHandling");
}

TEST_F(AppShell, StatusBarPreferencesFromTheInfoPlist)
{
    // "UIStatusBarHidden" given as a string: the wrong type counts as absent, so hidden.
    QuarnFixedOrientationViewController controller(1);
    EXPECT_TRUE(controller.PrefersStatusBarHidden());
    EXPECT_EQ(controller.PreferredStatusBarStyle(), 0);
    ResetViewControllerPreferencesForTests();
    m_Bundle.SetInfo("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                     "<key>UIStatusBarHidden</key><false/>"
                     "<key>UIStatusBarStyle</key><string>UIStatusBarStyleLightContent</string></dict></plist>");
    EXPECT_FALSE(controller.PrefersStatusBarHidden());
    EXPECT_EQ(controller.PreferredStatusBarStyle(), 1);
}

TEST_F(AppShell, RenderingApiSelectionSkipsMetal)
{
    BuildSettings* build = QUARN_NEW(BuildSettings, kMemBaseObject)(kMemBaseObject);
    build->m_GraphicsAPIs.push_back(16);
    build->m_GraphicsAPIs.push_back(11);
    SetManagerPtr(kBuildSettingsSlot, build);
    m_Controller->SelectRenderingAPI();
    EXPECT_EQ(QuarnSelectedRenderingAPI(), apiOpenGLES3);
    EXPECT_EQ(GetGLESContext()->API(), 3);
    EXPECT_EQ(GetMetalDevice(), nullptr);
    {
        pal::RecordingAssertionHandler assertions;
        m_Controller->SelectRenderingAPI(); // twice: reported
        EXPECT_EQ(assertions.Failures().size(), 1u);
    }
    // Before iOS 7.0 the GLES3 entry fails and Metal is never tried.
    ResetRenderingAPISelection();
    pal::SetFeatureVersion("6.1");
    build->m_GraphicsAPIs.clear();
    build->m_GraphicsAPIs.push_back(16);
    build->m_GraphicsAPIs.push_back(11);
    m_Controller->SelectRenderingAPI();
    EXPECT_EQ(QuarnSelectedRenderingAPI(), apiNone);
    build->m_GraphicsAPIs.push_back(8);
    ResetRenderingAPISelection();
    m_Controller->SelectRenderingAPI();
    EXPECT_EQ(QuarnSelectedRenderingAPI(), apiOpenGLES2);
    SetManagerPtr(kBuildSettingsSlot, nullptr);
    QUARN_DELETE(build, kMemBaseObject);
}

TEST_F(AppShell, LaunchImageShownUntilTheGameAndMissingImageLeavesItBlank)
{
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    std::vector<uint8_t> png;
    ASSERT_TRUE(pal::EncodePNG(rgba.data(), 4, 4, &png));
    const std::string path = m_Folders.Root() + "/LaunchImage.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    m_Bundle.resources["LaunchImage.png"] = path;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_App.Launch(m_Controller.get()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(SplashScreenHasImage());
    EXPECT_TRUE(GetSplashFlags().rotatesWithDevice); // the desktop is neither phone nor pad
    HideSplashScreen();

    // A corrupt picture: the splash is blank, nothing fails.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture";
    ShowSplashScreen(m_Controller->GetWindow());
    EXPECT_NE(GetSplashScreenView(), nullptr);
    EXPECT_FALSE(SplashScreenHasImage());
}

TEST_F(AppShell, PortraitOnlyPhoneSplashKeepsPortrait)
{
    SetSplashDeviceIdiomForTests(kSplashIdiomPhone);
    m_Bundle.SetInfo("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                     "<key>UISupportedInterfaceOrientations</key><array>"
                     "<string>UIInterfaceOrientationPortrait</string>"
                     "<string>UIInterfaceOrientationLandscapeLeft</string></array></dict></plist>");
    pal::Window window(m_Screen.Bounds(), &m_Screen);
    ShowSplashScreen(&window);
    const SplashFlags flags = GetSplashFlags();
    EXPECT_FALSE(flags.rotatesWithDevice);
    EXPECT_TRUE(flags.portraitAllowed);
    EXPECT_FALSE(flags.landscapeLeftAllowed); // cleared: portrait wins
    EXPECT_EQ(flags.splashOrientation, 1);
    EXPECT_EQ(SplashControllerSupportedOrientations(), 2u);
    EXPECT_FALSE(SplashScreenHasImage()); // no launch image in this bundle: blank
    // No indicator for a negative style; one for style 0; a second show is ignored.
    ShowActivityIndicator(GetSplashScreenView(), -1);
    EXPECT_EQ(GetActivityIndicatorView(), nullptr);
    ShowActivityIndicator(GetSplashScreenView(), 0);
    pal::View* indicator = GetActivityIndicatorView();
    ASSERT_NE(indicator, nullptr);
    ShowActivityIndicator(GetSplashScreenView(), 1);
    EXPECT_EQ(GetActivityIndicatorView(), indicator);
    HideActivityIndicator();
    HideSplashScreen();
    EXPECT_EQ(GetSplashScreenView(), nullptr);
    SetSplashDeviceIdiomForTests(kSplashIdiomUnspecified);
}

TEST(LaunchImageNames, ByIdiomSizeOrientationAndScale)
{
    struct Case
    {
        int32_t idiom;
        double w, h, scale;
        bool ios7, rotates, portrait, landscape;
        int32_t orientation;
        const char* asset;
        const char* file;
    } cases[] = {
        // An iPhone of 667 points at scale 3 on iOS 7 without a launch asset.
        {kSplashIdiomPhone, 375, 667, 3.0, true, false, true, false, 1, "LaunchImage~667h", "LaunchImage-800-667h@2x"},
        // A pad at scale 2 in landscape on iOS 7.
        {kSplashIdiomPad, 1024, 768, 2.0, true, true, true, true, 3, "LaunchImage~iPad", "LaunchImage-700-Landscape@2x~ipad"},
        {kSplashIdiomPhone, 320, 568, 2.0, true, false, true, false, 1, "LaunchImage~568h", "LaunchImage-700-568h@2x"},
        {kSplashIdiomPhone, 414, 736, 3.0, true, true, true, true, 1, "LaunchImage~736h", "LaunchImage-800-Portrait-736h@3x"},
        {kSplashIdiomPhone, 320, 480, 1.0, false, false, true, false, 1, "", "LaunchImage"},
        {kSplashIdiomPad, 1024, 768, 3.0, false, true, false, true, 1, "", "LaunchImage-Landscape@2x~ipad"},
        {kSplashIdiomUnspecified, 667, 375, 2.0, true, true, true, true, 4, "LaunchImage", "LaunchImage-800-Landscape-667h@2x"},
    };
    for (const Case& c : cases)
    {
        LaunchImageQuery q;
        q.idiom = c.idiom;
        q.boundsWidth = c.w;
        q.boundsHeight = c.h;
        q.scale = c.scale;
        q.ios70 = c.ios7;
        q.rotatesWithDevice = c.rotates;
        q.portraitAllowed = c.portrait;
        q.landscapeAllowed = c.landscape;
        q.orientation = c.orientation;
        EXPECT_EQ(LaunchImageAssetName(q), c.asset) << c.file;
        EXPECT_EQ(LaunchImageFileName(q), c.file);
    }
    EXPECT_EQ(LaunchNibName(kSplashIdiomUnspecified), "");
    EXPECT_EQ(LaunchNibName(kSplashIdiomPad), "LaunchScreen-iPad");
}

TEST(LogOutputHook, InstalledOnlyWhenOutputCannotBePositioned)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(InstallLogOutputHookIfUnpositioned(file));
    fclose(file);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* piped = fdopen(fds[1], "w");
    ASSERT_NE(piped, nullptr);
    EXPECT_TRUE(InstallLogOutputHookIfUnpositioned(piped));
    SetLogOutputHook(nullptr);
    fclose(piped);
    close(fds[0]);
}

TEST(OSVersionFlags, FollowTheFeatureVersion)
{
    SetOSVersionFlags();
    EXPECT_TRUE(GetQuarnAppFlags().ios70);
    EXPECT_TRUE(GetQuarnAppFlags().ios100);
    pal::SetFeatureVersion("8.1");
    SetOSVersionFlags();
    EXPECT_TRUE(GetQuarnAppFlags().ios81);
    EXPECT_FALSE(GetQuarnAppFlags().ios82);
    pal::SetFeatureVersion(nullptr);
    SetOSVersionFlags();
}

// The shell over the real SDL backend (the offscreen driver without a display): launch, the
// first activation once the window shows, frames from the display link, and the terminate
// path after the quit-after-frames count.
TEST(SdlShell, RunsFramesAndTerminates)
{
    setenv("LP_NUM_THREADS", "0", 0);
    if (getenv("DISPLAY") != nullptr || !pal::IsGLAvailable())
        GTEST_SKIP() << "runs with the offscreen driver only";
    SetupCommandLine(0, nullptr);
    g_Calls.clear();
    g_Frames = 0;
    g_PresentFromLoop = true;
    GetQuarnAppFlags() = QuarnAppFlags();
    SetOSVersionFlags();
    ResetEngineEntryStateForTests();
    DisplayManager::DestroyInstance();
    ResetScreenStateForTests();
    pal::TemporaryFolders folders;
    pal::FakeMainBundle bundle;
    bundle.bundlePath = folders.Root();
    pal::SetMainBundle(&bundle);
    pal::MemoryPreferences preferences;
    pal::SetPreferences(&preferences);
    EngineEntryHooks& h = GetEngineEntryHooks();
    h = EngineEntryHooks{};
    h.exitProcess = [](int status) { g_Calls.push_back("exit " + std::to_string(status)); };
    h.initializeManagedRuntime = &ManagedInit;
    h.playerInitEngineNoGraphics = &PlayerInit;
    h.initializeGfxDevice = &MakeDevice;
    h.loadFirstScene = &LoadFirst;
    h.playerLoop = &Loop;
    h.playerQuit = &Quit;
    PlayerServiceHooks savedServices = GetPlayerServiceHooks();
    GetPlayerServiceHooks().buildSettingsLoaded = &BuildSettingsLoaded;
    GfxPlatformFunctions functions;
    FillGLESContextHooks(functions);
    SetGfxPlatformFunctions(functions);
    InstallGLESDisplaySurfaces();
    InstallScreenManagerIPhone();
    CreateScreenManager();
    pal::Screen* savedMain = pal::GetMainScreen();
    {
        pal::RunLoop loop;
        pal::WindowOptions options;
        options.width = 320;
        options.height = 180;
        options.quitAfterFrames = 10;
        pal::SdlApplication application(loop, options);
        ASSERT_TRUE(application.IsOpen());
        pal::SetApplication(&application);
        application.SetQuitAfterFrames(options.quitAfterFrames);
        {
            QuarnAppController controller;
            testing::internal::CaptureStdout();
            const int status = application.Run(&controller);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, 0);
            const size_t launched = out.find("-> applicationDidFinishLaunching()\n");
            const size_t active = out.find("-> applicationDidBecomeActive()\n");
            const size_t terminated = out.find("-> applicationWillTerminate()\n");
            ASSERT_NE(terminated, std::string::npos) << out;
            EXPECT_LT(launched, active);
            EXPECT_LT(active, terminated);
            EXPECT_GE(g_Frames, 10);
            EXPECT_TRUE(IsEngineCleanedUp());
            pal::View* view = controller.MainView();
            ASSERT_NE(view, nullptr);
            ASSERT_NE(view->Layer(), nullptr);
            EXPECT_EQ(view->Layer()->PresentCount(), uint64_t(g_Frames - 1));
        }
        while (pal::IsGeneratingDeviceOrientationNotifications())
            pal::EndGeneratingDeviceOrientationNotifications();
        pal::SetApplication(nullptr);
    }
    pal::SetMainScreen(savedMain);
    DestroyScreenManager();
    GetScreenManagerHooks() = ScreenManagerHooks();
    SetPlayerPause(kPlayerRunning, false);
    GetPlayerServiceHooks() = savedServices;
    ResetEngineEntryHooks();
    ResetEngineEntryStateForTests();
    SetGfxPlatformFunctions(GfxPlatformFunctions());
    SetDisplaySurfaceKind(apiOpenGLES2, nullptr);
    SetDisplaySurfaceKind(apiOpenGLES3, nullptr);
    pal::GLContext::SetCurrent(nullptr);
    ResetRenderingAPISelection();
    ResetGLESContextHooksForTests();
    ResetScreenStateForTests();
    GetQuarnAppFlags() = QuarnAppFlags();
    SetGLESDisplayCapabilitiesForTests(GLESDisplayCapabilities());
    pal::SetPreferences(nullptr);
    pal::SetMainBundle(nullptr);
    QuarnRenderingView::InitializeForAPI(0);
}

// ---- the life cycle's messages as a game's scripts see them ---------------------------------

std::vector<std::string> g_Messages;
// The message during which the script asks to quit ("" for none), and how often it was seen.
std::string g_QuitAt;
void RecordLifecycleBroadcast(const MessageIdentifier& message, MessageData& data)
{
    std::string name;
    if (&message == &Messages::kOnApplicationPause)
        name = data.boolValue ? "pause 1" : "pause 0";
    else if (&message == &Messages::kOnApplicationFocus)
        name = data.boolValue ? "focus 1" : "focus 0";
    else if (&message == &Messages::kOnApplicationQuit)
        name = "quit";
    else
        return;
    g_Messages.push_back(name);
    if (!g_QuitAt.empty() && name == g_QuitAt)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->RequestQuit(); // Application.Quit
    }
}
// The frame's application-event slot, as the client's start writes it, then the frame.
void LoopWithEvents()
{
    CallPlayerLoopSlot(kDeliverApplicationEvents);
    Loop();
}
bool QuitWithMessage(bool)
{
    BroadcastApplicationQuit();
    return true;
}

// What a game expects, as two lists (the pause and the focus messages each in their order):
// L focus lost, G focus back, M minimised, R restored, P and U the game's own pause through the
// controller's paused property (paused, resumed), F a frame's tick. Losing the focus or going to
// the background from the foreground says focus 0 and, unless the game paused itself, pause 1;
// coming back says focus 1 and, when the loss paused, pause 0. The paused property says pause 1 /
// pause 0 at every write, also when the state stays; a pause written while inactive is undone by
// the return (only a pause standing at the loss is kept), a resume written while inactive resumes.
struct LifecycleModel
{
    std::vector<std::string> pauses, focuses;
    bool active = true, background = false, gamePaused = false, systemPaused = false;
    void Lose()
    {
        active = false;
        focuses.push_back("focus 0");
        if (!gamePaused && !systemPaused)
        {
            systemPaused = true;
            pauses.push_back("pause 1");
        }
    }
    void Regain()
    {
        active = true;
        focuses.push_back("focus 1");
        if (systemPaused)
        {
            systemPaused = false;
            pauses.push_back("pause 0");
        }
    }
    void Run(const std::string& events)
    {
        for (char e : events)
        {
            if (e == 'L' && active && !background)
                Lose();
            else if (e == 'M' && !background)
            {
                if (active)
                    Lose();
                background = true;
            }
            else if (e == 'R' && background)
            {
                background = false;
                Regain();
            }
            else if (e == 'G' && !active && !background)
                Regain();
            else if (e == 'P')
            {
                pauses.push_back("pause 1");
                if (active)
                    gamePaused = true;
            }
            else if (e == 'U')
            {
                pauses.push_back("pause 0");
                gamePaused = false;
                systemPaused = false;
            }
        }
    }
};

std::vector<std::string> OnlyThose(const std::vector<std::string>& all, const char* prefix)
{
    std::vector<std::string> out;
    for (const std::string& m : all)
        if (m.compare(0, std::strlen(prefix), prefix) == 0)
            out.push_back(m);
    return out;
}

void FeedLifecycleEvents(pal::TestApplication& app, QuarnAppController& controller, const std::string& events)
{
    for (char e : events)
    {
        switch (e)
        {
        case 'L': app.Feed(pal::WindowEvent::kFocusLost); break;
        case 'G': app.Feed(pal::WindowEvent::kFocusGained); break;
        case 'M': app.Feed(pal::WindowEvent::kMinimized); break;
        case 'R': app.Feed(pal::WindowEvent::kRestored); break;
        case 'P': controller.SetPaused(true); break;
        case 'U': controller.SetPaused(false); break;
        case 'F': app.Advance(1.0 / 30.0); break;
        default: break;
        }
        app.Step();
    }
    // Two ticks at the end deliver what waits for a frame.
    app.Advance(1.0 / 30.0);
    app.Advance(1.0 / 30.0);
}

struct LifecycleRow
{
    const char* events;
    // The message whose delivery asks to quit; "" for none.
    const char* quitAt;
};

std::ostream& operator<<(std::ostream& out, const LifecycleRow& row)
{
    return out << "events " << row.events << " quit at '" << row.quitAt << "'";
}

class AppShellLifecycle : public AppShell, public ::testing::WithParamInterface<LifecycleRow>
{
protected:
    void SetUp() override
    {
        AppShell::SetUp();
        m_SavedSlots = PlayerLoopCallbacks;
        m_SavedFrameHooks = GetCoreFrameHooks();
        // The client's order: the platform layer's set-up, then the player's start.
        InstallDeferredPlatformEventSlots();
        RegisterCorePlayerLoopSlots();
    }
    void TearDown() override
    {
        SetManagerPtr(kInputManagerSlot, nullptr);
        g_QuitAt.clear();
        ProcessDeferredPlatformEvents(); // nothing left for the next test
        PlayerLoopCallbacks = m_SavedSlots;
        SetCoreFrameHooks(m_SavedFrameHooks);
        AppShell::TearDown();
    }
    InputManager m_Input{kMemDefault};
    PlayerLoopCallbacksRecord m_SavedSlots{};
    CoreFrameHooks m_SavedFrameHooks;
};

TEST_P(AppShellLifecycle, MessagesFollowTheModelAndAQuitAskedInsideAnyOfThemEndsOnce)
{
    const LifecycleRow& row = GetParam();
    SetManagerPtr(kInputManagerSlot, &m_Input);
    GetPlayerServiceHooks().broadcastMessageToAllGameObjects = &RecordLifecycleBroadcast;
    GetEngineEntryHooks().playerLoop = &LoopWithEvents;
    GetEngineEntryHooks().playerQuit = &QuitWithMessage;
    g_Messages.clear();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_App.Launch(m_Controller.get()));
    m_App.Feed(pal::WindowEvent::kShown);
    m_App.Step();
    m_App.Advance(1.0 / 30.0);
    const std::vector<std::string> atStart = g_Messages;
    g_Messages.clear();
    g_QuitAt = row.quitAt;
    FeedLifecycleEvents(m_App, *m_Controller, row.events);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(atStart, std::vector<std::string>{"focus 1"}); // the start's own focus

    LifecycleModel model;
    model.Run(row.events);
    const std::vector<std::string> seen = g_Messages;
    if (std::string(row.quitAt).empty())
    {
        EXPECT_EQ(OnlyThose(seen, "pause"), model.pauses);
        EXPECT_EQ(OnlyThose(seen, "focus"), model.focuses);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "quit"), 0);
        EXPECT_FALSE(IsEngineCleanedUp());
        return;
    }
    // Up to the message that asked, what the model says; then the quit, once, and nothing of the
    // life cycle after it.
    const auto asked = std::find(seen.begin(), seen.end(), std::string(row.quitAt));
    ASSERT_NE(asked, seen.end());
    const std::vector<std::string> upTo(seen.begin(), asked + 1);
    const std::vector<std::string> pausesUpTo = OnlyThose(upTo, "pause");
    const std::vector<std::string> focusesUpTo = OnlyThose(upTo, "focus");
    ASSERT_LE(pausesUpTo.size(), model.pauses.size());
    ASSERT_LE(focusesUpTo.size(), model.focuses.size());
    EXPECT_EQ(pausesUpTo, std::vector<std::string>(model.pauses.begin(), model.pauses.begin() + pausesUpTo.size()));
    EXPECT_EQ(focusesUpTo, std::vector<std::string>(model.focuses.begin(), model.focuses.begin() + focusesUpTo.size()));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "quit"), 1);
    const auto quit = std::find(seen.begin(), seen.end(), std::string("quit"));
    EXPECT_EQ(quit + 1, seen.end()) << "messages after the quit";
    EXPECT_TRUE(IsEngineCleanedUp());
    const int frames = g_Frames;
    testing::internal::CaptureStdout();
    FeedLifecycleEvents(m_App, *m_Controller, "LGMRF");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_Frames, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AppShellLifecycle,
    ::testing::Values(
        LifecycleRow{"FLFGF", ""}, // focus lost and back, frames between
        LifecycleRow{"LG", ""}, // back before any frame
        LifecycleRow{"LGLGLG", ""}, // three times without a frame
        LifecycleRow{"FMFRF", ""}, // minimised and restored
        LifecycleRow{"MR", ""},
        LifecycleRow{"LMRF", ""}, // focus lost, then minimised, restored
        LifecycleRow{"LMGRF", ""}, // a focus gain while minimised (some window managers send it)
        LifecycleRow{"MLRG", ""},
        LifecycleRow{"FPFLFGFUF", ""}, // the game's pause menu up through a focus loss
        LifecycleRow{"PLGU", ""},
        LifecycleRow{"LPGU", ""}, // the game pauses while inactive
        LifecycleRow{"LPGF", ""},
        LifecycleRow{"FPLUGF", ""}, // the game resumes while inactive
        LifecycleRow{"FPMRF", ""},
        // The game pauses itself on its return before a frame ran (a pause menu shown from its
        // focus message): the return's resume, still queued for that frame, comes first.
        LifecycleRow{"LGPF", ""},
        LifecycleRow{"LGPFUF", ""},
        LifecycleRow{"MRPFUF", ""},
        LifecycleRow{"LGPFUFLFGF", ""},
        LifecycleRow{"FLFGF", "focus 0"}, // Application.Quit from inside each message
        LifecycleRow{"FLFGF", "pause 1"},
        LifecycleRow{"FLFGF", "focus 1"},
        LifecycleRow{"FLFGF", "pause 0"},
        LifecycleRow{"FMFRF", "pause 1"},
        LifecycleRow{"FMFRF", "pause 0"},
        LifecycleRow{"FPFUF", "pause 1"},
        LifecycleRow{"FPFUF", "pause 0"},
        LifecycleRow{"FPLFGUF", "focus 0"}));
} // namespace quarnappcontrollertests_detail
