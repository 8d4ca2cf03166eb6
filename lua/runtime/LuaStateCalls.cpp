// Calls into Lua: LuaFunction's call steps (begin, typed pushes, call, result reads, end) over
// the state's pushes and checks of one stack slot; the reference checks of LuaStack.
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaValueTypes.h"

namespace VelmoraLua
{
namespace luastatecalls_detail
{
const char kStackOverflowMessage[] = "stack overflow: too many arguments for a call into Lua";
const char kDelegateExpected[] = "Delegate";

LuaState* OwnerOf(lua_State* L)
{
    LuaState* state = LuaState::FromNative(L);
    if (state == nullptr)
        state = LuaState::get_MainState();
    if (state == nullptr)
        managed::ThrowNullReference();
    return state;
}

int32_t Absolute(lua_State* L, int32_t position)
{
    return position < 0 && position > LUA_REGISTRYINDEX ? lua_gettop(L) + position + 1 : position;
}

int32_t ValueReference(lua_State* L, int32_t position)
{
    lua_pushvalue(L, Absolute(L, position));
    return vlua_value_ref(L);
}
} // namespace luastatecalls_detail

// ---- LuaStack's reference checks ----
managed::Ref<managed::Object> LuaStack::ToFunction(lua_State* L, int32_t position)
{
    namespace d = luastatecalls_detail;
    if (lua_type(L, position) <= LUA_TNIL)
        return nullptr;
    LuaState* state = d::OwnerOf(L);
    return managed::Ref<managed::Object>(state->GetFunction(d::ValueReference(L, position)));
}

managed::Ref<managed::Object> LuaStack::CheckFunction(lua_State* L, int32_t position)
{
    int type = lua_type(L, position);
    if (type == LUA_TNIL)
        return nullptr;
    if (type != LUA_TFUNCTION)
        LuaNative::TypeError(L, position, LuaNative::TypeName(LUA_TFUNCTION));
    return ToFunction(L, position);
}

managed::Ref<managed::Object> LuaStack::CheckTable(lua_State* L, int32_t position)
{
    namespace d = luastatecalls_detail;
    int type = lua_type(L, position);
    if (type == LUA_TNIL)
        return nullptr;
    if (type != LUA_TTABLE)
        LuaNative::TypeError(L, position, LuaNative::TypeName(LUA_TTABLE));
    LuaState* state = d::OwnerOf(L);
    return managed::Ref<managed::Object>(state->GetTable(d::ValueReference(L, position)));
}

managed::Ref<managed::Object> LuaStack::CheckLuaThread(lua_State* L, int32_t position)
{
    namespace d = luastatecalls_detail;
    int type = lua_type(L, position);
    if (type == LUA_TNIL)
        return nullptr;
    if (type != LUA_TTHREAD)
        LuaNative::TypeError(L, position, LuaNative::TypeName(LUA_TTHREAD));
    LuaState* state = d::OwnerOf(L);
    return managed::Ref<managed::Object>(state->GetLuaThread(d::ValueReference(L, position)));
}

// ---- LuaState: call steps ----
int32_t LuaState::BeginCall(int32_t reference)
{
    // A call into Lua starts with no exception left over from an earlier failing function.
    LuaBridgeException::ClearPending();
    return vlua_prepare_call(m_L, reference);
}

void LuaState::Call(int32_t argumentCount, int32_t handlerIndex)
{
    if (vlua_pcall_bounded(m_L, argumentCount, LUA_MULTRET, handlerIndex) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
    }
}

managed::Ref<managed::Array> LuaState::CollectResults(int32_t savedTop)
{
    int32_t top = lua_gettop(m_L);
    if (top == savedTop)
        return nullptr;
    managed::Ref<managed::Array> results = managed::Array::New(managed::Corlib().object, uint64_t(top - savedTop));
    for (int32_t i = savedTop + 1; i <= top; ++i)
    {
        managed::Ref<managed::Object> value = ToValue(i);
        results->SetRef(i - savedTop - 1, value.Get());
    }
    return results;
}

void LuaState::PushArgs(const managed::Array* args)
{
    if (args == nullptr)
        managed::ThrowNullReference();
    auto* a = const_cast<managed::Array*>(args);
    for (int64_t i = 0; i < int64_t(a->GetLength()); ++i)
        PushVariant(a->Data<managed::Object*>()[i]);
}

managed::Ref<managed::Object> LuaState::ToValue(int32_t index)
{
    return LuaStack::ToVariant(m_L, index);
}

void LuaState::PushRef(const VelmoraLua::LuaRef* reference)
{
    if (VelmoraLua::LuaRef::IsNull(reference))
        lua_pushnil(m_L);
    else
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, reference->GetReference());
}

