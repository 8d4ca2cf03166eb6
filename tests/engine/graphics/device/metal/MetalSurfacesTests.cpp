#include <vector>
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "engine/graphics/textures/Image.h"
#include "platform/metal/MtlPixelFormat.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_surfaces_tests
{
using metal_tests::MetalDeviceTest;

class MetalSurfacesTest : public MetalDeviceTest
{
protected:
    RenderColorSurfaceMetal* Color(int w, int h, int samples, uint32_t flags, int32_t format, int dim = 2,
                                   int depth = 1)
    {
        return static_cast<RenderColorSurfaceMetal*>(
            m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), w, h, samples, depth, dim, flags, format));
    }
    void Destroy(RenderSurfaceBase* s)
    {
        RenderSurfaceHandle h = s;
        m_Device->DestroyRenderSurface(h);
    }
    // Fills the drawable: row y (Metal, top-down) holds bytes {y, x, 0, 255} in BGRA order.
    void FillDrawableRows()
    {
        std::vector<uint8_t> px(size_t(m_Width) * m_Height * 4);
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x)
            {
                uint8_t* p = &px[(size_t(y) * m_Width + x) * 4];
                p[0] = uint8_t(y); // blue
                p[1] = uint8_t(x); // green
                p[2] = 0;
                p[3] = 255;
            }
        m_Platform.drawable->replaceRegion(mtl::MakeRegion(0, 0, 0, uint64_t(m_Width), uint64_t(m_Height), 1), 0,
                                           px.data(), uint64_t(m_Width) * 4);
        // The back buffer shows the drawable once a pass fetched it.
        m_Device->EnsureRenderPass();
    }
};

TEST_F(MetalSurfacesTest, MultisampledResolvedMemorylessAndClampedSurfaces)
{
    RenderColorSurfaceMetal* msaa = Color(16, 16, 4, 0, 0);
    ASSERT_NE(nullptr, msaa->texture);
    EXPECT_EQ(mtl::TextureType2DMultisample, msaa->texture->textureType());
    EXPECT_EQ(4u, msaa->texture->sampleCount());
    ASSERT_NE(nullptr, msaa->resolveTexture);
    EXPECT_EQ(mtl::TextureType2D, msaa->resolveTexture->textureType());
    EXPECT_EQ(msaa->texture, GetMetalTexture(msaa->textureID));

    RenderColorSurfaceMetal* flagged = static_cast<RenderColorSurfaceMetal*>(m_Device->AllocRenderSurface(true));
    flagged->width = flagged->height = 16;
    flagged->samples = 4;
    flagged->dim = 2;
    flagged->flagByte = kSurfaceUseResolvedBuffer;
    m_Device->CreateNativeColorSurface(flagged, 0);
    EXPECT_EQ(1u, flagged->texture->sampleCount());
    EXPECT_EQ(nullptr, flagged->resolveTexture);
    m_Device->DeallocRenderSurface(flagged);

    RenderColorSurfaceMetal* eight = Color(8, 8, 8, 0x4, 7);
    EXPECT_EQ(4u, eight->texture->sampleCount());
    EXPECT_EQ(uint32_t(mtl::PixelFormatRGBA8Unorm_sRGB), eight->texture->pixelFormat());

    RenderColorSurfaceMetal* memoryless = Color(8, 8, 4, kSurfaceCreateMemoryless, 2);
    EXPECT_EQ(mtl::StorageModeMemoryless, memoryless->texture->storageMode());
    EXPECT_EQ(mtl::StorageModePrivate, memoryless->resolveTexture->storageMode());
    EXPECT_EQ(kGfxRTLoadActionDontCare, memoryless->loadAction);

    RenderColorSurfaceMetal* mips = Color(32, 8, 1, kSurfaceCreateMipmap, 0);
    EXPECT_EQ(6u, mips->texture->mipmapLevelCount());
    RenderColorSurfaceMetal* cube = Color(8, 8, 1, 0, 0, 4);
    EXPECT_EQ(mtl::TextureTypeCube, cube->texture->textureType());

    for (RenderColorSurfaceMetal* s : {msaa, eight, memoryless, mips, cube})
    {
        const TextureID id = s->textureID;
        Destroy(s);
        EXPECT_EQ(nullptr, GetMetalTexture(id));
    }
}

