#include "framework/native/NativeChannelAgent.h"

#include <cstring>
#include "bridge/VelmoraIOS.h"
#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeInterop.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraNative
{
namespace channelagent_detail
{
void RaiseLogout();
void RaiseExit();

// Process-wide, never freed: callbacks may come until the process ends.
struct State
{
    NativeEvent onInit{&NativeBoolActionClass};
    NativeEvent onLogin{&NativeTextActionClass};
    NativeEvent onReserve{&NativeTextActionClass};
    NativeEvent onLogout{&NativeActionClass};
    NativeEvent onExit{&NativeActionClass};
    CachedMainThreadAction logoutAction{"RaiseOnLogout", &RaiseLogout};
    CachedMainThreadAction exitAction{"RaiseOnExit", &RaiseExit};
};
State& GetState()
{
    static State* state = new State();
    return *state;
}

void RaiseLogout()
{
    GetState().onLogout.Raise(nullptr);
}
void RaiseExit()
{
    GetState().onExit.Raise(nullptr);
}

void RaiseText(NativeEvent& event, const managed::Ref<managed::String>& text)
{
    void* args[1] = {text.Get()};
    event.Raise(args);
}

// Formats the record (raising for a null one) and calls the export with its heap copy.
void CallWithRecord(void (*export_)(const char*), ChannelRoleData* record)
{
    if (record == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> text = record->Format();
    NativeTextArgs args;
    export_(args.Add(text.Get()));
}
} // namespace channelagent_detail

void NativeChannelAgent::Init()
{
    VelmoraIOS_ChannelAgent_SetInitCallback(&NativeChannelAgent::InitCallback);
    VelmoraIOS_ChannelAgent_SetLoginCallback(&NativeChannelAgent::LoginCallback);
    VelmoraIOS_ChannelAgent_SetLogoutCallback(&NativeChannelAgent::LogoutCallback);
    VelmoraIOS_ChannelAgent_SetExitCallback(&NativeChannelAgent::ExitCallback);
    VelmoraIOS_ChannelAgent_SetReserveCallback(&NativeChannelAgent::ReserveCallback);
    VelmoraIOS_ChannelAgent_Init();
}

managed::Ref<managed::String> NativeChannelAgent::GetChannelID()
{
    return NativeInterop::TakeResult(VelmoraIOS_ChannelAgent_GetChannelID());
}
managed::Ref<managed::String> NativeChannelAgent::GetAgentID()
{
    return NativeInterop::TakeResult(VelmoraIOS_ChannelAgent_GetAgentID());
}
managed::Ref<managed::String> NativeChannelAgent::GetInitUrl()
{
    return NativeInterop::TakeResult(VelmoraIOS_ChannelAgent_GetInitUrl());
}

void NativeChannelAgent::Login(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_Login, record);
}
void NativeChannelAgent::Logout(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_Logout, record);
}
void NativeChannelAgent::Pay(ChannelRoleData* record, managed::String* orderID, managed::String* productID,
                             double amount)
{
    if (record == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> text = record->Format();
    NativeTextArgs args;
    const char* recordText = args.Add(text.Get());
    const char* order = args.Add(orderID);
    const char* product = args.Add(productID);
    VelmoraIOS_ChannelAgent_Pay(recordText, order, product, amount);
}
void NativeChannelAgent::ReportEnterZone(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_ReportEnterZone, record);
}
void NativeChannelAgent::ReportCreateRole(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_ReportCreateRole, record);
}
void NativeChannelAgent::ReportLoginRole(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_ReportLoginRole, record);
}
void NativeChannelAgent::ReportLogoutRole(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_ReportLogoutRole, record);
}
void NativeChannelAgent::ReportLevelUp(ChannelRoleData* record)
{
    channelagent_detail::CallWithRecord(&VelmoraIOS_ChannelAgent_ReportLevelUp, record);
}
void NativeChannelAgent::FacebookActive(managed::String* type)
{
    NativeTextArgs args;
    VelmoraIOS_ChannelAgent_FacebookActive(args.Add(type));
}
void NativeChannelAgent::DeleteSplash()
{
    VelmoraIOS_ChannelAgent_DeleteSplash();
}

