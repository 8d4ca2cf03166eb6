#pragma once
// The binding module's four delegate types (classes of "VelmoraNative.dll"), made on first use:
// void(), void(bool), void(string), void(string large, string small).
namespace managed
{
class Class;
}

namespace VelmoraNative
{
managed::Class* NativeActionClass();
managed::Class* NativeBoolActionClass();
managed::Class* NativeTextActionClass();
managed::Class* NativePickedActionClass();
} // namespace VelmoraNative