TEST_F(MetalSurfacesTest, DepthFormatsMakeDepthAndStencilTextures)
{
    RenderDepthSurfaceMetal* ds =
        static_cast<RenderDepthSurfaceMetal*>(m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 2, 2, 0));
    ASSERT_NE(nullptr, ds->texture);
    EXPECT_EQ(uint32_t(mtl::PixelFormatDepth32Float), ds->texture->pixelFormat());
    ASSERT_NE(nullptr, ds->stencilTexture);
    EXPECT_EQ(uint32_t(mtl::PixelFormatStencil8), ds->stencilTexture->pixelFormat());
    RenderDepthSurfaceMetal* d1 =
        static_cast<RenderDepthSurfaceMetal*>(m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 2, 1, 0));
    EXPECT_NE(nullptr, d1->texture);
    EXPECT_EQ(nullptr, d1->stencilTexture);
    RenderDepthSurfaceMetal* none =
        static_cast<RenderDepthSurfaceMetal*>(m_Device->CreateRenderDepthSurface(0, 8, 8, 1, 2, 0, 0));
    EXPECT_EQ(nullptr, none->texture);

    // With depth resolve, a multisampled depth surface gets resolved depth and stencil textures.
    mtl::DeviceProfile p;
    p.featureSets = metal_tests::kFamily3;
    Destroy(ds);
    Destroy(d1);
    Destroy(none);
    CreateDevice(p);
    RenderDepthSurfaceMetal* msaa =
        static_cast<RenderDepthSurfaceMetal*>(m_Device->CreateRenderDepthSurface(0, 8, 8, 4, 2, 2, 0));
    ASSERT_NE(nullptr, msaa->resolvedDepthTexture);
    EXPECT_EQ(1u, msaa->resolvedDepthTexture->sampleCount());
    ASSERT_NE(nullptr, msaa->resolvedStencilTexture);
    Destroy(msaa);
}

TEST_F(MetalSurfacesTest, CaptureScreenshotReadsTheLowerRowsBottomFirstAndClips)
{
    CreateDevice(mtl::DeviceProfile(), 20, 100);
    FillDrawableRows();
    std::vector<uint8_t> rgba(10 * 10 * 4, 0xEE);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, 10, 10, rgba.data()));
    // Bottom row first: Metal row 99, then 98, ...
    EXPECT_EQ(99, rgba[2]);         // blue of the first texel
    EXPECT_EQ(90, rgba[9 * 40 + 2]); // the tenth row is Metal row 90
    EXPECT_EQ(3, rgba[3 * 4 + 1]);  // green = x
    EXPECT_EQ(255, rgba[3]);
    EXPECT_NE(nullptr, m_Device->GetCommandState().commandBuffer);

    // A rectangle partly outside the back buffer: only the inside is read, in its place.
    std::vector<uint8_t> part(10 * 10 * 4, 0xEE);
    EXPECT_TRUE(m_Device->CaptureScreenshot(15, 95, 10, 10, part.data()));
    EXPECT_EQ(4, part[2]);           // (15, 95) is Metal row 4
    EXPECT_EQ(15, part[1]);
    EXPECT_EQ(0xEE, part[5 * 4]);    // x 20 is outside: untouched
    EXPECT_EQ(0xEE, part[5 * 40]);   // y 100 is outside: untouched
}

