// LuaState's thin stack operations with logic: protected table access, checked reads, the
// byte pushes with their limit, protected calls, the debug names, the value readers and the
// state's identity.
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/NestedCallBound.h"
#include "lua/runtime/ScriptExit.h"
#include "lua/runtime/NumberStrings.h"
#include <cstring>
#include <string>

namespace VelmoraLua
{
namespace luastatestack_detail
{
// The value-type tag names (tags 0 .. 63 read this table; the rest of that range is unnamed).
const char* const kValueTypeNames[] = {"None",   "Vector3", "Quaternion", "Vector2",    "Color",
                                       "Vector4", "Ray",    "Bounds",     "Touch",      "LayerMask",
                                       "RaycastHit", "int64", "uint64"};
constexpr int32_t kValueTypeNameCount = int32_t(sizeof(kValueTypeNames) / sizeof(kValueTypeNames[0]));
const char kValueTypeFallback[] = "ValueType#";
const char kTooLongMessage[] = "string too long for Lua: 2147483392 bytes or more";

// Raises with the message on the stack top; the stack is left as the C function left it.
[[noreturn]] void RaiseTopMessage(lua_State* L, bool withPending)
{
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    managed::Ref<LuaBridgeException> inner;
    if (withPending)
        inner = LuaBridgeException::TakePending();
    LuaBridgeException::Raise(message.Get(), inner.Get());
}
} // namespace luastatestack_detail

managed::String* LuaState::LuaTypeName(int32_t type)
{
    return LuaNative::TypeName(type);
}

managed::Ref<managed::String> LuaState::LuaToString(int32_t index) const
{
    return LuaNative::ToString(m_L, index);
}

int32_t LuaState::LuaCheckInteger(int32_t index)
{
    int32_t value = int32_t(vlua_toint(m_L, index));
    if (value == 0 && !lua_isnumber(m_L, index))
        LuaNative::TypeError(m_L, index, LuaNative::TypeName(LUA_TNUMBER));
    return value;
}

managed::Ref<managed::String> LuaState::LuaCheckLString(int32_t index, int32_t* length)
{
    int32_t n = 0;
    const char* p = vlua_tostring_n(m_L, index, &n);
    if (p == nullptr)
        LuaNative::TypeError(m_L, index, LuaNative::TypeName(LUA_TSTRING));
    if (length != nullptr)
        *length = n;
    return LuaNative::PtrToString(p, n);
}

void LuaState::LuaPushLString(const managed::Array* bytes, int32_t length)
{
    if (length >= LuaNative::kMaxBytesLength)
        LuaBridgeException::Raise(luastatestack_detail::kTooLongMessage);
    LuaNative::PushBytes(m_L, bytes, length);
}

void LuaState::PushBytes(const managed::Array* bytes)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    if (bytes->GetLength() >= uint64_t(LuaNative::kMaxBytesLength))
        LuaBridgeException::Raise(luastatestack_detail::kTooLongMessage);
    LuaNative::PushBytes(m_L, bytes, int32_t(bytes->GetLength()));
}

void LuaState::LuaPushString(const managed::String* text)
{
    LuaNative::PushString(m_L, text);
}

void LuaState::LuaGetTable(int32_t index)
{
    if (vlua_pgettable(m_L, index) != 0)
        luastatestack_detail::RaiseTopMessage(m_L, false);
}

void LuaState::LuaSetTable(int32_t index)
{
    if (vlua_psettable(m_L, index) != 0)
        luastatestack_detail::RaiseTopMessage(m_L, false);
}

void LuaState::LuaGetGlobal(const managed::String* name)
{
    if (LuaNative::vlua_pgetfield(m_L, LuaPseudoIndex::Globals, name) != 0)
        luastatestack_detail::RaiseTopMessage(m_L, false);
}

void LuaState::LuaSetGlobal(const managed::String* name)
{
    if (LuaNative::vlua_psetfield(m_L, LuaPseudoIndex::Globals, name) != 0)
        luastatestack_detail::RaiseTopMessage(m_L, false);
}

void LuaState::LuaGetRegistryField(const managed::String* key)
{
    if (LuaNative::vlua_pgetfield(m_L, LuaPseudoIndex::Registry, key) != 0)
        luastatestack_detail::RaiseTopMessage(m_L, false);
}

void LuaState::LuaRawGetGlobal(const managed::String* name)
{
    LuaNative::PushString(m_L, name);
    lua_rawget(m_L, LuaPseudoIndex::Globals);
}

int32_t LuaState::LuaPCall(int32_t arguments, int32_t results, int32_t handler)
{
    return vlua_pcall_bounded(m_L, arguments, results, handler);
}

void LuaState::PCall(int32_t arguments, int32_t handler)
{
    LuaBridgeException::ClearPending();
    if (vlua_pcall_bounded(m_L, arguments, LUA_MULTRET, handler) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, -2);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get());
    }
}

int32_t LuaState::LuaLoadBuffer(const managed::Array* bytes, int32_t length, const managed::String* chunkName)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    if (length < 0 || uint64_t(length) > bytes->GetLength())
        managed::RaiseException("System", "ArgumentOutOfRangeException", "length");
    return LuaNative::vlua_load_chunk(m_L, static_cast<const uint8_t*>(bytes->GetData()), length, chunkName);
}

