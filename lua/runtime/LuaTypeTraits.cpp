// The stack match predicates and the registration of the per-type match and stack traits.
#include "lua/runtime/LuaTypeTraits.h"
#include <optional>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypedArrays.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaValueTypes.h"

namespace VelmoraLua
{
int32_t LuaTraitsRegistry::s_MatchRows = 0;
int32_t LuaTraitsRegistry::s_StackRows = 0;
const managed::Object* LuaTraitsRegistry::s_MatchOwner = nullptr;
const LuaStackOps* LuaTraitsRegistry::s_StackOwner = nullptr;

namespace luatypetraits_detail
{
// The slot's object of a bridge userdata: false when the value is not one; `object` null for
// a slot whose object was dropped.
bool SlotObject(lua_State* L, int32_t index, managed::Object*& object)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return false;
    int32_t slot = vlua_object_id(L, index);
    if (slot == -1)
        return false;
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    object = map != nullptr ? map->GetObject(slot) : nullptr;
    return true;
}

const void* Tag(int32_t tag)
{
    return reinterpret_cast<const void*>(intptr_t(tag));
}

// The live registration objects (made anew by each registration, kept until the next).
managed::Ref<LuaValueMatch>& MatchOwner()
{
    static managed::Ref<LuaValueMatch> owner;
    return owner;
}
managed::Ref<LuaStackOps>& StackOwner()
{
    static managed::Ref<LuaStackOps> owner;
    return owner;
}

// Adapters where a trait's value type differs from the operation's signature.
managed::Ref<managed::String> CheckStringValue(lua_State* L, int32_t index) { return LuaStack::CheckString(L, index); }
managed::Ref<managed::String> ToStringValue(lua_State* L, int32_t index) { return LuaStack::ToString(L, index); }
void PushStringValue(lua_State* L, managed::Ref<managed::String> s) { LuaNative::PushString(L, s.Get()); }
void PushDouble(lua_State* L, double d) { lua_pushnumber(L, d); }
double CheckDouble(lua_State* L, int32_t index) { return LuaNative::CheckNumber(L, index); }
double ToDouble(lua_State* L, int32_t index) { return lua_tonumber(L, index); }
bool CheckBool(lua_State* L, int32_t index) { return LuaNative::CheckBoolean(L, index); }
int64_t CheckInt64(lua_State* L, int32_t index) { return LuaNative::CheckInt64(L, index); }
uint64_t CheckUInt64(lua_State* L, int32_t index) { return LuaNative::CheckUInt64(L, index); }
managed::Ref<managed::Array> ToByteArray(lua_State* L, int32_t index) { return LuaStack::ToBytes(L, index); }
managed::Ref<managed::Array> CheckByteArray(lua_State* L, int32_t index) { return LuaStack::CheckBytes(L, index); }
void PushBytesValue(lua_State* L, LuaBytes b) { LuaNative::PushBytes(L, b); }
void PushTypeObject(lua_State* L, managed::Object* t) { LuaStack::PushType(L, t); }
managed::Object* CheckTypeObject(lua_State* L, int32_t index) { return LuaStack::CheckType(L, index); }
void PushPlainObject(lua_State* L, managed::Object* o) { LuaStack::PushVariant(L, o); }
managed::Object* CheckAnyObject(lua_State* L, int32_t index) { return LuaStack::ToObject(L, index); }
managed::Object* CheckIterator(lua_State* L, int32_t index)
{
    return LuaStack::CheckObject(L, index, managed::Corlib().enumerator);
}
void PushIterator(lua_State* L, managed::Object* o) { LuaStack::PushVariant(L, o); }
void PushEventObject(lua_State* L, managed::Object* o)
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    LuaStack::PushTyped(L, o, main->GetStandardMetatable(5));
}

// The shared array push: the array type's own metatable when registered, else the array
// metatable of the main state.
void PushArray(lua_State* L, managed::Ref<managed::Array> array)
{
    if (!array)
    {
        lua_pushnil(L);
        return;
    }
    LuaStack::PushVariant(L, array.Get());
}

