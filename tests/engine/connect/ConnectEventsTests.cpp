#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "engine/connect/ConnectEvents.h"
#include "engine/connect/ConnectPlatform.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Version.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/GameManager.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace connecteventstests
{
using namespace QuarnEngine::Connect;

std::string Json(CloudServiceEvent& event, uint32_t version = 1)
{
    core::string out;
    QuarnEngine::CloudWebService::ToJson(event, out, version, "analytics");
    return out.c_str();
}

// A client without cloud services: its events wait in the pending list, where the tests read
// them in the order they were raised.
class TestClient : public QuarnConnectClient
{
public:
    void SendAppRunning() override
    {
        ++appRunning;
        QuarnConnectClient::SendAppRunning();
    }
    // Session start up to the running state, with the given "connect" configuration applied.
    void Start(uint64_t sessionId, const ConfigValue& config)
    {
        SetConnectSettingsExist(true);
        GetConnectConfig().Set(config);
        OnSessionStateChanged(kSessionStarted, sessionId, 0);
        ApplyConfig();
    }
    std::vector<std::string> Types()
    {
        std::vector<std::string> types;
        for (const core::string& text : GetPendingTexts())
        {
            std::string t = text.c_str();
            size_t start = t.find("\"type\":\"") + 8;
            types.push_back(t.substr(start, t.find('"', start) - start));
        }
        return types;
    }
    std::string Pending(size_t i) { return GetPendingTexts()[i].c_str(); }
    int appRunning = 0;
};

class ConnectEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connecttest::InstallFakes();
        cloudtest::EnsureEnvironment();
        pal::SetDeviceFacts(&facts);
        folders.documents = documents.Path();
        folders.caches = caches.Path();
        pal::SetFolders(&folders);
        QuarnConnectService::Destroy();
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        QuarnConnectClient::Destroy();
    }
    void TearDown() override
    {
        delete client;
        QuarnConnectService::Destroy();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        SetConnectVRHooks(ConnectVRHooks());
        SetAdvertisingPlatformHooks(AdvertisingPlatformHooks());
        CleanupAdvertisingIdentifierQueueAndApplicationInfo();
        pal::SetFolders(nullptr);
        pal::SetDeviceFacts(nullptr);
        connecttest::RemoveFakes();
    }
    TestClient& NewClient()
    {
        delete client;
        client = new TestClient();
        return *client;
    }
    pal::FakeDeviceFacts facts;
    cloudtest::TempFolder documents;
    cloudtest::TempFolder caches;
    connecttest::TestFolders folders;
    QuarnConnectSettings* settings = nullptr;
    TestClient* client = nullptr;
};

TEST(ConnectEvents, MembersOfTheSmallEvents)
{
    AppRunningEvent running(12, 0, 0, 0);
    running.local_time_offset = -3600000;
    EXPECT_EQ(Json(running), "{\"type\":\"analytics.appRunning.v1\",\"msg\":{\"ts\":0,\"duration\":12,"
                             "\"local_time_offset\":-3600000}}");
    AppRunningEvent all(1, 2, 3, 4294967295u);
    all.local_time_offset = 0;
    EXPECT_EQ(Json(all, 0), "{\"type\":\"appRunning\",\"ts\":0,\"duration\":1,\"focus_duration\":2,\"play_duration\":3,"
                            "\"user_duration\":4294967295,\"local_time_offset\":0}");
    AppInstallEvent install;
    install.app_ver = "2.0";
    EXPECT_EQ(Json(install), "{\"type\":\"analytics.appInstall.v1\",\"msg\":{\"ts\":0,\"app_ver\":\"2.0\"}}");
    AppUpdateEvent update;
    update.quarn_ver = "9";
    EXPECT_EQ(Json(update), "{\"type\":\"analytics.appUpdate.v1\",\"msg\":{\"ts\":0,\"quarn_ver\":\"9\"}}");
    AppStartEvent start;
    AppStopEvent stop;
    EXPECT_EQ(start.flags, 1);
    EXPECT_EQ(stop.flags, 1);
    EXPECT_EQ(running.flags, 0);
    EXPECT_EQ(Json(stop), "{\"type\":\"analytics.appStop.v1\",\"msg\":{\"ts\":0}}");
    DeviceInfoEvent ads(core::string("AD-1"), true);
    EXPECT_EQ(ads.flags, 2);
    EXPECT_EQ(ads.device_info_hash, 0u);
    EXPECT_EQ(Json(ads), "{\"type\":\"analytics.deviceInfo.v1\",\"msg\":{\"ts\":0,\"adsid\":\"AD-1\",\"ads_tracking\":true}}");
    DeviceStatusEvent status;
    status.AddAspectRatio(1.5f);
    dynamic_array<core::string> names;
    names.push_back(core::string("left"));
    names.push_back(core::string("right"));
    status.AddActiveControllers(names);
    status.ts = 5;
    EXPECT_EQ(Json(status), "{\"type\":\"analytics.deviceStatus.v1\",\"msg\":{\"vr_aspect_ratio\":1.5,"
                            "\"vr_active_controllers\":[\"left\",\"right\"],\"ts\":5}}");
}

