#pragma once
// CoroutineBridge: five global Lua functions that start an engine coroutine on the host
// behaviour (wait seconds, wait for the end of the frame, wait for the fixed update, wait on
// any value the engine can wait on) and then call a Lua function once, plus a stop function;
// a support chunk builds the scripts' coroutine helpers on top of them.
#include <cstdint>
#include "platform/managed/Enumerator.h"

struct lua_State;

namespace QuarnEngine
{
class Object;
}

namespace VelmoraLua
{
class LuaState;
class LuaFunction;

class CoroutineBridge
{
public:
    static const char* const kFunctionNames[5];
    static const char kSupportChunk[];
    static const char kChunkName[];
    // Registers the five globals, runs the support chunk, then stores the host; answers the
    // chunk's result.
    static bool Register(LuaState* state, QuarnEngine::Object* host);
    static QuarnEngine::Object* GetHost();
    static void SetHost(QuarnEngine::Object* host);
};

// The four wait enumerators: state 0 yields the wait, state 1 (and 2 for an object wait)
// calls the function once; MoveNext sets the state to -1 on entry.
class LuaWaitEnumerator : public managed::IEnumerator
{
public:
    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return m_Current; }
    // Raises System.NotSupportedException.
    void Reset() override;
    void Dispose();
    int32_t GetState() const { return m_State; }
    bool IsDisposing() const { return m_Disposing; }

protected:
    explicit LuaWaitEnumerator(LuaFunction* function);
    ~LuaWaitEnumerator() override;
    // The wait yielded first and the state that follows it.
    virtual managed::Ref<managed::Object> MakeWait(int32_t& nextState) = 0;
    managed::Ref<managed::Object> m_Current;
    managed::Ref<LuaFunction> m_Function;
    int32_t m_State = 0;
    bool m_Disposing = false;
};

class LuaSecondsWait final : public LuaWaitEnumerator
{
    MANAGED_OBJECT(LuaSecondsWait)
public:
    LuaSecondsWait(float seconds, LuaFunction* function);
    float GetDelay() const { return m_Delay; }

protected:
    managed::Ref<managed::Object> MakeWait(int32_t& nextState) override;

private:
    float m_Delay;
};

class LuaEndOfFrameWait final : public LuaWaitEnumerator
{
    MANAGED_OBJECT(LuaEndOfFrameWait)
public:
    explicit LuaEndOfFrameWait(LuaFunction* function);

protected:
    managed::Ref<managed::Object> MakeWait(int32_t& nextState) override;
};

class LuaFixedUpdateWait final : public LuaWaitEnumerator
{
    MANAGED_OBJECT(LuaFixedUpdateWait)
public:
    explicit LuaFixedUpdateWait(LuaFunction* function);

protected:
    managed::Ref<managed::Object> MakeWait(int32_t& nextState) override;
};

class LuaObjectWait final : public LuaWaitEnumerator
{
    MANAGED_OBJECT(LuaObjectWait)
public:
    LuaObjectWait(managed::Object* awaited, LuaFunction* function);

protected:
    managed::Ref<managed::Object> MakeWait(int32_t& nextState) override;

private:
    managed::Ref<managed::Object> m_Object;
};
} // namespace VelmoraLua
