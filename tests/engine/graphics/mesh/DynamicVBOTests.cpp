#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/graphics/mesh/DefaultVertexStreams.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"

namespace dynamicvbo_tests
{
class DynamicVBOTest : public mesh_tests::MeshDeviceTest
{
protected:
    GenericDynamicVBO& VBO(int mode, uint32_t vertexSize, uint32_t indexSize)
    {
        device->SetDynamicVBOConfiguration(mode, vertexSize, indexSize);
        return *static_cast<GenericDynamicVBO*>(device->GetDynamicVBO());
    }
    // The end of a presented frame as the device's frame hook runs it.
    void NextFrame() { device->SignalDynamicVBOFrame(GetGfxModuleHooks().advanceDynamicVBOFrame()); }
    static GenericDynamicVBOChunkRecord* Record(GenericDynamicVBO& vbo, const DynamicVBOChunkHandle& h)
    {
        return static_cast<GenericDynamicVBOChunkRecord*>(vbo.GetChunkRecord(h, false));
    }
    static const uint8_t* Bytes(GfxBuffer* buffer) { return static_cast<CpuGfxBuffer*>(buffer)->GetData(); }
    static DynamicVBOChunkHandle Handle()
    {
        DynamicVBOChunkHandle h;
        InitDynamicVBOChunkHandle(h);
        return h;
    }
};

// Fills a chunk with numbered vertices of `stride` bytes and indices 0..n-1.
void Fill(DynamicVBOChunkHandle& h, uint32_t stride, uint32_t vertices, uint32_t indices, uint8_t seed)
{
    for (uint32_t i = 0; i < stride * vertices; ++i)
        static_cast<uint8_t*>(h.vbPtr)[i] = uint8_t(seed + i);
    for (uint32_t i = 0; i < indices; ++i)
        static_cast<uint16_t*>(h.ibPtr)[i] = uint16_t(i % (vertices == 0 ? 1 : vertices));
}
} // namespace dynamicvbo_tests

using dynamicvbo_tests::DynamicVBOTest;

TEST_F(DynamicVBOTest, HandlesAreNumberedPerFrame)
{
    GenericDynamicVBO& vbo = VBO(2, 1024, 256);
    EXPECT_FALSE(vbo.IsOffMainThread());
    DynamicVBOChunkHandle a = Handle();
    DynamicVBOChunkHandle b = Handle();
    EXPECT_FALSE(vbo.IsChunkCurrent(a));
    ASSERT_TRUE(vbo.GetChunk(12, 2, 0, kPrimitiveTriangles, a));
    vbo.ReleaseChunk(a, 2, 0);
    const uint32_t first = a.id;
    EXPECT_TRUE(vbo.IsChunkCurrent(a));
    EXPECT_EQ(a.frame & kDynamicVBORenderThreadFrameBit, 0u);
    ASSERT_TRUE(vbo.GetChunk(12, 1, 0, kPrimitiveTriangles, b));
    vbo.ReleaseChunk(b, 1, 0);
    EXPECT_EQ(b.id, first + 1);
    ASSERT_TRUE(vbo.GetChunk(12, 3, 0, kPrimitiveTriangles, a)); // same frame: same chunk and record
    vbo.ReleaseChunk(a, 3, 0);
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(Record(vbo, a)->vertexCount, 3u);
    NextFrame();
    EXPECT_FALSE(vbo.IsChunkCurrent(a));
    EXPECT_EQ(Record(vbo, a), nullptr) << "the finished frame's records were emptied";
    ASSERT_TRUE(vbo.GetChunk(12, 1, 0, kPrimitiveTriangles, a));
    EXPECT_EQ(a.id, 0u) << "the main counter restarts each frame";
    vbo.ReleaseChunk(a, 1, 0);

    // A zero-filled handle is never taken for chunk 0 of the current frame.
    DynamicVBOChunkHandle zero = {};
    EXPECT_FALSE(vbo.IsChunkCurrent(zero));

    // An object made off the main thread numbers on the render-thread counter.
    GenericDynamicVBO* worker = nullptr;
    std::thread([&] { worker = QUARN_NEW(GenericDynamicVBO, kMemRenderer)(*device, 2, 1024, 256); }).join();
    ASSERT_TRUE(worker->IsOffMainThread());
    worker->SetFrameSentinel(41);
    EXPECT_EQ(DynamicVBO::GetRenderThreadFrameID(), 42u);
    DynamicVBOChunkHandle r = Handle();
    ASSERT_TRUE(worker->GetChunk(4, 1, 0, kPrimitiveTriangles, r));
    worker->ReleaseChunk(r, 1, 0);
    EXPECT_EQ(r.frame, 42u | kDynamicVBORenderThreadFrameBit);
    EXPECT_EQ(r.id, 0u);
    QUARN_DELETE(worker, kMemRenderer);
}