bool LuaState::LuaDoFile(const managed::String* fileName)
{
    int32_t top = lua_gettop(m_L);
    int32_t status = LuaNative::luaL_loadfile(m_L, fileName);
    if (status == 0)
    {
        LuaBridgeException::ClearPending();
        status = vlua_pcall_bounded(m_L, 0, LUA_MULTRET, 0);
    }
    if (status != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(m_L, -1);
        lua_settop(m_L, top);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get());
    }
    return true;
}

int32_t LuaState::LuaRequire(const managed::String* moduleName)
{
    return LuaNative::vlua_require_protected(m_L, moduleName);
}

managed::Ref<managed::String> LuaState::LuaGetLocal(const lua_Debug* record, int32_t n)
{
    return LuaNative::lua_getlocal(m_L, record, n);
}

managed::Ref<managed::String> LuaState::LuaSetLocal(const lua_Debug* record, int32_t n)
{
    return LuaNative::lua_setlocal(m_L, record, n);
}

managed::Ref<managed::String> LuaState::LuaGetUpvalue(int32_t function, int32_t n)
{
    return LuaNative::lua_getupvalue(m_L, function, n);
}

managed::Ref<managed::String> LuaState::LuaSetUpvalue(int32_t function, int32_t n)
{
    return LuaNative::lua_setupvalue(m_L, function, n);
}

QuarnEngine::Vector3 LuaState::ToVector3(int32_t index)
{
    index = LuaAbsIndex(index);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    vlua_read_vector3(m_L, index, &x, &y, &z);
    return QuarnEngine::Vector3(x, y, z);
}

managed::Ref<managed::String> LuaState::GetValueTypeName(int32_t tag)
{
    namespace d = luastatestack_detail;
    if (tag >= 0 && tag <= 63)
    {
        if (tag >= d::kValueTypeNameCount)
            managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
        return managed::String::NewUTF8(d::kValueTypeNames[tag]);
    }
    managed::Ref<managed::String> number = NumberStrings::Text(tag);
    std::u16string text;
    for (const char* c = d::kValueTypeFallback; *c != 0; ++c)
        text.push_back(char16_t(*c));
    text.append(number->GetChars(), size_t(number->GetLength()));
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}

void LuaState::LuaTypeError(int32_t index, const managed::String* expected, const managed::String* found)
{
    LuaNative::TypeError(m_L, index, expected, found != nullptr ? found : LuaNative::TypeNameAt(m_L, index));
}

managed::Ref<managed::Object> LuaState::CheckObjectAs(int32_t index, const managed::Class* type)
{
    managed::Ref<managed::Object> value = LuaStack::ToVariant(m_L, index);
    if (!value || type == nullptr || type == managed::Corlib().object)
        return value;
    if (value->GetClass() != type && !value->GetClass()->IsSubclassOf(type, true))
        LuaRaiseInvalidCast(value->GetClass(), type);
    return value;
}

bool LuaState::EqualsObject(const managed::Object* other) const
{
    if (other == nullptr)
        return m_L == nullptr;
    const LuaState* state = dynamic_cast<const LuaState*>(other);
    if (state == nullptr)
        return false;
    if (state == this)
        return true;
    return m_L != nullptr && m_L == state->m_L;
}

int32_t LuaState::GetIdentityHash() const
{
    return managed::Object::GetHashCode();
}
} // namespace VelmoraLua

namespace VelmoraLua
{
managed::Ref<managed::Array> LuaState::CheckCharBuffer(lua_State* L, int32_t index)
{
    const managed::CorlibClasses& k = managed::Corlib();
    switch (lua_type(L, index))
    {
    case LUA_TSTRING:
    {
        managed::Ref<managed::String> text = LuaNative::ToString(L, index);
        managed::Ref<managed::Array> chars = managed::Array::New(k.charType, uint64_t(text->GetLength()));
        if (text->GetLength() > 0)
            std::memcpy(chars->GetData(), text->GetChars(), size_t(text->GetLength()) * sizeof(char16_t));
        return chars;
    }
    case LUA_TUSERDATA:
    {
        managed::Object* object = LuaStack::ToObject(L, index);
        if (object == nullptr)
            return nullptr;
        auto* array = dynamic_cast<managed::Array*>(object);
        if (array == nullptr || array->GetElementClass() != k.charType)
        {
            managed::Ref<managed::Array> probe = managed::Array::New(k.charType, 0);
            LuaRaiseInvalidCast(object->GetClass(), probe->GetClass());
        }
        return managed::Ref<managed::Array>(array);
    }
    case LUA_TNIL:
        return nullptr;
    default:
        break;
    }
    LuaNative::TypeError(L, index, managed::String::NewUTF8("char[]").Get());
}
} // namespace VelmoraLua

namespace VelmoraLua
{
void LuaState::LuaOpenLibs()
{
    LuaNative::luaL_openlibs(m_L);
    BoundNestedCalls(m_L);
    RouteScriptExit(m_L);
}
} // namespace VelmoraLua
