#include "engine/connect/ConnectPlatform.h"

#include <cstdlib>
#include <ctime>
#include <sys/time.h>
#include "engine/core/utility/StringUtils.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"

namespace QuarnEngine { namespace Connect {
namespace connectplatform_detail {
ConnectWallClockFunction g_Wall = nullptr;
ConnectMonotonicClockFunction g_Monotonic = nullptr;
ConnectVRHooks g_VR;
} // namespace connectplatform_detail

uint64_t GetWallClockMilliseconds()
{
    if (connectplatform_detail::g_Wall != nullptr)
        return connectplatform_detail::g_Wall();
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0)
        return 0;
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec) / 1000u;
}

uint64_t GetMonotonicNanoseconds()
{
    if (connectplatform_detail::g_Monotonic != nullptr)
        return connectplatform_detail::g_Monotonic();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

void SetConnectClocks(ConnectWallClockFunction wall, ConnectMonotonicClockFunction monotonic)
{
    connectplatform_detail::g_Wall = wall;
    connectplatform_detail::g_Monotonic = monotonic;
}

core::string PrefsGetString(const char* key, const char* defaultValue)
{
    const PlayerPrefsStoreHooks& store = GetPlayerPrefsStoreHooks();
    core::string value;
    if (store.getString != nullptr && store.getString(key, value))
        return value;
    return core::string(defaultValue);
}

void PrefsSetString(const char* key, const core::string& value)
{
    const PlayerPrefsStoreHooks& store = GetPlayerPrefsStoreHooks();
    if (store.setString != nullptr)
        store.setString(key, value.c_str());
}

uint64_t PrefsGetUInt64(const char* key)
{
    core::string text = PrefsGetString(key, "0");
    return strtoull(text.c_str(), nullptr, 10);
}

void PrefsSetUInt64(const char* key, uint64_t value)
{
    PrefsSetString(key, Format("%llu", static_cast<unsigned long long>(value)));
}

void PrefsSave()
{
    const PlayerPrefsStoreHooks& store = GetPlayerPrefsStoreHooks();
    if (store.sync != nullptr)
        store.sync();
}

void SetConnectVRHooks(const ConnectVRHooks& hooks)
{
    connectplatform_detail::g_VR = hooks;
}

const ConnectVRHooks& GetConnectVRHooks()
{
    return connectplatform_detail::g_VR;
}

bool VRDeviceExists()
{
    const ConnectVRHooks& vr = connectplatform_detail::g_VR;
    return vr.deviceExists != nullptr && vr.deviceExists();
}
}} // namespace QuarnEngine::Connect
