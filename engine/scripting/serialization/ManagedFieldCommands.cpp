// The command functions of the six engine transfer kinds, written once as templates over the
// transfer class, and the providers' rows.
#include <cstring>
#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/scripting/serialization/ManagedValueConversions.h"
#include "engine/scripting/serialization/ManagedValueProxies.h"
#include "platform/managed/Runtime.h"

namespace managedfieldcommands_detail
{
template <class TF>
constexpr bool kBinaryRead = std::is_same_v<TF, BinaryReadTransfer> || std::is_same_v<TF, SwappedBinaryReadTransfer>;
template <class TF>
constexpr bool kSwapped = std::is_same_v<TF, SwappedBinaryReadTransfer>;
template <class TF>
constexpr bool kWrite = std::is_same_v<TF, BinaryWriteTransfer>;
template <class TF>
constexpr bool kTreeRead = std::is_same_v<TF, TypeTreeReadTransfer>;
template <class TF>
constexpr bool kBuild = std::is_same_v<TF, TypeTreeBuildTransfer>;
template <class TF>
constexpr bool kRemap = std::is_same_v<TF, PPtrRemapTransfer>;

template <class TF>
TF& Serializer(ManagedTransferRunState& state)
{
    return *static_cast<TF*>(state.serializer);
}

// A stored count is checked against the bytes left before anything is allocated for it; a
// count that cannot fit marks the reader out of bounds (one corruption message) and reads as 0.
inline bool CheckStoredCount(CachedReader& reader, int32_t count, uint64_t minBytesPerElement)
{
    if (count < 0)
    {
        reader.CheckRange(reader.GetRangeEnd(), 1);
        return false;
    }
    if (minBytesPerElement == 0)
    {
        if (count <= kManagedZeroSizeElementCountCap)
            return true;
        reader.CheckRange(reader.GetRangeEnd(), 1);
        return false;
    }
    return reader.CheckAhead(uint64_t(count) * minBytesPerElement);
}

template <class TF>
int32_t ReadStoredCount(TF& t, uint64_t minBytesPerElement)
{
    int32_t count = 0;
    t.TransferBasicData(count);
    if (!CheckStoredCount(t.GetCachedReader(), count, minBytesPerElement))
        return 0;
    return count;
}

// The slot's array when its length equals `count`, else a new one of that length (a list's
// backing array is then exactly the stored count long).
inline ScriptingArrayPtr ArrayForCount(ManagedArraySlot& slot, ScriptingClassPtr elementClass, int32_t count)
{
    if (slot.array != nullptr && int64_t(ScriptingArrayLength(slot.array)) == count)
    {
        slot.count = count;
        return slot.array;
    }
    ScriptingArrayPtr made = ScriptingArrayNew(elementClass, ScriptingClassArrayElementSize(elementClass), uint64_t(count));
    slot.array = made;
    slot.count = made != nullptr ? count : -1;
    return made;
}

// The node shape of an array field: "vector" holding "Array" with its "size" and a "data"
// element; an align after the array node and, for 1- and 2-byte elements, after "vector".
template <class V>
void BuildArrayNodes(TypeTreeBuildTransfer& t, const ManagedFieldDescription& d, bool smallElements, uint32_t dataFlags)
{
    t.BeginTransfer(d.fieldName, "vector", nullptr, d.metaFlags);
    int32_t size = 0;
    t.BeginArrayTransfer("Array", "Array", &size, 0);
    V element{};
    t.Transfer(element, "data", dataFlags);
    t.EndArrayTransfer();
    t.Align();
    t.EndTransfer();
    if (smallElements)
        t.Align();
}

// ---- scalars ------------------------------------------------------------------------------
template <class TF, class T, bool kAlign>
void ScalarSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    if constexpr (kRemap<TF>)
        return;
    else
    {
        TF& t = Serializer<TF>(state);
        char* address = ManagedFieldAddress(state.target, d.offset);
        T dummy{};
        if (address == nullptr && !kBuild<TF>)
            return;
        T& value = address != nullptr ? *reinterpret_cast<T*>(address) : dummy;
        if constexpr (kBinaryRead<TF> || kWrite<TF>)
            t.TransferBasicData(value);
        else
            t.Transfer(value, d.fieldName, d.metaFlags);
        if (kAlign)
            t.Align();
    }
}

