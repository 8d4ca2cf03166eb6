// The present-skip flag of the application shell: the main thread sets it around a frame it
// renders, the thread that presents reads it. A device with a render thread gets each change as
// a command of its own, so a present reads the value of the frame it presents, not the main
// thread's value of the moment.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Classes/QuarnAppController.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/startup/FrameRendering.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace presentskipflagtests_detail
{
// A device with a render thread: its plug-in events wait in order, as a threaded client's
// commands do, until the test replays them as its worker would.
class QueuedEventsDevice : public RecordingGfxDevice
{
public:
    explicit QueuedEventsDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    bool HasSeparateRenderThread() const override { return separate; }
    void CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data) override
    {
        queued.push_back({callback, {eventID, data}});
    }
    void ReplayOne()
    {
        ASSERT_FALSE(queued.empty());
        const auto event = queued.front();
        queued.erase(queued.begin());
        event.first(event.second.first, event.second.second);
    }
    bool separate = true;
    std::vector<std::pair<QuarnRenderingEventAndData, std::pair<int32_t, void*>>> queued;
};

class PresentSkipFlagTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return int32_t(2); };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(QueuedEventsDevice, kMemGfxDevice)(renderer); });
        device = static_cast<QueuedEventsDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        // Both sides start presenting.
        device->separate = false;
        GetQuarnAppFlags().skipPresent = false;
        device->separate = true;
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->separate = false;
        GetQuarnAppFlags().skipPresent = false;
        GfxTest::TearDown();
    }
    QueuedEventsDevice* device = nullptr;
};
} // namespace presentskipflagtests_detail

namespace presentskipflagtests_detail
{
TEST_F(PresentSkipFlagTest, AChangeReachesThePresentingSideInTheDevicesCommandOrder)
{
    QuarnAppFlags& flags = GetQuarnAppFlags();
    // A frame rendered unpresented, then the next one presented: both changes wait behind the
    // frames' commands; the main thread's own value is the latest at once.
    flags.skipPresent = true;
    EXPECT_TRUE(bool(flags.skipPresent));
    flags.skipPresent = false;
    EXPECT_FALSE(bool(flags.skipPresent));
    ASSERT_EQ(device->queued.size(), 2u);
    EXPECT_FALSE(IsPresentSkippedInCommandOrder()) << "before the render thread reached the first frame";
    device->ReplayOne();
    EXPECT_TRUE(IsPresentSkippedInCommandOrder()) << "the first frame's present is skipped";
    device->ReplayOne();
    EXPECT_FALSE(IsPresentSkippedInCommandOrder()) << "the second frame's is not";
}

TEST_F(PresentSkipFlagTest, WithoutARenderThreadAChangeHoldsAtOnce)
{
    device->separate = false;
    GetQuarnAppFlags().skipPresent = true;
    EXPECT_TRUE(device->queued.empty());
    EXPECT_TRUE(IsPresentSkippedInCommandOrder());
    GetQuarnAppFlags().skipPresent = false;
    EXPECT_FALSE(IsPresentSkippedInCommandOrder());
}

// The engine's present mode as the shell installs it: the direct device presents a frame at the
// next one's start (its present waits for the frame's pixels, which a software rasteriser then
// draws while the main thread waits for the display link), the threaded device and a VR device
// that presents the frames itself in the frame.
bool g_VRPresents = false;
TEST_F(PresentSkipFlagTest, TheDirectDevicePresentsAtTheNextFrameStartTheOthersInTheFrame)
{
    const FrameRenderingHooks saved = GetFrameRenderingHooks();
    InstallApplicationShellHooks();
    FrameRenderingHooks hooks = GetFrameRenderingHooks();
    hooks.vrPresentFrame = [] { return g_VRPresents; };
    SetFrameRenderingHooks(hooks);
    struct Row
    {
        bool renderThread;
        bool vrPresents;
        int32_t mode;
    };
    const Row rows[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    for (const Row& row : rows)
    {
        device->separate = row.renderThread;
        g_VRPresents = row.vrPresents;
        EXPECT_EQ(GetGfxDevicePresentMode(), row.mode)
            << "render thread " << row.renderThread << ", VR presents " << row.vrPresents;
    }
    g_VRPresents = false;
    SetFrameRenderingHooks(saved);
}
} // namespace presentskipflagtests_detail
