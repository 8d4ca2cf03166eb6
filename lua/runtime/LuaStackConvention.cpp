// The wrapper convention: the error protocol, the argument count and object checks, the
// object reads and pushes; and the string, type-object and metatable-reference operations.
#include <string>
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaValueTypes.h"
#include "lua/runtime/LuaWrapper.h"

namespace VelmoraLua
{
namespace luastackconvention_detail
{
const char kArgumentCountPrefix[] = "wrong number of arguments: ";

// Whether the reference holds a class metatable: a derived class opened before its base leaves
// the base an empty table that only the base's own registration fills; an object pushed with
// that table would be a bare userdata (no members, no collection, no class).
bool IsClassMetatable(lua_State* L, int32_t ref)
{
    if (ref < 1)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    bool filled = false;
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, vlua_class_marker());
        lua_rawget(L, -2);
        filled = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return filled;
}
const char kStringFromObjectPrefix[] = "string expected, got object of type ";
const char kTypeFromObjectPrefix[] = "Type expected, got object of type ";
const char kStringTypeName[] = "string";
const char kTypeTypeName[] = "Type";
const char kFindBaseWarningFormat[] = "LuaStack: type {0} is not registered, using the metatable of {1}";
const char kCastPrefix[] = "Unable to cast object of type '";
const char kCastMiddle[] = "' to type '";
const char kCastSuffix[] = "'.";

std::string Utf8Of(const managed::String* s)
{
    Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string();
}

managed::Ref<managed::String> Text(const std::string& s)
{
    return managed::String::NewUTF8(s.data(), s.size());
}

std::string DisplayName(const managed::Class* type)
{
    return Utf8Of(LuaTypeNames::GetDisplayName(type).Get());
}

// The slot index of the bridge userdata at idx (-1 for anything else), leaving the stack as
// it was (a table with a peer makes the C side leave a copy behind).
int32_t ObjectIndex(lua_State* L, int32_t idx)
{
    if (lua_type(L, idx) == LUA_TUSERDATA)
        return vlua_object_id(L, idx);
    // On a copy: for a base proxy the C side replaces the slot it reads with the userdata.
    int32_t top = lua_gettop(L);
    lua_pushvalue(L, idx);
    int32_t index = vlua_object_id(L, top + 1);
    lua_settop(L, top);
    return index;
}

managed::Object* ObjectAt(lua_State* L, int32_t index)
{
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map == nullptr)
        managed::ThrowNullReference();
    return map->GetObject(index);
}
// "the GameObject was destroyed" when the value at the position is a bridge object whose
// engine object is gone or whose slot was dropped with it; empty for anything else.
std::string DestroyedText(lua_State* L, int32_t position)
{
    const int32_t type = lua_type(L, position);
    if (type != LUA_TUSERDATA && type != LUA_TTABLE)
        return std::string();
    managed::Object* object = nullptr;
    try
    {
        const int32_t index = ObjectIndex(L, position);
        if (index == -1)
            return std::string();
        object = ObjectAt(L, index);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return std::string();
    }
    if (object == nullptr)
        return "the object was destroyed";
    auto* engineObject = dynamic_cast<QuarnEngine::Object*>(object);
    if (engineObject == nullptr || QuarnEngine::ObjectIdentity::IsAlive(engineObject))
        return std::string();
    const managed::Class* k = object->GetClass();
    return std::string("the ") + (k != nullptr && k->name != nullptr ? k->name : "object") + " was destroyed";
}

bool IsNullReference(const managed::Exception* exception)
{
    const managed::Class* k = exception != nullptr ? exception->GetClass() : nullptr;
    return k != nullptr && k->name != nullptr && std::string(k->name) == "NullReferenceException";
}

