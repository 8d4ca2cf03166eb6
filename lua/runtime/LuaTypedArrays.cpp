// The out-of-line steps of the typed array conversions.
#include "lua/runtime/LuaTypedArrays.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypeNames.h"

namespace VelmoraLua
{
managed::Ref<managed::Array> LuaArrayFromUserdata(lua_State* L, int32_t position, const managed::Class* arrayClass,
                                                 bool checking)
{
    managed::Object* object =
        checking ? LuaStack::CheckObject(L, position, arrayClass) : LuaStack::ToObject(L, position);
    if (object == nullptr)
        return nullptr;
    if (object->GetClass() != arrayClass)
        LuaRaiseInvalidCast(object->GetClass(), arrayClass);
    return managed::Ref<managed::Array>(static_cast<managed::Array*>(object));
}

void LuaArrayTypeError(lua_State* L, int32_t position, const managed::Class* arrayClass, bool runtimeName)
{
    managed::Ref<managed::String> expected;
    if (runtimeName)
    {
        char* name = managed::GetTypeName(arrayClass);
        expected = managed::String::NewUTF8(name != nullptr ? name : "");
        managed::FreeRuntimeMemory(name);
    }
    else
        expected = LuaTypeNames::GetDisplayName(arrayClass);
    LuaNative::TypeError(L, position, expected.Get());
}

managed::Ref<managed::Array> LuaNewTypedArray(const managed::Class* elementClass, int32_t length)
{
    if (elementClass == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> array =
        managed::Array::New(const_cast<managed::Class*>(elementClass), uint64_t(length < 0 ? 0 : length));
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", "Insufficient memory to continue the execution of the program.");
    return array;
}

managed::Ref<managed::Array> LuaDistinctObjects(const managed::Array* array)
{
    if (array == nullptr)
        managed::ThrowNullReference();
    int32_t n = int32_t(array->GetLength());
    // Open hashing over indices: bucket heads and chain links in two int arrays.
    int32_t buckets = 1;
    while (buckets < n * 2)
        buckets <<= 1;
    managed::Ref<managed::Array> heads = managed::Array::New(managed::Corlib().int32, uint64_t(buckets));
    managed::Ref<managed::Array> links = managed::Array::New(managed::Corlib().int32, uint64_t(n > 0 ? n : 1));
    managed::Ref<managed::Array> kept = managed::Array::New(managed::Corlib().int32, uint64_t(n > 0 ? n : 1));
    if (!heads || !links || !kept)
        managed::RaiseException("System", "OutOfMemoryException", "Insufficient memory to continue the execution of the program.");
    int32_t* head = heads->Data<int32_t>();
    int32_t* link = links->Data<int32_t>();
    int32_t* order = kept->Data<int32_t>();
    for (int32_t b = 0; b < buckets; ++b)
        head[b] = -1;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        managed::Object* element = array->GetRef(i);
        uint32_t hash = element != nullptr ? uint32_t(element->GetHashCode()) : 0u;
        int32_t bucket = int32_t(hash & uint32_t(buckets - 1));
        bool seen = false;
        for (int32_t j = head[bucket]; j != -1; j = link[j])
        {
            managed::Object* other = array->GetRef(order[j]);
            if (other == element || (other != nullptr && element != nullptr && other->Equals(element)))
            {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        order[count] = i;
        link[count] = head[bucket];
        head[bucket] = count;
        ++count;
    }
    managed::Ref<managed::Array> result = LuaNewTypedArray(array->GetElementClass(), count);
    for (int32_t k = 0; k < count; ++k)
        result->SetRef(k, array->GetRef(order[k]));
    return result;
}
} // namespace VelmoraLua
