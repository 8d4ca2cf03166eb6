#include "framework/native/NativeTypes.h"

#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeChannelAgent.h"
#include "framework/native/NativeDeviceServices.h"
#include "framework/native/NativeNotifications.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DelegateBinding.h"

namespace VelmoraNative
{
const char* const kNativeAssembly = "VelmoraNative.dll";
const char* const kNativeNamespace = "VelmoraNative";

namespace nativetypes_detail
{
managed::Class* DelegateType(const char* name, std::initializer_list<managed::Class*> parameters)
{
    managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
    if (managed::Class* existing = image->FindClass(kNativeNamespace, name))
        return existing;
    return managed::DefineDelegateType(image, kNativeNamespace, name, nullptr, parameters.begin(),
                                       int(parameters.size()));
}

// The classes that hold the cached actions' methods.
managed::Class* HolderClass()
{
    static managed::Class* holder = [] {
        managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
        managed::Class* k = image->FindClass(kNativeNamespace, "NativeMainThreadActions");
        if (k == nullptr)
        {
            k = managed::CreateClass(image, kNativeNamespace, "NativeMainThreadActions");
            k->flags |= managed::kClassSealed | managed::kClassAbstract;
        }
        return k;
    }();
    return holder;
}
} // namespace nativetypes_detail

managed::Class* NativeActionClass()
{
    static managed::Class* k = nativetypes_detail::DelegateType("NativeAction", {});
    return k;
}
managed::Class* NativeBoolActionClass()
{
    static managed::Class* k = nativetypes_detail::DelegateType("NativeBoolAction", {managed::Corlib().boolean});
    return k;
}
managed::Class* NativeTextActionClass()
{
    static managed::Class* k = nativetypes_detail::DelegateType("NativeTextAction", {managed::Corlib().string});
    return k;
}
managed::Class* NativePickedActionClass()
{
    static managed::Class* k = nativetypes_detail::DelegateType(
        "NativePickedAction", {managed::Corlib().string, managed::Corlib().string});
    return k;
}

void RegisterVelmoraNativeClasses()
{
    static bool done = [] {
        NativeActionClass();
        NativeBoolActionClass();
        NativeTextActionClass();
        NativePickedActionClass();
        RegisterChannelRoleDataClass();
        RegisterNativeChannelAgentClass();
        RegisterNativeDeviceServiceClasses();
        RegisterNativeNotificationsClass();
        return true;
    }();
    (void)done;
}

void NativeEvent::Add(managed::Delegate* handler)
{
    if (handler != nullptr && handler->GetClass() != m_DelegateClass())
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    m_Slot.Add(managed::Ref<managed::Delegate>(handler), m_DelegateClass());
}

void NativeEvent::Remove(managed::Delegate* handler)
{
    if (handler != nullptr && handler->GetClass() != m_DelegateClass())
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    m_Slot.Remove(managed::Ref<managed::Delegate>(handler), m_DelegateClass());
}

void NativeEvent::Raise(void** args) const
{
    managed::Ref<managed::Delegate> handlers = m_Slot.Load();
    if (handlers)
        handlers->Call(args);
}

managed::Ref<managed::Delegate> CachedMainThreadAction::Get()
{
    if (managed::Delegate* made = m_Made.load(std::memory_order_acquire))
        return managed::Ref<managed::Delegate>(made);
    // One maker at a time: a caller that lost the race finds the winner's action, so no
    // second action is made, none is dropped while posted and the one kept is never freed.
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (managed::Delegate* made = m_Made.load(std::memory_order_acquire))
        return managed::Ref<managed::Delegate>(made);
    Prepare();
    managed::Method* method = m_Method.load(std::memory_order_acquire);
    managed::Ref<managed::Delegate> action = managed::Delegate::Create(nullptr, method, NativeActionClass());
    if (!action)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    // The process keeps this reference.
    m_Made.store(managed::Ref<managed::Delegate>(action).Detach(), std::memory_order_release);
    return action;
}

void CachedMainThreadAction::Prepare()
{
    if (m_Method.load(std::memory_order_acquire) != nullptr)
        return;
    static std::mutex registryLock;
    std::lock_guard<std::mutex> hold(registryLock);
    if (m_Method.load(std::memory_order_acquire) == nullptr)
        m_Method.store(managed::AddMethod(nativetypes_detail::HolderClass(), m_Name, m_Body, managed::kMethodPrivate),
                       std::memory_order_release);
}

void PostCachedAction(CachedMainThreadAction& action)
{
    VelmoraRuntime::Scheduler::PostToMainThread(VelmoraRuntime::Action::FromDelegate(action.Get()));
}
} // namespace VelmoraNative
