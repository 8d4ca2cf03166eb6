#include <cstring>
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/MetalDynamicVBO.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "engine/graphics/device/metal/MetalPipelines.h"
#include "platform/metal/MtlStates.h"
#include "tests/engine/graphics/device/metal/MetalProgramTestSupport.h"

namespace metal_pipeline_tests
{
using metal_program_tests::BlobWriter;
using metal_program_tests::MakeBlob;

// A pass whose vertex program reads position (location 0) and normal (location 1) and has one
// constant buffer, so vertex buffers start at index 1.
class MetalDrawTest : public metal_program_tests::GpuProgramMetalTest
{
protected:
    void SetUp() override
    {
        GpuProgramMetalTest::SetUp();
        vs = Make(kGpuProgramMetalVS, MakeBlob("vmain", metal_program_tests::kVertexSource));
        fs = Make(kGpuProgramMetalFS, MakeBlob("fmain", metal_program_tests::kFragmentSource));
        vs->m_BindingGroups[0][0] = 0;
        vs->m_BindingGroups[0][1] = 1;
        vp = NewParams();
        AddConstantBuffer(*vp, "VGlobals", 64, 0, nullptr);
        FinishParams(*vp);
        blob.End();
        blob.End();
        blob.NoTexturesNoBuffers();
        SetPass(vs, vp, blob.bytes.data(), fs, nullptr, nullptr);

        ChannelLayout layout;
        std::memset(&layout, 0, sizeof(layout));
        layout.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        positionOnly = m_Device->GetVertexDeclaration(layout.channels);
        const float vertices[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        vertexBuffer = MakeBuffer(sizeof(vertices), kGfxBufferTargetVertex, vertices);
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        indexBuffer = MakeBuffer(sizeof(indices), kGfxBufferTargetIndex, indices);
    }
    void TearDown() override
    {
        m_Device->DeleteBuffer(vertexBuffer);
        m_Device->DeleteBuffer(indexBuffer);
        for (GfxBuffer* b : extraBuffers)
            m_Device->DeleteBuffer(b);
        GpuProgramMetalTest::TearDown();
    }
    GfxBuffer* MakeBuffer(uint64_t size, uint32_t target, const void* data, ComputeBufferID id = 0)
    {
        GfxBufferDesc desc = {};
        desc.size = size;
        desc.target = target;
        desc.computeBufferID = id;
        return m_Device->CreateBuffer(desc, data, 0);
    }
    void DrawTriangles(const DrawBuffersRange* ranges, int count, uint32_t mask)
    {
        VertexStreamSource stream = {vertexBuffer, 12};
        m_Device->DrawBuffers(indexBuffer, &stream, 1, ranges, count, positionOnly, mask);
    }
    const mtl::RenderPipelineState* BoundPipeline()
    {
        const mtl::RenderPipelineState* found = nullptr;
        for (const mtl::RecordedCall& c : m_Device->GetCommandState().renderEncoder->calls())
            if (c.name == "setRenderPipelineState:")
                found = static_cast<const mtl::RenderPipelineState*>(c.objects[0]);
        return found;
    }

    GpuProgramMetal* vs = nullptr;
    GpuProgramMetal* fs = nullptr;
    GpuProgramParameters* vp = nullptr;
    BlobWriter blob;
    VertexDeclaration* positionOnly = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    std::vector<GfxBuffer*> extraBuffers;
};

TEST_F(MetalDrawTest, StateCopiesAreSharedAndBadCodesFallBackWithOneError)
{
    GfxBlendState a;
    std::memset(&a, 0, sizeof(a));
    for (GfxBlendTargetState& t : a.renderTarget)
        t = {15, 1, 0, 1, 0, 0, 0, 0};
    GfxBlendState b = a;
    EXPECT_EQ(m_Device->CreateBlendState(a), m_Device->CreateBlendState(b));
    b.renderTarget[0].srcBlend = 200;
    DeviceBlendState* bad = m_Device->CreateBlendState(b);
    EXPECT_NE(m_Device->CreateBlendState(a), bad);
    m_Device->CreateBlendState(b);
    EXPECT_EQ(1, m_Log.Count("Metal: blend state holds an out-of-range code; the default is used\n"));
    GfxStencilState s;
    std::memset(&s, 0, sizeof(s));
    s.stencilFuncFront = 99;
    m_Device->CreateStencilState(s);
    EXPECT_EQ(1, m_Log.Count("Metal: stencil state holds an out-of-range code; the default is used\n"));

    bool flagged = false;
    EXPECT_EQ(1u, MetalBlendFactor(200, 1, &flagged));
    EXPECT_TRUE(flagged);
    flagged = false;
    EXPECT_EQ(7u, MetalDepthCompare(-3, &flagged));
    EXPECT_EQ(0u, MetalCullMode(5, &flagged));
    EXPECT_EQ(0u, MetalBlendOperation(20, &flagged)); // codes 5-35 are add, not faults
}

TEST_F(MetalDrawTest, MissingChannelReadsTheDefaultStream)
{
    const DrawBuffersRange range = {kPrimitiveTriangles, 0, 6, 0, 0, 4, 2, 0};
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal);
    m_Device->GetFrameStats().drawCalls = 0;
    m_Device->GetFrameStats().primitives = 0;
    m_Device->GetFrameStats().vertices = 0;
    DrawTriangles(&range, 1, mask);

