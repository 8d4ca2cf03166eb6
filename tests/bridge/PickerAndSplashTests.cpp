#include "bridge/AudioService.h"
#include "bridge/ChannelAgent.h"
#include "bridge/GlobalQueue.h"
#include "bridge/ImagePicker.h"
#include "bridge/Splash.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/RecordingPictureWindows.h"
#include "platform/pal/testing/ScriptedImagePicker.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace pickerandsplashtests
{
std::string PngBytes(int width, int height, uint8_t red)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = red;
    std::vector<uint8_t> png;
    EXPECT_TRUE(pal::EncodePNG(rgba.data(), width, height, &png));
    return std::string(png.begin(), png.end());
}

std::string JpegBytes(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 200);
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(pal::EncodeJPEG(rgba.data(), width, height, 0.9, &jpeg));
    return std::string(jpeg.begin(), jpeg.end());
}

struct GameWindow
{
    GameWindow() : window(pal::MakeRect(0, 0, 667, 375)), view(pal::MakeRect(0, 0, 667, 375))
    {
        root.SetView(&view);
        window.SetRootViewController(&root);
        window.MakeKeyAndVisible();
    }
    pal::Window window;
    pal::ViewController root;
    pal::View view;
};

namespace picks
{
std::vector<std::pair<std::string, std::string>> g_Results;
void OnPicked(const char* big, const char* small)
{
    g_Results.push_back({big ? big : "(null)", small ? small : "(null)"});
}
} // namespace picks

class PickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        picks::g_Results.clear();
        temp = bundle.folders.Root() + "/tmp/";
        ::mkdir(temp.c_str(), 0700);
        velmoraios::SetTemporaryFolderForTesting(temp);
        G_UIAPP_CONTROLLER_PORTRAIT = 1;
    }
    void TearDown() override
    {
        // Leave no pick running for the next test.
        if (velmoraios::ImagePicker::instance().isPicking() && !service.Shown().empty())
            service.Cancel();
        velmoraios::SetTemporaryFolderForTesting("");
    }
    std::string Picture(const char* name, const std::string& bytes)
    {
        bundle.Write(name, bytes);
        return bundle.Root() + "/" + name;
    }

    pal::TestApplication app;
    bridgetest::TestBundle bundle;
    pal::ScriptedImagePicker service;
    pal::RecordingLog log;
    std::string temp;
};

TEST_F(PickerTest, APickWritesTwoSquareAvatarsAndCallsBackWithTheirPaths)
{
    GameWindow game;
    VelmoraIOS_ImagePicker_PickFromPhoto(1, 100, &picks::OnPicked);
    ASSERT_EQ(1u, service.Shown().size());
    pal::ImagePickerController* picker = service.Shown()[0].get();
    EXPECT_EQ(pal::ImagePickerSourceType::kPhotoLibrary, picker->SourceType());
    EXPECT_TRUE(picker->AllowsEditing());
    EXPECT_EQ(picker, game.root.PresentedViewController());
    EXPECT_TRUE(velmoraios::ImagePicker::instance().isPicking());
    EXPECT_EQ(1, G_UIAPP_CONTROLLER_PORTRAIT);

    service.Pick(Picture("wide.png", PngBytes(300, 120, 10)));
    ASSERT_EQ(1u, picks::g_Results.size());
    EXPECT_EQ(temp + "avatar_big.jpg", picks::g_Results[0].first);
    EXPECT_EQ(temp + "avatar_small.jpg", picks::g_Results[0].second);
    EXPECT_FALSE(velmoraios::ImagePicker::instance().isPicking());
    EXPECT_EQ(nullptr, game.root.PresentedViewController());
    struct Expected
    {
        std::string path;
        int side;
    };
    for (const Expected& e : {Expected{temp + "avatar_big.jpg", 256}, Expected{temp + "avatar_small.jpg", 64}})
    {
        std::string bytes = bridgetest::ReadFile(e.path);
        ASSERT_GE(bytes.size(), 3u) << e.path;
        EXPECT_EQ(char(0xFF), bytes[0]) << "a JPEG file";
        EXPECT_EQ(char(0xD8), bytes[1]);
        std::shared_ptr<pal::Image> image = pal::LoadImageFile(e.path);
        ASSERT_TRUE(image) << e.path;
        EXPECT_EQ(e.side, image->PixelWidth());
        EXPECT_EQ(e.side, image->PixelHeight());
        EXPECT_NEAR(10, image->Pixels()[0], 12);
    }
}

