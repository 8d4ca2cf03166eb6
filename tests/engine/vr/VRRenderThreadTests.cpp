// Render events on the threaded graphics device: recorded into its command stream and delivered
// on its worker thread, in the order they were sent, bounded by the device's CPU fences.
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "tests/engine/vr/VRTestSupport.h"

typedef std::vector<std::string> Lines;

namespace vrrenderthreadtests
{
int32_t MetalAPI()
{
    return 4;
}
int32_t FourProcessors()
{
    return 4;
}
GfxDevice* MakeReal(int32_t)
{
    return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(kGfxRendererMetal);
}

class RenderThreadTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        // The direct device of the fixture gives way to a threaded one.
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        m_Gfx = nullptr;
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = &MetalAPI;
        platform.getProcessorCount = &FourProcessors;
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory(&MakeReal);
        GfxModuleHooks hooks;
        FillGfxDeviceClientModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        InstallVRGraphicsHooks();
        SetGfxThreadingMode(kGfxThreadingModeMultiThreaded);
        ASSERT_NE(InitializeGfxDevice(0), nullptr);
        GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(GetGfxDevice());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->IsThreaded());
        ASSERT_TRUE(client->IsSerializing());
    }
    void TearDown() override
    {
        DestroyDevice();
        RegisterMetalDeviceFactory(nullptr);
        VRTest::TearDown();
    }
};
} // namespace vrrenderthreadtests

using vrrenderthreadtests::RenderThreadTest;

TEST_F(RenderThreadTest, RenderEventsReachTheBackEndOnTheRenderThreadInOrder)
{
    scriptedvr::GetState().syncMode = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    ASSERT_TRUE(device->IsActive());
    // The window's sync waited for the render thread: its event came first.
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r4:0", "d2:0", "d10:0"}));
    for (int frame = 0; frame < 3; ++frame)
    {
        device->EarlyUpdate();
        device->BeforeRendering();
        device->EndOfFrame(); // sync mode 1: waits for the render thread
        device->AfterPresent();
    }
    device->Shutdown();
    Lines expected{"r4:0"};
    for (int frame = 0; frame < 3; ++frame)
    {
        const std::string n = std::to_string(frame);
        expected.insert(expected.end(), {"r0:" + n, "r2:" + n, "r3:" + n});
    }
    expected.insert(expected.end(), {"r5:0", "r9:0"});
    EXPECT_EQ(scriptedvr::RenderEvents(), expected);
    scriptedvr::State& s = scriptedvr::GetState();
    std::lock_guard<std::mutex> lock(s.renderMutex);
    ASSERT_FALSE(s.renderThreads.empty());
    for (const std::thread::id& id : s.renderThreads)
        EXPECT_NE(id, std::this_thread::get_id());
    // Each end of frame's render event was delivered before the sync it waited for.
    const Lines all = scriptedvr::Events();
    for (int frame = 0; frame < 3; ++frame)
    {
        const std::string n = std::to_string(frame);
        const auto r2 = std::find(all.begin(), all.end(), "r2:" + n);
        const auto d8 = std::find(all.begin(), all.end(), "d8:" + n);
        ASSERT_NE(r2, all.end());
        ASSERT_NE(d8, all.end());
        EXPECT_LT(r2 - all.begin(), d8 - all.begin()) << frame;
    }
}
