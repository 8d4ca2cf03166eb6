#include "engine/scripting/behaviour/Coroutine.h"

#include <cmath>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Coroutine.h"
#include "platform/managed/Class.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace coroutine_detail
{
int gLive = 0;

void InsertFront(ManagedBehaviour::CoroutineLink& head, Coroutine* c)
{
    c->next = head.next;
    c->prev = &head;
    head.next->prev = c;
    head.next = c;
}

void Schedule(Coroutine* c, int mode, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    // A step the manager runs takes its own call back, with the reference that call holds.
    if (manager != nullptr && c->behaviour != nullptr &&
        manager->CallRunningAgain(Coroutine::Continue, c->behaviour->GetInstanceID(), c, Coroutine::CleanupCallback,
                                  mode, delay))
        return;
    ++c->refCount;
    if (manager == nullptr || c->behaviour == nullptr ||
        !manager->CallDelayed(Coroutine::Continue, c->behaviour->GetInstanceID(), c, Coroutine::CleanupCallback, mode,
                              delay, 0.0f))
    {
        if (manager == nullptr || c->behaviour == nullptr)
            Coroutine::Release(c);
    }
}

void AsyncCompleted(ManagedBehaviour* behaviour, void* coroutine)
{
    Coroutine::Continue(reinterpret_cast<Object*>(behaviour), coroutine);
}

void AsyncCleanup(void* coroutine)
{
    Coroutine::Release(coroutine);
}

bool IsA(ScriptingClassPtr klass, ScriptingClassPtr base)
{
    return klass != nullptr && base != nullptr && ScriptingClassIsSubclassOf(klass, base);
}

ScriptingMethodPtr ResolveOn(ScriptingObjectPtr enumerator, const char* name)
{
    ScriptingClassPtr iface = managed::Corlib().enumerator;
    ScriptingClassPtr klass = ScriptingObjectGetClass(enumerator);
    if (!IsA(klass, iface))
        return nullptr;
    ScriptingMethodPtr m = FindScriptingMethodInHierarchy(iface, name, 0, 0);
    return m != nullptr ? ScriptingObjectGetVirtualMethod(enumerator, m) : nullptr;
}

// The engine's own coroutine enumerator (a sealed class of the core library, made once for the
// process) gives the same answers to the two look-ups at every start, and they compare method
// names through the class, its parents and its interface (about 40 % of a start): kept from the
// first. Every other object is asked itself.
struct PlainEnumeratorMethods
{
    ScriptingMethodPtr moveNext;
    ScriptingMethodPtr current;
};

const PlainEnumeratorMethods& PlainMethodsOf(ScriptingObjectPtr enumerator)
{
    static const PlainEnumeratorMethods methods{ResolveOn(enumerator, "MoveNext"), ResolveOn(enumerator, "get_Current")};
    return methods;
}

bool MatchesName(void* userData, void* name)
{
    Coroutine* c = static_cast<Coroutine*>(userData);
    return c->method != nullptr && std::strcmp(ScriptingMethodGetName(c->method), static_cast<const char*>(name)) == 0;
}

bool MatchesEnumerator(void* userData, void* enumerator)
{
    Coroutine* c = static_cast<Coroutine*>(userData);
    if (c->GetEnumerator() == enumerator)
        return true;
    return c->nested && c->waiter != nullptr && c->waiter->GetEnumerator() == enumerator;
}

bool MatchesRecord(void* userData, void* record)
{
    Coroutine* c = static_cast<Coroutine*>(userData);
    return c == record || (c->nested && c->waiter == record);
}

// Stops a coroutine and the enumerators it yielded, as far down as they go: each waits for the
// next as its nested child, and a stop reaching only the first child left the others stepping
// (and resuming the stopped one's child when they ended). A child whose own step runs now (the
// stop came from inside it) has no pending call to cancel; the clean-up alone ends it.
void CleanupWithNested(ManagedBehaviour& behaviour, Coroutine* c)
{
    dynamic_array<Coroutine*> below(kMemTempAlloc);
    for (Coroutine *parent = c, *child = c->waitingFor;
         child != nullptr && child->yieldedChild && child->waiter == parent; parent = child, child = child->waitingFor)
    {
        ++child->refCount;
        below.push_back(child);
    }
    Coroutine::Cleanup(c);
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    for (Coroutine* child : below)
    {
        if (manager != nullptr)
            manager->CancelCallDelayed(behaviour.GetInstanceID(), Coroutine::Continue, MatchesRecord, child);
        if (child->IsInList() || child->behaviour != nullptr)
            Coroutine::Cleanup(child);
    }
    for (Coroutine* child : below)
        Coroutine::Release(child);
}

void ReleaseBinding(QuarnEngine::Coroutine* self)
{
    Coroutine::ReleaseFromManaged(static_cast<Coroutine*>(self->m_Ptr));
    self->m_Ptr = nullptr;
}
} // namespace coroutine_detail

