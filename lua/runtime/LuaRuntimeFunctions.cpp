#include "lua/runtime/LuaRuntimeFunctions.h"
#include <cstdio>
#include <cstring>
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "lua/clib/VluaRuntimeExtras.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "lua/runtime/LuaWrapper.h"
#include "lua/runtime/ScriptLoader.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Encoding.h"

namespace VelmoraLua
{
const char LuaRuntimeFunctions::kPrintName[] = "print";
const char LuaRuntimeFunctions::kDoFileName[] = "dofile";
const char LuaRuntimeFunctions::kLoadFileName[] = "loadfile";
const char LuaRuntimeFunctions::kIsNullName[] = "isnull";
const char LuaRuntimeFunctions::kTypeOfName[] = "typeof";
const char LuaRuntimeFunctions::kToByteStringName[] = "tolstring";
const char LuaRuntimeFunctions::kToArrayName[] = "toarray";
const char LuaRuntimeFunctions::kModuleSeparator[] = ".";
const char LuaRuntimeFunctions::kPathSeparator[] = "/";
const char LuaRuntimeFunctions::kPrintSeparator[] = "\t";
const char LuaRuntimeFunctions::kNilWord[] = "nil";
const char LuaRuntimeFunctions::kTrueWord[] = "true";
const char LuaRuntimeFunctions::kFalseWord[] = "false";
const char LuaRuntimeFunctions::kMissingFilePrefix[] = "cannot open script ";
const char LuaRuntimeFunctions::kPanicPrefix[] = "unprotected error in call to Lua API: ";
const char LuaRuntimeFunctions::kTypeOfError[] =
    "vlua.typeof: the value is neither a class, an object nor a value type";
const char LuaRuntimeFunctions::kByteStringTypes[] = "byte[], char[] or string";
const char LuaRuntimeFunctions::kObjectArrayTypes[] = "table or object[]";
const char LuaRuntimeFunctions::kMathTable[] = "Mathf";
const char LuaRuntimeFunctions::kPerlinNoiseKey[] = "PerlinNoise";
const char LuaRuntimeFunctions::kLayerTable[] = "Layer";

namespace luaruntimefunctions_detail
{
managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}

managed::Ref<managed::String> Concat(const managed::String* a, const managed::String* b)
{
    std::u16string s;
    if (a != nullptr)
        s.append(a->GetChars(), size_t(a->GetLength()));
    if (b != nullptr)
        s.append(b->GetChars(), size_t(b->GetLength()));
    return managed::String::NewUTF16(s.data(), int32_t(s.size()));
}

// Every occurrence of `from` in the name replaced by `to` (module names to script paths).
managed::Ref<managed::String> ReplaceAll(const managed::String* name, const char* from, const char* to)
{
    managed::Ref<managed::String> f = Text(from);
    managed::Ref<managed::String> t = Text(to);
    std::u16string out;
    const char16_t* c = name->GetChars();
    int32_t n = name->GetLength();
    int32_t fl = f->GetLength();
    for (int32_t i = 0; i < n;)
    {
        if (fl > 0 && i + fl <= n && std::memcmp(c + i, f->GetChars(), size_t(fl) * sizeof(char16_t)) == 0)
        {
            out.append(t->GetChars(), size_t(t->GetLength()));
            i += fl;
            continue;
        }
        out.push_back(c[i++]);
    }
    return managed::String::NewUTF16(out.data(), int32_t(out.size()));
}

// The string at a position, or null (a missing or non-text argument).
managed::Ref<managed::String> NameAt(lua_State* L, int32_t position)
{
    if (lua_type(L, position) != LUA_TSTRING && lua_type(L, position) != LUA_TNUMBER)
        return nullptr;
    return LuaNative::ToString(L, position);
}

// The script's bytes through the current loader; a missing script raises with the loader's
// description of where it looked.
managed::Ref<managed::Array> ReadScriptOrRaise(const managed::String* name)
{
    if (name == nullptr)
        managed::ThrowNullReference();
    ScriptLoader* loader = ScriptLoader::get_Instance();
    managed::Ref<ScriptLoader> keep(loader);
    managed::Ref<managed::Array> bytes = loader->ReadFile(name);
    if (!bytes)
    {
        managed::Ref<managed::String> head = Concat(Text(LuaRuntimeFunctions::kMissingFilePrefix).Get(), name);
        managed::Ref<managed::String> where = loader->DescribeMissingFile(name);
        LuaBridgeException::Raise(Concat(head.Get(), where.Get()).Get());
    }
    return bytes;
}

int32_t LoadBytes(lua_State* L, managed::Array* bytes, const managed::String* chunkName)
{
    if (bytes->GetLength() > uint64_t(INT32_MAX))
        LuaBridgeException::Raise("script too large");
    Utf8Arg n(chunkName);
    return vlua_load_chunk(L, static_cast<const char*>(bytes->GetData()), int32_t(bytes->GetLength()),
                           n.c_str() != nullptr ? n.c_str() : "");
}

[[noreturn]] void RaiseTopMessage(lua_State* L)
{
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    if (!message)
    {
        // error() with a table or other non-text value still gives a readable message.
        char text[64];
        std::snprintf(text, sizeof(text), "(error object is a %s value)", luaL_typename(L, -1));
        message = Text(text);
    }
    managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
    LuaBridgeException::Raise(message.Get(), inner.Get());
}

// "typename: 0x..." for values without a text form; the nil word for a null pointer.
void AppendIdentity(CString* buffer, lua_State* L, int32_t i)
{
    const void* p = lua_topointer(L, i);
    if (p == nullptr)
    {
        buffer->Append(Text(LuaRuntimeFunctions::kNilWord).Get());
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%s: %p", luaL_typename(L, i), p);
    buffer->Append(Text(text).Get());
}

bool IsNullObject(managed::Object* o)
{
    if (o == nullptr)
        return true;
    if (auto* engineObject = dynamic_cast<QuarnEngine::Object*>(o))
        return !QuarnEngine::ObjectIdentity::IsAlive(engineObject);
    return false;
}

// Made once: the loader's guarded closure is pushed from this entry.
lua_CFunction LoaderEntry()
{
    static const lua_CFunction f = &LuaMethodEntry<&LuaRuntimeFunctions::ModuleLoaderFunction>;
    return f;
}

template <lua_CFunction Body> void SetGuardedGlobal(lua_State* L, const char* name)
{
    vlua_push_guarded(L, &LuaMethodEntry<Body>);
    LuaNative::SetGlobal(L, Text(name).Get());
}

void RawSetFunction(lua_State* L, const char* name, lua_CFunction f, bool guarded)
{
    lua_pushstring(L, name);
    if (guarded)
        vlua_push_guarded(L, f);
    else
        lua_pushcfunction(L, f);
    lua_rawset(L, -3);
}
} // namespace luaruntimefunctions_detail

// ---- installation ----

void LuaRuntimeFunctions::InstallModuleLoader(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    int32_t top = lua_gettop(L);
    LuaNative::GetGlobal(L, d::Text("package").Get());
    LuaNative::GetField(L, -1, d::Text("loaders").Get());
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        LuaBridgeException::Raise("package.loaders is not a table");
    }
    int32_t n = int32_t(lua_objlen(L, -1));
    for (int32_t i = n; i >= 2; --i)
    {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    vlua_push_guarded(L, d::LoaderEntry());
    lua_rawseti(L, -2, 2);
    lua_settop(L, top);
}

void LuaRuntimeFunctions::InstallRuntimeGlobals(LuaState* state)
{
    namespace d = luaruntimefunctions_detail;
    if (state == nullptr)
        managed::ThrowNullReference();
    lua_State* L = state->GetNative();
    InstallModuleLoader(L);
    LuaNative::SetPanic(L, &PanicHandler);
    d::SetGuardedGlobal<&PrintFunction>(L, kPrintName);
    d::SetGuardedGlobal<&DoFileFunction>(L, kDoFileName);
    d::SetGuardedGlobal<&LoadFileFunction>(L, kLoadFileName);
    int32_t top = lua_gettop(L);
    LuaNative::GetGlobal(L, d::Text("vlua").Get());
    d::RawSetFunction(L, kIsNullName, &IsNullFunction, false);
    d::RawSetFunction(L, kTypeOfName, &TypeOfFunction, false);
    d::RawSetFunction(L, kToByteStringName, &LuaMethodEntry<&ToByteStringFunction>, true);
    d::RawSetFunction(L, kToArrayName, &LuaMethodEntry<&ToArrayFunction>, true);
    lua_settop(L, top);
    // The base libraries and the C library's Mathf table are open by now.
    OpenEngineExtras(L);
}

// ---- the functions ----

int LuaRuntimeFunctions::ModuleLoaderFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    managed::Ref<managed::String> name = d::NameAt(L, 1);
    if (!name)
        managed::ThrowNullReference();
    name = d::ReplaceAll(name.Get(), kModuleSeparator, kPathSeparator);
    ScriptLoader* loader = ScriptLoader::get_Instance();
    managed::Ref<ScriptLoader> keep(loader);
    managed::Ref<managed::Array> bytes = loader->ReadFile(name.Get());
    if (!bytes)
    {
        // A string result: this loader did not find the module; require collects the text.
        managed::Ref<managed::String> where = loader->DescribeMissingFile(name.Get());
        LuaNative::PushString(L, where.Get());
        return 1;
    }
    if (LuaState::s_FullPathChunkNames)
    {
        managed::Ref<managed::String> full = loader->FindFile(name.Get());
        if (full && full->GetLength() > 0)
            name = full;
    }
    managed::Ref<managed::String> chunkName = d::Concat(d::Text(LuaState::kChunkPrefix).Get(), name.Get());
    if (d::LoadBytes(L, bytes.Get(), chunkName.Get()) != 0)
        d::RaiseTopMessage(L);
    return 1;
}

