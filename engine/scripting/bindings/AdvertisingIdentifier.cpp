#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace advertising_detail
{
AdvertisingPlatformHooks g_Hooks;
AdvertisingIdentifierQueue* g_Queue = nullptr;
ApplicationInfo* g_Info = nullptr;

void Initialize(void*)
{
    if (g_Queue == nullptr)
        g_Queue = QUARN_NEW(AdvertisingIdentifierQueue, kMemManager)();
    if (g_Info == nullptr)
        g_Info = QUARN_NEW(ApplicationInfo, kMemManager)();
}
void Cleanup(void*)
{
    CleanupAdvertisingIdentifierQueueAndApplicationInfo();
}
RegisterRuntimeInitializeAndCleanup g_Registration(Initialize, Cleanup);
} // namespace advertising_detail

void SetAdvertisingPlatformHooks(const AdvertisingPlatformHooks& hooks)
{
    advertising_detail::g_Hooks = hooks;
}

void AdvertisingIdentifierQueue::Fetch()
{
    m_Identifier.clear();
    m_TrackingEnabled = false;
    if (advertising_detail::g_Hooks.fetchAdvertisingIdentifier != nullptr)
        advertising_detail::g_Hooks.fetchAdvertisingIdentifier(m_Identifier, m_TrackingEnabled);
}

bool AdvertisingIdentifierQueue::RequestAsync(ScriptingObjectPtr managedDelegate)
{
    ScriptingGCHandle* handle = QUARN_NEW(ScriptingGCHandle, kMemManager)();
    handle->AcquireStrong(managedDelegate);
    m_ManagedCallbacks.push_back(handle);
    Fetch();
    // Taken out first: a delegate that asks again starts a list of its own.
    dynamic_array<ScriptingGCHandle*> callbacks;
    callbacks.swap(m_ManagedCallbacks);
    for (ScriptingGCHandle* h : callbacks)
    {
        if (ScriptingObjectPtr target = ScriptingGCHandleGetTarget(*h))
        {
            ScriptingInvocation invocation(target, "Invoke");
            invocation.AddString(m_Identifier.c_str());
            invocation.AddBoolean(m_TrackingEnabled);
            invocation.AddString(m_ErrorMessage.c_str());
            ScriptingExceptionPtr exception = nullptr;
            invocation.Invoke(&exception, false);
            if (exception != nullptr)
                LogManagedException(exception, 0, nullptr);
        }
        h->Release();
        QUARN_DELETE(h, kMemManager);
    }
    return true;
}

bool AdvertisingIdentifierQueue::RequestNative(AdvertisingIdentifierListener* listener)
{
    m_ListenerMutex.Lock();
    m_NativeListeners.push_back(listener);
    m_ListenerMutex.Unlock();
    Fetch();
    dynamic_array<AdvertisingIdentifierListener*> listeners;
    m_ListenerMutex.Lock();
    listeners.swap(m_NativeListeners);
    m_ListenerMutex.Unlock();
    // Called outside the lock so a listener may ask again without deadlocking.
    for (AdvertisingIdentifierListener* l : listeners)
        if (l != nullptr)
            l->OnAdvertisingIdentifier(m_Identifier, m_TrackingEnabled, m_ErrorMessage);
    return true;
}

AdvertisingIdentifierQueue& GetAdvertisingIdentifierQueue()
{
    advertising_detail::Initialize(nullptr);
    return *advertising_detail::g_Queue;
}

const ApplicationInfo& GetApplicationInfo()
{
    advertising_detail::Initialize(nullptr);
    ApplicationInfo& info = *advertising_detail::g_Info;
    if (!info.filled && advertising_detail::g_Hooks.fillApplicationInfo != nullptr)
    {
        advertising_detail::g_Hooks.fillApplicationInfo(info);
        info.filled = true;
    }
    return info;
}

void CleanupAdvertisingIdentifierQueueAndApplicationInfo()
{
    if (advertising_detail::g_Queue != nullptr)
        QUARN_DELETE(advertising_detail::g_Queue, kMemManager);
    advertising_detail::g_Queue = nullptr;
    if (advertising_detail::g_Info != nullptr)
        QUARN_DELETE(advertising_detail::g_Info, kMemManager);
    advertising_detail::g_Info = nullptr;
}

namespace advertising_detail
{
bool RequestAdvertisingIdentifierAsync(managed::Object* callback)
{
    return GetAdvertisingIdentifierQueue().RequestAsync(callback);
}
managed::String* Version() { return static_cast<managed::String*>(ScriptingStringNew(GetApplicationInfo().version.c_str())); }
managed::String* InstallerName()
{
    return static_cast<managed::String*>(ScriptingStringNew(GetApplicationInfo().installerName.c_str()));
}
managed::String* Identifier()
{
    return static_cast<managed::String*>(ScriptingStringNew(GetApplicationInfo().identifier.c_str()));
}
int32_t InstallMode() { return GetApplicationInfo().installMode; }
int32_t SandboxType() { return GetApplicationInfo().sandboxType; }
} // namespace advertising_detail

void RegisterApplicationInfoBindings()
{
    namespace d = advertising_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Application::RequestAdvertisingIdentifierAsync",
                              &d::RequestAdvertisingIdentifierAsync);
    RegisterTypedInternalCall("QuarnEngine.Application::get_version", &d::Version);
    RegisterTypedInternalCall("QuarnEngine.Application::get_installerName", &d::InstallerName);
    RegisterTypedInternalCall("QuarnEngine.Application::get_identifier", &d::Identifier);
    RegisterTypedInternalCall("QuarnEngine.Application::get_installMode", &d::InstallMode);
    RegisterTypedInternalCall("QuarnEngine.Application::get_sandboxType", &d::SandboxType);
}
