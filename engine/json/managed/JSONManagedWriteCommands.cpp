// The JSON write commands (kind 8) of script objects' serialized fields: each finds the field's
// data in the managed object, converts strings, wrappers and references to native values and
// hands them to the JSON write transfer.
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/json/managed/JSONManagedCommon.h"
#include "engine/json/managed/JSONManagedRows.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedValueConversions.h"

namespace jsonmanagedwrite_detail
{
inline JSONWriteTransfer& Writer(ManagedTransferRunState& state)
{
    return *static_cast<JSONWriteTransfer*>(state.serializer);
}

inline int32_t SlotCount(const ManagedArraySlot& slot)
{
    return slot.array != nullptr && slot.count > 0 ? slot.count : 0;
}

// ---- values in place ----------------------------------------------------------------------
template <class T>
void WriteManagedFieldJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    Writer(state).Transfer(*reinterpret_cast<T*>(address), d.fieldName, d.metaFlags);
}

// The array's storage viewed in place (first element, count), never owned.
template <class T>
void WriteManagedArrayJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    const ManagedArraySlot& slot = *state.slot;
    int32_t count = SlotCount(slot);
    if (count > 0 && (!JSONManagedElementSizeIs(d.elementClass, int(sizeof(T))) ||
                      ScriptingArrayLength(slot.array) < uint64_t(count)))
        count = 0;
    dynamic_array<T> view(kMemTempAlloc);
    if (count > 0)
    {
        T* first = static_cast<T*>(ScriptingArrayElementAddress(slot.array, 0, int(sizeof(T))));
        view.assign_external(first, first + count);
    }
    Writer(state).TransferArray(view, d.fieldName, d.metaFlags);
}

template <class T>
void WriteManagedFixedBufferJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    T* buffer = reinterpret_cast<T*>(ManagedFieldAddress(state.target, d.offset));
    if (buffer == nullptr)
        return;
    const int32_t capacity = ScriptingClassArrayElementSize(d.fieldClass) / int32_t(sizeof(T));
    dynamic_array<T> view(kMemTempAlloc);
    if (capacity > 0)
        view.assign_external(buffer, buffer + capacity);
    Writer(state).TransferArray(view, d.fieldName, d.metaFlags);
}

// ---- strings ------------------------------------------------------------------------------
void WriteManagedStringFieldJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    ScriptingStringPtr string = *reinterpret_cast<ScriptingStringPtr*>(address);
    core::string text = string != nullptr ? ScriptingStringToUTF8(string) : core::string(kMemString);
    Writer(state).Transfer(text, d.fieldName, d.metaFlags);
}

void WriteManagedStringArrayJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    dynamic_array<core::string> values(kMemTempAlloc);
    ManagedStringArrayToNative(values, *state.slot);
    Writer(state).TransferArray(values, d.fieldName, d.metaFlags);
}

// ---- wrappers: a null field is written as its class's default; the field stays null --------
template <class N>
void WriteManagedWrapperFieldJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    ScriptingObjectPtr object = *reinterpret_cast<ScriptingObjectPtr*>(address);
    N record{};
    ManagedWrapperToNative(d.fieldClass, object, record);
    Writer(state).Transfer(record, d.fieldName, d.metaFlags);
}

template <class N>
void WriteManagedWrapperArrayJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    dynamic_array<N> values(kMemTempAlloc);
    ManagedArrayToNative(values, *state.slot, d.elementClass);
    Writer(state).TransferArray(values, d.fieldName, d.metaFlags);
}

// ---- object references by instance id -----------------------------------------------------
void WriteManagedObjectReferenceJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    JSONManagedReference reference;
    reference.instanceID = ScriptingObjectGetInstanceID(*reinterpret_cast<ScriptingObjectPtr*>(address));
    Writer(state).Transfer(reference, d.fieldName, d.metaFlags);
}

void WriteManagedObjectReferenceArrayJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ManagedReferenceArrayToNative(ids, *state.slot);
    dynamic_array<JSONManagedReference> values(kMemTempAlloc);
    values.resize_initialized(ids.size(), JSONManagedReference());
    for (size_t i = 0; i < ids.size(); ++i)
        values[i].instanceID = ids[i];
    Writer(state).TransferArray(values, d.fieldName, d.metaFlags);
}

// ---- callbacks and the array adapter ------------------------------------------------------
void InvokeOnBeforeSerialize(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    if (command.beforeSerialize && (Writer(state).GetFlags() & kManagedTransferSkipCallbacks) == 0)
        JSONManagedInvokeCallback(command, state.target);
}

void ManagedArrayFieldAdapter(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArrayAccessor accessor;
    accessor.Prepare(d, state.target);
    ManagedArraySlot slot;
    if (state.target.base != nullptr)
        slot = accessor.GetArray();
    // A missing array is written as an empty one, which is not stored into the field.
    if (slot.count == -1 || slot.array == nullptr)
    {
        slot.array = ScriptingArrayNew(accessor.elementClass, ScriptingClassArrayElementSize(accessor.elementClass), 0);
        slot.count = 0;
    }
    ManagedTransferRunState elementState = state;
    elementState.slot = &slot;
    if (d.elementCommand != nullptr)
        d.elementCommand(command, elementState);
}