    const mtl::RenderPipelineState* pipeline = BoundPipeline();
    ASSERT_NE(nullptr, pipeline);
    const mtl::RenderPipelineDescriptor* d = pipeline->descriptor();
    EXPECT_EQ("vmain", d->vertexFunction()->name());
    EXPECT_EQ("fmain", d->fragmentFunction()->name());
    EXPECT_EQ(mtl::PixelFormatBGRA8Unorm, d->colorAttachment(0)->pixelFormat);
    const mtl::VertexDescriptor* v = d->vertexDescriptor();
    EXPECT_EQ(30u, v->attribute(0)->format); // Float3
    EXPECT_EQ(1u, v->attribute(0)->bufferIndex);
    EXPECT_EQ(31u, v->attribute(1)->format); // Float4 from the default stream
    EXPECT_EQ(5u, v->attribute(1)->bufferIndex);
    EXPECT_EQ(12u, v->layout(1)->stride);
    EXPECT_EQ(16u, v->layout(5)->stride);
    EXPECT_EQ(0u, v->layout(5)->stepFunction);

    bool defaultBound = false, streamBound = false;
    for (const mtl::RecordedCall& c : Calls("setVertexBuffer:offset:atIndex:"))
    {
        defaultBound |= c.numbers[1] == 5.0 && c.objects[0] == m_Device->GetDefaultValueBuffer();
        streamBound |= c.numbers[1] == 1.0;
    }
    EXPECT_TRUE(defaultBound);
    EXPECT_TRUE(streamBound);
    const std::vector<mtl::RecordedCall> draws =
        Calls("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:");
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(3.0, draws[0].numbers[0]); // triangle
    EXPECT_EQ(6.0, draws[0].numbers[1]);
    EXPECT_EQ(2.0, draws[0].numbers[4]);
    EXPECT_EQ(1u, m_Device->GetFrameStats().drawCalls);
    EXPECT_EQ(4u, m_Device->GetFrameStats().primitives); // 2 instances x 2 triangles
    EXPECT_EQ(8u, m_Device->GetFrameStats().vertices);
    EXPECT_TRUE(m_Device->GetCommandState().renderEncoder->validationErrors().empty());
}

TEST_F(MetalDrawTest, StreamsBindOncePerBaseVertexAndPipelinesOncePerKey)
{
    const DrawBuffersRange ranges[3] = {{kPrimitiveTriangles, 0, 3, 0, 0, 4, 1, 0},
                                        {kPrimitiveTriangles, 6, 3, 0, 0, 4, 1, 0},
                                        {kPrimitiveTriangles, 0, 3, 1, 0, 4, 1, 0}};
    DrawTriangles(ranges, 3, 1u << kShaderChannelVertex);
    DrawTriangles(ranges, 1, 1u << kShaderChannelVertex);
    std::vector<double> offsets;
    for (const mtl::RecordedCall& c : Calls("setVertexBuffer:offset:atIndex:"))
        if (c.numbers[1] == 1.0)
            offsets.push_back(c.numbers[0]);
    ASSERT_EQ(3u, offsets.size()); // base 0, base 1 (one stride on), then the second draw
    EXPECT_EQ(offsets[0] + 12.0, offsets[1]);
    EXPECT_EQ(1u, m_Device->GetCommandState().renderEncoder->countCalls("setRenderPipelineState:"));
    EXPECT_EQ(1u, m_Device->GetPipelineState().pipelines.GetCount());
}

TEST_F(MetalDrawTest, DepthIsReversedAndWriteMaskZeroStillBlends)
{
    GfxDepthState depth = {1, 2}; // write, less
    m_Device->SetDepthState(m_Device->CreateDepthState(depth));
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0] = {0, 1, 0, 1, 0, 0, 0, 0};
    m_Device->SetBlendState(m_Device->CreateBlendState(blend));
    GfxRasterState raster = {2, 1, 0.5f};
    m_Device->SetRasterState(m_Device->CreateRasterState(raster));
    const DrawBuffersRange range = {kPrimitiveTriangles, 0, 3, 0, 0, 4, 1, 0};
    DrawTriangles(&range, 1, 1u << kShaderChannelVertex);