TEST_F(DynamicVBOTest, PackedChunksDrawWithBaseVerticesAndDefaultStreams)
{
    GenericDynamicVBO& vbo = VBO(2, 1024, 256);
    DynamicVBOChunkHandle a = Handle(), b = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 5, 6, kPrimitiveTriangles, a));
    dynamicvbo_tests::Fill(a, 12, 5, 6, 1);
    vbo.ReleaseChunk(a, 5, 6);
    ASSERT_TRUE(vbo.GetChunk(16, 4, 3, kPrimitiveTriangles, b)); // offset 60 rounds up to 64
    dynamicvbo_tests::Fill(b, 16, 4, 3, 100);
    vbo.ReleaseChunk(b, 4, 3);
    EXPECT_EQ(Record(vbo, a)->vertexByteOffset, 0u);
    EXPECT_EQ(Record(vbo, b)->vertexByteOffset, 64u);
    EXPECT_EQ(Record(vbo, b)->indexByteOffset, 12u);
    ASSERT_EQ(vbo.GetVertexBufferCount(), 1u);
    GfxBuffer* vb = vbo.GetVertexBuffer(0);
    EXPECT_EQ(vb->GetDesc().size, 1024u);
    EXPECT_EQ(vb->GetDesc().usage, 2u);
    EXPECT_EQ(vb->GetDesc().target, uint32_t(kGfxBufferTargetVertex));
    EXPECT_EQ(Bytes(vb)[0], 1);
    EXPECT_EQ(Bytes(vb)[64], 100);
    EXPECT_EQ(Bytes(vb)[64 + 63], uint8_t(100 + 63));
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 4);

    device->draws.clear();
    vbo.DrawChunk(b, 0x05, 0x01, nullptr, nullptr, 0); // colour read, not provided, required
    ASSERT_EQ(device->draws.size(), 1u);
    const mesh_tests::RecordedDraw& draw = device->draws[0];
    EXPECT_EQ(draw.indexBuffer, vbo.GetIndexBuffer(0));
    ASSERT_EQ(draw.streams.size(), 2u);
    EXPECT_EQ(draw.streams[0].buffer, vb);
    EXPECT_EQ(draw.streams[0].stride, 16u);
    EXPECT_EQ(draw.streams[1].stride, 8u) << "the colour default stream";
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].baseVertex, 4);
    EXPECT_EQ(draw.ranges[0].firstIndexByte, 12u);
    EXPECT_EQ(draw.ranges[0].indexCount, 3u);
    EXPECT_EQ(draw.ranges[0].vertexCount, 4u);
    EXPECT_EQ(draw.channelMask, 0x05u);

    // Sub-ranges: byte positions become vertex numbers, rounding up; more than fit on the stack.
    std::vector<DynamicVBODrawRange> ranges(70, DynamicVBODrawRange{16, 20, 1, 2, 1});
    ranges[1] = DynamicVBODrawRange{16, 32, 2, 4, 2};
    device->draws.clear();
    vbo.DrawChunk(b, 0x01, 0x01, nullptr, ranges.data(), int(ranges.size()));
    ASSERT_EQ(device->draws.size(), 1u);
    ASSERT_EQ(device->draws[0].ranges.size(), 70u);
    EXPECT_EQ(device->draws[0].ranges[0].baseVertex, 6) << "(15 + 64 + 20) / 16";
    EXPECT_EQ(device->draws[0].ranges[1].baseVertex, 6);
    EXPECT_EQ(device->draws[0].ranges[1].firstIndexByte, 16u);
    EXPECT_EQ(device->draws[0].streams.size(), 1u);

    // Non-indexed chunks put the position into the first vertex.
    DynamicVBOChunkHandle c = Handle();
    ASSERT_TRUE(vbo.GetChunk(16, 2, 0, kPrimitiveLines, c));
    vbo.ReleaseChunk(c, 2, 0);
    device->draws.clear();
    vbo.DrawChunk(c, 0x01, 0x01, nullptr, nullptr, 0);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].indexBuffer, nullptr);
    EXPECT_EQ(device->draws[0].ranges[0].firstVertex, 8u);
    EXPECT_EQ(device->draws[0].ranges[0].baseVertex, 0);
    EXPECT_EQ(device->draws[0].ranges[0].topology, uint32_t(kPrimitiveLines));
}

