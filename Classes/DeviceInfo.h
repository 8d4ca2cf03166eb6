#pragma once
// The engine's questions about the device: model and generation, processors, names and
// versions, language, identifiers, battery, screen sleep, reachability and time since boot.
// Texts are UTF-8, owned by the platform layer and kept for the life of the process.
#include <cstdint>

// Switches on the motion service's gyroscope and device-motion updates and the touch
// service's stylus data; called once at process start.
void QuarnInitDeviceFeatureFlags();
bool QuarnDeviceMotionFeatureEnabled();
bool QuarnStylusFeatureEnabled();

const char* QuarnDeviceModel();
int32_t QuarnDeviceCPUCount();
const char* QuarnDeviceName();    // null when the device cannot tell
const char* QuarnSystemName();    // null when the device cannot tell
const char* QuarnSystemVersion(); // null when the device cannot tell
const char* QuarnVendorIdentifier();
const char* QuarnDeviceUniqueIdentifier();
const char* QuarnAdvertisingIdentifier(); // null while there never was one
int32_t QuarnAdvertisingTrackingEnabled();
const char* QuarnPreferredLanguage();
int32_t QuarnDeviceGeneration();
float QuarnDeviceDPI();
bool QuarnDeviceSupportsStylus();
bool QuarnIsIPhone();
double QuarnGetBatteryLevel();
int32_t QuarnGetBatteryStatus();
bool QuarnScreenMaySleep();
void QuarnSetScreenMaySleep(bool flag);
int32_t QuarnInternetReachability();
double QuarnSecondsSinceBoot();

// The tables behind the generation and the dots per inch, open for tests.
int32_t QuarnGenerationFromModel(const char* model);
float QuarnDPIFromGeneration(int32_t generation);
// 0 not reachable, 1 through the carrier's network, 2 through a local network.
int32_t QuarnReachabilityFromFlags(bool flagsRead, uint32_t flags);

// Forgets every kept answer so that tests can switch the device backend. The old texts
// are not freed.
void QuarnResetDeviceInfoForTests();