int Coroutine::LiveCount()
{
    return coroutine_detail::gLive;
}

void Coroutine::RemoveFromList()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

void Coroutine::Free(Coroutine* c)
{
    --coroutine_detail::gLive;
    QUARN_DELETE(c, kMemScriptingNativeRuntime);
}

// ---- creating ------------------------------------------------------------------------------

bool ManagedBehaviour::CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodPtr method, uint8_t flags,
                                       Coroutine** out)
{
    *out = nullptr;
    const bool plain =
        enumerator != nullptr && ScriptingObjectGetClass(enumerator) == managed::CoroutineEnumerator::StaticClass();
    ScriptingMethodPtr moveNext = nullptr;
    ScriptingMethodPtr current = nullptr;
    if (plain)
    {
        const coroutine_detail::PlainEnumeratorMethods& methods = coroutine_detail::PlainMethodsOf(enumerator);
        moveNext = methods.moveNext;
        current = methods.current;
    }
    else if (enumerator != nullptr)
    {
        moveNext = coroutine_detail::ResolveOn(enumerator, "MoveNext");
        current = coroutine_detail::ResolveOn(enumerator, "get_Current");
    }
    if (moveNext == nullptr || current == nullptr)
    {
        if (method != nullptr)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeLog, GetInstanceID(), "Coroutine '%s' couldn't be started!",
                                ScriptingMethodGetName(method));
        else
            WriteLogEntry("Coroutine couldn't be started!", 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        return false;
    }
    Coroutine* c = QUARN_NEW(Coroutine, kMemScriptingNativeRuntime)();
    ++coroutine_detail::gLive;
    c->enumerator.AcquireStrong(enumerator);
    c->method = method;
    c->methodFlags = flags;
    c->moveNext = moveNext;
    c->current = current;
    c->plainCurrent = plain;
    c->behaviour = this;
    coroutine_detail::InsertFront(m_Coroutines, c);
    bool raised = false;
    Coroutine::Run(c, &raised);
    const int32_t count = c->refCount;
    Coroutine::Release(c);
    if (count > 1)
    {
        *out = c;
        return true;
    }
    return !raised;
}

Coroutine* ManagedBehaviour::TryCreateCoroutine(ScriptingMethodPtr method, uint8_t flags, ScriptingObjectPtr returned)
{
    if (method == nullptr || ScriptingMethodGetReturnType(method) != managed::Corlib().enumerator)
        return nullptr;
    Coroutine* c = nullptr;
    CreateCoroutine(returned, method, flags, &c);
    return c;
}

Coroutine* ManagedBehaviour::StartCoroutineByName(const char* name, ScriptingObjectPtr argument)
{
    if (m_GameObject == nullptr || !m_GameObject->IsActive())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name,
                            GetName());
        return nullptr;
    }
    ScriptingMethodPtr m = FindMethod(name);
    if (m == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), "Coroutine '%s' couldn't be started!",
                            name);
        return nullptr;
    }
    return InvokeMethodOrCoroutineChecked(m, 0, argument);
}

