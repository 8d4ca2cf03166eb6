#include <cstring>
#include <string>
#include <vector>
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/MetalCompute.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

namespace metal_compute_tests
{
const char* const kKernel = "kernel void computeMain(uint id [[thread_position_in_grid]]) {}\n";

std::vector<uint8_t> ComputeBlob(const std::string& source, uint32_t x, uint32_t y, uint32_t z)
{
    std::vector<uint8_t> blob(source.begin(), source.end());
    const uint32_t threads[3] = {x, y, z};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(threads);
    blob.insert(blob.end(), p, p + 12);
    return blob;
}

class MetalComputeTest : public metal_tests::MetalDeviceTest
{
protected:
    void TearDown() override
    {
        for (ComputeProgramHandle& h : m_Programs)
            m_Device->DestroyComputeProgram(h);
        for (GfxBuffer* b : m_Buffers)
            m_Device->DeleteBuffer(b);
        MetalDeviceTest::TearDown();
    }
    ComputeProgramHandle Make(const std::vector<uint8_t>& blob)
    {
        ComputeProgramHandle h = m_Device->CreateComputeProgram(blob.data(), blob.size());
        m_Programs.push_back(h);
        return h;
    }
    BufferMetal* MakeComputeBuffer(uint64_t size, ComputeBufferID id, const void* data = nullptr)
    {
        GfxBufferDesc desc = {};
        desc.size = size;
        desc.target = 0x4;
        desc.computeBufferID = id;
        GfxBuffer* b = m_Device->CreateBuffer(desc, data, 0);
        m_Buffers.push_back(b);
        return static_cast<BufferMetal*>(b);
    }
    const mtl::CommandEncoder* LastComputeEncoder()
    {
        const mtl::CommandEncoder* found = nullptr;
        for (const mtl::CommandEncoder* e : m_Device->GetCommandState().commandBuffer->encoders())
            if (e->kind() == mtl::CommandEncoder::kCompute)
                found = e;
        return found;
    }
    std::vector<mtl::RecordedCall> Calls(const std::string& name)
    {
        std::vector<mtl::RecordedCall> out;
        if (const mtl::CommandEncoder* e = LastComputeEncoder())
            for (const mtl::RecordedCall& c : e->calls())
                if (c.name == name)
                    out.push_back(c);
        return out;
    }
    std::vector<ComputeProgramHandle> m_Programs;
    std::vector<GfxBuffer*> m_Buffers;
};

TEST_F(MetalComputeTest, BadBlobsGiveNoProgram)
{
    const std::vector<uint8_t> tiny = {1, 2, 3};
    EXPECT_FALSE(Make(tiny).IsValid());
    EXPECT_EQ(1, m_Log.Count("Metal: Failed to create compute library\n"));
    EXPECT_FALSE(Make(ComputeBlob("kernel void other(uint i) {}\n", 8, 8, 1)).IsValid());
    EXPECT_EQ(1, m_Log.Count("Metal: Failed to get shader entry point\n"));
    // 32 x 32 x 2 threads against a device limit of 512.
    EXPECT_FALSE(Make(ComputeBlob(kKernel, 32, 32, 2)).IsValid());
    EXPECT_EQ(1, m_Log.Count("Metal: Compute shader has 2048 threads in a threadgroup which is more than the "
                             "supported max of 512 in this device\n"));
    EXPECT_EQ(0u, m_Device->GetComputePipelineCount());
}

TEST_F(MetalComputeTest, DispatchUsesTheThreadgroupSizeAndTheBoundResources)
{
    ComputeProgramHandle p = Make(ComputeBlob(kKernel, 8, 4, 1));
    ASSERT_TRUE(p.IsValid());
    BufferMetal* data = MakeComputeBuffer(64, 21);
    m_Device->SetComputeProgram(p);
    const uint8_t constants[16] = {1, 2, 3, 4};
    const uint32_t sizes[1] = {16};
    const uint32_t offsets[1] = {0};
    const int binds[1] = {2};
    m_Device->UpdateComputeConstantBuffers(1, nullptr, 1, constants, sizes, offsets, binds);
    const MetalComputeBufferBinding buffers[2] = {{21, 0}, {999, 1}};
    const MetalComputeRandomWriteBinding images[1] = {{0, 0, 0x80000003u}};
    m_Device->UpdateComputeResources(0, nullptr, 0, nullptr, 2, buffers, 1, images, nullptr);
    m_Device->DispatchComputeProgram(p, 3, 2, 1);

    const auto dispatches = Calls("dispatchThreadgroups:threadsPerThreadgroup:");
    ASSERT_EQ(1u, dispatches.size());
    EXPECT_EQ((std::vector<double>{3, 2, 1, 8, 4, 1}), dispatches[0].numbers);
    EXPECT_TRUE(LastComputeEncoder()->isEnded());
    EXPECT_EQ(1u, Calls("setComputePipelineState:").size());
    bool constantsBound = false, bufferBound = false;
    for (const mtl::RecordedCall& c : Calls("setBuffer:offset:atIndex:"))
    {
        if (c.numbers[1] == 2.0)
        {
            constantsBound = true;
            const uint8_t* bytes =
                static_cast<const uint8_t*>(
                    const_cast<mtl::Buffer*>(static_cast<const mtl::Buffer*>(c.objects[0]))->contents()) +
                uint64_t(c.numbers[0]);
            EXPECT_EQ(0, std::memcmp(bytes, constants, 16));
        }
        if (c.numbers[1] == 0.0)
            bufferBound = c.objects[0] == data->GetStorage().buffer;
        EXPECT_NE(1.0, c.numbers[1]); // unknown buffer ids are ignored
    }
    EXPECT_TRUE(constantsBound);
    EXPECT_TRUE(bufferBound);
    EXPECT_TRUE(data->lastWriteCommandBuffer == nullptr); // read-only binding
}

TEST_F(MetalComputeTest, IndirectDispatchReadsGroupsAtTheCallAndRefusesOffsetsOutside)
{
    ComputeProgramHandle p = Make(ComputeBlob(kKernel, 4, 4, 4));
    const uint32_t groups[4] = {0, 5, 6, 7};
    MakeComputeBuffer(16, 30, groups);
    m_Device->SetComputeProgram(p);
    m_Device->DispatchComputeProgramIndirect(p, 30, 4);
    const auto dispatches = Calls("dispatchThreadgroups:threadsPerThreadgroup:");
    ASSERT_EQ(1u, dispatches.size());
    EXPECT_EQ((std::vector<double>{5, 6, 7, 4, 4, 4}), dispatches[0].numbers);
    m_Device->SetComputeProgram(p);
    m_Device->DispatchComputeProgramIndirect(p, 30, 8);
    EXPECT_TRUE(Calls("dispatchThreadgroups:threadsPerThreadgroup:").empty());
    EXPECT_TRUE(m_Log.Contains("do not fit the buffer of 16 bytes"));
}

TEST_F(MetalComputeTest, BufferDataRoundTripAndRangesOutsideAreRefused)
{
    MakeComputeBuffer(16, 40);
    const uint32_t values[2] = {0xAABBCCDDu, 0x11223344u};
    m_Device->SetComputeBufferData(40, values, 8, 8);
    uint32_t read[4] = {1, 1, 1, 1};
    m_Device->GetComputeBufferData(40, read, 16, 0);
    EXPECT_EQ(0u, read[0]);
    EXPECT_EQ(values[0], read[2]);
    EXPECT_EQ(values[1], read[3]);

    struct Case
    {
        size_t size, offset;
    };
    const Case outside[] = {{8, 12}, {4, 17}, {1, size_t(-1)}};
    for (const Case& c : outside)
    {
        m_Log.Clear();
        uint32_t sentinel[8] = {};
        m_Device->SetComputeBufferData(40, sentinel, c.size, c.offset);
        m_Device->GetComputeBufferData(40, sentinel, c.size, c.offset);
        EXPECT_EQ(1, m_Log.Count("Metal: SetComputeBufferData offset/size outside the buffer")) << c.offset;
        EXPECT_EQ(1, m_Log.Count("Metal: GetComputeBufferData offset/size outside the buffer")) << c.offset;
        EXPECT_EQ(0u, sentinel[0]);
    }
}
} // namespace metal_compute_tests
