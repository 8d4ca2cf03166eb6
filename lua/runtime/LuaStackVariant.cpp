// Untyped values: the push by runtime type (exact types for value types, instance tests for
// reference types, in a fixed order) with its push table, and the read of any stack value as
// a managed object.
#include <unordered_map>
#include "engine/core/memory/STLAllocator.h"
#include "platform/managed/Boxed.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaValueTypes.h"

namespace VelmoraLua
{
namespace luastackvariant_detail
{
using PushTable = std::unordered_map<const managed::Class*, LuaStack::PushFunction, std::hash<const managed::Class*>,
                                     std::equal_to<const managed::Class*>,
                                     stl_allocator<std::pair<const managed::Class* const, LuaStack::PushFunction>, kMemManaged>>;
PushTable& Pushes()
{
    static PushTable table;
    return table;
}

LuaState* MainState()
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main;
}

// The object's userdata with the metatable of its type, else of its nearest registered type.
void PushGenericObject(lua_State* L, managed::Object* object, const managed::Class* type)
{
    int32_t ref = LuaStack::GetTypeReference(type);
    if (ref < 1)
        ref = LuaStack::FindTypeReference(L, type);
    LuaStack::PushUserData(L, object, ref);
}

// The metatable of the type when registered, else the standard one.
void PushWithOwnOrStandard(lua_State* L, managed::Object* object, const managed::Class* type, int32_t standard)
{
    int32_t ref = LuaStack::GetTypeReference(type);
    if (ref < 1)
        ref = MainState()->GetStandardMetatable(standard);
    LuaStack::PushUserData(L, object, ref);
}

template <typename T>
managed::Ref<managed::Object> BoxAs(managed::Class* klass, const T& value)
{
    return managed::BoxedValue::New(klass, &value);
}

// Boxed readers of the value-type tables, by tag (no reader for Touch and RaycastHit).
managed::Ref<managed::Object> ReadTableValue(lua_State* L, int32_t index, int32_t tag)
{
    switch (tag)
    {
    case kLuaValueVector3:
        return BoxAs(managed::ClassOf<QuarnEngine::Vector3>(), LuaStackOps::ReadVector3(L, index));
    case kLuaValueQuaternion:
        return BoxAs(managed::ClassOf<QuarnEngine::Quaternion>(), LuaStackOps::ReadQuaternion(L, index));
    case kLuaValueVector2:
        return BoxAs(managed::ClassOf<QuarnEngine::Vector2>(), LuaStackOps::ReadVector2(L, index));
    case kLuaValueColor:
        return BoxAs(managed::ClassOf<QuarnEngine::Color>(), LuaStackOps::ReadColor(L, index));
    case kLuaValueVector4:
        return BoxAs(managed::ClassOf<QuarnEngine::Vector4>(), LuaStackOps::ReadVector4(L, index));
    case kLuaValueRay:
        return BoxAs(managed::ClassOf<QuarnEngine::Ray>(), LuaStack::ToRay(L, index));
    case kLuaValueBounds:
        return BoxAs(managed::ClassOf<QuarnEngine::Bounds>(), LuaStack::ToBounds(L, index));
    case kLuaValueLayerMask:
        return BoxAs(GetLayerMaskClass(), LuaStackOps::ReadLayerMask(L, index));
    default:
        return nullptr;
    }
}

// The boxed readers of the converter table.
template <int32_t Tag>
managed::Ref<managed::Object> ReadBoxed(lua_State* L, int32_t position)
{
    return ReadTableValue(L, position, Tag);
}

// Made once: the 64 entries of the converter table.
struct ConverterTable
{
    LuaValueReader readers[LuaValueTypeCode::kCount] = {};
    ConverterTable()
    {
        readers[kLuaValueVector3] = &ReadBoxed<kLuaValueVector3>;
        readers[kLuaValueQuaternion] = &ReadBoxed<kLuaValueQuaternion>;
        readers[kLuaValueVector2] = &ReadBoxed<kLuaValueVector2>;
        readers[kLuaValueColor] = &ReadBoxed<kLuaValueColor>;
        readers[kLuaValueVector4] = &ReadBoxed<kLuaValueVector4>;
        readers[kLuaValueRay] = &ReadBoxed<kLuaValueRay>;
        readers[kLuaValueBounds] = &ReadBoxed<kLuaValueBounds>;
        readers[kLuaValueLayerMask] = &ReadBoxed<kLuaValueLayerMask>;
    }
};

const char* const kValueTypeCodeNames[11] = {"None",  "Vector3", "Quaternion", "Vector2", "Color",     "Vector4",
                                             "Ray",   "Bounds",  "Touch",      "LayerMask", "RaycastHit"};
} // namespace luastackvariant_detail

