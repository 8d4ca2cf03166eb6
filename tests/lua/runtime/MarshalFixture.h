#pragma once
// A started state with the engine classes the conversions name registered in Lua, hand-written
// wrappers installed as globals, and helpers to push objects and read Lua errors.
#include <functional>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaWrapper.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luastatetest
{
class MarshalTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        QuarnEngine::RegisterRectTransformClass();
        state = StartedState();
        L = state->GetNative();
        state->OpenModule(static_cast<const char*>(nullptr));
        state->OpenModule("QuarnEngine");
        state->OpenClass(QuarnEngine::GameObject::StaticClass(), QuarnEngine::Object::StaticClass());
        state->CloseClass();
        state->OpenClass(QuarnEngine::Transform::StaticClass(), QuarnEngine::Object::StaticClass());
        state->CloseClass();
        state->OpenClass(QuarnEngine::RectTransform::StaticClass(), QuarnEngine::Transform::StaticClass());
        state->CloseClass();
        state->CloseModule();
        state->CloseModule();
        lua_settop(L, 0);
    }
    template <typename T>
    managed::Ref<T> Live()
    {
        managed::Ref<T> o = managed::New<T>();
        o->m_CachedPtr = o.Get();
        return o;
    }
    // The metatable reference of the value at idx (the C call leaves two values behind).
    int32_t MetaRef(int32_t idx)
    {
        int top = lua_gettop(L);
        idx = idx < 0 ? top + idx + 1 : idx;
        int32_t r = vlua_meta_ref(L, idx);
        lua_settop(L, top);
        return r;
    }
    void Push(managed::Object* o) { VelmoraLua::LuaStack::PushVariant(L, o); }
    void SetGlobal(const char* name, lua_CFunction f)
    {
        VelmoraLua::LuaNative::PushManagedFunction(L, f);
        lua_setglobal(L, name);
    }
    // Runs a chunk that must fail; answers the Lua error message.
    std::string LuaError(const char* chunk)
    {
        int top = lua_gettop(L);
        if (luaL_dostring(L, chunk) == 0)
        {
            lua_settop(L, top);
            ADD_FAILURE() << "chunk did not fail: " << chunk;
            return std::string();
        }
        std::string m = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "<non-string>";
        lua_settop(L, top);
        return m;
    }
    // The message of the managed exception the body raises.
    template <typename F>
    std::string ManagedError(F body, std::string* className = nullptr)
    {
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            if (className != nullptr)
                *className = t.exception->GetClass() != nullptr ? t.exception->GetClass()->name : "";
            return U8(t.exception->m_Message.Get());
        }
        ADD_FAILURE() << "no managed exception";
        return std::string();
    }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};
} // namespace luastatetest
