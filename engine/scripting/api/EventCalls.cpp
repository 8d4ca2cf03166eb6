#include "engine/scripting/api/EventCalls.h"
#include <map>
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DelegateBinding.h"

namespace QuarnEngine
{
namespace eventcalls_detail
{
managed::Class* g_EventAction = nullptr;
managed::Class* g_OneArgumentActionDefinition = nullptr;
std::mutex g_OneArgumentMutex;

void CheckDelegateClass(const managed::Delegate* d, const managed::Class* required)
{
    if (d != nullptr && required != nullptr && d->GetClass() != required)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
}
} // namespace eventcalls_detail

// ---- DelegateSlot -------------------------------------------------------------------------
managed::Ref<managed::Delegate> DelegateSlot::Load() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Value;
}

bool DelegateSlot::CompareExchange(const managed::Delegate* expected, const managed::Ref<managed::Delegate>& desired)
{
    managed::Ref<managed::Delegate> previous;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Value.Get() != expected)
            return false;
        previous = m_Value;
        m_Value = desired;
    }
    return true; // `previous` is released outside the lock
}

void DelegateSlot::Store(const managed::Ref<managed::Delegate>& value)
{
    managed::Ref<managed::Delegate> previous;
    std::lock_guard<std::mutex> lock(m_Mutex);
    previous = m_Value;
    m_Value = value;
}

void DelegateSlot::Add(const managed::Ref<managed::Delegate>& value, const managed::Class* requiredClass)
{
    for (;;)
    {
        managed::Ref<managed::Delegate> current = Load();
        // The runtime's combine refuses two delegates of different types.
        if (current && value && current->GetClass() != value->GetClass())
            managed::RaiseException("System", "ArgumentException", "Delegates must be of the same type.");
        managed::Ref<managed::Delegate> combined = managed::Delegate::Combine(current, value);
        eventcalls_detail::CheckDelegateClass(combined.Get(), requiredClass);
        if (CompareExchange(current.Get(), combined))
            return;
    }
}

void DelegateSlot::Remove(const managed::Ref<managed::Delegate>& value, const managed::Class* requiredClass)
{
    for (;;)
    {
        managed::Ref<managed::Delegate> current = Load();
        managed::Ref<managed::Delegate> remaining = managed::Delegate::Remove(current, value);
        eventcalls_detail::CheckDelegateClass(remaining.Get(), requiredClass);
        if (CompareExchange(current.Get(), remaining))
            return;
    }
}

// ---- EventCall ----------------------------------------------------------------------------
EventCall::EventCall(const managed::Object* target, const managed::Method* method)
{
    if (target == nullptr)
        managed::Raise(managed::NewArgumentNullException("target"));
    if (method == nullptr)
        managed::Raise(managed::NewArgumentNullException("method"));
}

managed::Object* DelegateTarget(const managed::Delegate* d, managed::Ref<managed::Object>& holder)
{
    if (d == nullptr)
        managed::ThrowNullReference();
    if (d->GetInvocationCount() == 0)
        return nullptr;
    holder = d->GetEntry(d->GetInvocationCount() - 1).GetTarget();
    return holder.Get();
}

managed::Method* DelegateMethod(const managed::Delegate* d)
{
    if (d == nullptr)
        managed::ThrowNullReference();
    if (d->GetInvocationCount() == 0)
        return nullptr;
    return d->GetEntry(d->GetInvocationCount() - 1).GetMethod();
}

bool EventCall::TargetAlive(const managed::Delegate* d)
{
    managed::Ref<managed::Object> holder;
    managed::Object* target = DelegateTarget(d, holder);
    if (target == nullptr)
        return true;
    const QuarnEngine::Object* engineObject = dynamic_cast<const QuarnEngine::Object*>(target);
    if (engineObject == nullptr)
        return true;
    return ObjectIdentity::NotEqual(engineObject, nullptr);
}

// ---- ActionCall ---------------------------------------------------------------------------
ActionCall::ActionCall(const managed::Ref<managed::Object>& target, managed::Method* method)
    : EventCall(target.Get(), method)
{
    AddDelegate(managed::CreateDelegate(EventActionClass(), target, method));
}

ActionCall::ActionCall(const managed::Ref<managed::Delegate>& action)
{
    AddDelegate(action);
}

void ActionCall::AddDelegate(const managed::Ref<managed::Delegate>& d)
{
    m_Delegate.Add(d, EventActionClass());
}

void ActionCall::RemoveDelegate(const managed::Ref<managed::Delegate>& d)
{
    m_Delegate.Remove(d, EventActionClass());
}

void ActionCall::Invoke(managed::Array* arguments)
{
    (void)arguments;
    Invoke();
}

void ActionCall::Invoke()
{
    managed::Ref<managed::Delegate> d = m_Delegate.Load();
    if (TargetAlive(d.Get()))
        d->Call(nullptr);
}