// ---- nested serializable classes and structs ----------------------------------------------
inline const ManagedTransferCommand* TakeChildren(const ManagedTransferCommand& command, ManagedTransferRunState& state,
                                                  int32_t& count)
{
    const ManagedTransferCommand* children = state.cursor->current;
    count = command.description.nestedCount;
    if (count > int32_t(state.cursor->end - children))
        count = int32_t(state.cursor->end - children);
    if (count < 0)
        count = 0;
    state.cursor->current = children + count;
    return children;
}

struct NestedBody
{
    const ManagedTransferCommand* children;
    int32_t count;
    ManagedTransferTarget target;
    void* serializer;
    void Transfer(JSONWriteTransfer&) { RunManagedTransferCommands(children, count, target, serializer); }
};

void WriteManagedObjectJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    int32_t count = 0;
    const ManagedTransferCommand* children = TakeChildren(command, state, count);
    const ManagedTransferTarget& owner = state.target;
    if (owner.base == nullptr)
        return;
    ManagedTransferTarget nested;
    if (d.isValueType)
    {
        nested.isObject = 0;
        nested.base = owner.base;
        nested.klass = d.fieldClass;
        nested.offsetAdjust = d.offset + (owner.isObject ? 0 : owner.offsetAdjust - 16);
    }
    else
    {
        // A null class field gets a new default instance, stored, so writing leaves it set.
        nested = GetOrCreateManagedFieldValue(d.field, owner, true);
        if (nested.base == nullptr)
            return;
    }
    NestedBody body{children, count, nested, state.serializer};
    Writer(state).Transfer(body, d.fieldName, d.metaFlags);
}

struct NestedArrayBody
{
    const ManagedTransferCommand* children;
    int32_t count;
    const ManagedArraySlot* slot;
    ScriptingClassPtr elementClass;
    void* serializer;
    void Transfer(JSONWriteTransfer& t)
    {
        t.GetCurrentNode()->SetArray();
        int32_t size = SlotCount(*slot);
        if (size > 0 && ScriptingArrayLength(slot->array) < uint64_t(size))
            size = 0;
        for (int32_t i = 0; i < size; ++i)
        {
            ManagedTransferTarget element = ManagedArrayElementTarget(slot->array, elementClass, i);
            if (element.base == nullptr)
                continue;
            NestedBody body{children, count, element, serializer};
            t.Transfer(body, "data", 0);
        }
    }
};

void WriteManagedObjectArrayJSON(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    int32_t count = 0;
    const ManagedTransferCommand* children = TakeChildren(command, state, count);
    if (state.slot == nullptr || d.elementClass == nullptr)
        return;
    NestedArrayBody body{children, count, state.slot, d.elementClass, state.serializer};
    Writer(state).Transfer(body, d.fieldName, d.metaFlags);
}

// ---- rows ---------------------------------------------------------------------------------
struct Commands
{
    template <class T>
    static constexpr ManagedTransferCommandFunc single = &WriteManagedFieldJSON<T>;
    template <class T>
    static constexpr ManagedTransferCommandFunc array = &WriteManagedArrayJSON<T>;
    template <class T>
    static constexpr ManagedTransferCommandFunc fixed = &WriteManagedFixedBufferJSON<T>;
    template <class N>
    static constexpr ManagedTransferCommandFunc wrapperSingle = &WriteManagedWrapperFieldJSON<N>;
    template <class N>
    static constexpr ManagedTransferCommandFunc wrapperArray = &WriteManagedWrapperArrayJSON<N>;
    static constexpr ManagedTransferCommandFunc stringSingle = &WriteManagedStringFieldJSON;
    static constexpr ManagedTransferCommandFunc stringArray = &WriteManagedStringArrayJSON;
};
} // namespace jsonmanagedwrite_detail

void FillJSONWriteCommandProvider(ManagedTransferCommandProvider& provider)
{
    using namespace jsonmanagedwrite_detail;
    const JSONManagedRowClasses c = GetJSONManagedRowClasses();
    FillJSONCommandRows<Commands>(provider, c);

    provider.callbackCommand = &InvokeOnBeforeSerialize;
    provider.arrayCommand = &ManagedArrayFieldAdapter;
    provider.nestedCommand = &WriteManagedObjectJSON;
    provider.nestedArrayCommand = &WriteManagedObjectArrayJSON;
    provider.objectReferenceEntry.klass = c.object;
    provider.objectReferenceEntry.singleCommand = &WriteManagedObjectReferenceJSON;
    provider.objectReferenceEntry.arrayCommand = &WriteManagedObjectReferenceArrayJSON;
    provider.objectReferenceEntry.fixedBufferCommand = nullptr;
    provider.objectReferenceEntry.metaFlags = 0;
    provider.objectReferenceEntry.holdsReferences = 1;
}