TEST_F(PickerTest, ACancelGivesNoCallbackClearsTheFlagAndTheNextPickWorks)
{
    GameWindow game;
    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
    service.Cancel();
    EXPECT_TRUE(picks::g_Results.empty());
    EXPECT_EQ(0, G_UIAPP_CONTROLLER_PORTRAIT);
    EXPECT_FALSE(velmoraios::ImagePicker::instance().isPicking());
    EXPECT_EQ(nullptr, game.root.PresentedViewController());

    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
    EXPECT_EQ(1, G_UIAPP_CONTROLLER_PORTRAIT);
    service.Pick(Picture("p.jpg", JpegBytes(40, 90)));
    ASSERT_EQ(1u, picks::g_Results.size());
    EXPECT_EQ(temp + "avatar_small.jpg", picks::g_Results[0].second);
}

TEST_F(PickerTest, ASecondRequestWhilePickingIsDroppedAndTheFirstCallbackStillComes)
{
    GameWindow game;
    service.cameraAvailable = true;
    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, nullptr);
    VelmoraIOS_ImagePicker_PickFromCamera(0, 0, nullptr);
    EXPECT_EQ(1u, service.Shown().size());
    service.Pick(Picture("a.png", PngBytes(8, 8, 0)));
    EXPECT_EQ(1u, picks::g_Results.size());
}

TEST_F(PickerTest, TheCameraNeedsTheSourceAndPrefersTheFrontCamera)
{
    GameWindow game;
    service.cameraAvailable = false;
    VelmoraIOS_ImagePicker_PickFromCamera(0, 0, &picks::OnPicked);
    EXPECT_TRUE(service.Shown().empty());
    EXPECT_FALSE(velmoraios::ImagePicker::instance().isPicking());

    service.cameraAvailable = true;
    VelmoraIOS_ImagePicker_PickFromCamera(0, 0, &picks::OnPicked);
    ASSERT_EQ(1u, service.Shown().size());
    pal::ImagePickerController* rear = service.Shown()[0].get();
    EXPECT_EQ(pal::ImagePickerSourceType::kCamera, rear->SourceType());
    EXPECT_EQ(pal::ImagePickerCameraDevice::kRear, rear->CameraDevice());
    EXPECT_TRUE(rear->ShowsCameraControls());
    EXPECT_EQ(std::vector<std::string>{"public.image"}, rear->MediaTypes());
    service.Cancel();

    service.frontCameraAvailable = true;
    VelmoraIOS_ImagePicker_PickFromCamera(0, 0, &picks::OnPicked);
    EXPECT_EQ(pal::ImagePickerCameraDevice::kFront, service.Shown().back()->CameraDevice());
    service.Pick(Picture("c.png", PngBytes(5, 5, 0)));
    EXPECT_EQ(1u, picks::g_Results.size());
}

TEST_F(PickerTest, WithoutATopControllerNothingIsPresented)
{
    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
    EXPECT_TRUE(service.Shown().empty());
    EXPECT_FALSE(velmoraios::ImagePicker::instance().isPicking());
}

