#pragma once
// The call family of the serialisable events ("QuarnEngine.Events"): EventAction (the
// no-argument listener delegate), EventCall, ActionCall (its delegate field swapped by a
// read-combine-compare-and-swap loop), the one-argument ActionCallOfT and the
// FixedArgumentCallOfT that calls with a captured value, and EventCallList (persistent calls
// first, then runtime calls, rebuilt into one reused snapshot when something changed).
#include <cstdint>
#include <mutex>
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"

namespace QuarnEngine
{
class Object;

// A delegate field changed by compare-and-swap. Reading and swapping take a short lock so a
// reader never takes a reference on a chain another thread is releasing; the loops above it
// keep the read-combine-compare-and-swap shape (a writer retries when the field changed).
class DelegateSlot
{
public:
    managed::Ref<managed::Delegate> Load() const;
    bool CompareExchange(const managed::Delegate* expected, const managed::Ref<managed::Delegate>& desired);
    void Store(const managed::Ref<managed::Delegate>& value);
    // Combine (or remove) retried until no other writer came in between; the result must be
    // of `requiredClass` (when given), else InvalidCastException and the field is unchanged.
    void Add(const managed::Ref<managed::Delegate>& value, const managed::Class* requiredClass);
    void Remove(const managed::Ref<managed::Delegate>& value, const managed::Class* requiredClass);
    // The field itself, registered as a class static so the reachability walk sees it.
    managed::Ref<managed::Delegate>* Storage() { return &m_Value; }

private:
    mutable std::mutex m_Mutex;
    managed::Ref<managed::Delegate> m_Value;
};

class EventCall : public managed::Object
{
    MANAGED_OBJECT(EventCall)
public:
    virtual void Invoke(managed::Array* arguments) = 0;
    virtual bool Matches(const managed::Object* target, const managed::Method* method) const = 0;
    // True for a static method, a target that is no engine object, or a live engine object.
    static bool TargetAlive(const managed::Delegate* d);

protected:
    EventCall() = default;
    // Argument-null errors for the target first, then the method.
    EventCall(const managed::Object* target, const managed::Method* method);
};

// The target and method that a delegate reports (its last entry, as Delegate.Target and
// Delegate.Method do).
managed::Object* DelegateTarget(const managed::Delegate* d, managed::Ref<managed::Object>& holder);
managed::Method* DelegateMethod(const managed::Delegate* d);

class ActionCall : public EventCall
{
    MANAGED_OBJECT(ActionCall)
public:
    ActionCall(const managed::Ref<managed::Object>& target, managed::Method* method);
    explicit ActionCall(const managed::Ref<managed::Delegate>& action);

    void Invoke(managed::Array* arguments) override;
    // The fast path of the no-argument event; a null field raises NullReferenceException.
    void Invoke();
    bool Matches(const managed::Object* target, const managed::Method* method) const override;

    void AddDelegate(const managed::Ref<managed::Delegate>& d);
    void RemoveDelegate(const managed::Ref<managed::Delegate>& d);
    managed::Ref<managed::Delegate> GetDelegate() const { return m_Delegate.Load(); }

private:
    DelegateSlot m_Delegate;
};

// The one-argument call (one registered class for every argument type; the argument class is
// kept per instance): its delegate is of the one-argument action type of the argument
// class. Invoke(arguments) wants exactly one argument assignable to that class.
class ActionCallOfT : public EventCall
{
    MANAGED_OBJECT(ActionCallOfT)
public:
    ActionCallOfT(const managed::Ref<managed::Object>& target, managed::Method* method, managed::Class* argumentClass);
    ActionCallOfT(const managed::Ref<managed::Delegate>& action, managed::Class* argumentClass);

    void Invoke(managed::Array* arguments) override;
    bool Matches(const managed::Object* target, const managed::Method* method) const override;
    managed::Class* GetArgumentClass() const { return m_ArgumentClass; }
    managed::Ref<managed::Delegate> GetDelegate() const { return m_Delegate.Load(); }

protected:
    // Calls the delegate with one boxed argument (or reference) when its target is alive.
    void CallWith(managed::Object* argument);
    managed::Class* m_ArgumentClass;
    DelegateSlot m_Delegate;
};

// Calls its method with the value captured at construction; the argument array is ignored.
// The value is kept boxed (a reference for reference types).
class FixedArgumentCallOfT : public ActionCallOfT
{
    MANAGED_OBJECT(FixedArgumentCallOfT)
public:
    FixedArgumentCallOfT(const managed::Ref<managed::Object>& target, managed::Method* method,
                         managed::Class* argumentClass, const managed::Ref<managed::Object>& argument);
    void Invoke(managed::Array* arguments) override;
    managed::Object* GetArgument() const { return m_Argument.Get(); }

    static managed::Ref<FixedArgumentCallOfT> ForBool(const managed::Ref<managed::Object>& target, managed::Method* m,
                                                      bool value);
    static managed::Ref<FixedArgumentCallOfT> ForInt(const managed::Ref<managed::Object>& target, managed::Method* m,
                                                     int32_t value);
    static managed::Ref<FixedArgumentCallOfT> ForFloat(const managed::Ref<managed::Object>& target, managed::Method* m,
                                                       float value);
    static managed::Ref<FixedArgumentCallOfT> ForString(const managed::Ref<managed::Object>& target, managed::Method* m,
                                                        managed::String* value);

private:
    managed::Ref<managed::Object> m_Argument;
};

class EventCallList : public managed::Object
{
    MANAGED_OBJECT(EventCallList)
public:
    typedef managed::List<managed::Ref<EventCall>> CallList;
    EventCallList();

    void AddPersistentCall(const managed::Ref<EventCall>& call);
    void AddRuntimeCall(const managed::Ref<EventCall>& call);
    void RemoveRuntimeCalls(const managed::Object* target, const managed::Method* method);
    void ClearRuntime();
    void ClearPersistent();
    // The executing list, rebuilt in place when needed; the same object every time.
    CallList* Snapshot();

    managed::Ref<CallList> m_PersistentCalls;
    managed::Ref<CallList> m_RuntimeCalls;
    managed::Ref<CallList> m_ExecutingCalls;
    bool m_NeedsRebuild = true;
};

// "QuarnEngine.Events.EventAction": a delegate taking nothing, returning nothing.
managed::Class* EventActionClass();
// The one-argument action delegate type over the argument class ("QuarnAction`1" closed over
// it), made on first use.
managed::Class* OneArgumentActionClass(managed::Class* argumentClass);
// Registers `address` (a managed reference that lives for the process) as a private static
// field of the class, so the reachability walk reads it as the class's static.
void AddStaticReference(managed::Class* owner, const char* name, managed::Class* type, void* address);
// A delegate of EventAction over a C++ function (tests and native helpers).
managed::Ref<managed::Delegate> MakeEventAction(const managed::Ref<managed::Object>& target, managed::Method* method);

// Registers the classes above in "QuarnEngine.dll" (once).
void RegisterEventCalls();
} // namespace QuarnEngine
