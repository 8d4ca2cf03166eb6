// Helpers of the generated wrappers that are more than one runtime call.
#include "lua/bind/LuaBindSupport.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Rect.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaEventOperand.h"
#include "lua/runtime/LuaTypeNames.h"
#include "platform/managed/Collections.h"
#include "platform/managed/DelegateBinding.h"

namespace VelmoraLua
{
namespace luabindsupport_detail
{
// The misuse text is "The event '<member>' can only appear on the left hand side of += or -=".
const char kEventMisuseHead[] = "The event '";
const char kEventMisuseTail[] = "' can only appear on the left hand side of += or -=";
const char kNoOverloadPrefix[] = "invalid arguments to method: ";

managed::Image* ImageOf(const char* assembly)
{
    return managed::GetOrCreateImage(assembly);
}

managed::Ref<managed::String> Text(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str(), s.size());
}

bool IsEngineObject(const managed::Object* o)
{
    managed::Class* engineObject = QuarnEngine::Object::StaticClass();
    return engineObject != nullptr && o->GetClass() != nullptr && o->GetClass()->IsSubclassOf(engineObject, false);
}

// `count` arguments from `first`, stored by `store` (array, element index, position); null
// for none.
template <typename Store>
managed::Ref<managed::Array> Params(int32_t first, int32_t count, managed::Class* element, Store store)
{
    if (count <= 0)
        return nullptr;
    managed::Ref<managed::Array> a = managed::Array::New(element, uint64_t(count));
    for (int32_t i = 0; i < count; ++i)
        store(a.Get(), i, first + i);
    return a;
}

// The number at the position as a value of the primitive class `k`, written to `out` (8
// bytes) by the rules of typed arguments of that type; false when `k` is no number type.
bool ReadNumberAs(lua_State* L, int32_t position, const managed::Class* k, void* out)
{
    const managed::CorlibClasses& c = managed::Corlib();
    auto put = [out](auto v) { std::memcpy(out, &v, sizeof(v)); };
    if (k == c.int32)
        put(LuaStackOps::CheckInteger<int32_t>(L, position));
    else if (k == c.single)
        put(float(LuaNative::CheckNumber(L, position)));
    else if (k == c.doubleType)
        put(LuaNative::CheckNumber(L, position));
    else if (k == c.byte)
        put(LuaStackOps::CheckInteger<uint8_t>(L, position));
    else if (k == c.sbyte)
        put(LuaStackOps::CheckInteger<int8_t>(L, position));
    else if (k == c.int16)
        put(LuaStackOps::CheckInteger<int16_t>(L, position));
    else if (k == c.uint16)
        put(LuaStackOps::CheckInteger<uint16_t>(L, position));
    else if (k == c.uint32)
        put(LuaStackOps::CheckInteger<uint32_t>(L, position));
    else if (k == c.int64)
        put(LuaNative::CheckInt64(L, position));
    else if (k == c.uint64)
        put(LuaNative::CheckUInt64(L, position));
    else if (k == c.charType)
        put(LuaStackOps::CheckChar(L, position));
    else
        return false;
    return true;
}

// The value at the position as an element of class `e` (boxed for value types).
managed::Ref<managed::Object> ElementValue(lua_State* L, int32_t position, managed::Class* e)
{
    const managed::CorlibClasses& c = managed::Corlib();
    alignas(8) unsigned char number[8] = {};
    if (e == c.boolean)
    {
        bool b = LuaNative::CheckBoolean(L, position);
        return managed::Ref<managed::Object>(managed::BoxedValue::New(e, &b).Get());
    }
    if (ReadNumberAs(L, position, e, number))
        return managed::Ref<managed::Object>(managed::BoxedValue::New(e, number).Get());
    if (e->IsEnum() && lua_type(L, position) == LUA_TNUMBER && e->elementClass != nullptr &&
        ReadNumberAs(L, position, e->elementClass, number))
        return managed::Ref<managed::Object>(managed::BoxedValue::New(e, number).Get());
    if (e == c.string)
        return managed::Ref<managed::Object>(LuaStack::CheckString(L, position).Get());
    managed::Ref<managed::Object> value = LuaStack::ToVariant(L, position);
    bool fits;
    if (e->IsValueType())
        fits = value && value->GetClass() == e;
    else
        fits = !value || managed::TypeObject::Of(e)->IsInstanceOfType(value.Get());
    if (!fits)
        LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(e).Get(), nullptr);
    return value;
}
// The typed argument error naming the array type "<namespace>.<class>[]".
[[noreturn]] void ArrayTypeError(lua_State* L, int32_t at, const managed::Class* type)
{
    std::string name = type->nameSpace;
    name += (name.empty() ? "" : ".") + std::string(type->name) + "[]";
    LuaNative::TypeError(L, at, Text(name).Get());
}