int LuaRuntimeFunctions::PrintFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    int32_t n = lua_gettop(L);
    managed::Ref<managed::String> text;
    {
        // The scope closes the block on every path, so the buffer returns to its pool.
        CStringBlockScope block;
        managed::Ref<CString> buffer = CString::Alloc(256);
        for (int32_t i = 1; i <= n; ++i)
        {
            if (i > 1)
                buffer->Append(d::Text(kPrintSeparator).Get());
            if (lua_isstring(L, i))
            {
                // A copy converts a number without changing the argument in place.
                lua_pushvalue(L, i);
                buffer->Append(LuaNative::ToString(L, -1).Get());
                lua_pop(L, 1);
            }
            else if (lua_isnil(L, i))
                buffer->Append(d::Text(kNilWord).Get());
            else if (lua_isboolean(L, i))
                buffer->Append(d::Text(lua_toboolean(L, i) ? kTrueWord : kFalseWord).Get());
            else
                d::AppendIdentity(buffer.Get(), L, i);
        }
        text = buffer->ToString();
    }
    Debugger::Log(text.Get());
    return 0;
}

int LuaRuntimeFunctions::DoFileFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    managed::Ref<managed::String> name = d::NameAt(L, 1);
    int32_t n = lua_gettop(L);
    managed::Ref<managed::Array> bytes = d::ReadScriptOrRaise(name.Get());
    if (d::LoadBytes(L, bytes.Get(), name.Get()) != 0)
    {
        // A script that does not compile is an error, not a script that returned its message.
        d::RaiseTopMessage(L);
    }
    LuaBridgeException::ClearPending();
    if (vlua_pcall_bounded(L, 0, LUA_MULTRET, 0) != 0)
        d::RaiseTopMessage(L);
    return lua_gettop(L) - n;
}