TEST_F(ConnectEventsTest, DeviceInfoFullFormHashAndChangeCheck)
{
    DeviceInfoEvent info;
    EXPECT_EQ(std::string(info.os_ver.c_str()), "iOS 11.2");
    EXPECT_EQ(std::string(info.engineVersion.c_str()), GetEngineVersion());
    EXPECT_EQ(info.device_info_hash, info.ComputeHash());
    // The hash is over "%s%s%s%d%d%s%s" with the string seed.
    DeviceInfoEvent other;
    other.vr_device_model = "m";
    EXPECT_NE(other.ComputeHash(), info.device_info_hash);
    info.CollectDetails();
    std::string text = Json(info);
    const char* order[] = {"os_ver", "app_ver", "rooted_jailbroken", "debug_build", "device_info_hash", "make", "model",
                           "device_name", "cpu", "cpu_count", "cpu_freq", "ram", "vram", "screen", "dpi", "lang",
                           "sensors", "flags", "app_name", "app_install_mode", "app_install_store", "app_build_ver",
                           "license_type", "gfx_device_id", "gfx_device_vendor_id", "gfx_name", "gfx_vendor", "gfx_ver",
                           "gfx_driver", "gfx_shader", "gfx_api", "gfx_tex", "gfx_rt", "gfx_flags", "max_texture_size",
                           "copy_texture_support", "max_cubemap_size", "render_target_count"};
    size_t at = 0;
    for (const char* key : order)
    {
        size_t found = text.find("\"" + std::string(key) + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    EXPECT_EQ(text.find("vr_devices"), std::string::npos);
    EXPECT_EQ(text.find("adsid"), std::string::npos);
    EXPECT_NE(text.find("\"make\":\"iPhonePlayer\",\"model\":\"iPhone10,3\",\"device_name\":\"Test Device\""), std::string::npos);
    EXPECT_NE(text.find("\"cpu_count\":4,\"cpu_freq\":0,\"ram\":3072,"), std::string::npos);
    EXPECT_NE(text.find("\"lang\":\"en\""), std::string::npos);
    // Accelerometer, location, vibration (a phone model) and audio.
    EXPECT_NE(text.find("\"sensors\":166,"), std::string::npos) << text;

    struct Case
    {
        const char* cachedOs;
        bool cachedDebug;
        uint32_t persisted; // 0: the event's own hash
        bool collects;
    } cases[] = {
        {"iOS 11.2", false, 1, false}, // nothing differs from the cache
        {"iOS 10", false, 0, false},   // differs, but the hash equals the persisted one
        {"iOS 10", false, 1, true},
        {"iOS 11.2", true, 1, true},   // a flag differs
    };
    for (const Case& c : cases)
    {
        DeviceInfoEvent fresh;
        DeviceInfoCache cache;
        cache.osVersion = c.cachedOs;
        cache.appVersion = fresh.app_ver;
        cache.engineVersion = fresh.engineVersion;
        cache.debugBuild = c.cachedDebug;
        uint32_t persisted = c.persisted == 0 ? fresh.device_info_hash : c.persisted;
        uint32_t result = CheckDeviceInfoChanged(cache, fresh, persisted);
        EXPECT_EQ(result, c.collects ? fresh.device_info_hash : persisted) << c.cachedOs;
        EXPECT_EQ(fresh.make.empty(), !c.collects);
        EXPECT_EQ(std::string(cache.osVersion.c_str()), "iOS 11.2");
        EXPECT_FALSE(cache.debugBuild);
    }
}

TEST_F(ConnectEventsTest, GraphicsVersionLosesTheDriverStringAfterItsSecondCharacter)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    core::string savedVersion = caps.driverVersionString;
    core::string savedDriver = caps.driverLibraryString;
    struct Case
    {
        const char* version;
        const char* driver;
        const char* result;
    } cases[] = {
        {"OpenGL ES 3.2 Mesa 22", "Mesa 22", "OpenGL ES 3.2"},
        {"Mesa 22 build", "Mesa 22", "Mesa 22 build"},
        {"xMesa 22", "Mesa 22", "xMesa 22"},
        {"ab", "", "ab"},
        {"v1 drv v2", "drv", "v1 v2"},
    };
    for (const Case& c : cases)
    {
        caps.driverVersionString = c.version;
        caps.driverLibraryString = c.driver;
        DeviceInfoEvent info;
        info.CollectDetails();
        EXPECT_EQ(std::string(info.gfx_ver.c_str()), c.result) << c.version;
        EXPECT_EQ(std::string(info.gfx_driver.c_str()), c.driver);
    }
    caps.driverVersionString = savedVersion;
    caps.driverLibraryString = savedDriver;
}

TEST_F(ConnectEventsTest, XRDeviceInfoWithAndWithoutAVRDevice)
{
    XRDeviceInfoEvent none;
    EXPECT_EQ(Json(none), "{\"type\":\"analytics.xrDeviceInfo.v1\",\"msg\":{\"ts\":0}}");
    struct Device
    {
        static bool Yes() { return true; }
        static void Name(core::string& out) { out = "Box"; }
        static void Fill(XRDeviceValues& v)
        {
            v.refreshRate = 60.0f;
            v.playAreaDimension = Vector3f(1.0f, 0.0f, 2.0f);
            v.trackedAreaGeometry.push_back(Vector3f(0.5f, 0.0f, -0.5f));
            v.aspectRatio = 0.0f;
        }
    };
    ConnectVRHooks hooks;
    hooks.deviceExists = &Device::Yes;
    hooks.deviceActive = &Device::Yes;
    hooks.deviceName = &Device::Name;
    hooks.fillXRValues = &Device::Fill;
    SetConnectVRHooks(hooks);
    XRDeviceInfoEvent xr;
    EXPECT_EQ(Json(xr), "{\"type\":\"analytics.xrDeviceInfo.v1\",\"msg\":{\"ts\":0,\"xr_device_name\":\"Box\","
                        "\"vr_refresh_rate\":60.0,\"vr_play_area_dimension\":{\"x\":1.0,\"y\":0.0,\"z\":2.0},"
                        "\"vr_tracked_area_geometry\":[{\"x\":0.5,\"y\":0.0,\"z\":-0.5}],\"vr_aspectratio\":0.0}}");
    DeviceInfoEvent info;
    EXPECT_EQ(std::string(info.vr_device_name.c_str()), "Box");
}

TEST_F(ConnectEventsTest, StartUpEventsOfAFirstInstallAnUnchangedRunAndAnEngineUpdate)
{
    // No persistent data folder: the values live in the preferences string.
    folders.documents.clear();
    TestClient& first = NewClient();
    first.Start(7, ConfigValue());
    ASSERT_EQ(first.GetState(), kClientRunning);
    EXPECT_EQ(first.Types(), (std::vector<std::string>{"analytics.appStart.v1", "analytics.appInstall.v1",
                                                       "analytics.deviceInfo.v1"}));
    EXPECT_NE(first.Pending(1).find("\"quarn_ver\":\"" + std::string(GetEngineVersion()) + "\""), std::string::npos);
    EXPECT_NE(first.Pending(2).find("\"make\":\"iPhonePlayer\""), std::string::npos);
    PersistentValues& values = first.GetPersistentValues();
    EXPECT_TRUE(values.appInstalled);
    EXPECT_EQ(std::string(values.engineVersion.c_str()), GetEngineVersion());
    EXPECT_NE(values.appInfoHash, 0u);
    core::string saved = values.ToJson();
    EXPECT_EQ(connecttest::Prefs()[kPrefsAnalyticsValues], saved.c_str());

    // A later run with the same device: appStart only.
    TestClient& second = NewClient();
    second.GetPersistentValues().FromJson(saved);
    second.Start(8, ConfigValue());
    EXPECT_EQ(second.Types(), (std::vector<std::string>{"analytics.appStart.v1"}));

    // A run after an engine update: appUpdate with only "quarn_ver", then deviceInfo.
    TestClient& third = NewClient();
    third.GetPersistentValues().FromJson(saved);
    third.GetPersistentValues().engineVersion = "0.0.old";
    third.GetPersistentValues().appInfoHash = 1;
    third.Start(9, ConfigValue());
    ASSERT_EQ(third.Types(), (std::vector<std::string>{"analytics.appStart.v1", "analytics.appUpdate.v1",
                                                       "analytics.deviceInfo.v1"}));
    EXPECT_NE(third.Pending(1).find("\"quarn_ver\""), std::string::npos);
    EXPECT_EQ(third.Pending(1).find("\"app_ver\""), std::string::npos);
    EXPECT_EQ(std::string(third.GetPersistentValues().engineVersion.c_str()), GetEngineVersion());
    // Protocol version 0 makes events flat.
    TestClient& flat = NewClient();
    ConfigValue config;
    config.protocol_version = 0;
    flat.Start(10, config);
    EXPECT_EQ(flat.Pending(0).rfind("{\"type\":\"appStart\",\"ts\":", 0), 0u) << flat.Pending(0);
}

TEST_F(ConnectEventsTest, AppRunningTimerFollowsTheConfiguredIntervals)
{
    struct Case
    {
        std::vector<int32_t> intervals;
        std::vector<uint32_t> expected; // seconds after the first eligible frame
    } cases[] = {
        {{60, 300}, {60, 360, 660, 960}},
        {{60, 120, 120, 300, 600, 900}, {60, 180, 300, 600, 1200, 2100, 3000, 3900}},
        {{}, {3600, 7200}},
    };
    for (const Case& c : cases)
    {
        TestClient& timer = NewClient();
        ConfigValue config;
        config.app_running_timeout_in_sec.clear();
        for (int32_t v : c.intervals)
            config.app_running_timeout_in_sec.push_back(v);
        timer.Start(3, config);
        // Not enabled yet: nothing happens.
        timer.StepAppRunningTimer(1000);
        timer.StepAppRunningTimer(5000);
        EXPECT_EQ(timer.appRunning, 0);
        timer.SetAppRunningEnabled(true);
        const uint32_t base = 100;
        timer.StepAppRunningTimer(base);
        std::vector<uint32_t> fired;
        const uint32_t end = c.expected.back();
        for (uint32_t t = base + 1; t <= base + end; ++t)
        {
            int before = timer.appRunning;
            timer.StepAppRunningTimer(t);
            if (timer.appRunning != before)
                fired.push_back(t - base);
        }
        EXPECT_EQ(fired, c.expected);
    }
    // A pause sends appRunning whatever the timer says.
    TestClient& paused = NewClient();
    paused.Start(4, ConfigValue());
    paused.ChangeState(kClientPaused);
    EXPECT_EQ(paused.appRunning, 1);
    EXPECT_EQ(paused.GetState(), kClientPaused);
    paused.SetAppRunningEnabled(true);
    paused.StepAppRunningTimer(10);
    paused.StepAppRunningTimer(100000);
    EXPECT_EQ(paused.appRunning, 1);
}

TEST_F(ConnectEventsTest, AdvertisingIdentifierAnswerSendsTheAdvertisingForm)
{
    struct Ads
    {
        static void Fetch(core::string& id, bool& tracking)
        {
            id = "AAAA-BBBB";
            tracking = true;
        }
    };
    AdvertisingPlatformHooks hooks;
    hooks.fetchAdvertisingIdentifier = &Ads::Fetch;
    SetAdvertisingPlatformHooks(hooks);
    TestClient& off = NewClient();
    off.Start(5, ConfigValue());
    for (const std::string& t : off.Types())
        EXPECT_EQ(t.find("deviceInfo") == std::string::npos || off.Pending(2).find("adsid") == std::string::npos, true);
    EXPECT_EQ(off.GetPendingCount(), 3u) << "without the ads settings nothing is asked";
    settings->m_QuarnAdsSettings.m_Enabled = true;
    TestClient& on = NewClient();
    on.Start(6, ConfigValue());
    ASSERT_EQ(on.GetPendingCount(), 4u);
    EXPECT_NE(on.Pending(0).find("\"adsid\":\"AAAA-BBBB\",\"ads_tracking\":true}"), std::string::npos) << on.Pending(0);
    // An error text or an empty id sends nothing.
    on.OnAdsIdReceived(core::string("X"), true, core::string("failed"));
    on.OnAdsIdReceived(core::string(), true, core::string());
    EXPECT_EQ(on.GetPendingCount(), 4u);
}

TEST_F(ConnectEventsTest, VRDeviceHooksFollowTheClient)
{
    struct Device
    {
        static bool Yes() { return true; }
        static int& Count()
        {
            static int count = 0;
            return count;
        }
        static void RegisterRatio(VRAspectRatioCallback) { ++Count(); }
        static void UnregisterRatio(VRAspectRatioCallback) { --Count(); }
        static void RegisterControllers(VRControllersCallback) { ++Count(); }
        static void UnregisterControllers(VRControllersCallback) { --Count(); }
    };
    ConnectVRHooks hooks;
    hooks.deviceExists = &Device::Yes;
    hooks.supportsControllers = &Device::Yes;
    hooks.registerAspectRatioChanged = &Device::RegisterRatio;
    hooks.unregisterAspectRatioChanged = &Device::UnregisterRatio;
    hooks.registerControllersChanged = &Device::RegisterControllers;
    hooks.unregisterControllersChanged = &Device::UnregisterControllers;
    SetConnectVRHooks(hooks);
    TestClient& vr = NewClient();
    vr.SetConnectSettingsExist(true);
    ASSERT_TRUE(vr.InitializeFromSettings());
    EXPECT_EQ(Device::Count(), 2);
    vr.UnregisterVRDeviceCallbacks();
    EXPECT_EQ(Device::Count(), 0);
}

TEST_F(ConnectEventsTest, VRDeviceHooksAreRemovedEvenWhenTheDeviceIsGone)
{
    // The VR side keeps registrations for devices made later; a client that stops while no
    // device exists must still take them back.
    struct Kept
    {
        static int& Count()
        {
            static int count = 0;
            return count;
        }
        static void Unregister(VRAspectRatioCallback) { ++Count(); }
        static void UnregisterControllers(VRControllersCallback) { ++Count(); }
    };
    Kept::Count() = 0;
    ConnectVRHooks hooks;
    hooks.unregisterAspectRatioChanged = &Kept::Unregister;
    hooks.unregisterControllersChanged = &Kept::UnregisterControllers;
    SetConnectVRHooks(hooks);
    TestClient& client = NewClient();
    client.UnregisterVRDeviceCallbacks();
    EXPECT_EQ(Kept::Count(), 2);
}

TEST(ConnectEvents, LocalTimeOffsetIsUtcMinusLocal)
{
    const char* saved = getenv("TZ");
    std::string keep = saved != nullptr ? saved : "";
    struct Case
    {
        const char* zone;
        int32_t offset;
    } cases[] = {{"UTC", 0}, {"Asia/Shanghai", -28800000}, {"America/Bogota", 18000000}};
    for (const Case& c : cases)
    {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(GetLocalTimeOffset(), c.offset) << c.zone;
    }
    if (saved != nullptr)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
} // namespace connecteventstests
