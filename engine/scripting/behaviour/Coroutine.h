#pragma once
// The native record of one running coroutine: a managed enumerator stepped by its behaviour
// over several frames, the yielded value deciding when the next step runs (delayed-call
// passes, another coroutine finishing, an asynchronous operation completing). The count is a
// plain integer: main thread only.
#include <cstdint>
#include "engine/object/ScriptingGCHandle.h"
#include "engine/scripting/ScriptingTypes.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

class AsyncOperation;
class Object;

class Coroutine : public ManagedBehaviour::CoroutineLink
{
public:
    ScriptingGCHandle enumerator;
    ScriptingMethodPtr method = nullptr;
    uint8_t methodFlags = 0;
    ScriptingMethodPtr moveNext = nullptr;
    ScriptingMethodPtr current = nullptr;
    ManagedBehaviour* behaviour = nullptr;
    int32_t refCount = 1;
    int32_t managedReference = 0;
    bool done = false;
    Coroutine* waiter = nullptr;
    Coroutine* waitingFor = nullptr;
    AsyncOperation* awaitedOperation = nullptr;
    bool nested = false;
    // Made for an enumerator its waiter yielded (not a coroutine it waits for by its handle):
    // it stops with its waiter.
    bool yieldedChild = false;
    // The enumerator is the engine's own coroutine enumerator (a final class), whose getter
    // only reads what the body yielded: a step reads it without a call through the invoker.
    bool plainCurrent = false;

    bool IsInList() const { return next != nullptr; }
    void RemoveFromList();
    ScriptingObjectPtr GetEnumerator() const { return ScriptingGCHandleGetTarget(enumerator); }

    static int Run(Coroutine* coroutine, bool* exceptionOut);
    static void ProcessCurrent(Coroutine* coroutine);
    static int Continue(Object* object, void* coroutine);
    static int Release(void* coroutine);
    static void Cleanup(Coroutine* coroutine);
    static void CleanupCallback(void* coroutine) { Release(coroutine); }
    static ScriptingObjectPtr MakeManaged(Coroutine* coroutine);
    static void ReleaseFromManaged(Coroutine* coroutine);
    static void Free(Coroutine* coroutine);
    // Records alive now (tests and leak checks).
    static int LiveCount();
};

// Installs "QuarnEngine.Coroutine::ReleaseCoroutine()", which the managed Coroutine's
// finaliser calls on the main thread.
void RegisterCoroutineReleaseBinding();
