#include <cstring>
#include <vector>
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalBlits.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "platform/metal/MtlStates.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_blits_tests
{
class MetalBlitsTest : public metal_tests::MetalDeviceTest
{
protected:
    void SetUp() override
    {
        MetalDeviceTest::SetUp();
        InitBuiltinShaderParamNames();
    }
    void TearDown() override
    {
        for (TextureID id : m_Textures)
            m_Device->DeleteTexture(id);
        MetalDeviceTest::TearDown();
        CleanupBuiltinShaderParamNames();
    }
    // A 4x4 RGBA32 texture whose pixel i holds bytes (seed + i) x 4.
    TextureID MakeRGBA(uint8_t seed)
    {
        const TextureID id = m_Device->CreateTextureID();
        std::vector<uint8_t> pixels(4 * 4 * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(seed + i / 4);
        m_Device->UploadTexture2D(id, 2, pixels.data(), int(pixels.size()), 4, 4, 4, 1, 0, 0);
        m_Textures.push_back(id);
        return id;
    }
    std::vector<uint8_t> Pixels(TextureID id)
    {
        std::vector<uint8_t> out(4 * 4 * 4);
        GetMetalTexture(id)->getBytes(out.data(), 16, mtl::Region{{0, 0, 0}, {4, 4, 1}}, 0);
        return out;
    }
    const mtl::RenderPipelineState* LastPipeline(const mtl::RenderCommandEncoder* e)
    {
        const mtl::RenderPipelineState* found = nullptr;
        for (const mtl::RecordedCall& c : e->calls())
            if (c.name == "setRenderPipelineState:")
                found = static_cast<const mtl::RenderPipelineState*>(c.objects[0]);
        return found;
    }
    std::vector<TextureID> m_Textures;
};

TEST_F(MetalBlitsTest, BuiltInSourcesKeepTheirStoredLengths)
{
    EXPECT_EQ(1590u, std::strlen(kMetalClearShaderSource));
    EXPECT_EQ(657u, std::strlen(kMetalFinalBlitSource));
}

TEST_F(MetalBlitsTest, ClearWithoutAPassIsALoadAction)
{
    m_Device->EndRenderPass();
    const float red[4] = {1, 0, 0, 1};
    m_Device->Clear(1, red, 1.0f, 0);
    mtl::RenderCommandEncoder* e = m_Device->GetCommandState().renderEncoder;
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(mtl::LoadActionClear, e->descriptor()->colorAttachment(0)->loadAction);
    EXPECT_EQ(0u, e->countCalls("setRenderPipelineState:"));
}

TEST_F(MetalBlitsTest, ClearInsideAPassDrawsTheQuadAndRestoresTheState)
{
    m_Device->EnsureRenderPass();
    GpuProgram* none[kShaderStageCount] = {};
    const GpuProgramParameters* noParams[kShaderStageCount] = {};
    const uint8_t* noBlobs[kShaderStageCount] = {};
    m_Device->SetGpuProgramsForPass(none, noParams, noBlobs);
    GfxDepthState depth = {1, 4};
    m_Device->SetDepthState(m_Device->CreateDepthState(depth));

    const float green[4] = {0, 1, 0, 1};
    m_Device->Clear(2, green, 1.0f, 0); // depth only
    mtl::RenderCommandEncoder* e = m_Device->GetCommandState().renderEncoder;
    ASSERT_NE(nullptr, e);
    const mtl::RenderPipelineState* pipeline = LastPipeline(e);
    EXPECT_TRUE(m_Log.Entries().empty());
    ASSERT_NE(nullptr, pipeline);
    EXPECT_EQ("mtlClearVertexShader", pipeline->descriptor()->vertexFunction()->name());
    EXPECT_EQ("mtlClearFragmentShader", pipeline->descriptor()->fragmentFunction()->name());
    EXPECT_EQ(0u, pipeline->descriptor()->colorAttachment(0)->writeMask); // colour untouched
    EXPECT_EQ(1u, e->countCalls("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:"
                                "instanceCount:") +
                      e->countCalls("drawPrimitives:vertexStart:vertexCount:instanceCount:"));
    EXPECT_STREQ("Hidden/InternalClearMetal", m_Device->GetClearProgram(1)->GetName());
    EXPECT_FALSE(m_Device->IsShaderActive(1));

    // The colour clear draws with all channels written and the colour in its vertices.
    m_Device->Clear(1, green, 1.0f, 0);
    EXPECT_EQ(15u, LastPipeline(e)->descriptor()->colorAttachment(0)->writeMask);
    // The quad's vertices carry the clear colour (stream 0 follows the one constant buffer).
    const mtl::RecordedCall* stream = nullptr;
    for (const mtl::RecordedCall& c : e->calls())
        if (c.name == "setVertexBuffer:offset:atIndex:" && c.numbers[1] == 1.0)
            stream = &c;
    ASSERT_NE(nullptr, stream);
    float vertex[7];
    std::memcpy(vertex,
                static_cast<const uint8_t*>(
                    const_cast<mtl::Buffer*>(static_cast<const mtl::Buffer*>(stream->objects[0]))->contents()) +
                    uint64_t(stream->numbers[0]),
                sizeof(vertex));
    EXPECT_EQ(-100.0f, vertex[2]);
    EXPECT_EQ(0.0f, vertex[3]);
    EXPECT_EQ(1.0f, vertex[4]);
    EXPECT_EQ(1.0f, vertex[6]);
    // The programs set before the clear (none) are back.
    EXPECT_FALSE(m_Device->IsShaderActive(2));
    EXPECT_TRUE(e->validationErrors().empty());
}

TEST_F(MetalBlitsTest, CopiesChangeTheDestinationAndRegionsOutsideAreRefused)
{
    const TextureID a = MakeRGBA(10);
    const TextureID b = MakeRGBA(100);
    m_Device->CopyTexture(a, b);
    Flush();
    EXPECT_EQ(Pixels(a), Pixels(b));

    const TextureID c = MakeRGBA(200);
    m_Device->CopyTextureRegion(a, 0, 0, 1, 1, 2, 2, c, 0, 0, 0, 0);
    Flush();
    std::vector<uint8_t> pc = Pixels(c);
    EXPECT_EQ(10 + 5, pc[0]);  // source pixel (1, 1)
    EXPECT_EQ(200 + 2, pc[8]); // outside the region: unchanged

    struct Case
    {
        int sx, sy, w, h, dx, dy;
    };
    const Case outside[] = {{3, 0, 2, 1, 0, 0}, {0, 0, 1, 1, 4, 0}, {-1, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0}};
    for (const Case& k : outside)
    {
        m_Log.Clear();
        m_Device->CopyTextureRegion(a, 0, 0, k.sx, k.sy, k.w, k.h, c, 0, 0, k.dx, k.dy);
        EXPECT_EQ(1, m_Log.Count("Metal: CopyTextureRegion region outside a texture")) << k.sx << "," << k.dx;
    }
    m_Device->CopyTextureElement(a, 1, 0, c, 0, 0);
    EXPECT_TRUE(m_Log.Contains("CopyTextureElement element or mip outside the texture"));
    Flush();
    EXPECT_EQ(pc, Pixels(c));
}

TEST_F(MetalBlitsTest, FinalBlitDrawsTheTextureOntoTheTarget)
{
    const TextureID a = MakeRGBA(10);
    mtl::Texture* target = MakeTexture(mtl::PixelFormatBGRA8Unorm, 8, 8);
    MetalFinalBlitter blitter;
    ASSERT_TRUE(PrepareFinalBlit(blitter, target));
    ASSERT_NE(nullptr, blitter.pipeline);
    EXPECT_EQ("Final Blit", blitter.pipeline->descriptor()->label());
    BlitTextureId(blitter, *m_Device, a);
    BlitTextureId(blitter, *m_Device, 12345); // no texture: nothing
    mtl::CommandBuffer* cb = m_Device->GetCommandState().commandBuffer;
    int draws = 0;
    for (const mtl::CommandEncoder* e : cb->encoders())
        if (e->kind() == mtl::CommandEncoder::kRender &&
            static_cast<const mtl::RenderCommandEncoder*>(e)->descriptor()->colorAttachment(0)->texture() == target)
            draws += int(e->countCalls("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:"
                                       "instanceCount:"));
    EXPECT_EQ(1, draws);
    ReleaseMetalFinalBlitter(blitter);
    target->release();
}
} // namespace metal_blits_tests