// A bound member's failure names the member ("QuarnEngine.Light.cookie: ..."), and a null
// failure on a destroyed object says it was destroyed. Other functions keep the message.
managed::Ref<managed::String> MemberMessage(lua_State* L, const managed::String* message, bool nullFailure)
{
    const char* member = vlua_called_member(L, nullptr);
    if (member == nullptr)
        return managed::Ref<managed::String>(const_cast<managed::String*>(message));
    std::string text = Utf8Of(message);
    if (nullFailure)
    {
        std::string destroyed = DestroyedText(L, 1);
        if (!destroyed.empty())
            text = destroyed;
        else if (text.empty())
            text = "null reference";
    }
    // An argument error names its function already (an event operand's operator names the
    // event the script wrote, not itself).
    if (text.find(member) == std::string::npos && text.find("bad argument #") == std::string::npos)
        text = std::string(member) + ": " + text;
    return Text(text);
}
} // namespace luastackconvention_detail

// Raises the runtime's invalid-cast error naming both classes.
[[noreturn]] void LuaRaiseInvalidCast(const managed::Class* from, const managed::Class* to)
{
    namespace d = luastackconvention_detail;
    char* fromName = managed::GetTypeName(from);
    char* toName = managed::GetTypeName(to);
    std::string text = d::kCastPrefix;
    text += fromName != nullptr ? fromName : "";
    text += d::kCastMiddle;
    text += toName != nullptr ? toName : "";
    text += d::kCastSuffix;
    managed::FreeRuntimeMemory(fromName);
    managed::FreeRuntimeMemory(toName);
    managed::RaiseException("System", "InvalidCastException", text.c_str());
}

LuaReferenceHooks& GetLuaReferenceHooks()
{
    static LuaReferenceHooks hooks;
    return hooks;
}

// ---- the error protocol ----
int32_t LuaNative::RaiseException(lua_State* L, managed::Exception* exception)
{
    managed::Ref<managed::String> message = luastackconvention_detail::MemberMessage(
        L, exception != nullptr ? exception->m_Message.Get() : nullptr, luastackconvention_detail::IsNullReference(exception));
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(message.Get(), exception, 2);
    LuaBridgeException::SetPending(e);
    return vlua_raise_deferred(L, message.Get());
}

int32_t LuaNative::RaiseExceptionFor(lua_State* L, managed::Exception* exception, managed::Object* target,
                                     const managed::String* fallbackMessage)
{
    bool present = target != nullptr;
    if (auto* engineObject = dynamic_cast<QuarnEngine::Object*>(target))
        present = QuarnEngine::ObjectIdentity::IsAlive(engineObject);
    managed::Ref<managed::String> message = luastackconvention_detail::MemberMessage(
        L, present && exception != nullptr ? exception->m_Message.Get() : fallbackMessage,
        !present || luastackconvention_detail::IsNullReference(exception));
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(message.Get(), exception, 2);
    LuaBridgeException::SetPending(e);
    return vlua_raise_deferred(L, message.Get());
}

void LuaNative::RaiseWithTraceback(lua_State* L, const managed::String* message)
{
    managed::Ref<managed::String> text(const_cast<managed::String*>(message));
    ::lua_pushcfunction(L, ::vlua_traceback);
    PushString(L, message);
    ::lua_pushnumber(L, 1);
    int32_t top = ::lua_gettop(L) - 3;
    if (::lua_pcall(L, 2, LUA_MULTRET, 0) == 0)
    {
        managed::Ref<managed::String> traced = ToString(L, -1);
        if (traced)
            text = traced;
        ::lua_settop(L, top);
    }
    else
    {
        ::lua_settop(L, -2);
    }
    LuaBridgeException::Raise(text.Get(), nullptr, 2);
}

int LuaAccessorFailed(lua_State* L, managed::Exception* exception, const char* fallbackMessage)
{
    managed::Object* target = nullptr;
    managed::Ref<managed::String> fallback = managed::String::NewUTF8(fallbackMessage != nullptr ? fallbackMessage : "");
    try
    {
        target = LuaStack::ToObject(L, 1);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        target = nullptr;
    }
    return LuaNative::RaiseExceptionFor(L, exception, target, fallback.Get());
}