template <class TF, class T, bool kAlign>
void ScalarArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    TF& t = Serializer<TF>(state);
    if constexpr (kWrite<TF>)
    {
        int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        t.TransferBasicData(count);
        if (count != 0)
            t.GetCachedWriter().WriteLarge(ScriptingArrayElementAddress(slot.array, 0, int(sizeof(T))),
                                           size_t(count) * sizeof(T));
        t.Align();
    }
    else if constexpr (kBinaryRead<TF>)
    {
        int32_t count = ReadStoredCount(t, sizeof(T));
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, count);
        if (array != nullptr && count != 0)
        {
            T* data = static_cast<T*>(ScriptingArrayElementAddress(array, 0, int(sizeof(T))));
            t.GetCachedReader().ReadDirect(data, size_t(count) * sizeof(T));
            if constexpr (kSwapped<TF> && sizeof(T) > 1)
                for (int32_t i = 0; i < count; ++i)
                    SwapEndianBytes(data[i]);
        }
        else if (count != 0)
            t.GetCachedReader().Skip(size_t(count) * sizeof(T));
        t.Align();
    }
    else if constexpr (kBuild<TF>)
        BuildArrayNodes<T>(t, d, kAlign, 0);
    else if constexpr (kTreeRead<TF>)
    {
        dynamic_array<T> values(kMemTempAlloc);
        t.Transfer(values, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, int32_t(values.size()));
        if (array != nullptr && !values.empty())
            memcpy(ScriptingArrayElementAddress(array, 0, int(sizeof(T))), values.data(), values.size() * sizeof(T));
    }
}

template <class TF, class T, bool kAlign>
void ScalarFixedBuffer(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    if constexpr (kRemap<TF>)
        return;
    else
    {
        TF& t = Serializer<TF>(state);
        if constexpr (kBuild<TF>)
        {
            BuildArrayNodes<T>(t, d, kAlign, 0);
            return;
        }
        else
        {
            T* buffer = reinterpret_cast<T*>(ManagedFieldAddress(state.target, d.offset));
            const int32_t capacity = ScriptingClassArrayElementSize(d.fieldClass) / int32_t(sizeof(T));
            if constexpr (kWrite<TF>)
            {
                int32_t count = buffer != nullptr ? capacity : 0;
                t.TransferBasicData(count);
                if (count != 0)
                    t.GetCachedWriter().WriteLarge(buffer, size_t(count) * sizeof(T));
                t.Align();
            }
            else if constexpr (kBinaryRead<TF>)
            {
                int32_t count = ReadStoredCount(t, sizeof(T));
                int32_t taken = buffer == nullptr ? 0 : (count < capacity ? count : capacity);
                if (taken != 0)
                {
                    t.GetCachedReader().ReadDirect(buffer, size_t(taken) * sizeof(T));
                    if constexpr (kSwapped<TF> && sizeof(T) > 1)
                        for (int32_t i = 0; i < taken; ++i)
                            SwapEndianBytes(buffer[i]);
                }
                if (count > taken)
                    t.GetCachedReader().Skip(size_t(count - taken) * sizeof(T));
                t.Align();
            }
            else if constexpr (kTreeRead<TF>)
            {
                dynamic_array<T> values(kMemTempAlloc);
                t.Transfer(values, d.fieldName, d.metaFlags);
                if (!t.DidReadLastProperty() || buffer == nullptr)
                    return;
                int32_t taken = int32_t(values.size()) < capacity ? int32_t(values.size()) : capacity;
                if (taken > 0)
                    memcpy(buffer, values.data(), size_t(taken) * sizeof(T));
            }
        }
    }
}

// ---- blittable structs ---------------------------------------------------------------------
template <class TF, class P>
void StructSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    if constexpr (kRemap<TF>)
        return;
    else
    {
        TF& t = Serializer<TF>(state);
        char* address = ManagedFieldAddress(state.target, d.offset);
        P dummy{};
        if (address == nullptr && !kBuild<TF>)
            return;
        P& value = address != nullptr ? *reinterpret_cast<P*>(address) : dummy;
        t.Transfer(value, d.fieldName, d.metaFlags | P::kNodeMetaFlag);
    }
}

template <class TF, class P>
void StructArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    TF& t = Serializer<TF>(state);
    // Stream layout equals memory layout except for the matrix, stored by rows.
    constexpr bool kBulk = !std::is_same_v<P, managedser::MatrixValue>;
    if constexpr (kWrite<TF>)
    {
        int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        t.TransferBasicData(count);
        P* data = count != 0 ? static_cast<P*>(ScriptingArrayElementAddress(slot.array, 0, int(sizeof(P)))) : nullptr;
        if (kBulk && count != 0)
            t.GetCachedWriter().WriteLarge(data, size_t(count) * sizeof(P));
        else
            for (int32_t i = 0; i < count; ++i)
                t.Transfer(data[i], "data");
        t.Align();
    }
    else if constexpr (kBinaryRead<TF>)
    {
        int32_t count = ReadStoredCount(t, sizeof(P));
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, count);
        if (array == nullptr)
        {
            if (count != 0)
                t.GetCachedReader().Skip(size_t(count) * sizeof(P));
        }
        else if (count != 0)
        {
            P* data = static_cast<P*>(ScriptingArrayElementAddress(array, 0, int(sizeof(P))));
            if (kBulk && !kSwapped<TF>)
                t.GetCachedReader().ReadDirect(data, size_t(count) * sizeof(P));
            else
                for (int32_t i = 0; i < count; ++i)
                    t.Transfer(data[i], "data");
        }
        t.Align();
    }
    else if constexpr (kBuild<TF>)
        BuildArrayNodes<P>(t, d, false, P::kNodeMetaFlag);
    else if constexpr (kTreeRead<TF>)
    {
        dynamic_array<P> values(kMemTempAlloc);
        t.Transfer(values, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, int32_t(values.size()));
        if (array != nullptr && !values.empty())
            memcpy(ScriptingArrayElementAddress(array, 0, int(sizeof(P))), values.data(), values.size() * sizeof(P));
    }
}

