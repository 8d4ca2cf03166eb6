#pragma once
// What the connected services read from the rest of the system through seams: the wall clock
// and the monotonic clock (tests advance them), the player preferences (the engine's store
// hooks), and the VR device (a null service until the VR module fills it).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector3f.h"

namespace QuarnEngine { namespace Connect {
typedef uint64_t (*ConnectWallClockFunction)();
typedef uint64_t (*ConnectMonotonicClockFunction)();

// Milliseconds since 1970 (gettimeofday seconds * 1000 + microseconds / 1000; 0 on failure).
uint64_t GetWallClockMilliseconds();
// Nanoseconds of the monotonic clock.
uint64_t GetMonotonicNanoseconds();
// Null restores the real clock.
void SetConnectClocks(ConnectWallClockFunction wall, ConnectMonotonicClockFunction monotonic);

// Player preferences through the engine's store hooks (absent store: defaults, writes dropped).
core::string PrefsGetString(const char* key, const char* defaultValue = "");
void PrefsSetString(const char* key, const core::string& value);
// Numbers are kept as unsigned decimal text; a missing or unparsable key reads as 0.
uint64_t PrefsGetUInt64(const char* key);
void PrefsSetUInt64(const char* key, uint64_t value);
void PrefsSave();

// What the connect client asks of the VR device. Every member null (the default) means there
// is no VR device.
typedef void (*VRAspectRatioCallback)(float ratio);
typedef void (*VRControllersCallback)(const dynamic_array<core::string>& names);

struct XRDeviceValues
{
    core::string name;
    core::string model;
    float refreshRate = 0.0f;
    Vector3f playAreaDimension = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f trackedAreaDimension = Vector3f(0.0f, 0.0f, 0.0f);
    dynamic_array<Vector3f> playAreaGeometry;
    dynamic_array<Vector3f> trackedAreaGeometry;
    float renderScale = 0.0f;
    float aspectRatio = -1.0f;
    float fieldOfView = 0.0f;
};

struct ConnectVRHooks
{
    bool (*deviceExists)() = nullptr;
    bool (*deviceActive)() = nullptr;
    bool (*supportsControllers)() = nullptr;
    void (*deviceName)(core::string& out) = nullptr;
    void (*deviceModel)(core::string& out) = nullptr;
    // Fills the values of the current device (only called when one exists).
    void (*fillXRValues)(XRDeviceValues& values) = nullptr;
    void (*registerAspectRatioChanged)(VRAspectRatioCallback callback) = nullptr;
    void (*unregisterAspectRatioChanged)(VRAspectRatioCallback callback) = nullptr;
    void (*registerControllersChanged)(VRControllersCallback callback) = nullptr;
    void (*unregisterControllersChanged)(VRControllersCallback callback) = nullptr;
};
void SetConnectVRHooks(const ConnectVRHooks& hooks);
const ConnectVRHooks& GetConnectVRHooks();
bool VRDeviceExists();
}} // namespace QuarnEngine::Connect