Coroutine* ManagedBehaviour::StartCoroutineManaged(ScriptingObjectPtr enumerator)
{
    if (m_GameObject == nullptr || !m_GameObject->IsActive())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Coroutine couldn't be started because the the game object '%s' is inactive!", GetName());
        return nullptr;
    }
    Coroutine* c = nullptr;
    CreateCoroutine(enumerator, nullptr, 0, &c);
    return c;
}

int ManagedBehaviour::CountCoroutines() const
{
    int n = 0;
    for (const CoroutineLink* l = m_Coroutines.next; l != &m_Coroutines; l = l->next)
        ++n;
    return n;
}

// ---- stepping ------------------------------------------------------------------------------

int Coroutine::Run(Coroutine* c, bool* exceptionOut)
{
    ++c->refCount;
    const int32_t context = c->behaviour != nullptr ? c->behaviour->GetInstanceID() : 0;
    uint8_t hasNext = 0;
    bool raised = false;
    {
        // The step's reference keeps the record, and with it the enumerator's handle. The
        // static method is called through its invoker with a two-slot block: building a
        // general argument block was a large part of a step.
        intptr_t hasNextAddress = reinterpret_cast<intptr_t>(&hasNext);
        void* args[2] = {c->GetEnumerator(), &hasNextAddress};
        managed::Ref<managed::Exception> thrown;
        GetCoreScriptingClasses().SetupCoroutine_InvokeMoveNext->Invoke(nullptr, args, thrown);
        if (thrown)
        {
            raised = true;
            LogManagedException(thrown.Get(), context, nullptr);
        }
    }
    const int32_t count = c->refCount;
    Release(c);
    if (count == 1)
        return 0;
    if (exceptionOut != nullptr)
        *exceptionOut = raised;
    if (raised)
        return 1;
    if (hasNext == 0)
    {
        if (Coroutine* waiter = c->waiter)
        {
            c->waiter = nullptr;
            waiter->waitingFor = nullptr;
            if (waiter->behaviour != nullptr)
            {
                c->done = true;
                Run(waiter, nullptr);
            }
            Release(waiter);
        }
        return 1;
    }
    if (c->behaviour != nullptr)
        ProcessCurrent(c);
    return 1;
}