// The Lua reference rows: a released or missing reference pushes nil.
template <typename T>
void PushLuaRefValue(lua_State* L, managed::Ref<T> r)
{
    if (LuaRef::IsNull(r.Get()))
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->GetReference());
}
template <typename T>
managed::Ref<T> AsRef(managed::Ref<managed::Object> o)
{
    return managed::Ref<T>(static_cast<T*>(o.Get()));
}
managed::Ref<LuaFunction> CheckLuaFunctionValue(lua_State* L, int32_t index)
{
    return AsRef<LuaFunction>(LuaStack::CheckFunction(L, index));
}
managed::Ref<LuaFunction> ToLuaFunctionValue(lua_State* L, int32_t index)
{
    return AsRef<LuaFunction>(LuaStack::ToFunction(L, index));
}
managed::Ref<LuaTable> CheckLuaTableValue(lua_State* L, int32_t index)
{
    return AsRef<LuaTable>(LuaStack::CheckTable(L, index));
}
managed::Ref<LuaTable> ToLuaTableValue(lua_State* L, int32_t index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    return AsRef<LuaTable>(LuaStack::CheckTable(L, index));
}
managed::Ref<LuaThread> CheckLuaThreadValue(lua_State* L, int32_t index)
{
    return AsRef<LuaThread>(LuaStack::CheckLuaThread(L, index));
}
managed::Ref<LuaThread> ToLuaThreadValue(lua_State* L, int32_t index)
{
    if (lua_type(L, index) != LUA_TTHREAD)
        return nullptr;
    return AsRef<LuaThread>(LuaStack::CheckLuaThread(L, index));
}
// Any value a Lua reference can hold (nil: null); other values the typed argument error.
managed::Ref<LuaRef> CheckLuaRefValue(lua_State* L, int32_t index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TFUNCTION:
        return AsRef<LuaRef>(LuaStack::CheckFunction(L, index));
    case LUA_TTABLE:
        return AsRef<LuaRef>(LuaStack::CheckTable(L, index));
    case LUA_TTHREAD:
        return AsRef<LuaRef>(LuaStack::CheckLuaThread(L, index));
    default:
        LuaNative::TypeError(L, index, managed::String::NewUTF8("LuaRef").Get(), nullptr);
    }
}

template <typename T, T (*Read)(lua_State*, int32_t)>
std::optional<T> Nullable(lua_State* L, int32_t index)
{
    return LuaStackOps::ReadNullable<T, Read>(L, index);
}
template <typename T, void (*Push)(lua_State*, T)>
void PushNullable(lua_State* L, std::optional<T> value)
{
    LuaStackOps::PushNullable<T, Push>(L, value);
}

template <typename K>
void Match(const LuaValueMatch* owner, LuaMatchFunction f, const managed::Class* type, const void* bound = nullptr)
{
    LuaMatchTraits<K>::Init(LuaMatchPredicate{f, bound != nullptr ? bound : type}, type, owner);
    ++LuaTraitsRegistry::s_MatchRows;
}

template <typename K>
void Stack(const LuaStackOps* owner, typename LuaStackTraits<K>::PushFunction push,
           typename LuaStackTraits<K>::ReadFunction check, typename LuaStackTraits<K>::ReadFunction to)
{
    LuaStackTraits<K>::Init(push, check, to, owner);
    ++LuaTraitsRegistry::s_StackRows;
}

template <typename T>
void NumberRow(const LuaStackOps* owner)
{
    Stack<T>(owner, &LuaStackOps::PushNumber<T>, &LuaStackOps::CheckInteger<T>, &LuaStackOps::ToInteger<T>);
}
template <typename T>
void NullableNumberRow(const LuaStackOps* owner)
{
    Stack<std::optional<T>>(owner, &PushNullable<T, &LuaStackOps::PushNumber<T>>,
                            &Nullable<T, &LuaStackOps::CheckInteger<T>>, &Nullable<T, &LuaStackOps::ToInteger<T>>);
}
template <typename E>
void ArrayMatch(const LuaValueMatch* owner, managed::Class* elementClass)
{
    managed::Class* arrayClass = elementClass != nullptr ? elementClass->GetArrayClass() : nullptr;
    Match<LuaArrayOf<E>>(owner, &LuaValueMatch::IsArrayLike, arrayClass);
}
} // namespace luatypetraits_detail

int32_t g_LuaTraitsGeneration = 0;

LuaState* LuaTraitsMainState()
{
    return LuaState::get_MainState();
}

int32_t LuaTraitsLookupReference(const managed::Class* type, LuaState* main)
{
    if (main == nullptr || type == nullptr)
        return -1;
    return main->GetTypeReference(type);
}

managed::Ref<managed::String> LuaTraitsDisplayName(const managed::Class* type)
{
    return type != nullptr ? LuaTypeNames::GetDisplayName(type) : nullptr;
}

// ---- predicates ----
managed::Class* LuaValueMatch::TypeObjectClass()
{
    static managed::Class* klass = LuaStack::TypeObjectClass();
    return klass;
}

bool LuaValueMatch::IsExactUserdata(const managed::Class* type, lua_State* L, int32_t index)
{
    managed::Object* object = nullptr;
    if (!luatypetraits_detail::SlotObject(L, index, object))
        return false;
    return object == nullptr || object->GetClass() == type;
}