// ---- strings ------------------------------------------------------------------------------
// A stored string straight into a new managed string (no engine string in between). A short one
// that decodes to the characters of `current` (what the field or element holds) gives `current`
// back: strings never change, so the same text needs no new one (a field read back as it was
// written, the common case, no longer allocates and frees a string per field).
template <class TF>
managed::Ref<managed::String> ReadStringValue(TF& t, managed::String* current = nullptr)
{
    int32_t length = 0;
    t.TransferBasicData(length);
    CachedReader& reader = t.GetCachedReader();
    if (!CheckStoredCount(reader, length, 1))
        length = 0;
    char stackBuffer[512];
    char* buffer = length <= int32_t(sizeof(stackBuffer)) ? stackBuffer
                                                           : static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, size_t(length)));
    if (length != 0)
        reader.ReadDirect(buffer, size_t(length));
    t.Align();
    managed::Ref<managed::String> result;
    if (buffer == stackBuffer)
    {
        // Every byte yields at most one unit: the same decoding as a new string's.
        char16_t units[sizeof(stackBuffer)];
        const size_t count = managed::ConvertUTF8toUTF16(buffer, size_t(length), units);
        if (current != nullptr && size_t(current->GetLength()) == count &&
            (count == 0 || std::memcmp(current->GetChars(), units, count * sizeof(char16_t)) == 0))
            result = current;
        else
            result = managed::String::NewUTF16(units, int32_t(count));
    }
    else
    {
        result = managed::String::NewUTF8(buffer, size_t(length));
        QUARN_FREE(kMemTempAlloc, buffer);
    }
    return result;
}

// Short strings are converted on the stack and written directly; others (and ill-formed
// text, written as the empty string) through an engine string.
inline void WriteStringValue(BinaryWriteTransfer& t, const managed::String* string)
{
    int32_t units = string != nullptr ? string->GetLength() : 0;
    if (units <= 256)
    {
        char buffer[256 * 3];
        int bytes = units != 0 ? managed::ConvertUTF16toUTF8(string->GetChars(), size_t(units), buffer) : 0;
        if (bytes >= 0)
        {
            int32_t length = bytes;
            t.TransferBasicData(length);
            if (length != 0)
                t.GetCachedWriter().Write(buffer, size_t(length));
            t.Align();
            return;
        }
    }
    core::string text = ScriptingStringToUTF8(const_cast<managed::String*>(string));
    t.TransferString(text);
}

template <class TF>
void StringSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    if constexpr (kRemap<TF>)
        return;
    else
    {
        TF& t = Serializer<TF>(state);
        char* address = ManagedFieldAddress(state.target, d.offset);
        if constexpr (kWrite<TF>)
        {
            if (address != nullptr)
                WriteStringValue(t, *reinterpret_cast<managed::String**>(address));
        }
        else if constexpr (kBinaryRead<TF>)
        {
            managed::Ref<managed::String> value =
                ReadStringValue(t, address != nullptr ? *reinterpret_cast<managed::String**>(address) : nullptr);
            if (address != nullptr)
                *reinterpret_cast<managed::Ref<managed::Object>*>(address) = value.Get();
        }
        else
        {
            core::string text(kMemTempAlloc);
            t.Transfer(text, d.fieldName, d.metaFlags);
            if constexpr (kTreeRead<TF>)
                if (t.DidReadLastProperty() && address != nullptr)
                    StoreManagedReference(address, ScriptingStringNewLength(text.c_str(), int(text.size())));
        }
    }
}

template <class TF>
void StringArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    TF& t = Serializer<TF>(state);
    if constexpr (kWrite<TF>)
    {
        int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        t.TransferBasicData(count);
        for (int32_t i = 0; i < count; ++i)
            WriteStringValue(t, static_cast<const managed::String*>(slot.array->GetRef(i)));
        t.Align();
    }
    else if constexpr (kBinaryRead<TF>)
    {
        // Each stored string takes at least its 4-byte length.
        int32_t count = ReadStoredCount(t, 4);
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, count);
        for (int32_t i = 0; i < count; ++i)
        {
            managed::Ref<managed::String> value =
                ReadStringValue(t, array != nullptr ? static_cast<managed::String*>(array->GetRef(i)) : nullptr);
            if (array != nullptr)
                array->SetRef(i, value.Get());
        }
        t.Align();
    }
    else if constexpr (kBuild<TF>)
        BuildArrayNodes<core::string>(t, d, false, 0);
    else if constexpr (kTreeRead<TF>)
    {
        dynamic_array<core::string> values(kMemTempAlloc);
        t.Transfer(values, d.fieldName, d.metaFlags);
        if (t.DidReadLastProperty())
            NativeToManagedStringArray(values, slot, d.elementClass);
    }
}