bool ActionCall::Matches(const managed::Object* target, const managed::Method* method) const
{
    managed::Ref<managed::Delegate> d = m_Delegate.Load();
    managed::Ref<managed::Object> holder;
    if (DelegateTarget(d.Get(), holder) != target)
        return false;
    return DelegateMethod(d.Get()) == method;
}

// ---- ActionCallOfT ------------------------------------------------------------------------
ActionCallOfT::ActionCallOfT(const managed::Ref<managed::Object>& target, managed::Method* method,
                             managed::Class* argumentClass)
    : EventCall(target.Get(), method), m_ArgumentClass(argumentClass)
{
    managed::Class* type = OneArgumentActionClass(argumentClass);
    m_Delegate.Add(managed::CreateDelegate(type, target, method), type);
}

ActionCallOfT::ActionCallOfT(const managed::Ref<managed::Delegate>& action, managed::Class* argumentClass)
    : m_ArgumentClass(argumentClass)
{
    m_Delegate.Add(action, nullptr);
}

void ActionCallOfT::CallWith(managed::Object* argument)
{
    managed::Ref<managed::Delegate> d = m_Delegate.Load();
    if (!TargetAlive(d.Get()))
        return;
    void* args[1];
    if (m_ArgumentClass->IsValueType())
    {
        if (argument == nullptr)
            managed::ThrowNullReference();
        args[0] = managed::ValueAddress(argument);
    }
    else
        args[0] = argument;
    d->Call(args);
}

void ActionCallOfT::Invoke(managed::Array* arguments)
{
    if (arguments == nullptr || arguments->GetLength() != 1)
        managed::RaiseException("System", "ArgumentException", "A one-argument call takes exactly one argument.");
    managed::Object* argument = arguments->GetRef(0);
    bool fits =
        argument == nullptr ? !m_ArgumentClass->IsValueType() : argument->GetClass()->IsSubclassOf(m_ArgumentClass);
    if (!fits)
        managed::RaiseException("System", "ArgumentException", "The argument does not fit the call's parameter type.");
    CallWith(argument);
}

bool ActionCallOfT::Matches(const managed::Object* target, const managed::Method* method) const
{
    managed::Ref<managed::Delegate> d = m_Delegate.Load();
    managed::Ref<managed::Object> holder;
    if (DelegateTarget(d.Get(), holder) != target)
        return false;
    return DelegateMethod(d.Get()) == method;
}

// ---- FixedArgumentCallOfT -----------------------------------------------------------------
FixedArgumentCallOfT::FixedArgumentCallOfT(const managed::Ref<managed::Object>& target, managed::Method* method,
                                           managed::Class* argumentClass, const managed::Ref<managed::Object>& argument)
    : ActionCallOfT(target, method, argumentClass), m_Argument(argument)
{
}

void FixedArgumentCallOfT::Invoke(managed::Array* arguments)
{
    (void)arguments;
    CallWith(m_Argument.Get());
}

managed::Ref<FixedArgumentCallOfT> FixedArgumentCallOfT::ForBool(const managed::Ref<managed::Object>& target,
                                                                 managed::Method* m, bool value)
{
    return managed::New<FixedArgumentCallOfT>(target, m, managed::Corlib().boolean,
                                              managed::Ref<managed::Object>(managed::Box(value).Get()));
}

managed::Ref<FixedArgumentCallOfT> FixedArgumentCallOfT::ForInt(const managed::Ref<managed::Object>& target,
                                                                managed::Method* m, int32_t value)
{
    return managed::New<FixedArgumentCallOfT>(target, m, managed::Corlib().int32,
                                              managed::Ref<managed::Object>(managed::Box(value).Get()));
}

managed::Ref<FixedArgumentCallOfT> FixedArgumentCallOfT::ForFloat(const managed::Ref<managed::Object>& target,
                                                                  managed::Method* m, float value)
{
    return managed::New<FixedArgumentCallOfT>(target, m, managed::Corlib().single,
                                              managed::Ref<managed::Object>(managed::Box(value).Get()));
}

managed::Ref<FixedArgumentCallOfT> FixedArgumentCallOfT::ForString(const managed::Ref<managed::Object>& target,
                                                                   managed::Method* m, managed::String* value)
{
    return managed::New<FixedArgumentCallOfT>(target, m, managed::Corlib().string,
                                              managed::Ref<managed::Object>(value));
}

// ---- EventCallList ------------------------------------------------------------------------
EventCallList::EventCallList()
    : m_PersistentCalls(managed::New<CallList>()), m_RuntimeCalls(managed::New<CallList>()),
      m_ExecutingCalls(managed::New<CallList>())
{
}

void EventCallList::AddPersistentCall(const managed::Ref<EventCall>& call)
{
    m_PersistentCalls->Add(call);
    m_NeedsRebuild = true;
}

void EventCallList::AddRuntimeCall(const managed::Ref<EventCall>& call)
{
    m_RuntimeCalls->Add(call);
    m_NeedsRebuild = true;
}

