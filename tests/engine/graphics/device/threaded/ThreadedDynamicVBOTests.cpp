// The client's dynamic vertex stream: chunks written on the calling thread are drawn by the
// worker in the real device's stream with the same vertices and indices as direct calls.
#include "engine/graphics/device/threaded/ThreadedDynamicVBO.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/mesh/VertexData.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace threaded_tests
{
namespace dynamicvbo_tests_detail
{
// UI- and particle-like use: indexed quads, a strip without indices, ranges, an empty chunk,
// counts above what was asked for.
void WriteChunks(GfxDevice& device, VertexDeclaration* decl)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    ASSERT_NE(nullptr, vbo);
    DynamicVBOChunkHandle h;
    InitDynamicVBOChunkHandle(h);
    ASSERT_TRUE(vbo->GetChunk(12, 4, 6, kPrimitiveTriangles, h));
    float* v = static_cast<float*>(h.vbPtr);
    for (int i = 0; i < 12; ++i)
        v[i] = float(i) * 0.5f;
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(h.ibPtr, quad, sizeof(quad));
    vbo->ReleaseChunk(h, 4, 6);
    vbo->DrawChunk(h, 1, 1, decl, nullptr, 0);

    ASSERT_TRUE(vbo->GetChunk(12, 8, 0, kPrimitiveTriangleStrip, h));
    EXPECT_EQ(nullptr, h.ibPtr);
    v = static_cast<float*>(h.vbPtr);
    for (int i = 0; i < 24; ++i)
        v[i] = 100.0f - float(i);
    vbo->ReleaseChunk(h, 5, 0);
    const DynamicVBODrawRange ranges[2] = {{12, 0, 3, 0, 0}, {12, 24, 3, 0, 0}};
    vbo->DrawChunk(h, 1, 1, decl, ranges, 2);

    // Nothing written: nothing sent, nothing drawn.
    ASSERT_TRUE(vbo->GetChunk(12, 4, 6, kPrimitiveTriangles, h));
    vbo->ReleaseChunk(h, 0, 0);
    vbo->DrawChunk(h, 1, 1, decl, nullptr, 0);
    // Vertices but no indices for a chunk that asked for indices: nothing either.
    ASSERT_TRUE(vbo->GetChunk(12, 4, 6, kPrimitiveTriangles, h));
    vbo->ReleaseChunk(h, 4, 0);

    // Larger counts than requested are clamped to the request.
    ASSERT_TRUE(vbo->GetChunk(12, 3, 3, kPrimitiveTriangles, h));
    v = static_cast<float*>(h.vbPtr);
    for (int i = 0; i < 9; ++i)
        v[i] = float(i * i);
    const uint16_t tri[3] = {2, 1, 0};
    std::memcpy(h.ibPtr, tri, sizeof(tri));
    vbo->ReleaseChunk(h, 300, 300);
    vbo->DrawChunk(h, 1, 1, decl, nullptr, 0);
    device.FlushRendering();
}

std::vector<std::string> DrawnOnly(const std::vector<std::string>& log)
{
    std::vector<std::string> drawn;
    for (const std::string& line : log)
        if (line.rfind("Drawn:", 0) == 0)
            drawn.push_back(line);
    return drawn;
}

void NoGeometryJob(void*, uint32_t) {}

ChannelInfo* PositionChannels()
{
    static ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[0].dimension = 3;
    return channels;
}
} // namespace dynamicvbo_tests_detail

class ThreadedDynamicVBOTest : public ThreadedDeviceTest
{
protected:
    void TearDown() override
    {
        DataRecordingDevice::Lost() = false;
        ThreadedDeviceTest::TearDown();
    }
};

TEST_F(ThreadedDynamicVBOTest, ChunksDrawTheSameGeometryAsDirectCalls)
{
    namespace d = dynamicvbo_tests_detail;
    std::vector<std::string> expected;
    {
        DataRecordingDevice direct;
        direct.noteDrawnGeometry = true;
        d::WriteChunks(direct, direct.GetVertexDeclaration(d::PositionChannels()));
        expected = d::DrawnOnly(direct.DataLog());
    }
    ASSERT_EQ(4u, expected.size());
    for (uint32_t flags : {uint32_t(kGfxCreateThreaded), 0u})
    {
        SCOPED_TRACE(flags);
        GfxDeviceClient* client = MakeClient(flags);
        ASSERT_NE(nullptr, client);
        Real()->noteDrawnGeometry = true;
        DynamicVBO* vbo = client->GetDynamicVBO();
        ASSERT_NE(nullptr, dynamic_cast<ThreadedDynamicVBO*>(vbo));
        d::WriteChunks(*client, client->GetVertexDeclaration(d::PositionChannels()));
        EXPECT_FALSE(static_cast<ThreadedDynamicVBO*>(vbo)->HoldsStaging());
        EXPECT_EQ(expected, d::DrawnOnly(Real()->DataLog()));
        DestroyClient();
    }
}

