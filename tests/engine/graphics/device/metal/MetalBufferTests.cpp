#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_buffer_tests
{
using metal_tests::MetalDeviceTest;
using metal_tests::MetalTest;

// Frame counter n: advance the process-wide counter to it.
void GoToFrame(int32_t frame)
{
    while (GetMetalFrameCounter() < frame)
        AdvanceMetalFrameCounter();
}

TEST_F(MetalTest, ScratchAllocationsShareAChunkWithinAFrameOnly)
{
    MetalScratchBuffer scratch(0, 4096, 16, 4);
    MetalScratchAllocation a, b, c;
    ASSERT_NE(nullptr, scratch.Allocate(100, &a, 0));
    ASSERT_NE(nullptr, scratch.Allocate(16, &b, 64));
    EXPECT_EQ(a.buffer, b.buffer);
    EXPECT_EQ(0u, a.offset);
    EXPECT_EQ(128u, b.offset); // 100 rounded up to 64
    EXPECT_STREQ("ScratchBuffer0_0", a.buffer->label().c_str());
    GoToFrame(2);
    ASSERT_NE(nullptr, scratch.Allocate(16, &c, 0));
    EXPECT_NE(a.buffer, c.buffer); // a new frame starts a new chunk although the first has room
    EXPECT_EQ(0u, c.offset);
    EXPECT_EQ(2, c.frame);
    a.Clear();
    b.Clear();
    c.Clear();
}

TEST_F(MetalTest, LargeRequestGetsPowerOfTwoChunk)
{
    MetalScratchBuffer scratch(0, 0x400000, 16, 4);
    MetalScratchAllocation a;
    ASSERT_NE(nullptr, scratch.Allocate(5u << 20, &a, 0));
    EXPECT_EQ(8u << 20, a.buffer->length());
    a.Clear();
}

TEST_F(MetalTest, ChunkIsReusedOnlyOnceTheGPUCompletedItsFrame)
{
    MetalScratchBuffer scratch(1, 1024, 16, 4);
    MetalScratchAllocation first, next;
    scratch.Allocate(64, &first, 0); // frame 1
    mtl::Buffer* firstBuffer = first.buffer;
    first.Clear();
    GoToFrame(2);
    SetMetalLastCompletedFrame(1); // frame 1 may still be read
    scratch.Allocate(64, &next, 0);
    EXPECT_NE(firstBuffer, next.buffer);
    next.Clear();
    GoToFrame(3);
    SetMetalLastCompletedFrame(2); // frame 1 is done: its chunk is the oldest free one
    scratch.Allocate(64, &next, 0);
    EXPECT_EQ(firstBuffer, next.buffer);
    EXPECT_EQ(2u, m_Platform.device->buffersCreated());
    next.Clear();
}

TEST_F(MetalTest, FullQueueRenewsTheOldestChunk)
{
    MetalScratchBuffer scratch(1, 256, 1, 1);
    MetalScratchAllocation a;
    scratch.Allocate(64, &a, 0);
    GoToFrame(2);
    scratch.Allocate(64, &a, 0); // queue holds one chunk (growth limit 1), GPU busy
    GoToFrame(3);
    scratch.Allocate(64, &a, 0);
    EXPECT_EQ(0u, scratch.GetFreeQueueLength()); // the one queued chunk became current again
    EXPECT_EQ(3u, m_Platform.device->buffersCreated()); // with a new buffer each time
    a.Clear();
}

TEST_F(MetalTest, FrameUpdateSetsReserveTargetAndTrimsAThirdOfTheSurplus)
{
    MetalScratchBuffer scratch(0, 256, 16, 4);
    MetalScratchAllocation a;
    // Frame 1: ten chunks (each allocation fills one).
    for (int i = 0; i < 10; ++i)
        scratch.Allocate(256, &a, 0);
    scratch.FrameUpdate();
    EXPECT_EQ(30u, scratch.GetReserveTarget()); // 3 x average of 10
    // Later frames start no chunk: the target stays, and trimming keeps the queue (9 <= 30).
    for (int f = 2; f <= 61; ++f)
    {
        GoToFrame(f);
        SetMetalLastCompletedFrame(f);
        scratch.FrameUpdate();
    }
    EXPECT_EQ(9u, scratch.GetFreeQueueLength());
    // A new statistics window with one new chunk: target 3; the queue holds 10 chunks the GPU
    // is done with, and trimming frees max(1, (10 - 1) / 3) = 3 of them.
    m_Platform.time = 11.0;
    for (int f = 62; f <= 121; ++f)
    {
        GoToFrame(f);
        SetMetalLastCompletedFrame(f);
        if (f == 62)
            scratch.Allocate(16, &a, 0);
        scratch.FrameUpdate();
    }
    EXPECT_EQ(3u, scratch.GetReserveTarget());
    EXPECT_EQ(7u, scratch.GetFreeQueueLength());
    a.Clear();
}

TEST_F(MetalTest, ResetRetiresAChunkTheGPUMayUseUntilItCompletes)
{
    MetalRetiredChunks& retired = GetMetalRetiredChunks();
    ReleaseRetiredChunks(retired, true);
    {
        MetalScratchBuffer scratch(1, 256, 16, 4);
        MetalScratchAllocation a;
        scratch.Allocate(16, &a, 0);
        a.Clear();
    }
    ASSERT_EQ(1u, retired.chunks.size());
    GoToFrame(9);
    SetMetalLastCompletedFrame(5);
    ReleaseRetiredChunks(retired, false); // frame 9: not a multiple of 10
    EXPECT_EQ(1u, retired.chunks.size());
    GoToFrame(10);
    ReleaseRetiredChunks(retired, false);
    EXPECT_EQ(0u, retired.chunks.size());
}

class MetalBufferTest : public MetalDeviceTest
{
protected:
    BufferMetal* Make(uint64_t size, uint32_t target, uint32_t usage, const void* data = nullptr, ComputeBufferID id = 0)
    {
        GfxBufferDesc desc = {};
        desc.size = size;
        desc.target = target;
        desc.usage = usage;
        desc.computeBufferID = id;
        return static_cast<BufferMetal*>(m_Device->CreateBuffer(desc, data, 0));
    }
};

TEST_F(MetalBufferTest, DynamicBufferOrphansWhileTheGPUMayReadAndCarriesItsContents)
{
    BufferMetal* b = Make(64, kGfxBufferTargetVertex, kGfxBufferModeDynamic);
    m_Device->SetBufferName(b, "Dynamic VB");
    uint8_t* p = static_cast<uint8_t*>(m_Device->BeginBufferWrite(b, 0, 64));
    ASSERT_NE(nullptr, p);
    std::memset(p, 7, 64);
    m_Device->EndBufferWrite(b, 64);
    mtl::Buffer* first = b->GetStorage().buffer;
    EXPECT_STREQ("Dynamic VB", first->label().c_str());

    // Storage stamped this frame: the GPU may read it, so the next write takes fresh storage.
    uint8_t* q = static_cast<uint8_t*>(m_Device->BeginBufferWrite(b, 8, 4));
    ASSERT_NE(nullptr, q);
    EXPECT_TRUE(b->WasOrphaned());
    EXPECT_EQ(8, b->GetPendingOffset());
    EXPECT_EQ(7, q[-8]); // carried over
    m_Device->EndBufferWrite(b, 4);
    EXPECT_FALSE(b->WasOrphaned());
    EXPECT_STREQ("Dynamic VB", b->GetStorage().buffer->label().c_str());

    // Once the GPU completed the frame, writes go in place.
    SetMetalLastCompletedFrame(GetMetalFrameCounter() + 1);
    mtl::Buffer* current = b->GetStorage().buffer;
    const uint32_t offset = b->GetStorage().offset;
    ASSERT_NE(nullptr, m_Device->BeginBufferWrite(b, 0, 0));
    EXPECT_EQ(current, b->GetStorage().buffer);
    EXPECT_EQ(offset, b->GetStorage().offset);
    m_Device->EndBufferWrite(b, 64);
    EXPECT_EQ(3u, m_Device->GetFrameStats().vertexUploads);
    m_Device->DeleteBuffer(b);
}

TEST_F(MetalBufferTest, StaticBufferIsWrittenInPlace)
{
    const uint32_t data[4] = {1, 2, 3, 4};
    BufferMetal* b = Make(16, kGfxBufferTargetIndex, kGfxBufferModeImmutable, data);
    EXPECT_FALSE(b->OrphansStorage());
    mtl::Buffer* storage = b->GetStorage().buffer;
    EXPECT_EQ(0, std::memcmp(b->GetStorage().address + b->GetStorage().offset, data, 16));
    void* p = m_Device->BeginBufferWrite(b, 0, 16);
    EXPECT_EQ(storage, b->GetStorage().buffer);
    EXPECT_EQ(b->GetStorage().address + b->GetStorage().offset, p);
    m_Device->EndBufferWrite(b, 16);
    EXPECT_EQ(storage, m_Device->GetNativeIndexBufferPointer(b));
    EXPECT_EQ(2u, m_Device->GetFrameStats().indexUploads); // creation with data, then the write
    m_Device->DeleteBuffer(b);
}

TEST_F(MetalBufferTest, ZeroSizeAndOutOfRangeWrites)
{
    BufferMetal* b = Make(0, kGfxBufferTargetVertex, kGfxBufferModeImmutable);
    EXPECT_EQ(1, m_Log.Count("Metal: buffer with 0 size was requested\n"));
    EXPECT_EQ(1u, b->GetStorage().size);
    // Writes past the storage are refused instead of running past the buffer.
    EXPECT_EQ(nullptr, m_Device->BeginBufferWrite(b, 0, 2));
    EXPECT_EQ(nullptr, m_Device->BeginBufferWrite(b, 5, 0));
    EXPECT_EQ(2, m_Log.Count("Illegal offset/size in BeginBufferWrite()"));
    EXPECT_NE(nullptr, m_Device->BeginBufferWrite(b, 0, 1));
    m_Device->EndBufferWrite(b, 1);
    m_Device->DeleteBuffer(b);
}

TEST_F(MetalBufferTest, ComputeBufferHasCounterWordZeroedDataAndLabel)
{
    const uint32_t values[2] = {0xAABBCCDD, 0x11223344};
    BufferMetal* b = Make(8, 0x10, kGfxBufferModeImmutable, values, 77);
    EXPECT_TRUE(b->HasCounter());
    EXPECT_EQ(4u, b->GetDataStartOffset());
    EXPECT_EQ(12u, b->GetStorage().size);
    EXPECT_EQ(b, m_Device->FindComputeBuffer(77));
    EXPECT_STREQ("Compute_77", b->GetStorage().buffer->label().c_str());
    // The storage is zeroed at creation and the initial data kept after the counter word.
    auto check = [&](const char* when) {
        const uint8_t* bytes = b->GetStorage().address + b->GetStorage().offset;
        uint32_t words[3];
        std::memcpy(words, bytes, 12);
        EXPECT_EQ(0u, words[0]) << when;
        EXPECT_EQ(0xAABBCCDDu, words[1]) << when;
        EXPECT_EQ(0x11223344u, words[2]) << when;
    };
    check("created");
    m_Device->UpdateBuffer(b, values, 0);
    check("updated");
    m_Device->DeleteBuffer(b);
    EXPECT_EQ(nullptr, m_Device->FindComputeBuffer(77));
}

TEST_F(MetalBufferTest, WaitForCommandBufferCommitsTheCurrentOneAndSkipsCompletedOnes)
{
    BufferMetal* b = Make(16, 0x4, kGfxBufferModeImmutable, nullptr, 5);
    m_Device->EnsureCommandBuffer();
    mtl::CommandBuffer* writer = m_Device->GetCommandState().commandBuffer;
    mtl::Assign(b->lastWriteCommandBuffer, writer);
    b->gpuWritePending = true;
    m_Device->WaitForGPUWrites(b);
    EXPECT_EQ(mtl::CommandBufferStatusCompleted, writer->status());
    EXPECT_NE(writer, m_Device->GetCommandState().commandBuffer);
    EXPECT_FALSE(b->gpuWritePending);
    EXPECT_EQ(nullptr, b->lastWriteCommandBuffer);

    // A writer that already completed: no commit, no new command buffer.
    mtl::CommandBuffer* current = m_Device->GetCommandState().commandBuffer;
    mtl::Assign(b->lastCounterCommandBuffer, writer);
    m_Device->WaitForCounterWrites(b);
    EXPECT_EQ(current, m_Device->GetCommandState().commandBuffer);
    m_Device->DeleteBuffer(b);
}
} // namespace metal_buffer_tests
