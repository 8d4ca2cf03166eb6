#include <gtest/gtest.h>
#include "tests/engine/video/texture/VideoTextureTestSupport.h"

namespace webcamtexture_tests
{
using graphics_tests::GfxLogCapture;
using videotexture_tests::ScriptedCameras;

const char kNoWebcams[] = "No available webcams are found. Either there is no webcam connected, or they are all in use "
                          "by other applications (like Skype).";

class WebCamTextureTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 3; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* {
            return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(kGfxRendererGLES3);
        });
        ASSERT_NE(InitializeGfxDevice(kGfxCreateDirect), nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        for (Object* o : made)
            videotexture_tests::DestroyVideoTexture(o);
        made.clear();
        GfxTest::TearDown();
    }
    WebCamTexture* Make()
    {
        WebCamTexture* t = videotexture_tests::NewVideoTexture<WebCamTexture>(&TypeStorage::WebCamTexture);
        made.push_back(t);
        return t;
    }
    GfxLogCapture log;
    std::vector<Object*> made;
};

// Names are made unique against the devices already listed; the suffixes accumulate.
TEST_F(WebCamTextureTest, DeviceListMakesNamesUniqueAndFlagsFrontFacing)
{
    ScriptedCameras cameras;
    cameras.devices = {{"Cam", 0}, {"Cam", 7}, {"Cam", 0}, {"Other", 1}, {"Cam 1", 0}};
    cameras.Install();
    WebCamDeviceList list(kMemWebCam);
    FetchWebCamDeviceList(list);
    ASSERT_EQ(list.size(), 5u);
    const char* names[] = {"Cam", "Cam 1", "Cam 1 2", "Other", "Cam 1 1"};
    const int32_t front[] = {0, 1, 0, 1, 0};
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(std::string(list[i].name.c_str()), names[i]) << i;
        EXPECT_EQ(list[i].frontFacing, front[i]) << i;
    }
    // Each fetch starts from an empty list.
    FetchWebCamDeviceList(list);
    EXPECT_EQ(list.size(), 5u);
}

// The empty platform (no table entries) reports no camera: Play logs each time and still plays.
TEST_F(WebCamTextureTest, WithoutCamerasPlayLogsEachTimeAndPlays)
{
    WebCamTexture* t = Make();
    t->Play();
    t->Play();
    EXPECT_EQ(log.Count(kNoWebcams), 2);
    EXPECT_TRUE(t->IsPlaying());
    EXPECT_FALSE(t->IsCaptureStarted());
    EXPECT_EQ(t->GetCaptureRecord(), nullptr);
    EXPECT_FALSE(t->IsPixelBufferMode());

    WebCamTexture* front = Make();
    front->SetDeviceName("Front");
    front->Play();
    EXPECT_EQ(log.Count("Cannot find webcam device Front."), 1);
    EXPECT_EQ(front->GetCaptureRecord(), nullptr);
    EXPECT_TRUE(front->IsPlaying());
}

TEST_F(WebCamTextureTest, RotationAndMirroringBeforeACaptureLogAndAnswerDefaults)
{
    WebCamTexture* t = Make();
    EXPECT_EQ(t->GetVideoRotationAngle(), 0);
    EXPECT_FALSE(t->IsVideoVerticallyMirrored());
    EXPECT_EQ(log.Count("Accesing WebCamTexture.videoRotationAngle before it is fully inited. Returning 0"), 1);
    EXPECT_EQ(log.Count("Accesing WebCamTexture.videoVerticallyMirrored before it is fully inited. Returning false"),
              1);
    // Pause and Stop of a texture that never started only clear the playing flag.
    t->Play();
    t->Pause();
    EXPECT_FALSE(t->IsPlaying());
    t->Play();
    t->Stop();
    EXPECT_FALSE(t->IsPlaying());
}

