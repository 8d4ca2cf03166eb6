// LuaUpdateForwarder: frame beats into Lua and the three beat event tables.
#include "lua/runtime/LuaUpdateForwarder.h"
#include "lua/clib/vlua.h"
#include <cstdio>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaEventTable.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
namespace luaupdateforwarder_detail
{
const char kDeltaTimeCall[] = "QuarnEngine.Time::get_deltaTime()";
const char kUnscaledDeltaTimeCall[] = "QuarnEngine.Time::get_unscaledDeltaTime()";
const char kFixedDeltaTimeCall[] = "QuarnEngine.Time::get_fixedDeltaTime()";
const char kDestroyCall[] = "QuarnEngine.Object::Destroy(QuarnEngine.Object,System.Single)";

// The engine's time value; 0 while the engine has not registered it.
float EngineTime(const char* callName)
{
    if (managed::FindInternalCall(callName) == nullptr)
        return 0.0f;
    managed::InternalCall<float (*)()> call(callName);
    return call();
}
} // namespace luaupdateforwarder_detail

const char* const LuaUpdateForwarder::kEventNames[3] = {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"};
const char LuaUpdateForwarder::kMissingTableFormat[] = "Lua value not found: %s";

LuaUpdateForwarder::LuaUpdateForwarder() {}
LuaUpdateForwarder::~LuaUpdateForwarder() {}

void LuaUpdateForwarder::set_UpdateEvent(BeatEvent* e)
{
    m_Events[0] = e;
}
void LuaUpdateForwarder::set_LateUpdateEvent(BeatEvent* e)
{
    m_Events[1] = e;
}
void LuaUpdateForwarder::set_FixedUpdateEvent(BeatEvent* e)
{
    m_Events[2] = e;
}
void LuaUpdateForwarder::SetState(LuaState* state)
{
    m_State = state;
}

managed::Ref<BeatEvent> LuaUpdateForwarder::GetEvent(const char* name)
{
    if (!m_State)
        managed::ThrowNullReference();
    managed::Ref<LuaTable> table = m_State->GetTable(managed::String::NewUTF8(name).Get(), true);
    if (LuaRef::IsNull(table.Get()))
    {
        char text[256];
        std::snprintf(text, sizeof text, kMissingTableFormat, name);
        LuaBridgeException::Raise(text);
    }
    managed::Ref<BeatEvent> event = managed::New<BeatEvent>(table.Get());
    // The event holds its own use of the table.
    table->Dispose();
    return event;
}

void LuaUpdateForwarder::Start()
{
    namespace d = luaupdateforwarder_detail;
    try
    {
        set_UpdateEvent(GetEvent(kEventNames[0]).Get());
        set_LateUpdateEvent(GetEvent(kEventNames[1]).Get());
        set_FixedUpdateEvent(GetEvent(kEventNames[2]).Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        // Events taken before the failure stay until the release.
        managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy(d::kDestroyCall);
        destroy(this, 0.0f);
        throw;
    }
}

void LuaUpdateForwarder::BeatFailed(int32_t top)
{
    managed::Ref<managed::String> message = m_State->LuaToString(-1);
    m_State->LuaSetTop(top);
    managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
    LuaBridgeException::Raise(message.Get(), inner.Get());
}

// Each beat sets the top back to where it was (not just the handler popped): a frame function
// that returns values would otherwise grow the stack every frame.
void LuaUpdateForwarder::Update()
{
    namespace d = luaupdateforwarder_detail;
    int32_t top = m_State->LuaGetTop();
    int32_t status = m_State->LuaUpdate(d::EngineTime(d::kDeltaTimeCall), d::EngineTime(d::kUnscaledDeltaTimeCall));
    if (status != 0)
        BeatFailed(top);
    m_State->LuaSetTop(top);
    m_State->Collect();
    // The script finalizers the collector met outside a run (the releases above, the engine's
    // own allocations) run now, each a run the interrupt reaches.
    if (m_State->GetNative() != nullptr && vlua_run_depth() == 0)
        vlua_run_queued_finalizers(m_State->GetNative());
}

void LuaUpdateForwarder::LateUpdate()
{
    int32_t top = m_State->LuaGetTop();
    if (m_State->LuaLateUpdate() != 0)
        BeatFailed(top);
    m_State->LuaSetTop(top);
}

void LuaUpdateForwarder::FixedUpdate()
{
    namespace d = luaupdateforwarder_detail;
    int32_t top = m_State->LuaGetTop();
    if (m_State->LuaFixedUpdate(d::EngineTime(d::kFixedDeltaTimeCall)) != 0)
        BeatFailed(top);
    m_State->LuaSetTop(top);
}

void LuaUpdateForwarder::OnDestroy()
{
    // A closed state counts as missing: nothing to release into it.
    if (!LuaState::Equals(m_State.Get(), nullptr))
        ReleaseEvents();
}

void LuaUpdateForwarder::ReleaseEvents()
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        return;
    for (auto& e : m_Events)
    {
        if (e)
            e->Dispose();
        e = nullptr;
    }
    m_State = nullptr;
}

managed::Class* LuaUpdateForwarder::RegisterClass()
{
    static managed::Class* klass = [] {
        LuaEventTable::RegisterClass();
        managed::ClassBuilder<LuaUpdateForwarder> b(*GetBridgeImage(), "VelmoraLua", "LuaUpdateForwarder");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Start", &LuaUpdateForwarder::Start)
            .Method("Update", &LuaUpdateForwarder::Update)
            .Method("LateUpdate", &LuaUpdateForwarder::LateUpdate)
            .Method("FixedUpdate", &LuaUpdateForwarder::FixedUpdate)
            .Method("OnDestroy", &LuaUpdateForwarder::OnDestroy);
        return b.Get();
    }();
    return klass;
}
} // namespace VelmoraLua
