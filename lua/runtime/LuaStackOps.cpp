// The per-type operations: byte arrays and buffers, pointers, the unsupported unsigned
// pointer type, reads and pushes of reference types, and the nullable value-type forms.
#include "lua/runtime/LuaStackOps.h"
#include <cstring>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Enumerator.h"

namespace VelmoraLua
{
namespace luastackops_detail
{
const char kByteArrayTypeName[] = "byte[]";
const char kPointerTypeName[] = "IntPtr";
const char kUIntPtrMessage[] = "UIntPtr is not supported by the Lua bridge";
const char kOverflowMessage[] = "Arithmetic operation resulted in an overflow.";

managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}

managed::Class* ByteArrayClass()
{
    return managed::Corlib().byte->GetArrayClass();
}

// The object must be a byte array, else the invalid-cast error.
managed::Array* AsByteArray(managed::Object* object)
{
    if (object == nullptr)
        return nullptr;
    managed::Class* klass = object->GetClass();
    if (klass != ByteArrayClass())
        LuaRaiseInvalidCast(klass, ByteArrayClass());
    return static_cast<managed::Array*>(object);
}

managed::Ref<managed::Array> StringBytes(lua_State* L, int32_t index)
{
    int32_t len = 0;
    const char* p = vlua_tostring_n(L, index, &len);
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().byte, uint64_t(len));
    if (!a)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    if (len > 0)
        std::memcpy(a->GetData(), p, size_t(len));
    return a;
}

// The object must fit the class (exact, or derived when `derived`), else the cast error.
managed::Object* Fit(managed::Object* object, const managed::Class* klass, bool derived)
{
    if (object == nullptr)
        return nullptr;
    managed::Class* actual = object->GetClass();
    bool fits = derived ? (actual != nullptr && actual->IsSubclassOf(klass)) : actual == klass;
    if (!fits)
        LuaRaiseInvalidCast(actual, klass);
    return object;
}

LuaState* MainState()
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main;
}
} // namespace luastackops_detail

void LuaRaiseOverflow()
{
    managed::RaiseException("System", "OverflowException", luastackops_detail::kOverflowMessage);
}

// ---- byte arrays ----
managed::Ref<managed::Array> LuaStack::ToBytes(lua_State* L, int32_t index)
{
    namespace d = luastackops_detail;
    switch (lua_type(L, index))
    {
    case LUA_TUSERDATA:
        return managed::Ref<managed::Array>(d::AsByteArray(ToObject(L, index)));
    case LUA_TSTRING:
        return d::StringBytes(L, index);
    default:
        return nullptr;
    }
}

managed::Ref<managed::Array> LuaStack::CheckBytes(lua_State* L, int32_t index)
{
    namespace d = luastackops_detail;
    switch (lua_type(L, index))
    {
    case LUA_TSTRING:
        return d::StringBytes(L, index);
    case LUA_TUSERDATA:
        return managed::Ref<managed::Array>(d::AsByteArray(CheckObject(L, index, d::ByteArrayClass())));
    case LUA_TNIL:
        return nullptr;
    default:
        LuaNative::TypeError(L, index, d::Text(d::kByteArrayTypeName).Get());
    }
}

LuaBytes LuaStackOps::ToBuffer(lua_State* L, int32_t index)
{
    managed::Ref<managed::Array> bytes = LuaStack::ToBytes(L, index);
    if (!bytes)
        managed::ThrowNullReference();
    return LuaBytes(bytes);
}

LuaBytes LuaStackOps::CheckBuffer(lua_State* L, int32_t index)
{
    managed::Ref<managed::Array> bytes = LuaStack::CheckBytes(L, index);
    if (!bytes)
        managed::ThrowNullReference();
    return LuaBytes(bytes);
}

// ---- pointers ----
void* LuaStackOps::CheckPointer(lua_State* L, int32_t index)
{
    switch (lua_type(L, index))
    {
    case LUA_TLIGHTUSERDATA:
        return lua_touserdata(L, index);
    case LUA_TNIL:
        return nullptr;
    default:
        LuaNative::TypeError(L, index, luastackops_detail::Text(luastackops_detail::kPointerTypeName).Get());
    }
}

void LuaStackOps::PushUIntPtr(lua_State*, LuaUIntPtr)
{
    LuaBridgeException::Raise(luastackops_detail::kUIntPtrMessage);
}