TEST_F(DynamicVBOTest, PackedBuffersFillUpAndGrow)
{
    GenericDynamicVBO& vbo = VBO(2, 256, 64);
    DynamicVBOChunkHandle a = Handle(), b = Handle(), c = Handle();
    ASSERT_TRUE(vbo.GetChunk(16, 8, 0, kPrimitiveTriangles, a)); // 128 bytes at 0
    vbo.ReleaseChunk(a, 8, 0);
    ASSERT_TRUE(vbo.GetChunk(16, 8, 0, kPrimitiveTriangles, b)); // 128 + 128 reaches the end: next buffer
    vbo.ReleaseChunk(b, 8, 0);
    EXPECT_EQ(vbo.GetVertexBufferCount(), 2u);
    EXPECT_EQ(Record(vbo, b)->vertexBuffer, vbo.GetVertexBuffer(1));
    EXPECT_EQ(Record(vbo, b)->vertexByteOffset, 0u);
    ASSERT_TRUE(vbo.GetChunk(100, 3, 0, kPrimitiveTriangles, c)); // 300 bytes: a 512-byte buffer
    vbo.ReleaseChunk(c, 3, 0);
    ASSERT_EQ(vbo.GetVertexBufferCount(), 3u);
    EXPECT_EQ(vbo.GetVertexBuffer(2)->GetDesc().size, 512u);

    // Next frame: back to buffer 0; a large request re-creates it bigger, never smaller.
    NextFrame();
    DynamicVBOChunkHandle d = Handle();
    ASSERT_TRUE(vbo.GetChunk(4, 100, 0, kPrimitiveTriangles, d));
    vbo.ReleaseChunk(d, 100, 0);
    EXPECT_EQ(Record(vbo, d)->vertexBuffer, vbo.GetVertexBuffer(1)) << "offset 0 + 400 passes buffer 0";
    EXPECT_EQ(vbo.GetVertexBuffer(1)->GetDesc().size, 512u);
}

TEST_F(DynamicVBOTest, OwnBufferPerRequestInMode1)
{
    GenericDynamicVBO& vbo = VBO(1, 0, 0);
    DynamicVBOChunkHandle a = Handle(), b = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 3, 3, kPrimitiveTriangles, a));
    vbo.ReleaseChunk(a, 3, 3);
    ASSERT_TRUE(vbo.GetChunk(12, 4, 0, kPrimitiveTriangles, b));
    vbo.ReleaseChunk(b, 4, 0);
    ASSERT_EQ(vbo.GetVertexBufferCount(), 2u);
    EXPECT_EQ(vbo.GetVertexBuffer(0)->GetDesc().size, 36u);
    EXPECT_EQ(vbo.GetVertexBuffer(1)->GetDesc().size, 48u);
    EXPECT_EQ(vbo.GetVertexBuffer(0)->GetDesc().usage, 1u);
    EXPECT_EQ(vbo.GetIndexBuffer(0)->GetDesc().size, 6u);
    NextFrame();
    // After the sentinel the first request takes buffer 1, re-created at its new size.
    DynamicVBOChunkHandle c = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 2, 0, kPrimitiveTriangles, c));
    vbo.ReleaseChunk(c, 2, 0);
    EXPECT_EQ(Record(vbo, c)->vertexBuffer, vbo.GetVertexBuffer(1));
    EXPECT_EQ(vbo.GetVertexBuffer(1)->GetDesc().size, 24u);
    EXPECT_EQ(vbo.GetVertexBufferCount(), 2u);
}

