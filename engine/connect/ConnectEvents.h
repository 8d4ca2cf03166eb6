#pragma once
// The standard events the connect client reports about the application's life cycle and the
// device: their members and JSON forms, the device-information hash and its change check.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/web/CloudServiceEvent.h"

class JSONWriteTransfer;

namespace QuarnEngine { namespace Connect {
typedef QuarnEngine::CloudWebService::CloudServiceEvent CloudServiceEvent;

class AppStartEvent : public CloudServiceEvent
{
public:
    AppStartEvent() : CloudServiceEvent("appStart", 1) {}
};

class AppStopEvent : public CloudServiceEvent
{
public:
    AppStopEvent() : CloudServiceEvent("appStop", 1) {}
};

class AppInstallEvent : public CloudServiceEvent
{
public:
    AppInstallEvent() : CloudServiceEvent("appInstall", 1) {}
    AppInstallEvent(const char* name) : CloudServiceEvent(name, 1) {}
    void Transfer(JSONWriteTransfer& writer) override;

    core::string quarn_ver;
    core::string app_ver;
};

class AppUpdateEvent : public AppInstallEvent
{
public:
    AppUpdateEvent() : AppInstallEvent("appUpdate") {}
};

class AppRunningEvent : public CloudServiceEvent
{
public:
    AppRunningEvent(uint32_t duration, uint32_t focus, uint32_t play, uint32_t user);
    void Transfer(JSONWriteTransfer& writer) override;

    uint32_t duration;
    uint32_t focus_duration;
    uint32_t play_duration;
    uint32_t user_duration;
    int32_t local_time_offset;
};

class DeviceInfoEvent : public CloudServiceEvent
{
public:
    // The full form: collects the hash inputs and computes the hash.
    DeviceInfoEvent();
    // The advertising form (hash 0).
    DeviceInfoEvent(const core::string& advertisingId, bool trackingEnabled);
    void Transfer(JSONWriteTransfer& writer) override;
    // Members 10 to 42 and the two lists.
    void CollectDetails();
    uint32_t ComputeHash() const;

    core::string adsid;
    bool ads_tracking = false;

    core::string os_ver;
    core::string app_ver;
    bool rooted_jailbroken = false;
    bool debug_build = false;
    core::string vr_device_name;
    core::string vr_device_model;
    dynamic_array<core::string> vr_devices;
    dynamic_array<core::string> build_tags;
    uint32_t device_info_hash = 0;
    core::string make;
    core::string model;
    core::string device_name;
    core::string cpu;
    uint32_t cpu_count = 0;
    uint32_t cpu_freq = 0;
    uint32_t ram = 0;
    uint32_t vram = 0;
    core::string screen;
    uint32_t dpi = 0;
    core::string lang;
    uint32_t sensors = 0;
    uint32_t build_flags = 0; // "flags"
    core::string app_name;
    core::string app_install_mode;
    core::string app_install_store;
    core::string app_build_ver;
    core::string license_type;
    int32_t gfx_device_id = 0;
    int32_t gfx_device_vendor_id = 0;
    core::string gfx_name;
    core::string gfx_vendor;
    core::string gfx_ver;
    core::string gfx_driver;
    uint32_t gfx_shader = 0;
    uint32_t gfx_api = 0;
    uint32_t gfx_tex = 0;
    uint32_t gfx_rt = 0;
    uint32_t gfx_flags = 0;
    int32_t max_texture_size = 0;
    uint32_t copy_texture_support = 0;
    int32_t max_cubemap_size = 0;
    int32_t render_target_count = 0;
    // Not written: enters the hash and the change check.
    core::string engineVersion;
};

class XRDeviceInfoEvent : public CloudServiceEvent
{
public:
    XRDeviceInfoEvent();
    void Transfer(JSONWriteTransfer& writer) override;

    core::string xr_device_name;
    core::string xr_device_model;
    float vr_refresh_rate = 0.0f;
    float playArea[3] = {0, 0, 0};
    float trackedArea[3] = {0, 0, 0};
    dynamic_array<float> playGeometry;    // x, y, z triples
    dynamic_array<float> trackedGeometry; // x, y, z triples
    float vr_render_scale = 0.0f;
    float vr_aspectratio = -1.0f;
    float vr_field_of_view = 0.0f;
};

class DeviceStatusEvent : public CloudServiceEvent
{
public:
    DeviceStatusEvent();
    ~DeviceStatusEvent() override;
    DeviceStatusEvent(const DeviceStatusEvent&) = delete;
    DeviceStatusEvent& operator=(const DeviceStatusEvent&) = delete;
    void AddActiveControllers(const dynamic_array<core::string>& names);
    void AddAspectRatio(float ratio);
    void Transfer(JSONWriteTransfer& writer) override;

private:
    // The stored object, built with a writer of its own.
    JSONWriteTransfer* m_Object;
};

struct DeviceInfoCache
{
    core::string osVersion;
    core::string appVersion;
    core::string engineVersion;
    bool rootedJailbroken = false;
    bool debugBuild = false;
};

// Returns the hash to persist: the persisted one when nothing changed, else the event's (after
// collecting its details).
uint32_t CheckDeviceInfoChanged(DeviceInfoCache& cache, DeviceInfoEvent& event, uint32_t persistedHash);

// Milliseconds between UTC and local time (east of UTC negative).
int32_t GetLocalTimeOffset();
// "Version" of the application: the bundle's short version, else its bundle version.
core::string GetApplicationVersion();

// The platform name this system reports.
extern const char* const kConnectPlatformName;
const uint32_t kConnectPlatformId = 8;
}} // namespace QuarnEngine::Connect
