#include "platform/pal/Image.h"
#include "platform/pal/ImagePicker.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/ScriptedImagePicker.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "platform/pal/testing/TestApplication.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace imagepickertests
{
struct RecordingDelegate : pal::ImagePickerDelegate
{
    void DidFinishPickingMedia(pal::ImagePickerController& picker, const pal::PickedMediaInfo& info) override
    {
        picked.push_back(info);
        pal::DismissPresented(picker, true);
    }
    void DidCancel(pal::ImagePickerController& picker) override
    {
        ++cancels;
        pal::DismissPresented(picker, true);
    }
    std::vector<pal::PickedMediaInfo> picked;
    int cancels = 0;
};

class ImagePickerTest : public ::testing::Test
{
protected:
    std::string WritePng(const char* name, int width, int height)
    {
        std::vector<uint8_t> rgba(size_t(width) * height * 4, 128);
        std::vector<uint8_t> png;
        EXPECT_TRUE(pal::EncodePNG(rgba.data(), width, height, &png));
        std::string path = folders.Root() + "/" + name;
        WriteTextFile(path, std::string(png.begin(), png.end()));
        return path;
    }
    std::string WriteScript(const char* name, const std::string& body)
    {
        std::string path = folders.Root() + "/" + name;
        WriteTextFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::shared_ptr<pal::ImagePickerController> MakePicker()
    {
        auto picker = pal::ImagePickerController::Make();
        picker->SetAllowsEditing(true);
        picker->SetDelegate(&delegate);
        return picker;
    }
    // Turns the main loop until the picker answered (the chooser is another process).
    void TurnUntilAnswered(const pal::ImagePickerController& picker)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!picker.Answered() && std::chrono::steady_clock::now() < until)
            app.MainRunLoop().WaitAndRunOneTurn(0.05);
    }

    pal::TestApplication app;
    pal::TemporaryFolders folders;
    pal::RecordingLog log;
    pal::ViewController top;
    RecordingDelegate delegate;
};

TEST_F(ImagePickerTest, APickGivesTheDecodedPictureAndItsCentredSquare)
{
    pal::ScriptedImagePicker service;
    std::string path = WritePng("wide.png", 30, 20);
    auto picker = MakePicker();
    ASSERT_TRUE(pal::PresentModally(top, picker, true));
    ASSERT_EQ(1u, service.Shown().size());
    service.Pick(path);
    service.Cancel(); // a second answer is ignored
    ASSERT_EQ(1u, delegate.picked.size());
    EXPECT_EQ(0, delegate.cancels);
    const pal::PickedMediaInfo& info = delegate.picked[0];
    EXPECT_EQ("public.image", info.mediaType);
    ASSERT_TRUE(info.originalImage);
    EXPECT_EQ(30, info.originalImage->PixelWidth());
    ASSERT_TRUE(info.editedImage);
    EXPECT_EQ(20, info.editedImage->PixelWidth());
    EXPECT_EQ(20, info.editedImage->PixelHeight());
    EXPECT_EQ(nullptr, top.PresentedViewController());

    pal::PickedMediaInfo noEdit = pal::MakePickedMediaInfo(path, false);
    EXPECT_TRUE(noEdit.originalImage);
    EXPECT_FALSE(noEdit.editedImage);
    pal::PickedMediaInfo broken = pal::MakePickedMediaInfo(folders.Root() + "/missing.png", true);
    EXPECT_EQ("public.image", broken.mediaType);
    EXPECT_FALSE(broken.originalImage);
    EXPECT_FALSE(broken.editedImage);
}

TEST_F(ImagePickerTest, ZenityIsUnavailableWithoutTheProgramAndTheCameraNeverIs)
{
    pal::ZenityImagePicker missing("/nonexistent/zenity");
    EXPECT_FALSE(missing.IsSourceTypeAvailable(pal::ImagePickerSourceType::kPhotoLibrary));
    EXPECT_FALSE(missing.IsSourceTypeAvailable(pal::ImagePickerSourceType::kCamera));
    pal::ZenityImagePicker present(WriteScript("chooser", "exit 1\n"));
    EXPECT_FALSE(present.IsSourceTypeAvailable(pal::ImagePickerSourceType::kCamera));
    EXPECT_FALSE(present.IsCameraDeviceAvailable(pal::ImagePickerCameraDevice::kFront));
    EXPECT_EQ("", pal::ZenityImagePicker::RunSelection("/nonexistent/zenity"));
}