    const mtl::RenderPipelineColorAttachmentDescriptor* c = BoundPipeline()->descriptor()->colorAttachment(0);
    EXPECT_TRUE(c->blendingEnabled);
    EXPECT_EQ(0u, c->writeMask);
    EXPECT_EQ(1u, c->sourceRGBBlendFactor);
    EXPECT_EQ(0u, c->destinationRGBBlendFactor);

    mtl::RenderCommandEncoder* e = m_Device->GetCommandState().renderEncoder;
    const mtl::DepthStencilState* ds = nullptr;
    for (const mtl::RecordedCall& call : e->calls())
    {
        if (call.name == "setDepthStencilState:")
            ds = static_cast<const mtl::DepthStencilState*>(call.objects[0]);
        if (call.name == "setCullMode:")
        {
            EXPECT_EQ(2.0, call.numbers[0]);
        }
        if (call.name == "setDepthBias:slopeScale:clamp:")
        {
            EXPECT_EQ(-1.0, call.numbers[0]);
            EXPECT_EQ(-0.5, call.numbers[1]);
        }
    }
    // The back buffer pass here has no depth attachment: no depth-stencil state is set.
    EXPECT_EQ(nullptr, ds);
    EXPECT_EQ(1u, e->countCalls("setStencilReferenceValue:"));
    MetalDepthStencilKey key;
    std::memset(&key, 0, sizeof(key));
    key.depthState = m_Device->CreateDepthState(depth);
    key.depthPresent = 1;
    ds = m_Device->GetDepthStencilState(key);
    ASSERT_NE(nullptr, ds);
    EXPECT_EQ(mtl::CompareFunctionGreater, ds->depthCompareFunction);
    EXPECT_TRUE(ds->depthWriteEnabled);
    EXPECT_EQ("DepthState_#1", ds->label());
    key.depthPresent = 0;
    EXPECT_FALSE(m_Device->GetDepthStencilState(key)->depthWriteEnabled);
}

TEST_F(MetalDrawTest, IndirectDrawReadsArgumentsAndRefusesOffsetsOutside)
{
    const uint32_t args[5] = {6, 3, 0, 0, 0};
    GfxBuffer* argBuffer =
        MakeBuffer(sizeof(args), kGfxBufferTargetComputeMask & ~kGfxBufferTargetCounterMask, args, 77);
    extraBuffers.push_back(argBuffer);
    VertexStreamSource stream = {vertexBuffer, 12};
    m_Device->DrawBuffersIndirect(indexBuffer, &stream, 1, positionOnly, 1, kPrimitiveTriangles, 77, 0);
    m_Device->DrawBuffersIndirect(indexBuffer, &stream, 1, positionOnly, 1, kPrimitiveTriangles, 77, 4);
    m_Device->DrawWithoutVertexBuffersIndirect(kPrimitiveTriangles, 77, 8);
    const std::vector<mtl::RecordedCall> draws =
        Calls("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:");
    ASSERT_EQ(1u, draws.size()); // no indirect support here: a direct draw with the arguments
    EXPECT_EQ(6.0, draws[0].numbers[1]);
    EXPECT_EQ(3.0, draws[0].numbers[4]);
    int refused = 0;
    for (const auto& entry : m_Log.Entries())
        refused += entry.message.find("do not fit the buffer of 20 bytes") != std::string::npos ? 1 : 0;
    EXPECT_EQ(2, refused);
}