void NativeChannelAgent::add_OnInit(managed::Delegate* handler)
{
    channelagent_detail::GetState().onInit.Add(handler);
}
void NativeChannelAgent::remove_OnInit(managed::Delegate* handler)
{
    channelagent_detail::GetState().onInit.Remove(handler);
}
void NativeChannelAgent::add_OnLogin(managed::Delegate* handler)
{
    channelagent_detail::GetState().onLogin.Add(handler);
}
void NativeChannelAgent::remove_OnLogin(managed::Delegate* handler)
{
    channelagent_detail::GetState().onLogin.Remove(handler);
}
void NativeChannelAgent::add_OnReserve(managed::Delegate* handler)
{
    channelagent_detail::GetState().onReserve.Add(handler);
}
void NativeChannelAgent::remove_OnReserve(managed::Delegate* handler)
{
    channelagent_detail::GetState().onReserve.Remove(handler);
}
void NativeChannelAgent::add_OnLogout(managed::Delegate* handler)
{
    channelagent_detail::GetState().onLogout.Add(handler);
}
void NativeChannelAgent::remove_OnLogout(managed::Delegate* handler)
{
    channelagent_detail::GetState().onLogout.Remove(handler);
}
void NativeChannelAgent::add_OnExit(managed::Delegate* handler)
{
    channelagent_detail::GetState().onExit.Add(handler);
}
void NativeChannelAgent::remove_OnExit(managed::Delegate* handler)
{
    channelagent_detail::GetState().onExit.Remove(handler);
}

void NativeChannelAgent::InitCallback(bool success)
{
    NativeCallbackScope scope;
    // The flag comes as an integer from C: read its byte, so any non-zero value is true.
    unsigned char raw;
    std::memcpy(&raw, &success, 1);
    const bool value = raw != 0;
    VelmoraRuntime::Scheduler::PostToMainThread([value]() {
        bool argument = value;
        void* args[1] = {&argument};
        channelagent_detail::GetState().onInit.Raise(args);
    });
}

void NativeChannelAgent::LoginCallback(const char* text)
{
    NativeCallbackScope scope;
    managed::Ref<managed::String> copy = NativeInterop::CopyBorrowed(text);
    VelmoraRuntime::Scheduler::PostToMainThread(
        [copy = std::move(copy)]() { channelagent_detail::RaiseText(channelagent_detail::GetState().onLogin, copy); });
}

void NativeChannelAgent::LogoutCallback()
{
    NativeCallbackScope scope;
    PostCachedAction(channelagent_detail::GetState().logoutAction);
}

void NativeChannelAgent::ExitCallback()
{
    NativeCallbackScope scope;
    PostCachedAction(channelagent_detail::GetState().exitAction);
}

void NativeChannelAgent::ReserveCallback(const char* text)
{
    NativeCallbackScope scope;
    managed::Ref<managed::String> copy = NativeInterop::CopyBorrowed(text);
    VelmoraRuntime::Scheduler::PostToMainThread([copy = std::move(copy)]() {
        channelagent_detail::RaiseText(channelagent_detail::GetState().onReserve, copy);
    });
}

void NativeChannelAgent::ClearHandlersForTests()
{
    channelagent_detail::State& s = channelagent_detail::GetState();
    s.onInit.Clear();
    s.onLogin.Clear();
    s.onReserve.Clear();
    s.onLogout.Clear();
    s.onExit.Clear();
}

managed::Ref<managed::Delegate> NativeChannelAgent::CachedLogoutActionForTests()
{
    channelagent_detail::State& s = channelagent_detail::GetState();
    return s.logoutAction.IsMade() ? s.logoutAction.Get() : nullptr;
}
managed::Ref<managed::Delegate> NativeChannelAgent::CachedExitActionForTests()
{
    channelagent_detail::State& s = channelagent_detail::GetState();
    return s.exitAction.IsMade() ? s.exitAction.Get() : nullptr;
}

