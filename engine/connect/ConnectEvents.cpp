#include "engine/connect/ConnectEvents.h"

#include <cstring>
#include <ctime>
#include <sys/utsname.h>
#include "engine/connect/ConnectPlatform.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/Version.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "platform/pal/DeviceFacts.h"

namespace QuarnEngine { namespace Connect {
const char* const kConnectPlatformName = "iPhonePlayer";

namespace connectevents_detail {
core::string FromOptional(const std::optional<std::string>& text)
{
    return text ? core::string(text->c_str(), text->size(), kMemQuarnConnect) : core::string();
}

void WriteIfNotEmpty(JSONWriteTransfer& writer, core::string& value, const char* name)
{
    if (!value.empty())
        writer.Transfer(value, name);
}

void WriteListIfNotEmpty(JSONWriteTransfer& writer, dynamic_array<core::string>& list, const char* name)
{
    if (!list.empty())
        writer.TransferArray(list, name);
}

// A vector3 object under `name`.
struct Vector3Member
{
    float x, y, z;
    template <class T>
    void Transfer(T& writer)
    {
        writer.Transfer(x, "x");
        writer.Transfer(y, "y");
        writer.Transfer(z, "z");
    }
};

void WriteVector3(JSONWriteTransfer& writer, const float* v, const char* name)
{
    Vector3Member member{v[0], v[1], v[2]};
    writer.Transfer(member, name);
}

void WriteVector3List(JSONWriteTransfer& writer, const dynamic_array<float>& triples, const char* name)
{
    dynamic_array<Vector3Member> list(kMemTempAlloc);
    for (size_t i = 0; i + 2 < triples.size(); i += 3)
        list.push_back(Vector3Member{triples[i], triples[i + 1], triples[i + 2]});
    writer.TransferArray(list, name);
}

void VRNameAndModel(core::string& name, core::string& model)
{
    const ConnectVRHooks& vr = GetConnectVRHooks();
    if (!VRDeviceExists() || vr.deviceActive == nullptr || !vr.deviceActive())
        return;
    if (vr.deviceName != nullptr)
        vr.deviceName(name);
    if (vr.deviceModel != nullptr)
        vr.deviceModel(model);
}

const char* InstallModeName(int32_t mode)
{
    static const char* const kNames[5] = {"store", "dev_release", "adhoc", "enterprise", "editor"};
    return mode >= 1 && mode <= 5 ? kNames[mode - 1] : "";
}

// "gfx_ver" without the driver string (and the one character before it) when the driver
// string occurs at position 2 or later.
core::string StripDriver(const core::string& version, const core::string& driver)
{
    if (driver.empty())
        return version;
    const char* found = strstr(version.c_str(), driver.c_str());
    if (found == nullptr)
        return version;
    size_t position = size_t(found - version.c_str());
    if (position < 2)
        return version;
    core::string out(version.c_str(), position - 1, kMemQuarnConnect);
    out.append(found + driver.size());
    return out;
}
} // namespace connectevents_detail

void AppInstallEvent::Transfer(JSONWriteTransfer& writer)
{
    CloudServiceEvent::Transfer(writer);
    connectevents_detail::WriteIfNotEmpty(writer, quarn_ver, "quarn_ver");
    connectevents_detail::WriteIfNotEmpty(writer, app_ver, "app_ver");
}

AppRunningEvent::AppRunningEvent(uint32_t d, uint32_t focus, uint32_t play, uint32_t user)
    : CloudServiceEvent("appRunning", 0), duration(d), focus_duration(focus), play_duration(play),
      user_duration(user), local_time_offset(GetLocalTimeOffset())
{
}

void AppRunningEvent::Transfer(JSONWriteTransfer& writer)
{
    CloudServiceEvent::Transfer(writer);
    writer.Transfer(duration, "duration");
    if (focus_duration != 0)
        writer.Transfer(focus_duration, "focus_duration");
    if (play_duration != 0)
        writer.Transfer(play_duration, "play_duration");
    if (user_duration != 0)
        writer.Transfer(user_duration, "user_duration");
    writer.Transfer(local_time_offset, "local_time_offset");
}

DeviceInfoEvent::DeviceInfoEvent() : CloudServiceEvent("deviceInfo", 2), vr_devices(kMemQuarnConnect), build_tags(kMemQuarnConnect)
{
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    core::string systemName = connectevents_detail::FromOptional(facts.SystemName());
    core::string systemVersion = connectevents_detail::FromOptional(facts.SystemVersion());
    os_ver = Format("%s %s", systemName.c_str(), systemVersion.c_str());
    app_ver = GetApplicationVersion();
    rooted_jailbroken = GetApplicationInfo().sandboxType == 3;
    BuildSettings* build = GetBuildSettingsPtr();
    debug_build = build != nullptr && build->isDebugBuild;
    connectevents_detail::VRNameAndModel(vr_device_name, vr_device_model);
    engineVersion = GetEngineVersion();
    device_info_hash = ComputeHash();
}

DeviceInfoEvent::DeviceInfoEvent(const core::string& advertisingId, bool trackingEnabled)
    : CloudServiceEvent("deviceInfo", 2), adsid(advertisingId), ads_tracking(trackingEnabled),
      vr_devices(kMemQuarnConnect), build_tags(kMemQuarnConnect)
{
}

uint32_t DeviceInfoEvent::ComputeHash() const
{
    core::string text = Format("%s%s%s%d%d%s%s", os_ver.c_str(), app_ver.c_str(), engineVersion.c_str(),
                               rooted_jailbroken ? 1 : 0, debug_build ? 1 : 0, vr_device_name.c_str(),
                               vr_device_model.c_str());
    return ComputeXXHash32(text.c_str(), text.size(), kXXHashStringSeed);
}

void DeviceInfoEvent::CollectDetails()
{
    namespace d = connectevents_detail;
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    BuildSettings* build = GetBuildSettingsPtr();
    if (build != nullptr)
    {
        vr_devices = build->enabledVRDevices;
        build_tags = build->buildTags;
        app_build_ver = build->m_Version;
    }
    make = kConnectPlatformName;
    std::string machine = facts.ModelIdentifier();
    model = core::string(machine.c_str(), machine.size(), kMemQuarnConnect);
    device_name = d::FromOptional(facts.DeviceName());
    struct utsname names;
    cpu = uname(&names) == 0 && names.machine[0] != 0 ? core::string(names.machine) : core::string("UNKNOWN");
    cpu_count = uint32_t(facts.ProcessorCount());
    cpu_freq = 0;
    ram = uint32_t(facts.PhysicalMemory() / (1024u * 1024u));
    vram = 0;
    uint32_t width = 0, height = 0;
    dpi = 0;
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        width = uint32_t(screen->GetWidth());
        height = uint32_t(screen->GetHeight());
        dpi = uint32_t(screen->GetDPI());
    }
    screen = Format("%u x %u", width, height);
    std::vector<std::string> languages = facts.PreferredLanguages();
    lang = languages.empty() ? core::string() : core::string(languages[0].c_str(), languages[0].size() < 2 ? languages[0].size() : 2, kMemQuarnConnect);
    // Accelerometer, location and audio are always there; vibration comes with a phone.
    sensors = (1u << 1) | (1u << 2) | (1u << 7);
    if (strncmp(model.c_str(), "iPhone", 6) == 0)
        sensors |= 1u << 5;
    // The licence flags are not part of this system's build settings: read as unset.
    build_flags = (1u << 6) | (1u << 11) | (1u << 30) | (1u << 31);
    if (build != nullptr)
        build_flags |= (1u << 0) | (1u << 3);
    license_type = "personal";
    const ApplicationInfo& app = GetApplicationInfo();
    app_name = app.identifier;
    app_install_mode = d::InstallModeName(app.installMode);
    app_install_store = app.installMode == 1 ? "Apple Store" : "";
    GraphicsCaps& caps = GetGraphicsCaps();
    gfx_device_id = 0;
    gfx_device_vendor_id = 0;
    gfx_name = caps.rendererString;
    gfx_vendor = caps.vendorString;
    gfx_driver = caps.driverLibraryString;
    gfx_ver = d::StripDriver(caps.driverVersionString, gfx_driver);
    gfx_shader = 0;
    gfx_api = IsGfxDevice() ? uint32_t(GetGfxDevice()->GetRenderer()) : 0u;
    gfx_tex = 1u;
    gfx_rt = 1u;
    gfx_flags = 1u | (1u << 14);
    if (caps.npotRenderTextureSupport == 2)
        gfx_flags |= 1u << 1;
    if (caps.usesReverseZ)
        gfx_flags |= 1u << 20;
    if (GetGfxThreadingMode() == GfxThreadingMode(1))
        gfx_flags |= 1u << 15;
    max_texture_size = caps.maxTextureSize;
    copy_texture_support = 0;
    max_cubemap_size = caps.maxCubeMapSize;
    render_target_count = caps.maxMRTs;
}

void DeviceInfoEvent::Transfer(JSONWriteTransfer& writer)
{
    namespace d = connectevents_detail;
    CloudServiceEvent::Transfer(writer);
    if (!adsid.empty())
    {
        writer.Transfer(adsid, "adsid");
        writer.Transfer(ads_tracking, "ads_tracking");
        return;
    }
    writer.Transfer(os_ver, "os_ver");
    writer.Transfer(app_ver, "app_ver");
    writer.Transfer(rooted_jailbroken, "rooted_jailbroken");
    writer.Transfer(debug_build, "debug_build");
    d::WriteIfNotEmpty(writer, vr_device_name, "vr_device_name");
    d::WriteIfNotEmpty(writer, vr_device_model, "vr_device_model");
    d::WriteListIfNotEmpty(writer, vr_devices, "vr_devices");
    d::WriteListIfNotEmpty(writer, build_tags, "build_tags");
    writer.Transfer(device_info_hash, "device_info_hash");
    writer.Transfer(make, "make");
    writer.Transfer(model, "model");
    writer.Transfer(device_name, "device_name");
    writer.Transfer(cpu, "cpu");
    writer.Transfer(cpu_count, "cpu_count");
    writer.Transfer(cpu_freq, "cpu_freq");
    writer.Transfer(ram, "ram");
    writer.Transfer(vram, "vram");
    writer.Transfer(screen, "screen");
    writer.Transfer(dpi, "dpi");
    writer.Transfer(lang, "lang");
    writer.Transfer(sensors, "sensors");
    writer.Transfer(build_flags, "flags");
    writer.Transfer(app_name, "app_name");
    writer.Transfer(app_install_mode, "app_install_mode");
    writer.Transfer(app_install_store, "app_install_store");
    writer.Transfer(app_build_ver, "app_build_ver");
    writer.Transfer(license_type, "license_type");
    writer.Transfer(gfx_device_id, "gfx_device_id");
    writer.Transfer(gfx_device_vendor_id, "gfx_device_vendor_id");
    writer.Transfer(gfx_name, "gfx_name");
    writer.Transfer(gfx_vendor, "gfx_vendor");
    writer.Transfer(gfx_ver, "gfx_ver");
    writer.Transfer(gfx_driver, "gfx_driver");
    writer.Transfer(gfx_shader, "gfx_shader");
    writer.Transfer(gfx_api, "gfx_api");
    writer.Transfer(gfx_tex, "gfx_tex");
    writer.Transfer(gfx_rt, "gfx_rt");
    writer.Transfer(gfx_flags, "gfx_flags");
    writer.Transfer(max_texture_size, "max_texture_size");
    writer.Transfer(copy_texture_support, "copy_texture_support");
    writer.Transfer(max_cubemap_size, "max_cubemap_size");
    writer.Transfer(render_target_count, "render_target_count");
}

XRDeviceInfoEvent::XRDeviceInfoEvent()
    : CloudServiceEvent("xrDeviceInfo", 2), playGeometry(kMemQuarnConnect), trackedGeometry(kMemQuarnConnect)
{
    if (!VRDeviceExists())
        return;
    connectevents_detail::VRNameAndModel(xr_device_name, xr_device_model);
    const ConnectVRHooks& vr = GetConnectVRHooks();
    if (vr.fillXRValues == nullptr)
        return;
    XRDeviceValues values;
    vr.fillXRValues(values);
    bool active = vr.deviceActive != nullptr && vr.deviceActive();
    vr_refresh_rate = active ? values.refreshRate : 0.0f;
    const Vector3f* areas[2] = {&values.playAreaDimension, &values.trackedAreaDimension};
    float* targets[2] = {playArea, trackedArea};
    for (int i = 0; i < 2; ++i)
    {
        targets[i][0] = areas[i]->x;
        targets[i][1] = areas[i]->y;
        targets[i][2] = areas[i]->z;
    }
    for (const Vector3f& p : values.playAreaGeometry)
    {
        playGeometry.push_back(p.x);
        playGeometry.push_back(p.y);
        playGeometry.push_back(p.z);
    }
    for (const Vector3f& p : values.trackedAreaGeometry)
    {
        trackedGeometry.push_back(p.x);
        trackedGeometry.push_back(p.y);
        trackedGeometry.push_back(p.z);
    }
    vr_render_scale = values.renderScale;
    vr_aspectratio = values.aspectRatio;
    vr_field_of_view = values.fieldOfView;
}

void XRDeviceInfoEvent::Transfer(JSONWriteTransfer& writer)
{
    namespace d = connectevents_detail;
    CloudServiceEvent::Transfer(writer);
    d::WriteIfNotEmpty(writer, xr_device_name, "xr_device_name");
    d::WriteIfNotEmpty(writer, xr_device_model, "xr_device_model");
    if (vr_refresh_rate != 0.0f)
        writer.Transfer(vr_refresh_rate, "vr_refresh_rate");
    if (playArea[0] != 0.0f || playArea[1] != 0.0f || playArea[2] != 0.0f)
        d::WriteVector3(writer, playArea, "vr_play_area_dimension");
    if (trackedArea[0] != 0.0f || trackedArea[1] != 0.0f || trackedArea[2] != 0.0f)
        d::WriteVector3(writer, trackedArea, "vr_tracked_area_dimension");
    if (!playGeometry.empty())
        d::WriteVector3List(writer, playGeometry, "vr_play_area_geometry");
    if (!trackedGeometry.empty())
        d::WriteVector3List(writer, trackedGeometry, "vr_tracked_area_geometry");
    if (vr_render_scale != 0.0f)
        writer.Transfer(vr_render_scale, "vr_render_scale");
    if (vr_aspectratio >= 0.0f)
        writer.Transfer(vr_aspectratio, "vr_aspectratio");
    if (vr_field_of_view != 0.0f)
        writer.Transfer(vr_field_of_view, "vr_field_of_view");
}

DeviceStatusEvent::DeviceStatusEvent()
    : CloudServiceEvent("deviceStatus", 0), m_Object(QUARN_NEW(JSONWriteTransfer, kMemQuarnConnect)())
{
}

DeviceStatusEvent::~DeviceStatusEvent()
{
    QUARN_DELETE(m_Object, kMemQuarnConnect);
}

void DeviceStatusEvent::AddActiveControllers(const dynamic_array<core::string>& names)
{
    dynamic_array<core::string> copy(names);
    m_Object->TransferArray(copy, "vr_active_controllers");
}

void DeviceStatusEvent::AddAspectRatio(float ratio)
{
    m_Object->Transfer(ratio, "vr_aspect_ratio");
}

void DeviceStatusEvent::Transfer(JSONWriteTransfer& writer)
{
    JSONValue* node = writer.GetCurrentNode();
    if (node != nullptr)
        CopyJSONValue(*node, m_Object->GetDocument(), writer.GetAllocator());
    CloudServiceEvent::Transfer(writer);
}

uint32_t CheckDeviceInfoChanged(DeviceInfoCache& cache, DeviceInfoEvent& event, uint32_t persistedHash)
{
    bool stringsDiffer = !(cache.osVersion == event.os_ver) || !(cache.appVersion == event.app_ver) ||
                         !(cache.engineVersion == event.engineVersion);
    cache.osVersion = event.os_ver;
    cache.appVersion = event.app_ver;
    cache.engineVersion = event.engineVersion;
    bool previousRooted = cache.rootedJailbroken;
    bool previousDebug = cache.debugBuild;
    cache.rootedJailbroken = event.rooted_jailbroken;
    cache.debugBuild = event.debug_build;
    bool flagsSame = previousRooted == event.rooted_jailbroken && previousDebug == event.debug_build;
    if ((!stringsDiffer && flagsSame) || event.device_info_hash == persistedHash)
        return persistedHash;
    event.CollectDetails();
    return event.device_info_hash;
}

int32_t GetLocalTimeOffset()
{
    time_t now = time(nullptr);
    struct tm utc;
    struct tm local;
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    // mktime reads both as local time; the daylight flag is the local one for both.
    utc.tm_isdst = local.tm_isdst;
    double seconds = difftime(mktime(&utc), mktime(&local));
    return int32_t(seconds * 1000.0);
}

core::string GetApplicationVersion()
{
    return GetApplicationInfo().version;
}
}} // namespace QuarnEngine::Connect
