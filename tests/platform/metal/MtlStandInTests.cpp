#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <vector>
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlPixelFormat.h"

namespace mtl_standin_tests
{
class MtlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Pool = mtl::AutoreleasePoolPush();
        m_Device = mtl::Device::Create(mtl::DeviceProfile());
        m_Queue = m_Device->newCommandQueue();
    }
    void TearDown() override
    {
        mtl::gpu::Resume();
        mtl::gpu::WaitIdle();
        m_Queue->release();
        m_Device->release();
        mtl::AutoreleasePoolPop(m_Pool);
    }
    mtl::Texture* MakeTexture(mtl::PixelFormat format, uint64_t w, uint64_t h, uint64_t samples = 1,
                              uint64_t mips = 1)
    {
        mtl::TextureDescriptor* d = new mtl::TextureDescriptor();
        d->pixelFormat = format;
        d->width = w;
        d->height = h;
        d->sampleCount = samples;
        d->mipmapLevelCount = mips;
        d->textureType = samples > 1 ? mtl::TextureType2DMultisample : mtl::TextureType2D;
        mtl::Texture* t = m_Device->newTextureWithDescriptor(d);
        d->release();
        return t;
    }
    void* m_Pool = nullptr;
    mtl::Device* m_Device = nullptr;
    mtl::CommandQueue* m_Queue = nullptr;
};

TEST_F(MtlTest, AutoreleasePoolReleasesOnPopIncludingNestedPools)
{
    const int64_t before = mtl::LiveObjectCount();
    void* outer = mtl::AutoreleasePoolPush();
    mtl::Autorelease(new mtl::SamplerDescriptor());
    {
        mtl::AutoreleasePool inner;
        mtl::Autorelease(new mtl::SamplerDescriptor());
        EXPECT_EQ(before + 2, mtl::LiveObjectCount());
    }
    EXPECT_EQ(before + 1, mtl::LiveObjectCount());
    mtl::Object* kept = mtl::Retain(mtl::Autorelease(new mtl::SamplerDescriptor()));
    mtl::AutoreleasePoolPop(outer);
    EXPECT_EQ(before + 1, mtl::LiveObjectCount());
    EXPECT_EQ(1, kept->retainCount());
    kept->release();
    EXPECT_EQ(before, mtl::LiveObjectCount());
}

TEST_F(MtlTest, ReplaceRegionAndGetBytesRoundTripSubRegions)
{
    mtl::Texture* t = MakeTexture(mtl::PixelFormatRGBA8Unorm, 8, 4);
    ASSERT_NE(nullptr, t);
    std::vector<uint8_t> px(3 * 2 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i + 1);
    t->replaceRegion(mtl::MakeRegion(2, 1, 0, 3, 2, 1), 0, px.data(), 12);
    std::vector<uint8_t> out(8 * 4 * 4, 0xEE);
    t->getBytes(out.data(), 32, mtl::MakeRegion(0, 0, 0, 8, 4, 1), 0);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(1, out[1 * 32 + 2 * 4]);
    EXPECT_EQ(24, out[2 * 32 + 4 * 4 + 3]);
    // A region outside the level is refused and writes nothing.
    std::vector<uint8_t> big(64 * 4, 7);
    t->replaceRegion(mtl::MakeRegion(6, 0, 0, 4, 1, 1), 0, big.data(), 16);
    t->getBytes(out.data(), 32, mtl::MakeRegion(0, 0, 0, 8, 4, 1), 0);
    EXPECT_EQ(0, out[6 * 4]);
    t->release();
}

