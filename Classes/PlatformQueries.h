#pragma once
// The system-information answers the engine asks the platform for, SHA-1 in hexadecimal, and
// the hook that logs exceptions nobody caught before the process ends.
#include "engine/core/containers/String.h"

#include <cstddef>
#include <cstdint>
#include <exception>

struct GfxPlatformFunctions;

float GetBatteryLevel();
int32_t GetBatteryStatus();
// "<system name> <system version>", e.g. "Linux 6.1.0".
core::string GetOperatingSystemString();
// major * 10000 + minor * 100 + patch of the system version (missing parts 0; text that does
// not parse, or parts so large the number would overflow, give 0). Cached while non-zero.
int32_t GetOperatingSystemVersionNumber();
// Parses one version text the same way (no caching).
int32_t ParseOperatingSystemVersionNumber(const char* version);
// The machine name the kernel reports ("x86_64"), "UNKNOWN" when it reports none.
core::string GetProcessorType();
int32_t GetProcessorFrequency();
// Physical memory in MB; cached while non-zero.
int32_t GetPhysicalMemoryMB();
// The smallest power of two at least physicalMB, divided by 4.
int32_t GraphicsMemoryFromPhysicalMB(int32_t physicalMB);
int32_t GetGraphicsMemoryMB();
bool SupportsVibration();
bool SupportsAudio();

struct AdvertisingIdentifierRecord
{
    core::string identifier; // empty when there is none
    bool trackingEnabled = false;
};
bool GetAdvertisingIdentifier(AdvertisingIdentifierRecord& out);

// The SHA-1 digest of the bytes as 40 lowercase hexadecimal digits.
core::string Sha1Hex(const void* bytes, size_t length);

// Fills the graphics layer's query entries (processors, OS version, device generation, video
// and physical memory) and leaves the others as they are.
void FillGfxPlatformQueries(GfxPlatformFunctions& functions);

// Keeps the terminate handler installed before and installs one that logs the uncaught
// exception, then hands over to the kept handler (or aborts when there was none).
void InstallUncaughtExceptionHandler();
// "Uncaught exception: <type>: <message>\n<call stack>".
core::string FormatUncaughtException(std::exception_ptr exception);
// Logs the exception and calls the kept previous handler when there is one.
void HandleUncaughtException(std::exception_ptr exception);
std::terminate_handler GetPreviousUncaughtExceptionHandler();
void ResetPlatformQueriesForTests();