managed::Class* RegisterNativeChannelAgentClass()
{
    typedef NativeChannelAgent A;
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage(kNativeAssembly);
        managed::Class* k = image->FindClass(kNativeNamespace, "NativeChannelAgent");
        if (k == nullptr)
            k = managed::CreateClass(image, kNativeNamespace, "NativeChannelAgent");
        k->flags |= managed::kClassSealed | managed::kClassAbstract;
        RegisterChannelRoleDataClass();
        managed::AddMethod(k, "Init", &A::Init);
        managed::AddMethod(k, "GetChannelID", &A::GetChannelID);
        managed::AddMethod(k, "GetAgentID", &A::GetAgentID);
        managed::AddMethod(k, "GetInitUrl", &A::GetInitUrl);
        managed::AddMethod(k, "Login", &A::Login);
        managed::AddMethod(k, "Logout", &A::Logout);
        managed::AddMethod(k, "Pay", &A::Pay);
        managed::AddMethod(k, "ReportEnterZone", &A::ReportEnterZone);
        managed::AddMethod(k, "ReportCreateRole", &A::ReportCreateRole);
        managed::AddMethod(k, "ReportLoginRole", &A::ReportLoginRole);
        managed::AddMethod(k, "ReportLogoutRole", &A::ReportLogoutRole);
        managed::AddMethod(k, "ReportLevelUp", &A::ReportLevelUp);
        managed::AddMethod(k, "FacebookActive", &A::FacebookActive);
        managed::AddMethod(k, "DeleteSplash", &A::DeleteSplash);
        struct EventMethods
        {
            const char* add;
            const char* remove;
            void (*addFn)(managed::Delegate*);
            void (*removeFn)(managed::Delegate*);
            managed::Class* type;
        };
        const EventMethods events[5] = {
            {"add_OnInit", "remove_OnInit", &A::add_OnInit, &A::remove_OnInit, NativeBoolActionClass()},
            {"add_OnLogin", "remove_OnLogin", &A::add_OnLogin, &A::remove_OnLogin, NativeTextActionClass()},
            {"add_OnReserve", "remove_OnReserve", &A::add_OnReserve, &A::remove_OnReserve, NativeTextActionClass()},
            {"add_OnLogout", "remove_OnLogout", &A::add_OnLogout, &A::remove_OnLogout, NativeActionClass()},
            {"add_OnExit", "remove_OnExit", &A::add_OnExit, &A::remove_OnExit, NativeActionClass()},
        };
        for (const EventMethods& e : events)
        {
            managed::AddMethod(k, e.add, e.addFn, managed::kMethodPublic | managed::kMethodSpecialName)->parameters[0] =
                e.type;
            managed::AddMethod(k, e.remove, e.removeFn, managed::kMethodPublic | managed::kMethodSpecialName)
                ->parameters[0] = e.type;
        }
        channelagent_detail::State& s = channelagent_detail::GetState();
        // The handler lists as class statics, so the reachability walk sees the handlers.
        struct StaticList
        {
            const char* name;
            NativeEvent* event;
            managed::Class* type;
        };
        const StaticList lists[5] = {
            {"s_OnInit", &s.onInit, NativeBoolActionClass()},     {"s_OnLogin", &s.onLogin, NativeTextActionClass()},
            {"s_OnReserve", &s.onReserve, NativeTextActionClass()}, {"s_OnLogout", &s.onLogout, NativeActionClass()},
            {"s_OnExit", &s.onExit, NativeActionClass()},
        };
        for (const StaticList& l : lists)
            managed::CreateField(k, l.name, l.type, 0, managed::kFieldPrivate | managed::kFieldStatic)->staticAddress =
                l.event->Storage();
        s.logoutAction.Prepare();
        s.exitAction.Prepare();
        return k;
    }();
    return klass;
}
} // namespace VelmoraNative
