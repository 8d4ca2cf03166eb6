#include "tests/game/world/ActorTestSupport.h"

#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/animation/EffectControl.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/actor/ActorClasses.h"
#include "game/world/actor/ViewTriggers.h"
#include "game/world/RendererGroup.h"
#include "game/world/actor/ActorServices.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace actortestsupport
{
namespace actortestsupport_detail
{
FakeRenderer* R(QuarnEngine::Object* o) { return static_cast<FakeRenderer*>(o); }
managed::Class* FakeClass() { return FakeRenderer::StaticClass(); }
} // namespace actortestsupport_detail

void Start()
{
    static bool started = [] {
        managed::ClassBuilder<FakeRenderer>(*managed::GetOrCreateImage("ActorTests.dll"), "ActorTests", "FakeRenderer")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass());
        CreateManagedScriptForClass(FakeRenderer::StaticClass());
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

void ActorFixture::UseFakeRenderers()
{
    namespace d = actortestsupport_detail;
    VelmoraGame::RendererGroupServices groups;
    groups.rendererClass = &d::FakeClass;
    VelmoraGame::SetRendererGroupServices(groups);
    VelmoraGame::ActorRendererServices r;
    r.enableFlag = [](QuarnEngine::Object* o, int32_t bit) { d::R(o)->flags |= 1u << bit; };
    r.disableFlag = [](QuarnEngine::Object* o, int32_t bit) { d::R(o)->flags &= ~(1u << bit); };
    r.setFloat = [](QuarnEngine::Object* o, int32_t id, float v) { d::R(o)->floats.push_back({id, v}); };
    r.setColor = [](QuarnEngine::Object* o, int32_t id, const QuarnEngine::Color& c) { d::R(o)->colors.push_back({id, c}); };
    r.dropPropertyBlock = [](QuarnEngine::Object* o) { ++d::R(o)->drops; };
    r.getMaterials = [](QuarnEngine::Object* o) { return d::R(o)->materials; };
    r.setMaterials = [](QuarnEngine::Object* o, managed::Array* m) { d::R(o)->materials = managed::Ref<managed::Array>(m); };
    VelmoraGame::SetActorRendererServices(r);
}

ActorFixture::~ActorFixture()
{
    VelmoraGame::SetRendererGroupServices(VelmoraGame::RendererGroupServices());
    VelmoraGame::SetActorRendererServices(VelmoraGame::ActorRendererServices());
    VelmoraGame::SetActorEngineCalls(nullptr);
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
