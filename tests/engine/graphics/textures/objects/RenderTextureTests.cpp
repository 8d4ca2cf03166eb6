#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/StereoRenderTexture.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/textures/TextureCopy.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace rendertexturetests_tests
{
const int kSize = 64;

RenderTexture* NewRenderTexture()
{
    Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    RenderTexture* t = static_cast<RenderTexture*>(o);
    t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return t;
}

// Render textures on the OpenGL ES device over a surfaceless EGL context.
class RenderTextureGLESTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        GetRenderTextureCaps() = RenderTextureCaps();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        RegisterTextureClasses();
        headlessgles::Install();
        RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        RenderTexture::SetActive(nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        for (RenderTexture* t : made)
            if (FindObjectInInstanceIDMap(t->GetInstanceID()) == t)
                DeleteObject(t);
        made.clear();
        if (device != nullptr)
            headlessgles::DestroyBackBuffer(*device, backBuffer);
        device = nullptr;
        GetRenderTextureCaps() = RenderTextureCaps();
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    RenderTexture* Make(int32_t w = kSize, int32_t h = kSize)
    {
        RenderTexture* t = NewRenderTexture();
        t->SetWidth(w);
        t->SetHeight(h);
        made.push_back(t);
        return t;
    }
    void ClearTo(float r, float g, float b, float a)
    {
        const float c[4] = {r, g, b, a};
        device->DisableScissor();
        device->Clear(1, c, 1.0f, 0);
    }
    // A filled rectangle: a clear limited by the scissor.
    void FillRect(int x, int y, int w, int h, float r, float g, float b)
    {
        device->SetScissorRect(RectInt{x, y, w, h});
        const float c[4] = {r, g, b, 1.0f};
        device->Clear(1, c, 1.0f, 0);
        device->DisableScissor();
    }
    std::vector<uint8_t> ReadActive(int x, int y, int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
        device->CaptureScreenshot(x, y, w, h, pixels.data());
        return pixels;
    }
    static void ExpectPixel(const std::vector<uint8_t>& p, size_t index, int r, int g, int b, int a)
    {
        EXPECT_NEAR(p[index * 4 + 0], r, 2) << "pixel " << index;
        EXPECT_NEAR(p[index * 4 + 1], g, 2) << "pixel " << index;
        EXPECT_NEAR(p[index * 4 + 2], b, 2) << "pixel " << index;
        EXPECT_NEAR(p[index * 4 + 3], a, 2) << "pixel " << index;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    graphics_tests::GfxLogCapture log;
    std::vector<RenderTexture*> made;
};

TEST_F(RenderTextureGLESTest, ClearedAndDrawnTextureReadsBackItsColours)
{
    RenderTexture* rt = Make();
    ASSERT_TRUE(rt->Create());
    EXPECT_TRUE(rt->IsCreated());
    EXPECT_GT(GetRenderTextureMemoryCounter(), 0);
    ASSERT_TRUE(RenderTexture::SetActive(rt));
    EXPECT_EQ(RenderTexture::GetActive(), rt);
    EXPECT_EQ(device->GetViewport().width, kSize);
    ClearTo(1.0f, 0.0f, 0.0f, 1.0f);
    FillRect(16, 16, 8, 8, 0.0f, 0.0f, 1.0f);
    const std::vector<uint8_t> p = ReadActive(0, 0, kSize, kSize);
    ExpectPixel(p, 0, 255, 0, 0, 255);
    ExpectPixel(p, size_t(20) * kSize + 20, 0, 0, 255, 255);
    ExpectPixel(p, size_t(30) * kSize + 30, 255, 0, 0, 255);

    // The back buffer is untouched and GetActive answers null for it.
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    rt->Release();
    EXPECT_FALSE(rt->IsCreated());
    EXPECT_EQ(GetRenderTextureMemoryCounter(), 0);
    // The descriptor stays: the texture can be made again.
    EXPECT_TRUE(rt->Create());
    EXPECT_EQ(rt->GetWidth(), kSize);
}

TEST_F(RenderTextureGLESTest, MultisampledTextureResolvesToTheSamePixels)
{
    RenderTexture* rt = Make();
    rt->SetAntiAliasing(4);
    ASSERT_TRUE(rt->Create());
    ASSERT_NE(rt->GetResolveSurface(), nullptr);
    EXPECT_EQ(rt->GetColorSurface()->samples, 4);
    RenderTexture::SetActive(rt);
    ClearTo(0.0f, 1.0f, 0.0f, 1.0f);
    FillRect(0, 0, 32, 64, 1.0f, 1.0f, 0.0f);
    // Leaving the target resolves it.
    RenderTexture::SetActive(nullptr);
    RenderSurfaceHandle resolved = rt->GetResolveSurface();
    RenderTexture::SetActiveSurfaces(1, &resolved, nullptr, nullptr, 0, -1, 0, kRTActivateNoResolve);
    const std::vector<uint8_t> p = ReadActive(0, 0, kSize, kSize);
    ExpectPixel(p, size_t(10) * kSize + 5, 255, 255, 0, 255);
    ExpectPixel(p, size_t(10) * kSize + 50, 0, 255, 0, 255);
}

TEST_F(RenderTextureGLESTest, NoResolveFlagLeavesTheSingleSampleCopyUntouched)
{
    RenderTexture* rt = Make();
    rt->SetAntiAliasing(4);
    ASSERT_TRUE(rt->Create());
    RenderTexture::SetActive(rt);
    ClearTo(0.0f, 0.0f, 1.0f, 1.0f);
    RenderTexture::SetActive(nullptr);
    RenderSurfaceHandle resolved = rt->GetResolveSurface();
    RenderTexture::SetActiveSurfaces(1, &resolved, nullptr, nullptr, 0, -1, 0, kRTActivateNoResolve);
    ClearTo(1.0f, 1.0f, 1.0f, 1.0f);
    // Now draw red into the multisampled surface and leave with flag bit 5: no resolve.
    RenderTexture::SetActive(rt);
    ClearTo(1.0f, 0.0f, 0.0f, 1.0f);
    RenderTexture::SetActiveSurfaces(1, &resolved, nullptr, nullptr, 0, -1, 0, kRTActivateNoResolve);
    ExpectPixel(ReadActive(3, 3, 1, 1), 0, 255, 255, 255, 255);
}

TEST_F(RenderTextureGLESTest, GenerateMipsAveragesDownToOnePixel)
{
    RenderTexture* rt = Make();
    rt->SetMipMap(true);
    rt->SetGenerateMips(false);
    ASSERT_TRUE(rt->Create());
    ASSERT_EQ(rt->CountMipmaps(), 7);
    RenderTexture::SetActive(rt);
    ClearTo(0.0f, 0.0f, 0.0f, 1.0f);
    FillRect(0, 0, 32, 64, 1.0f, 1.0f, 1.0f);
    rt->GenerateMips();
    EXPECT_EQ(log.Entries().size(), 0u);
    // Level 20 clamps to the last level, 1 x 1.
    RenderTexture::SetActive(rt, 20);
    EXPECT_EQ(device->GetViewport().width, 1);
    const std::vector<uint8_t> p = ReadActive(0, 0, 1, 1);
    EXPECT_NEAR(p[0], 128, 3);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[2], 128, 3);
}

TEST_F(RenderTextureGLESTest, GenerateMipsErrorsInOrder)
{
    RenderTexture* never = Make();
    never->GenerateMips();
    EXPECT_EQ(log.Count("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not "
                        "have a color surface."),
              1);
    RenderTexture* plain = Make();
    ASSERT_TRUE(plain->Create());
    plain->GenerateMips();
    EXPECT_EQ(log.Count("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap "
                        "to true)."),
              1);
    RenderTexture* automatic = Make();
    automatic->SetMipMap(true);
    ASSERT_TRUE(automatic->Create());
    automatic->GenerateMips();
    EXPECT_EQ(log.Count("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated "
                        "automatically (set autoGenerateMips to false to disable that behavior)."),
              1);
}

TEST_F(RenderTextureGLESTest, CreateChecksSizesInOrder)
{
    GetGraphicsCaps().maxRenderTextureSize = 2048;
    struct Case
    {
        int32_t w, h, dimension;
        bool ok;
        const char* message;
        int32_t finalW, finalH;
    };
    const Case cases[] = {
        {0, 64, 2, false, "RenderTexture.Create failed: width & height must be larger than 0", 0, 64},
        {256, 128, 4, false, "RenderTexture.Create failed: cube maps must be power of two and width must match height",
         256, 128},
        {3000, 3000, 2, false, "RenderTexture.Create failed: requested size is too large.", 3000, 3000},
        {4096, 1024, 2, true, nullptr, 2048, 512},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        RenderTexture* t = Make(c.w, c.h);
        t->SetDimension(c.dimension);
        EXPECT_EQ(t->Create(), c.ok) << c.w << "x" << c.h;
        if (c.message)
        {
            EXPECT_EQ(log.Count(c.message), 1) << c.message;
        }
        EXPECT_EQ(t->GetWidth(), c.finalW);
        EXPECT_EQ(t->GetHeight(), c.finalH);
        t->Release();
    }
}

// A stored volume depth sizes the surface: past the device's limits it is refused before the
// device is asked (the device reports its volume side and array slices).
TEST_F(RenderTextureGLESTest, CreateRefusesAVolumeDepthPastTheDevice)
{
    const int32_t side = GetRenderTextureCaps().maxVolumeSize;
    const int32_t slices = GetGraphicsCaps().maxTextureArraySlices;
    ASSERT_GE(side, 256) << "the device's answer, not the default";
    ASSERT_GT(slices, 1);
    struct Case
    {
        int32_t dimension, depth;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {kTextureDimension3D, 16, true, nullptr},
        {kTextureDimension3D, side, true, nullptr},
        {kTextureDimension3D, side + 1, false, "RenderTexture.Create failed: volume size 4x4x"},
        {kTextureDimension3D, 0x7FFFFFF0, false, "is past the device's limit of"},
        {kTextureDimension2DArray, 4, true, nullptr},
        {kTextureDimension2DArray, slices + 1, false, "array slices are past the device's limit of"},
        {kTextureDimension2DArray, 0x7FFFFFF0, false, "array slices are past the device's limit of"},
        // A cube array counts faces: a depth of 1 (once created without a word) or 7 is refused.
        {kTextureDimensionCubeArray, 1, false, "a cube array's volume depth (1) must be a whole number of cubes"},
        {kTextureDimensionCubeArray, 7, false, "a cube array's volume depth (7) must be a whole number of cubes"},
        {kTextureDimensionCubeArray, 12, GetRenderTextureCaps().hasCubeArray, nullptr},
    };
    // Within the device's sides, a volume's bytes are bounded too.
    if (side >= 1024)
    {
        log.Clear();
        RenderTexture* big = Make(1024, 1024);
        big->SetDimension(kTextureDimension3D);
        big->SetVolumeDepth(1024); // 4 GiB of RGBA at 1024 a side
        EXPECT_FALSE(big->Create());
        EXPECT_TRUE(log.Contains("bytes are more than one render texture may take"));
        big->Release();
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        log.Clear();
        RenderTexture* t = Make(4, 4);
        t->SetDimension(c.dimension);
        t->SetVolumeDepth(c.depth);
        EXPECT_EQ(t->Create(), c.ok);
        if (c.message)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        }
        t->Release();
    }
}