// ---- LuaState: typed pushes ----
void LuaState::PushVariant(managed::Object* value)
{
    LuaStack::PushVariant(m_L, value);
}
void LuaState::PushInt(int32_t value)
{
    LuaNative::PushInteger(m_L, value);
}
void LuaState::PushInt64(int64_t value)
{
    vlua_int64_push(m_L, value);
}
void LuaState::PushUInt64(uint64_t value)
{
    vlua_uint64_push(m_L, value);
}
void LuaState::PushBool(bool value)
{
    LuaNative::PushBoolean(m_L, value);
}
void LuaState::PushString(const managed::String* value)
{
    LuaNative::PushString(m_L, value);
}
void LuaState::PushLayerMask(LuaLayerMask mask)
{
    vlua_push_layermask(m_L, mask.m_Mask);
}
void LuaState::PushEngineObject(managed::Object* value)
{
    LuaStack::PushEngineObject(m_L, value);
}

void LuaState::PushType(managed::Object* typeObject)
{
    if (typeObject == nullptr)
        lua_pushnil(m_L);
    else
        LuaStack::PushUserData(m_L, typeObject, GetStandardMetatable(2));
}

void LuaState::PushEnum(managed::Object* boxedEnum)
{
    if (boxedEnum == nullptr)
        lua_pushnil(m_L);
    else
        LuaStack::PushUserData(m_L, GetEnumObject(boxedEnum), GetStandardMetatable(3));
}

void LuaState::PushArray(managed::Array* array)
{
    if (array == nullptr)
        lua_pushnil(m_L);
    else
        LuaStack::PushUserData(m_L, array, GetStandardMetatable(0));
}

void LuaState::PushVector3(const QuarnEngine::Vector3& v)
{
    vlua_push_vector3(m_L, v.x, v.y, v.z);
}
void LuaState::PushVector2(const QuarnEngine::Vector2& v)
{
    vlua_push_vector2(m_L, v.x, v.y);
}
void LuaState::PushVector4(const QuarnEngine::Vector4& v)
{
    vlua_push_vector4(m_L, v.x, v.y, v.z, v.w);
}
void LuaState::PushQuaternion(const QuarnEngine::Quaternion& q)
{
    vlua_push_quaternion(m_L, q.x, q.y, q.z, q.w);
}
void LuaState::PushColor(const QuarnEngine::Color& c)
{
    vlua_push_color(m_L, c.r, c.g, c.b, c.a);
}
void LuaState::PushRay(const QuarnEngine::Ray& ray)
{
    LuaStack::PushRay(m_L, ray);
}
void LuaState::PushBounds(const QuarnEngine::Bounds& bounds)
{
    LuaStack::PushBounds(m_L, bounds);
}
void LuaState::PushRaycastHit(const QuarnEngine::RaycastHit& hit)
{
    LuaStack::PushRaycastHit(m_L, hit);
}
void LuaState::PushTouch(const LuaTouch& touch)
{
    LuaStack::PushTouch(m_L, touch);
}
void LuaState::PushBytes(const managed::Array* bytes, int32_t length)
{
    LuaNative::PushBytes(m_L, bytes, length);
}

void LuaState::PushByteBuffer(const managed::Array* bytes, int32_t length)
{
    // The counted push refuses 0x7FFFFF00 and more, and a length beyond the array, before
    // anything reaches the stack.
    LuaNative::PushBytes(m_L, bytes, length);
}

void LuaState::PushGeneric(managed::Object* value)
{
    if (value == nullptr)
    {
        lua_pushnil(m_L);
        return;
    }
    const managed::Class* type = value->GetClass();
    int32_t ref = LuaStack::GetTypeReference(type);
    if (ref < 1)
        ref = LuaStack::FindTypeReference(m_L, type);
    LuaStack::PushUserData(m_L, value, ref);
}

// ---- LuaState: checks of one slot ----
double LuaState::CheckNumber(int32_t index)
{
    return LuaNative::CheckNumber(m_L, index);
}

bool LuaState::CheckBool(int32_t index)
{
    if (lua_type(m_L, index) != LUA_TBOOLEAN)
        LuaNative::TypeError(m_L, index, LuaNative::TypeName(LUA_TBOOLEAN));
    return lua_toboolean(m_L, index) != 0;
}

managed::Ref<managed::String> LuaState::CheckString(int32_t index)
{
    return LuaStack::CheckString(m_L, index);
}

