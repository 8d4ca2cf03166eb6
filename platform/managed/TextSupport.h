#pragma once
// Small helpers the text, time and threading classes share: raising the argument
// exceptions with their parameter names, and reading the elements of an object array.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
// System.ArgumentOutOfRangeException / ArgumentNullException / ArgumentException.
[[noreturn]] void RaiseArgumentOutOfRange(const char* paramName, const char* message = nullptr);
[[noreturn]] void RaiseArgumentNull(const char* paramName);
[[noreturn]] void RaiseArgument(const char* message, const char* paramName = nullptr);
// Makes the core library exception class (namespace, name) under the "System" class named
// `parentName` when the image lacks it; answers the class. Registration time only (the
// registry's start-up lock serialises it).
Class* EnsureCorlibExceptionClass(Image& corlib, const char* nameSpace, const char* name, const char* parentName);
// System.InvalidOperationException.
[[noreturn]] void RaiseInvalidOperation(const char* message);
} // namespace managed
