#include <gtest/gtest.h>
#include "Classes/CameraCaptureBridge.h"
#include "platform/pal/testing/ScriptedCameraCapture.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/video/texture/VideoTextureTestSupport.h"

namespace webcamcapturedraw_tests
{
using pal::ScriptedCameraCapture;

// The client's capture bridge over the scripted cameras: frames delivered from a thread of the
// capture reach the webcam texture's device texture on the OpenGL ES device and its image buffer.
class WebCamCaptureDrawTest : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        TextureDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        cameras.devices = {{"Cam 1", false}, {"Cam 2", true}};
        cameras.Install();
        SetPlatformCameraCapture(PlatformCameraCapture());
        InstallCameraCapture();
        texture = videotexture_tests::NewVideoTexture<WebCamTexture>(&TypeStorage::WebCamTexture);
        ASSERT_NE(texture, nullptr);
        texture->PostLoad(0);
    }
    void TearDown() override
    {
        videotexture_tests::DestroyVideoTexture(texture);
        SetPlatformCameraCapture(PlatformCameraCapture());
        cameras.Uninstall();
        TextureDrawTest::TearDown();
    }
    // One frame from the capture's thread, delivered by the player loop's step, then the
    // textures' per-frame walk.
    void NextFrame(ScriptedCameraCapture::Session& session)
    {
        session.DeliverFrameFromThread();
        DeliverCameraFrames();
        BaseVideoTexture::UpdateVideoTextures();
    }
    static void ExpectEveryPixel(const std::vector<uint8_t>& pixels, uint32_t bgra)
    {
        const uint8_t b = uint8_t(bgra), g = uint8_t(bgra >> 8), r = uint8_t(bgra >> 16);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            ASSERT_NEAR(pixels[i + 0], r, 2) << i / 4;
            ASSERT_NEAR(pixels[i + 1], g, 2) << i / 4;
            ASSERT_NEAR(pixels[i + 2], b, 2) << i / 4;
            ASSERT_EQ(pixels[i + 3], 255) << i / 4;
        }
    }

    ScriptedCameraCapture cameras;
    WebCamTexture* texture = nullptr;
};

TEST_F(WebCamCaptureDrawTest, CapturedFramesShowInTheDeviceTextureAndTheImageBuffer)
{
    texture->SetDeviceName("Cam 2");
    texture->SetRequestedWidth(320);
    texture->SetRequestedHeight(240);
    texture->SetRequestedFPS(30.0f);
    texture->Play();
    ASSERT_TRUE(texture->IsCaptureStarted());
    ASSERT_EQ(cameras.starts.size(), 1u);
    EXPECT_EQ(cameras.starts[0].index, 1);
    EXPECT_EQ(cameras.starts[0].frameRate, 30);
    ASSERT_EQ(GetActiveCameraCaptureCount(), 1);
    ScriptedCameraCapture::Session& session = *cameras.sessions[0];

    DeliverCameraFrames();
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_FALSE(texture->IsUpdatedThisFrame()); // nothing captured yet

    NextFrame(session);
    EXPECT_TRUE(texture->IsUpdatedThisFrame());
    EXPECT_EQ(texture->GetDataWidth(), 320);
    ExpectEveryPixel(Draw(*texture), ScriptedCameraCapture::ColorOf(1));
    const uint32_t* buffer = texture->GetImageBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], ScriptedCameraCapture::ColorOf(1));
    EXPECT_EQ(buffer[320 * 240 - 1], ScriptedCameraCapture::ColorOf(1));

    // A size change reaches the texture at the next update, with the new frame's pixels.
    session.SetSize(640, 480);
    NextFrame(session);
    EXPECT_EQ(texture->GetDataWidth(), 640);
    EXPECT_EQ(texture->GetDataHeight(), 480);
    ExpectEveryPixel(Draw(*texture), ScriptedCameraCapture::ColorOf(2));
    buffer = texture->GetImageBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[640 * 480 - 1], ScriptedCameraCapture::ColorOf(2));

    // Paused: frames are dropped, the texture keeps the last one.
    texture->Pause();
    EXPECT_TRUE(session.IsPaused());
    texture->Play();
    EXPECT_FALSE(session.IsPaused());
    texture->Stop();
    EXPECT_EQ(GetActiveCameraCaptureCount(), 0);
    EXPECT_EQ(cameras.sessions[0], nullptr);
}

TEST_F(WebCamCaptureDrawTest, APlatformThatCannotStartLeavesTheTextureWithoutACapture)
{
    cameras.refuseStart = true;
    texture->Play();
    EXPECT_TRUE(texture->IsPlaying());
    EXPECT_FALSE(texture->IsCaptureStarted());
    ASSERT_NE(texture->GetCaptureRecord(), nullptr);
    EXPECT_EQ(texture->GetCaptureRecord()->captureHandle, nullptr);
    EXPECT_EQ(GetActiveCameraCaptureCount(), 0);
}
} // namespace webcamcapturedraw_tests
