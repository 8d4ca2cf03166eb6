// The sample textures written by the sample generator's writer, loaded from their files,
// uploaded by Texture2D on the OpenGL ES device (surfaceless Mesa) and drawn on a quad: the
// pixels read back are the source texels. Also the master texture limit selecting level 1,
// ETC2 decoded in software where the device is told it cannot sample it, and streamed data
// whose range lies past its file.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tools/sample/SampleTextures.h"

namespace sampletexturesdraw_tests
{
namespace sc = samplecontent;

std::string& ConsoleText()
{
    static std::string text;
    return text;
}

bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    ConsoleText() += buffer;
    return false;
}

std::string& DataFolder()
{
    static std::string folder;
    return folder;
}

class SampleTexturesDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    static_assert(sc::kSampleTextureSize == kSize, "the target is one sample texture");

    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/sampletexturesXXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        DataFolder() = dir;
        GetPersistentManager().AddSearchRoot(dir);
        ASSERT_TRUE(sc::WriteSampleTextures(DataFolder()));
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        std::filesystem::remove_all(DataFolder(), ec);
    }

    void SetUp() override
    {
        // No llvmpipe worker threads (set before the driver loads): ThreadSanitizer sees only
        // the test's own thread.
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
    }
    void TearDown() override
    {
        // Textures go while the device that holds their GL objects still exists.
        PersistentManager& pm = GetPersistentManager();
        for (long long local : {sc::kSampleTextureRGBA32, sc::kSampleTextureRGB24, sc::kSampleTextureETC2,
                                sc::kSampleTextureStreamed})
            if (Object* o = FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(sc::kSampleTexturesFile, local)))
                DeleteObject(o);
        pm.UnloadStream(sc::kSampleTexturesFile);
        TextureDrawTest::TearDown();
    }

    Texture2D* Load(long long local)
    {
        PersistentManager& pm = GetPersistentManager();
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID(sc::kSampleTexturesFile, local);
        return static_cast<Texture2D*>(pm.ReadObject(id));
    }

    // Every pixel against the expected RGBA texel at (x >> shift, y >> shift) of `texels`.
    static void ExpectPixels(const std::vector<uint8_t>& pixels, const uint8_t* texels, int texelWidth, int shift,
                             const char* what)
    {
        int mismatches = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                const uint8_t* t = texels + (size_t(y >> shift) * texelWidth + (x >> shift)) * 4;
                for (int c = 0; c < 4; ++c)
                    if (std::abs(int(p[c]) - int(t[c])) > 2 && mismatches++ < 4)
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << c << " is "
                                      << int(p[c]) << ", texel " << int(t[c]);
            }
        EXPECT_EQ(mismatches, 0) << what;
    }

    // The sample pattern of an uncompressed sample texture's level as RGBA rows.
    static std::vector<uint8_t> PatternLevel(long long local, int mip, bool opaque)
    {
        const int w = kSize >> mip;
        std::vector<uint8_t> out(size_t(w) * w * 4);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* t = &out[(size_t(y) * w + x) * 4];
                sc::SampleTexel(local, mip, x, y, t);
                if (opaque)
                    t[3] = 255;
            }
        return out;
    }
};

TEST_F(SampleTexturesDraw, UncompressedTexturesDrawTheirTexels)
{
    Texture2D* rgba = Load(sc::kSampleTextureRGBA32);
    ASSERT_NE(rgba, nullptr);
    EXPECT_TRUE(rgba->IsUploaded());
    EXPECT_EQ(rgba->CountMipmaps(), 5);
    EXPECT_EQ(Texture::FindTextureByID(rgba->GetTextureID()), rgba);
    // The file's texels are the generator's pattern.
    const std::vector<uint8_t> level0 = PatternLevel(sc::kSampleTextureRGBA32, 0, false);
    ASSERT_EQ(std::memcmp(rgba->GetImageData()->pixels, level0.data(), level0.size()), 0);
    ExpectPixels(Draw(*rgba), level0.data(), kSize, 0, "RGBA32");

    Texture2D* rgb = Load(sc::kSampleTextureRGB24);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->GetTextureFormat(), kTexFormatRGB24);
    ExpectPixels(Draw(*rgb), PatternLevel(sc::kSampleTextureRGB24, 0, true).data(), kSize, 0, "RGB24");
}

TEST_F(SampleTexturesDraw, MasterTextureLimitOneDrawsLevelOne)
{
    Texture2D* rgba = Load(sc::kSampleTextureRGBA32);
    ASSERT_NE(rgba, nullptr);
    Texture::SetMasterTextureLimit(1, true);
    // Level 1 is 8 x 8: each of its texels covers 2 x 2 pixels of the 16 x 16 target.
    ExpectPixels(Draw(*rgba), PatternLevel(sc::kSampleTextureRGBA32, 1, false).data(), kSize / 2, 1, "limit 1");
    Texture::SetMasterTextureLimit(0, true);
    ExpectPixels(Draw(*rgba), PatternLevel(sc::kSampleTextureRGBA32, 0, false).data(), kSize, 0, "limit 0");
}

