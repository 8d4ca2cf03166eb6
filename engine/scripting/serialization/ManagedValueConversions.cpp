#include "engine/scripting/serialization/ManagedValueConversions.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/serialization/GUIStyleRecord.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace managedvalueconversions_detail
{
ScriptingObjectPtr NewConstructed(ScriptingClassPtr klass)
{
    ScriptingObjectPtr object = ScriptingObjectNew(klass);
    if (object != nullptr)
    {
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectRunConstructor(object, &exception);
    }
    return object;
}

template <class N>
bool ToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, N& out)
{
    if (object == nullptr)
        object = NewConstructed(klass);
    if (object == nullptr)
        return false;
    if (const N* native = static_cast<const N*>(GetManagedWrapperNativePtr(object)))
        out = *native;
    return true;
}

template <class N>
bool FromNative(ScriptingClassPtr klass, const N& value, ScriptingObjectPtr& object)
{
    if (object == nullptr)
        object = NewConstructed(klass);
    if (object == nullptr)
        return false;
    if (N* native = static_cast<N*>(GetManagedWrapperNativePtr(object)))
        *native = value;
    return true;
}

template <class N>
void FromNativeElement(ScriptingClassPtr klass, const N& value, ScriptingArrayPtr array, int32_t index)
{
    ScriptingObjectPtr element = ScriptingArrayGetRef(array, index);
    bool made = element == nullptr;
    if (FromNative(klass, value, element) && made)
        ScriptingArraySetRef(array, index, element);
}
} // namespace managedvalueconversions_detail

bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, AnimationCurve& out)
{
    return managedvalueconversions_detail::ToNative(klass, object, out);
}
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, Gradient& out)
{
    return managedvalueconversions_detail::ToNative(klass, object, out);
}
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, RectOffset& out)
{
    return managedvalueconversions_detail::ToNative(klass, object, out);
}
bool ManagedWrapperToNative(ScriptingClassPtr klass, ScriptingObjectPtr& object, GUIStyleRecordData& out)
{
    return managedvalueconversions_detail::ToNative(klass, object, out);
}
bool NativeToManagedWrapper(ScriptingClassPtr klass, const GUIStyleRecordData& value, ScriptingObjectPtr& object)
{
    if (!managedvalueconversions_detail::FromNative(klass, value, object))
        return false;
    InvokeInternalOnAfterDeserialize(object);
    return true;
}
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const GUIStyleRecordData& value, ScriptingArrayPtr array,
                                   int32_t index)
{
    ScriptingObjectPtr element = ScriptingArrayGetRef(array, index);
    const bool made = element == nullptr;
    if (NativeToManagedWrapper(klass, value, element) && made)
        ScriptingArraySetRef(array, index, element);
}
bool NativeToManagedWrapper(ScriptingClassPtr klass, const AnimationCurve& value, ScriptingObjectPtr& object)
{
    return managedvalueconversions_detail::FromNative(klass, value, object);
}
bool NativeToManagedWrapper(ScriptingClassPtr klass, const Gradient& value, ScriptingObjectPtr& object)
{
    return managedvalueconversions_detail::FromNative(klass, value, object);
}
bool NativeToManagedWrapper(ScriptingClassPtr klass, const RectOffset& value, ScriptingObjectPtr& object)
{
    return managedvalueconversions_detail::FromNative(klass, value, object);
}

ScriptingObjectPtr ScriptingArrayGetRefForConversion(ScriptingArrayPtr array, int32_t index)
{
    return ScriptingArrayGetRef(array, index);
}
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const AnimationCurve& value, ScriptingArrayPtr array,
                                   int32_t index)
{
    managedvalueconversions_detail::FromNativeElement(klass, value, array, index);
}
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const Gradient& value, ScriptingArrayPtr array,
                                   int32_t index)
{
    managedvalueconversions_detail::FromNativeElement(klass, value, array, index);
}
void NativeToManagedWrapperElement(ScriptingClassPtr klass, const RectOffset& value, ScriptingArrayPtr array,
                                   int32_t index)
{
    managedvalueconversions_detail::FromNativeElement(klass, value, array, index);
}

void ManagedStringArrayToNative(dynamic_array<core::string>& out, const ManagedArraySlot& slot)
{
    int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = ScriptingStringToUTF8(static_cast<ScriptingStringPtr>(ScriptingArrayGetRef(slot.array, i)));
}

void NativeToManagedStringArray(const dynamic_array<core::string>& values, ManagedArraySlot& slot,
                                ScriptingClassPtr elementClass)
{
    int32_t count = int32_t(values.size());
    ScriptingArrayPtr array = ManagedArrayResize(slot, elementClass, count);
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        ScriptingArraySetRef(array, i, ScriptingStringNewLength(values[size_t(i)].c_str(), int(values[size_t(i)].size())));
}

void ManagedReferenceArrayToNative(dynamic_array<int32_t>& out, const ManagedArraySlot& slot)
{
    int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = ScriptingObjectGetInstanceID(ScriptingArrayGetRef(slot.array, i));
}

void NativeToManagedReferenceArray(const dynamic_array<int32_t>& ids, ManagedArraySlot& slot,
                                   ScriptingClassPtr elementClass, uint32_t options)
{
    int32_t count = int32_t(ids.size());
    ScriptingArrayPtr array = ManagedArrayResize(slot, elementClass, count);
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        ScriptingArraySetRef(array, i,
                             ManagedObjectIfAssignable(InstanceIDToScriptingObjectForTransfer(ids[size_t(i)], options),
                                                       elementClass));
}