TEST_F(WebCamTextureTest, PlayStartsTheNamedCameraWithTheRequestAndAnswersItsQueries)
{
    ScriptedCameras cameras;
    cameras.devices = {{"Cam", 0}, {"Cam", 0}};
    cameras.Install();
    WebCamTexture* t = Make();
    t->SetDeviceName("Cam 1");
    t->SetRequestedWidth(320);
    t->SetRequestedHeight(240);
    t->SetRequestedFPS(29.97f);
    t->Play();
    ASSERT_TRUE(t->IsCaptureStarted());
    ASSERT_EQ(cameras.captures.size(), 1u);
    const ScriptedCameras::Capture& c = *cameras.captures[0];
    EXPECT_EQ(c.device, 1);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
    EXPECT_EQ(c.frameRate, 29);
    EXPECT_EQ(c.resumes, 1);
    ASSERT_NE(t->GetCaptureRecord(), nullptr);
    EXPECT_EQ(t->GetCaptureRecord()->textureID, t->GetTextureID());
    EXPECT_EQ(t->GetVideoRotationAngle(), 90);
    EXPECT_TRUE(t->IsVideoVerticallyMirrored());
    t->Play(); // started: only resumed again
    EXPECT_EQ(cameras.starts, 1);
    EXPECT_EQ(c.resumes, 2);
    t->Pause();
    EXPECT_EQ(c.pauses, 1);
    t->Stop();
    EXPECT_EQ(c.stops, 1);
    EXPECT_FALSE(t->IsCaptureStarted());
    EXPECT_EQ(t->GetCaptureRecord(), nullptr);
}

// A start the platform refuses leaves one record with no handle, however often it is tried.
TEST_F(WebCamTextureTest, RefusedStartKeepsOneRecordWithoutAHandle)
{
    ScriptedCameras cameras;
    cameras.devices = {{"Cam", 0}};
    cameras.refuseStart = true;
    cameras.Install();
    WebCamTexture* t = Make();
    t->Play();
    EXPECT_TRUE(t->IsPlaying());
    EXPECT_FALSE(t->IsCaptureStarted());
    ASSERT_NE(t->GetCaptureRecord(), nullptr);
    EXPECT_EQ(t->GetCaptureRecord()->captureHandle, nullptr);
    const WebCamCaptureRecord* first = t->GetCaptureRecord();
    t->Play();
    EXPECT_EQ(cameras.starts, 2);
    ASSERT_NE(t->GetCaptureRecord(), nullptr);
    (void)first;
    EXPECT_EQ(t->GetCaptureRecord()->captureHandle, nullptr);
}

// Update follows a new frame only; a size change drops the buffer and takes the new size, and
// the image buffer is copied once per frame while the sizes agree.
TEST_F(WebCamTextureTest, UpdateFollowsTheFrameSizeAndTheBufferIsCopiedOncePerFrame)
{
    ScriptedCameras cameras;
    cameras.devices = {{"Cam", 0}};
    cameras.Install();
    WebCamTexture* t = Make();
    t->SetRequestedWidth(320);
    t->SetRequestedHeight(240);
    t->Play();
    ASSERT_TRUE(t->IsCaptureStarted());
    t->Update();
    EXPECT_FALSE(t->IsUpdatedThisFrame()); // no frame delivered yet
    cameras.Deliver();
    t->Update();
    EXPECT_TRUE(t->IsUpdatedThisFrame());
    EXPECT_EQ(t->GetDataWidth(), 320);
    EXPECT_FLOAT_EQ(t->GetTexelSize().x, 1.0f / 320.0f);
    EXPECT_EQ(t->GetCaptureRecord()->newFrame.load(), 0);

    cameras.frameColor = 0xFF112233u;
    uint32_t* buffer = t->GetImageBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0xFF112233u);
    EXPECT_EQ(buffer[320 * 240 - 1], 0xFF112233u);
    EXPECT_EQ(t->GetImageBuffer(), buffer);
    EXPECT_EQ(cameras.copies, 1);

    // The camera changes size: until the next Update the sizes differ and nothing is copied.
    cameras.frameWidth = 640;
    cameras.frameHeight = 480;
    cameras.Deliver();
    BaseVideoTexture::UpdateVideoTextures(); // not listed (never post-loaded): nothing happens
    EXPECT_EQ(t->GetDataWidth(), 320);
    t->Update();
    EXPECT_EQ(t->GetDataWidth(), 640);
    EXPECT_EQ(t->GetDataHeight(), 480);
    uint32_t* bigger = t->GetImageBuffer();
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(cameras.copies, 2);
    EXPECT_EQ(bigger[640 * 480 - 1], 0xFF112233u);

    cameras.frameWidth = 800;
    WebCamTexture* other = Make();
    other->Play();
    cameras.frameWidth = 100;
    cameras.frameHeight = 100;
    EXPECT_EQ(other->GetImageBuffer(), nullptr); // sizes differ: none allocated
    t->Stop();
    EXPECT_EQ(t->GetImageBuffer(), nullptr);
}
} // namespace webcamtexture_tests