int LuaRuntimeFunctions::LoadFileFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    managed::Ref<managed::String> name = d::NameAt(L, 1);
    managed::Ref<managed::Array> bytes = d::ReadScriptOrRaise(name.Get());
    if (d::LoadBytes(L, bytes.Get(), name.Get()) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int LuaRuntimeFunctions::PanicHandler(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    managed::Ref<managed::String> value = LuaNative::ToString(L, -1);
    LuaBridgeException::Raise(d::Concat(d::Text(kPanicPrefix).Get(), value.Get()).Get());
}

int LuaRuntimeFunctions::IsNullFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    bool result = true;
    if (!lua_isnoneornil(L, 1))
    {
        try
        {
            result = d::IsNullObject(LuaStack::ToObject(L, 1));
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            // ToObject never raises; an unexpected failure reads as no object.
            result = true;
        }
    }
    lua_pushboolean(L, result ? 1 : 0);
    return 1;
}

int LuaRuntimeFunctions::TypeOfFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    // Plain function: a managed failure becomes a Lua error only after the handler is left.
    bool outOfRange = false;
    {
        LuaThreadAttach attach;
        try
        {
            managed::Class* type = nullptr;
            int32_t ref = vlua_class_ref(L, 1);
            if (ref > 0)
                type = LuaState::GetClassType(L, ref);
            else
            {
                int32_t code = vlua_value_type(L, 1);
                if (code == 0)
                {
                    Debugger::LogError(d::Text(kTypeOfError).Get());
                    lua_pushnil(L);
                    return 1;
                }
                if (code < 0 || code >= LuaTypeChecker::kTypeCount)
                    outOfRange = true;
                else
                    type = LuaTypeChecker::GetValueType(code);
            }
            if (!outOfRange)
            {
                managed::Ref<managed::TypeObject> object = managed::TypeObject::Of(type);
                LuaStack::PushType(L, object.Get());
                return 1;
            }
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            lua_pushnil(L);
            return 1;
        }
    }
    return luaL_error(L, "Index was outside the bounds of the array.");
}