// ---- managed wrappers (curve, gradient, rectangle offset) ----------------------------------
template <class TF, class W>
void WrapperSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    TF& t = Serializer<TF>(state);
    char* address = ManagedFieldAddress(state.target, d.offset);
    W temporary;
    if constexpr (kBuild<TF>)
    {
        t.Transfer(temporary, d.fieldName, d.metaFlags);
        return;
    }
    if (address == nullptr)
        return;
    ScriptingObjectPtr object = *reinterpret_cast<ScriptingObjectPtr*>(address);
    if constexpr (kWrite<TF>)
    {
        // A null field writes the default value of a temporary object; the field stays null.
        ManagedWrapperToNative(d.fieldClass, object, temporary.value);
        t.Transfer(temporary, d.fieldName, d.metaFlags);
    }
    else if constexpr (kRemap<TF>)
    {
        ManagedWrapperToNative(d.fieldClass, object, temporary.value);
        if (NativeToManagedWrapper(d.fieldClass, temporary.value, object))
            StoreManagedReference(address, object);
    }
    else
    {
        t.Transfer(temporary, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        if (NativeToManagedWrapper(d.fieldClass, temporary.value, object))
            StoreManagedReference(address, object);
    }
}

template <class TF, class W>
void WrapperArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    TF& t = Serializer<TF>(state);
    typedef decltype(W::value) N;
    if constexpr (kWrite<TF>)
    {
        int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        t.TransferBasicData(count);
        for (int32_t i = 0; i < count; ++i)
        {
            W element;
            if (ScriptingObjectPtr object = ScriptingArrayGetRef(slot.array, i))
                ManagedWrapperToNative(d.elementClass, object, element.value);
            t.Transfer(element, "data");
        }
        t.Align();
    }
    else if constexpr (kBinaryRead<TF>)
    {
        int32_t count = ReadStoredCount(t, W::kMinStreamBytes);
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, count);
        for (int32_t i = 0; i < count; ++i)
        {
            W element;
            t.Transfer(element, "data");
            if (array != nullptr)
                NativeToManagedWrapperElement(d.elementClass, element.value, array, i);
        }
        t.Align();
    }
    else if constexpr (kBuild<TF>)
        BuildArrayNodes<W>(t, d, false, 0);
    else if constexpr (kTreeRead<TF>)
    {
        dynamic_array<W> values(kMemTempAlloc);
        t.Transfer(values, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        ScriptingArrayPtr array = ArrayForCount(slot, d.elementClass, int32_t(values.size()));
        for (size_t i = 0; array != nullptr && i < values.size(); ++i)
            NativeToManagedWrapperElement(d.elementClass, values[i].value, array, int32_t(i));
    }
    else if constexpr (kRemap<TF>)
    {
        // No wrapper row holds references: the round trip only fills null elements.
        dynamic_array<N> values(kMemTempAlloc);
        ManagedArrayToNative(values, slot, d.elementClass);
        for (size_t i = 0; slot.array != nullptr && i < values.size(); ++i)
            NativeToManagedWrapperElement(d.elementClass, values[i], slot.array, int32_t(i));
    }
}

