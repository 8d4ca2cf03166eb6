// Engine value types on the stack: strict checks by value-type tag, the Ray and Bounds reads
// through the scripts' unpack functions, and the Ray, Bounds, Touch and RaycastHit pushes
// through their constructors.
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Class.h"

namespace VelmoraLua
{
namespace luastackvalues_detail
{
const char* const kTagNames[13] = {"None",   "Vector3", "Quaternion", "Vector2",   "Color",      "Vector4", "Ray",
                                   "Bounds", "Touch",   "LayerMask",  "RaycastHit", "Int64",    "UInt64"};
const char kUnknownTagName[] = "Unknown";

// Start-up function references of the state, in field order.
enum StartFunction
{
    kBoundsNew = 0,
    kBoundsGet = 1,
    kRayNew = 2,
    kRayGet = 3,
    kRaycastHitNew = 4,
    kTouchNew = 5,
};

managed::String* NameText(int32_t slot)
{
    static managed::Ref<managed::String> names[14];
    managed::Ref<managed::String>& n = names[slot];
    if (!n)
    {
        n = managed::String::NewUTF8(slot < 13 ? kTagNames[slot] : kUnknownTagName);
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&n));
    }
    return n.Get();
}

void PushStartFunction(lua_State* L, int32_t which)
{
    LuaState* state = LuaState::FromNative(L);
    if (state == nullptr)
        state = LuaState::get_MainState();
    if (state == nullptr)
        managed::ThrowNullReference();
    LuaNative::GetRef(L, state->GetStartFunctionReference(which));
}

// The failed call's message is on top: restore the top and raise it.
[[noreturn]] void RaiseCallFailure(lua_State* L, int32_t top)
{
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    if (!message)
        message = LuaNative::TypeNameAt(L, -1);
    lua_settop(L, top);
    LuaBridgeException::Raise(message.Get(), nullptr, 1);
}

// The type error of a strict check: the expected name and the name of the tag found (the
// Lua type's name for a value without a tag).
[[noreturn]] void RaiseTagError(lua_State* L, int32_t index, int32_t expectedTag, int32_t foundTag)
{
    managed::String* actual = foundTag != kLuaValueNone ? LuaValueTypeNames::Get(foundTag) : nullptr;
    LuaNative::TypeError(L, index, LuaValueTypeNames::Get(expectedTag), actual);
}

managed::Class* FindOrMakeValueClass(const char* name, int32_t size)
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    if (managed::Class* existing = engine->FindClass("QuarnEngine", name))
        return existing;
    managed::Class* c = managed::CreateClass(engine, "QuarnEngine", name);
    c->parent = managed::Corlib().valueType;
    c->kind = managed::kClassKindValueType;
    c->typeCode = managed::kTypeValueType;
    c->instanceSize = size;
    return c;
}
} // namespace luastackvalues_detail

managed::String* LuaValueTypeNames::Get(int32_t tag)
{
    return luastackvalues_detail::NameText(tag >= 0 && tag < 13 ? tag : 13);
}

managed::Class* GetTouchClass()
{
    static managed::Class* klass = [] {
        managed::Class* c = luastackvalues_detail::FindOrMakeValueClass("Touch", int32_t(sizeof(LuaTouch)));
        if (managed::ValueClassSlot<LuaTouch>::klass == nullptr)
            managed::ValueClassSlot<LuaTouch>::klass = c;
        return c;
    }();
    return klass;
}

managed::Class* GetLayerMaskClass()
{
    static managed::Class* klass = [] {
        managed::Class* c = luastackvalues_detail::FindOrMakeValueClass("LayerMask", int32_t(sizeof(LuaLayerMask)));
        if (managed::ValueClassSlot<LuaLayerMask>::klass == nullptr)
            managed::ValueClassSlot<LuaLayerMask>::klass = c;
        return c;
    }();
    return klass;
}

// ---- strict checks ----
QuarnEngine::Vector3 LuaStack::CheckVector3(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueVector3)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueVector3, tag);
    QuarnEngine::Vector3 v;
    vlua_read_vector3(L, index, &v.x, &v.y, &v.z);
    return v;
}

QuarnEngine::Quaternion LuaStack::CheckQuaternion(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueQuaternion)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueQuaternion, tag);
    QuarnEngine::Quaternion q;
    vlua_read_quaternion(L, index, &q.x, &q.y, &q.z, &q.w);
    return q;
}

QuarnEngine::Vector2 LuaStack::CheckVector2(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueVector2)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueVector2, tag);
    QuarnEngine::Vector2 v;
    vlua_read_vector2(L, index, &v.x, &v.y);
    return v;
}

QuarnEngine::Color LuaStack::CheckColor(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueColor)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueColor, tag);
    QuarnEngine::Color c;
    vlua_read_color(L, index, &c.r, &c.g, &c.b, &c.a);
    return c;
}

QuarnEngine::Vector4 LuaStack::CheckVector4(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueVector4)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueVector4, tag);
    QuarnEngine::Vector4 v;
    vlua_read_vector4(L, index, &v.x, &v.y, &v.z, &v.w);
    return v;
}

QuarnEngine::Ray LuaStack::CheckRay(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueRay)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueRay, tag);
    return ToRay(L, index);
}

QuarnEngine::Bounds LuaStack::CheckBounds(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueBounds)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueBounds, tag);
    return ToBounds(L, index);
}

