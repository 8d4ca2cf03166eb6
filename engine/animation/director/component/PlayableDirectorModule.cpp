// The director component's start-up: its message handler and what the timeline module asks of
// directors (generic bindings, game objects of bound components).
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/director/component/PlayableDirectorModule.h"

#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace playabledirectormodule_detail
{
Object* NativeOf(managed::Object* object)
{
    return static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
}

managed::Object* GenericBinding(managed::Object* director, managed::Object* key)
{
    Object* native = NativeOf(director);
    if (native == nullptr || !native->Is<PlayableDirector>())
        return nullptr;
    Object* bound = static_cast<PlayableDirector*>(native)->GetGenericBinding(NativeOf(key));
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(bound));
}

managed::Object* GameObjectOf(managed::Object* object)
{
    Object* native = NativeOf(object);
    if (native == nullptr || !native->Is<Component>())
        return nullptr;
    return static_cast<managed::Object*>(
        GetScriptingWrapperForObject(static_cast<Component*>(native)->GetGameObjectPtr()));
}

bool IsGameObject(managed::Object* object)
{
    Object* native = NativeOf(object);
    return native != nullptr && native->Is<GameObject>();
}

void Cleanup()
{
    QuarnEngine::Timeline::GetTimelineDirectorHooks() = QuarnEngine::Timeline::TimelineDirectorHooks();
}
} // namespace playabledirectormodule_detail

void InstallPlayableDirectorHooks()
{
    namespace d = playabledirectormodule_detail;
    QuarnEngine::Timeline::TimelineDirectorHooks& hooks = QuarnEngine::Timeline::GetTimelineDirectorHooks();
    hooks.getGenericBinding = &d::GenericBinding;
    hooks.gameObjectOf = &d::GameObjectOf;
    hooks.isGameObject = &d::IsGameObject;
}

namespace playabledirectormodule_detail
{
void Initialize()
{
    InitializePlayableDirectorClass();
    InstallPlayableDirectorHooks();
}
} // namespace playabledirectormodule_detail

void RegisterPlayableDirectorModule(ModuleCallbacks& callbacks)
{
    callbacks.initialize.Register(&playabledirectormodule_detail::Initialize);
    callbacks.cleanup.Register(&playabledirectormodule_detail::Cleanup);
}