// The caller draws the handle it was given for a job batch before the worker knows whether the
// batch got memory. A batch that got none draws nothing: its ranges would otherwise be drawn
// out of the chunk uploaded last, past its end.
TEST_F(ThreadedDynamicVBOTest, JobChunkThatGotNoMemoryDrawsNothing)
{
    namespace d = dynamicvbo_tests_detail;
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    Real()->noteDrawnGeometry = true;
    DynamicVBO* vbo = client->GetDynamicVBO();
    VertexDeclaration* decl = client->GetVertexDeclaration(d::PositionChannels());
    DynamicVBOChunkHandle uploaded;
    InitDynamicVBOChunkHandle(uploaded);
    ASSERT_TRUE(vbo->GetChunk(12, 3, 0, kPrimitiveTriangles, uploaded));
    std::memset(uploaded.vbPtr, 0, 36);
    vbo->ReleaseChunk(uploaded, 3, 0);
    vbo->DrawChunk(uploaded, 1, 1, decl, nullptr, 0);

    // 8 GiB of vertices: beyond the 32-bit offsets, so the real stream refuses the chunk.
    DynamicVBOGeometryJobEntry entry = {16, 0x20000000u, 0, 0, nullptr, nullptr};
    DynamicVBOGeometryJobData batch = {&entry, nullptr};
    DynamicVBOChunkHandle reserved;
    InitDynamicVBOChunkHandle(reserved);
    client->ScheduleDynamicVBOGeometryJobs(&d::NoGeometryJob, nullptr, nullptr, &batch, 1, kPrimitiveTriangles,
                                           &reserved);
    ASSERT_NE(kDynamicVBONoChunk, reserved.id);
    const DynamicVBODrawRange range = {16, 0, 3, 0, 0};
    vbo->DrawChunk(reserved, 1, 1, decl, &range, 1);
    client->FlushRendering();
    EXPECT_EQ(nullptr, entry.vertexDestination);
    EXPECT_EQ(1u, d::DrawnOnly(Real()->DataLog()).size());
}

TEST_F(ThreadedDynamicVBOTest, ChunkWithoutIndicesSucceedsWithANullIndexPointer)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    DynamicVBO* vbo = client->GetDynamicVBO();
    DynamicVBOChunkHandle h;
    InitDynamicVBOChunkHandle(h);
    EXPECT_TRUE(vbo->GetChunk(16, 10, 0, kPrimitiveTriangles, h));
    EXPECT_NE(nullptr, h.vbPtr);
    EXPECT_EQ(nullptr, h.ibPtr);
    EXPECT_TRUE(vbo->IsChunkCurrent(h)); // numbered by the main-thread counters
    vbo->ReleaseChunk(h, 0, 0);
    EXPECT_FALSE(static_cast<ThreadedDynamicVBO*>(vbo)->HoldsStaging());
}

TEST_F(ThreadedDynamicVBOTest, LostDeviceStillConsumesTheUploadedData)
{
    GfxDeviceClient* client = MakeClient(kGfxCreateThreaded);
    ASSERT_NE(nullptr, client);
    client->FlushRendering();
    DataRecordingDevice::Lost() = true;
    DynamicVBO* vbo = client->GetDynamicVBO();
    DynamicVBOChunkHandle h;
    InitDynamicVBOChunkHandle(h);
    ASSERT_TRUE(vbo->GetChunk(4, 25600, 0, kPrimitiveTriangles, h)); // 100 KiB
    std::memset(h.vbPtr, 0x7F, 4 * 25600);
    vbo->ReleaseChunk(h, 25600, 0);
    vbo->DrawChunk(h, 1, 1, nullptr, nullptr, 0);
    client->SetViewport(RectInt{3, 4, 5, 6});
    client->FlushRendering();
    EXPECT_EQ("SetViewport({3,4,5,6})", std::string(Real()->LastCallOf("SetViewport").c_str()));
    EXPECT_EQ(0, Real()->CountCalls("DrawBuffers"));
    EXPECT_FALSE(m_Log.Contains("Gfx command not handled"));
}
} // namespace threaded_tests
