#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/log/Log.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace databuffer_tests
{
std::vector<std::string>& ConsoleLines()
{
    static std::vector<std::string> lines;
    return lines;
}
bool ConsoleHook(int, const char* format, va_list args)
{
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format, args);
    ConsoleLines().push_back(buffer);
    return false;
}
} // namespace databuffer_tests

class DataBufferTest : public gles_tests::GLESTest
{
protected:
    std::unique_ptr<GraphicsCaps> caps = std::make_unique<GraphicsCaps>();
    std::unique_ptr<GLApiGLES> api;
    std::unique_ptr<DataBufferPoolGLES> pool;
    void SetUp() override
    {
        gles_tests::GLESTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        api = std::make_unique<GLApiGLES>();
        api->Init(*caps, 2);
        api->ResetState(nullptr);
        pool = std::make_unique<DataBufferPoolGLES>(api.get());
    }
    void TearDown() override
    {
        pool.reset();
        api.reset();
        gles_tests::GLESTest::TearDown();
    }
    // Frame counting instead of fences.
    void WithoutFences() { GetGLESCapsData(*caps).hasFenceSync = 0; }
};

TEST_F(DataBufferTest, AcquireReusesWithinTheLimit)
{
    DataBufferGLES* small = pool->Acquire(10, 5, false);
    EXPECT_EQ(small->GetSize(), 64u);
    DataBufferGLES* compute = pool->Acquire(10, 9, false);
    EXPECT_EQ(compute->GetSize(), 10u);

    DataBufferGLES* b140 = pool->Acquire(140, 1, false);
    pool->Release(b140); // never used: straight into its free set
    EXPECT_EQ(pool->PooledCount(1), 1u);
    EXPECT_EQ(pool->Acquire(100, 1, false), b140); // limit 150
    DataBufferGLES* b151 = pool->Acquire(151, 1, false);
    pool->Release(b151);
    DataBufferGLES* fresh = pool->Acquire(100, 1, false);
    EXPECT_NE(fresh, b151);
    EXPECT_EQ(fresh->GetSize(), 100u);
    for (DataBufferGLES* b : {small, compute, b140, fresh})
        pool->Release(b);
}

TEST_F(DataBufferTest, UploadMapCopyAndClearReachTheDriver)
{
    DataBufferGLES* a = pool->Acquire(256, 1, false);
    EXPECT_FALSE(a->HasStorage());
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    a->Upload(0, 256, data.data());
    EXPECT_TRUE(a->HasStorage());
    EXPECT_NE(a->GetName(), 0u);
    DataBufferGLES* b = pool->Acquire(256, 1, true); // cleared at once
    b->CopyFrom(*a, 16, 0, 32);
    const uint8_t* p = static_cast<const uint8_t*>(b->Map(0, 64, GL_MAP_READ_BIT));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 16);
    EXPECT_EQ(p[31], 47);
    EXPECT_EQ(p[32], 0);
    const uint32_t written = b->GetWriteFrame();
    pool->AdvanceFrame();
    b->Unmap();
    EXPECT_EQ(b->GetWriteFrame(), written); // a read map writes nothing
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
    pool->Release(a);
    pool->Release(b);
}

TEST_F(DataBufferTest, InFlightBuffersReturnAfterFramesWithoutFences)
{
    WithoutFences();
    DataBufferGLES* b = pool->Acquire(100, 1, false);
    b->MarkUsed();
    pool->Release(b);
    EXPECT_EQ(pool->InFlightCount(), 1u);
    for (int i = 0; i < 3; ++i)
        pool->AdvanceFrame();
    EXPECT_EQ(pool->InFlightCount(), 1u);
    pool->AdvanceFrame(); // completed frame reaches the use frame (4)
    EXPECT_EQ(pool->InFlightCount(), 0u);
    EXPECT_EQ(pool->PooledCount(1), 1u);
}

TEST_F(DataBufferTest, FencesOnTheRealDriver)
{
    DataBufferGLES* b = pool->Acquire(100, 1, false);
    b->Upload(0, 100, nullptr);
    b->MarkUsed();
    pool->Release(b);
    EXPECT_EQ(pool->InFlightCount(), 1u);
    pool->AdvanceFrame(); // fence of frame 4
    glFinish();
    pool->AdvanceFrame(); // fence 4 signalled: frame 4 completed
    EXPECT_EQ(pool->CompletedFrame(), 4u);
    EXPECT_EQ(pool->InFlightCount(), 0u);
    EXPECT_EQ(pool->FenceCount(), 1u);
}

TEST_F(DataBufferTest, TrimDeletesIdleBuffersEveryTenthFrame)
{
    WithoutFences();
    DataBufferGLES* big = pool->Acquire(300000, 1, false);
    DataBufferGLES* small = pool->Acquire(64, 1, false);
    big->MarkUsed();
    small->MarkUsed();
    pool->Release(big);
    pool->Release(small);
    while (pool->CurrentFrame() < 20)
        pool->AdvanceFrame();
    EXPECT_EQ(pool->PooledCount(1), 1u); // the big one went at frame 20 (16 + 50 >= 59)
    while (pool->CurrentFrame() < 70)
        pool->AdvanceFrame();
    EXPECT_EQ(pool->PooledCount(1), 0u);
}

TEST_F(DataBufferTest, InvalidUsageIsReportedAndKeptAsUsageOne)
{
    databuffer_tests::ConsoleLines().clear();
    SetConsoleHook(&databuffer_tests::ConsoleHook);
    DataBufferGLES* b = pool->Acquire(100, 11, false);
    SetConsoleHook(nullptr);
    ASSERT_EQ(databuffer_tests::ConsoleLines().size(), 1u);
    EXPECT_EQ(databuffer_tests::ConsoleLines()[0], "ERROR: Invalid DataBufferGLES usage: 11");
    EXPECT_EQ(b->GetGLUsage(), uint32_t(GL_DYNAMIC_DRAW));
    pool->Release(b); // no free set for usage 11: kept as usage 1
    EXPECT_EQ(b->GetUsage(), 1u);
    EXPECT_EQ(pool->PooledCount(1), 1u);
    EXPECT_EQ(pool->Acquire(100, 1, false), b);
    pool->Release(b);
}

TEST_F(DataBufferTest, ForgetAllDropsRecordsWithoutDeletingNames)
{
    DataBufferGLES* b = pool->Acquire(100, 1, true);
    const uint32_t name = b->GetName();
    pool->Release(b);
    pool->ForgetAll();
    EXPECT_EQ(pool->PooledCount(1), 0u);
    EXPECT_EQ(glIsBuffer(name), GL_TRUE); // still there: nothing was deleted
    GLuint n = name;
    glDeleteBuffers(1, &n);
}