LuaLayerMask LuaStack::CheckLayerMask(lua_State* L, int32_t index)
{
    int32_t tag = vlua_value_type(L, index);
    if (tag != kLuaValueLayerMask)
        luastackvalues_detail::RaiseTagError(L, index, kLuaValueLayerMask, tag);
    return LuaLayerMask{vlua_read_layermask(L, index)};
}

// ---- reads through the unpack functions ----
QuarnEngine::Ray LuaStack::ToRay(lua_State* L, int32_t index)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    int32_t absolute = LuaNative::AbsIndex(L, index);
    d::PushStartFunction(L, d::kRayGet);
    lua_pushvalue(L, absolute);
    if (vlua_pcall_bounded(L, 1, 6, 0) != 0)
        d::RaiseCallFailure(L, top);
    QuarnEngine::Vector3 origin(float(lua_tonumber(L, top + 1)), float(lua_tonumber(L, top + 2)),
                                float(lua_tonumber(L, top + 3)));
    QuarnEngine::Vector3 direction(float(lua_tonumber(L, top + 4)), float(lua_tonumber(L, top + 5)),
                                   float(lua_tonumber(L, top + 6)));
    lua_settop(L, top);
    return QuarnEngine::Ray(origin, direction);
}

QuarnEngine::Bounds LuaStack::ToBounds(lua_State* L, int32_t index)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    int32_t absolute = LuaNative::AbsIndex(L, index);
    d::PushStartFunction(L, d::kBoundsGet);
    lua_pushvalue(L, absolute);
    if (vlua_pcall_bounded(L, 1, 2, 0) != 0)
        d::RaiseCallFailure(L, top);
    QuarnEngine::Vector3 center;
    QuarnEngine::Vector3 size;
    vlua_read_vector3(L, top + 1, &center.x, &center.y, &center.z);
    vlua_read_vector3(L, top + 2, &size.x, &size.y, &size.z);
    lua_settop(L, top);
    return QuarnEngine::Bounds(center, size);
}

// ---- pushes through the constructors ----
void LuaStack::PushRay(lua_State* L, const QuarnEngine::Ray& ray)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    d::PushStartFunction(L, d::kRayNew);
    vlua_push_vector3(L, ray.m_Direction.x, ray.m_Direction.y, ray.m_Direction.z);
    vlua_push_vector3(L, ray.m_Origin.x, ray.m_Origin.y, ray.m_Origin.z);
    if (vlua_pcall_bounded(L, 2, 1, 0) != 0)
        d::RaiseCallFailure(L, top);
}

void LuaStack::PushBounds(lua_State* L, const QuarnEngine::Bounds& bounds)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    d::PushStartFunction(L, d::kBoundsNew);
    QuarnEngine::Vector3 size = bounds.get_size();
    vlua_push_vector3(L, bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z);
    vlua_push_vector3(L, size.x, size.y, size.z);
    if (vlua_pcall_bounded(L, 2, 1, 0) != 0)
        d::RaiseCallFailure(L, top);
}

void LuaStack::PushTouch(lua_State* L, const LuaTouch& touch, int32_t flags)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    d::PushStartFunction(L, d::kTouchNew);
    lua_pushnumber(L, touch.m_FingerId);
    if ((flags & 2) != 0)
        vlua_push_vector2(L, touch.m_Position.x, touch.m_Position.y);
    else
        lua_pushnil(L);
    if ((flags & 4) != 0)
        vlua_push_vector2(L, touch.m_RawPosition.x, touch.m_RawPosition.y);
    else
        lua_pushnil(L);
    if ((flags & 1) != 0)
        vlua_push_vector2(L, touch.m_PositionDelta.x, touch.m_PositionDelta.y);
    else
        lua_pushnil(L);
    lua_pushnumber(L, touch.m_TimeDelta);
    lua_pushnumber(L, touch.m_TapCount);
    lua_pushnumber(L, touch.m_Phase);
    // Exactly one result: a packing function answering none or two must not shift the
    // wrapper's result count.
    if (vlua_pcall_bounded(L, 7, 1, 0) != 0)
        d::RaiseCallFailure(L, top);
}

void LuaStack::PushRaycastHit(lua_State* L, const QuarnEngine::RaycastHit& hit, int32_t flags)
{
    namespace d = luastackvalues_detail;
    int32_t top = lua_gettop(L);
    // A failing engine-object push leaves nothing of the half-built call behind.
    try
    {
        d::PushStartFunction(L, d::kRaycastHitNew);
        if ((flags & 1) != 0)
            PushEngineObject(L, hit.m_Collider);
        else
            lua_pushnil(L);
        lua_pushnumber(L, hit.m_Distance);
        if ((flags & 2) != 0)
            vlua_push_vector3(L, hit.m_Normal.x, hit.m_Normal.y, hit.m_Normal.z);
        else
            lua_pushnil(L);
        if ((flags & 4) != 0)
            vlua_push_vector3(L, hit.m_Point.x, hit.m_Point.y, hit.m_Point.z);
        else
            lua_pushnil(L);
        if ((flags & 8) != 0)
        {
            managed::Ref<QuarnEngine::Rigidbody> body = hit.GetRigidbody();
            PushEngineObject(L, body.Get());
        }
        else
        {
            lua_pushnil(L);
        }
        if ((flags & 16) != 0)
        {
            managed::Ref<QuarnEngine::Transform> transform = hit.GetTransform();
            PushEngineObject(L, transform.Get());
        }
        else
        {
            lua_pushnil(L);
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
    if (vlua_pcall_bounded(L, 6, 1, 0) != 0)
        d::RaiseCallFailure(L, top);
}
} // namespace VelmoraLua
