#pragma once
// Test programs keep their web-request manager and job workers until the process ends. A request
// still running on a worker when main returns runs into statics being destroyed (the bundle and
// folder objects, the console hook), and a fixture that tears down its hooks under a request
// still logging races it. These helpers wait for the requests to let go first.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/webrequest/QuarnWebRequestManager.h"

namespace webrequesttest
{
// Waits (main-thread callbacks pumped, since releases can go through them) until no request is
// registered; false when some request still lives after `seconds`.
inline bool WaitForNoWebRequests(double seconds = 30.0)
{
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    if (manager == nullptr)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (manager->GetRequestCount() != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// At the end of the test run (before main returns): aborts what is in progress and waits.
class WebRequestDrainEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr())
            manager->Cleanup();
        WaitForNoWebRequests(10.0);
    }
};

// Registers the drain once per process; call where the web-request manager is made.
inline void DrainWebRequestsAtTheEnd()
{
    static const bool added = (::testing::AddGlobalTestEnvironment(new WebRequestDrainEnvironment), true);
    (void)added;
}
} // namespace webrequesttest
