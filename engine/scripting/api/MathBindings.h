#pragma once
// Registers the managed value bindings: AnimationCurve, Gradient and RectOffset with their key
// types, the internal calls of those and of the quaternion, matrix, bounds, gamma and
// layer-mask bindings, the field-serialization attribute classes, and the managed field
// serialization providers' hook. Idempotent.
namespace QuarnEngine
{
void RegisterManagedValueBindingClasses();
// The internal calls alone (each registered by its full name).
void RegisterMathBindings();
} // namespace QuarnEngine
