// The JSON read commands (kind 9) of script objects' serialized fields. The JSON text is
// outside input: arrays are made exactly as long as the JSON array read, elements are copied
// only into arrays whose element size matches, fixed buffers take at most their capacity,
// and references keep only objects of the declared class.
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/managed/JSONManagedCommon.h"
#include "engine/json/managed/JSONManagedRows.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedValueConversions.h"

namespace jsonmanagedread_detail
{
inline JSONReadTransfer& Reader(ManagedTransferRunState& state)
{
    return *static_cast<JSONReadTransfer*>(state.serializer);
}

// ---- values in place ----------------------------------------------------------------------
template <class T>
void ValueSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    Reader(state).Transfer(*reinterpret_cast<T*>(address), d.fieldName, d.metaFlags);
}

template <class T>
void ValueArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    JSONReadTransfer& t = Reader(state);
    dynamic_array<T> values(kMemTempAlloc);
    t.TransferSTLStyleArray(values, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty() || !JSONManagedElementSizeIs(d.elementClass, int(sizeof(T))))
        return;
    ScriptingArrayPtr array = JSONManagedArrayForCount(slot, d.elementClass, int32_t(values.size()));
    if (array != nullptr && !values.empty())
        memcpy(ScriptingArrayElementAddress(array, 0, int(sizeof(T))), values.data(), values.size() * sizeof(T));
}

template <class T>
void ValueFixedBuffer(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    JSONReadTransfer& t = Reader(state);
    T* buffer = reinterpret_cast<T*>(ManagedFieldAddress(state.target, d.offset));
    if (buffer == nullptr)
        return;
    dynamic_array<T> values(kMemTempAlloc);
    t.TransferSTLStyleArray(values, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    const int32_t capacity = ScriptingClassArrayElementSize(d.fieldClass) / int32_t(sizeof(T));
    const int32_t taken = int32_t(values.size()) < capacity ? int32_t(values.size()) : capacity;
    if (taken > 0)
        memcpy(buffer, values.data(), size_t(taken) * sizeof(T));
}

// ---- strings: made only when their member was read ----------------------------------------
void StringSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    JSONReadTransfer& t = Reader(state);
    core::string text(kMemString);
    t.Transfer(text, d.fieldName, d.metaFlags);
    if (t.DidReadLastProperty())
        StoreManagedReference(address, ScriptingStringNewLength(text.c_str(), int(text.size())));
}

void StringArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    JSONReadTransfer& t = Reader(state);
    dynamic_array<core::string> values(kMemTempAlloc);
    t.TransferSTLStyleArray(values, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    ScriptingArrayPtr array = JSONManagedArrayForCount(slot, d.elementClass, int32_t(values.size()));
    for (size_t i = 0; array != nullptr && i < values.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), ScriptingStringNewLength(values[i].c_str(), int(values[i].size())));
}

// ---- wrappers: a new record's defaults, then copied into the (possibly new) object --------
template <class N>
void WrapperSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    JSONReadTransfer& t = Reader(state);
    N record{};
    t.Transfer(record, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    ScriptingObjectPtr object = *reinterpret_cast<ScriptingObjectPtr*>(address);
    if (NativeToManagedWrapper(d.fieldClass, record, object))
        StoreManagedReference(address, object);
}

template <class N>
void WrapperArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    JSONReadTransfer& t = Reader(state);
    dynamic_array<N> values(kMemTempAlloc);
    t.TransferSTLStyleArray(values, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    ScriptingArrayPtr array = JSONManagedArrayForCount(slot, d.elementClass, int32_t(values.size()));
    for (size_t i = 0; array != nullptr && i < values.size(); ++i)
        NativeToManagedWrapperElement(d.elementClass, values[i], array, int32_t(i));
}

// ---- object references --------------------------------------------------------------------
void ReferenceSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    char* address = ManagedFieldAddress(state.target, d.offset);
    if (address == nullptr)
        return;
    JSONReadTransfer& t = Reader(state);
    JSONManagedReference reference;
    t.Transfer(reference, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    ScriptingObjectPtr object = InstanceIDToScriptingObjectForTransfer(reference.instanceID, t.GetFlags());
    StoreManagedReference(address, ManagedObjectIfAssignable(object, d.fieldClass));
}

void ReferenceArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    JSONReadTransfer& t = Reader(state);
    dynamic_array<JSONManagedReference> values(kMemTempAlloc);
    t.TransferSTLStyleArray(values, d.fieldName, d.metaFlags);
    if (!t.DidReadLastProperty())
        return;
    ScriptingArrayPtr array = JSONManagedArrayForCount(slot, d.elementClass, int32_t(values.size()));
    for (size_t i = 0; array != nullptr && i < values.size(); ++i)
    {
        ScriptingObjectPtr object = InstanceIDToScriptingObjectForTransfer(values[i].instanceID, t.GetFlags());
        ScriptingArraySetRef(array, int32_t(i), ManagedObjectIfAssignable(object, d.elementClass));
    }
}

// ---- callbacks and the array holder -------------------------------------------------------
void CallbackCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    if (command.afterDeserialize && (Reader(state).GetFlags() & kManagedTransferSkipCallbacks) == 0)
        JSONManagedInvokeCallback(command, state.target);
}

void ArrayHolderCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    if (state.target.base == nullptr)
        return;
    ManagedArrayAccessor accessor;
    accessor.Prepare(d, state.target);
    ManagedArraySlot slot = accessor.GetArray();
    // A null list is made with its constructor: its holder is then its empty backing array,
    // or, when the constructor leaves none, an empty array of our own.
    if (accessor.isList && slot.count == -1 && accessor.owner.base != nullptr)
        JSONManagedArrayForCount(slot, accessor.elementClass, 0);
    ManagedTransferRunState elementState = state;
    elementState.slot = &slot;
    if (d.elementCommand != nullptr)
        d.elementCommand(command, elementState);
    if (slot.count != -1)
        accessor.SetArray(slot);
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

// The nested commands run with the member's value as the current node, under the class name.
struct NestedBody
{
    const ManagedTransferCommand* children;
    int32_t count;
    ManagedTransferTarget target;
    void* serializer;
    const char* typeName;
    static const char* GetTypeString() { return "Generic Managed"; }
    void Transfer(JSONReadTransfer& t)
    {
        t.SetCurrentTypeName(typeName);
        RunManagedTransferCommands(children, count, target, serializer);
    }
};

void NestedCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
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
        // Made before the member is looked up: a null field always receives an instance.
        nested = GetOrCreateManagedFieldValue(d.field, owner, true);
        if (nested.base == nullptr)
            return;
    }
    const char* name = d.className != nullptr && d.className[0] != '\0' ? d.className : "Generic Managed";
    NestedBody body{children, count, nested, state.serializer, name};
    Reader(state).Transfer(body, d.fieldName, d.metaFlags);
}

struct NestedArrayBody
{
    const ManagedTransferCommand* children;
    int32_t count;
    ManagedArraySlot* slot;
    ScriptingClassPtr elementClass;
    const char* elementName;
    void* serializer;
    static const char* GetTypeString() { return "Array"; }
    void Transfer(JSONReadTransfer& t)
    {
        const JSONValue* node = t.GetCurrentNode();
        if (node->IsNull())
        {
            JSONManagedArrayForCount(*slot, elementClass, 0);
            return;
        }
        if (!node->IsArray())
        {
            WriteLogEntry("Unexpected node type.", 0, __FILE__, __LINE__, kLogModeError, 0);
            return;
        }
        const int32_t size = int32_t(node->Size());
        ScriptingArrayPtr array = JSONManagedArrayForCount(*slot, elementClass, size);
        if (array == nullptr)
            return;
        // No level per element: the element becomes the current node under the element class.
        for (int32_t i = 0; i < size; ++i)
        {
            t.SetCurrentNode(&(*node)[rapidjson::SizeType(i)]);
            t.SetCurrentTypeName(elementName);
            ManagedTransferTarget element = ManagedArrayElementTarget(array, elementClass, i);
            if (element.base != nullptr)
                RunManagedTransferCommands(children, count, element, serializer);
        }
        t.SetCurrentNode(node);
    }
};

void NestedArrayCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    int32_t count = 0;
    const ManagedTransferCommand* children = TakeChildren(command, state, count);
    if (state.slot == nullptr || d.elementClass == nullptr)
        return;
    const char* elementName =
        d.elementClassName != nullptr && d.elementClassName[0] != '\0' ? d.elementClassName : "Generic Managed";
    NestedArrayBody body{children, count, state.slot, d.elementClass, elementName, state.serializer};
    Reader(state).Transfer(body, d.fieldName, d.metaFlags);
}

// ---- rows ---------------------------------------------------------------------------------
struct Commands
{
    template <class T>
    static constexpr ManagedTransferCommandFunc single = &ValueSingle<T>;
    template <class T>
    static constexpr ManagedTransferCommandFunc array = &ValueArray<T>;
    template <class T>
    static constexpr ManagedTransferCommandFunc fixed = &ValueFixedBuffer<T>;
    template <class N>
    static constexpr ManagedTransferCommandFunc wrapperSingle = &WrapperSingle<N>;
    template <class N>
    static constexpr ManagedTransferCommandFunc wrapperArray = &WrapperArray<N>;
    static constexpr ManagedTransferCommandFunc stringSingle = &StringSingle;
    static constexpr ManagedTransferCommandFunc stringArray = &StringArray;
};
} // namespace jsonmanagedread_detail

void FillJSONReadCommandProvider(ManagedTransferCommandProvider& provider)
{
    using namespace jsonmanagedread_detail;
    const JSONManagedRowClasses c = GetJSONManagedRowClasses();
    FillJSONCommandRows<Commands>(provider, c);

    provider.callbackCommand = &CallbackCommand;
    provider.arrayCommand = &ArrayHolderCommand;
    provider.nestedCommand = &NestedCommand;
    provider.nestedArrayCommand = &NestedArrayCommand;
    provider.objectReferenceEntry.klass = c.object;
    provider.objectReferenceEntry.singleCommand = &ReferenceSingle;
    provider.objectReferenceEntry.arrayCommand = &ReferenceArray;
    provider.objectReferenceEntry.fixedBufferCommand = nullptr;
    provider.objectReferenceEntry.metaFlags = 0;
    provider.objectReferenceEntry.holdsReferences = 1;
}

// The managed value types share the native records' layout; the commands read in place.
static_assert(sizeof(Vector3f) == 12 && sizeof(Vector2f) == 8 && sizeof(Vector4f) == 16, "vector layout");
static_assert(sizeof(Quaternionf) == 16 && sizeof(ColorRGBAf) == 16 && sizeof(ColorRGBA32) == 4, "colour layout");
static_assert(sizeof(AABB) == 24 && sizeof(Rectf) == 16 && sizeof(Matrix4x4f) == 64, "box layout");
static_assert(sizeof(BitField) == 4 && sizeof(PropertyName) == 4, "mask layout");