TEST_F(ImagePickerTest, TheChooserRunsWithoutAShellAndItsAnswerArrivesOnTheMainLoop)
{
    std::string picture = WritePng("photo.png", 12, 8);
    std::string argsFile = folders.Root() + "/args";
    // The fake chooser records its arguments one per line and prints the picked path.
    std::string chooser = WriteScript("chooser", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + argsFile +
                                                     "'; done\nprintf '%s\\n' '" + picture + "'\n");
    pal::ZenityImagePicker service(chooser);
    pal::SetImagePickerService(&service);
    auto picker = MakePicker();
    ASSERT_TRUE(pal::PresentModally(top, picker, true));
    EXPECT_FALSE(picker->Answered()) << "the answer comes later, from the main loop";
    TurnUntilAnswered(*picker);
    service.Join();
    pal::SetImagePickerService(nullptr);
    ASSERT_EQ(1u, delegate.picked.size());
    ASSERT_TRUE(delegate.picked[0].editedImage);
    EXPECT_EQ(8, delegate.picked[0].editedImage->PixelWidth());
    EXPECT_EQ("--file-selection\n--title=Choose a picture\n--file-filter=Pictures | *.png *.PNG *.jpg *.JPG *.jpeg "
              "*.JPEG\n",
              ReadTextFile(argsFile));
}

TEST_F(ImagePickerTest, ACancelledOrFailedChooserCancels)
{
    struct Case
    {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"cancels", "exit 1\n"},
        {"relative", "echo photo.png\n"},
        {"two-lines", "printf '/a\\n/b\\n'\n"},
        {"killed", "kill -9 $$\n"},
    };
    for (const Case& c : cases)
    {
        pal::ZenityImagePicker service(WriteScript(c.name, c.body));
        pal::SetImagePickerService(&service);
        auto picker = MakePicker();
        int cancelsBefore = delegate.cancels;
        ASSERT_TRUE(pal::PresentModally(top, picker, true));
        TurnUntilAnswered(*picker);
        service.Join();
        pal::SetImagePickerService(nullptr);
        EXPECT_EQ(cancelsBefore + 1, delegate.cancels) << c.name;
        EXPECT_TRUE(delegate.picked.empty()) << c.name;
    }
}

// The chooser goes with its client: a stand-in client (a fork of this test) runs the chooser,
// which never answers; the client killed, and the client's end begun, end it.
TEST_F(ImagePickerTest, TheChooserGoesWithItsClient)
{
    const std::string report = folders.Root() + "/chooser.pid";
    const std::string chooser = WriteScript("chooser", "echo $$ > '" + report + ".part'; mv '" + report + ".part' '" +
                                                           report + "'\nexec sleep 600\n");
    for (const bool killed : {true, false})
    {
        SCOPED_TRACE(killed ? "the client killed" : "the client's end begun");
        std::remove(report.c_str());
        const pid_t client = fork();
        ASSERT_GE(client, 0);
        if (client == 0)
        {
            std::thread selection([&] { pal::ZenityImagePicker::RunSelection(chooser); });
            while (::access(report.c_str(), F_OK) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!killed)
                pal::NoteEndBegun();
            selection.join(); // the chooser ended: its selection is over
            _exit(0);
        }
        int chooserPid = 0;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             chooserPid <= 0 && std::chrono::steady_clock::now() < until;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            chooserPid = std::atoi(ReadTextFile(report).c_str());
        }
        ASSERT_GT(chooserPid, 0) << "the chooser never started";
        if (killed)
            kill(client, SIGKILL);
        const bool gone = ProcessGoneWithin(chooserPid, 10);
        EXPECT_TRUE(gone) << "the chooser outlived its client";
        if (!gone)
            kill(chooserPid, SIGKILL);
        int status = 0;
        bool ended = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !ended && std::chrono::steady_clock::now() < until;)
        {
            ended = waitpid(client, &status, WNOHANG) == client;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ended)
        {
            kill(client, SIGKILL);
            waitpid(client, &status, 0);
        }
        if (!killed)
        {
            EXPECT_TRUE(ended && WIFEXITED(status)) << "the client's selection did not end with the chooser";
        }
    }
}
} // namespace imagepickertests