int LuaRuntimeFunctions::ToByteStringFunction(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Object* o = LuaStack::CheckAnyObject(L, 1);
    if (auto* array = dynamic_cast<managed::Array*>(o))
    {
        if (array->GetElementClass() == k.byte)
        {
            LuaStack::PushByteString(L, array);
            return 1;
        }
        if (array->GetElementClass() == k.charType)
        {
            managed::Ref<managed::Array> bytes = managed::Encoding::get_UTF8()->GetBytesFromChars(array);
            LuaStack::PushByteString(L, bytes.Get());
            return 1;
        }
    }
    if (auto* s = dynamic_cast<managed::String*>(o))
    {
        LuaNative::PushString(L, s);
        return 1;
    }
    LuaNative::TypeError(L, 1, d::Text(kByteStringTypes).Get());
}

int LuaRuntimeFunctions::ToArrayFunction(lua_State* L)
{
    managed::Ref<managed::Array> objects = CheckObjectArray(L, 1);
    managed::Object* typeObject = CheckSystemType(L, 2);
    auto* type = dynamic_cast<managed::TypeObject*>(typeObject);
    if (!objects || type == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> result = managed::Array::New(type->GetTypeClass(), objects->GetLength());
    if (!result)
        managed::RaiseException("System", "OutOfMemoryException", "Insufficient memory for the array.");
    // The class library's checked store: an element the type cannot hold is its managed
    // error, which the entry turns into a Lua error like every other failure.
    for (uint64_t i = 0; i < objects->GetLength(); ++i)
        managed::ArraySetValue(result.Get(), objects->GetRef(int64_t(i)), int64_t(i));
    LuaStack::PushArray(L, result.Get());
    return 1;
}

int LuaRuntimeFunctions::ObjectToStringFunction(lua_State* L)
{
    managed::Ref<managed::String> text;
    bool failed = false;
    {
        LuaThreadAttach attach;
        try
        {
            managed::Object* o = LuaStack::ToObject(L, 1);
            if (o != nullptr)
                text = o->ToString();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            failed = true;
        }
    }
    if (failed || !text)
        lua_pushnil(L);
    else
        LuaNative::PushString(L, text.Get());
    return 1;
}

managed::Ref<managed::Array> LuaRuntimeFunctions::CheckObjectArray(lua_State* L, int32_t position)
{
    namespace d = luaruntimefunctions_detail;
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
            managed::Ref<managed::Object> value = LuaStack::ReadAnyValue(L, lua_gettop(L));
            lua_pop(L, 1);
            array->SetRef(i - 1, value.Get());
        }
        return array;
    }
    if (type == LUA_TUSERDATA)
    {
        managed::Object* o = LuaStack::CheckObject(L, position, managed::Corlib().object->GetArrayClass());
        if (o == nullptr)
            return nullptr;
        return managed::Ref<managed::Array>(static_cast<managed::Array*>(o));
    }
    LuaNative::TypeError(L, position, d::Text(kObjectArrayTypes).Get());
}

