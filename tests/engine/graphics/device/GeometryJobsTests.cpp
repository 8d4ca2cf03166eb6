// Geometry jobs on the job workers: mapped buffer ranges finished by fence or frame end, and
// dynamic-VBO job batches sharing one chunk, read back from the recording device.
#include <atomic>
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/device/DeviceDrawFixture.h"

namespace geometryjobs_tests
{
using devicedraw_tests::DrawCopy;

// The job's data: the output record the device fills, then what to write.
struct FillJob
{
    GeometryJobOutput output;
    uint8_t value;
    std::atomic<int>* runs;
};

void FillJobFunction(void* data)
{
    FillJob* job = static_cast<FillJob*>(data);
    for (int k = 0; k < 2; ++k)
        if (job->output.mapped[k] != nullptr) // an unmapped buffer is skipped
            std::memset(job->output.mapped[k], job->value + k, job->output.mappedSize[k]);
    job->runs->fetch_add(1);
}

class GeometryJobsTest : public devicedraw_tests::DeviceDrawTest
{
protected:
    void SetUp() override
    {
        DeviceDrawTest::SetUp();
        CreateJobQueue("Gfx Test Workers", "Gfx Test Worker", 3);
    }
    void TearDown() override
    {
        DestroyGfxDevice(); // ends the frame's jobs while the queue still runs
        DestroyJobQueue();
        DeviceDrawTest::TearDown();
    }
    GfxBuffer* MakeBuffer(uint64_t size, uint32_t target)
    {
        GfxBufferDesc desc = {};
        desc.size = size;
        desc.target = target;
        desc.usage = kGfxBufferModeDynamic;
        return device->CreateBuffer(desc, nullptr, 0);
    }
    static const uint8_t* Bytes(GfxBuffer* b) { return static_cast<CpuGfxBuffer*>(b)->GetData(); }
};

TEST_F(GeometryJobsTest, JobsFillMappedRangesUntilTheirFenceIsPut)
{
    const int kJobs = 150; // more than two batches of 64
    GfxBuffer* vb = MakeBuffer(kJobs * 32, kGfxBufferTargetVertex);
    GfxBuffer* ib = MakeBuffer(kJobs * 8, kGfxBufferTargetIndex);
    std::atomic<int> runs(0);
    std::vector<FillJob> jobs(kJobs);
    std::vector<GeometryJobInstruction> instructions(kJobs);
    std::vector<uint32_t> fences(kJobs);
    for (int i = 0; i < kJobs; ++i)
    {
        fences[size_t(i)] = device->CreateGeometryJobFence();
        jobs[size_t(i)].value = uint8_t(2 * i);
        jobs[size_t(i)].runs = &runs;
        instructions[size_t(i)] = GeometryJobInstruction{
            fences[size_t(i)], &jobs[size_t(i)].output, vb, uint32_t(32 * i), 32, ib, uint32_t(8 * i), 8};
    }
    device->ClearCalls();
    device->ScheduleGeometryJobs(FillJobFunction, instructions.data(), kJobs);
    EXPECT_EQ(device->CountCalls("BeginBufferWrite"), 2 * kJobs);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 0);
    EXPECT_EQ(jobs[5].output.mappedSize[0], 32u);
    EXPECT_EQ(jobs[5].output.mapped[1], Bytes(ib) + 40);

    device->PutGeometryJobFence(fences[7]);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2);
    EXPECT_EQ(Bytes(vb)[7 * 32 + 31], 14);
    EXPECT_EQ(Bytes(ib)[7 * 8], 15);
    // A fence the pool no longer holds, or never held, does nothing.
    device->PutGeometryJobFence(fences[7]);
    device->PutGeometryJobFence(0x00FFFFFEu);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2);

    device->EndGeometryJobFrame();
    EXPECT_EQ(runs.load(), kJobs);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2 * kJobs); // no mapped buffer survives the frame
    for (int i = 0; i < kJobs; ++i)
    {
        ASSERT_EQ(Bytes(vb)[32 * i], uint8_t(2 * i)) << i;
        ASSERT_EQ(Bytes(ib)[8 * i + 7], uint8_t(2 * i + 1)) << i;
    }
    // The frame end emptied the fence pool.
    device->PutGeometryJobFence(fences[9]);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2 * kJobs);
    EXPECT_EQ(device->GetGeometryJobState()->GetLiveFenceCount(), 0u);
    // Nothing pending: the frame end does nothing.
    device->ClearCalls();
    device->EndGeometryJobFrame();
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 0);
    device->DeleteBuffer(vb);
    device->DeleteBuffer(ib);
}