// ---- object references --------------------------------------------------------------------
template <class TF>
void ReferenceSingle(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    TF& t = Serializer<TF>(state);
    char* address = ManagedFieldAddress(state.target, d.offset);
    if constexpr (kBuild<TF>)
    {
        core::string typeName = Format("PPtr<$%s>", d.elementClass != nullptr ? ScriptingClassGetName(d.elementClass) : "");
        int32_t id = 0;
        t.BeginTransfer(d.fieldName, d.elementClass != nullptr ? typeName.c_str() : "PPtr<$>", nullptr, d.metaFlags);
        t.TransferPPtr(id);
        t.EndTransfer();
        return;
    }
    if (address == nullptr)
        return;
    ScriptingObjectPtr current = *reinterpret_cast<ScriptingObjectPtr*>(address);
    if constexpr (kWrite<TF>)
    {
        int32_t id = ScriptingObjectGetInstanceID(current);
        t.TransferPPtr(id);
    }
    else if constexpr (kBinaryRead<TF>)
    {
        int32_t id = 0;
        t.TransferPPtr(id);
        ScriptingObjectPtr object = InstanceIDToScriptingObjectForTransfer(id, t.GetFlags());
        StoreManagedReference(address, ManagedObjectIfAssignable(object, d.fieldClass));
    }
    else if constexpr (kTreeRead<TF>)
    {
        managedser::ReferenceValue value;
        t.Transfer(value, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        ScriptingObjectPtr object = InstanceIDToScriptingObjectForTransfer(value.instanceID, t.GetFlags());
        StoreManagedReference(address, ManagedObjectIfAssignable(object, d.fieldClass));
    }
    else if constexpr (kRemap<TF>)
    {
        int32_t id = ScriptingObjectGetInstanceID(current);
        if (d.metaFlags != 0)
            t.PushMetaFlag(d.metaFlags);
        t.TransferPPtr(id);
        if (d.metaFlags != 0)
            t.PopMetaFlag();
        ScriptingObjectPtr object = InstanceIDToScriptingObjectForTransfer(id, t.GetFlags());
        StoreManagedReference(address, ManagedObjectIfAssignable(object, d.fieldClass));
    }
}

template <class TF>
void ReferenceArray(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    TF& t = Serializer<TF>(state);
    if constexpr (kWrite<TF>)
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ManagedReferenceArrayToNative(ids, slot);
        int32_t count = int32_t(ids.size());
        t.TransferBasicData(count);
        for (int32_t& id : ids)
            t.TransferPPtr(id);
        t.Align();
    }
    else if constexpr (kBinaryRead<TF>)
    {
        // A stored reference is a 4-byte file id and an 8-byte path id.
        int32_t count = ReadStoredCount(t, 12);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.resize(size_t(count));
        for (int32_t& id : ids)
            t.TransferPPtr(id);
        t.Align();
        NativeToManagedReferenceArray(ids, slot, d.elementClass, t.GetFlags());
    }
    else if constexpr (kBuild<TF>)
    {
        core::string typeName = Format("PPtr<$%s>", d.elementClass != nullptr ? ScriptingClassGetName(d.elementClass) : "");
        t.BeginTransfer(d.fieldName, "vector", nullptr, d.metaFlags);
        int32_t size = 0;
        t.BeginArrayTransfer("Array", "Array", &size, 0);
        t.BeginTransfer("data", d.elementClass != nullptr ? typeName.c_str() : "PPtr<$>", nullptr, 0);
        int32_t id = 0;
        t.TransferPPtr(id);
        t.EndTransfer();
        t.EndArrayTransfer();
        t.EndTransfer();
    }
    else if constexpr (kTreeRead<TF>)
    {
        dynamic_array<managedser::ReferenceValue> values(kMemTempAlloc);
        t.Transfer(values, d.fieldName, d.metaFlags);
        if (!t.DidReadLastProperty())
            return;
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            ids[i] = values[i].instanceID;
        NativeToManagedReferenceArray(ids, slot, d.elementClass, t.GetFlags());
    }
    else if constexpr (kRemap<TF>)
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ManagedReferenceArrayToNative(ids, slot);
        if (d.metaFlags != 0)
            t.PushMetaFlag(d.metaFlags);
        for (int32_t& id : ids)
            t.TransferPPtr(id);
        if (d.metaFlags != 0)
            t.PopMetaFlag();
        if (slot.array != nullptr)
            for (size_t i = 0; i < ids.size(); ++i)
                ScriptingArraySetRef(slot.array, int32_t(i),
                                     ManagedObjectIfAssignable(InstanceIDToScriptingObjectForTransfer(ids[i], t.GetFlags()),
                                                               d.elementClass));
    }
}

// ---- callbacks ----------------------------------------------------------------------------
inline void CallSerializationCallback(const ManagedTransferCommand& command, const ManagedTransferTarget& target)
{
    if (target.base == nullptr || command.method == nullptr || command.method->invoker == nullptr)
        return;
    void* self = target.isObject ? target.base : static_cast<char*>(target.base) + target.offsetAdjust;
    managed::Ref<managed::Exception> exception;
    command.method->Invoke(self, nullptr, exception);
    if (exception)
        LogManagedException(exception.Get(), 0, nullptr);
}

template <class TF>
void CallbackCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    TF& t = Serializer<TF>(state);
    const bool skipFlag = (t.GetFlags() & kManagedTransferSkipCallbacks) != 0;
    bool call = false;
    if constexpr (kBinaryRead<TF> || kTreeRead<TF>)
        call = command.afterDeserialize && !skipFlag;
    else if constexpr (kWrite<TF>)
        call = command.beforeSerialize && !skipFlag;
    else if constexpr (kRemap<TF>)
        call = command.beforeSerialize ? !skipFlag : t.IsWriteBack();
    if (call)
        CallSerializationCallback(command, state.target);
}

// ---- arrays and lists ---------------------------------------------------------------------
template <class TF>
void ArrayFieldCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArrayAccessor accessor;
    accessor.Prepare(d, state.target);
    ManagedArraySlot slot;
    if (state.target.base != nullptr)
        slot = accessor.GetArray();
    bool madeEmpty = false;
    if constexpr (kWrite<TF> || kRemap<TF>)
    {
        // A missing array is transferred as an empty one, which is not stored in the field.
        if (slot.count == -1)
        {
            slot.array = ScriptingArrayNew(accessor.elementClass, ScriptingClassArrayElementSize(accessor.elementClass), 0);
            slot.count = slot.array != nullptr ? 0 : -1;
            madeEmpty = true;
        }
    }
    ManagedTransferRunState elementState = state;
    elementState.slot = &slot;
    if (d.elementCommand != nullptr)
        d.elementCommand(command, elementState);
    if constexpr (kBinaryRead<TF> || kTreeRead<TF>)
    {
        if (slot.count != -1 && state.target.base != nullptr)
            accessor.SetArray(slot);
    }
    else if constexpr (kRemap<TF>)
    {
        if (Serializer<TF>(state).IsWriteBack() && !madeEmpty && slot.count != -1 && state.target.base != nullptr)
            accessor.SetArray(slot);
    }
    (void)madeEmpty;
}