TEST_F(MtlTest, ViewsShareMemoryAndRejectOtherTexelSizes)
{
    mtl::Texture* t = MakeTexture(mtl::PixelFormatRGBA8Unorm, 4, 4, 1, 3);
    mtl::Texture* view = t->newTextureViewWithPixelFormat(mtl::PixelFormatBGRA8Unorm, mtl::TextureType2D,
                                                          mtl::Range{1, 2}, mtl::Range{0, 1});
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(2u, view->width());
    const uint8_t px[4] = {9, 8, 7, 6};
    view->replaceRegion(mtl::MakeRegion(1, 1, 0, 1, 1, 1), 0, px, 4);
    uint8_t out[4] = {};
    t->getBytes(out, 4, mtl::MakeRegion(1, 1, 0, 1, 1, 1), 1);
    EXPECT_EQ(9, out[0]);
    EXPECT_EQ(nullptr, t->newTextureViewWithPixelFormat(mtl::PixelFormatRGBA16Float));
    view->release();
    t->release();
}

TEST_F(MtlTest, CommandBuffersRunInEnqueueOrderAndHoldBlocksThem)
{
    mtl::gpu::Hold();
    std::vector<int> order;
    std::mutex m;
    mtl::CommandBuffer* a = m_Queue->commandBuffer();
    mtl::CommandBuffer* b = m_Queue->commandBuffer();
    a->enqueue();
    b->enqueue();
    b->addCompletedHandler([&](mtl::CommandBuffer*) { std::lock_guard<std::mutex> g(m); order.push_back(2); });
    a->addCompletedHandler([&](mtl::CommandBuffer*) { std::lock_guard<std::mutex> g(m); order.push_back(1); });
    b->commit();
    a->commit();
    EXPECT_EQ(mtl::CommandBufferStatusCommitted, a->status());
    mtl::gpu::Resume();
    b->waitUntilCompleted();
    EXPECT_EQ(mtl::CommandBufferStatusCompleted, a->status());
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(1, order[0]);
    EXPECT_EQ(2, order[1]);
}

TEST_F(MtlTest, ClearLoadActionResolveAndMipmapsActOnMemory)
{
    mtl::Texture* msaa = MakeTexture(mtl::PixelFormatRGBA8Unorm, 4, 4, 4);
    mtl::Texture* resolved = MakeTexture(mtl::PixelFormatRGBA8Unorm, 4, 4);
    mtl::Texture* mipped = MakeTexture(mtl::PixelFormatR8Unorm, 4, 4, 1, 3);
    ASSERT_NE(nullptr, msaa);
    const uint8_t ramp[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    mipped->replaceRegion(mtl::MakeRegion(0, 0, 0, 4, 4, 1), 0, ramp, 4);

    mtl::RenderPassDescriptor* pass = mtl::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachment(0)->setTexture(msaa);
    pass->colorAttachment(0)->setResolveTexture(resolved);
    pass->colorAttachment(0)->loadAction = mtl::LoadActionClear;
    pass->colorAttachment(0)->storeAction = mtl::StoreActionMultisampleResolve;
    pass->colorAttachment(0)->clearColor = {1.0, 0.0, 0.5, 1.0};
    mtl::CommandBuffer* cb = m_Queue->commandBuffer();
    mtl::RenderCommandEncoder* re = cb->renderCommandEncoderWithDescriptor(pass);
    ASSERT_NE(nullptr, re);
    EXPECT_EQ(nullptr, cb->blitCommandEncoder()); // one open encoder at a time
    re->drawPrimitives(3, 0, 3, 1);
    re->endEncoding();
    mtl::BlitCommandEncoder* blit = cb->blitCommandEncoder();
    blit->generateMipmapsForTexture(mipped);
    blit->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();

    uint8_t px[4];
    resolved->getBytes(px, 4, mtl::MakeRegion(3, 3, 0, 1, 1, 1), 0);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(0, px[1]);
    EXPECT_EQ(128, px[2]);
    uint8_t level1[4];
    mipped->getBytes(level1, 2, mtl::MakeRegion(0, 0, 0, 2, 2, 1), 1);
    EXPECT_EQ(0, level1[0]);
    EXPECT_EQ(255, level1[1]);
    ASSERT_EQ(2u, cb->encoders().size());
    EXPECT_EQ(1u, cb->encoders()[0]->countCalls("drawPrimitives:vertexStart:vertexCount:instanceCount:"));
    msaa->release();
    resolved->release();
    mipped->release();
}

TEST_F(MtlTest, BlitCopiesTextureRegions)
{
    mtl::Texture* src = MakeTexture(mtl::PixelFormatR32Float, 4, 4);
    mtl::Texture* dst = MakeTexture(mtl::PixelFormatR32Float, 4, 4);
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i);
    src->replaceRegion(mtl::MakeRegion(0, 0, 0, 4, 4, 1), 0, values, 16);
    mtl::CommandBuffer* cb = m_Queue->commandBuffer();
    mtl::BlitCommandEncoder* blit = cb->blitCommandEncoder();
    blit->copyFromTexture(src, 0, 0, mtl::Origin{1, 2, 0}, mtl::Size{2, 2, 1}, dst, 0, 0, mtl::Origin{0, 0, 0});
    blit->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    float out[4];
    dst->getBytes(out, 8, mtl::MakeRegion(0, 0, 0, 2, 2, 1), 0);
    EXPECT_EQ(9.0f, out[0]);
    EXPECT_EQ(14.0f, out[3]);
    src->release();
    dst->release();
}

