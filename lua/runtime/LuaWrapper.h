#pragma once
// The edge of every Lua-callable wrapper: the calling thread is attached to the managed
// runtime for the call (a thread-local test; nothing more on an attached thread), and one
// protected region catches the runtime's managed exception type only (Lua errors unwind
// through these frames and must not be caught). A caught exception becomes the pending
// LuaBridgeException and a deferred Lua error, raised by the guarded closure after the
// managed frames have returned. Register wrappers with vlua_push_guarded (or the class
// registration, which does).
#include "lua/runtime/LuaNative.h"

namespace VelmoraLua
{
// Attaches an unattached thread for the scope of one call.
class LuaThreadAttach
{
public:
    LuaThreadAttach() : m_Attached(managed::GetCurrentThreadRecord() == nullptr)
    {
        if (m_Attached)
            managed::AttachThread(managed::GetRootDomain());
    }
    ~LuaThreadAttach()
    {
        if (m_Attached)
            managed::DetachThread();
    }
    LuaThreadAttach(const LuaThreadAttach&) = delete;
    LuaThreadAttach& operator=(const LuaThreadAttach&) = delete;

private:
    bool m_Attached;
};

// The accessor's failure path: the target is read again at position 1.
int LuaAccessorFailed(lua_State* L, managed::Exception* exception, const char* fallbackMessage);

// A method wrapper: Body reads, calls and pushes; a managed failure is raised to Lua with
// the managed message.
template <int (*Body)(lua_State*)>
int LuaMethodEntry(lua_State* L)
{
    LuaThreadAttach attach;
    managed::Ref<managed::Exception> caught;
    try
    {
        return Body(L);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        caught = t.exception;
    }
    // Outside the handler: the report may allocate in Lua.
    return LuaNative::RaiseException(L, caught.Get());
}

// A property or field accessor: Target answers the object read at position 1 (LuaStack::
// ToObject, never raising) and Fallback the member's message for a missing target.
template <int (*Body)(lua_State*), const char* (*Fallback)()>
int LuaAccessorEntry(lua_State* L)
{
    LuaThreadAttach attach;
    managed::Ref<managed::Exception> caught;
    try
    {
        return Body(L);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        caught = t.exception;
    }
    return LuaAccessorFailed(L, caught.Get(), Fallback());
}

} // namespace VelmoraLua