bool LuaValueMatch::IsArrayLike(const void* type, lua_State* L, int32_t index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNIL:
    case LUA_TTABLE:
        return true;
    case LUA_TUSERDATA:
        return IsExactUserdata(static_cast<const managed::Class*>(type), L, index);
    default:
        return false;
    }
}

bool LuaValueMatch::IsValueTable(lua_State* L, int32_t index, int32_t tag)
{
    return lua_type(L, index) == LUA_TTABLE && vlua_value_type(L, index) == tag;
}

bool LuaValueMatch::IsNumber(const void*, lua_State* L, int32_t index) { return lua_type(L, index) == LUA_TNUMBER; }
bool LuaValueMatch::IsBool(const void*, lua_State* L, int32_t index) { return lua_type(L, index) == LUA_TBOOLEAN; }

bool LuaValueMatch::IsInt64(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNUMBER || (t == LUA_TUSERDATA && vlua_int64_check(L, index));
}

bool LuaValueMatch::IsUInt64(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    if (t == LUA_TNUMBER)
        return lua_tonumber(L, index) >= 0;
    return t == LUA_TUSERDATA && vlua_uint64_check(L, index);
}

bool LuaValueMatch::IsNumberOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TNUMBER;
}

bool LuaValueMatch::IsBoolOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TBOOLEAN;
}

bool LuaValueMatch::IsInt64OrNil(const void* b, lua_State* L, int32_t index)
{
    return lua_type(L, index) == LUA_TNIL || IsInt64(b, L, index);
}

bool LuaValueMatch::IsUInt64OrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TNUMBER || (t == LUA_TUSERDATA && vlua_uint64_check(L, index));
}

bool LuaValueMatch::IsStringLike(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TSTRING || (t == LUA_TUSERDATA && IsExactUserdata(managed::Corlib().string, L, index));
}

bool LuaValueMatch::IsCharArrayLike(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TSTRING ||
           (t == LUA_TUSERDATA && IsExactUserdata(managed::Corlib().charType->GetArrayClass(), L, index));
}

bool LuaValueMatch::IsByteArrayLike(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TSTRING ||
           (t == LUA_TUSERDATA && IsExactUserdata(managed::Corlib().byte->GetArrayClass(), L, index));
}

bool LuaValueMatch::IsValueTableOf(const void* tag, lua_State* L, int32_t index)
{
    return IsValueTable(L, index, int32_t(reinterpret_cast<intptr_t>(tag)));
}

bool LuaValueMatch::IsValueTableOrNil(const void* tag, lua_State* L, int32_t index)
{
    return lua_type(L, index) == LUA_TNIL || IsValueTable(L, index, int32_t(reinterpret_cast<intptr_t>(tag)));
}

bool LuaValueMatch::IsPointerOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TLIGHTUSERDATA;
}

bool LuaValueMatch::IsFunctionOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TFUNCTION;
}

bool LuaValueMatch::IsTableOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TTABLE;
}

bool LuaValueMatch::IsThreadOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TTHREAD;
}

bool LuaValueMatch::IsRefOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TTABLE || t == LUA_TFUNCTION || t == LUA_TTHREAD;
}

bool LuaValueMatch::IsStringOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TSTRING;
}

bool LuaValueMatch::IsEventOperandOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    if (t == LUA_TNIL)
        return true;
    return t == LUA_TUSERDATA && IsExactUserdata(LuaStackOps::EventOperandClass(), L, index);
}

bool LuaValueMatch::IsInstanceOrNil(const void* type, lua_State* L, int32_t index)
{
    if (lua_type(L, index) == LUA_TNIL)
        return true;
    managed::Object* object = nullptr;
    if (!luatypetraits_detail::SlotObject(L, index, object))
        return false;
    return object == nullptr ||
           (object->GetClass() != nullptr && object->GetClass()->IsSubclassOf(static_cast<const managed::Class*>(type)));
}

bool LuaValueMatch::IsExactUserdataOrNil(const void* type, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    if (t == LUA_TNIL)
        return true;
    return t == LUA_TUSERDATA && IsExactUserdata(static_cast<const managed::Class*>(type), L, index);
}

bool LuaValueMatch::IsSubclassOrNil(const void* type, lua_State* L, int32_t index)
{
    if (lua_type(L, index) == LUA_TNIL)
        return true;
    managed::Object* object = nullptr;
    if (!luatypetraits_detail::SlotObject(L, index, object))
        return false;
    return object == nullptr ||
           (object->GetClass() != nullptr &&
            object->GetClass()->IsSubclassOf(static_cast<const managed::Class*>(type), false));
}

bool LuaValueMatch::IsTypeObjectOrNil(const void*, lua_State* L, int32_t index)
{
    int t = lua_type(L, index);
    if (t == LUA_TNIL)
        return true;
    return t == LUA_TUSERDATA && IsExactUserdata(TypeObjectClass(), L, index);
}