// ---- checks ----
void LuaStack::CheckArgumentCount(lua_State* L, int32_t count)
{
    int32_t top = lua_gettop(L);
    if (top == count)
        return;
    std::string text = luastackconvention_detail::kArgumentCountPrefix;
    text += std::to_string(top);
    LuaBridgeException::Raise(luastackconvention_detail::Text(text).Get(), nullptr, 1);
}

managed::Object* LuaStack::CheckObject(lua_State* L, int32_t position, const managed::Class* type)
{
    namespace d = luastackconvention_detail;
    int32_t index = d::ObjectIndex(L, position);
    if (index != -1)
    {
        managed::Object* object = d::ObjectAt(L, index);
        if (object == nullptr)
            return nullptr;
        managed::Class* actual = object->GetClass();
        if (actual == type || (actual != nullptr && actual->IsSubclassOf(type)))
            return object;
        LuaNative::TypeError(L, position, d::Text(d::DisplayName(type)).Get(), d::Text(d::DisplayName(actual)).Get());
    }
    if (lua_type(L, position) == LUA_TNIL)
        return nullptr;
    LuaNative::TypeError(L, position, d::Text(d::DisplayName(type)).Get());
}

managed::Object* LuaStack::ToObject(lua_State* L, int32_t position)
{
    namespace d = luastackconvention_detail;
    int32_t index = d::ObjectIndex(L, position);
    if (index == -1)
        return nullptr;
    return d::ObjectAt(L, index);
}

void LuaStack::PushEngineObject(lua_State* L, managed::Object* object)
{
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    if (auto* engineObject = dynamic_cast<QuarnEngine::Object*>(object))
    {
        if (!QuarnEngine::ObjectIdentity::IsAlive(engineObject))
        {
            lua_pushnil(L);
            return;
        }
    }
    managed::Class* type = object->GetClass();
    int32_t ref = GetTypeReference(type);
    if (ref < 1)
        ref = FindTypeReference(L, type);
    PushUserData(L, object, ref);
}

void LuaStack::PushTyped(lua_State* L, managed::Object* object, int32_t metaRef)
{
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    PushUserData(L, object, metaRef);
}

// ---- strings ----
managed::Ref<managed::String> LuaStack::CheckString(lua_State* L, int32_t index)
{
    namespace d = luastackconvention_detail;
    switch (lua_type(L, index))
    {
    case LUA_TSTRING:
    {
        int32_t length = 0;
        const char* bytes = ::vlua_tostring_n(L, index, &length);
        if (LuaState* state = bytes != nullptr ? LuaState::FromNative(L) : nullptr)
            return state->ArgumentString(bytes, length);
        return LuaNative::ToString(L, index);
    }
    case LUA_TNUMBER:
        return LuaNative::ToString(L, index);
    case LUA_TNIL:
        return nullptr;
    case LUA_TUSERDATA:
    {
        int32_t slot = d::ObjectIndex(L, index);
        if (slot == -1)
            break;
        managed::Object* object = d::ObjectAt(L, slot);
        if (object == nullptr)
            return nullptr;
        if (object->GetClass() == managed::Corlib().string)
            return managed::Ref<managed::String>(static_cast<managed::String*>(object));
        std::string text = d::kStringFromObjectPrefix + d::DisplayName(object->GetClass());
        LuaNative::ArgumentError(L, index, d::Text(text).Get());
    }
    default:
        break;
    }
    LuaNative::TypeError(L, index, d::Text(d::kStringTypeName).Get());
}

managed::Ref<managed::String> LuaStack::ToString(lua_State* L, int32_t index)
{
    switch (lua_type(L, index))
    {
    case LUA_TUSERDATA:
    {
        managed::Object* object = ToObject(L, index);
        if (object != nullptr && object->GetClass() != managed::Corlib().string)
            LuaRaiseInvalidCast(object->GetClass(), managed::Corlib().string);
        return managed::Ref<managed::String>(static_cast<managed::String*>(object));
    }
    case LUA_TSTRING:
        return LuaNative::ToString(L, index);
    default:
        return nullptr;
    }
}