LuaUIntPtr LuaStackOps::CheckUIntPtr(lua_State*, int32_t)
{
    LuaBridgeException::Raise(luastackops_detail::kUIntPtrMessage);
}

// ---- reference types ----
managed::Class* LuaStackOps::EventOperandClass()
{
    static managed::Class* klass = [] {
        managed::Image* bridge = GetBridgeImage();
        managed::Class* c = bridge->FindClass("VelmoraLua", "LuaEventOperand");
        if (c == nullptr)
        {
            c = managed::CreateClass(bridge, "VelmoraLua", "LuaEventOperand");
            c->parent = managed::Corlib().object;
        }
        return c;
    }();
    return klass;
}

managed::Object* LuaStackOps::ToIterator(lua_State* L, int32_t index)
{
    return luastackops_detail::Fit(LuaStack::ToObject(L, index), managed::Corlib().enumerator, true);
}

managed::Object* LuaStackOps::ToType(lua_State* L, int32_t index)
{
    return luastackops_detail::Fit(LuaStack::ToObject(L, index), LuaStack::TypeObjectClass(), true);
}

managed::Object* LuaStackOps::ToEvent(lua_State* L, int32_t index)
{
    return luastackops_detail::Fit(LuaStack::ToObject(L, index), EventOperandClass(), true);
}

QuarnEngine::Transform* LuaStackOps::ToTransform(lua_State* L, int32_t index)
{
    return static_cast<QuarnEngine::Transform*>(
        luastackops_detail::Fit(LuaStack::ToObject(L, index), QuarnEngine::Transform::StaticClass(), true));
}

QuarnEngine::GameObject* LuaStackOps::ToGameObject(lua_State* L, int32_t index)
{
    return static_cast<QuarnEngine::GameObject*>(
        luastackops_detail::Fit(LuaStack::ToObject(L, index), QuarnEngine::GameObject::StaticClass(), false));
}

managed::Object* LuaStackOps::ToAnyObject(lua_State* L, int32_t index)
{
    return LuaStack::ToObject(L, index);
}

managed::Object* LuaStackOps::CheckEvent(lua_State* L, int32_t index)
{
    return luastackops_detail::Fit(LuaStack::CheckObject(L, index, EventOperandClass()), EventOperandClass(), true);
}

QuarnEngine::Transform* LuaStackOps::CheckTransform(lua_State* L, int32_t index)
{
    managed::Class* k = QuarnEngine::Transform::StaticClass();
    return static_cast<QuarnEngine::Transform*>(luastackops_detail::Fit(LuaStack::CheckObject(L, index, k), k, true));
}

QuarnEngine::GameObject* LuaStackOps::CheckGameObject(lua_State* L, int32_t index)
{
    managed::Class* k = QuarnEngine::GameObject::StaticClass();
    return static_cast<QuarnEngine::GameObject*>(luastackops_detail::Fit(LuaStack::CheckObject(L, index, k), k, false));
}

void LuaStackOps::PushGameObject(lua_State* L, QuarnEngine::GameObject* object)
{
    if (!QuarnEngine::ObjectIdentity::IsAlive(object))
    {
        lua_pushnil(L);
        return;
    }
    int32_t ref = LuaMatchTraits<QuarnEngine::GameObject*>::GetReference(L);
    if (ref < 1)
        ref = LuaStack::FindTypeReference(L, QuarnEngine::GameObject::StaticClass());
    LuaStack::PushUserData(L, object, ref);
}

void LuaStackOps::PushTransform(lua_State* L, QuarnEngine::Transform* object)
{
    if (!QuarnEngine::ObjectIdentity::IsAlive(object))
    {
        lua_pushnil(L);
        return;
    }
    managed::Class* type = object->GetClass();
    int32_t ref = type == QuarnEngine::Transform::StaticClass() ? LuaMatchTraits<QuarnEngine::Transform*>::GetReference(L)
                                                                 : LuaStack::GetTypeReference(type);
    if (ref < 1)
        ref = LuaStack::FindTypeReference(L, type);
    LuaStack::PushUserData(L, object, ref);
}

void LuaStackOps::PushTypedObject(lua_State* L, managed::Object* object)
{
    LuaStack::PushTyped(L, object, luastackops_detail::MainState()->GetStandardMetatable(1));
}

void LuaStackOps::PushVariantObject(lua_State* L, managed::Object* object)
{
    LuaStack::PushVariant(L, object);
}

