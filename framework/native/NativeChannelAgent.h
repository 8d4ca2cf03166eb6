#pragma once
// NativeChannelAgent: the channel agent exports of VelmoraIOS for scripts and the bootstrap.
// Fourteen operations call their exports directly (texts as heap copies freed after the
// call, text results taken over); five events (OnInit bool, OnLogin text, OnReserve text,
// OnLogout, OnExit) are raised on the main thread from the five fixed callback entries,
// which only copy their arguments and post with Scheduler.PostToMainThread.
#include <cstdint>
#include "framework/native/NativeDelegateTypes.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class Delegate;
class String;
} // namespace managed

namespace VelmoraNative
{
class ChannelRoleData;

class NativeChannelAgent
{
public:
    // Hands the five callback entries to their setters in event order (init, login, logout,
    // exit, reserve), then asks the agent to initialise. Calling it again repeats all six.
    static void Init();
    static managed::Ref<managed::String> GetChannelID();
    static managed::Ref<managed::String> GetAgentID();
    static managed::Ref<managed::String> GetInitUrl();
    // A null record raises NullReferenceException before the export is called.
    static void Login(ChannelRoleData* record);
    static void Logout(ChannelRoleData* record);
    static void Pay(ChannelRoleData* record, managed::String* orderID, managed::String* productID, double amount);
    static void ReportEnterZone(ChannelRoleData* record);
    static void ReportCreateRole(ChannelRoleData* record);
    static void ReportLoginRole(ChannelRoleData* record);
    static void ReportLogoutRole(ChannelRoleData* record);
    static void ReportLevelUp(ChannelRoleData* record);
    static void FacebookActive(managed::String* type);
    static void DeleteSplash();

    // Events: add appends, remove takes out the last occurrence; a handler of another delegate
    // type raises InvalidCastException.
    static void add_OnInit(managed::Delegate* handler);
    static void remove_OnInit(managed::Delegate* handler);
    static void add_OnLogin(managed::Delegate* handler);
    static void remove_OnLogin(managed::Delegate* handler);
    static void add_OnReserve(managed::Delegate* handler);
    static void remove_OnReserve(managed::Delegate* handler);
    static void add_OnLogout(managed::Delegate* handler);
    static void remove_OnLogout(managed::Delegate* handler);
    static void add_OnExit(managed::Delegate* handler);
    static void remove_OnExit(managed::Delegate* handler);

    // The fixed callback entries handed to the bridge (any thread; borrowed texts).
    static void InitCallback(bool success);
    static void LoginCallback(const char* text);
    static void LogoutCallback();
    static void ExitCallback();
    static void ReserveCallback(const char* text);

    // Tests: empties the five handler lists.
    static void ClearHandlersForTests();
    // Tests: the cached logout and exit actions (null before their first callback).
    static managed::Ref<managed::Delegate> CachedLogoutActionForTests();
    static managed::Ref<managed::Delegate> CachedExitActionForTests();
};

managed::Class* RegisterNativeChannelAgentClass();
// The scripts' splash-removal call.
struct SplashControl
{
    static void Remove() { NativeChannelAgent::DeleteSplash(); }
};
} // namespace VelmoraNative
