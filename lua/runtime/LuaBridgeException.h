#pragma once
// The bridge's managed exception: raised for every Lua failure that reaches managed code, and
// the vehicle of a managed exception through Lua (the last-exception slot). Its stack text is
// one continuous managed call stack with project-relative paths, made once at construction.
#include <cstdint>
#include "lua/clib/vlua.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class StringBuilder;
}

namespace VelmoraLua
{
class LuaBridgeException : public managed::Exception
{
public:
    // skip: frames of the current stack left out, the constructor's own included (most
    // raisers pass 1; the conversion of a caught managed exception passes 2).
    LuaBridgeException(const managed::String* message, managed::Exception* inner, int32_t skip);
    static managed::Class* StaticClass();

    managed::String* get_StackTrace() const { return m_StackText.Get(); }

    // Builds and throws (as a managed exception carried by a C++ exception).
    [[noreturn]] static void Raise(const managed::String* message, managed::Exception* inner = nullptr, int32_t skip = 1);
    [[noreturn]] static void Raise(const char* message, managed::Exception* inner = nullptr, int32_t skip = 1);

    // The pending exception stored by a Lua-callable function that failed; the slot is cleared.
    static managed::Ref<LuaBridgeException> TakePending();
    static void SetPending(managed::Ref<LuaBridgeException> e);
    static LuaBridgeException* PeekPending();
    // Called when a managed-to-Lua protected call or chunk run begins: a pending exception
    // left by a failure that Lua code caught must not become a later failure's cause.
    static void ClearPending();

    // Stores the state and reads the project folder from the stack-trace utility's private
    // static field, through its field record.
    static void Init(lua_State* L);
    static managed::String* GetProjectFolder();
    static lua_State* GetCurrentState();
    static void SetCurrentState(lua_State* L);

    // The depth counters of engine calls started from Lua (raised and lowered in pairs).
    static int32_t s_InstantiationDepth;
    static int32_t s_MessageDepth;

    // Appends the frame lines of `trace` (innermost first); with a skip trace, the frames up
    // to and including the skip trace's outermost method are left out and a line end comes first.
    static void FormatFrames(const managed::CapturedFrame* trace, int32_t count, managed::StringBuilder* builder,
                             const managed::CapturedFrame* skipTrace, int32_t skipCount);

    managed::Ref<managed::String> m_StackText;
};

// Sets the current state for one counted engine call and raises its depth counter; restores
// both on every path.
class LuaCountedEngineCall
{
public:
    LuaCountedEngineCall(lua_State* L, int32_t& depth);
    ~LuaCountedEngineCall();
    LuaCountedEngineCall(const LuaCountedEngineCall&) = delete;
    LuaCountedEngineCall& operator=(const LuaCountedEngineCall&) = delete;

private:
    lua_State* m_Saved;
    int32_t& m_Depth;
};

// Registers the bridge's own assembly ("VelmoraLua.dll") on first use.
managed::Image* GetBridgeImage();
} // namespace VelmoraLua