// A stack position made absolute (pseudo-indices stay).
int32_t Absolute(lua_State* L, int32_t position)
{
    return position < 0 && position > LUA_REGISTRYINDEX ? lua_gettop(L) + position + 1 : position;
}
} // namespace luabindsupport_detail

int LuaBind::SetArrayElement(lua_State* L)
{
    auto* array = static_cast<managed::Array*>(AccessorSelf(L, managed::Corlib().array));
    const int32_t index = LuaStackOps::CheckInteger<int32_t>(L, 2);
    managed::Ref<managed::Object> value = luabindsupport_detail::ElementValue(L, 3, array->GetElementClass());
    managed::ArraySetValue(array, value.Get(), index);
    return 0;
}

std::nullptr_t LuaBind::CheckUnregistered(lua_State* L, int32_t position, const char* name)
{
    if (!lua_isnoneornil(L, position))
        LuaNative::TypeError(L, position, luabindsupport_detail::Text(name).Get(), nullptr);
    return nullptr;
}

void LuaBind::NoSelf(lua_State* L, const managed::Class* type)
{
    if (lua_isnoneornil(L, 1))
        LuaNative::TypeError(L, 1, LuaTypeNames::GetDisplayName(type).Get(), nullptr);
    managed::ThrowNullReference();
}

managed::Object* LuaBind::AccessorSelf(lua_State* L, const managed::Class* type)
{
    managed::Object* o = LuaStack::ToObject(L, 1);
    if (o == nullptr)
        managed::ThrowNullReference();
    if (o->GetClass() == nullptr || !o->GetClass()->IsSubclassOf(type))
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return o;
}

managed::Class* LuaBind::FindOrMakeClass(const char* assembly, const char* nameSpace, const char* name,
                                         managed::Class* parent)
{
    managed::Image* image = luabindsupport_detail::ImageOf(assembly);
    managed::Class* k = image->FindClass(nameSpace, name);
    if (k != nullptr)
        return k;
    k = managed::CreateClass(image, nameSpace, name);
    k->parent = parent != nullptr ? parent : managed::Corlib().object;
    return k;
}

managed::Class* LuaBind::EnumClass(const char* assembly, const char* nameSpace, const char* name)
{
    managed::Image* image = luabindsupport_detail::ImageOf(assembly);
    managed::Class* k = image->FindClass(nameSpace, name);
    if (k != nullptr)
        return k;
    k = managed::CreateClass(image, nameSpace, name);
    k->kind = managed::kClassKindEnum;
    k->parent = managed::Corlib().enumType;
    k->typeCode = managed::kTypeValueType;
    k->instanceSize = 4;
    k->elementClass = managed::Corlib().int32;
    return k;
}

namespace luabindsupport_detail
{
struct EnumValues
{
    std::vector<int32_t> values;
    bool flags = false;
};
// Written once per enum (its class function's first call); read by every numeric enum argument.
std::mutex& EnumValuesLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<const managed::Class*, EnumValues>& EnumValueTable()
{
    static std::unordered_map<const managed::Class*, EnumValues> table;
    return table;
}
bool EnumHolds(const managed::Class* enumType, int32_t value)
{
    std::lock_guard<std::mutex> hold(EnumValuesLock());
    auto it = EnumValueTable().find(enumType);
    if (it == EnumValueTable().end())
        return true;
    const EnumValues& e = it->second;
    if (e.flags)
    {
        uint32_t bits = 0;
        for (int32_t v : e.values)
            bits |= uint32_t(v);
        return (uint32_t(value) & ~bits) == 0;
    }
    return std::binary_search(e.values.begin(), e.values.end(), value);
}
} // namespace luabindsupport_detail