void EventCallList::RemoveRuntimeCalls(const managed::Object* target, const managed::Method* method)
{
    managed::Ref<CallList> toRemove = managed::New<CallList>();
    for (int32_t i = 0; i < m_RuntimeCalls->Count(); ++i)
    {
        managed::Ref<EventCall> call = m_RuntimeCalls->Get(i);
        if (call->Matches(target, method))
            toRemove->Add(call);
    }
    // One remove-all pass keeping the order of what stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_RuntimeCalls->Count(); ++i)
    {
        managed::Ref<EventCall> call = m_RuntimeCalls->Get(i);
        if (!toRemove->Contains(call))
            m_RuntimeCalls->Set(kept++, call);
    }
    if (kept < m_RuntimeCalls->Count())
        m_RuntimeCalls->RemoveRange(kept, m_RuntimeCalls->Count() - kept);
    m_NeedsRebuild = true;
}

void EventCallList::ClearRuntime()
{
    m_RuntimeCalls->Clear();
    m_NeedsRebuild = true;
}

void EventCallList::ClearPersistent()
{
    m_PersistentCalls->Clear();
    m_NeedsRebuild = true;
}

EventCallList::CallList* EventCallList::Snapshot()
{
    if (m_NeedsRebuild)
    {
        m_ExecutingCalls->Clear();
        m_ExecutingCalls->AddRange(*m_PersistentCalls);
        m_ExecutingCalls->AddRange(*m_RuntimeCalls);
        m_NeedsRebuild = false;
    }
    return m_ExecutingCalls.Get();
}

// ---- classes ------------------------------------------------------------------------------
managed::Class* EventActionClass()
{
    RegisterEventCalls();
    return eventcalls_detail::g_EventAction;
}

managed::Class* OneArgumentActionClass(managed::Class* argumentClass)
{
    RegisterEventCalls();
    std::lock_guard<std::mutex> lock(eventcalls_detail::g_OneArgumentMutex);
    managed::Class* definition = eventcalls_detail::g_OneArgumentActionDefinition;
    const managed::Class* args[1] = {argumentClass};
    if (managed::Class* found = managed::FindGenericInstance(definition, args, 1))
        return found;
    // Made outside the image: only the definition is listed among its classes.
    managed::Class* made =
        managed::DefineDelegateType(nullptr, "QuarnEngine.Events", "QuarnAction`1", nullptr, &argumentClass, 1);
    made->image = definition->image;
    made->kind = managed::kClassKindGenericInstance;
    made->genericDefinition = definition;
    made->genericArguments.push_back(argumentClass);
    managed::AddGenericInstance(made);
    return made;
}

void AddStaticReference(managed::Class* owner, const char* name, managed::Class* type, void* address)
{
    managed::Field* field = managed::CreateField(owner, name, type, 0, managed::kFieldPrivate | managed::kFieldStatic);
    field->staticAddress = address;
}

managed::Ref<managed::Delegate> MakeEventAction(const managed::Ref<managed::Object>& target, managed::Method* method)
{
    return managed::CreateDelegate(EventActionClass(), target, method);
}

void RegisterEventCalls()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
                       eventcalls_detail::g_EventAction = managed::DefineDelegateType(
                           &image, "QuarnEngine.Events", "EventAction", nullptr, nullptr, 0);
                       managed::Class* definition = managed::CreateClass(&image, "QuarnEngine.Events", "QuarnAction`1");
                       definition->parent = managed::Corlib().multicastDelegate;
                       definition->flags |= managed::kClassSealed | managed::kClassGenericDefinition;
                       definition->genericParameterCount = 1;
                       eventcalls_detail::g_OneArgumentActionDefinition = definition;

                       managed::Class* eventCall =
                           managed::ClassBuilder<EventCall>(image, "QuarnEngine.Events", "EventCall").Get();
                       managed::ClassBuilder<ActionCall>(image, "QuarnEngine.Events", "ActionCall").Parent(eventCall);
                       managed::Class* oneArgument =
                           managed::ClassBuilder<ActionCallOfT>(image, "QuarnEngine.Events", "ActionCall`1")
                               .Parent(eventCall)
                               .Flags(managed::kClassGenericDefinition)
                               .Get();
                       oneArgument->genericParameterCount = 1;
                       managed::Class* fixed = managed::ClassBuilder<FixedArgumentCallOfT>(image, "QuarnEngine.Events",
                                                                                           "FixedArgumentCall`1")
                                                   .Parent(oneArgument)
                                                   .Flags(managed::kClassGenericDefinition)
                                                   .Get();
                       fixed->genericParameterCount = 1;
                       managed::ClassBuilder<EventCallList>(image, "QuarnEngine.Events", "EventCallList")
                           .Field("m_PersistentCalls", &EventCallList::m_PersistentCalls, managed::kFieldPrivate)
                           .Field("m_RuntimeCalls", &EventCallList::m_RuntimeCalls, managed::kFieldPrivate)
                           .Field("m_ExecutingCalls", &EventCallList::m_ExecutingCalls, managed::kFieldPrivate)
                           .Field("m_NeedsRebuild", &EventCallList::m_NeedsRebuild, managed::kFieldPrivate);
                   });
}
} // namespace QuarnEngine