// Render textures are bounded one at a time and summed over the process: a bundle of several
// large ones once asked several times the one bound with no total. Real sets (a few targets
// well under the total) are created; each released one gives its bytes back.
TEST_F(RenderTextureGLESTest, CreatedRenderTexturesAreBoundedByAProcessTotal)
{
    RenderTexture* probe = Make(256, 256);
    const int64_t one = probe->GetRuntimeMemorySize();
    ASSERT_GT(one, 0);
    const int64_t before = GetRenderTextureMemoryCounter();
    struct Case
    {
        const char* what;
        int64_t budgetTextures; // the total, in textures of this size, above what is held already
        int textures;
        int createdAtMost;
    };
    const Case cases[] = {
        {"a real set of four within the total", 6, 4, 4},
        {"exactly the total", 4, 4, 4},
        {"a bundle of eight past the total", 3, 8, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetRenderTextureProcessBudgetForTesting(before + c.budgetTextures * one);
        log.Clear();
        std::vector<RenderTexture*> made;
        int created = 0;
        for (int i = 0; i < c.textures; ++i)
        {
            made.push_back(Make(256, 256));
            created += made.back()->Create() ? 1 : 0;
        }
        EXPECT_EQ(created, c.createdAtMost);
        EXPECT_LE(GetRenderTextureMemoryCounter(), before + c.budgetTextures * one);
        EXPECT_EQ(log.Contains("the render textures hold already are more than all may take"), created < c.textures);
        for (RenderTexture* t : made)
            t->Release();
        EXPECT_EQ(GetRenderTextureMemoryCounter(), before) << "given back on release";
    }
    // Released ones make room again.
    SetRenderTextureProcessBudgetForTesting(before + one);
    RenderTexture* first = Make(256, 256);
    RenderTexture* second = Make(256, 256);
    EXPECT_TRUE(first->Create());
    EXPECT_FALSE(second->Create());
    first->Release();
    EXPECT_TRUE(second->Create());
    second->Release();
    SetRenderTextureProcessBudgetForTesting(0);
    static_assert(kMaxRenderTexturesProcessBytes >= 2 * kMaxRenderTextureBytes, "two at the one bound");
}

TEST_F(RenderTextureGLESTest, SettersOnCreatedTexture)
{
    RenderTexture* t = Make();
    ASSERT_TRUE(t->Create());
    log.Clear();
    t->SetWidth(kSize); // not compared first: refused even when equal
    EXPECT_EQ(log.Count("Setting width of already created render texture is not supported!"), 1);
    t->SetDepthFormat(t->GetDepthFormat()); // compared first: silent
    t->SetAntiAliasing(1);
    EXPECT_EQ(log.Entries().size(), 1u);
    t->SetDepthFormat(0);
    EXPECT_EQ(log.Count("Setting depth format of already created render texture is not supported!"), 1);
    EXPECT_EQ(t->GetDepthFormat(), 2);
    t->SetDimension(9);
    EXPECT_TRUE(log.Contains("Setting unsupported RenderTexture dimension 9"));
    t->SetColorFormat(30);
    EXPECT_EQ(log.Count("Invalid RenderTextureFormat!"), 1);

    RenderTexture* u = Make();
    u->SetColorFormat(7);
    EXPECT_EQ(u->GetColorFormat(), device->GetDefaultRTFormat());
    u->SetColorFormat(9);
    EXPECT_EQ(u->GetColorFormat(), 9);
}

TEST_F(RenderTextureGLESTest, MultisampleCountFollowsTheMasksAndDropsMips)
{
    RenderTexture* t = Make();
    t->SetAntiAliasing(8);
    t->SetMipMap(true);
    ASSERT_TRUE(t->Create());
    EXPECT_EQ(t->GetColorSurface()->samples, 4);
    EXPECT_FALSE(t->HasMipMap());
}

TEST_F(RenderTextureGLESTest, DepthFormatWithoutDepthBufferGetsSixteenBits)
{
    RenderTexture* t = Make();
    t->SetColorFormat(1);
    t->SetDepthFormat(0);
    ASSERT_TRUE(t->Create());
    EXPECT_EQ(t->GetDepthFormat(), 1);
    EXPECT_EQ(log.Count("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                        "Changing to a 16 bit depth buffer."),
              1);
}

TEST_F(RenderTextureGLESTest, ReleasingTheActiveTextureBindsTheBackBuffer)
{
    RenderTexture* t = Make();
    RenderTexture::SetActive(t);
    EXPECT_EQ(RenderTexture::GetActive(), t);
    t->Release();
    EXPECT_EQ(log.Count("Releasing render texture that is set to be RenderTexture.active!"), 1);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}

// A texture released while any of its surfaces is a target the device draws into (the only
// colour, the second of two, or the depth under another texture's colour): the texture leaves
// it for the back buffer first, so the device never destroys the target it is drawing into.
TEST_F(RenderTextureGLESTest, ReleasingATextureActiveInAnySlotLeavesItFirst)
{
    enum class Slot
    {
        kOnlyColour,
        kSecondColour,
        kDepth,
    };
    const struct
    {
        const char* name;
        Slot slot;
    } cases[] = {{"the only colour", Slot::kOnlyColour}, {"the second colour", Slot::kSecondColour}, {"the depth", Slot::kDepth}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* t = Make();
        RenderTexture* other = Make();
        ASSERT_TRUE(t->Create());
        ASSERT_TRUE(other->Create());
        RenderSurfaceHandle colours[2] = {other->GetColorSurface(), t->GetColorSurface()};
        switch (c.slot)
        {
            case Slot::kOnlyColour:
                RenderTexture::SetActive(t);
                break;
            case Slot::kSecondColour:
                RenderTexture::SetActiveSurfaces(2, colours, other->GetDepthSurface(), other, 0, -1, 0, 0);
                break;
            case Slot::kDepth:
                RenderTexture::SetActiveSurfaces(1, colours, t->GetDepthSurface(), other, 0, -1, 0, 0);
                break;
        }
        ClearTo(1, 0, 0, 1);
        log.Clear();
        t->Release();
        EXPECT_EQ(log.Count("Releasing render texture that is set to be RenderTexture.active!"), 1);
        EXPECT_EQ(log.Count("RenderTexture warning: Destroying active render texture. Switching to main context."), 0);
        EXPECT_EQ(device->GetActiveRenderColorSurface(0), device->GetBackBufferColorSurface());
        ClearTo(0, 0, 1, 1);
        ExpectPixel(ReadActive(0, 0, 1, 1), 0, 0, 0, 255, 255);
        RenderTexture::SetActive(nullptr);
    }
}

TEST_F(RenderTextureGLESTest, KeepViewportFlagAndNegativeMip)
{
    RenderTexture* t = Make(32, 32);
    t->SetMipMap(true);
    t->SetGenerateMips(false);
    RenderTexture::SetActive(t, -3);
    EXPECT_EQ(device->GetViewport().width, 32);
    device->SetViewport(RectInt{1, 2, 3, 4});
    RenderTexture::SetActive(t, 1, -1, 0, kRTActivateKeepViewport);
    EXPECT_EQ(device->GetViewport().width, 3);
    RenderTexture::SetActive(t, 1);
    EXPECT_EQ(device->GetViewport().width, 16);
}

TEST_F(RenderTextureGLESTest, UncreatableTextureBindsTheBackBuffer)
{
    RenderTexture* t = Make(0, 0);
    RenderTexture* other = Make();
    RenderTexture::SetActive(other);
    EXPECT_TRUE(RenderTexture::SetActive(t));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(t->IsCreated());
}

TEST_F(RenderTextureGLESTest, ClipRectCutsNegativeOriginAndSize)
{
    RenderTexture* t = Make(64, 32);
    int32_t x = -10, y = -5, w = 100, h = 20;
    t->ClipRect(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 15);
}

TEST_F(RenderTextureGLESTest, PoolReusesWithinFifteenFramesAndDestroysOnTheSixteenth)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* a = pool.GetTempBuffer(64, 64, 0, 0, 0, 1, 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsCreated());
    EXPECT_STREQ(a->GetName(), "TempBuffer 1 64x64");
    const int32_t id = a->GetInstanceID();
    pool.ReleaseTempBuffer(a);
    // Same frame, same descriptor: the same object.
    RenderTexture* b = pool.GetTempBuffer(64, 64, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(b, a);
    pool.ReleaseTempBuffer(b);
    for (int i = 0; i < 15; ++i)
        pool.AgeAndTrim(15);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), a);
    RenderTexture* c = pool.GetTempBuffer(64, 64, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(c, a);
    pool.ReleaseTempBuffer(c);
    for (int i = 0; i < 15; ++i)
        pool.AgeAndTrim(15);
    EXPECT_EQ(pool.GetFreeCount(), 1);
    pool.AgeAndTrim(15);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
}

// A free pooled texture destroyed by someone else leaves the pool at once: the next request of
// its description makes a new texture instead of handing out the destroyed one.
TEST_F(RenderTextureGLESTest, PooledTextureDestroyedElsewhereLeavesThePool)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* a = pool.GetTempBuffer(32, 16, 0, 0, 0, 1, 1, 0);
    ASSERT_NE(a, nullptr);
    const int32_t id = a->GetInstanceID();
    pool.ReleaseTempBuffer(a);
    ASSERT_EQ(pool.GetFreeCount(), 1);
    DeleteObject(a);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    RenderTexture* b = pool.GetTempBuffer(32, 16, 0, 0, 0, 1, 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->GetInstanceID(), id);
    // A taken one destroyed elsewhere is no longer counted as taken.
    DeleteObject(b);
    EXPECT_EQ(pool.GetTakenCount(), 0u);
}

