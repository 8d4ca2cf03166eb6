#pragma once
// Small helpers shared by the scripting API foundation classes: static classes, static fields,
// value-type members and the texts of the value types.
#include <cstdint>
#include "platform/managed/Class.h"

namespace managed
{
class String;
class Object;
} // namespace managed

namespace QuarnEngine
{
// A static class record (abstract, sealed, deriving from System.Object).
managed::Class* MakeStaticClass(managed::Image& image, const char* nameSpace, const char* name);
managed::Field* AddStaticFieldOfClass(managed::Class* owner, const char* name, managed::Class* type, void* address);
template <typename T>
managed::Field* AddStaticField(managed::Class* owner, const char* name, T* address)
{
    return AddStaticFieldOfClass(owner, name, managed::ClassOf<T>(), address);
}
// Raises System.IndexOutOfRangeException with the message.
[[noreturn]] void RaiseIndexOutOfRange(const char* message);
// The value types' texts: the composite format applied to boxed floats / bytes.
managed::Ref<managed::String> FormatFloats(const char16_t* format, const float* values, int count);
managed::Ref<managed::String> FormatBytes(const char16_t* format, const uint8_t* values, int count);
// Float equality of Single.Equals: NaN equals NaN, -0 equals +0.
inline bool SingleEquals(float a, float b)
{
    return a == b || (a != a && b != b);
}
// The float's bits as a signed integer.
int32_t SingleBits(float value);
// The boxed value of exactly `klass` inside `other`, or null.
const void* BoxedValueOf(const managed::Object* other, const managed::Class* klass);
} // namespace QuarnEngine