bool LuaValueMatch::IsAnything(const void*, lua_State*, int32_t) { return true; }

// ---- registration ----
void LuaState::BuildTypeTraits(LuaState*)
{
    static bool closeHandlerAdded = [] {
        LuaState::AddCloseHandler([](LuaState*, void*) { ++g_LuaTraitsGeneration; }, nullptr);
        return true;
    }();
    (void)closeHandlerAdded;
    // The classes the rows name (idempotent registrations).
    QuarnEngine::RegisterScriptingApiFoundations();
    QuarnEngine::RegisterSpatialApiClasses();
    QuarnEngine::RegisterGameObjectClass();
    QuarnEngine::RegisterTransformClass();
    InitMatchTraits();
    InitStackTraits();
}

void LuaState::InitMatchTraits()
{
    namespace d = luatypetraits_detail;
    using QuarnEngine::Bounds;
    using QuarnEngine::Color;
    using QuarnEngine::Quaternion;
    using QuarnEngine::Ray;
    using QuarnEngine::RaycastHit;
    using QuarnEngine::Vector2;
    using QuarnEngine::Vector3;
    using QuarnEngine::Vector4;
    using V = LuaValueMatch;
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Ref<LuaValueMatch> owner = managed::New<LuaValueMatch>();
    d::MatchOwner() = owner;
    LuaTraitsRegistry::s_MatchRows = 0;
    LuaTraitsRegistry::s_MatchOwner = owner.Get();
    const LuaValueMatch* o = owner.Get();

    // Numbers share one predicate; the decimal type has no C++ counterpart here.
    d::Match<int8_t>(o, &V::IsNumber, k.sbyte);
    d::Match<uint8_t>(o, &V::IsNumber, k.byte);
    d::Match<int16_t>(o, &V::IsNumber, k.int16);
    d::Match<uint16_t>(o, &V::IsNumber, k.uint16);
    d::Match<char16_t>(o, &V::IsNumber, k.charType);
    d::Match<int32_t>(o, &V::IsNumber, k.int32);
    d::Match<uint32_t>(o, &V::IsNumber, k.uint32);
    d::Match<float>(o, &V::IsNumber, k.single);
    d::Match<double>(o, &V::IsNumber, k.doubleType);
    d::Match<bool>(o, &V::IsBool, k.boolean);
    d::Match<int64_t>(o, &V::IsInt64, k.int64);
    d::Match<uint64_t>(o, &V::IsUInt64, k.uint64);
    d::Match<managed::Ref<managed::String>>(o, &V::IsStringLike, k.string);
    d::Match<std::optional<int8_t>>(o, &V::IsNumberOrNil, k.sbyte);
    d::Match<std::optional<uint8_t>>(o, &V::IsNumberOrNil, k.byte);
    d::Match<std::optional<int16_t>>(o, &V::IsNumberOrNil, k.int16);
    d::Match<std::optional<uint16_t>>(o, &V::IsNumberOrNil, k.uint16);
    d::Match<std::optional<char16_t>>(o, &V::IsNumberOrNil, k.charType);
    d::Match<std::optional<int32_t>>(o, &V::IsNumberOrNil, k.int32);
    d::Match<std::optional<uint32_t>>(o, &V::IsNumberOrNil, k.uint32);
    d::Match<std::optional<float>>(o, &V::IsNumberOrNil, k.single);
    d::Match<std::optional<double>>(o, &V::IsNumberOrNil, k.doubleType);
    d::Match<std::optional<bool>>(o, &V::IsBoolOrNil, k.boolean);
    d::Match<std::optional<int64_t>>(o, &V::IsInt64OrNil, k.int64);
    d::Match<std::optional<uint64_t>>(o, &V::IsUInt64OrNil, k.uint64);
    // Arrays.
    d::Match<LuaArrayOf<uint8_t>>(o, &V::IsByteArrayLike, k.byte->GetArrayClass());
    d::Match<LuaArrayOf<char16_t>>(o, &V::IsCharArrayLike, k.charType->GetArrayClass());
    d::ArrayMatch<int8_t>(o, k.sbyte);
    d::ArrayMatch<int16_t>(o, k.int16);
    d::ArrayMatch<uint16_t>(o, k.uint16);
    d::ArrayMatch<int32_t>(o, k.int32);
    d::ArrayMatch<uint32_t>(o, k.uint32);
    d::ArrayMatch<int64_t>(o, k.int64);
    d::ArrayMatch<uint64_t>(o, k.uint64);
    d::ArrayMatch<float>(o, k.single);
    d::ArrayMatch<double>(o, k.doubleType);
    d::ArrayMatch<bool>(o, k.boolean);
    d::ArrayMatch<managed::Ref<managed::String>>(o, k.string);
    // Engine value types, then their nullable forms.
    d::Match<Vector3>(o, &V::IsValueTableOf, managed::ClassOf<Vector3>(), d::Tag(kLuaValueVector3));
    d::Match<Quaternion>(o, &V::IsValueTableOf, managed::ClassOf<Quaternion>(), d::Tag(kLuaValueQuaternion));
    d::Match<Vector2>(o, &V::IsValueTableOf, managed::ClassOf<Vector2>(), d::Tag(kLuaValueVector2));
    d::Match<Color>(o, &V::IsValueTableOf, managed::ClassOf<Color>(), d::Tag(kLuaValueColor));
    d::Match<Vector4>(o, &V::IsValueTableOf, managed::ClassOf<Vector4>(), d::Tag(kLuaValueVector4));
    d::Match<Ray>(o, &V::IsValueTableOf, managed::ClassOf<Ray>(), d::Tag(kLuaValueRay));
    d::Match<LuaTouch>(o, &V::IsValueTableOf, GetTouchClass(), d::Tag(kLuaValueTouch));
    d::Match<Bounds>(o, &V::IsValueTableOf, managed::ClassOf<Bounds>(), d::Tag(kLuaValueBounds));
    d::Match<LuaLayerMask>(o, &V::IsValueTableOf, GetLayerMaskClass(), d::Tag(kLuaValueLayerMask));
    d::Match<RaycastHit>(o, &V::IsValueTableOf, managed::ClassOf<RaycastHit>(), d::Tag(kLuaValueRaycastHit));
    d::Match<std::optional<Vector3>>(o, &V::IsValueTableOrNil, managed::ClassOf<Vector3>(), d::Tag(kLuaValueVector3));
    d::Match<std::optional<Quaternion>>(o, &V::IsValueTableOrNil, managed::ClassOf<Quaternion>(),
                                        d::Tag(kLuaValueQuaternion));
    d::Match<std::optional<Vector2>>(o, &V::IsValueTableOrNil, managed::ClassOf<Vector2>(), d::Tag(kLuaValueVector2));
    d::Match<std::optional<Color>>(o, &V::IsValueTableOrNil, managed::ClassOf<Color>(), d::Tag(kLuaValueColor));
    d::Match<std::optional<Vector4>>(o, &V::IsValueTableOrNil, managed::ClassOf<Vector4>(), d::Tag(kLuaValueVector4));
    d::Match<std::optional<Ray>>(o, &V::IsValueTableOrNil, managed::ClassOf<Ray>(), d::Tag(kLuaValueRay));
    d::Match<std::optional<LuaTouch>>(o, &V::IsValueTableOrNil, GetTouchClass(), d::Tag(kLuaValueTouch));
    d::Match<std::optional<Bounds>>(o, &V::IsValueTableOrNil, managed::ClassOf<Bounds>(), d::Tag(kLuaValueBounds));
    d::Match<std::optional<LuaLayerMask>>(o, &V::IsValueTableOrNil, GetLayerMaskClass(), d::Tag(kLuaValueLayerMask));
    d::Match<std::optional<RaycastHit>>(o, &V::IsValueTableOrNil, managed::ClassOf<RaycastHit>(),
                                        d::Tag(kLuaValueRaycastHit));
    d::ArrayMatch<Vector3>(o, managed::ClassOf<Vector3>());
    d::ArrayMatch<Quaternion>(o, managed::ClassOf<Quaternion>());
    d::ArrayMatch<Vector2>(o, managed::ClassOf<Vector2>());
    d::ArrayMatch<Color>(o, managed::ClassOf<Color>());
    d::ArrayMatch<Vector4>(o, managed::ClassOf<Vector4>());
    // Pointers, byte buffers, reference types.
    d::Match<LuaUIntPtr>(o, &V::IsPointerOrNil, k.uintPtr);
    d::Match<void*>(o, &V::IsPointerOrNil, k.intPtr);
    d::Match<LuaBytes>(o, &V::IsStringOrNil, k.byte->GetArrayClass());
    d::Match<LuaEventOperandKey>(o, &V::IsEventOperandOrNil, LuaStackOps::EventOperandClass());
    d::Match<LuaIteratorKey>(o, &V::IsInstanceOrNil, k.enumerator);
    d::Match<LuaTypeObjectKey>(o, &V::IsTypeObjectOrNil, LuaStack::TypeObjectClass());
    d::Match<QuarnEngine::GameObject*>(o, &V::IsExactUserdataOrNil, QuarnEngine::GameObject::StaticClass());
    d::Match<QuarnEngine::Transform*>(o, &V::IsSubclassOrNil, QuarnEngine::Transform::StaticClass());
    d::ArrayMatch<managed::Object*>(o, k.object);
    d::Match<managed::Object*>(o, &V::IsAnything, k.object);
    d::ArrayMatch<LuaTypeObjectKey>(o, LuaStack::TypeObjectClass());
    VelmoraLua::LuaRef::RegisterClasses();
    d::Match<managed::Ref<LuaFunction>>(o, &V::IsFunctionOrNil, LuaFunction::StaticClass());
    d::Match<managed::Ref<LuaTable>>(o, &V::IsTableOrNil, LuaTable::StaticClass());
    d::Match<managed::Ref<LuaThread>>(o, &V::IsThreadOrNil, LuaThread::StaticClass());
    d::Match<managed::Ref<VelmoraLua::LuaRef>>(o, &V::IsRefOrNil, VelmoraLua::LuaRef::StaticClass());
}

