#pragma once
// QuarnEngine.Application's process-wide notifications: the main-thread and threaded log
// callbacks that the native log reaches through CallLogCallback (threaded entries reach only
// the threaded chain), the before-render event, the low-memory event that the native side
// raises through CallLowMemory on a memory warning, and the invocation text of ExternalCall,
// written with the literals of the JavaScript host that receives it.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class Delegate;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Application
{
    static void AddMainThreadLogCallback(const managed::Ref<managed::Delegate>& handler);
    static void RemoveMainThreadLogCallback(const managed::Ref<managed::Delegate>& handler);
    static void AddThreadedLogCallback(const managed::Ref<managed::Delegate>& handler);
    static void RemoveThreadedLogCallback(const managed::Ref<managed::Delegate>& handler);
    // Called by the native log for every entry once a callback was defined, on any thread.
    static void CallLogCallback(managed::String* condition, managed::String* stackTrace, int32_t type,
                                bool invokedOnMainThread);

    static void AddBeforeRender(const managed::Ref<managed::Delegate>& handler);
    static void RemoveBeforeRender(const managed::Ref<managed::Delegate>& handler);
    static void InvokeOnBeforeRender();

    // LowMemoryEvent: handlers of LowMemoryCallback (no arguments), combined and removed by
    // compare-and-swap (a result of another delegate type: InvalidCastException, nothing
    // changed). CallLowMemory invokes the handlers when there are any.
    static void AddLowMemoryEvent(const managed::Ref<managed::Delegate>& handler);
    static void RemoveLowMemoryEvent(const managed::Ref<managed::Delegate>& handler);
    static void CallLowMemory();
    // Native subscribers: a plain function as a LowMemoryCallback handler (one target object per
    // function, so removing finds it). Subscribing twice adds it twice, as with delegates;
    // unsubscribing removes its last entry and does nothing when there is none. False (and
    // nothing done) before the class is registered or for a null function.
    static bool SubscribeLowMemory(void (*handler)());
    static bool UnsubscribeLowMemory(void (*handler)());

    static void ExternalCall(managed::String* functionName, managed::Array* arguments);
    static managed::Ref<managed::String> BuildInvocation(managed::String* functionName, managed::Array* arguments);
    static managed::Ref<managed::String> ToScriptLiteral(managed::Object* value);

    static managed::Ref<managed::Delegate> MainThreadLogCallbacks();
    static managed::Ref<managed::Delegate> ThreadedLogCallbacks();
    static managed::Ref<managed::Delegate> BeforeRender();
    static managed::Ref<managed::Delegate> LowMemoryEvent();
};

// "QuarnEngine.Application+LogCallback": (string condition, string stackTrace, LogType type).
managed::Class* LogCallbackClass();
// "QuarnEngine.Application+LowMemoryCallback": no arguments, no result.
managed::Class* LowMemoryCallbackClass();
void RegisterApplication(managed::Image& image);
} // namespace QuarnEngine
