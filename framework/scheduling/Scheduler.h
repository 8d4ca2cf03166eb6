#pragma once
// The framework's main-thread dispatcher: one behaviour on a game object of its own that
// survives scene loads, draining once per frame (in its update) the class-wide collections
// that the static operations fill:
//   1. frame listeners, first to last (a failing listener is logged and removed);
//   2. actions posted from any thread (PostToMainThread);
//   3. actions deferred to the next drain (Delay with one argument);
//   4. delayed calls whose real-time due time has come (Delay with two arguments);
//   5. the working list those steps filled, in order (a failing action is logged, the rest run);
//   6. the release tick of pooled assets, when one is installed.
// A deferred or delayed call may be bound to an owner: once it is destroyed the call is dropped
// without running, at the next drain, due or not (its captures go with it). A call, listener
// or posted call whose action is gone (Action::IsGone: a delegate whose every target is gone,
// such as a script function released with its state) is dropped the same way; the delegate
// itself skips a gone entry when called, so a call with live and gone entries calls the live
// ones, also when an earlier call of the drain released the rest.
// Errors are logged with their full text at Error on the scheduler's channel. Work queued
// during a drain runs at the next one. Only PostToMainThread may be called off the main
// thread; it holds the posted list's lock for one append, the drain for one move.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/scheduling/Action.h"
#include "framework/utility/LinkedListHandle.h"

namespace managed
{
class IEnumerator;
}

namespace VelmoraRuntime
{
class LinkedListNode;
class LogChannel;

// A frame listener entry; AddFrameListener hands it out as the handle.
class FrameListenerNode;

class Scheduler : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Scheduler)
public:
    // The dispatcher game object's name and the scheduler's log channel name.
    static const char* const kName;
    // The first words of the one log entry of a frame listener that raised (then removed).
    static const char* const kListenerRemovedLog;

    // Constructing a dispatcher empties all five collections.
    Scheduler();

    // The dispatcher, made on first use while the application plays (null outside play); a
    // destroyed dispatcher is replaced.
    static managed::Ref<Scheduler> Instance();
    // Appends the callback to the frame listeners; the node is the handle.
    static managed::Ref<LinkedListNode> AddFrameListener(Action callback);
    // A null handle raises ArgumentNullException, one no longer registered
    // InvalidOperationException.
    static void RemoveFrameListener(LinkedListNode* handle);
    // StartCoroutine / StopCoroutine on the dispatcher; outside play NullReferenceException.
    static managed::Ref<managed::Object> RunCoroutine(managed::IEnumerator* routine);
    static void KillCoroutine(managed::Object* coroutine);
    // From any thread; never makes the dispatcher.
    static void PostToMainThread(Action action);
    // At the next drain.
    static void Delay(Action action);
    // At the first drain at which Time.realtimeSinceStartup >= now + seconds (a NaN delay is 0;
    // an infinite one never comes).
    static void Delay(Action action, float seconds);
    // The same, bound to `owner`: dropped once it is destroyed (a null or destroyed owner: never
    // runs).
    static void Delay(QuarnEngine::Object* owner, Action action);
    static void Delay(QuarnEngine::Object* owner, Action action, float seconds);

    // The scripts' forms: a managed System.Action (and delay).
    static managed::Ref<LinkedListNode> AddFrameListenerDelegate(managed::Delegate* callback);
    static void PostToMainThreadDelegate(managed::Delegate* action);
    static void DelayDelegate(managed::Delegate* action);
    static void DelayDelegateSeconds(managed::Delegate* action, float seconds);
    static void DelayForDelegate(QuarnEngine::Object* owner, managed::Delegate* action);
    static void DelayForDelegateSeconds(QuarnEngine::Object* owner, managed::Delegate* action, float seconds);
    // The deferred and delayed calls waiting (posted actions and frame listeners aside).
    static int32_t GetPendingCount();
    // The step that releases pooled assets queued by other threads (installed by the pools).
    static void SetReleaseTick(void (*tick)());

    static LogChannel* GetLog();
    static int32_t GetFrameListenerCount();

    // Engine messages.
    void Awake();
    void Update();
    void OnDestroy();

    // The drain (what Update does).
    static void Drain();
    // Empties the five collections.
    static void ClearAll();
};

// Registers the scheduler's class (a script behaviour) in "VelmoraRuntime.dll" (once).
managed::Class* RegisterSchedulerClass();
} // namespace VelmoraRuntime