void Coroutine::ProcessCurrent(Coroutine* c)
{
    using namespace coroutine_detail;
    ManagedBehaviour* behaviour = c->behaviour;
    const int32_t context = behaviour->GetInstanceID();
    // The getter is called directly: no arguments, and the invocation's argument block would
    // be the largest cost of a step.
    ScriptingObjectPtr enumerator = c->GetEnumerator();
    managed::Ref<managed::Object> hold;
    if (c->plainCurrent)
        hold = static_cast<managed::CoroutineEnumerator*>(static_cast<managed::Object*>(enumerator))->get_Current();
    else
    {
        void* target = enumerator;
        if (c->current->owner != nullptr && c->current->owner->IsValueType())
            target = ScriptingObjectUnbox(enumerator);
        managed::Ref<managed::Exception> exception;
        hold = c->current->Invoke(target, nullptr, exception);
        if (exception)
        {
            LogManagedException(exception.Get(), context, nullptr);
            return;
        }
        // The getter may have stopped the coroutine or destroyed its behaviour.
        if (c->behaviour == nullptr)
            return;
    }
    ScriptingObjectPtr value = hold.Get();
    const int kNextFrameUpdate = kRunDynamicFrameRate | kWaitForNextFrame;
    if (value == nullptr)
    {
        Schedule(c, kNextFrameUpdate, 0.0f);
        return;
    }
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    ScriptingClassPtr klass = ScriptingObjectGetClass(value);
    if (IsA(klass, core.WaitForSeconds))
    {
        const float seconds = *reinterpret_cast<const float*>(static_cast<const char*>(value) + 16);
        if (std::isnan(seconds))
            WriteLogEntry("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time.",
                          0, __FILE__, __LINE__, kLogModeError, context);
        Schedule(c, kNextFrameUpdate, seconds);
        return;
    }
    if (IsA(klass, core.WaitForFixedUpdate))
    {
        Schedule(c, kRunFixedFrameRate, 0.0f);
        return;
    }
    if (IsA(klass, core.WaitForEndOfFrame))
    {
        Schedule(c, kEndOfFrame, -1.0f);
        return;
    }
    if (IsA(klass, managed::Corlib().enumerator))
    {
        ++c->refCount;
        Coroutine* child = nullptr;
        if (!behaviour->CreateCoroutine(value, nullptr, 0, &child))
        {
            Release(c);
            return;
        }
        if (child != nullptr)
        {
            child->nested = c->nested = true;
            child->yieldedChild = true;
            child->waiter = c;
            c->waitingFor = child;
            return;
        }
        // The child finished in its first step: the wait reference becomes the schedule's.
        --c->refCount;
        Schedule(c, kNextFrameUpdate, 0.0f);
        return;
    }
    if (klass == core.Coroutine)
    {
        Coroutine* other = static_cast<Coroutine*>(static_cast<QuarnEngine::Coroutine*>(
                                                       static_cast<managed::Object*>(value))->m_Ptr);
        if (other == nullptr || other->done)
        {
            Continue(behaviour, c);
            return;
        }
        if (other->waiter != nullptr)
        {
            WriteLogEntry("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can "
                          "wait for another coroutine!",
                          0, __FILE__, __LINE__, kLogModeLog, context);
            return;
        }
        ++c->refCount;
        other->waiter = c;
        c->waitingFor = other;
        return;
    }
    if (IsA(klass, core.AsyncOperation))
    {
        AsyncOperation* operation = static_cast<AsyncOperation*>(
            *reinterpret_cast<void* const*>(static_cast<const char*>(value) + 16));
        if (operation != nullptr)
        {
            if (!operation->IsDone())
            {
                if (operation->HasCompletionHook())
                {
                    WriteLogEntry("This asynchronous operation is already being yielded from another coroutine. An "
                                  "asynchronous operation can only be yielded once.",
                                  0, __FILE__, __LINE__, kLogModeError, context);
                    Schedule(c, kNextFrameUpdate, 0.0f);
                    return;
                }
                ++c->refCount;
                operation->SetCompletionHook(AsyncCompleted, behaviour, c, AsyncCleanup);
                if (c->awaitedOperation != nullptr)
                    c->awaitedOperation->Release();
                operation->Retain();
                c->awaitedOperation = operation;
                return;
            }
            Schedule(c, kNextFrameUpdate, 0.0f);
            return;
        }
    }
    Schedule(c, kNextFrameUpdate, 0.0f);
}

int Coroutine::Continue(Object* object, void* userData)
{
    Coroutine* c = static_cast<Coroutine*>(userData);
    if (c->behaviour == nullptr || object != c->behaviour)
    {
        WriteLogEntry("Coroutine continue failure", 0, __FILE__, __LINE__, kLogModeError, 0);
        return 1;
    }
    return Run(c, nullptr);
}

int Coroutine::Release(void* userData)
{
    Coroutine* c = static_cast<Coroutine*>(userData);
    if (--c->refCount > 0)
        return 1;
    c->done = true;
    if (Coroutine* waiter = c->waiter)
    {
        c->waiter = nullptr;
        waiter->waitingFor = nullptr;
        Release(waiter);
    }
    if (c->waitingFor != nullptr)
    {
        c->waitingFor->waiter = nullptr;
        c->waitingFor = nullptr;
    }
    c->RemoveFromList();
    if (AsyncOperation* operation = c->awaitedOperation)
    {
        c->awaitedOperation = nullptr;
        if (operation->HasCompletionHook())
            operation->SetCompletionHook(nullptr, nullptr, nullptr, nullptr);
        operation->Release();
    }
    c->enumerator.Release();
    if (c->managedReference != 0)
        return 1;
    Free(c);
    return 0;
}

