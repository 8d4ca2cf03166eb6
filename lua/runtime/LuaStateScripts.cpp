// LuaState's script execution: chunks from text and buffers under the traceback handler,
// require and module reload, the loader's search patterns and the managed-exception relay.
#include "lua/runtime/CString.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptLoader.h"
#include <cstring>
#include <string>

namespace VelmoraLua
{
namespace luastatescripts_detail
{
// The module name reaches the reload chunk as its argument, never as part of its source, so
// a name holding quotes or brackets cannot change the code that runs.
const char kReloadChunk[] = "local name = ...\nreturn require(name)\n";
const char kReloadChunkName[] = "=ReloadModule";
const char kNotRootedSuffix[] = " is not a rooted folder";

// Restores `top`, then raises with the message that was on the stack top and the pending
// managed exception as inner cause.
[[noreturn]] void RaiseRestoring(lua_State* L, int32_t top)
{
    managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
    lua_settop(L, top);
    managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
    LuaBridgeException::Raise(message.Get(), inner.Get());
}
} // namespace luastatescripts_detail

void LuaState::DoBuffer(const managed::Array* bytes, const managed::String* chunkName)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    if (bytes->GetLength() > uint64_t(INT32_MAX))
        LuaBridgeException::Raise("script too large");
    LoadAndRun(bytes, int32_t(bytes->GetLength()), chunkName);
}

void LuaState::DoString(const managed::String* text, const managed::String* chunkName)
{
    if (text == nullptr)
        managed::ThrowNullReference();
    Utf8Arg utf8(text);
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, uint64_t(utf8.size()));
    if (utf8.size() > 0)
        std::memcpy(bytes->GetData(), utf8.c_str(), size_t(utf8.size()));
    DoBuffer(bytes.Get(), chunkName);
}

void LuaState::Require(const managed::String* moduleName)
{
    if (moduleName == nullptr)
        managed::ThrowNullReference();
    int32_t top = lua_gettop(m_L);
    LuaBridgeException::ClearPending();
    if (LuaRequire(moduleName) != 0)
        luastatescripts_detail::RaiseRestoring(m_L, top);
    lua_settop(m_L, top);
}

void LuaState::ReloadModule(const managed::String* moduleName)
{
    namespace d = luastatescripts_detail;
    if (moduleName == nullptr)
        managed::ThrowNullReference();
    int32_t top = lua_gettop(m_L);
    if (vlua_pgetfield(m_L, LUA_GLOBALSINDEX, "package") != 0 || vlua_pgetfield(m_L, -1, "loaded") != 0)
        d::RaiseRestoring(m_L, top);
    LuaNative::PushString(m_L, moduleName);
    if (vlua_pgettable(m_L, -2) != 0)
        d::RaiseRestoring(m_L, top);
    if (!lua_isnil(m_L, -1))
    {
        LuaNative::PushString(m_L, moduleName);
        lua_pushnil(m_L);
        if (vlua_psettable(m_L, -4) != 0)
            d::RaiseRestoring(m_L, top);
    }
    lua_settop(m_L, top);

    vlua_push_errorhandler(m_L);
    int32_t handler = lua_gettop(m_L);
    int status = luaL_loadbuffer(m_L, d::kReloadChunk, sizeof(d::kReloadChunk) - 1, d::kReloadChunkName);
    if (status == 0)
    {
        LuaNative::PushString(m_L, moduleName);
        LuaBridgeException::ClearPending();
        status = vlua_pcall_bounded(m_L, 1, LUA_MULTRET, handler);
    }
    if (status != 0)
        d::RaiseRestoring(m_L, top);
    lua_settop(m_L, top);
}

managed::Ref<managed::String> LuaState::ToPackagePath(const managed::String* folder)
{
    if (folder == nullptr)
        managed::ThrowNullReference();
    CStringBlockScope block;
    managed::Ref<CString> path = CString::Alloc(256);
    path->Append(folder);
    path->Replace(u'\\', u'/');
    managed::Ref<managed::String> text = path->ToString();
    if (text->GetLength() > 0 && text->GetChars()[text->GetLength() - 1] != u'/')
        path->Append(u'/');
    for (const char* c = kScriptFilePattern; *c != 0; ++c)
        path->Append(char16_t(*c));
    return path->ToString();
}

bool LuaState::RemoveSearchPath(const managed::String* folder)
{
    namespace d = luastatescripts_detail;
    if (folder == nullptr)
        managed::ThrowNullReference();
    if (!ScriptLoader::IsRooted(folder))
    {
        std::u16string m(folder->GetChars(), size_t(folder->GetLength()));
        for (const char* c = d::kNotRootedSuffix; *c != 0; ++c)
            m.push_back(char16_t(*c));
        LuaBridgeException::Raise(managed::String::NewUTF16(m.data(), int32_t(m.size())).Get());
    }
    ScriptLoader* loader = ScriptLoader::get_Instance();
    managed::Ref<ScriptLoader> keep(loader);
    return loader->RemoveSearchPath(ToPackagePath(folder).Get());
}

void LuaState::ThrowLuaException(managed::Exception* exception)
{
    if (exception == nullptr)
        managed::ThrowNullReference();
    lua_State* L = LuaBridgeException::GetCurrentState();
    if ((LuaBridgeException::s_InstantiationDepth <= 0 && LuaBridgeException::s_MessageDepth <= 0) || L == nullptr)
        managed::Raise(managed::Ref<managed::Exception>(exception));
    // Inside an engine call started from Lua: the exception travels as the bridge exception
    // to the wrapper edge, which raises the Lua error once the managed frames are gone (a Lua
    // error must never unwind through them).
    managed::Ref<LuaBridgeException> bridge(dynamic_cast<LuaBridgeException*>(exception));
    if (!bridge)
        bridge = managed::New<LuaBridgeException>(exception->m_Message.Get(), exception, 2);
    LuaBridgeException::SetPending(bridge);
    managed::Raise(managed::Ref<managed::Exception>(bridge.Get()));
}
} // namespace VelmoraLua