// ---- nested values ------------------------------------------------------------------------
// Takes the command's children off the cursor; the outer run continues after them.
inline const ManagedTransferCommand* TakeChildren(const ManagedTransferCommand& command, ManagedTransferRunState& state,
                                                  int32_t& count)
{
    const ManagedTransferCommand* children = state.cursor->current;
    count = command.description.nestedCount;
    if (count > int32_t(state.cursor->end - children))
        count = int32_t(state.cursor->end - children);
    state.cursor->current = children + count;
    return children;
}

// The target a nested field's children run against; false when a class instance could not be
// made, so nothing is written through a missing object.
inline bool GetNestedValueTarget(const ManagedFieldDescription& d, const ManagedTransferTarget& owner,
                                 ManagedTransferTarget& nested)
{
    if (d.isValueType)
    {
        if (owner.base == nullptr)
        {
            nested.isObject = 1;
            nested.base = ScriptingObjectNew(d.fieldClass);
            nested.klass = d.fieldClass;
            nested.offsetAdjust = -1;
            return true;
        }
        nested.isObject = 0;
        nested.base = owner.base;
        nested.klass = d.fieldClass;
        nested.offsetAdjust = d.offset + (owner.isObject ? 0 : owner.offsetAdjust - 16);
        return true;
    }
    nested = GetOrCreateManagedFieldValue(d.field, owner, true);
    return owner.base == nullptr || nested.base != nullptr;
}

template <class TF>
void NestedCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    int32_t count = 0;
    const ManagedTransferCommand* children = TakeChildren(command, state, count);
    ManagedTransferTarget nested;
    if (!GetNestedValueTarget(d, state.target, nested))
        return;
    TF& t = Serializer<TF>(state);
    if constexpr (kBuild<TF>)
    {
        t.BeginTransfer(d.fieldName, d.className, nullptr, d.metaFlags);
        RunManagedTransferCommands(children, count, nested, state.serializer);
        t.EndTransfer();
    }
    else if constexpr (kTreeRead<TF>)
    {
        if (t.BeginTransfer(d.fieldName, d.className, nullptr, 1) == 0)
            return;
        RunManagedTransferCommands(children, count, nested, state.serializer);
        t.EndTransfer();
    }
    else if constexpr (kRemap<TF>)
    {
        if (d.metaFlags != 0)
            t.PushMetaFlag(d.metaFlags);
        RunManagedTransferCommands(children, count, nested, state.serializer);
        if (d.metaFlags != 0)
            t.PopMetaFlag();
    }
    else
        RunManagedTransferCommands(children, count, nested, state.serializer);
}

// Stream bytes one element of a nested array takes at least: 0 when no child moves data.
inline uint64_t MinimalElementBytes(const ManagedTransferCommand* children, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (children[i].description.nestedCount == 0 && children[i].description.field != nullptr)
            return 1;
    return 0;
}

