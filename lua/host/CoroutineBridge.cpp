// CoroutineBridge: the five coroutine globals, their wait enumerators and the support chunk.
#include "lua/host/CoroutineBridge.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
// The second function yields WaitForEndOfFrame, the third WaitForFixedUpdate.
const char* const CoroutineBridge::kFunctionNames[5] = {"CoWaitSeconds", "CoWaitEndOfFrame", "CoWaitFixedUpdate",
                                                        "CoWaitObject", "CoStop"};
const char CoroutineBridge::kChunkName[] = "CoroutineSupport";
// Helpers for code running inside a Lua coroutine: each waits through the engine and resumes
// the calling coroutine afterwards. CoStart runs a function as such a coroutine.
const char CoroutineBridge::kSupportChunk[] = R"LUA(
local waitSeconds, waitEndOfFrame, waitFixed, waitObject = CoWaitSeconds, CoWaitEndOfFrame, CoWaitFixedUpdate, CoWaitObject
local create, resume, running, yield = coroutine.create, coroutine.resume, coroutine.running, coroutine.yield
local function current()
    local co = running()
    if co == nil then error("not inside a coroutine", 3) end
    return co
end
local function resumer(co)
    return function()
        local ok, err = resume(co)
        if not ok then error(err, 0) end
    end
end
function CoSleep(seconds) local handle = waitSeconds(seconds, resumer(current())) return yield(handle) end
function CoWaitForEndOfFrame() local handle = waitEndOfFrame(resumer(current())) return yield(handle) end
function CoWaitForFixedUpdate() local handle = waitFixed(resumer(current())) return yield(handle) end
function CoWaitFor(value) local handle = waitObject(value, resumer(current())) return yield(handle) end
function CoStart(f, ...)
    local co = create(f)
    local ok, err = resume(co, ...)
    if not ok then error(err, 0) end
    return co
end
)LUA";

namespace coroutinebridge_detail
{
managed::Ref<QuarnEngine::Object>& HostSlot()
{
    // Kept for the life of the process, as the host is.
    static managed::Ref<QuarnEngine::Object>* host = new managed::Ref<QuarnEngine::Object>();
    return *host;
}

void RegisterClasses()
{
    static bool done = [] {
        managed::Image* image = GetBridgeImage();
        managed::Class* e = managed::Corlib().enumerator;
        managed::ClassBuilder<LuaSecondsWait>(*image, "VelmoraLua", "LuaSecondsWait").Interface(e);
        managed::ClassBuilder<LuaEndOfFrameWait>(*image, "VelmoraLua", "LuaEndOfFrameWait").Interface(e);
        managed::ClassBuilder<LuaFixedUpdateWait>(*image, "VelmoraLua", "LuaFixedUpdateWait").Interface(e);
        managed::ClassBuilder<LuaObjectWait>(*image, "VelmoraLua", "LuaObjectWait").Interface(e);
        return true;
    }();
    (void)done;
}

QuarnEngine::Object* Host()
{
    QuarnEngine::Object* host = HostSlot().Get();
    if (host == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object.");
    return host;
}

managed::Ref<managed::Object> Start(managed::Object* enumerator)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    QuarnEngine::Object* host = Host();
    return managed::Ref<managed::Object>(call(host, enumerator));
}

LuaFunction* AsFunction(const managed::Ref<managed::Object>& o)
{
    return static_cast<LuaFunction*>(o.Get());
}

int StartAndPush(lua_State* L, managed::Object* enumerator)
{
    managed::Ref<managed::Object> coroutine = Start(enumerator);
    LuaStack::PushTypedObject(L, coroutine.Get());
    return 1;
}

int WaitSecondsBody(lua_State* L)
{
    double seconds = LuaNative::CheckNumber(L, 1);
    managed::Ref<managed::Object> f = LuaStack::ToFunction(L, 2);
    managed::Ref<LuaSecondsWait> e = managed::New<LuaSecondsWait>(float(seconds), AsFunction(f));
    return StartAndPush(L, e.Get());
}
int WaitEndOfFrameBody(lua_State* L)
{
    managed::Ref<managed::Object> f = LuaStack::ToFunction(L, 1);
    managed::Ref<LuaEndOfFrameWait> e = managed::New<LuaEndOfFrameWait>(AsFunction(f));
    return StartAndPush(L, e.Get());
}
int WaitFixedUpdateBody(lua_State* L)
{
    managed::Ref<managed::Object> f = LuaStack::ToFunction(L, 1);
    managed::Ref<LuaFixedUpdateWait> e = managed::New<LuaFixedUpdateWait>(AsFunction(f));
    return StartAndPush(L, e.Get());
}
int WaitObjectBody(lua_State* L)
{
    managed::Ref<managed::Object> awaited = LuaStack::ToVariant(L, 1);
    managed::Ref<managed::Object> f = LuaStack::ToFunction(L, 2);
    managed::Ref<LuaObjectWait> e = managed::New<LuaObjectWait>(awaited.Get(), AsFunction(f));
    return StartAndPush(L, e.Get());
}
int StopBody(lua_State* L)
{
    managed::Object* c = LuaStack::CheckObject(L, 1, QuarnEngine::Coroutine::StaticClass());
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.ManagedBehaviour::StopCoroutine_Auto");
    QuarnEngine::Object* host = Host();
    call(host, c);
    return 0;
}
} // namespace coroutinebridge_detail