managed::Class* LuaBind::EnumClass(const char* assembly, const char* nameSpace, const char* name,
                                   std::initializer_list<int32_t> values, bool flags)
{
    managed::Class* k = EnumClass(assembly, nameSpace, name);
    std::vector<int32_t> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    std::lock_guard<std::mutex> hold(luabindsupport_detail::EnumValuesLock());
    luabindsupport_detail::EnumValueTable()[k] = luabindsupport_detail::EnumValues{std::move(sorted), flags};
    return k;
}

managed::Class* LuaBind::DelegateClass(const char* assembly, const char* nameSpace, const char* name,
                                       managed::Class* returnClass, std::initializer_list<managed::Class*> parameters)
{
    managed::Image* image = luabindsupport_detail::ImageOf(assembly);
    managed::Class* k = image->FindClass(nameSpace, name);
    if (k != nullptr)
        return k;
    return managed::DefineDelegateType(image, nameSpace, name, returnClass, parameters.begin(),
                                       int(parameters.size()));
}

managed::Class* LuaBind::NestedDelegateClass(const char* assembly, const char* nameSpace, const char* outer,
                                             const char* name, managed::Class* returnClass,
                                             std::initializer_list<managed::Class*> parameters)
{
    managed::Image* image = luabindsupport_detail::ImageOf(assembly);
    managed::Class* owner = image->FindClass(nameSpace, outer);
    if (owner == nullptr)
        owner = managed::CreateClass(image, nameSpace, outer);
    for (managed::Class* k : owner->nested)
        if (k->name != nullptr && std::strcmp(k->name, name) == 0)
            return k;
    managed::Class* k = managed::DefineDelegateType(image, nameSpace, name, returnClass, parameters.begin(),
                                                    int(parameters.size()));
    k->declaringClass = owner;
    owner->nested.push_back(k);
    return k;
}

void LuaBind::PushEnumValue(lua_State* L, managed::Class* enumType, int32_t value)
{
    managed::Ref<managed::BoxedValue> boxed = managed::BoxedValue::New(enumType, &value);
    LuaStack::PushEnum(L, boxed.Get());
}

bool LuaBind::IsEnumValue(lua_State* L, int32_t position, managed::Class* enumType)
{
    // Overload choice wants the enum itself: a number would also fit a numeric overload.
    return lua_type(L, position) == LUA_TUSERDATA && LuaValueMatch::IsExactUserdata(enumType, L, position);
}

int32_t LuaBind::CheckEnumValue(lua_State* L, int32_t position, managed::Class* enumType)
{
    int32_t value = 0;
    if (lua_type(L, position) == LUA_TNUMBER)
    {
        value = LuaStackOps::CheckInteger<int32_t>(L, position);
    }
    else
    {
        managed::Object* o = LuaStack::CheckObject(L, position, enumType);
        if (o == nullptr)
            LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(enumType).Get(), nullptr);
        value = *static_cast<const int32_t*>(static_cast<managed::BoxedValue*>(o)->GetValue());
    }
    if (!luabindsupport_detail::EnumHolds(enumType, value))
    {
        const std::string text = std::string("not a ") + (enumType->name != nullptr ? enumType->name : "enum") +
                                 " value: " + std::to_string(value);
        LuaNative::ArgumentError(L, position, managed::String::NewUTF8(text.data(), text.size()).Get());
    }
    return value;
}

void LuaBind::PushObject(lua_State* L, managed::Object* object)
{
    if (object == nullptr)
        lua_pushnil(L);
    else if (luabindsupport_detail::IsEngineObject(object))
        LuaStack::PushEngineObject(L, object);
    else
        LuaStack::PushVariant(L, object);
}

managed::Ref<managed::Delegate> LuaBind::CheckDelegate(lua_State* L, int32_t position, managed::Class* delegateType)
{
    managed::Ref<managed::Object> d = LuaStack::CheckDelegate(delegateType, L, position);
    return managed::Ref<managed::Delegate>(static_cast<managed::Delegate*>(d.Get()));
}

