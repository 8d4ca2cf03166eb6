// The device views' real backends end to end: SDL picture windows for the launch splash, SDL
// message boxes for dialogs (answered by a key sent through X11), and xdg-open for web pages.
// Registered to run under Xvfb; without a display each test skips and says why.
#include "bridge/BridgeWebView.h"
#include "bridge/GlobalQueue.h"
#include "bridge/Splash.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/PictureWindow.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingWebPageLoader.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tests/bridge/windowed/X11KeySender.h"
#include "tests/support/ChildTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace windoweddeviceviews
{
bool HaveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

#define REQUIRE_DISPLAY()                                                                                              \
    if (!HaveDisplay())                                                                                                \
    GTEST_SKIP() << "No X display (DISPLAY unset): the real SDL and X11 backends need Xvfb or a desktop; "            \
                    "their test-backend equivalents run in bridge_tests"

std::vector<uint8_t> Halves(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = x < width / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = x < width / 2 ? 0 : 255;
            p[3] = 255;
        }
    return rgba;
}

const uint8_t* PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    return &rgba[(size_t(y) * width + x) * 4];
}

class RealBackends : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetMainScreen(&screen);
        velmoraios::SetGlobalQueue(&queue);
    }
    void TearDown() override
    {
        velmoraios::SplashView::getInstance().ResetForTesting();
        velmoraios::SetGlobalQueue(nullptr);
        pal::SetMainScreen(nullptr);
    }
    pal::SdlPictureWindows& Sdl()
    {
        auto* sdl = dynamic_cast<pal::SdlPictureWindows*>(&pal::GetPictureWindows());
        EXPECT_NE(nullptr, sdl);
        return *sdl;
    }

    pal::TestApplication app;
    velmoraios::GlobalQueue queue{&app.Clock()};
    pal::Screen screen{128, 64, 2.0, 60.0};
    bridgetest::TestBundle bundle;
};

TEST_F(RealBackends, APictureWindowShowsItsPictureStretchedAndGoes)
{
    REQUIRE_DISPLAY();
    pal::Window owner(pal::MakeRect(0, 0, 64, 32));
    std::shared_ptr<pal::Image> image = pal::Image::FromPixels(16, 8, Halves(16, 8));
    pal::SdlPictureWindows& sdl = Sdl();
    sdl.Show(owner, image, owner.Frame());
    ASSERT_TRUE(sdl.IsShowing(owner));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(sdl.ReadPixels(owner, &rgba, &w, &h));
    EXPECT_EQ(128, w) << "points times the screen's scale";
    EXPECT_EQ(64, h);
    EXPECT_EQ(255, PixelAt(rgba, w, 2, 32)[0]);
    EXPECT_EQ(255, PixelAt(rgba, w, 125, 32)[2]);
    sdl.Hide(owner);
    EXPECT_FALSE(sdl.IsShowing(owner));
    EXPECT_FALSE(sdl.ReadPixels(owner, &rgba, &w, &h));
}

