#include <gtest/gtest.h>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/settings/TextureImageRecords.h"
#include "engine/graphics/textures/MipMap.h"

namespace textureimagerecordstests
{
const int32_t kRGBA32 = 4;
const int32_t kBlockFormat = 10;

TEST(SharedTextureData, AllocationFillAndBlockFormats)
{
    SharedTextureData* plain = SharedTextureData::Create(kMemTexture, 16, 16, kRGBA32, 1024, 2, 1, false, true);
    EXPECT_EQ(plain->GetDataSize(), 2052u);
    EXPECT_EQ(plain->GetRefCount(), 1);
    plain->Release();

    SharedTextureData* filled = SharedTextureData::Create(kMemTexture, 16, 16, kRGBA32, 1024, 2, 1, true, true);
    ASSERT_EQ(filled->GetDataSize(), 2052u);
    for (size_t i = 0; i < filled->GetDataSize(); ++i)
        ASSERT_EQ(filled->GetData()[i], 0xCD) << i;
    filled->Release();

    SharedTextureData block(kMemTexture, 16, 16, kBlockFormat, 1024, 2, 1, true, true);
    EXPECT_EQ(block.GetDataSize(), 2048u);
    ImageReference view(1, 1, 4, kRGBA32, block.GetData());
    EXPECT_FALSE(block.GetImageReference(0, 0, view));
    EXPECT_EQ(view.GetWidth(), 1);
    EXPECT_EQ(block.GetImageReference(0, 0).GetWidth(), 0);
    EXPECT_EQ(block.GetImageReference(0, 0).GetImageData(), nullptr);

    SharedTextureData none(kMemTexture, 16, 16, kRGBA32, 1024, 2, 1, true, false);
    EXPECT_EQ(none.GetDataSize(), 0u);
    EXPECT_FALSE(none.GetImageReference(0, 0, view));

    // Sizes from a file that cannot be meant are not allocated.
    SharedTextureData negative(kMemTexture, 16, 16, kRGBA32, -5, 2, 1, true, true);
    EXPECT_EQ(negative.GetDataSize(), 0u);
    SharedTextureData huge(kMemTexture, 16, 16, kRGBA32, INT64_MAX / 2, 7, 1, true, true);
    EXPECT_EQ(huge.GetDataSize(), 0u);
}

TEST(SharedTextureData, ViewsOfLevelsAndImages)
{
    const int64_t perImage = int64_t(ComputeMipmapSize(16, 8, kRGBA32) + ComputeMipmapSize(8, 4, kRGBA32) +
                                     ComputeMipmapSize(4, 2, kRGBA32) + ComputeMipmapSize(2, 1, kRGBA32) +
                                     ComputeMipmapSize(1, 1, kRGBA32));
    SharedTextureData data(kMemTexture, 16, 8, kRGBA32, perImage, 2, 5, true, true);
    ImageReference view;
    ASSERT_TRUE(data.GetImageReference(0, 4, view));
    EXPECT_EQ(view.GetWidth(), 1);
    EXPECT_EQ(view.GetHeight(), 1);
    ASSERT_TRUE(data.GetImageReference(0, 3, view));
    EXPECT_EQ(view.GetWidth(), 2);
    EXPECT_EQ(view.GetHeight(), 1);
    EXPECT_EQ(view.GetRowBytes(), 8);
    ASSERT_TRUE(data.GetImageReference(1, 1, view));
    EXPECT_EQ(view.GetImageData(), data.GetData() + perImage + 16 * 8 * 4);

    // Images and levels beyond the record are refused.
    for (auto [image, level] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{0, -1}, std::pair{9, 40}})
    {
        ImageReference untouched(1, 1, 4, kRGBA32, data.GetData());
        EXPECT_FALSE(data.GetImageReference(image, level, untouched)) << image << " " << level;
        EXPECT_EQ(untouched.GetImageData(), data.GetData());
    }

    UploadImageRecord upload;
    upload.data = data.GetData();
    upload.bytesPerImage = perImage;
    upload.width = 16;
    upload.height = 8;
    upload.format = kRGBA32;
    const ImageReference u = GetUploadImageReference(upload, 1, 2);
    EXPECT_EQ(u.GetWidth(), 4);
    EXPECT_EQ(u.GetImageData(), data.GetData() + perImage + 16 * 8 * 4 + 8 * 4 * 4);
}

TEST(SharedTextureData, SharingAndCopy)
{
    SharedTextureData* data = SharedTextureData::Create(kMemTexture, 2, 2, kRGBA32, 16, 1, 1, true, true);
    data->AddRef();
    EXPECT_EQ(data->GetRefCount(), 2);
    SharedTextureData* copy = data->Clone();
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetDataSize(), data->GetDataSize());
    EXPECT_NE(copy->GetData(), data->GetData());
    EXPECT_EQ(copy->GetData()[3], 0xCD);
    data->Release();
    data->Release();
    copy->Release();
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
