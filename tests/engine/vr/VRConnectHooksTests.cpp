// What the connected services read of the VR device through the hooks the module fills: the
// scripted device's facts in the device-info events, the no-device answers, and the aspect and
// controller notifications, which follow the device across a reload.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/connect/ConnectEvents.h"
#include "engine/connect/ConnectPlatform.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/vr/VRNodeTracker.h"
#include "engine/web/CloudServiceEvent.h"
#include "tests/engine/vr/VRTestSupport.h"

namespace vrconnecttests
{
using namespace QuarnEngine::Connect;

std::vector<float>& Ratios()
{
    static std::vector<float> seen;
    return seen;
}
void OnRatio(float ratio)
{
    Ratios().push_back(ratio);
}
std::vector<std::vector<std::string>>& ControllerLists()
{
    static std::vector<std::vector<std::string>> seen;
    return seen;
}
void OnControllers(const dynamic_array<core::string>& names)
{
    std::vector<std::string> list;
    for (const core::string& n : names)
        list.push_back(n.c_str());
    ControllerLists().push_back(list);
}

std::string Json(CloudServiceEvent& event)
{
    event.ts = 0;
    core::string out;
    QuarnEngine::CloudWebService::ToJson(event, out, 1, "analytics");
    return out.c_str();
}

class VRConnectTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        SetManagerPtr(kBuildSettingsSlot, &build);
        VRModuleInitialize();
        VRDeviceDefinitionList::RegisterNoneDevice();
        VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
        Ratios().clear();
        ControllerLists().clear();
    }
    void TearDown() override
    {
        VRModuleCleanup();
        device = nullptr; // the module owned it
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        VRTest::TearDown();
    }
    static dynamic_array<core::string> List(const char* name)
    {
        dynamic_array<core::string> list(kMemTempAlloc);
        list.push_back(core::string(name));
        return list;
    }
    // Made and enabled by the module, then its window opened (the device is active).
    VRDevice* LoadActive()
    {
        ::testing::internal::CaptureStdout();
        VRModule::Get()->LoadDevices(List("Scripted"), true);
        ::testing::internal::GetCapturedStdout();
        VRDevice* made = GetVRDevice();
        if (made != nullptr)
            made->CreateVRWindow();
        return made;
    }
    BuildSettings build{kMemDefault};
};
namespace vrct = vrconnecttests;

TEST_F(VRConnectTest, WithoutADeviceTheEventsTakeTheNoDevicePath)
{
    const ConnectVRHooks& hooks = GetConnectVRHooks();
    ASSERT_NE(hooks.deviceExists, nullptr); // filled by the module's start-up
    for (const char* name : {"None", "Missing"})
    {
        VRModule::Get()->LoadDevices(List(name), true);
        EXPECT_FALSE(VRDeviceExists()) << name;
        XRDeviceInfoEvent xr;
        EXPECT_EQ(vrct::Json(xr), "{\"type\":\"analytics.xrDeviceInfo.v1\",\"msg\":{\"ts\":0}}") << name;
        EXPECT_FLOAT_EQ(xr.vr_aspectratio, -1.0f);
        DeviceInfoEvent info;
        EXPECT_TRUE(info.vr_device_name.empty()) << name;
        EXPECT_TRUE(info.vr_device_model.empty()) << name;
    }
    // Registering without a device touches nothing and is safe.
    hooks.registerAspectRatioChanged(&vrct::OnRatio);
    hooks.unregisterAspectRatioChanged(&vrct::OnRatio);

    // After the module's clean-up the table is empty again.
    VRModuleCleanup();
    EXPECT_EQ(GetConnectVRHooks().deviceExists, nullptr);
    EXPECT_EQ(GetConnectVRHooks().fillXRValues, nullptr);
    VRModuleInitialize();
}

