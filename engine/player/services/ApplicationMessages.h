#pragma once
// Player-wide facts that scripts and modules query: the application messages broadcast to
// GameObjects, the run-time platform, fixed device answers and the system language.
#include <cstdint>
#include "engine/core/containers/String.h"

// "OnApplicationPause" (bool) to every active GameObject: from the application-event slot
// when the platform flagged a pause or resume, and from QuarnPause when no flag was set.
void BroadcastApplicationPause(bool paused);
// "OnApplicationFocus" (bool); SetApplicationFocus sends it.
void BroadcastApplicationFocus(bool focused);
// "OnApplicationQuit" (no parameter), from the quit notification.
void BroadcastApplicationQuit();

enum RuntimePlatform : int32_t
{
    kRuntimePlatformIPhonePlayer = 8,
};
int32_t GetRuntimePlatform();
core::string GetRuntimePlatformName();
// Codes 3 to 5 inclusive; the texture system asks.
bool IsWebPlatform(int32_t platform);
// The scripting property isWebPlayer: codes 3 and 5 only.
bool IsWebPlayerPlatform(int32_t platform);
bool IsWebPlayer();

// The focus flag of the player (set by SetApplicationFocus).
bool GetApplicationFocus();

// The scripting property runInBackground: the setter changes nothing on this platform; the
// getter reads the player settings.
void SetRunInBackground(bool value);
bool GetRunInBackground();

int32_t GetOperatingSystemFamily();
bool SupportsAccelerometer();
bool SupportsLocationService();

// SystemLanguage codes 0 to 39 to two-letter codes; any other code gives "".
core::string SystemLanguageToCode(int32_t language);

enum
{
    kSystemLanguageChineseSimplified = 40,
    kSystemLanguageChineseTraditional = 41,
    kSystemLanguageUnknown = 42,
};
// A language tag ("en-GB", "zh-Hans-CN", ...) to the engine's language number; 42 when unknown.
int32_t MapLanguageTag(const char* tag);
// The device's language number through the platform layer's hook; 42 when there is none.
int32_t GetSystemLanguage();