TEST_F(SampleTexturesDraw, ETC2DrawsItsDecodedTexelsNativelyAndDecodedInSoftware)
{
    Texture2D* etc = Load(sc::kSampleTextureETC2);
    ASSERT_NE(etc, nullptr);
    ASSERT_EQ(etc->GetTextureFormat(), 47);
    std::vector<uint8_t> decoded(size_t(kSize) * kSize * 4);
    ASSERT_TRUE(DecompressNativeTextureFormat(47, kTexFormatRGBA32, kSize, kSize, etc->GetImageData()->pixels, kSize,
                                              kSize, decoded.data(), size_t(etc->GetImageData()->GetDataSize())));
    ExpectPixels(Draw(*etc), decoded.data(), kSize, 0, "ETC2 on the device");

    // The device now reports that it cannot sample ETC2: the upload decodes in software.
    const GfxFormat gfx = GfxFormat(GetDeviceFormat(47, 0));
    GetGraphicsCaps().formatUsage[gfx] &= ~uint32_t(kFormatUsageSample);
    EXPECT_TRUE(NeedsSoftwareDecompression(47) || !GetGraphicsCaps().supportsTextureFormat[47] ||
                GetGraphicsCaps().GetCompatibleFormat(gfx, kFormatUsageSample) != gfx);
    etc->UnloadFromDevice(true);
    etc->UploadToDevice();
    ExpectPixels(Draw(*etc), decoded.data(), kSize, 0, "ETC2 decoded in software");
}

TEST_F(SampleTexturesDraw, StreamedTextureReadsItsStreamFile)
{
    Texture2D* streamed = Load(sc::kSampleTextureStreamed);
    ASSERT_NE(streamed, nullptr);
    EXPECT_STREQ(streamed->GetStreamData().path.c_str(), sc::kSampleTexturesStreamFile);
    EXPECT_EQ(streamed->GetStreamData().offset, sc::kSampleStreamOffset);
    EXPECT_TRUE(streamed->IsUploaded());
    ExpectPixels(Draw(*streamed), PatternLevel(sc::kSampleTextureStreamed, 0, false).data(), kSize, 0, "streamed");

    // A range past the end of the stream file is refused: nothing is uploaded.
    streamed->UnloadFromDevice(true);
    streamed->SetImageData(nullptr);
    streamed->GetStreamDataForWrite().offset = 1u << 20;
    log.Clear();
    streamed->PostLoad(0);
    EXPECT_FALSE(streamed->IsUploaded());
    EXPECT_TRUE(log.Contains("lies past the end of"));
}
TEST_F(SampleTexturesDraw, MirrorOnceWithoutDeviceSupportWarnsOnceAndMirrors)
{
    Texture2D* rgb = Load(sc::kSampleTextureRGB24);
    ASSERT_NE(rgb, nullptr);
    GetGLESCapsData(GetGraphicsCaps()).hasMirrorOnce = 0;
    GLTextureSettings& s = rgb->GetSettingsForWrite();
    s.m_WrapU = 3;
    s.m_WrapV = 3;
    s.m_WrapW = 0;
    ConsoleText().clear();
    SetConsoleHook(&CaptureConsole);
    rgb->ApplySettings();
    SetConsoleHook(nullptr);
    const std::string warning =
        "WARNING: Using mirror once wrap mode which is not supported by the platform. Using mirror wrap mode instead.\n";
    EXPECT_EQ(ConsoleText(), warning);
    // The stored wraps stay; the texture still draws its texels.
    EXPECT_EQ(rgb->GetSettings().m_WrapU, 3);
    ExpectPixels(Draw(*rgb), PatternLevel(sc::kSampleTextureRGB24, 0, true).data(), kSize, 0, "mirror");
}
TEST_F(SampleTexturesDraw, UploadWithoutCpuDataReloadsFromDiskKeepingSettings)
{
    Texture2D* rgba = Load(sc::kSampleTextureRGBA32);
    ASSERT_NE(rgba, nullptr);
    rgba->SetIsReadable(false);
    rgba->UploadTexture();
    ASSERT_EQ(rgba->GetImageData(), nullptr);
    EXPECT_TRUE(rgba->CanReloadData());
    rgba->SetWrapModeU(1);
    rgba->SetAnisoLevel(4);
    rgba->UnloadFromDevice(false);
    EXPECT_FALSE(rgba->IsUploaded());
    rgba->UploadToDevice();
    // Read again from its file (readable there) and uploaded; the settings changed since stay.
    EXPECT_TRUE(rgba->IsUploaded());
    ASSERT_NE(rgba->GetImageData(), nullptr);
    EXPECT_EQ(rgba->GetSettings().m_WrapU, 1);
    EXPECT_EQ(rgba->GetSettings().m_Aniso, 4);
    ExpectPixels(Draw(*rgba), PatternLevel(sc::kSampleTextureRGBA32, 0, false).data(), kSize, 0, "reloaded");
}
} // namespace sampletexturesdraw_tests
