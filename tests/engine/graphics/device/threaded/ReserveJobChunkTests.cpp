// DynamicVBO::ReserveJobChunk: the chunk the client reserves for dynamic-VBO geometry jobs.
#include <thread>
#include "engine/graphics/mesh/DynamicVBO.h"
#include "tests/engine/graphics/device/threaded/ThreadedTestSupport.h"

namespace threaded_tests
{
namespace reservechunk_detail
{
class BareDynamicVBO : public DynamicVBO
{
public:
    void* AllocateVertexMemory(uint32_t, const DynamicVBOChunkHandle&) override { return nullptr; }
    void* AllocateIndexMemory(uint32_t, const DynamicVBOChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const DynamicVBOChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int,
                         uint32_t) override
    {
    }
    void CommitChunk(const DynamicVBOChunkHandle&, uint32_t, uint32_t) override {}
};
} // namespace reservechunk_detail

TEST(ReserveJobChunkTest, NumbersChunksOfTheObjectsThreadKindWithoutMemory)
{
    reservechunk_detail::BareDynamicVBO mainVBO;
    ASSERT_FALSE(mainVBO.IsOffMainThread());
    const DynamicVBOChunkHandle a = mainVBO.ReserveJobChunk();
    const DynamicVBOChunkHandle b = mainVBO.ReserveJobChunk();
    EXPECT_EQ(nullptr, a.vbPtr);
    EXPECT_EQ(nullptr, a.ibPtr);
    EXPECT_EQ(a.id + 1, b.id);
    EXPECT_EQ(DynamicVBO::GetMainFrameNumber() & ~kDynamicVBORenderThreadFrameBit, a.frame);
    EXPECT_TRUE(mainVBO.IsChunkCurrent(a));

    reservechunk_detail::BareDynamicVBO* renderVBO = nullptr;
    std::thread maker([&] { renderVBO = new reservechunk_detail::BareDynamicVBO(); });
    maker.join();
    ASSERT_TRUE(renderVBO->IsOffMainThread());
    renderVBO->SetFrameSentinel(41); // render-thread counter 0, frame 42
    const DynamicVBOChunkHandle r0 = renderVBO->ReserveJobChunk();
    const DynamicVBOChunkHandle r1 = renderVBO->ReserveJobChunk();
    EXPECT_EQ(0u, r0.id);
    EXPECT_EQ(1u, r1.id);
    EXPECT_EQ(42u | kDynamicVBORenderThreadFrameBit, r0.frame);
    delete renderVBO;
}
} // namespace threaded_tests