LuaValueReader GetValueReader(int32_t code)
{
    static const luastackvariant_detail::ConverterTable table;
    if (code < 0 || code >= LuaValueTypeCode::kCount)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return table.readers[code];
}

const char* LuaValueTypeCode::GetName(int32_t code)
{
    if (code < 0 || code >= kCount)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return code <= 10 ? luastackvariant_detail::kValueTypeCodeNames[code] : "";
}

managed::Ref<managed::String> LuaValueTypeCode::ToString() const
{
    return LuaState::GetValueTypeName(code);
}

size_t LuaState::EnumValueHash::operator()(const managed::Object* o) const
{
    return size_t(uint32_t(managed::ObjectHash(o))) ^ std::hash<const void*>()(o->GetClass());
}

bool LuaState::EnumValueEqual::operator()(const managed::Object* a, const managed::Object* b) const
{
    return managed::ObjectEquals(a, b);
}

managed::Object* LuaState::GetEnumObject(managed::Object* boxed)
{
    if (boxed == nullptr)
        return nullptr;
    auto it = m_EnumValues.find(boxed);
    if (it != m_EnumValues.end())
        return it->second.Get();
    m_EnumValues.emplace(boxed, managed::Ref<managed::Object>(boxed));
    return boxed;
}

void LuaStack::PushEnum(lua_State* L, managed::Object* boxedEnum)
{
    if (boxedEnum == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    LuaState* state = LuaState::FromNative(L);
    if (state == nullptr)
        state = luastackvariant_detail::MainState();
    managed::Object* interned = state->GetEnumObject(boxedEnum);
    PushUserData(L, interned, state->GetStandardMetatable(3));
}

void LuaStack::SetPushFunction(const managed::Class* type, PushFunction push)
{
    luastackvariant_detail::Pushes()[type] = push;
}

bool LuaStack::RemovePushFunction(const managed::Class* type)
{
    return luastackvariant_detail::Pushes().erase(type) != 0;
}

managed::Ref<managed::Object> LuaStack::ToVariant(lua_State* L, int32_t position)
{
    namespace d = luastackvariant_detail;
    const managed::CorlibClasses& k = managed::Corlib();
    switch (lua_type(L, position))
    {
    case LUA_TBOOLEAN:
    {
        bool b = lua_toboolean(L, position) != 0;
        return d::BoxAs(k.boolean, b);
    }
    case LUA_TLIGHTUSERDATA:
    {
        void* p = lua_touserdata(L, position);
        return d::BoxAs(k.intPtr, p);
    }
    case LUA_TNUMBER:
    {
        double n = lua_tonumber(L, position);
        return d::BoxAs(k.doubleType, n);
    }
    case LUA_TSTRING:
        return LuaNative::ToString(L, position);
    case LUA_TTABLE:
    {
        int32_t tag = vlua_value_type(L, position);
        // A code beyond the table is no value type here: the table reference below.
        LuaValueReader reader = tag >= 0 && tag < LuaValueTypeCode::kCount ? GetValueReader(tag) : nullptr;
        if (reader != nullptr)
            return reader(L, position);
        auto toTable = GetLuaReferenceHooks().toTable;
        return toTable != nullptr ? toTable(L, LuaNative::AbsIndex(L, position)) : nullptr;
    }
    case LUA_TFUNCTION:
    {
        auto toFunction = GetLuaReferenceHooks().toFunction;
        return toFunction != nullptr ? toFunction(L, LuaNative::AbsIndex(L, position)) : nullptr;
    }
    case LUA_TUSERDATA:
    {
        if (vlua_uint64_check(L, position))
        {
            uint64_t v = vlua_uint64_get(L, position);
            return d::BoxAs(k.uint64, v);
        }
        if (vlua_int64_check(L, position))
        {
            int64_t v = vlua_int64_get(L, position);
            return d::BoxAs(k.int64, v);
        }
        return managed::Ref<managed::Object>(ToObject(L, position));
    }
    case LUA_TTHREAD:
    {
        auto toThread = GetLuaReferenceHooks().toThread;
        return toThread != nullptr ? toThread(L, LuaNative::AbsIndex(L, position)) : nullptr;
    }
    default:
        return nullptr;
    }
}

void LuaStack::PushVariant(lua_State* L, managed::Object* object)
{
    namespace d = luastackvariant_detail;
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    auto* engineObject = dynamic_cast<QuarnEngine::Object*>(object);
    if (engineObject != nullptr && !QuarnEngine::ObjectIdentity::IsAlive(engineObject))
    {
        lua_pushnil(L);
        return;
    }
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Class* type = object->GetClass();
    if (type == nullptr)
        managed::ThrowNullReference();
    LuaReferenceHooks& hooks = GetLuaReferenceHooks();

    if (!type->IsValueType())
    {
        if (type->kind == managed::kClassKindArray)
        {
            auto* array = static_cast<managed::Array*>(object);
            if (hooks.pushArray == nullptr || !hooks.pushArray(L, array))
                d::PushWithOwnOrStandard(L, object, type, 0);
            return;
        }
        if (type == k.string)
        {
            LuaNative::PushString(L, static_cast<managed::String*>(object));
            return;
        }
        if (hooks.pushReference != nullptr && hooks.pushReference(L, object))
            return;
        if (engineObject != nullptr)
        {
            PushEngineObject(L, object);
            return;
        }
        if (type->IsSubclassOf(k.delegate))
        {
            PushTyped(L, object, d::MainState()->GetStandardMetatable(1));
            return;
        }
        if (type->IsSubclassOf(k.enumerator))
        {
            d::PushWithOwnOrStandard(L, object, type, 4);
            return;
        }
        if (type == LuaStackOps::EventOperandClass())
        {
            PushTyped(L, object, d::MainState()->GetStandardMetatable(5));
            return;
        }
        if (type == TypeObjectClass())
        {
            PushType(L, object);
            return;
        }
        d::PushGenericObject(L, object, type);
        return;
    }

    if (type->genericDefinition != nullptr && type->genericDefinition == k.nullableDefinition &&
        !type->genericArguments.empty())
        type = type->genericArguments[0];
    const void* value = managed::ValueAddress(object);
    if (type == k.boolean)
    {
        lua_pushboolean(L, *static_cast<const bool*>(value) ? 1 : 0);
        return;
    }
    if (type->IsEnum())
    {
        PushEnum(L, object);
        return;
    }
    if (type == k.int64)
    {
        vlua_int64_push(L, *static_cast<const int64_t*>(value));
        return;
    }
    if (type == k.uint64)
    {
        vlua_uint64_push(L, *static_cast<const uint64_t*>(value));
        return;
    }
    if (type == k.sbyte || type == k.byte || type == k.int16 || type == k.uint16 || type == k.int32 ||
        type == k.uint32 || type == k.charType || type == k.single || type == k.doubleType)
    {
        lua_pushnumber(L, LuaTypeNames::NumberToDouble(object));
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Vector3>())
    {
        auto* v = static_cast<const QuarnEngine::Vector3*>(value);
        vlua_push_vector3(L, v->x, v->y, v->z);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Quaternion>())
    {
        auto* q = static_cast<const QuarnEngine::Quaternion*>(value);
        vlua_push_quaternion(L, q->x, q->y, q->z, q->w);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Vector2>())
    {
        auto* v = static_cast<const QuarnEngine::Vector2*>(value);
        vlua_push_vector2(L, v->x, v->y);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Vector4>())
    {
        auto* v = static_cast<const QuarnEngine::Vector4*>(value);
        vlua_push_vector4(L, v->x, v->y, v->z, v->w);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Color>())
    {
        auto* c = static_cast<const QuarnEngine::Color*>(value);
        vlua_push_color(L, c->r, c->g, c->b, c->a);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::RaycastHit>())
    {
        QuarnEngine::RaycastHit hit = *static_cast<const QuarnEngine::RaycastHit*>(value);
        PushRaycastHit(L, hit);
        return;
    }
    if (type == GetTouchClass())
    {
        LuaTouch touch = *static_cast<const LuaTouch*>(value);
        PushTouch(L, touch);
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Ray>())
    {
        PushRay(L, *static_cast<const QuarnEngine::Ray*>(value));
        return;
    }
    if (type == managed::ClassOf<QuarnEngine::Bounds>())
    {
        PushBounds(L, *static_cast<const QuarnEngine::Bounds*>(value));
        return;
    }
    if (type == GetLayerMaskClass())
    {
        vlua_push_layermask(L, static_cast<const LuaLayerMask*>(value)->m_Mask);
        return;
    }
    d::PushTable& pushes = d::Pushes();
    auto it = pushes.find(type);
    if (it != pushes.end())
    {
        if (it->second == nullptr)
            managed::ThrowNullReference();
        it->second(L, object);
        return;
    }
    d::PushGenericObject(L, object, type);
}
} // namespace VelmoraLua