TEST_F(DynamicVBOTest, EmulatedQuadsBecomeTriangles)
{
    GetGraphicsCaps().hasQuads = false;
    GenericDynamicVBO& vbo = VBO(2, 1024, 256);
    // Six vertices without indices: the first quad only.
    DynamicVBOChunkHandle a = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 6, 0, kPrimitiveQuads, a));
    EXPECT_EQ(vbo.GetIndexBufferCount(), 0u) << "no device index memory before release";
    vbo.ReleaseChunk(a, 6, 0);
    GenericDynamicVBOChunkRecord* r = Record(vbo, a);
    EXPECT_EQ(r->topology, int32_t(kPrimitiveTriangles));
    EXPECT_EQ(r->indexCount, 6u);
    const uint16_t* ib = reinterpret_cast<const uint16_t*>(Bytes(r->indexBuffer) + r->indexByteOffset);
    EXPECT_EQ(std::vector<uint16_t>(ib, ib + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

    // Indexed quads: the producer writes quad indices into the scratch array.
    DynamicVBOChunkHandle b = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 8, 9, kPrimitiveQuads, b));
    const uint16_t quads[9] = {7, 6, 5, 4, 0, 1, 2, 3, 5};
    std::memcpy(b.ibPtr, quads, sizeof(quads));
    vbo.ReleaseChunk(b, 8, 9);
    r = Record(vbo, b);
    EXPECT_EQ(r->indexCount, 12u);
    ib = reinterpret_cast<const uint16_t*>(Bytes(r->indexBuffer) + r->indexByteOffset);
    EXPECT_EQ(std::vector<uint16_t>(ib, ib + 12), (std::vector<uint16_t>{7, 6, 5, 7, 5, 4, 0, 1, 2, 0, 2, 3}));
    device->draws.clear();
    vbo.DrawChunk(b, 0x01, 0x01, nullptr, nullptr, 0);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].topology, uint32_t(kPrimitiveTriangles));

    // Fewer than four: nothing to draw.
    DynamicVBOChunkHandle c = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 3, 0, kPrimitiveQuads, c));
    vbo.ReleaseChunk(c, 3, 0);
    device->draws.clear();
    vbo.DrawChunk(c, 0x01, 0x01, nullptr, nullptr, 0);
    EXPECT_TRUE(device->draws.empty());

    // A device that draws quads keeps them.
    GetGraphicsCaps().hasQuads = true;
    DynamicVBOChunkHandle d = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 4, 0, kPrimitiveQuads, d));
    vbo.ReleaseChunk(d, 4, 0);
    EXPECT_EQ(Record(vbo, d)->topology, int32_t(kPrimitiveQuads));
}

TEST_F(DynamicVBOTest, EdgeRequests)
{
    GenericDynamicVBO& vbo = VBO(2, 1024, 256);
    // No vertex bytes, but indices: succeeds and maps index memory.
    DynamicVBOChunkHandle a = Handle();
    ASSERT_TRUE(vbo.GetChunk(0, 0, 3, kPrimitiveTriangles, a));
    EXPECT_EQ(a.vbPtr, nullptr);
    EXPECT_NE(a.ibPtr, nullptr);
    vbo.ReleaseChunk(a, 0, 3);

    // Counts above the request are clamped: the write ends inside the mapped range.
    DynamicVBOChunkHandle b = Handle();
    ASSERT_TRUE(vbo.GetChunk(12, 2, 3, kPrimitiveTriangles, b));
    device->ClearCalls();
    vbo.ReleaseChunk(b, 50, 90);
    EXPECT_EQ(Record(vbo, b)->vertexCount, 2u);
    EXPECT_EQ(Record(vbo, b)->indexCount, 3u);
    EXPECT_EQ(vbo.GetCurrentVertexOffset(), 24u);
    EXPECT_EQ(vbo.GetCurrentIndexOffset(), 12u);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2);
    EXPECT_NE(device->GetCall(0).find(", 24)"), core::string::npos) << device->GetCall(0).c_str();

    // Sizes that overflow 32 bits fail like a failed allocation.
    struct Case
    {
        uint32_t stride, vertices, indices;
    } cases[] = {{256, 0x01000000u, 0}, {0x10000u, 0x10000u, 0}, {4, 1, 0x80000000u}};
    for (const Case& c : cases)
    {
        DynamicVBOChunkHandle h = Handle();
        const size_t buffers = vbo.GetVertexBufferCount() + vbo.GetIndexBufferCount();
        EXPECT_FALSE(vbo.GetChunk(c.stride, c.vertices, c.indices, kPrimitiveTriangles, h));
        EXPECT_FALSE(vbo.GetLastRequestSucceeded());
        EXPECT_EQ(h.vbPtr, nullptr);
        EXPECT_EQ(h.ibPtr, nullptr);
        EXPECT_EQ(vbo.GetVertexBufferCount() + vbo.GetIndexBufferCount(), buffers);
    }
    EXPECT_EQ(vbo.GetCurrentVertexOffset(), 24u) << "failed chunks are committed empty";
    // Released and drawn anyway, a failed chunk moves nothing and draws nothing.
    DynamicVBOChunkHandle failed = Handle();
    ASSERT_FALSE(vbo.GetChunk(256, 0x01000000u, 6, kPrimitiveTriangles, failed));
    vbo.ReleaseChunk(failed, 0x01000000u, 6);
    EXPECT_EQ(vbo.GetCurrentVertexOffset(), 24u);
    EXPECT_EQ(vbo.GetCurrentIndexOffset(), 12u);
    device->draws.clear();
    vbo.DrawChunk(failed, 0x01, 0x01, nullptr, nullptr, 0);
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(DynamicVBOTest, NullDeviceMakesAMode1VBO)
{
    GfxDeviceNull null;
    DynamicVBO* vbo = null.GetDynamicVBO();
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(static_cast<GenericDynamicVBO*>(vbo)->GetMode(), 1);
    DynamicVBOChunkHandle h = Handle();
    ASSERT_TRUE(vbo->GetChunk(8, 2, 0, kPrimitivePoints, h));
    vbo->ReleaseChunk(h, 2, 0);
    EXPECT_EQ(null.GetLinkedBufferCount(), 1u);
    EXPECT_EQ(static_cast<GenericDynamicVBO*>(device->GetDynamicVBO())->GetMode(), 2) << "the recording device";
}