TEST_F(PickerTest, AnUnreadablePictureOrAFailedSaveGivesTwoEmptyTexts)
{
    GameWindow game;
    std::string big = PngBytes(20, 20, 0);
    std::string huge = PngBytes(1, 1, 0);
    // A header claiming 10000 x 10000 pixels, above the cap: refused before decoding.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x27, huge[19] = 0x10;
    huge[20] = 0, huge[21] = 0, huge[22] = 0x27, huge[23] = 0x10;
    const std::pair<const char*, std::string> pictures[] = {
        {"cut.png", big.substr(0, big.size() / 2)}, {"garbage.jpg", std::string("\xFF\xD8\xFF garbage", 12)},
        {"huge.png", huge}};
    for (const auto& p : pictures)
    {
        picks::g_Results.clear();
        VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
        service.Pick(Picture(p.first, p.second));
        ASSERT_EQ(1u, picks::g_Results.size()) << p.first;
        EXPECT_EQ("", picks::g_Results[0].first) << p.first;
        EXPECT_EQ("", picks::g_Results[0].second) << p.first;
    }
    // The temporary folder cannot be written.
    velmoraios::SetTemporaryFolderForTesting(bundle.Root() + "/cut.png/");
    picks::g_Results.clear();
    VelmoraIOS_ImagePicker_PickFromPhoto(0, 0, &picks::OnPicked);
    service.Pick(Picture("fine.png", PngBytes(4, 4, 0)));
    ASSERT_EQ(1u, picks::g_Results.size());
    EXPECT_EQ("", picks::g_Results[0].first);
}

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Other tests' launch events may have made a splash window before there was a screen.
        velmoraios::SplashView::getInstance().ResetForTesting();
        pal::SetMainScreen(&screen);
        velmoraios::SetGlobalQueue(&queue);
    }
    void TearDown() override
    {
        velmoraios::SplashView::getInstance().ResetForTesting();
        velmoraios::SetGlobalQueue(nullptr);
        pal::SetMainScreen(nullptr);
    }
    velmoraios::Splash* splash() { return velmoraios::SplashView::getInstance().splash(); }
    // Moves the clock, lets the timer thread run what came due, then turns the main loop.
    void Advance(double seconds)
    {
        app.Clock().Advance(seconds);
        queue.Flush();
        app.Step();
    }

    pal::TestApplication app;
    velmoraios::GlobalQueue queue{&app.Clock()};
    pal::Screen screen{1334, 750, 2.0, 60.0};
    bridgetest::TestBundle bundle;
    pal::RecordingPictureWindows pictures;
    pal::RecordingLog log;
};

TEST_F(SplashTest, ImagesCycleEveryTwoAndAHalfSecondsAndTheLastIsHeld)
{
    bundle.Write("splash_image_0.jpg", JpegBytes(16, 9));
    bundle.Write("splash_image_2.png", PngBytes(16, 9, 77));
    bundle.Write("splash_image_3.png", "broken"); // left out
    velmoraios::SplashView::getInstance().ShowSplash();
    velmoraios::Splash* s = splash();
    ASSERT_NE(nullptr, s);
    EXPECT_FALSE(s->Hidden());
    EXPECT_EQ(2002.0, s->WindowLevel());
    EXPECT_TRUE(pal::MakeRect(0, 0, 667, 375) == s->Frame());
    EXPECT_EQ(24u, s->RootViewController()->SupportedInterfaceOrientations());
    ASSERT_NE(nullptr, s->SplashUiView());
    EXPECT_TRUE(pal::MakeRect(0, 0, 667, 375) == s->SplashUiView()->Frame());
    EXPECT_EQ("splash_image_0.jpg", s->ShownName());
    // The first firing may already have run on the timer thread: 5, then 5 - 2.5 truncated.
    EXPECT_TRUE(s->timeout() == 5 || s->timeout() == 2) << s->timeout();
    EXPECT_EQ((std::vector<std::string>{"splash_image_0.jpg", "splash_image_2.png"}), s->SplashUiArray());
    EXPECT_EQ(s->SplashUiView()->DisplayedImage(), pictures.Showing(*s));

    Advance(0.0); // the first firing is at once: it shows the first image again
    EXPECT_EQ("splash_image_0.jpg", s->ShownName());
    EXPECT_EQ(std::vector<std::string>{"splash_image_2.png"}, s->SplashUiArray());
    EXPECT_EQ(2, s->timeout());
    Advance(2.4);
    EXPECT_EQ("splash_image_0.jpg", s->ShownName());
    Advance(0.1);
    EXPECT_EQ("splash_image_2.png", s->ShownName());
    EXPECT_EQ(77, s->SplashUiView()->DisplayedImage()->Pixels()[0]);
    EXPECT_TRUE(s->SplashUiArray().empty());
    EXPECT_TRUE(s->IsCountingDown());
    Advance(2.5);
    EXPECT_FALSE(s->IsCountingDown()) << "the timer stops 2.5 s per image after the start";
    EXPECT_EQ(0, s->timeout());
    Advance(10.0);
    EXPECT_EQ("splash_image_2.png", s->ShownName()) << "the last image stays";
    EXPECT_FALSE(s->Hidden());

    VelmoraIOS_ChannelAgent_DeleteSplash();
    EXPECT_FALSE(s->Hidden()) << "removal runs on the main loop";
    app.Step();
    EXPECT_TRUE(s->Hidden());
    EXPECT_EQ(nullptr, s->SplashUiView());
    EXPECT_EQ(nullptr, pictures.Showing(*s));
    EXPECT_FALSE(s->IsKeyWindow());
}