QuarnEngine::Vector3 LuaState::CheckVector3(int32_t index)
{
    return LuaStack::CheckVector3(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Quaternion LuaState::CheckQuaternion(int32_t index)
{
    return LuaStack::CheckQuaternion(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Vector2 LuaState::CheckVector2(int32_t index)
{
    return LuaStack::CheckVector2(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Vector4 LuaState::CheckVector4(int32_t index)
{
    return LuaStack::CheckVector4(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Color LuaState::CheckColor(int32_t index)
{
    return LuaStack::CheckColor(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Ray LuaState::CheckRay(int32_t index)
{
    return LuaStack::CheckRay(m_L, LuaNative::AbsIndex(m_L, index));
}
QuarnEngine::Bounds LuaState::CheckBounds(int32_t index)
{
    return LuaStack::CheckBounds(m_L, LuaNative::AbsIndex(m_L, index));
}
LuaLayerMask LuaState::CheckLayerMask(int32_t index)
{
    return LuaStack::CheckLayerMask(m_L, LuaNative::AbsIndex(m_L, index));
}
int64_t LuaState::CheckInt64(int32_t index)
{
    return LuaNative::CheckInt64(m_L, index);
}
uint64_t LuaState::CheckUInt64(int32_t index)
{
    return LuaNative::CheckUInt64(m_L, index);
}

managed::Ref<managed::Object> LuaState::CheckDelegate(int32_t index)
{
    namespace d = luastatecalls_detail;
    int32_t absolute = LuaNative::AbsIndex(m_L, index);
    int32_t top = lua_gettop(m_L);
    int32_t slot = vlua_object_id(m_L, absolute);
    lua_settop(m_L, top); // the slot query of a table leaves a copy behind
    managed::Ref<managed::String> expected = managed::String::NewUTF8(d::kDelegateExpected);
    if (slot == -1)
    {
        if (lua_type(m_L, absolute) == LUA_TNIL)
            return nullptr;
        LuaNative::TypeError(m_L, absolute, expected.Get());
    }
    if (!m_ObjectMap)
        managed::ThrowNullReference();
    managed::Object* object = m_ObjectMap->GetObject(slot);
    if (object == nullptr)
        return nullptr;
    managed::Class* type = object->GetClass();
    if (type != nullptr && type->IsSubclassOf(managed::Corlib().delegate))
        return managed::Ref<managed::Object>(object);
    char* name = managed::GetTypeName(type);
    managed::Ref<managed::String> found = managed::String::NewUTF8(name != nullptr ? name : "");
    managed::FreeRuntimeMemory(name);
    LuaNative::TypeError(m_L, absolute, expected.Get(), found.Get());
}

managed::Ref<managed::Array> LuaState::CheckByteBuffer(int32_t index)
{
    return LuaStack::CheckBytes(m_L, index);
}
managed::Ref<managed::Array> LuaState::CheckCharArray(int32_t index)
{
    return CheckCharBuffer(m_L, index);
}

managed::Ref<managed::Object> LuaState::CheckObject(int32_t index, const managed::Class* type)
{
    return managed::Ref<managed::Object>(LuaStack::CheckObject(m_L, index, type));
}

managed::Ref<LuaFunction> LuaState::CheckLuaFunction(int32_t index)
{
    managed::Ref<managed::Object> o = LuaStack::CheckFunction(m_L, index);
    return managed::Ref<LuaFunction>(static_cast<LuaFunction*>(o.Get()));
}

managed::Ref<LuaTable> LuaState::CheckLuaTable(int32_t index)
{
    managed::Ref<managed::Object> o = LuaStack::CheckTable(m_L, index);
    return managed::Ref<LuaTable>(static_cast<LuaTable*>(o.Get()));
}

managed::Ref<LuaThread> LuaState::CheckLuaThread(int32_t index)
{
    managed::Ref<managed::Object> o = LuaStack::CheckLuaThread(m_L, index);
    return managed::Ref<LuaThread>(static_cast<LuaThread*>(o.Get()));
}

// ---- LuaFunction ----
LuaFunction::LuaFunction(int32_t reference, LuaState* state) : LuaRef(reference, state) {}

LuaState* LuaFunction::CallState() const
{
    if (!m_State)
        managed::ThrowNullReference();
    return m_State.Get();
}

void LuaFunction::BeginCall()
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        return;
    // Only an enclosing open call is saved: the outermost call restores "no call" itself.
    if (m_SavedTop != -1)
        m_SavedCalls.push_back(SavedCall{m_SavedTop, m_ResultCursor});
    m_CallNative = m_State->GetNative();
    m_SavedTop = m_State->BeginCall(m_Reference);
    m_ArgCount = 0;
    m_ResultCursor = -1;
}

bool LuaFunction::CheckStack(int32_t n)
{
    return CallState()->CheckStack(n + 6);
}

void LuaFunction::PushArgs(const managed::Array* args)
{
    if (args == nullptr)
        return;
    m_ArgCount += int32_t(args->GetLength());
    CallState()->PushArgs(args);
}

managed::Ref<managed::Array> LuaFunction::Invoke(const managed::Array* args)
{
    BeginCall();
    // A missing or closed state opens no call: the managed null error, as for a missing one.
    if (!IsCallOpen())
        managed::ThrowNullReference();
    LuaState* state = CallState();
    int32_t needed = args != nullptr ? int32_t(args->GetLength()) + 6 : 6;
    if (!state->CheckStack(needed))
    {
        EndCall();
        LuaBridgeException::Raise(luastatecalls_detail::kStackOverflowMessage);
    }
    try
    {
        PushArgs(args);
        Call();
        managed::Ref<managed::Array> results = state->CollectResults(m_SavedTop);
        EndCall();
        return results;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        // An argument that fails to push leaves no half-built call behind either.
        EndCall();
        throw;
    }
}

void LuaFunction::CallFailed()
{
    // As the state's call: the Lua message, the pending managed cause as inner exception;
    // the call is ended before the exception leaves.
    managed::Ref<managed::String> message = LuaNative::ToString(m_CallNative, -1);
    managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
    EndCall();
    LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
}

void LuaFunction::EndNestedCall()
{
    if (m_SavedTop == -1)
        return;
    if (m_State && m_State->GetNative() != nullptr)
        m_State->EndCall(m_SavedTop);
    m_ArgCount = 0;
    if (m_SavedCalls.empty())
    {
        m_SavedTop = -1;
        m_ResultCursor = -1;
        return;
    }
    SavedCall outer = m_SavedCalls.back();
    m_SavedCalls.pop_back();
    m_SavedTop = outer.savedTop;
    m_ResultCursor = outer.resultCursor;
}

void LuaFunction::CallOnce()
{
    BeginCall();
    Call();
    EndCall();
}

template <typename F> void LuaFunction::Guarded(F&& push)
{
    try
    {
        push(CallState());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        EndCall();
        throw;
    }
    ++m_ArgCount;
}

void LuaFunction::PushUInt(uint32_t value)
{
    CallState()->PushUInt(value);
    ++m_ArgCount;
}
void LuaFunction::PushInt64(int64_t value)
{
    CallState()->PushInt64(value);
    ++m_ArgCount;
}
void LuaFunction::PushUInt64(uint64_t value)
{
    CallState()->PushUInt64(value);
    ++m_ArgCount;
}
void LuaFunction::PushBool(bool value)
{
    CallState()->PushBool(value);
    ++m_ArgCount;
}
void LuaFunction::PushString(const managed::String* value)
{
    CallState()->PushString(value);
    ++m_ArgCount;
}
void LuaFunction::PushPointer(void* value)
{
    CallState()->PushPointer(value);
    ++m_ArgCount;
}
void LuaFunction::PushLayerMask(LuaLayerMask mask)
{
    CallState()->PushLayerMask(mask);
    ++m_ArgCount;
}
void LuaFunction::PushVariant(managed::Object* value)
{
    CallState()->PushVariant(value);
    ++m_ArgCount;
}
void LuaFunction::PushEngineObject(managed::Object* value)
{
    CallState()->PushEngineObject(value);
    ++m_ArgCount;
}
void LuaFunction::PushType(managed::Object* typeObject)
{
    CallState()->PushType(typeObject);
    ++m_ArgCount;
}
void LuaFunction::PushEnum(managed::Object* boxedEnum)
{
    CallState()->PushEnum(boxedEnum);
    ++m_ArgCount;
}
void LuaFunction::PushArray(managed::Array* array)
{
    CallState()->PushArray(array);
    ++m_ArgCount;
}
void LuaFunction::PushVector3(const QuarnEngine::Vector3& v)
{
    CallState()->PushVector3(v);
    ++m_ArgCount;
}
void LuaFunction::PushVector2(const QuarnEngine::Vector2& v)
{
    CallState()->PushVector2(v);
    ++m_ArgCount;
}
void LuaFunction::PushVector4(const QuarnEngine::Vector4& v)
{
    CallState()->PushVector4(v);
    ++m_ArgCount;
}
void LuaFunction::PushQuaternion(const QuarnEngine::Quaternion& q)
{
    CallState()->PushQuaternion(q);
    ++m_ArgCount;
}
void LuaFunction::PushColor(const QuarnEngine::Color& c)
{
    CallState()->PushColor(c);
    ++m_ArgCount;
}
void LuaFunction::PushRay(const QuarnEngine::Ray& ray)
{
    Guarded([&](LuaState* s) { s->PushRay(ray); });
}
void LuaFunction::PushBounds(const QuarnEngine::Bounds& bounds)
{
    Guarded([&](LuaState* s) { s->PushBounds(bounds); });
}
void LuaFunction::PushRaycastHit(const QuarnEngine::RaycastHit& hit)
{
    Guarded([&](LuaState* s) { s->PushRaycastHit(hit); });
}
void LuaFunction::PushTouch(const LuaTouch& touch)
{
    Guarded([&](LuaState* s) { s->PushTouch(touch); });
}
void LuaFunction::PushBytes(const managed::Array* bytes, int32_t length)
{
    Guarded([&](LuaState* s) { s->PushBytes(bytes, length); });
}
void LuaFunction::PushByteBuffer(const managed::Array* bytes, int32_t length)
{
    Guarded(
        [&](LuaState* s)
        {
            int32_t n = length;
            if (n == -1)
            {
                if (bytes == nullptr)
                    managed::ThrowNullReference();
                int64_t whole = int64_t(bytes->GetLength());
                n = whole > int64_t(INT32_MAX) ? INT32_MAX : int32_t(whole);
            }
            s->PushByteBuffer(bytes, n);
        });
}
void LuaFunction::PushGeneric(managed::Object* value)
{
    Guarded([&](LuaState* s) { s->PushGeneric(value); });
}

// ---- result readers ----
int32_t LuaFunction::NextResult()
{
    CallState();
    return m_ResultCursor++;
}

template <typename F> auto LuaFunction::ReadGuarded(F&& read) -> decltype(read(0))
{
    int32_t index = NextResult();
    try
    {
        return read(index);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        EndCall();
        throw;
    }
}

double LuaFunction::ReadNumberFailed(int32_t index)
{
    try
    {
        return CallState()->CheckNumber(index);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        EndCall();
        throw;
    }
}
bool LuaFunction::ReadBool()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckBool(i); });
}
managed::Ref<managed::String> LuaFunction::ReadString()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckString(i); });
}
QuarnEngine::Vector3 LuaFunction::ReadVector3()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckVector3(i); });
}
QuarnEngine::Quaternion LuaFunction::ReadQuaternion()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckQuaternion(i); });
}
QuarnEngine::Vector2 LuaFunction::ReadVector2()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckVector2(i); });
}
QuarnEngine::Vector4 LuaFunction::ReadVector4()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckVector4(i); });
}
QuarnEngine::Color LuaFunction::ReadColor()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckColor(i); });
}
QuarnEngine::Ray LuaFunction::ReadRay()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckRay(i); });
}
QuarnEngine::Bounds LuaFunction::ReadBounds()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckBounds(i); });
}
LuaLayerMask LuaFunction::ReadLayerMask()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckLayerMask(i); });
}
int64_t LuaFunction::ReadInt64()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckInt64(i); });
}
uint64_t LuaFunction::ReadUInt64()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckUInt64(i); });
}
managed::Ref<managed::Object> LuaFunction::ReadDelegate()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckDelegate(i); });
}
managed::Ref<managed::Array> LuaFunction::ReadByteBuffer()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckByteBuffer(i); });
}
managed::Ref<managed::Array> LuaFunction::ReadCharArray()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckCharArray(i); });
}
managed::Ref<managed::Object> LuaFunction::ReadObject(const managed::Class* type)
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckObject(i, type); });
}
managed::Ref<LuaFunction> LuaFunction::ReadLuaFunction()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckLuaFunction(i); });
}
managed::Ref<LuaTable> LuaFunction::ReadLuaTable()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckLuaTable(i); });
}
managed::Ref<LuaThread> LuaFunction::ReadLuaThread()
{
    return ReadGuarded([&](int32_t i) { return m_State->CheckLuaThread(i); });
}
managed::Ref<managed::Object> LuaFunction::ReadVariant()
{
    int32_t index = NextResult();
    return m_State->ToValue(index);
}
} // namespace VelmoraLua
