#include <gtest/gtest.h>
#include <climits>
#include "engine/graphics/textures/Image.h"
#include "tests/engine/video/texture/VideoTextureTestSupport.h"

namespace basevideotexture_tests
{
using graphics_tests::GfxLogCapture;

// A video texture of the base class's own format (5), counting its per-frame updates.
class CountingVideoTexture : public BaseVideoTexture
{
public:
    explicit CountingVideoTexture(MemLabelId label) : BaseVideoTexture(label) {}
    void Update() override { ++updates; }
    int updates = 0;
};

// Keeps each texture's uploads and sampler settings.
class UploadRecordingDevice : public RecordingGfxDevice
{
public:
    UploadRecordingDevice() : RecordingGfxDevice(kGfxRendererGLES3) {}
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                         int height, TextureFormat format, int mipCount, uint32_t flags, int colorSpace) override
    {
        uploads.push_back({texture, dataSize, width, height, format, mipCount, false});
        RecordingGfxDevice::UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, flags,
                                            colorSpace);
    }
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mip, int x, int y, int width,
                                int height, TextureFormat format) override
    {
        uploads.push_back({texture, dataSize, width, height, format, 1, true});
        RecordingGfxDevice::UploadTextureSubData2D(texture, data, dataSize, mip, x, y, width, height, format);
    }
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override
    {
        sampling[texture] = params;
        RecordingGfxDevice::SetTextureSamplingParams(texture, params);
    }
    struct Upload
    {
        TextureID texture;
        int bytes, width, height, format, mips;
        bool sub;
    };
    std::vector<Upload> uploads;
    std::map<TextureID, GfxTextureSamplingParams> sampling;
};

class BaseVideoTextureTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 3; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(UploadRecordingDevice, kMemGfxDevice)(); });
        device = static_cast<UploadRecordingDevice*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        for (Object* o : made)
            videotexture_tests::DestroyVideoTexture(o);
        made.clear();
        device = nullptr;
        GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps();
        GfxTest::TearDown();
    }
    CountingVideoTexture* Make()
    {
        CountingVideoTexture* t = new (kMemTexture, 16, __FILE__, __LINE__) CountingVideoTexture(kMemTexture);
        Object::AllocateInstanceID(t);
        made.push_back(t);
        return t;
    }
    WebCamTexture* MakeWebCam()
    {
        WebCamTexture* t = videotexture_tests::NewVideoTexture<WebCamTexture>(&TypeStorage::WebCamTexture);
        made.push_back(t);
        return t;
    }

    UploadRecordingDevice* device = nullptr;
    GfxLogCapture log;
    std::vector<Object*> made;
};

const char kNPOTWarning[] = "Warning! Video texture requires non-power-of-two-textures support in hardware.";

TEST_F(BaseVideoTextureTest, ConstructionDefaults)
{
    CountingVideoTexture* t = Make();
    EXPECT_EQ(t->GetDataWidth(), 16);
    EXPECT_EQ(t->GetDataHeight(), 16);
    EXPECT_FLOAT_EQ(t->GetTexelSize().x, 1.0f / 16.0f);
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_TRUE(t->IsPixelBufferMode());
    EXPECT_EQ(t->GetImageBuffer(), nullptr);
    EXPECT_EQ(t->GetDimension(), 2);
    EXPECT_EQ(t->GetBufferTextureFormat(), kTexFormatARGB32);
    EXPECT_EQ(t->GetVideoRotationAngle(), 0);
    EXPECT_FALSE(t->IsVideoVerticallyMirrored());
}

// The warning only where the device has no non-power-of-two support at all; the set-up goes on.
TEST_F(BaseVideoTextureTest, NonPowerOfTwoWarningAndSetUp)
{
    struct Case
    {
        int npot, width, height;
        bool warns;
    } cases[] = {{0, 640, 480, true}, {0, 512, 256, false}, {1, 640, 480, false}, {2, 640, 480, false},
                 {0, 512, 300, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.npot << " " << c.width << "x" << c.height);
        GetTextureFormatDeviceCaps().npotSupport = c.npot;
        log.Clear();
        device->uploads.clear();
        CountingVideoTexture* t = Make();
        t->InitVideoMemory(c.width, c.height);
        EXPECT_EQ(log.Count(kNPOTWarning), c.warns ? 1 : 0);
        ASSERT_NE(t->GetImageBuffer(), nullptr);
        EXPECT_EQ(t->GetDataWidth(), c.width);
        EXPECT_FLOAT_EQ(t->GetTexelSize().y, 1.0f / float(c.height));
        EXPECT_EQ(t->GetRuntimeMemorySize(), int64_t(c.width) * c.height * 4);
        ASSERT_EQ(device->uploads.size(), 1u);
        EXPECT_FALSE(device->uploads[0].sub);
        EXPECT_EQ(device->uploads[0].texture, t->GetTextureID());
        EXPECT_EQ(device->uploads[0].bytes, c.width * c.height * 4);
        EXPECT_EQ(device->uploads[0].mips, 1);
        EXPECT_TRUE(t->IsUpdatedThisFrame());
        const GfxTextureSamplingParams& s = device->sampling.at(t->GetTextureID());
        EXPECT_EQ(s.filterMode, 1);
        EXPECT_EQ(s.wrapU, 1);
        EXPECT_EQ(s.wrapV, 1);
        EXPECT_EQ(s.wrapW, 1);
        EXPECT_EQ(s.anisoLevel, 1);
        EXPECT_FALSE(s.hasMipmaps);
        EXPECT_EQ(s.shadowCompare, 1);
    }
}