void Coroutine::Cleanup(Coroutine* c)
{
    c->RemoveFromList();
    c->behaviour = nullptr;
    if (Coroutine* other = c->waitingFor)
    {
        other->waiter = nullptr;
        c->waitingFor = nullptr;
        Release(c);
    }
    else if (c->awaitedOperation != nullptr)
    {
        // The completion hook's reference: dropping it detaches the hook when the count ends.
        AsyncOperation* operation = c->awaitedOperation;
        if (operation->HasCompletionHook())
            operation->ReleaseCompletionHook();
    }
}

ScriptingObjectPtr Coroutine::MakeManaged(Coroutine* c)
{
    if (c == nullptr)
        return nullptr;
    ScriptingObjectPtr object = ScriptingObjectNew(GetCoreScriptingClasses().Coroutine);
    if (object == nullptr)
        return nullptr;
    c->managedReference = 1;
    static_cast<QuarnEngine::Coroutine*>(static_cast<managed::Object*>(object))->m_Ptr = c;
    return object;
}

void Coroutine::ReleaseFromManaged(Coroutine* c)
{
    if (c == nullptr || c->managedReference == 0)
        return;
    if (c->refCount <= 0)
    {
        if (c->IsInList())
            WriteLogEntry("coroutine->IsInList()", 0, __FILE__, __LINE__, kLogModeError, 0);
        Free(c);
        return;
    }
    c->managedReference = 0;
}

// ---- stopping ------------------------------------------------------------------------------

void ManagedBehaviour::StopCoroutineByName(const char* name)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), Coroutine::Continue, coroutine_detail::MatchesName,
                                   const_cast<char*>(name));
    for (CoroutineLink* l = m_Coroutines.prev; l != &m_Coroutines; l = l->prev)
    {
        Coroutine* c = static_cast<Coroutine*>(l);
        if (c->method != nullptr && std::strcmp(ScriptingMethodGetName(c->method), name) == 0)
        {
            coroutine_detail::CleanupWithNested(*this, c);
            return;
        }
    }
}

void ManagedBehaviour::StopCoroutineByEnumerator(ScriptingObjectPtr enumerator)
{
    if (enumerator == nullptr)
        return;
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), Coroutine::Continue, coroutine_detail::MatchesEnumerator, enumerator);
    for (CoroutineLink* l = m_Coroutines.prev; l != &m_Coroutines; l = l->prev)
    {
        Coroutine* c = static_cast<Coroutine*>(l);
        if (c->GetEnumerator() == enumerator)
        {
            coroutine_detail::CleanupWithNested(*this, c);
            return;
        }
    }
}

void ManagedBehaviour::StopCoroutineByCoroutine(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    // Cancelling drops the delayed call's reference, which may be the last one: hold the
    // record until this stop is done with it.
    ++coroutine->refCount;
    // The handle names one coroutine, which may run on another script than the one asked (a
    // manager stopping a unit's routine): its calls are under its own script's id. Cancelled
    // under this one's, they stayed pending and met the stopped record at their step ("continue
    // failure").
    ManagedBehaviour& owner = coroutine->behaviour != nullptr ? *coroutine->behaviour : *this;
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(owner.GetInstanceID(), Coroutine::Continue, coroutine_detail::MatchesRecord,
                                   coroutine);
    if (coroutine->IsInList() || coroutine->behaviour != nullptr)
        coroutine_detail::CleanupWithNested(owner, coroutine);
    Coroutine::Release(coroutine);
}

void ManagedBehaviour::StopAllCoroutines()
{
    if (m_Coroutines.next == &m_Coroutines)
        return;
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), Coroutine::Continue, nullptr, nullptr);
    while (m_Coroutines.prev != &m_Coroutines)
        Coroutine::Cleanup(static_cast<Coroutine*>(m_Coroutines.prev));
}

void RegisterCoroutineReleaseBinding()
{
    managed::RegisterTypedInternalCall("QuarnEngine.Coroutine::ReleaseCoroutine", &coroutine_detail::ReleaseBinding);
}