// ---- nullable engine value types ----
QuarnEngine::Vector3 LuaStackOps::ReadVector3(lua_State* L, int32_t index)
{
    QuarnEngine::Vector3 v;
    vlua_read_vector3(L, index, &v.x, &v.y, &v.z);
    return v;
}
QuarnEngine::Quaternion LuaStackOps::ReadQuaternion(lua_State* L, int32_t index)
{
    QuarnEngine::Quaternion q;
    vlua_read_quaternion(L, index, &q.x, &q.y, &q.z, &q.w);
    return q;
}
QuarnEngine::Vector2 LuaStackOps::ReadVector2(lua_State* L, int32_t index)
{
    QuarnEngine::Vector2 v;
    vlua_read_vector2(L, index, &v.x, &v.y);
    return v;
}
QuarnEngine::Color LuaStackOps::ReadColor(lua_State* L, int32_t index)
{
    QuarnEngine::Color c;
    vlua_read_color(L, index, &c.r, &c.g, &c.b, &c.a);
    return c;
}
QuarnEngine::Vector4 LuaStackOps::ReadVector4(lua_State* L, int32_t index)
{
    QuarnEngine::Vector4 v;
    vlua_read_vector4(L, index, &v.x, &v.y, &v.z, &v.w);
    return v;
}
LuaLayerMask LuaStackOps::ReadLayerMask(lua_State* L, int32_t index) { return LuaLayerMask{vlua_read_layermask(L, index)}; }
void LuaStackOps::PushVector3(lua_State* L, QuarnEngine::Vector3 v) { vlua_push_vector3(L, v.x, v.y, v.z); }
void LuaStackOps::PushQuaternion(lua_State* L, QuarnEngine::Quaternion q) { vlua_push_quaternion(L, q.x, q.y, q.z, q.w); }
void LuaStackOps::PushVector2(lua_State* L, QuarnEngine::Vector2 v) { vlua_push_vector2(L, v.x, v.y); }
void LuaStackOps::PushColor(lua_State* L, QuarnEngine::Color c) { vlua_push_color(L, c.r, c.g, c.b, c.a); }
void LuaStackOps::PushVector4(lua_State* L, QuarnEngine::Vector4 v) { vlua_push_vector4(L, v.x, v.y, v.z, v.w); }
void LuaStackOps::PushLayerMask(lua_State* L, LuaLayerMask m) { vlua_push_layermask(L, m.m_Mask); }
void LuaStackOps::PushRay(lua_State* L, QuarnEngine::Ray r) { LuaStack::PushRay(L, r); }
void LuaStackOps::PushBounds(lua_State* L, QuarnEngine::Bounds b) { LuaStack::PushBounds(L, b); }
void LuaStackOps::PushTouch(lua_State* L, LuaTouch t) { LuaStack::PushTouch(L, t); }
void LuaStackOps::PushRaycastHit(lua_State* L, QuarnEngine::RaycastHit h) { LuaStack::PushRaycastHit(L, h); }
QuarnEngine::Vector3 LuaStackOps::CheckVector3(lua_State* L, int32_t index) { return LuaStack::CheckVector3(L, index); }
QuarnEngine::Quaternion LuaStackOps::CheckQuaternion(lua_State* L, int32_t index) { return LuaStack::CheckQuaternion(L, index); }
QuarnEngine::Vector2 LuaStackOps::CheckVector2(lua_State* L, int32_t index) { return LuaStack::CheckVector2(L, index); }
QuarnEngine::Color LuaStackOps::CheckColor(lua_State* L, int32_t index) { return LuaStack::CheckColor(L, index); }
QuarnEngine::Vector4 LuaStackOps::CheckVector4(lua_State* L, int32_t index) { return LuaStack::CheckVector4(L, index); }
QuarnEngine::Ray LuaStackOps::CheckRay(lua_State* L, int32_t index) { return LuaStack::CheckRay(L, index); }
QuarnEngine::Bounds LuaStackOps::CheckBounds(lua_State* L, int32_t index) { return LuaStack::CheckBounds(L, index); }
LuaLayerMask LuaStackOps::CheckLayerMask(lua_State* L, int32_t index) { return LuaStack::CheckLayerMask(L, index); }
QuarnEngine::Ray LuaStackOps::ToRay(lua_State* L, int32_t index) { return LuaStack::ToRay(L, index); }
QuarnEngine::Bounds LuaStackOps::ToBounds(lua_State* L, int32_t index) { return LuaStack::ToBounds(L, index); }
} // namespace VelmoraLua