// A buffer deleted while jobs still write into it (its fences never put, as when the renderer
// that asked drops its mesh) has those jobs finished and their writes ended first; the frame's
// end then has nothing of it left to end.
TEST_F(GeometryJobsTest, ABufferDeletedWhileJobsWriteIntoItEndsThoseWritesFirst)
{
    GfxBuffer* kept = MakeBuffer(64, kGfxBufferTargetVertex);
    GfxBuffer* dropped = MakeBuffer(64, kGfxBufferTargetVertex);
    std::atomic<int> runs(0);
    FillJob jobs[2];
    GeometryJobInstruction instructions[2];
    GfxBuffer* targets[2] = {kept, dropped};
    for (int i = 0; i < 2; ++i)
    {
        jobs[i].value = uint8_t(10 + i);
        jobs[i].runs = &runs;
        instructions[i] = GeometryJobInstruction{device->CreateGeometryJobFence(), &jobs[i].output, targets[i], 0, 32,
                                                 nullptr, 0, 0};
    }
    device->ScheduleGeometryJobs(FillJobFunction, instructions, 2);
    device->ClearCalls();
    device->DeleteBuffer(dropped);
    EXPECT_EQ(runs.load() >= 1, true) << "the dropped buffer's job finished before the delete";
    ASSERT_EQ(device->CountCalls("EndBufferWrite"), 1);
    device->EndGeometryJobFrame();
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 2) << "only the kept buffer's write was left to end";
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(Bytes(kept)[31], 10);
    device->DeleteBuffer(kept);
}

TEST_F(GeometryJobsTest, UnmappableBuffersGiveNullAndAreNotEnded)
{
    GfxBuffer* vb = MakeBuffer(64, kGfxBufferTargetVertex);
    std::atomic<int> runs(0);
    FillJob job = {};
    job.value = 9;
    job.runs = &runs;
    const uint32_t fence = device->CreateGeometryJobFence();
    // The range lies past the buffer: no mapping; no second buffer at all.
    const GeometryJobInstruction in = {fence, &job.output, vb, 48, 32, nullptr, 0, 0};
    device->ClearCalls();
    device->ScheduleGeometryJobs(FillJobFunction, &in, 1);
    device->PutGeometryJobFence(fence);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(job.output.mapped[0], nullptr);
    EXPECT_EQ(job.output.mapped[1], nullptr);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 0);
    device->DeleteBuffer(vb);
}

TEST_F(GeometryJobsTest, FenceNumbersAreRecycledWithANewGeneration)
{
    const uint32_t a = device->CreateGeometryJobFence();
    const uint32_t b = device->CreateGeometryJobFence();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a & kGeometryJobFenceIndexMask, b & kGeometryJobFenceIndexMask);
    device->PutGeometryJobFence(a);
    const uint32_t c = device->CreateGeometryJobFence();
    EXPECT_EQ(c & kGeometryJobFenceIndexMask, a & kGeometryJobFenceIndexMask);
    EXPECT_NE(c, a);
    EXPECT_EQ(device->GetGeometryJobState()->GetLiveFenceCount(), 2u);
}

// --- Dynamic-VBO job batches ------------------------------------------------------------------

struct VBOJobData
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry entries[3];
    std::atomic<int> runs{0};
    std::atomic<int> finishes{0};
    int runsAtFinish = -1;
};

