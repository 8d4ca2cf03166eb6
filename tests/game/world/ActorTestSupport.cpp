#include "tests/game/world/ActorTestSupport.h"

#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/animation/EffectControl.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/actor/ActorClasses.h"
#include "game/world/actor/ViewTriggers.h"
#include "platform/managed/Runtime.h"

namespace actortestsupport
{
void Start()
{
    static bool started = [] {
        worldtestsupport::WorldFixture::StartOnce();
        VelmoraGame::EnsureActorFrameworkClasses();
        CreateManagedScriptForClass(VelmoraRuntime::AnimatorEventDispatcher::StaticClass());
        CreateManagedScriptForClass(VelmoraRuntime::EffectControl::StaticClass());
        VelmoraGame::ActorBehaviourClasses([](managed::Class* klass) { CreateManagedScriptForClass(klass); });
        return true;
    }();
    (void)started;
}

managed::Ref<managed::Array> Triggers(managed::Class* kind, std::initializer_list<VelmoraGame::ActorTrigger*> items)
{
    managed::Ref<managed::Array> a = managed::Array::New(kind, items.size());
    int64_t i = 0;
    for (VelmoraGame::ActorTrigger* t : items)
        a->SetRef(i++, t);
    return a;
}

QuarnEngine::AnimatorStateInfo State(float speedMultiplier)
{
    QuarnEngine::AnimatorStateInfo s;
    s.m_Speed = 1.0f;
    s.m_SpeedMultiplier = speedMultiplier;
    return s;
}

ActorFixture::ActorFixture()
{
    Start();
    VelmoraGame::SceneDarkTrigger::Darkening() = false;
    VelmoraGame::SetTimeScale(1.0f);
}

ActorFixture::~ActorFixture()
{
    VelmoraGame::SetTimeScale(1.0f);
    VelmoraGame::SceneDarkTrigger::Darkening() = false;
    VelmoraRuntime::Scheduler::ClearAll();
}

VelmoraRuntime::AnimatorEventDispatcher* ActorFixture::FindDispatcher(GameObject* go)
{
    auto* wrapper = Wrapper<QuarnEngine::GameObject>(go);
    return QuarnEngine::GameObjectLookups::GetComponent<VelmoraRuntime::AnimatorEventDispatcher>(wrapper).Get();
}

void ActorFixture::Raise(const char* name, float speedMultiplier)
{
    dispatcher->Dispatch(name, "", State(speedMultiplier));
}
} // namespace actortestsupport
