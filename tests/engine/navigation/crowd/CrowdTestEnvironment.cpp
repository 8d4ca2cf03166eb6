// The job system the corridor check runs on: two workers for the whole test program.
#include <gtest/gtest.h>
#include "engine/player/jobs/JobQueue.h"

namespace crowdtestenvironment
{
class CrowdEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { CreateJobQueue("Quarn Job System", "Worker Thread", 2); }
    void TearDown() override { DestroyJobQueue(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CrowdEnvironment);
} // namespace crowdtestenvironment
