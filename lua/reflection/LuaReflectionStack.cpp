// Typed stack reads of the reflection handles: CheckVariant, CheckObjectArray, ChangeType.
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/reflection/LuaReflector.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Reflection.h"

namespace VelmoraLua
{
namespace reflectionstack_detail
{
managed::Ref<managed::String> Utf8(const char* text)
{
    return managed::String::NewUTF8(text);
}

template <typename T>
managed::Ref<managed::Object> BoxValue(const T& value)
{
    return managed::Ref<managed::Object>(managed::Box<T>(value).Get());
}

// The checks of the engine value types with a Lua table form; null when `type` is none of them.
managed::Ref<managed::Object> CheckEngineValue(lua_State* L, int32_t position, const managed::Class* type, bool& handled)
{
    handled = true;
    if (type == managed::ClassOf<QuarnEngine::Vector3>())
        return BoxValue(LuaStack::CheckVector3(L, position));
    if (type == managed::ClassOf<QuarnEngine::Quaternion>())
        return BoxValue(LuaStack::CheckQuaternion(L, position));
    if (type == managed::ClassOf<QuarnEngine::Vector2>())
        return BoxValue(LuaStack::CheckVector2(L, position));
    if (type == managed::ClassOf<QuarnEngine::Vector4>())
        return BoxValue(LuaStack::CheckVector4(L, position));
    if (type == managed::ClassOf<QuarnEngine::Color>())
        return BoxValue(LuaStack::CheckColor(L, position));
    if (type == managed::ClassOf<QuarnEngine::Ray>())
        return BoxValue(LuaStack::CheckRay(L, position));
    if (type == managed::ClassOf<QuarnEngine::Bounds>())
        return BoxValue(LuaStack::CheckBounds(L, position));
    if (type == managed::ClassOf<LuaLayerMask>())
        return BoxValue(LuaStack::CheckLayerMask(L, position));
    handled = false;
    return nullptr;
}

bool IsPrimitive(const managed::Class* t)
{
    const managed::CorlibClasses& c = managed::Corlib();
    return t == c.sbyte || t == c.byte || t == c.int16 || t == c.uint16 || t == c.int32 || t == c.uint32 ||
           t == c.single || t == c.doubleType || t == c.charType || t == c.intPtr || t == c.uintPtr;
}
} // namespace reflectionstack_detail

managed::Ref<managed::Object> LuaReflectionStack::CheckVariant(lua_State* L, int32_t position, managed::Class* type)
{
    namespace d = reflectionstack_detail;
    if (type == nullptr)
        LuaReflectionStack::RaiseNullReference();
    const managed::CorlibClasses& c = managed::Corlib();
    if (type->IsValueType() && !type->IsEnum())
    {
        managed::Class* t = type;
        if (t->genericDefinition != nullptr && t->genericDefinition == c.nullableDefinition)
        {
            if (lua_type(L, position) == LUA_TNIL)
                return nullptr;
            t = t->genericArguments.empty() ? t : t->genericArguments[0];
        }
        if (t == c.boolean)
            return d::BoxValue(LuaNative::CheckBoolean(L, position));
        if (t == c.int64)
            return d::BoxValue(LuaNative::CheckInt64(L, position));
        if (t == c.uint64)
            return d::BoxValue(LuaNative::CheckUInt64(L, position));
        if (d::IsPrimitive(t))
        {
            managed::Ref<managed::Object> number = d::BoxValue(LuaNative::CheckNumber(L, position));
            return managed::ChangeTypeToClass(number.Get(), t);
        }
        bool handled = false;
        managed::Ref<managed::Object> engineValue = d::CheckEngineValue(L, position, t, handled);
        if (handled)
            return engineValue;
        if (lua_type(L, position) != LUA_TTABLE)
            return managed::Ref<managed::Object>(LuaStack::CheckObject(L, position, t));
        managed::Ref<managed::Object> converted = LuaStack::ToVariant(L, position);
        if (!converted || converted->GetClass() != t)
        {
            managed::Ref<managed::String> luaType = d::Utf8(lua_typename(L, lua_type(L, position)));
            LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(t).Get(), luaType.Get());
        }
        return converted;
    }
    if (lua_type(L, position) == LUA_TNIL)
        return nullptr;
    if (type == c.string)
        return managed::Ref<managed::Object>(LuaStack::CheckString(L, position).Get());
    return managed::Ref<managed::Object>(LuaStack::CheckObject(L, position, type));
}

managed::Ref<managed::Array> LuaReflectionStack::CheckObjectArray(lua_State* L, int32_t position)
{
    namespace d = reflectionstack_detail;
    managed::Class* objectArray = managed::Corlib().object->GetArrayClass();
    int type = lua_type(L, position);
    if (type == LUA_TNIL)
        return nullptr;
    if (type == LUA_TTABLE)
    {
        int32_t absolute = position > 0 ? position : lua_gettop(L) + position + 1;
        int32_t n = LuaStack::ArrayLengthOf(L, absolute);
        managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().object, uint64_t(n));
        for (int32_t i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, absolute, i);
            managed::Ref<managed::Object> value = LuaStack::ToVariant(L, lua_gettop(L));
            lua_pop(L, 1);
            array->SetRef(i - 1, value.Get());
        }
        return array;
    }
    if (type == LUA_TUSERDATA)
    {
        managed::Object* o = LuaStack::CheckObject(L, position, objectArray);
        if (o == nullptr)
            return nullptr;
        return managed::Ref<managed::Array>(static_cast<managed::Array*>(o));
    }
    managed::Ref<managed::String> expected = d::Utf8(LuaReflector::kExpectedObjectArrayText);
    LuaNative::TypeError(L, position, expected.Get());
}

void LuaReflectionStack::RaiseNullReference()
{
    managed::RaiseNullReferenceException("Object reference not set to an instance of an object.");
}

managed::Ref<managed::Object> LuaReflectionStack::ChangeType(managed::Object* value, managed::Class* type)
{
    if (value != nullptr && value->GetClass() == LuaStack::TypeObjectClass())
        return managed::Ref<managed::Object>(value);
    return managed::ChangeTypeToClass(value, type);
}
} // namespace VelmoraLua