TEST_F(RealBackends, TheSplashCyclesInARealWindowAndIsRemoved)
{
    REQUIRE_DISPLAY();
    std::vector<uint8_t> red(8 * 8 * 4, 0), green(8 * 8 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = 255, red[i + 3] = 255, green[i + 1] = 255, green[i + 3] = 255;
    std::vector<uint8_t> png, jpeg;
    ASSERT_TRUE(pal::EncodePNG(red.data(), 8, 8, &png));
    ASSERT_TRUE(pal::EncodeJPEG(green.data(), 8, 8, 1.0, &jpeg));
    bundle.Write("splash_image_0.png", std::string(png.begin(), png.end()));
    bundle.Write("splash_image_1.jpg", std::string(jpeg.begin(), jpeg.end()));

    velmoraios::SplashView::getInstance().ShowSplash();
    velmoraios::Splash* splash = velmoraios::SplashView::getInstance().splash();
    ASSERT_NE(nullptr, splash);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(Sdl().ReadPixels(*splash, &rgba, &w, &h));
    EXPECT_EQ(255, PixelAt(rgba, w, w / 2, h / 2)[0]);

    app.Clock().Advance(0.0);
    queue.Flush();
    app.Step();
    app.Clock().Advance(2.5);
    queue.Flush();
    app.Step();
    ASSERT_TRUE(Sdl().ReadPixels(*splash, &rgba, &w, &h));
    EXPECT_GT(PixelAt(rgba, w, w / 2, h / 2)[1], 240) << "the JPEG shows next";
    EXPECT_LT(PixelAt(rgba, w, w / 2, h / 2)[0], 16);

    VelmoraIOS_ChannelAgent_DeleteSplash();
    app.Step();
    EXPECT_FALSE(Sdl().IsShowing(*splash));
}

namespace dialog_calls
{
std::vector<std::string> g_Calls;
void OnConfirm()
{
    g_Calls.push_back("confirm");
}
void OnCancel()
{
    g_Calls.push_back("cancel");
}
} // namespace dialog_calls

// The key's sender: this program started anew in a process of its own, whose Xlib shares nothing
// with the message box's in this one (a fork of this process, whose threads (SDL's, the GL
// driver's) may hold a lock at that moment, could wait on it for good).
const char kReturnPresser[] = "ReturnPresserChild.PressesReturnInTheWindow";
const char kTitleVariable[] = "QUARN_RETURN_PRESSER_TITLE";

TEST(ReturnPresserChild, PressesReturnInTheWindow)
{
    const char* title = testsupport::ChildTestSetting(kTitleVariable);
    if (title == nullptr)
        GTEST_SKIP() << "started by RealBackends.AConfirmDialogIsARealMessageBoxAndReturnChoosesConfirm";
    std::atomic<bool> sent{false};
    PressReturnIn(title, &sent);
    EXPECT_TRUE(sent) << "no viewable window titled '" << title << "' within 20 s";
}

TEST_F(RealBackends, AConfirmDialogIsARealMessageBoxAndReturnChoosesConfirm)
{
    REQUIRE_DISPLAY();
    pal::Window window(pal::MakeRect(0, 0, 64, 32));
    pal::ViewController root;
    pal::View view(pal::MakeRect(0, 0, 64, 32));
    root.SetView(&view);
    window.SetRootViewController(&root);
    window.MakeKeyAndVisible();

    VelmoraIOS_DialogManager_ShowConfirm("Velmora dialog test", "Continue?", "Yes", &dialog_calls::OnConfirm, "No",
                                         &dialog_calls::OnCancel);
    EXPECT_TRUE(dialog_calls::g_Calls.empty()) << "the export returns before the box shows";
    testsupport::ChildTest presser;
    ASSERT_TRUE(presser.Start(kReturnPresser, {{kTitleVariable, "Velmora dialog test"}}));
    app.Step(); // shows the box in a process of its own: the loop runs on while it waits
    presser.Finish(60);
    ASSERT_TRUE(presser.Passed())
        << "the message box never appeared (under Xvfb SDL draws it with the X core fonts of xfonts-base)\n"
        << presser.Output();
    // The run loop reads the box's answer once its process has it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         dialog_calls::g_Calls.empty() && std::chrono::steady_clock::now() < until;)
    {
        app.Advance(1.0 / 60.0); // a frame of the loop's clock: the answer is polled each frame
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::vector<std::string>{"confirm"}, dialog_calls::g_Calls);
    EXPECT_EQ(nullptr, root.PresentedViewController());
}

TEST_F(RealBackends, AWebPageGoesToXdgOpenAsOneArgumentWithoutAShell)
{
    // xdg-open is replaced by a recorder on PATH; no display is needed for this one.
    std::string folder = bundle.Root() + "/bin";
    ::mkdir(folder.c_str(), 0755);
    std::string record = bundle.Root() + "/opened";
    std::string script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + ".part' && mv '" + record +
                         ".part' '" + record + "'\n";
    bridgetest::WriteFile(folder + "/xdg-open", script);
    ::chmod((folder + "/xdg-open").c_str(), 0755);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder + ":" + oldPath).c_str(), 1);

    pal::Window window(pal::MakeRect(0, 0, 64, 32));
    pal::ViewController root;
    pal::View view(pal::MakeRect(0, 0, 64, 32));
    root.SetView(&view);
    window.SetRootViewController(&root);
    window.MakeKeyAndVisible();
    const std::string url = "https://example.com/a?b=1&c=$(id)&d=x;e";
    VelmoraIOS_WebView_Open(url.c_str());
    std::string opened;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pal::ReadWholeFile(record, &opened) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::setenv("PATH", oldPath.c_str(), 1);
    velmoraios::VelmoraIOS_ChannelAgent_WebView::shared().closeWebView();
    EXPECT_EQ("1|" + url + "|", opened);
}

#undef REQUIRE_DISPLAY
} // namespace windoweddeviceviews
