#pragma once
// The texts a crash report picks up: the last unhandled script exception (kept by the engine's
// NativeUnhandledExceptionHandler binding and read through here), the graphics device's
// description, and the build id, cloud user id, device identifier and user-data pointer of the
// engine hook. Process-wide; written on the main thread under the crash report's lock, which a
// report on another thread takes to copy them (CopyCrashReportContext).
#include <mutex>
#include <string>

// The hooks' registration with the runtime initialise-and-cleanup list (once; the platform
// layer's start-up calls it): initialising adds CrashContextGraphicsHook to callback array 16
// and CrashContextEngineHook to array 28, clean-up removes both.
void RegisterCrashReportContext();
void InitializeCrashReportContext(void* userData);
void CleanupCrashReportContext(void* userData);

// Array 16 (no arguments): the first text of the graphics capabilities.
void CrashContextGraphicsHook();
// Array 28 (one pointer): the build id as 32 hex digits (empty without build settings), the
// pointer as the user data, the cloud user id and the device identifier.
void CrashContextEngineHook(void* userData);

// What the connect settings and client would tell; modules not built yet, so null hooks give
// the absent answers: no cloud user id, identifiers on (the device unique identifier).
struct CrashReportConnectHooks
{
    const char* (*cloudUserId)() = nullptr;
    bool (*identifiersEnabled)() = nullptr;
};
CrashReportConnectHooks& GetCrashReportConnectHooks();

// Read accessors: never null; empty until collected.
bool CrashReportHasUnhandledException();
const char* CrashReportExceptionText(int index); // 0 type, 1 message, 2 stack trace
const char* CrashReportGraphicsDevice();
const char* CrashReportBuildId();
const char* CrashReportCloudUserId();
const char* CrashReportDeviceIdentifier();
void* CrashReportUserData();
// The hooks' texts copied under the crash report's lock (safe from any thread; the accessors
// above are for the main thread, where the hooks write).
struct CrashReportContextCopy
{
    std::string graphicsDevice;
    std::string buildId;
    std::string cloudUserId;
    std::string deviceIdentifier;
    void* userData = nullptr;
};
CrashReportContextCopy CopyCrashReportContext();
// The process-wide lock of the crash report's writer, made by the start-up step.
std::mutex& GetCrashReportLock();
// Forgets the graphics and engine texts (tests).
void ResetCrashReportContextForTests();
