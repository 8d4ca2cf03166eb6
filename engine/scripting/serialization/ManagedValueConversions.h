#pragma once
// Conversions between managed wrapper objects (AnimationCurve, Gradient, RectOffset: the
// native value's pointer in their first field, byte 16) and native values, and between
// managed arrays and native arrays of strings, wrappers and object references.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/scripting/ScriptingTypes.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"

template <class T>
class AnimationCurveT;
typedef AnimationCurveT<float> AnimationCurve;
class Gradient;
struct RectOffset;
struct GUIStyleRecordData;

// The native value a wrapper owns (null for a null object or a released value).
inline void* GetManagedWrapperNativePtr(ScriptingObjectPtr object)
{
    return object != nullptr ? *reinterpret_cast<void**>(static_cast<char*>(object) + 16) : nullptr;
}

// Copies the object's native value into `out`. A null object is replaced by a new one of the
// class, constructed (the caller's pointer is updated, no field is). False when no object
// could be made.
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, AnimationCurve& out);
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, Gradient& out);
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, RectOffset& out);
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, GUIStyleRecordData& out);
// Copies `value` into the object's native value, creating the object when null.
bool NativeToManagedWrapper(ScriptingClassPtr klass, const AnimationCurve& value, ScriptingObjectPtr& object);
bool NativeToManagedWrapper(ScriptingClassPtr klass, const Gradient& value, ScriptingObjectPtr& object);
bool NativeToManagedWrapper(ScriptingClassPtr klass, const RectOffset& value, ScriptingObjectPtr& object);
// A GUI style read into its handle then gets the handle's after-load call.
bool NativeToManagedWrapper(ScriptingClassPtr klass, const GUIStyleRecordData& value, ScriptingObjectPtr& object);

ScriptingObjectPtr ScriptingArrayGetRefForConversion(ScriptingArrayPtr array, int32_t index);
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const AnimationCurve& value, ScriptingArrayPtr array,
                                   int32_t index);
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const Gradient& value, ScriptingArrayPtr array,
                                   int32_t index);
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const RectOffset& value, ScriptingArrayPtr array,
                                   int32_t index);
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const GUIStyleRecordData& value, ScriptingArrayPtr array,
                                   int32_t index);

// Array forms: native array resized to the managed length (null elements default); back:
// the managed array reused when the length matches, else replaced; elements converted into
// the existing element objects (created when null).
template <class N>
void ManagedArrayToNative(dynamic_array<N>& out, const ManagedArraySlot& slot, ScriptingClassPtr elementClass)
{
    int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        ScriptingObjectPtr element = ScriptingArrayGetRefForConversion(slot.array, i);
        if (element != nullptr)
            ManagedWrapperToNative(elementClass, element, out[size_t(i)]);
    }
}
template <class N>
void NativeToManagedArray(const dynamic_array<N>& values, ManagedArraySlot& slot, ScriptingClassPtr elementClass)
{
    int32_t count = int32_t(values.size());
    ScriptingArrayPtr array = ManagedArrayResize(slot, elementClass, count);
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        NativeToManagedWrapperElement(elementClass, values[size_t(i)], array, i);
}

// Strings: a null or empty managed string gives an empty engine string.
void ManagedStringArrayToNative(dynamic_array<core::string>& out, const ManagedArraySlot& slot);
void NativeToManagedStringArray(const dynamic_array<core::string>& values, ManagedArraySlot& slot,
                                ScriptingClassPtr elementClass);
// Object references: null elements give 0; back through InstanceIDToScriptingObjectForTransfer
// with the options, keeping only objects of the element class.
void ManagedReferenceArrayToNative(dynamic_array<int32_t>& out, const ManagedArraySlot& slot);
void NativeToManagedReferenceArray(const dynamic_array<int32_t>& ids, ManagedArraySlot& slot,
                                   ScriptingClassPtr elementClass, uint32_t options);
