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

void CrashContextGraphicsHook()
{
    crashreportcontext_detail::TheContext().graphicsDevice = GetGraphicsCaps().rendererString;
}

void CrashContextEngineHook(void* userData)
{
    namespace d = crashreportcontext_detail;
    d::Context& c = d::TheContext();
    const BuildSettings* build = GetBuildSettingsPtr();
    c.buildId = build != nullptr ? GUIDToString(build->buildGUID) : core::string();
    c.userData = userData;
    const char* cloud = d::g_ConnectHooks.cloudUserId != nullptr ? d::g_ConnectHooks.cloudUserId() : nullptr;
    c.cloudUserId = cloud != nullptr ? cloud : "";
    const bool identifiers = d::g_ConnectHooks.identifiersEnabled == nullptr || d::g_ConnectHooks.identifiersEnabled();
    c.deviceIdentifier = identifiers ? GetDeviceUniqueIdentifier() : core::string("unknown");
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
    crashreportcontext_detail::TheContext() = crashreportcontext_detail::Context();
}