// Opaque black in the buffer's own byte order: 0x000000FF for ARGB bytes, 0xFF000000 for BGRA.
TEST_F(BaseVideoTextureTest, FreshBufferIsOpaqueBlackInEitherByteOrder)
{
    CountingVideoTexture* argb = Make();
    argb->InitVideoMemory(4, 2);
    WebCamTexture* bgra = MakeWebCam();
    bgra->InitVideoMemory(4, 2);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(argb->GetImageBuffer()[i], 0xFFu);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(bgra->GetImageBuffer() + i);
        EXPECT_EQ(bytes[3], 0xFF); // alpha last in blue, green, red, alpha
    }
    Image rgba(4, 2, kTexFormatRGBA32);
    ASSERT_TRUE(argb->ExtractImage(rgba, 0, false, 0));
    for (int i = 0; i < 8; ++i)
    {
        const uint8_t* p = rgba.GetImageData() + i * 4;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(BaseVideoTextureTest, SizeOverflowsLeaveNoBufferAndNoDeviceTexture)
{
    struct Case
    {
        int width, height;
        const char* error;
    } cases[] = {{16, INT_MAX, "integer overflow in addition"},
                 // A negative side has no pixel count either.
                 {-4, 16, "integer overflow in multiplication"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        log.Clear();
        device->uploads.clear();
        CountingVideoTexture* t = Make();
        t->InitVideoMemory(c.width, c.height);
        EXPECT_EQ(log.Count(c.error), 1);
        EXPECT_EQ(t->GetImageBuffer(), nullptr);
        EXPECT_TRUE(device->uploads.empty());
    }
}

TEST_F(BaseVideoTextureTest, ListHoldsEachTextureOnceAndCleanupRemovesIt)
{
    const size_t before = BaseVideoTexture::GetVideoTextureCount();
    CountingVideoTexture* a = Make();
    CountingVideoTexture* b = Make();
    a->PostLoad(0);
    a->PostLoad(0);
    b->PostLoad(0);
    ASSERT_EQ(BaseVideoTexture::GetVideoTextureCount(), before + 2);
    EXPECT_EQ(BaseVideoTexture::GetVideoTexture(before), a);
    a->Play();
    b->Play();
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);

    a->CleanupBeforeDestroy();
    EXPECT_EQ(BaseVideoTexture::GetVideoTextureCount(), before + 1);
    EXPECT_EQ(BaseVideoTexture::GetVideoTexture(before), b);
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 2);
}

TEST_F(BaseVideoTextureTest, WalksGateUpdateOnPlayingAndPauseAndStopEveryTexture)
{
    CountingVideoTexture* t = Make();
    t->InitVideoMemory(8, 8);
    t->PostLoad(0);
    ASSERT_TRUE(t->IsUpdatedThisFrame());
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_FALSE(t->IsUpdatedThisFrame()); // not playing: cleared and left so
    EXPECT_EQ(t->updates, 0);
    t->Play();
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_EQ(t->updates, 1);
    BaseVideoTexture::PauseVideoTextures();
    EXPECT_FALSE(t->IsPlaying());
    t->Play();
    BaseVideoTexture::StopVideoTextures();
    EXPECT_FALSE(t->IsPlaying());
    t->CleanupBeforeDestroy();
}

TEST_F(BaseVideoTextureTest, UploadReplacesThePixelsAndWithoutABufferOnlyTheFlagMoves)
{
    CountingVideoTexture* t = Make();
    t->InitVideoMemory(8, 4);
    device->uploads.clear();
    BaseVideoTexture::UpdateVideoTextures();
    t->UploadTextureData();
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_TRUE(device->uploads[0].sub);
    EXPECT_EQ(device->uploads[0].bytes, 8 * 4 * 4);
    EXPECT_TRUE(t->IsUpdatedThisFrame());

    // Pixel-buffer mode off: no buffer, no image, and the upload only marks the frame updated.
    CountingVideoTexture* off = Make();
    off->SetPixelBufferMode(false);
    device->uploads.clear();
    off->InitVideoMemory(8, 4);
    EXPECT_EQ(off->GetImageBuffer(), nullptr);
    EXPECT_TRUE(device->uploads.empty());
    EXPECT_EQ(device->sampling.count(off->GetTextureID()), 1u);
    Image image(8, 4, kTexFormatRGBA32);
    EXPECT_FALSE(off->ExtractImage(image, 0, false, 0));
    off->UploadTextureData();
    EXPECT_TRUE(off->IsUpdatedThisFrame());
    EXPECT_TRUE(device->uploads.empty());

    // With the mode on and the buffer released, the flag stays down.
    t->ReleaseVideoMemory();
    BaseVideoTexture::UpdateVideoTextures();
    t->UploadTextureData();
    EXPECT_FALSE(t->IsUpdatedThisFrame());
}
} // namespace basevideotexture_tests
