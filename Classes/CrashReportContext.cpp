#include "Classes/CrashReportContext.h"
#include <mutex>
#include "Classes/EngineQueries.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/bindings/CoreBindings.h"

namespace crashreportcontext_detail
{
// The array the engine invokes with one pointer once its managers are up.
const int kEngineHookCallbacks = 28;

// Each text is replaced when collected again; the previous one is released then rather than
// left unreachable.
struct Context
{
    core::string graphicsDevice;
    core::string buildId;
    core::string cloudUserId;
    core::string deviceIdentifier;
    void* userData = nullptr;
};
Context& TheContext()
{
    static Context* context = new Context;
    return *context;
}
CrashReportConnectHooks g_ConnectHooks;
} // namespace crashreportcontext_detail

std::mutex& GetCrashReportLock()
{
    static std::mutex mutex; // destroyed at exit
    return mutex;
}

// The texts are collected first and stored under the crash report's lock: a report copying
// them on another thread never reads a text half replaced.
void CrashContextGraphicsHook()
{
    core::string device = GetGraphicsCaps().rendererString;
    std::lock_guard<std::mutex> lock(GetCrashReportLock());
    crashreportcontext_detail::TheContext().graphicsDevice.swap(device);
}

void CrashContextEngineHook(void* userData)
{
    namespace d = crashreportcontext_detail;
    const BuildSettings* build = GetBuildSettingsPtr();
    core::string buildId = build != nullptr ? GUIDToString(build->buildGUID) : core::string();
    const char* cloud = d::g_ConnectHooks.cloudUserId != nullptr ? d::g_ConnectHooks.cloudUserId() : nullptr;
    core::string cloudUserId(cloud != nullptr ? cloud : "");
    const bool identifiers = d::g_ConnectHooks.identifiersEnabled == nullptr || d::g_ConnectHooks.identifiersEnabled();
    core::string deviceIdentifier = identifiers ? GetDeviceUniqueIdentifier() : core::string("unknown");
    std::lock_guard<std::mutex> lock(GetCrashReportLock());
    d::Context& c = d::TheContext();
    c.buildId.swap(buildId);
    c.userData = userData;
    c.cloudUserId.swap(cloudUserId);
    c.deviceIdentifier.swap(deviceIdentifier);
}

CrashReportContextCopy CopyCrashReportContext()
{
    CrashReportContextCopy copy;
    std::lock_guard<std::mutex> lock(GetCrashReportLock());
    const crashreportcontext_detail::Context& c = crashreportcontext_detail::TheContext();
    copy.graphicsDevice = c.graphicsDevice.c_str();
    copy.buildId = c.buildId.c_str();
    copy.cloudUserId = c.cloudUserId.c_str();
    copy.deviceIdentifier = c.deviceIdentifier.c_str();
    copy.userData = c.userData;
    return copy;
}

void InitializeCrashReportContext(void*)
{
    GetCrashReportLock();
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Register(&CrashContextGraphicsHook);
    EngineCallbacks::Get()[crashreportcontext_detail::kEngineHookCallbacks].Register(&CrashContextEngineHook);
}

void CleanupCrashReportContext(void*)
{
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Unregister(&CrashContextGraphicsHook);
    EngineCallbacks::Get()[crashreportcontext_detail::kEngineHookCallbacks].Unregister(&CrashContextEngineHook);
}

void RegisterCrashReportContext()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterRuntimeInitializeAndCleanup::Register(&InitializeCrashReportContext, &CleanupCrashReportContext, 0,
                                                      nullptr);
    });
}

CrashReportConnectHooks& GetCrashReportConnectHooks()
{
    return crashreportcontext_detail::g_ConnectHooks;
}

bool CrashReportHasUnhandledException()
{
    return GetUnhandledManagedExceptionRecord().happened;
}

const char* CrashReportExceptionText(int index)
{
    const UnhandledManagedExceptionRecord& r = GetUnhandledManagedExceptionRecord();
    switch (index)
    {
    case 0:
        return r.first.c_str();
    case 1:
        return r.second.c_str();
    case 2:
        return r.third.c_str();
    default:
        return "";
    }
}

const char* CrashReportGraphicsDevice()
{
    return crashreportcontext_detail::TheContext().graphicsDevice.c_str();
}
const char* CrashReportBuildId()
{
    return crashreportcontext_detail::TheContext().buildId.c_str();
}
const char* CrashReportCloudUserId()
{
    return crashreportcontext_detail::TheContext().cloudUserId.c_str();
}
const char* CrashReportDeviceIdentifier()
{
    return crashreportcontext_detail::TheContext().deviceIdentifier.c_str();
}
void* CrashReportUserData()
{
    return crashreportcontext_detail::TheContext().userData;
}

void ResetCrashReportContextForTests()
{
    std::lock_guard<std::mutex> lock(GetCrashReportLock());
    crashreportcontext_detail::TheContext() = crashreportcontext_detail::Context();
}