template <class TF>
void NestedArrayCommand(const ManagedTransferCommand& command, ManagedTransferRunState& state)
{
    const ManagedFieldDescription& d = command.description;
    ManagedArraySlot& slot = *state.slot;
    int32_t childCount = 0;
    const ManagedTransferCommand* children = TakeChildren(command, state, childCount);
    TF& t = Serializer<TF>(state);
    ScriptingClassPtr E = d.elementClass;
    const char* elementName = d.elementClassName != nullptr ? d.elementClassName : "Generic Managed";
    if constexpr (kBuild<TF>)
    {
        t.BeginTransfer(d.fieldName, elementName, nullptr, d.metaFlags);
        int32_t size = 0;
        t.BeginArrayTransfer("Array", "Array", &size, 0);
        t.BeginTransfer("data", elementName, nullptr, 0);
        ManagedTransferTarget element;
        element.klass = E;
        element.base = ScriptingClassIsValueType(E) ? ScriptingObjectNew(E) : nullptr;
        RunManagedTransferCommands(children, childCount, element, state.serializer);
        t.EndTransfer();
        t.EndArrayTransfer();
        t.EndTransfer();
        return;
    }
    else
    {
        int32_t count = slot.count;
        if constexpr (kBinaryRead<TF>)
        {
            count = ReadStoredCount(t, MinimalElementBytes(children, childCount));
            if (slot.array == nullptr || count != slot.count)
            {
                // Elements are not carried over into a new array.
                slot.array = nullptr;
                ArrayForCount(slot, E, count);
            }
        }
        else if constexpr (kWrite<TF>)
        {
            count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
            t.TransferBasicData(count);
        }
        else if constexpr (kTreeRead<TF>)
        {
            if (t.BeginTransfer(d.fieldName, elementName, nullptr, 1) == 0)
                return;
            int32_t size = slot.count < 0 ? 0 : slot.count;
            if (!t.BeginArrayTransfer("Array", "Array", size))
            {
                t.EndTransfer();
                return;
            }
            CachedReader& reader = t.GetCachedReader();
            if (!CheckStoredCount(reader, size, 0) ||
                (MinimalElementBytes(children, childCount) != 0 && !reader.CheckRange(t.GetActivePosition(), uint64_t(size))))
                size = 0;
            if (slot.array == nullptr || size != slot.count)
            {
                slot.array = nullptr;
                ArrayForCount(slot, E, size);
            }
            count = slot.array != nullptr ? size : 0;
            for (int32_t i = 0; i < count; ++i)
            {
                if (t.BeginTransfer("data", elementName, nullptr, 1) == 0)
                    continue;
                ManagedTransferTarget element = ManagedArrayElementTarget(slot.array, E, i);
                if (element.base != nullptr)
                    RunManagedTransferCommands(children, childCount, element, state.serializer);
                t.EndTransfer();
            }
            t.EndArrayTransfer();
            t.EndTransfer();
            return;
        }
        if constexpr (kRemap<TF>)
            if (d.metaFlags != 0)
                t.PushMetaFlag(d.metaFlags);
        if (slot.array != nullptr)
            for (int32_t i = 0; i < count; ++i)
            {
                ManagedTransferTarget element = ManagedArrayElementTarget(slot.array, E, i);
                if (element.base != nullptr)
                    RunManagedTransferCommands(children, childCount, element, state.serializer);
            }
        if constexpr (kRemap<TF>)
            if (d.metaFlags != 0)
                t.PopMetaFlag();
    }
}

// ---- the rows -----------------------------------------------------------------------------
template <class TF>
void AddScalarRow(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass, ManagedTransferCommandFunc single,
                  ManagedTransferCommandFunc array, ManagedTransferCommandFunc fixed, uint32_t metaFlags)
{
    ManagedTypeCommandEntry row;
    row.klass = klass;
    row.singleCommand = single;
    row.arrayCommand = array;
    row.fixedBufferCommand = fixed;
    row.metaFlags = metaFlags;
    provider.typeTable.push_back(row);
}

template <class TF, class T, bool kAlign>
void AddScalar(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass, uint32_t metaFlags = 0)
{
    AddScalarRow<TF>(provider, klass, &ScalarSingle<TF, T, kAlign>, &ScalarArray<TF, T, kAlign>,
                     &ScalarFixedBuffer<TF, T, kAlign>, metaFlags);
}

template <class TF, class P>
void AddStruct(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass)
{
    AddScalarRow<TF>(provider, klass, &StructSingle<TF, P>, &StructArray<TF, P>, nullptr, 0);
}

template <class TF, class W>
void AddWrapper(ManagedTransferCommandProvider& provider, ScriptingClassPtr klass)
{
    AddScalarRow<TF>(provider, klass, &WrapperSingle<TF, W>, &WrapperArray<TF, W>, nullptr, 0);
}

