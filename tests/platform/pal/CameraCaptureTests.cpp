#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include "platform/pal/CameraCapture.h"
#include "platform/pal/testing/ScriptedCameraCapture.h"
#include <cstdlib>
#include <filesystem>

namespace cameracapture_tests
{
// Card names are a fixed 32-byte field: cut at the first zero byte or the field's end, and
// only UTF-8 passes through (anything else becomes U+FFFD).
TEST(CameraCapture, DriverNamesAreCutAndCheckedAsUTF8)
{
    struct Case
    {
        std::string field;
        size_t size;
        std::string name;
    } cases[] = {
        {std::string("Cam\0junk", 8), 8, "Cam"},
        {"ABCDEFGH", 5, "ABCDE"},
        {"Kamera \xC3\xA4", 9, "Kamera \xC3\xA4"},
        {"bad \xFF end", 9, "bad \xEF\xBF\xBD end"},
        {"cut \xE2\x82", 6, "cut \xEF\xBF\xBD\xEF\xBF\xBD"}, // a sequence cut by the field's end
        {"long \xC0\xAF", 7, "long \xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong slash
        {"sur \xED\xA0\x80", 7, "sur \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pal::CameraNameFromDriver(reinterpret_cast<const uint8_t*>(c.field.data()), c.size), c.name)
            << c.field;
}

TEST(CameraCapture, FrameSizesOutsideOneTo16384AreRefused)
{
    EXPECT_TRUE(pal::IsAcceptableCameraFrameSize(1, 1));
    EXPECT_TRUE(pal::IsAcceptableCameraFrameSize(16384, 16384));
    EXPECT_FALSE(pal::IsAcceptableCameraFrameSize(0, 480));
    EXPECT_FALSE(pal::IsAcceptableCameraFrameSize(640, 16385));
    EXPECT_FALSE(pal::IsAcceptableCameraFrameSize(-1, 10));
}

// The real backend over a device folder without cameras (a plain file named like a device is
// not one) lists none and starts nothing.
TEST(CameraCapture, V4L2BackendWithoutDevicesListsNoneAndStartsNothing)
{
    char pattern[] = "/tmp/cameracapture_tests.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/video0") << "not a device";
    mkdir((folder + "/video1").c_str(), 0700);
    pal::V4L2CameraCapture capture(folder);
    EXPECT_TRUE(capture.Devices().empty());
    EXPECT_EQ(capture.Start(0, 320, 240, 30), nullptr);
    EXPECT_EQ(capture.Start(-1, 0, 0, 0), nullptr);
    pal::V4L2CameraCapture missing(folder + "/none");
    EXPECT_TRUE(missing.Devices().empty());
    std::filesystem::remove_all(folder);
}

TEST(CameraCapture, ScriptedFramesFollowSizePauseAndDeliveryThread)
{
    pal::ScriptedCameraCapture cameras;
    cameras.devices = {{"Cam 1", false}};
    cameras.Install();
    std::unique_ptr<pal::CameraSession> session = pal::GetCameraCapture().Start(0, 4, 2, 30);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(cameras.sessions.size(), 1u);
    pal::ScriptedCameraCapture::Session& script = *cameras.sessions[0];
    uint32_t pixels[8] = {};
    EXPECT_FALSE(session->CopyFrame(pixels, 4, 2)); // no frame yet
    script.DeliverFrameFromThread();
    EXPECT_EQ(session->FrameNumber(), 1u);
    ASSERT_TRUE(session->CopyFrame(pixels, 4, 2));
    EXPECT_EQ(pixels[7], pal::ScriptedCameraCapture::ColorOf(1));
    script.SetSize(2, 2);
    session->Pause();
    script.DeliverFrame();
    EXPECT_EQ(session->FrameNumber(), 1u); // dropped while paused
    session->Resume();
    script.DeliverFrame();
    int32_t w = 0, h = 0;
    session->FrameSize(w, h);
    EXPECT_EQ(w, 2);
    EXPECT_FALSE(session->CopyFrame(pixels, 4, 2)); // the old size no longer matches
    session.reset();
    EXPECT_EQ(cameras.sessions[0], nullptr);
    cameras.refuseStart = true;
    EXPECT_EQ(pal::GetCameraCapture().Start(0, 4, 2, 30), nullptr);
}
} // namespace cameracapture_tests
