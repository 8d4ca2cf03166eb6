#include <gtest/gtest.h>

#include <atomic>
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
std::atomic<int> g_Runs[64];

void CountRun(void*, uint32_t index)
{
    g_Runs[index].fetch_add(1);
}

TEST(TransformDispatchJobs, JobSystemRunsEveryDispatchRangeOnceWhileItExists)
{
    EXPECT_EQ(GetTransformDispatchJobRunner(), nullptr);
    CreateJobSystem();
    TransformDispatchJobRunner runner = GetTransformDispatchJobRunner();
    ASSERT_NE(runner, nullptr);

    for (auto& r : g_Runs)
        r.store(0);
    runner(CountRun, nullptr, 16);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(g_Runs[i].load(), i < 16 ? 1 : 0) << "range " << i;

    DestroyJobSystem();
    EXPECT_EQ(GetTransformDispatchJobRunner(), nullptr);
}
} // namespace