template <class TF>
void FillProvider(ManagedTransferCommandProvider& provider)
{
    using namespace managedser;
    provider.typeTable.clear();
    provider.typeTable.shrink_to_fit();
    const CommonScriptingClasses* common =
        GetManagedRuntimeManagerPtr() != nullptr ? &GetManagedRuntimeManager().GetCommonClasses() : nullptr;
    const managed::CorlibClasses& corlib = managed::Corlib();
    auto system = [&](ScriptingClassPtr fromCommon, managed::Class* fromCorlib) {
        return fromCommon != nullptr ? fromCommon : fromCorlib;
    };
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    AddScalar<TF, int32_t, false>(provider, system(common ? common->int32Class : nullptr, corlib.int32));
    AddScalar<TF, uint8_t, true>(provider, system(common ? common->booleanClass : nullptr, corlib.boolean), 0x100);
    AddScalar<TF, float, false>(provider, system(common ? common->singleClass : nullptr, corlib.single));
    AddScalarRow<TF>(provider, system(common ? common->stringClass : nullptr, corlib.string), &StringSingle<TF>,
                     &StringArray<TF>, nullptr, 0);
    AddStruct<TF, Vector3Value>(provider, core.Vector3);
    AddStruct<TF, Vector2Value>(provider, core.Vector2);
    AddStruct<TF, QuaternionValue>(provider, core.Quaternion);
    AddStruct<TF, ColorValue>(provider, core.Color);
    AddStruct<TF, BoundsValue>(provider, core.Bounds);
    AddScalar<TF, uint8_t, true>(provider, system(common ? common->byteClass : nullptr, corlib.byte));
    AddScalar<TF, int16_t, true>(provider, system(common ? common->int16Class : nullptr, corlib.int16));
    AddScalar<TF, int64_t, false>(provider, system(common ? common->int64Class : nullptr, corlib.int64));
    AddScalar<TF, uint16_t, true>(provider, system(common ? common->charClass : nullptr, corlib.charType), 0x2000000);
    AddStruct<TF, Vector4Value>(provider, core.Vector4);
    AddStruct<TF, RectValue>(provider, core.Rect);
    AddStruct<TF, MatrixValue>(provider, core.Matrix4x4);
    AddStruct<TF, Color32Value>(provider, core.Color32);
    AddStruct<TF, LayerMaskValue>(provider, core.LayerMask);
    AddStruct<TF, PropertyNameValue>(provider, core.PropertyName);
    AddWrapper<TF, CurveValue>(provider, core.AnimationCurve);
    AddWrapper<TF, GradientValue>(provider, core.Gradient);
    AddWrapper<TF, RectOffsetValue>(provider, core.RectOffset);
    AddScalar<TF, int8_t, true>(provider, system(common ? common->sbyteClass : nullptr, corlib.sbyte));
    AddScalar<TF, uint16_t, true>(provider, system(common ? common->uint16Class : nullptr, corlib.uint16));
    AddScalar<TF, uint32_t, false>(provider, system(common ? common->uint32Class : nullptr, corlib.uint32));
    AddScalar<TF, uint64_t, false>(provider, system(common ? common->uint64Class : nullptr, corlib.uint64));
    AddScalar<TF, double, false>(provider, system(common ? common->doubleClass : nullptr, corlib.doubleType));
    // The immediate-mode GUI style, once that module has named its class.
    if (ScriptingClassPtr style = GetManagedGUIStyleClass())
        AddWrapper<TF, GUIStyleValue>(provider, style);

    provider.callbackCommand = &CallbackCommand<TF>;
    provider.arrayCommand = &ArrayFieldCommand<TF>;
    provider.nestedCommand = &NestedCommand<TF>;
    provider.nestedArrayCommand = &NestedArrayCommand<TF>;
    provider.objectReferenceEntry.klass = core.Object;
    provider.objectReferenceEntry.singleCommand = &ReferenceSingle<TF>;
    provider.objectReferenceEntry.arrayCommand = &ReferenceArray<TF>;
    provider.objectReferenceEntry.fixedBufferCommand = nullptr;
    provider.objectReferenceEntry.metaFlags = 0;
    provider.objectReferenceEntry.holdsReferences = 1;
}

template <class TF>
void CreateProvider(int kind)
{
    if (GetManagedTransferCommandProvider(uint16_t(kind)) != nullptr)
        return;
    ManagedTransferCommandProvider* provider = QUARN_NEW(ManagedTransferCommandProvider, kMemSerialization)();
    FillProvider<TF>(*provider);
    SetManagedTransferCommandProvider(kind, provider);
}
} // namespace managedfieldcommands_detail

void FillBinaryReadCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<BinaryReadTransfer>(provider);
}
void FillSwappedBinaryReadCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<SwappedBinaryReadTransfer>(provider);
}
void FillBinaryWriteCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<BinaryWriteTransfer>(provider);
}
void FillTypeTreeReadCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<TypeTreeReadTransfer>(provider);
}
void FillTypeTreeBuildCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<TypeTreeBuildTransfer>(provider);
}
void FillRemapCommandProvider(ManagedTransferCommandProvider& provider)
{
    managedfieldcommands_detail::FillProvider<PPtrRemapTransfer>(provider);
}

void RefreshManagedTransferCommandProviders()
{
    using namespace managedfieldcommands_detail;
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferBinaryRead))
        FillProvider<BinaryReadTransfer>(*p);
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferSwappedBinaryRead))
        FillProvider<SwappedBinaryReadTransfer>(*p);
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferBinaryWrite))
        FillProvider<BinaryWriteTransfer>(*p);
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferTypeTreeBuild))
        FillProvider<TypeTreeBuildTransfer>(*p);
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferRemap))
        FillProvider<PPtrRemapTransfer>(*p);
    if (ManagedTransferCommandProvider* p = GetManagedTransferCommandProvider(kManagedTransferTypeTreeRead))
        FillProvider<TypeTreeReadTransfer>(*p);
}

void RegisterManagedTransferCommandProviders()
{
    using namespace managedfieldcommands_detail;
    CreateProvider<BinaryReadTransfer>(kManagedTransferBinaryRead);
    CreateProvider<SwappedBinaryReadTransfer>(kManagedTransferSwappedBinaryRead);
    CreateProvider<BinaryWriteTransfer>(kManagedTransferBinaryWrite);
    CreateProvider<TypeTreeBuildTransfer>(kManagedTransferTypeTreeBuild);
    CreateProvider<PPtrRemapTransfer>(kManagedTransferRemap);
    CreateProvider<TypeTreeReadTransfer>(kManagedTransferTypeTreeRead);
}