void LuaState::InitStackTraits()
{
    namespace d = luatypetraits_detail;
    using QuarnEngine::Bounds;
    using QuarnEngine::Color;
    using QuarnEngine::Quaternion;
    using QuarnEngine::Ray;
    using QuarnEngine::RaycastHit;
    using QuarnEngine::Vector2;
    using QuarnEngine::Vector3;
    using QuarnEngine::Vector4;
    using S = LuaStackOps;
    managed::Ref<LuaStackOps> owner = managed::New<LuaStackOps>();
    d::StackOwner() = owner;
    LuaTraitsRegistry::s_StackRows = 0;
    LuaTraitsRegistry::s_StackOwner = owner.Get();
    const LuaStackOps* o = owner.Get();

    d::NumberRow<int8_t>(o);
    d::NumberRow<uint8_t>(o);
    d::NumberRow<int16_t>(o);
    d::NumberRow<uint16_t>(o);
    d::Stack<char16_t>(o, &S::PushNumber<char16_t>, &S::CheckChar, &S::ToChar);
    d::NumberRow<int32_t>(o);
    d::NumberRow<uint32_t>(o);
    d::Stack<float>(o, &S::PushNumber<float>, &S::CheckFloat, &S::ToFloat);
    d::Stack<double>(o, &d::PushDouble, &d::CheckDouble, &S::ToDouble);
    d::Stack<bool>(o, &S::PushBool, &d::CheckBool, &S::ToBoolean);
    d::Stack<int64_t>(o, &S::PushInt64, &d::CheckInt64, &S::ToInt64);
    d::Stack<uint64_t>(o, &S::PushUInt64, &d::CheckUInt64, &S::ToUInt64);
    d::Stack<managed::Ref<managed::String>>(o, &d::PushStringValue, &d::CheckStringValue, &d::ToStringValue);
    d::NullableNumberRow<int8_t>(o);
    d::NullableNumberRow<uint8_t>(o);
    d::NullableNumberRow<int16_t>(o);
    d::NullableNumberRow<uint16_t>(o);
    d::Stack<std::optional<char16_t>>(o, &d::PushNullable<char16_t, &S::PushNumber<char16_t>>,
                                      &d::Nullable<char16_t, &S::CheckChar>, &d::Nullable<char16_t, &S::ToChar>);
    d::NullableNumberRow<int32_t>(o);
    d::NullableNumberRow<uint32_t>(o);
    d::Stack<std::optional<float>>(o, &d::PushNullable<float, &S::PushNumber<float>>, &d::Nullable<float, &S::CheckFloat>,
                                   &d::Nullable<float, &S::ToFloat>);
    d::Stack<std::optional<double>>(o, &d::PushNullable<double, &d::PushDouble>, &d::Nullable<double, &d::CheckDouble>,
                                    &d::Nullable<double, &d::ToDouble>);
    d::Stack<std::optional<bool>>(o, &d::PushNullable<bool, &S::PushBool>, &d::Nullable<bool, &d::CheckBool>,
                                  &d::Nullable<bool, &S::ToBoolean>);
    d::Stack<std::optional<int64_t>>(o, &d::PushNullable<int64_t, &S::PushInt64>, &d::Nullable<int64_t, &d::CheckInt64>,
                                     &d::Nullable<int64_t, &S::ToInt64>);
    d::Stack<std::optional<uint64_t>>(o, &d::PushNullable<uint64_t, &S::PushUInt64>,
                                      &d::Nullable<uint64_t, &d::CheckUInt64>, &d::Nullable<uint64_t, &S::ToUInt64>);
    // Arrays: the shared push; number and typed array reads (bool, char, object and type
    // arrays keep the untyped conversions of LuaStack).
    d::Stack<LuaArrayOf<uint8_t>>(o, &d::PushArray, &d::CheckByteArray, &d::ToByteArray);
    d::Stack<LuaArrayOf<char16_t>>(o, &d::PushArray, nullptr, nullptr);
    d::Stack<LuaArrayOf<bool>>(o, &d::PushArray, nullptr, nullptr);
    d::Stack<LuaArrayOf<int8_t>>(o, &d::PushArray, &LuaTypedArrays<int8_t>::CheckNumberArray,
                                  &LuaTypedArrays<int8_t>::ReadNumberArray);
    d::Stack<LuaArrayOf<int16_t>>(o, &d::PushArray, &LuaTypedArrays<int16_t>::CheckNumberArray,
                                  &LuaTypedArrays<int16_t>::ReadNumberArray);
    d::Stack<LuaArrayOf<uint16_t>>(o, &d::PushArray, &LuaTypedArrays<uint16_t>::CheckNumberArray,
                                  &LuaTypedArrays<uint16_t>::ReadNumberArray);
    d::Stack<LuaArrayOf<int32_t>>(o, &d::PushArray, &LuaTypedArrays<int32_t>::CheckNumberArray,
                                  &LuaTypedArrays<int32_t>::ReadNumberArray);
    d::Stack<LuaArrayOf<uint32_t>>(o, &d::PushArray, &LuaTypedArrays<uint32_t>::CheckNumberArray,
                                  &LuaTypedArrays<uint32_t>::ReadNumberArray);
    d::Stack<LuaArrayOf<int64_t>>(o, &d::PushArray, &LuaTypedArrays<int64_t>::CheckTypedArray,
                                  &LuaTypedArrays<int64_t>::ReadTypedArray);
    d::Stack<LuaArrayOf<uint64_t>>(o, &d::PushArray, &LuaTypedArrays<uint64_t>::CheckTypedArray,
                                  &LuaTypedArrays<uint64_t>::ReadTypedArray);
    d::Stack<LuaArrayOf<float>>(o, &d::PushArray, &LuaTypedArrays<float>::CheckNumberArray,
                                  &LuaTypedArrays<float>::ReadNumberArray);
    d::Stack<LuaArrayOf<double>>(o, &d::PushArray, &LuaTypedArrays<double>::CheckNumberArray,
                                  &LuaTypedArrays<double>::ReadNumberArray);
    d::Stack<LuaArrayOf<managed::Ref<managed::String>>>(o, &d::PushArray, &LuaTypedArrays<managed::Ref<managed::String>>::CheckTypedArray,
                                  &LuaTypedArrays<managed::Ref<managed::String>>::ReadTypedArray);
    // Engine value types (Touch and RaycastHit push only), then their nullable forms.
    d::Stack<Vector3>(o, &S::PushVector3, &LuaStack::CheckVector3, &S::ReadVector3);
    d::Stack<Quaternion>(o, &S::PushQuaternion, &LuaStack::CheckQuaternion, &S::ReadQuaternion);
    d::Stack<Vector2>(o, &S::PushVector2, &LuaStack::CheckVector2, &S::ReadVector2);
    d::Stack<Color>(o, &S::PushColor, &LuaStack::CheckColor, &S::ReadColor);
    d::Stack<Vector4>(o, &S::PushVector4, &LuaStack::CheckVector4, &S::ReadVector4);
    d::Stack<Ray>(o, &S::PushRay, &LuaStack::CheckRay, &LuaStack::ToRay);
    d::Stack<LuaTouch>(o, &S::PushTouch, nullptr, nullptr);
    d::Stack<Bounds>(o, &S::PushBounds, &LuaStack::CheckBounds, &LuaStack::ToBounds);
    d::Stack<LuaLayerMask>(o, &S::PushLayerMask, &LuaStack::CheckLayerMask, &S::ReadLayerMask);
    d::Stack<RaycastHit>(o, &S::PushRaycastHit, nullptr, nullptr);
    d::Stack<std::optional<Vector3>>(o, &d::PushNullable<Vector3, &S::PushVector3>, &d::Nullable<Vector3, &S::CheckVector3>,
                                     &d::Nullable<Vector3, &S::ReadVector3>);
    d::Stack<std::optional<Quaternion>>(o, &d::PushNullable<Quaternion, &S::PushQuaternion>,
                                        &d::Nullable<Quaternion, &S::CheckQuaternion>,
                                        &d::Nullable<Quaternion, &S::ReadQuaternion>);
    d::Stack<std::optional<Vector2>>(o, &d::PushNullable<Vector2, &S::PushVector2>, &d::Nullable<Vector2, &S::CheckVector2>,
                                     &d::Nullable<Vector2, &S::ReadVector2>);
    d::Stack<std::optional<Color>>(o, &d::PushNullable<Color, &S::PushColor>, &d::Nullable<Color, &S::CheckColor>,
                                   &d::Nullable<Color, &S::ReadColor>);
    d::Stack<std::optional<Vector4>>(o, &d::PushNullable<Vector4, &S::PushVector4>, &d::Nullable<Vector4, &S::CheckVector4>,
                                     &d::Nullable<Vector4, &S::ReadVector4>);
    d::Stack<std::optional<Ray>>(o, &d::PushNullable<Ray, &S::PushRay>, &d::Nullable<Ray, &S::CheckRay>,
                                 &d::Nullable<Ray, &S::ToRay>);
    d::Stack<std::optional<LuaTouch>>(o, &d::PushNullable<LuaTouch, &S::PushTouch>, nullptr, nullptr);
    d::Stack<std::optional<Bounds>>(o, &d::PushNullable<Bounds, &S::PushBounds>, &d::Nullable<Bounds, &S::CheckBounds>,
                                    &d::Nullable<Bounds, &S::ToBounds>);
    d::Stack<std::optional<LuaLayerMask>>(o, &d::PushNullable<LuaLayerMask, &S::PushLayerMask>,
                                          &d::Nullable<LuaLayerMask, &S::CheckLayerMask>,
                                          &d::Nullable<LuaLayerMask, &S::ReadLayerMask>);
    d::Stack<std::optional<RaycastHit>>(o, &d::PushNullable<RaycastHit, &S::PushRaycastHit>, nullptr, nullptr);
    d::Stack<LuaArrayOf<Vector3>>(o, &d::PushArray, &LuaTypedArrays<Vector3>::CheckTypedArray,
                                  &LuaTypedArrays<Vector3>::ReadTypedArray);
    d::Stack<LuaArrayOf<Quaternion>>(o, &d::PushArray, &LuaTypedArrays<Quaternion>::CheckTypedArray,
                                  &LuaTypedArrays<Quaternion>::ReadTypedArray);
    d::Stack<LuaArrayOf<Vector2>>(o, &d::PushArray, &LuaTypedArrays<Vector2>::CheckTypedArray,
                                  &LuaTypedArrays<Vector2>::ReadTypedArray);
    d::Stack<LuaArrayOf<Color>>(o, &d::PushArray, &LuaTypedArrays<Color>::CheckTypedArray,
                                  &LuaTypedArrays<Color>::ReadTypedArray);
    d::Stack<LuaArrayOf<Vector4>>(o, &d::PushArray, &LuaTypedArrays<Vector4>::CheckTypedArray,
                                  &LuaTypedArrays<Vector4>::ReadTypedArray);
    // Pointers, buffers and reference types.
    d::Stack<LuaUIntPtr>(o, &S::PushUIntPtr, &S::CheckUIntPtr, &S::CheckUIntPtr);
    d::Stack<void*>(o, &S::PushPointer, &S::CheckPointer, &S::CheckPointer);
    d::Stack<LuaBytes>(o, &d::PushBytesValue, &S::CheckBuffer, &S::ToBuffer);
    d::Stack<LuaEventOperandKey>(o, &d::PushEventObject, &S::CheckEvent, &S::ToEvent);
    d::Stack<LuaIteratorKey>(o, &d::PushIterator, &d::CheckIterator, &S::ToIterator);
    d::Stack<LuaTypeObjectKey>(o, &d::PushTypeObject, &d::CheckTypeObject, &S::ToType);
    d::Stack<LuaArrayOf<managed::Object*>>(o, &d::PushArray, nullptr, nullptr);
    d::Stack<QuarnEngine::GameObject*>(o, &S::PushGameObject, &S::CheckGameObject, &S::ToGameObject);
    d::Stack<QuarnEngine::Transform*>(o, &S::PushTransform, &S::CheckTransform, &S::ToTransform);
    d::Stack<managed::Object*>(o, &d::PushPlainObject, &d::CheckAnyObject, &d::CheckAnyObject);
    d::Stack<LuaArrayOf<LuaTypeObjectKey>>(o, &d::PushArray, nullptr, nullptr);
    d::Stack<managed::Ref<LuaFunction>>(o, &d::PushLuaRefValue<LuaFunction>, &d::CheckLuaFunctionValue,
                                        &d::ToLuaFunctionValue);
    d::Stack<managed::Ref<LuaTable>>(o, &d::PushLuaRefValue<LuaTable>, &d::CheckLuaTableValue, &d::ToLuaTableValue);
    d::Stack<managed::Ref<LuaThread>>(o, &d::PushLuaRefValue<LuaThread>, &d::CheckLuaThreadValue, &d::ToLuaThreadValue);
    d::Stack<managed::Ref<VelmoraLua::LuaRef>>(o, &d::PushLuaRefValue<VelmoraLua::LuaRef>, &d::CheckLuaRefValue, &d::CheckLuaRefValue);
}
} // namespace VelmoraLua