namespace dynamicvbo_tests
{
// Records in plain memory and a scratch block for every request: only the numbering is shared.
class MemoryVBO : public DynamicVBO
{
public:
    DynamicVBOChunkRecord* GetChunkRecord(const DynamicVBOChunkHandle& h, bool create) override
    {
        if (h.id >= records.size())
        {
            if (!create)
                return nullptr;
            records.resize(h.id + 1, DynamicVBOChunkRecord{0, 0, 0, 0, -1});
        }
        return &records[h.id];
    }
    void* AllocateVertexMemory(uint32_t bytes, const DynamicVBOChunkHandle&) override
    {
        return bytes <= sizeof(scratch) ? scratch : nullptr;
    }
    void* AllocateIndexMemory(uint32_t bytes, const DynamicVBOChunkHandle&) override
    {
        return bytes <= sizeof(scratch) ? scratch : nullptr;
    }
    void DrawChunkRanges(const DynamicVBOChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int,
                         uint32_t) override
    {
    }
    void CommitChunk(const DynamicVBOChunkHandle&, uint32_t, uint32_t) override {}

    std::vector<DynamicVBOChunkRecord> records;
    uint8_t scratch[256];
};
} // namespace dynamicvbo_tests

TEST_F(DynamicVBOTest, ChunksAreNumberedFromSeveralThreads)
{
    NextFrame();
    const int kThreads = 4, kChunks = 200;
    std::vector<dynamicvbo_tests::MemoryVBO> vbos(kThreads); // made here: main-thread numbering
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kChunks; ++i)
                {
                    DynamicVBOChunkHandle h = Handle();
                    if (vbos[t].GetChunk(4, 1, 0, kPrimitivePoints, h))
                        ids[t].push_back(h.id);
                    vbos[t].ReleaseChunk(h, 1, 0);
                }
            });
    for (std::thread& th : threads)
        th.join();
    std::vector<bool> seen(kThreads * kChunks, false);
    for (const std::vector<uint32_t>& list : ids)
    {
        ASSERT_EQ(list.size(), size_t(kChunks));
        for (uint32_t id : list)
        {
            ASSERT_LT(id, seen.size());
            EXPECT_FALSE(seen[id]) << id;
            seen[id] = true;
        }
    }
}

TEST_F(DynamicVBOTest, DefaultStreamsForMissingRequiredChannels)
{
    struct Case
    {
        uint32_t required, shader, available;
        std::vector<uint32_t> strides;
    } cases[] = {
        {0xFF, 0xFF, 0x01, {16, 8, 8}}, // normal first (kind 1), then colour-like (kind 0); two at most
        {0xFF, 0x85, 0x01, {16, 8, 8}}, // colour (kind 0) first, then tangent (kind 1)
        {0x04, 0x87, 0x03, {16, 8}},    // only required channels count
        {0xFF, 0x0F, 0x0F, {16}},       // nothing missing
        {0x00, 0xFF, 0x01, {16}},       // nothing required
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().requiredVertexChannelMask = c.required;
        VertexStreamSource streams[3] = {{nullptr, 16}};
        int count = 1;
        AddDefaultVertexStreams(*device, streams, count, 10, c.shader, c.available);
        ASSERT_EQ(size_t(count), c.strides.size()) << std::hex << c.shader;
        for (int i = 1; i < count; ++i)
        {
            EXPECT_EQ(streams[i].stride, c.strides[i]);
            EXPECT_NE(streams[i].buffer, nullptr);
        }
    }
    // The kinds: colour-like channels get the opaque-white stream, normal and tangent the other.
    GetGraphicsCaps().requiredVertexChannelMask = 0xFF;
    VertexStreamSource streams[3] = {{nullptr, 16}};
    int count = 1;
    AppendDefaultVertexStreams(*device, streams, count, 4, 0x85, 0x01);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(streams[1].buffer, device->GetDefaultVertexStream(0, 4).buffer);
    EXPECT_EQ(streams[2].buffer, device->GetDefaultVertexStream(1, 4).buffer);
}