void VBOJobFunction(void* data, uint32_t index)
{
    VBOJobData* d = static_cast<VBOJobData*>(data);
    const DynamicVBOGeometryJobEntry& e = d->entries[index];
    if (e.vertexDestination != nullptr)
    {
        float* v = static_cast<float*>(e.vertexDestination);
        for (uint32_t i = 0; i < e.vertexCount * e.vertexStride / 4; ++i)
            v[i] = float(100 * (index + 1) + i);
    }
    if (e.indexDestination != nullptr)
        for (uint32_t i = 0; i < e.indexCount; ++i)
            e.indexDestination[i] = uint16_t(10 * (index + 1) + i);
    d->runs.fetch_add(1);
}

void VBOFinishFunction(void* data)
{
    VBOJobData* d = static_cast<VBOJobData*>(data);
    d->runsAtFinish = d->runs.load();
    d->finishes.fetch_add(1);
}

JobFence g_CallbackFence;
int g_CallbackCount = 0;
void RememberFence(const JobFence& fence)
{
    g_CallbackFence = fence;
    ++g_CallbackCount;
}

TEST_F(GeometryJobsTest, DynamicVBOEntriesShareOneChunkAtAlignedOffsets)
{
    VBOJobData data;
    data.header.entries = data.entries;
    data.header.records = nullptr;
    data.entries[0] = DynamicVBOGeometryJobEntry{12, 5, 6, 0, nullptr, nullptr};
    data.entries[1] = DynamicVBOGeometryJobEntry{16, 3, 3, 0, nullptr, nullptr};
    data.entries[2] = DynamicVBOGeometryJobEntry{0, 0, 2, 0, nullptr, nullptr}; // indices only
    g_CallbackCount = 0;
    DynamicVBOChunkHandle chunk;
    device->ScheduleDynamicVBOGeometryJobs(VBOJobFunction, VBOFinishFunction, RememberFence, &data, 3,
                                           kPrimitiveTriangles, &chunk);
    EXPECT_EQ(g_CallbackCount, 1);
    ASSERT_NE(chunk.vbPtr, nullptr);
    uint8_t* base = static_cast<uint8_t*>(chunk.vbPtr);
    EXPECT_EQ(data.entries[0].vertexDestination, base);
    // 60 bytes of the first entry; the second starts at the next multiple of 16.
    EXPECT_EQ(data.entries[1].vertexDestination, base + 64);
    EXPECT_EQ(data.entries[2].vertexDestination, nullptr);
    EXPECT_EQ(data.entries[1].indexDestination, static_cast<uint16_t*>(chunk.ibPtr) + 6);
    EXPECT_EQ(data.entries[2].indexDestination, static_cast<uint16_t*>(chunk.ibPtr) + 9);

    device->CompletePendingDynamicVBOGeometryJob();
    EXPECT_TRUE(IsFenceDone(g_CallbackFence));
    EXPECT_EQ(data.runs.load(), 3);
    EXPECT_EQ(data.finishes.load(), 1);
    EXPECT_EQ(data.runsAtFinish, 3);
    // Drawn as one chunk of common stride 48: 112 bytes raised to 3 vertices, 11 indices.
    device->GetDynamicVBO()->DrawChunk(chunk, 1, 1, nullptr, nullptr, 0);
    ASSERT_EQ(device->copies.size(), 1u);
    const DrawCopy& draw = device->copies[0];
    EXPECT_EQ(draw.stride, 48u);
    EXPECT_EQ(draw.vertexCount, 3u);
    ASSERT_EQ(draw.indexCount, 11u);
    EXPECT_EQ(devicedraw_tests::FloatAt(draw.vertices, 0), 100.0f);
    EXPECT_EQ(devicedraw_tests::FloatAt(draw.vertices, 56), 114.0f);
    EXPECT_EQ(devicedraw_tests::FloatAt(draw.vertices, 64), 200.0f);
    EXPECT_EQ(devicedraw_tests::FloatAt(draw.vertices, 108), 211.0f);
    const std::vector<uint16_t> indices = {10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31};
    EXPECT_EQ(draw.indices, indices);
}