// ---- type objects and metatable references ----
managed::Class* LuaStack::TypeObjectClass()
{
    static managed::Class* klass = managed::Corlib().type->GetTypeObject()->GetClass();
    return klass;
}

void LuaStack::PushType(lua_State* L, managed::Object* typeObject)
{
    if (typeObject == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    PushUserData(L, typeObject, main->GetStandardMetatable(2));
}

managed::Object* LuaStack::CheckType(lua_State* L, int32_t index)
{
    namespace d = luastackconvention_detail;
    int32_t slot = d::ObjectIndex(L, index);
    if (slot != -1)
    {
        managed::Object* object = d::ObjectAt(L, slot);
        if (object == nullptr)
            return nullptr;
        if (object->GetClass() != nullptr && object->GetClass()->IsSubclassOf(TypeObjectClass(), false))
            return object;
        std::string text = d::kTypeFromObjectPrefix + d::DisplayName(object->GetClass());
        LuaNative::ArgumentError(L, index, d::Text(text).Get());
    }
    if (lua_type(L, index) == LUA_TNIL)
        return nullptr;
    LuaNative::TypeError(L, index, d::Text(d::kTypeTypeName).Get());
}

int32_t LuaStack::GetTypeReference(const managed::Class* type)
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main->GetTypeReference(type);
}

int32_t LuaStack::FindTypeReference(lua_State* L, const managed::Class* type)
{
    namespace d = luastackconvention_detail;
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    if (lua_CFunction opener = main->FindPreloadOpener(type))
    {
        int32_t top = lua_gettop(L);
        LuaNative::PushManagedFunction(L, opener);
        if (LuaNative::ProtectedCall(L, 0, LUA_MULTRET, 0) != 0)
        {
            managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
            lua_settop(L, top);
            managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
            LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
        }
        int32_t ref = lua_gettop(L) > top ? vlua_class_ref(L, -1) : -1;
        lua_settop(L, top);
        return ref;
    }
    const managed::Class* base = type != nullptr ? type->parent : nullptr;
    while (base != nullptr && !d::IsClassMetatable(L, main->GetTypeReference(base)))
        base = base->parent;
    if (base == nullptr)
        base = managed::Corlib().object;
    if (main->MarkTypeWarned(type))
    {
        managed::Ref<managed::String> typeName = LuaTypeNames::GetDisplayName(type);
        managed::Ref<managed::String> baseName = LuaTypeNames::GetDisplayName(base);
        Debugger::LogWarning(d::Text(d::kFindBaseWarningFormat).Get(), typeName.Get(), baseName.Get());
    }
    return main->GetTypeReference(base);
}
} // namespace VelmoraLua

namespace VelmoraLua
{
int32_t LuaStack::ArrayLengthOf(lua_State* L, int32_t position)
{
    const size_t length = lua_objlen(L, position);
    constexpr size_t kCountedFrom = size_t(1) << 16;
    if (length <= kCountedFrom)
        return int32_t(length);
    const int32_t absolute = position > 0 ? position : lua_gettop(L) + position + 1;
    size_t values = 0;
    lua_pushnil(L);
    while (lua_next(L, absolute) != 0)
    {
        lua_pop(L, 1);
        if (++values == length)
        {
            lua_pop(L, 1);
            break;
        }
    }
    if (values < length || length > size_t(INT32_MAX))
    {
        const std::string message = "A table of length " + std::to_string(length) + " holds " +
                                    std::to_string(values) + " values: too sparse to be an array.";
        managed::RaiseException("System", "ArgumentOutOfRangeException", message.c_str());
    }
    return int32_t(length);
}
} // namespace VelmoraLua
