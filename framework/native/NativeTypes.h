#pragma once
// The binding module's managed side: its assembly ("VelmoraNative.dll", namespace
// "VelmoraNative"), the four delegate types its handlers and actions have, and the handler
// list behind each of its events.
#include <atomic>
#include <mutex>
#include "engine/scripting/api/EventCalls.h"
#include "framework/native/NativeDelegateTypes.h"
#include "platform/managed/Delegate.h"

namespace VelmoraNative
{
extern const char* const kNativeAssembly;
extern const char* const kNativeNamespace;

// Registers every class of the module with its methods and events (idempotent).
void RegisterVelmoraNativeClasses();

// An event's handlers: added at the end, removed by last occurrence (absent: no change), read
// as one delegate whose entries run in the order added. A handler of another delegate type
// raises InvalidCastException and leaves the list as it was. Main thread.
class NativeEvent
{
public:
    explicit NativeEvent(managed::Class* (*delegateClass)()) : m_DelegateClass(delegateClass) {}
    void Add(managed::Delegate* handler);
    void Remove(managed::Delegate* handler);
    managed::Ref<managed::Delegate> Handlers() const { return m_Slot.Load(); }
    // Calls the handlers current now with the arguments (nothing when there are none); the
    // first exception ends the call and is raised to the caller.
    void Raise(void** args) const;
    void Clear() { m_Slot.Store(nullptr); }
    // The list, for the reachability walk.
    managed::Ref<managed::Delegate>* Storage() { return m_Slot.Storage(); }

private:
    managed::Class* (*m_DelegateClass)();
    QuarnEngine::DelegateSlot m_Slot;
};

// A managed no-argument delegate calling a static function, made once for the process on the
// first call (thread-safe: racing first callers get the same one, nothing leaks).
class CachedMainThreadAction
{
public:
    CachedMainThreadAction(const char* name, void (*body)()) : m_Name(name), m_Body(body) {}
    managed::Ref<managed::Delegate> Get();
    // Registers the static method the action calls; done with the class registration on the
    // main thread, so that a first callback on another thread does not touch the registry.
    void Prepare();
    // Whether it was made already (tests).
    bool IsMade() const { return m_Made.load(std::memory_order_acquire) != nullptr; }

private:
    const char* m_Name;
    void (*m_Body)();
    std::atomic<managed::Method*> m_Method{nullptr};
    std::atomic<managed::Delegate*> m_Made{nullptr};
    std::mutex m_Mutex;
};

// Posts a cached action to the main thread (Scheduler.PostToMainThread).
void PostCachedAction(CachedMainThreadAction& action);
} // namespace VelmoraNative
