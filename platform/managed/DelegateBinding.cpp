#include "platform/managed/DelegateBinding.h"
#include <cstring>
#include "platform/managed/Delegate.h"

namespace managed
{
const char* const kDelegateBindingError = "Error binding to target method.";

namespace delegatebinding_detail
{
bool ParameterAccepts(const Class* methodParameter, const Class* delegateParameter)
{
    if (methodParameter == delegateParameter)
        return true;
    if (methodParameter == nullptr || delegateParameter == nullptr)
        return false;
    // Reference parameters are contravariant; value types must match exactly.
    if (methodParameter->IsValueType() || delegateParameter->IsValueType())
        return false;
    return delegateParameter->IsSubclassOf(methodParameter);
}

bool IsVoid(const Class* klass)
{
    return klass == nullptr || klass == Corlib().voidType;
}

// The reachability walk follows a delegate's strongly held targets.
void VisitDelegateTargets(Object* object, void (*visit)(Object* reference, void* userData), void* userData)
{
    auto* d = static_cast<Delegate*>(object);
    for (int i = 0; i < d->GetInvocationCount(); ++i)
    {
        const Delegate::Entry& entry = d->GetEntry(i);
        if (entry.IsWeak())
            continue;
        Ref<Object> target = entry.GetTarget();
        if (target)
            visit(target.Get(), userData);
    }
}
} // namespace delegatebinding_detail

void MakeDelegateTargetsReachable(Class* delegateClass)
{
    if (delegateClass != nullptr && delegateClass->visitReferences == nullptr)
        delegateClass->visitReferences = &delegatebinding_detail::VisitDelegateTargets;
}

Class* DefineDelegateType(Image* image, const char* nameSpace, const char* name, Class* returnClass,
                          Class* const* parameters, int parameterCount)
{
    Class* klass = CreateClass(image, nameSpace, name);
    klass->parent = Corlib().multicastDelegate;
    klass->flags |= kClassSealed;
    Method* invoke = CreateMethod(klass, "Invoke");
    invoke->flags = kMethodPublic | kMethodVirtual;
    invoke->returnType = returnClass != nullptr ? returnClass : Corlib().voidType;
    for (int i = 0; i < parameterCount; ++i)
        invoke->parameters.push_back(parameters[i]);
    MakeDelegateTargetsReachable(klass);
    MakeDelegateTargetsReachable(Corlib().multicastDelegate);
    return klass;
}

Method* GetDelegateInvokeMethod(const Class* delegateClass)
{
    for (const Class* c = delegateClass; c != nullptr && c != Corlib().multicastDelegate; c = c->parent)
        for (Method* m : c->methods)
            if (std::strcmp(m->name, "Invoke") == 0 && !m->IsStatic())
                return m;
    return nullptr;
}

bool CanBindDelegate(const Class* delegateClass, const Object* target, const Method* method)
{
    using namespace delegatebinding_detail;
    if (method == nullptr)
        return false;
    if (method->IsStatic() ? target != nullptr : target == nullptr)
        return false;
    if (method->IsInstance() && method->owner != nullptr && !target->GetClass()->IsSubclassOf(method->owner))
        return false;
    const Method* invoke = GetDelegateInvokeMethod(delegateClass);
    if (invoke == nullptr)
        return true;
    if (invoke->GetParamCount() != method->GetParamCount())
        return false;
    for (int i = 0; i < invoke->GetParamCount(); ++i)
        if (!ParameterAccepts(method->parameters[size_t(i)], invoke->parameters[size_t(i)]))
            return false;
    if (IsVoid(invoke->returnType) || IsVoid(method->returnType))
        return IsVoid(invoke->returnType) && IsVoid(method->returnType);
    if (method->returnType == invoke->returnType)
        return true;
    return !method->returnType->IsValueType() && !invoke->returnType->IsValueType() &&
           method->returnType->IsSubclassOf(invoke->returnType);
}

Ref<Delegate> CreateDelegate(Class* delegateClass, const Ref<Object>& target, Method* method)
{
    if (delegateClass == nullptr)
        Raise(NewArgumentNullException("type"));
    if (method == nullptr)
        Raise(NewArgumentNullException("method"));
    if (!delegateClass->IsSubclassOf(Corlib().delegate, false))
        RaiseException("System", "ArgumentException", "Type must derive from Delegate.");
    if (!CanBindDelegate(delegateClass, target.Get(), method))
        RaiseException("System", "ArgumentException", kDelegateBindingError);
    Ref<Delegate> made = Delegate::Create(target, method, delegateClass);
    if (!made)
        RaiseException("System", "OutOfMemoryException", nullptr);
    return made;
}
} // namespace managed