// A screen of 200 x 100 for the camera-sized requests.
class PoolTestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 200; }
    int32_t GetHeight() override { return 100; }
};
ScreenManager* MakePoolTestScreen()
{
    return QUARN_NEW(PoolTestScreen, kMemDefault)();
}

// Sizes below 1 are the current camera's pixel rectangle: 0 the whole, -n a division by n, and
// a positive side given with the other below 1 is replaced by the camera's too; the request then
// matches and reuses like any other.
TEST_F(RenderTextureGLESTest, CameraSizedRequestsFollowTheCurrentCamera)
{
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = &MakePoolTestScreen;
    CreateScreenManager();
    CameraManager::Create();
    Object* produced = Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault);
    produced->Reset();
    Camera* camera = static_cast<Camera*>(produced);
    // The right half of the screen: 100 x 100 pixels.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    GetCameraManager().SetCurrentCameraOnly(camera);

    RenderBufferManager& pool = GetRenderBufferManager();
    struct Case
    {
        int32_t width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] = {{0, 0, 100, 100}, {-2, -4, 50, 25}, {-1, 32, 100, 100}, {48, -3, 100, 33}};
    for (const Case& c : cases)
    {
        RenderTexture* t = pool.GetTempBuffer(c.width, c.height, 0, 0, 0, 1, 1, 0);
        ASSERT_NE(t, nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(t->GetWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(t->GetHeight(), c.expectedHeight) << c.width << " x " << c.height;
        EXPECT_TRUE(t->IsCreated());
        pool.ReleaseTempBuffer(t);
        // The resolved size is the key: the explicit request of that size reuses the texture.
        EXPECT_EQ(pool.GetTempBuffer(c.expectedWidth, c.expectedHeight, 0, 0, 0, 1, 1, 0), t);
        pool.ReleaseTempBuffer(t);
    }
    // A cube map is never camera-sized.
    EXPECT_EQ(pool.GetTempBuffer(0, 0, 0, 0, 1, 1, 1, 0), nullptr);

    GetCameraManager().SetCurrentCameraOnly(nullptr);
    DeleteObject(camera);
    CameraManager::Destroy();
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = nullptr;
    // Without a current camera the request fails.
    EXPECT_EQ(pool.GetTempBuffer(0, 0, 0, 0, 0, 1, 1, 0), nullptr);
}

TEST_F(RenderTextureGLESTest, PoolMatchesOnTheComparedFieldsOnly)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTextureDescriptor d;
    d.width = 32;
    d.height = 32;
    d.depthFormat = 0;
    RenderTexture* a = pool.GetTempBufferWithDesc(d);
    ASSERT_NE(a, nullptr);
    pool.ReleaseTempBuffer(a);
    // Mip flag and shadow sampling mode are not compared.
    RenderTextureDescriptor m = d;
    m.flags |= kRTFlagMipMap;
    m.shadowSamplingMode = 0;
    EXPECT_EQ(pool.GetTempBufferWithDesc(m), a);
    // Another size is another texture.
    RenderTextureDescriptor other = d;
    other.width = 16;
    RenderTexture* b = pool.GetTempBufferWithDesc(other);
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.GetTakenCount(), 2u);
    // Releasing twice, and releasing a texture the pool never gave, log the refusal.
    pool.ReleaseTempBuffer(b);
    log.Clear();
    pool.ReleaseTempBuffer(b);
    RenderTexture* stranger = Make();
    pool.ReleaseTempBuffer(stranger);
    EXPECT_EQ(log.Count("Attempting to release RenderTexture that were not gotten as a temp buffer"), 2);
    // Refusals without a log: cube of mismatched size, no anti-aliasing, no current camera.
    EXPECT_EQ(pool.GetTempBuffer(64, 32, 0, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(pool.GetTempBuffer(64, 64, 0, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(pool.GetTempBuffer(-2, -2, 0, 0, 0, 1, 1, 0), nullptr);
    pool.ReleaseTempBuffer(a);
    pool.AgeAndTrim(0);
    EXPECT_EQ(pool.GetFreeCount(), 0);
}
} // namespace rendertexturetests_tests

namespace rendertexturetests_tests
{
TEST_F(RenderTextureGLESTest, CopyTextureRegionMovesAKnownRectangle)
{
    RenderTexture* source = Make();
    RenderTexture* destination = Make();
    source->SetDepthFormat(0);
    destination->SetDepthFormat(0);
    ASSERT_TRUE(source->Create());
    ASSERT_TRUE(destination->Create());
    RenderTexture::SetActive(source);
    ClearTo(0.0f, 0.0f, 1.0f, 1.0f);
    FillRect(8, 8, 16, 8, 1.0f, 0.0f, 0.0f);
    RenderTexture::SetActive(destination);
    ClearTo(0.0f, 1.0f, 0.0f, 1.0f);
    RenderTexture::SetActive(nullptr);
    ASSERT_TRUE(CopyTextureRegion(source, 0, 0, 8, 8, 16, 8, destination, 0, 0, 40, 50));
    RenderTexture::SetActive(destination);
    const std::vector<uint8_t> p = ReadActive(0, 0, kSize, kSize);
    ExpectPixel(p, size_t(50) * kSize + 40, 255, 0, 0, 255);
    ExpectPixel(p, size_t(57) * kSize + 55, 255, 0, 0, 255);
    ExpectPixel(p, size_t(58) * kSize + 40, 0, 255, 0, 255);
    ExpectPixel(p, size_t(50) * kSize + 56, 0, 255, 0, 255);
    ExpectPixel(p, size_t(10) * kSize + 10, 0, 255, 0, 255);
}
} // namespace rendertexturetests_tests

namespace rendertexturetests_tests
{
TEST_F(RenderTextureGLESTest, StereoPairBorrowsFromThePool)
{
    RenderTextureDescriptor d;
    d.width = 32;
    d.height = 32;
    {
        StereoRenderTexture shared;
        EXPECT_TRUE(shared.IsNull());
        shared.Allocate(d);
        ASSERT_FALSE(shared.IsNull());
        EXPECT_EQ(shared.GetEye(1), shared.GetEye(0));
        RenderTexture* first = shared.GetEye(0);
        shared.Allocate(d);
        EXPECT_EQ(log.Count("StereoRenderTexture already allocated."), 1);
        EXPECT_EQ(shared.GetEye(0), first);
        // Destruction gives the texture back.
    }
    EXPECT_EQ(GetRenderBufferManager().GetFreeCount(), 1);
    StereoRenderTexture perEye;
    d.vrUsage = 1;
    perEye.Allocate(d);
    EXPECT_NE(perEye.GetEye(0), perEye.GetEye(1));
    perEye.Release();
    EXPECT_TRUE(perEye.IsNull());
    perEye.Release();
    EXPECT_EQ(log.Count("Can't release a temp StereoRenderTexture that is not allocated."), 1);
    {
        StereoRenderTexture never;
    }
    EXPECT_EQ(log.Count("Can't release a temp StereoRenderTexture that is not allocated."), 1);
}

TEST_F(RenderTextureGLESTest, DisplayBlitTextureNamesTheSurfaceUntilDestroyed)
{
    LowerResBlitTexture* blit = EnsureLowerResBlitTexture();
    ASSERT_NE(blit, nullptr);
    EXPECT_EQ(EnsureLowerResBlitTexture(), blit);
    EXPECT_EQ(blit->GetDimension(), 2);
    blit->SetDisplaySurface(320, 200, true, 77);
    EXPECT_EQ(blit->GetDataWidth(), 320);
    EXPECT_LT(blit->GetTexelSize().y, 0.0f);
    const TextureID id = blit->GetTextureID();
    EXPECT_NE(TextureIdMap::QueryNativeTexture(id), 0);
    // Sampler changes are kept but not sent.
    blit->SetFilterMode(0);
    EXPECT_EQ(blit->GetFilterMode(), 0);
    DestroyLowerResBlitTexture();
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(id), 0);
}
} // namespace rendertexturetests_tests

namespace rendertexturetests_tests
{
TEST_F(RenderTextureGLESTest, PoolClearsSRGBInGammaSpaceSoRequestsMatch)
{
    ASSERT_NE(GetActiveColorSpace(), 1);
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* srgb = pool.GetTempBuffer(16, 16, 0, 0, 0, 0, 1, 0);
    ASSERT_NE(srgb, nullptr);
    EXPECT_EQ(srgb->GetFlags() & kRTFlagSRGB, 0u);
    pool.ReleaseTempBuffer(srgb);
    EXPECT_EQ(pool.GetTempBuffer(16, 16, 0, 0, 0, 1, 1, 0), srgb);
    // A script request on reuse is marked and keeps its surfaces.
    pool.ReleaseTempBuffer(srgb);
    RenderTexture* script = pool.GetTempBuffer(16, 16, 0, 0, 0x2, 1, 1, 0);
    EXPECT_EQ(script, srgb);
    EXPECT_NE(script->GetFlags() & kRTFlagCreatedFromScript, 0u);
    EXPECT_TRUE(script->IsCreated());
}
} // namespace rendertexturetests_tests

namespace rendertexturetests_tests
{
// A script keeps a render texture's buffer value after the texture is released, recreated or
// destroyed: the buffer's surface is used only while it is one of the live texture's own.
TEST_F(RenderTextureGLESTest, ABufferKeptPastItsTexturesReleaseOrDestructionHasNoSurface)
{
    enum class Then
    {
        kNothing,
        kRelease,
        kReleaseAndCreate,
        kDestroy
    };
    for (Then then : {Then::kNothing, Then::kRelease, Then::kReleaseAndCreate, Then::kDestroy})
        for (bool color : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "then " << int(then) << (color ? " color" : " depth"));
            RenderTexture* t = Make();
            t->SetDepthFormat(2);
            ASSERT_TRUE(t->Create());
            ScriptingRenderBuffer buffer{};
            buffer.renderTextureInstanceID = t->GetInstanceID();
            buffer.surface = color ? t->GetColorSurface() : t->GetDepthSurface();
            ASSERT_NE(buffer.surface, nullptr);
            if (then == Then::kRelease || then == Then::kReleaseAndCreate)
                t->Release();
            if (then == Then::kReleaseAndCreate)
            {
                ASSERT_TRUE(t->Create());
                // A new surface at the freed one's address is the live texture's own.
                if ((color ? t->GetColorSurface() : t->GetDepthSurface()) == buffer.surface)
                    continue;
            }
            if (then == Then::kDestroy)
            {
                made.erase(std::remove(made.begin(), made.end(), t), made.end());
                DeleteObject(t);
            }
            EXPECT_EQ(LiveRenderBufferSurface(&buffer) != nullptr, then == Then::kNothing);
            if (then == Then::kNothing)
            {
                // Another live texture's id does not lend the surface its life.
                buffer.renderTextureInstanceID = Make()->GetInstanceID();
                EXPECT_EQ(LiveRenderBufferSurface(&buffer), nullptr);
            }
        }
}

namespace rendertexturewalk_tests
{
int64_t ResidentBytes()
{
    return int64_t(testsupport::ResidentBytes());
}
} // namespace rendertexturewalk_tests

// Frames as a game's effects and scripts make them: temporaries taken and given back many times a
// frame (a blur chain), the chain's sides changing every frame (a window being dragged), and
// script-made render textures created, drawn into, read back and destroyed each frame. Each frame's
// colour is read back through Texture2D::ReadPixels, and the pool's count and the resident set stay
// bounded once the first frames have warmed the driver.
TEST_F(RenderTextureGLESTest, ManyFramesOfTemporariesAndScriptTexturesHoldTheirMemory)
{
    struct Row
    {
        const char* name;
        bool sidesChange;
        bool scriptTextures;
    };
    const Row rows[] = {{"steady blur chain", false, false},
                        {"chain sides change every frame", true, false},
                        {"script textures made and destroyed", false, true}};
    const int kFrames = 400, kWarm = 60;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RenderBufferManager& pool = GetRenderBufferManager();
        Texture2D* readBack = texture_tests::NewTexture2D();
        ASSERT_TRUE(readBack->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
        int64_t warm = 0, peak = 0;
        int wrong = 0, maxFree = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            const int32_t base = row.sidesChange ? 128 + (frame % 97) : 128;
            std::vector<RenderTexture*> taken;
            RenderTexture* last = nullptr;
            for (int level = 0; level < 5; ++level)
            {
                const int32_t side = std::max(4, base >> level);
                RenderTexture* t = nullptr;
                if (row.scriptTextures)
                {
                    t = NewRenderTexture();
                    t->SetWidth(side);
                    t->SetHeight(side);
                    ASSERT_TRUE(t->Create());
                }
                else
                    t = pool.GetTempBuffer(side, side, 0, 0, 0, 1, 1, 0);
                ASSERT_NE(t, nullptr);
                ASSERT_TRUE(RenderTexture::SetActive(t));
                ClearTo(float(frame % 5) / 4.0f, float(level) / 4.0f, 0.5f, 1.0f);
                taken.push_back(t);
                last = t;
            }
            // The last target read back as a script does, then the active target cleared.
            readBack->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
            const ColorRGBAf got = readBack->GetPixel(0, 1, 1);
            if (std::fabs(got.r - float(frame % 5) / 4.0f) > 0.01f || std::fabs(got.g - 1.0f) > 0.01f)
                ++wrong;
            (void)last;
            RenderTexture::SetActive(nullptr);
            for (RenderTexture* t : taken)
            {
                if (row.scriptTextures)
                {
                    t->Release();
                    DeleteObject(t);
                }
                else
                    pool.ReleaseTempBuffer(t);
            }
            pool.AgeAndTrim(15);
            maxFree = std::max(maxFree, pool.GetFreeCount());
            if (frame == kWarm)
                warm = rendertexturewalk_tests::ResidentBytes();
            if (frame > kWarm)
                peak = std::max(peak, rendertexturewalk_tests::ResidentBytes());
        }
        EXPECT_EQ(wrong, 0);
        // Five descriptors a frame, kept for 16 frames at most when every frame's sides are new.
        EXPECT_LE(maxFree, row.sidesChange ? 5 * 16 : 5);
        EXPECT_EQ(pool.GetTakenCount(), 0u);
        // The chain's own pixels are well under a megabyte a frame: 16 MB of growth past the warm
        // frames would be a frame's worth of textures kept per frame.
        if (testsupport::kResidentFallsBackAfterChurn)
        {
            EXPECT_LT(peak - warm, int64_t(16) << 20) << "warm " << (warm >> 20) << " MB, peak " << (peak >> 20) << " MB";
        }
        std::printf("%s: resident %lld MB after %d frames, peak %lld MB over %d frames, free list at most %d\n",
                    row.name, (long long)(warm >> 20), kWarm, (long long)(peak >> 20), kFrames, maxFree);
        pool.DestroyAll();
        texture_tests::DestroyTexture(readBack);
    }
}
} // namespace rendertexturetests_tests
