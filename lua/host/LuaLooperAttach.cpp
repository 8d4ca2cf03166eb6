// The host's per-frame looper: a LuaUpdateForwarder added to the host's game object with the
// host's state, released by the host's destroy step.
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "lua/host/LuaHostBehaviour.h"
#include "lua/runtime/LuaUpdateForwarder.h"

namespace VelmoraLua
{
namespace lualooperattach_detail
{
managed::Ref<managed::Object> AttachForwarder(LuaHostBehaviour* host, LuaState* state)
{
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(host);
    if (!go)
        return nullptr;
    managed::Object* added = QuarnEngine::GenericLookupCalls::AddComponent(go.Get(), LuaUpdateForwarder::RegisterClass());
    auto* forwarder = dynamic_cast<LuaUpdateForwarder*>(added);
    if (forwarder == nullptr)
        return nullptr;
    forwarder->SetState(state);
    return managed::Ref<managed::Object>(forwarder);
}

void DestroyForwarder(managed::Object* looper)
{
    if (auto* forwarder = dynamic_cast<LuaUpdateForwarder*>(looper))
        forwarder->ReleaseEvents();
}
} // namespace lualooperattach_detail

void InstallLuaLooperHooks()
{
    LuaHostHooks& hooks = GetLuaHostHooks();
    // A looper installed by someone else stays.
    if (hooks.attachLooper != nullptr)
        return;
    hooks.attachLooper = &lualooperattach_detail::AttachForwarder;
    hooks.destroyLooper = &lualooperattach_detail::DestroyForwarder;
}
} // namespace VelmoraLua