TEST_F(MtlTest, ProfileAnswersCapabilityAndIntrospectionQueries)
{
    mtl::DeviceProfile p;
    p.name = "Test AMD";
    p.featureSets = (1u << 4);
    p.sampleCounts = (1u << 1) | (1u << 4);
    p.textureDescriptorHasUsage = false;
    p.textureHasViewSliceLevel = false;
    mtl::Device* d = mtl::Device::Create(p);
    EXPECT_TRUE(d->supportsFeatureSet(4));
    EXPECT_FALSE(d->supportsFeatureSet(1));
    EXPECT_TRUE(d->supportsTextureSampleCount(4));
    EXPECT_FALSE(d->supportsTextureSampleCount(2));
    mtl::Bundle* bundle = mtl::Bundle::LoadMetalFramework();
    const mtl::Class* cls = bundle->classNamed("MTLTextureDescriptor");
    ASSERT_NE(nullptr, cls);
    EXPECT_FALSE(cls->hasProperty("usage"));
    EXPECT_EQ(nullptr, bundle->classNamed("MTLNoSuchDescriptor"));
    EXPECT_FALSE(mtl::ProtocolDeclaresMethod("MTLTexture", "newTextureViewWithPixelFormat:textureType:levels:slices:"));
    EXPECT_TRUE(mtl::ProtocolDeclaresMethod("MTLRenderCommandEncoder", "setVertexBufferOffset:atIndex:"));
    mtl::Object* desc = cls->newInstance();
    EXPECT_NE(nullptr, dynamic_cast<mtl::TextureDescriptor*>(desc));
    desc->release();
    bundle->release();
    d->release();
}

TEST(MtlPixelFormatTest, HalfConversionAndCodecRoundTrip)
{
    EXPECT_EQ(0x3C00, mtl::FloatToHalfBits(1.0f));
    EXPECT_EQ(0xC000, mtl::FloatToHalfBits(-2.0f));
    EXPECT_EQ(0.5f, mtl::HalfBitsToFloat(0x3800));
    const double c[4] = {0.25, 0.5, 0.75, 1.0};
    uint8_t texel[16];
    double back[4];
    for (mtl::PixelFormat f : {70u, 80u, 115u, 125u, 110u})
    {
        mtl::EncodePixel(f, c, texel);
        mtl::DecodePixel(f, texel, back);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c[i], back[i], 0.003) << "format " << f;
    }
    EXPECT_EQ(32u, mtl::PixelFormatImageBytes(162, 4, 4)); // PVRTC 4 bpp: at least 8 x 8 texels
    EXPECT_EQ(32u, mtl::PixelFormatRowBytes(204, 5));      // ASTC 4x4: two 16-byte blocks
}
} // namespace mtl_standin_tests