TEST_F(MetalSurfacesTest, ReadbackImageClipsToTheDestinationAndKeepsHalfFloats)
{
    RenderColorSurfaceMetal* half = Color(8, 8, 1, 0, 2);
    RenderTargetSetup setup = TargetSetup(half, nullptr);
    m_Device->SetRenderTargets(setup);
    const float c[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    m_Device->Clear(1, c, 1, 0);
    Image image(4, 4, 17);
    std::memset(image.GetImageData(), 0, size_t(image.GetRowBytes()) * 4);
    // Destination position (2, 2) with an 8 x 8 rectangle: only 2 x 2 texels fit.
    EXPECT_TRUE(m_Device->ReadbackImage(image, 0, 0, 8, 8, 2, 2));
    uint16_t texel[4];
    std::memcpy(texel, image.GetRowPtr(3) + 3 * 8, 8);
    EXPECT_EQ(mtl::FloatToHalfBits(0.5f), texel[0]);
    EXPECT_EQ(mtl::FloatToHalfBits(0.25f), texel[1]);
    std::memcpy(texel, image.GetRowPtr(1) + 1 * 8, 8);
    EXPECT_EQ(0, texel[0]);
    EXPECT_FALSE(m_Device->IsRenderPassOpen());
    EXPECT_EQ(kGfxRTLoadActionLoad, m_Device->GetRenderTargetSetup().colorLoadAction[0]);

    RenderColorSurfaceMetal* memoryless = Color(8, 8, 1, kSurfaceCreateMemoryless, 0);
    m_Device->SetRenderTargets(TargetSetup(memoryless, nullptr));
    EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
    Destroy(half);
    Destroy(memoryless);
}

TEST_F(MetalSurfacesTest, GrabCopiesByBlitOrWritesTheDestinationsOwnFormat)
{
    CreateDevice(mtl::DeviceProfile(), 16, 16);
    FillDrawableRows();
    RenderColorSurfaceMetal* same = Color(4, 4, 1, 0, 0);   // BGRA8 like the drawable
    RenderColorSurfaceMetal* other = Color(4, 4, 1, 0, 11); // RGBA32Float
    m_Device->GrabIntoRenderTexture(same, nullptr, 2, 3, 4, 4);
    EXPECT_FALSE(m_Device->IsRenderPassOpen());
    m_Device->EnsureRenderPass();
    m_Device->GrabIntoRenderTexture(other, nullptr, 2, 3, 4, 4);
    Flush();
    uint8_t bgra[4];
    same->texture->getBytes(bgra, 4, mtl::MakeRegion(0, 0, 0, 1, 1, 1), 0);
    // Source origin (2, 16 - 3 - 4 = 9).
    EXPECT_EQ(9, bgra[0]);
    EXPECT_EQ(2, bgra[1]);
    float rgba[4];
    other->texture->getBytes(rgba, 16, mtl::MakeRegion(0, 0, 0, 1, 1, 1), 0);
    EXPECT_NEAR(9.0 / 255.0, rgba[2], 1e-4); // blue of Metal row 9, in RGBA float
    EXPECT_NEAR(2.0 / 255.0, rgba[1], 1e-4);
    EXPECT_EQ(1.0f, rgba[3]);
    Destroy(same);
    Destroy(other);
}

TEST_F(MetalSurfacesTest, DisplaySurfacesAndExternalTextures)
{
    RenderSurfaceBase* s = m_Device->SetupDisplaySurface(nullptr, true, 2, 77, kSurfaceCreateMemoryless, 30, 20, 1, 0,
                                                         true);
    EXPECT_EQ(77u, s->textureID);
    EXPECT_EQ(1, s->samples); // 0 counts as 1
    EXPECT_EQ(kGfxRTLoadActionDontCare, s->loadAction);
    m_Device->SetupDisplaySurface(s, true, 2, 77, 0, 30, 20, 1, 9, true);
    EXPECT_EQ(4, s->samples);
    m_Device->DeallocRenderSurface(s);

    mtl::Texture* t = MakeTexture(mtl::PixelFormatRGBA8Unorm, 2, 2);
    TextureID id = 0;
    const TextureID made = m_Device->RegisterExternalTexture(&id, t);
    EXPECT_NE(0u, made);
    EXPECT_EQ(t, GetMetalTexture(made));
    EXPECT_EQ(intptr_t(t), m_Device->GetNativeTexturePointer(made));
    EXPECT_TRUE(m_Device->UnregisterNativeTexture(made));
    EXPECT_EQ(1, t->retainCount());
    t->release();
}
} // namespace metal_surfaces_tests
