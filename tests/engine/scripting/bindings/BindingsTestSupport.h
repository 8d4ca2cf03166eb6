#pragma once
// The behaviour tests' world with the core bindings registered, plus call helpers that go
// through the registered names exactly as the managed wrappers do.
#include <string>
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace bindingstest
{
// Registers the bindings and a tag manager with its default tags ("Player" is 6) and "Enemy", once.
void EnsureBindings();
std::string MessageOf(const managed::ManagedExceptionThrow& thrown);
std::string Utf8(managed::String* text);
managed::String* NewString(const char* utf8);
managed::Object* WrapperOf(::Object* object);

// Runs `body`; answers the managed exception's class name and message ("" when none was raised).
template <typename F> std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr)
            *message = MessageOf(thrown);
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}
} // namespace bindingstest
