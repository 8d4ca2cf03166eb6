#include <gtest/gtest.h>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/settings/TextureImageRecords.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"

namespace textureimagerecordstests
{
const int32_t kRGBA32 = 4;

// A texture's shared image data gives views of one level of one image; a script's image or
// level beyond the record is refused and the view left untouched.
TEST(TextureImageData, ViewsOfLevelsAndImages)
{
    const int32_t perImage = int32_t(ComputeMipmapSize(16, 8, kRGBA32) + ComputeMipmapSize(8, 4, kRGBA32) +
                                     ComputeMipmapSize(4, 2, kRGBA32) + ComputeMipmapSize(2, 1, kRGBA32) +
                                     ComputeMipmapSize(1, 1, kRGBA32));
    TextureImageData* data = TextureImageData::Create(kMemTexture, 16, 8, kRGBA32, perImage, 2, 5,
                                                      TextureImageData::kAllocatePixels | TextureImageData::kFillPixels);
    ASSERT_NE(data, nullptr);
    ImageReference view;
    ASSERT_TRUE(data->GetImageReference(view, 0, 4));
    EXPECT_EQ(view.GetWidth(), 1);
    EXPECT_EQ(view.GetHeight(), 1);
    ASSERT_TRUE(data->GetImageReference(view, 0, 3));
    EXPECT_EQ(view.GetWidth(), 2);
    EXPECT_EQ(view.GetHeight(), 1);
    EXPECT_EQ(view.GetRowBytes(), 8);
    ASSERT_TRUE(data->GetImageReference(view, 1, 1));
    EXPECT_EQ(view.GetImageData(), data->pixels + perImage + 16 * 8 * 4);

    for (auto [image, level] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{0, -1}, std::pair{9, 40}})
    {
        ImageReference untouched(1, 1, 4, kRGBA32, data->pixels);
        EXPECT_FALSE(data->GetImageReference(untouched, image, level)) << image << " " << level;
        EXPECT_EQ(untouched.GetImageData(), data->pixels);
    }

    UploadImageRecord upload;
    upload.data = data->pixels;
    upload.bytesPerImage = perImage;
    upload.width = 16;
    upload.height = 8;
    upload.format = kRGBA32;
    const ImageReference u = GetUploadImageReference(upload, 1, 2);
    EXPECT_EQ(u.GetWidth(), 4);
    EXPECT_EQ(u.GetImageData(), data->pixels + perImage + 16 * 8 * 4 + 8 * 4 * 4);
    data->Release();
}

TEST(RenderSurfaceMap, RegisterReplaceAndFind)
{
    DestroyRenderSurfaceMap();
    RenderSurfaceBase a{}, b{};
    RegisterRenderSurface(&a, 10);
    EXPECT_EQ(FindRenderTextureOfSurface(&a), 0);
    CreateRenderSurfaceMap();
    EXPECT_TRUE(HasRenderSurfaceMap());
    RegisterRenderSurface(&a, 10);
    RegisterRenderSurface(&b, 20);
    EXPECT_EQ(FindRenderTextureOfSurface(&a), 10);
    RegisterRenderSurface(&a, 30);
    EXPECT_EQ(FindRenderTextureOfSurface(&a), 30);
    UnregisterRenderSurface(&a);
    EXPECT_EQ(FindRenderTextureOfSurface(&a), 0);
    EXPECT_EQ(FindRenderTextureOfSurface(&b), 20);
    // The marker keys are never surfaces.
    const RenderSurfaceBase* marker = reinterpret_cast<const RenderSurfaceBase*>(~uintptr_t(1));
    RegisterRenderSurface(marker, 5);
    EXPECT_EQ(FindRenderTextureOfSurface(marker), 0);
    DestroyRenderSurfaceMap();
    DestroyRenderSurfaceMap();
    EXPECT_FALSE(HasRenderSurfaceMap());
}

TEST(TextureImageRecords, StencilAndSharedExponentPixels)
{
    EXPECT_FALSE(SupportsStencilForDepthFormat(1));
    EXPECT_TRUE(SupportsStencilForDepthFormat(2));
    EXPECT_FALSE(SupportsStencilForDepthFormat(0));

    auto pack = [](uint32_t e, uint32_t r, uint32_t g, uint32_t b) { return (e << 27) | (b << 18) | (g << 9) | r; };
    EXPECT_EQ(DecodeRGB9E5(pack(16, 256, 0, 0)), ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(DecodeRGB9E5(pack(15, 256, 0, 0)), ColorRGBA32(128, 0, 0, 255));
    EXPECT_EQ(DecodeRGB9E5(0), ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(DecodeRGB9E5(0xFFFFFFFFu), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(DecodeRGB9E5(pack(15, 0, 128, 64)), ColorRGBA32(0, 64, 32, 255));
}
} // namespace textureimagerecordstests
