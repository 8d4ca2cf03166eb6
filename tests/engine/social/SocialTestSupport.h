#pragma once
// Start-up of the social tests: the behaviour tests' world (object model, managed runtime), the
// texture classes with their internal calls, and the social classes in the engine assembly.
#include "platform/managed/Runtime.h"

namespace socialtest
{
void EnsureStarted();
// The UTF-8 text of a managed string; "<null>" for none.
std::string Utf8(const managed::String* s);
managed::Ref<managed::String> Str(const char* utf8);
} // namespace socialtest