TEST_F(VRConnectTest, ALoadedDeviceShowsInTheDeviceInfoEvents)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.renderScaleOffset = 0.25f;
    ::testing::internal::CaptureStdout();
    VRModule::Get()->LoadDevices(List("Scripted"), true);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(GetVRDevice(), nullptr);
    DeviceInfoEvent none;
    EXPECT_TRUE(VRDeviceExists());

    // Not active yet (no window): no name, model or refresh rate; the rest is the device's.
    {
        XRDeviceInfoEvent xr;
        EXPECT_TRUE(xr.xr_device_name.empty());
        EXPECT_FLOAT_EQ(xr.vr_refresh_rate, 0.0f);
        EXPECT_FLOAT_EQ(xr.vr_aspectratio, 0.9f);
        EXPECT_FLOAT_EQ(xr.vr_render_scale, 1.25f);
        EXPECT_FLOAT_EQ(xr.vr_field_of_view, 96.0f);
    }

    GetVRDevice()->CreateVRWindow();
    ASSERT_TRUE(GetVRDevice()->IsActive());
    XRDeviceInfoEvent xr;
    EXPECT_EQ(std::string(xr.xr_device_name.c_str()), "Scripted");
    EXPECT_EQ(std::string(xr.xr_device_model.c_str()), "Scripted HMD");
    EXPECT_FLOAT_EQ(xr.vr_refresh_rate, 90.0f);
    const float play[3] = {2.0f, 0.0f, 1.5f};
    const float tracked[3] = {3.0f, 0.0f, 2.5f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(xr.playArea[i], play[i]);
        EXPECT_FLOAT_EQ(xr.trackedArea[i], tracked[i]);
    }
    // The back end's boundary: one point, (which, 0, 0).
    EXPECT_EQ(std::vector<float>(xr.playGeometry.begin(), xr.playGeometry.end()), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(xr.trackedGeometry.begin(), xr.trackedGeometry.end()),
              (std::vector<float>{1, 0, 0}));
    const std::string json = vrct::Json(xr);
    for (const char* key : {"\"xr_device_name\":\"Scripted\"", "\"xr_device_model\":\"Scripted HMD\"",
                            "\"vr_play_area_dimension\":{\"x\":2.0,\"y\":0.0,\"z\":1.5}",
                            "\"vr_tracked_area_geometry\":[{\"x\":1.0,\"y\":0.0,\"z\":0.0}]", "\"vr_render_scale\":1.25",
                            "\"vr_field_of_view\":96.0"})
        EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;

    // The device-info event names the active device, and the name and model enter its hash.
    DeviceInfoEvent info;
    EXPECT_EQ(std::string(info.vr_device_name.c_str()), "Scripted");
    EXPECT_EQ(std::string(info.vr_device_model.c_str()), "Scripted HMD");
    EXPECT_NE(info.device_info_hash, none.device_info_hash);

    // Unloaded: back to the no-device answers.
    VRModule::Get()->UnloadDevice();
    EXPECT_FALSE(VRDeviceExists());
    XRDeviceInfoEvent gone;
    EXPECT_EQ(vrct::Json(gone), "{\"type\":\"analytics.xrDeviceInfo.v1\",\"msg\":{\"ts\":0}}");
    DeviceInfoEvent after;
    EXPECT_EQ(after.device_info_hash, none.device_info_hash);
}

TEST_F(VRConnectTest, TheAspectNotificationReachesTheRegisteredFunctionAcrossAReloadOnce)
{
    scriptedvr::State& s = scriptedvr::GetState();
    const ConnectVRHooks& hooks = GetConnectVRHooks();
    // Registered before any device exists: a device made later sends it.
    hooks.registerAspectRatioChanged(&vrct::OnRatio);
    s.infoAspect = 1.2f;
    ASSERT_NE(LoadActive(), nullptr);
    EXPECT_EQ(vrct::Ratios(), (std::vector<float>{1.2f}));

    // Registered again with a device (the client's start): still one call per change.
    hooks.registerAspectRatioChanged(&vrct::OnRatio);
    VRModule::Get()->UnloadDevice();
    s.infoAspect = 1.5f;
    ASSERT_NE(LoadActive(), nullptr);
    EXPECT_EQ(vrct::Ratios(), (std::vector<float>{1.2f, 1.5f}));

    // Removed while no device exists: the next device does not send it.
    VRModule::Get()->UnloadDevice();
    hooks.unregisterAspectRatioChanged(&vrct::OnRatio);
    s.infoAspect = 1.7f;
    ASSERT_NE(LoadActive(), nullptr);
    EXPECT_EQ(vrct::Ratios(), (std::vector<float>{1.2f, 1.5f}));
}

TEST_F(VRConnectTest, TheControllerNotificationNeedsANodeTrackerAndFollowsTheDevice)
{
    scriptedvr::State& s = scriptedvr::GetState();
    const ConnectVRHooks& hooks = GetConnectVRHooks();
    ASSERT_NE(LoadActive(), nullptr);
    EXPECT_FALSE(hooks.supportsControllers()); // no node tracking
    VRModule::Get()->UnloadDevice();

    s.trackNodes = 1;
    build.enabledVRDevices.push_back(core::string("Scripted")); // what EnsureDeviceEnabled wants
    ASSERT_NE(LoadActive(), nullptr);
    EXPECT_TRUE(hooks.supportsControllers());
    hooks.registerControllersChanged(&vrct::OnControllers);
    s.controller = "VR Controller A";
    GetVRDevice()->GetNodeTracker()->UpdateControllers();
    ASSERT_EQ(vrct::ControllerLists().size(), 1u);
    EXPECT_EQ(vrct::ControllerLists()[0], (std::vector<std::string>{"VR Controller A"}));

    // Made but not yet initialised, then enabled before the first scene: the new tracker gets
    // the notification once initialised.
    VRModule::Get()->UnloadDevice();
    VRModule::Get()->LoadDevices(List("Scripted"), false);
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_EQ(GetVRDevice()->GetNodeTracker(), nullptr);
    ::testing::internal::CaptureStdout();
    VRModule::Get()->EnsureDeviceEnabled();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(GetVRDevice(), nullptr);
    ASSERT_NE(GetVRDevice()->GetNodeTracker(), nullptr);
    s.secondController = "VR Controller B";
    GetVRDevice()->GetNodeTracker()->UpdateControllers();
    ASSERT_EQ(vrct::ControllerLists().size(), 2u);
    EXPECT_EQ(vrct::ControllerLists()[1], (std::vector<std::string>{"VR Controller A", "VR Controller B"}));

    hooks.unregisterControllersChanged(&vrct::OnControllers);
    s.controller.clear();
    GetVRDevice()->GetNodeTracker()->UpdateControllers();
    EXPECT_EQ(vrct::ControllerLists().size(), 2u);
}
} // namespace vrconnecttests