TEST_F(SplashTest, NoImagesShowNothingAndStartNoTimer)
{
    VelmoraIOS_ChannelAgent_DeleteSplash(); // before any splash: nothing
    app.Step();
    EXPECT_EQ(nullptr, splash());
    velmoraios::SplashView::getInstance().ShowSplash();
    ASSERT_NE(nullptr, splash());
    EXPECT_TRUE(splash()->Hidden());
    EXPECT_EQ(nullptr, splash()->SplashUiView());
    EXPECT_FALSE(splash()->IsCountingDown());
    EXPECT_EQ(0, pictures.ShowCount());
}

TEST_F(SplashTest, DeleteDuringTheSequenceRemovesAtOnceAndLaterFiringsChangeNothing)
{
    bundle.Write("splash_image_0.png", PngBytes(4, 4, 1));
    bundle.Write("splash_image_1.png", PngBytes(4, 4, 2));
    bundle.Write("splash_image_2.png", PngBytes(4, 4, 3));
    velmoraios::SplashView::getInstance().ShowSplash();
    Advance(0.0);
    // A second ShowSplash while showing does nothing.
    velmoraios::SplashView::getInstance().ShowSplash();
    EXPECT_EQ(2u, splash()->SplashUiArray().size());
    int shows = pictures.ShowCount();
    VelmoraIOS_ChannelAgent_DeleteSplash();
    app.Step();
    EXPECT_TRUE(splash()->Hidden());
    for (int i = 0; i < 4; ++i)
        Advance(2.5);
    EXPECT_EQ(shows, pictures.ShowCount());
    EXPECT_EQ(nullptr, splash()->SplashUiView());
    EXPECT_EQ(nullptr, pictures.Showing(*splash()));
    EXPECT_FALSE(splash()->IsCountingDown());

    // A later ShowSplash shows the sequence anew.
    velmoraios::SplashView::getInstance().ShowSplash();
    EXPECT_FALSE(splash()->Hidden());
    EXPECT_EQ("splash_image_0.png", splash()->ShownName());
    EXPECT_EQ(3u, splash()->SplashUiArray().size());
}

TEST_F(SplashTest, TheLaunchEventShowsTheSplashWithOrWithoutAnAgent)
{
    bundle.Write("splash_image_1.jpg", JpegBytes(8, 8));
    velmoraios::AppDelegateEventListener listener;
    EXPECT_TRUE(listener.applicationDidFinishLaunchingWithOptions(nullptr, nullptr));
    ASSERT_NE(nullptr, splash());
    EXPECT_EQ("splash_image_1.jpg", splash()->ShownName());
}
} // namespace pickerandsplashtests