TEST_F(MetalDrawTest, FailedPipelineIsCachedAndLoggedOnce)
{
    // A fragment function in the vertex slot cannot make a pipeline.
    GpuProgramMetal* wrong = Make(kGpuProgramMetalVS, MakeBlob("fmain", metal_program_tests::kFragmentSource));
    SetPass(wrong, nullptr, nullptr, fs, nullptr, nullptr);
    m_Device->DrawWithoutVertexBuffers(kPrimitiveTriangles, 3, 1);
    m_Device->DrawWithoutVertexBuffers(kPrimitiveTriangles, 3, 1);
    int errors = 0;
    for (const auto& entry : m_Log.Entries())
        errors += entry.message.find("Metal: Error creating pipeline state") == 0 ? 1 : 0;
    EXPECT_EQ(1, errors);
    EXPECT_EQ(0u, m_Device->GetCommandState().renderEncoder->countCalls(
                      "drawPrimitives:vertexStart:vertexCount:instanceCount:"));
    EXPECT_EQ(1u, m_Device->GetPipelineState().pipelines.GetCount());
    // Destroying a program drops its pipelines.
    m_Created.erase(std::find(m_Created.begin(), m_Created.end(), wrong));
    m_Device->DestroyGpuProgram(wrong);
    EXPECT_EQ(0u, m_Device->GetPipelineState().pipelines.GetCount());
}

TEST_F(MetalDrawTest, DynamicVBOChunksDrawFromTheirPlaceInTheScratchMemory)
{
    MetalDynamicVBO* vbo = static_cast<MetalDynamicVBO*>(m_Device->GetDynamicVBO());
    ASSERT_NE(nullptr, vbo);
    vbo->SetFrameSentinel(6); // chunk numbering starts again
    // Other data first, so that the chunk does not start at an offset the stride divides.
    m_Device->GetScratchBuffer()->Allocate(100, nullptr, 0);
    const uint32_t stride = 40;
    for (int indexed = 0; indexed < 2; ++indexed)
    {
        DynamicVBOChunkHandle handle;
        InitDynamicVBOChunkHandle(handle);
        ASSERT_TRUE(vbo->GetChunk(stride, 4, indexed ? 6 : 0, kPrimitiveTriangles, handle));
        const MetalDynamicVBOChunkRecord* record =
            static_cast<const MetalDynamicVBOChunkRecord*>(vbo->GetChunkRecord(handle, false));
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(0u, record->vertices.offset % stride);
        float* v = static_cast<float*>(handle.vbPtr);
        for (int i = 0; i < 40; ++i)
            v[i] = float(100 * indexed + i);
        if (indexed)
        {
            const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
            std::memcpy(handle.ibPtr, idx, sizeof(idx));
        }
        vbo->ReleaseChunk(handle, 4, indexed ? 6 : 0);
        vbo->DrawChunk(handle, 1u << kShaderChannelVertex, 1u << kShaderChannelVertex, positionOnly, nullptr, 0);

        // The stream binds where the vertices were written.
        const std::vector<mtl::RecordedCall> binds = Calls("setVertexBuffer:offset:atIndex:");
        ASSERT_FALSE(binds.empty());
        const mtl::RecordedCall& bind = binds.back();
        const mtl::Buffer* buffer = static_cast<const mtl::Buffer*>(bind.objects[0]);
        uint64_t base = uint64_t(bind.numbers[0]);
        if (!indexed)
        {
            const auto draws = Calls("drawPrimitives:vertexStart:vertexCount:instanceCount:");
            ASSERT_FALSE(draws.empty());
            base += uint64_t(draws.back().numbers[1]) * stride;
        }
        else
        {
            const auto draws =
                Calls("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:");
            ASSERT_FALSE(draws.empty());
            const mtl::Buffer* ib = static_cast<const mtl::Buffer*>(draws.back().objects[0]);
            uint16_t first;
            std::memcpy(&first,
                        static_cast<const uint8_t*>(const_cast<mtl::Buffer*>(ib)->contents()) +
                            uint64_t(draws.back().numbers[3]),
                        2);
            EXPECT_EQ(0, first);
        }
        float read;
        std::memcpy(&read, static_cast<const uint8_t*>(const_cast<mtl::Buffer*>(buffer)->contents()) + base, 4);
        EXPECT_EQ(float(100 * indexed), read) << indexed;
    }
    EXPECT_EQ(2u, vbo->GetRecordCount(2));
    vbo->SetFrameSentinel(7);
    EXPECT_EQ(0u, vbo->GetRecordCount(2));
}