bool CoroutineBridge::Register(LuaState* state, QuarnEngine::Object* host)
{
    namespace d = coroutinebridge_detail;
    if (state == nullptr)
        managed::ThrowNullReference();
    d::RegisterClasses();
    QuarnEngine::RegisterCoroutine();
    state->OpenModule(static_cast<const char*>(nullptr));
    state->AddFunction(kFunctionNames[0], &LuaMethodEntry<d::WaitSecondsBody>);
    state->AddFunction(kFunctionNames[1], &LuaMethodEntry<d::WaitEndOfFrameBody>);
    state->AddFunction(kFunctionNames[2], &LuaMethodEntry<d::WaitFixedUpdateBody>);
    state->AddFunction(kFunctionNames[3], &LuaMethodEntry<d::WaitObjectBody>);
    state->AddFunction(kFunctionNames[4], &LuaMethodEntry<d::StopBody>);
    state->CloseModule();
    bool ok = state->RunChunk(managed::String::NewUTF8(kSupportChunk).Get(), managed::String::NewUTF8(kChunkName).Get());
    SetHost(host);
    return ok;
}

QuarnEngine::Object* CoroutineBridge::GetHost()
{
    return coroutinebridge_detail::HostSlot().Get();
}

void CoroutineBridge::SetHost(QuarnEngine::Object* host)
{
    coroutinebridge_detail::HostSlot() = managed::Ref<QuarnEngine::Object>(host);
}

// ---- the wait enumerators ----
LuaWaitEnumerator::LuaWaitEnumerator(LuaFunction* function) : m_Function(function)
{
    coroutinebridge_detail::RegisterClasses();
}

LuaWaitEnumerator::~LuaWaitEnumerator() {}

bool LuaWaitEnumerator::MoveNext()
{
    int32_t state = m_State;
    m_State = -1;
    if (state == 0)
    {
        int32_t next = 1;
        m_Current = MakeWait(next);
        if (!m_Disposing)
            m_State = next;
        return true;
    }
    if (state == 1 || state == 2)
    {
        // Held for the call: the routine's own code may dispose of this enumerator.
        managed::Ref<LuaFunction> f = m_Function;
        if (!f)
            managed::RaiseNullReferenceException("Object reference not set to an instance of an object.");
        f->CallOnce();
    }
    return false;
}

void LuaWaitEnumerator::Reset()
{
    managed::RaiseException("System", "NotSupportedException", "Specified method is not supported.");
}

void LuaWaitEnumerator::Dispose()
{
    m_Disposing = true;
    m_State = -1;
}

LuaSecondsWait::LuaSecondsWait(float seconds, LuaFunction* function) : LuaWaitEnumerator(function), m_Delay(seconds) {}
managed::Ref<managed::Object> LuaSecondsWait::MakeWait(int32_t& nextState)
{
    nextState = 1;
    QuarnEngine::RegisterYieldInstructions();
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(m_Delay).Get());
}

LuaEndOfFrameWait::LuaEndOfFrameWait(LuaFunction* function) : LuaWaitEnumerator(function) {}
managed::Ref<managed::Object> LuaEndOfFrameWait::MakeWait(int32_t& nextState)
{
    nextState = 1;
    QuarnEngine::RegisterYieldInstructions();
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForEndOfFrame>().Get());
}

LuaFixedUpdateWait::LuaFixedUpdateWait(LuaFunction* function) : LuaWaitEnumerator(function) {}
managed::Ref<managed::Object> LuaFixedUpdateWait::MakeWait(int32_t& nextState)
{
    nextState = 1;
    QuarnEngine::RegisterYieldInstructions();
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForFixedUpdate>().Get());
}

LuaObjectWait::LuaObjectWait(managed::Object* awaited, LuaFunction* function)
    : LuaWaitEnumerator(function), m_Object(awaited)
{
}
managed::Ref<managed::Object> LuaObjectWait::MakeWait(int32_t& nextState)
{
    // A nested enumerator runs as its own coroutine; the wait covers it.
    if (m_Object && m_Object->GetClass() != nullptr &&
        m_Object->GetClass()->IsSubclassOf(managed::Corlib().enumerator))
    {
        nextState = 1;
        return coroutinebridge_detail::Start(m_Object.Get());
    }
    nextState = 2;
    return m_Object;
}
} // namespace VelmoraLua