managed::Object* LuaRuntimeFunctions::CheckSystemType(lua_State* L, int32_t position)
{
    return LuaStack::CheckType(L, position);
}

// ---- engine extras and out getters ----

int LuaRuntimeFunctions::PerlinNoiseFunction(lua_State* L)
{
    double x = LuaNative::CheckNumber(L, 1);
    double y = LuaNative::CheckNumber(L, 2);
    lua_pushnumber(L, double(QuarnEngine::Mathf::PerlinNoise(float(x), float(y))));
    return 1;
}

void LuaRuntimeFunctions::InstallMathExtras(lua_State* L)
{
    namespace d = luaruntimefunctions_detail;
    static const lua_CFunction noise = &LuaMethodEntry<&PerlinNoiseFunction>;
    int32_t top = lua_gettop(L);
    LuaNative::GetGlobal(L, d::Text(kMathTable).Get());
    if (!lua_istable(L, -1))
    {
        // Nothing to extend: the C library did not open its table.
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, kPerlinNoiseKey);
    vlua_push_guarded(L, noise);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

void LuaRuntimeFunctions::InstallLayerTable(lua_State* L)
{
    int32_t top = lua_gettop(L);
    if (!vlua_path_table(L, kLayerTable, 32))
    {
        lua_settop(L, top);
        return;
    }
    static managed::InternalCall<managed::String* (*)(int32_t)> layerToName("QuarnEngine.LayerMask::LayerToName");
    // Without the engine's call there are no layer names: the table stays empty.
    if (managed::FindInternalCall("QuarnEngine.LayerMask::LayerToName") != nullptr)
    {
        for (int32_t i = 0; i < 32; ++i)
        {
            managed::Ref<managed::String> name(layerToName(i));
            if (!name || name->GetLength() == 0)
                continue;
            LuaNative::PushString(L, name.Get());
            lua_pushnumber(L, double(i));
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, top);
}

void LuaRuntimeFunctions::OpenEngineExtras(lua_State* L)
{
    InstallMathExtras(L);
    InstallLayerTable(L);
}

void LuaRuntimeFunctions::InstallOutGetter(lua_State* L, const char* tableName, lua_CFunction getter)
{
    namespace d = luaruntimefunctions_detail;
    int32_t top = lua_gettop(L);
    LuaNative::GetGlobal(L, d::Text(tableName).Get());
    if (lua_istable(L, -1))
    {
        vlua_reg_variable(L, LuaState::kOutPropertyName, getter, nullptr);
        if (!lua_getmetatable(L, -1))
        {
            lua_createtable(L, 0, 1);
            lua_pushstring(L, "__index");
            lua_pushcfunction(L, &vlua_getter_index);
            lua_rawset(L, -3);
            lua_setmetatable(L, -2);
        }
    }
    lua_settop(L, top);
}
} // namespace VelmoraLua
