#pragma once
// Small functions through which the platform layer asks the engine for project settings and
// the engine asks the platform for device facts: the player-settings values for autorotation,
// background behaviour, system gestures, the home indicator and the accelerometer; the display
// frame rate; the system language as the engine's language number; and engine-string forms of
// the device information. Main thread only.
#include "engine/core/containers/String.h"

#include <cstdint>

// Player settings; each answers the type's zero value while there are no player settings.
bool GetUseOSAutorotation();
int32_t GetAccelerometerFrequency();
int32_t GetAppInBackgroundBehavior();
bool ShouldDeferSystemGesturesTop();
bool ShouldDeferSystemGesturesLeft();
bool ShouldDeferSystemGesturesBottom();
bool ShouldDeferSystemGesturesRight();
bool GetHideHomeButton();

// The VR device, when one is wired in. Null hooks: no VR device.
struct EngineQueryHooks
{
    bool (*vrDevicePresent)() = nullptr;
    // The device's frame-rate flag query.
    bool (*vrFrameRateFlag)() = nullptr;
    float (*vrRefreshRate)() = nullptr;
};
EngineQueryHooks& GetEngineQueryHooks();

// The target frame rate when positive (at most 60); else 30 without a VR device, and with one
// 30 when its frame-rate flag is set, else its refresh rate truncated.
int32_t GetPreferredDisplayFrameRate();

int32_t GetProcessorCount();
core::string GetDeviceModel();
core::string GetDeviceUniqueIdentifier();
core::string GetDeviceName();
core::string GetSystemName();
core::string GetSystemVersion();
core::string GetDocumentsPath();
core::string GetCachesPath();

// No location heading on this platform.
bool IsHeadingAvailable();

// The engine language number of the preferred language, computed on the first call and kept;
// 42 without a preferred language.
int32_t ComputeSystemLanguage();
// Fills the player services' language hook with ComputeSystemLanguage.
void InstallSystemLanguageHook();
void ResetEngineQueriesForTests();
