#pragma once
// QuarnEngine.SetupCoroutine: the static entry points through which the native side steps a
// coroutine's enumerator ("InvokeMoveNext") and calls an instance method of an object by its
// name ("InvokeMember"). Main thread only; errors propagate to the native caller.
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct SetupCoroutine
{
    // Advances the enumerator once and stores 1 (a further element) or 0 (finished) as one
    // byte at the address. A zero address raises ArgumentException before the enumerator
    // moves; a null enumerator raises NullReferenceException.
    static void InvokeMoveNext(managed::Object* enumerator, void* returnValueAddress);
    // Calls the instance method (public or not) of that name on the target's runtime class,
    // with `variable` as its one argument when it is not null, else without arguments;
    // answers the method's result.
    static managed::Ref<managed::Object> InvokeMember(managed::Object* behaviour, managed::String* name,
                                                      managed::Object* variable);

    // The lookup flags: invoke-method 256, non-public 32, public 16, instance 4.
    static constexpr int32_t kInvokeMemberFlags = 308;
    static const char* const kZeroAddressMessage;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterSetupCoroutine();
} // namespace QuarnEngine