TEST(MetalPipelineTablesTest, PrimitiveCountsAndVertexFormats)
{
    struct Case
    {
        uint32_t topology, n, primitives;
    };
    const Case cases[] = {{kPrimitiveTriangles, 7, 2},     {kPrimitiveTriangleStrip, 5, 3},
                          {kPrimitiveTriangleStrip, 1, 0}, {kPrimitiveQuads, 9, 4},
                          {kPrimitiveLines, 5, 2},         {kPrimitiveLineStrip, 0, 0},
                          {kPrimitivePoints, 3, 3},        {9, 30, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.primitives, MetalPrimitiveCount(c.topology, c.n)) << c.topology << " " << c.n;
    EXPECT_EQ(3u, MetalPrimitiveType(kPrimitiveQuads)); // drawn as triangles
    EXPECT_EQ(31u, MetalVertexFormat(kChannelFormatFloat, 4));
    EXPECT_EQ(0u, MetalVertexFormat(kChannelFormatFloat16, 1)); // no half scalar
    EXPECT_EQ(9u, MetalVertexFormat(kChannelFormatColor, 4));
    EXPECT_EQ(36u, MetalVertexFormat(kChannelFormatUInt32, 1));
    EXPECT_EQ(0u, MetalVertexFormat(13, 2));
    EXPECT_EQ(0u, MetalVertexFormat(kChannelFormatFloat, 5));
    // Past 256 formats the index continues in bits 22-29.
    MetalPipelineKey key = {};
    key.packed = (0x34u << 14) | (0x12u << 22) | (5u << 1) | 1u;
    EXPECT_EQ(0x1234u, key.FormatIndex());
    EXPECT_EQ(5u, key.FirstBufferIndex());
    EXPECT_TRUE(key.NeedsDefaultStream());
}

TEST(MetalPipelineCacheTest, GrowsShrinksAndFindsEveryKey)
{
    MetalPipelineCache cache;
    std::vector<MetalPipelineKey> keys(200);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        std::memset(&keys[i], 0, sizeof(MetalPipelineKey));
        keys[i].vertexProgram = reinterpret_cast<const void*>(uintptr_t(0x1000 + (i % 10) * 16));
        keys[i].packed = uint32_t(i);
        cache.Insert(keys[i], nullptr);
    }
    EXPECT_EQ(200u, cache.GetCount());
    EXPECT_EQ(512u, cache.GetBucketCount());
    for (const MetalPipelineKey& k : keys)
    {
        mtl::RenderPipelineState* s = reinterpret_cast<mtl::RenderPipelineState*>(1);
        ASSERT_TRUE(cache.Find(k, &s));
        EXPECT_EQ(nullptr, s);
    }
    for (int p = 0; p < 9; ++p)
        cache.EraseProgram(reinterpret_cast<const void*>(uintptr_t(0x1000 + p * 16)));
    EXPECT_EQ(20u, cache.GetCount());
    EXPECT_LT(cache.GetBucketCount(), 512u);
    mtl::RenderPipelineState* s = nullptr;
    EXPECT_FALSE(cache.Find(keys[0], &s));
    EXPECT_TRUE(cache.Find(keys[9], &s));
}
} // namespace metal_pipeline_tests
