#pragma once
// Delegate types with a signature, and Delegate.CreateDelegate(type, target, method): a
// delegate class declares its signature with an "Invoke" method record (return and
// parameter classes); binding a method checks it against that record and raises
// System.ArgumentException ("Error binding to target method.") on a mismatch.
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;

// A sealed delegate class deriving from System.MulticastDelegate whose "Invoke" record has
// the given return class (null: void) and parameter classes. Not idempotent: look the
// class up first when it may exist.
Class* DefineDelegateType(Image* image, const char* nameSpace, const char* name, Class* returnClass,
                          Class* const* parameters, int parameterCount);
// Makes the reachability walk follow the strong targets of delegates of exactly this class
// (it reads visitReferences of an object's own class). DefineDelegateType does it for the
// classes it makes and for System.MulticastDelegate.
void MakeDelegateTargetsReachable(Class* delegateClass);
// The "Invoke" record of a delegate class (its own or a base's), or null.
Method* GetDelegateInvokeMethod(const Class* delegateClass);

// True when `method` can be bound to the delegate class with `target`: same parameter count,
// each delegate parameter assignable to the method's (identical for value types), the
// method's return assignable to the delegate's (void to void), an instance method with a
// non-null target of its class, a static method without a target. A delegate class without
// an "Invoke" record accepts any method.
bool CanBindDelegate(const Class* delegateClass, const Object* target, const Method* method);

// Delegate.CreateDelegate(type, target, method): raises ArgumentNullException for a null
// type or method, ArgumentException ("Type must derive from Delegate.") for a class that is
// no delegate, and ArgumentException ("Error binding to target method.") when the method
// does not fit. The entry holds its target strongly.
Ref<Delegate> CreateDelegate(Class* delegateClass, const Ref<Object>& target, Method* method);

extern const char* const kDelegateBindingError;
} // namespace managed