bool LuaBind::IsDelegate(lua_State* L, int32_t position, managed::Class* delegateType)
{
    int t = lua_type(L, position);
    if (t == LUA_TNIL || t == LUA_TFUNCTION)
        return true;
    return t == LUA_TUSERDATA && LuaValueMatch::IsExactUserdata(delegateType, L, position);
}

void LuaBind::PushEventOperand(lua_State* L, managed::Class* delegateType, const char* member)
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    managed::Ref<LuaEventOperand> operand = managed::New<LuaEventOperand>(delegateType, member);
    LuaStack::PushTyped(L, operand.Get(), main->GetStandardMetatable(5));
}

LuaEventOperand* LuaBind::CheckEventOperand(lua_State* L, int32_t position, const char* member)
{
    managed::Object* o = LuaStack::ToObject(L, position);
    auto* operand = dynamic_cast<LuaEventOperand*>(o);
    if (operand == nullptr || operand->GetOperation() == LuaEventOperand::kNone)
    {
        std::string text = luabindsupport_detail::kEventMisuseHead;
        text += member;
        text += luabindsupport_detail::kEventMisuseTail;
        LuaBridgeException::Raise(luabindsupport_detail::Text(text).Get());
    }
    return operand;
}

namespace luabindsupport_detail
{
// The event operand at the position, or null for any other value (nothing raised).
LuaEventOperand* OperandAt(lua_State* L, int32_t position)
{
    return ::lua_type(L, position) == LUA_TUSERDATA ? dynamic_cast<LuaEventOperand*>(LuaStack::ToObject(L, position))
                                                    : nullptr;
}

// The operator's error named by the event the script wrote, not by the operand's operator.
[[noreturn]] void RaiseForEvent(lua_State* L, int32_t position, const char* member, const char* expected)
{
    LuaBridgeException::ClearPending();
    // What was given: an object by its class (another event by its name), else the Lua type.
    std::string given;
    managed::Object* object = ::lua_type(L, position) == LUA_TUSERDATA ? LuaStack::ToObject(L, position) : nullptr;
    if (LuaEventOperand* other = OperandAt(L, position); other != nullptr && other->GetMember() != nullptr)
        given = std::string("the event ") + other->GetMember();
    else if (object != nullptr && object->GetClass() != nullptr)
    {
        Utf8Arg name(LuaTypeNames::GetDisplayName(object->GetClass()).Get());
        given = name.c_str() != nullptr ? name.c_str() : "?";
    }
    else
    {
        Utf8Arg name(LuaNative::TypeNameAt(L, position));
        given = name.c_str() != nullptr ? name.c_str() : "?";
    }
    ::vlua_format_message(L, "bad argument #%d to '%s' (%s expected, got %s)", int(position), member, expected,
                          given.c_str());
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    ::lua_settop(L, -2);
    LuaBridgeException::Raise(message.Get(), nullptr, 1);
}

int MarkOperand(lua_State* L, bool add)
{
    LuaStack::CheckArgumentCount(L, 2);
    // `handler + event`: the event belongs on the left; named by the event on the right.
    LuaEventOperand* right = OperandAt(L, 2);
    if (OperandAt(L, 1) == nullptr && right != nullptr && right->GetMember() != nullptr)
        RaiseForEvent(L, 1, right->GetMember(), add ? "the event on the left of +" : "the event on the left of -");
    auto* operand = dynamic_cast<LuaEventOperand*>(LuaStack::CheckObject(L, 1, LuaEventOperand::StaticClass()));
    if (operand == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Delegate> handler;
    try
    {
        handler = LuaBind::CheckDelegate(L, 2, operand->GetEventType());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        if (operand->GetMember() == nullptr)
            throw;
        managed::Ref<managed::String> expected = LuaTypeNames::GetDisplayName(operand->GetEventType());
        Utf8Arg e(expected.Get());
        RaiseForEvent(L, 2, operand->GetMember(), e.c_str() != nullptr ? e.c_str() : "?");
    }
    LuaEventOperand* r = add ? LuaEventOperand::op_Addition(operand, handler.Get())
                             : LuaEventOperand::op_Subtraction(operand, handler.Get());
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    LuaStack::PushTyped(L, r, main->GetStandardMetatable(5));
    return 1;
}
} // namespace luabindsupport_detail

int LuaBind::EventOperandAdd(lua_State* L)
{
    return luabindsupport_detail::MarkOperand(L, true);
}

int LuaBind::EventOperandSubtract(lua_State* L)
{
    return luabindsupport_detail::MarkOperand(L, false);
}

managed::Ref<managed::Array> LuaBind::CheckParamsInts(lua_State* L, int32_t first, int32_t count)
{
    return luabindsupport_detail::Params(first, count, managed::Corlib().int32, [L](managed::Array* a, int32_t i, int32_t p) {
        a->Data<int32_t>()[i] = LuaStackOps::CheckInteger<int32_t>(L, p);
    });
}

managed::Ref<managed::Array> LuaBind::CheckParamsFloats(lua_State* L, int32_t first, int32_t count)
{
    return luabindsupport_detail::Params(first, count, managed::Corlib().single, [L](managed::Array* a, int32_t i, int32_t p) {
        a->Data<float>()[i] = float(LuaNative::CheckNumber(L, p));
    });
}

namespace luabindsupport_detail
{
const char* const kRectFields[4] = {"x", "y", "width", "height"};
} // namespace luabindsupport_detail

void LuaBind::PushRect(lua_State* L, const QuarnEngine::Rect& rect)
{
    const float values[4] = {rect.m_XMin, rect.m_YMin, rect.m_Width, rect.m_Height};
    lua_createtable(L, 0, 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        lua_pushstring(L, luabindsupport_detail::kRectFields[i]);
        lua_pushnumber(L, double(values[i]));
        lua_rawset(L, -3);
    }
}

QuarnEngine::Rect LuaBind::CheckRect(lua_State* L, int32_t position)
{
    if (lua_type(L, position) != LUA_TTABLE)
        LuaNative::TypeError(L, position, luabindsupport_detail::Text("Rect").Get());
    const int32_t table = luabindsupport_detail::Absolute(L, position);
    float values[4];
    // Raw reads: no metamethod runs while the arguments are read.
    for (int32_t i = 0; i < 4; ++i)
    {
        lua_pushstring(L, luabindsupport_detail::kRectFields[i]);
        lua_rawget(L, table);
        values[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return QuarnEngine::Rect(values[0], values[1], values[2], values[3]);
}

void LuaBind::PushRectArray(lua_State* L, managed::Array* rects)
{
    if (rects == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    const int32_t n = int32_t(rects->GetLength());
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        PushRect(L, rects->Data<QuarnEngine::Rect>()[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

managed::Ref<managed::Array> LuaBind::CheckRectArray(lua_State* L, int32_t position)
{
    const int32_t at = luabindsupport_detail::Absolute(L, position);
    managed::Class* rectClass = managed::ClassOf<QuarnEngine::Rect>();
    switch (lua_type(L, at))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TUSERDATA:
    {
        managed::Object* o = LuaStack::ToObject(L, at);
        if (o != nullptr && o->GetClass() == rectClass->GetArrayClass(1))
            return managed::Ref<managed::Array>(static_cast<managed::Array*>(o));
        break;
    }
    case LUA_TTABLE:
    {
        const int32_t n = LuaStack::ArrayLengthOf(L, at);
        managed::Ref<managed::Array> array = managed::Array::New(rectClass, uint64_t(n));
        if (!array)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        for (int32_t i = 0; i < n; ++i)
        {
            lua_rawgeti(L, at, i + 1);
            array->Data<QuarnEngine::Rect>()[i] = CheckRect(L, -1);
            lua_pop(L, 1);
        }
        return array;
    }
    default:
        break;
    }
    luabindsupport_detail::ArrayTypeError(L, at, rectClass);
}

bool LuaBind::IsRectTable(lua_State* L, int32_t position)
{
    return lua_type(L, position) == LUA_TTABLE;
}

managed::Object* LuaBind::CheckValueBox(lua_State* L, int32_t position, const managed::Class* type)
{
    managed::Object* o = lua_type(L, position) == LUA_TUSERDATA ? LuaStack::ToObject(L, position) : nullptr;
    if (o == nullptr || o->GetClass() != type)
    {
        std::string name = type->nameSpace;
        name += (name.empty() ? "" : ".") + std::string(type->name);
        LuaNative::TypeError(L, position, luabindsupport_detail::Text(name).Get());
    }
    return o;
}

bool LuaBind::IsValue(lua_State* L, int32_t position, const managed::Class* type)
{
    if (lua_type(L, position) != LUA_TUSERDATA)
        return false;
    managed::Object* o = LuaStack::ToObject(L, position);
    return o != nullptr && o->GetClass() == type;
}

managed::Ref<managed::Array> LuaBind::CheckValueArray(lua_State* L, int32_t position, managed::Class* type)
{
    const int32_t at = luabindsupport_detail::Absolute(L, position);
    managed::Class* arrayClass = type->GetArrayClass(1);
    switch (lua_type(L, at))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TUSERDATA:
    {
        managed::Object* o = LuaStack::ToObject(L, at);
        if (o != nullptr && o->GetClass() == arrayClass)
            return managed::Ref<managed::Array>(static_cast<managed::Array*>(o));
        break;
    }
    case LUA_TTABLE:
    {
        const int32_t n = LuaStack::ArrayLengthOf(L, at);
        managed::Ref<managed::Array> array = managed::Array::New(type, uint64_t(n));
        if (!array)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        const int32_t size = array->GetElementSize();
        for (int32_t i = 0; i < n; ++i)
        {
            lua_rawgeti(L, at, i + 1);
            if (!IsValue(L, -1, type))
            {
                lua_pop(L, 1);
                break;
            }
            managed::CopyValues(type, array->ElementAddress(i, size),
                                managed::ValueAddress(LuaStack::ToObject(L, -1)), 1);
            lua_pop(L, 1);
            if (i == n - 1)
                return array;
        }
        if (n == 0)
            return array;
        break;
    }
    default:
        break;
    }
    luabindsupport_detail::ArrayTypeError(L, at, type);
}

managed::Ref<managed::Array> LuaBind::CheckObjectArray(lua_State* L, int32_t position, managed::Class* type)
{
    const int32_t at = luabindsupport_detail::Absolute(L, position);
    switch (lua_type(L, at))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TUSERDATA:
    {
        managed::Object* o = LuaStack::ToObject(L, at);
        const managed::Class* k = o != nullptr ? o->GetClass() : nullptr;
        if (k != nullptr && k->rank == 1 && k->elementClass != nullptr && !k->elementClass->IsValueType() &&
            k->elementClass->IsSubclassOf(type))
            return managed::Ref<managed::Array>(static_cast<managed::Array*>(o));
        break;
    }
    case LUA_TTABLE:
    {
        const int32_t n = LuaStack::ArrayLengthOf(L, at);
        managed::Ref<managed::Array> array = managed::Array::New(type, uint64_t(n));
        if (!array)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        int32_t i = 0;
        for (; i < n; ++i)
        {
            lua_rawgeti(L, at, i + 1);
            managed::Object* e = lua_isnil(L, -1) ? nullptr : LuaStack::ToObject(L, -1);
            const bool fits = lua_isnil(L, -1) || (e != nullptr && e->GetClass()->IsSubclassOf(type));
            lua_pop(L, 1);
            if (!fits)
                break;
            array->SetRef(int64_t(i), e);
        }
        if (i == n)
            return array;
        break;
    }
    default:
        break;
    }
    luabindsupport_detail::ArrayTypeError(L, at, type);
}

void LuaBind::PushValueBox(lua_State* L, managed::Class* type, const void* value)
{
    managed::Ref<managed::BoxedValue> box = managed::BoxedValue::New(type, value);
    LuaStack::PushValueObject(L, box.Get());
}

void LuaBind::NoOverload(lua_State* L, const char* member)
{
    std::string text = luabindsupport_detail::kNoOverloadPrefix;
    text += member;
    LuaNative::RaiseWithTraceback(L, luabindsupport_detail::Text(text).Get());
}
} // namespace VelmoraLua