TEST_F(GeometryJobsTest, NothingToWriteMeansNoChunkButTheJobsRun)
{
    VBOJobData data;
    data.header.entries = data.entries;
    data.entries[0] = DynamicVBOGeometryJobEntry{12, 0, 0, 0, nullptr, nullptr};
    data.entries[1] = DynamicVBOGeometryJobEntry{16, 0, 0, 0, nullptr, nullptr};
    DynamicVBOChunkHandle chunk;
    device->ScheduleDynamicVBOGeometryJobs(VBOJobFunction, VBOFinishFunction, nullptr, &data, 2, kPrimitiveTriangles,
                                           &chunk);
    EXPECT_EQ(chunk.vbPtr, nullptr);
    EXPECT_EQ(chunk.id, kDynamicVBONoChunk);
    device->EndGeometryJobFrame();
    EXPECT_EQ(device->GetGeometryJobState()->scheduledCount, 0u);
    // Nothing was pending, so the jobs are waited for through their data here.
    while (data.finishes.load() == 0)
        ExecuteOneJob();
    EXPECT_EQ(data.runs.load(), 2);
    // A batch without entries still hands its data to the finish function.
    VBOJobData empty;
    empty.header.entries = empty.entries;
    device->ScheduleDynamicVBOGeometryJobs(VBOJobFunction, VBOFinishFunction, nullptr, &empty, 0, kPrimitiveTriangles,
                                           &chunk);
    EXPECT_EQ(empty.finishes.load(), 1);
}

TEST_F(GeometryJobsTest, ASecondBatchFinishesThePendingOne)
{
    VBOJobData first, second;
    first.header.entries = first.entries;
    second.header.entries = second.entries;
    first.entries[0] = DynamicVBOGeometryJobEntry{16, 4, 0, 0, nullptr, nullptr};
    second.entries[0] = DynamicVBOGeometryJobEntry{16, 4, 0, 0, nullptr, nullptr};
    DynamicVBOChunkHandle a, b;
    device->ScheduleDynamicVBOGeometryJobs(VBOJobFunction, VBOFinishFunction, nullptr, &first, 1, kPrimitivePoints, &a);
    EXPECT_EQ(device->GetGeometryJobState()->scheduledCount, 1u);
    device->ScheduleDynamicVBOGeometryJobs(VBOJobFunction, VBOFinishFunction, nullptr, &second, 1, kPrimitivePoints,
                                           &b);
    EXPECT_EQ(first.finishes.load(), 1);
    EXPECT_EQ(device->GetGeometryJobState()->finishedCount, 1u);
    device->EndGeometryJobFrame();
    EXPECT_EQ(second.finishes.load(), 1);
    EXPECT_EQ(device->GetGeometryJobState()->finishedCount, 2u);
    EXPECT_NE(a.id, b.id);
}

class GeometryJobsInlineTest : public devicedraw_tests::DeviceDrawTest
{
};

TEST_F(GeometryJobsInlineTest, WithoutWorkersJobsRunWhileScheduled)
{
    GfxBufferDesc desc = {};
    desc.size = 16;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device->CreateBuffer(desc, nullptr, 0);
    std::atomic<int> runs(0);
    FillJob job = {};
    job.value = 4;
    job.runs = &runs;
    const uint32_t fence = device->CreateGeometryJobFence();
    const GeometryJobInstruction in = {fence, &job.output, vb, 0, 16, nullptr, 0, 0};
    device->ScheduleGeometryJobs(FillJobFunction, &in, 1);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(static_cast<CpuGfxBuffer*>(vb)->GetData()[15], 4);
    device->ClearCalls();
    device->PutGeometryJobFence(fence);
    EXPECT_EQ(device->CountCalls("EndBufferWrite"), 1);
    device->DeleteBuffer(vb);
}

TEST(GeometryJobStrideTest, LeastCommonMultiple)
{
    struct Case
    {
        uint32_t a, b, lcm;
    };
    const Case cases[] = {{12, 16, 48}, {0, 16, 16}, {12, 0, 12},        {0, 0, 0},
                          {24, 24, 24}, {7, 5, 35},  {0x80000000u, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GeometryJobCommonStride(c.a, c.b), c.lcm) << c.a << " " << c.b;
}
} // namespace geometryjobs_tests
