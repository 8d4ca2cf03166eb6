#include "tests/game/world/ActorTestSupport.h"

#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Transform.h"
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
#include "platform/managed/Format.h"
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

VelmoraRuntime::AssetID Id(const char* asset)
{
    return VelmoraRuntime::AssetID(managed::String::NewUTF8("actors").Get(), managed::String::NewUTF8(asset).Get());
}

ActorFixture*& ActorFixture::Current()
{
    static ActorFixture* current = nullptr;
    return current;
}

namespace actortestsupport_detail
{
std::string Text(const managed::String* s)
{
    return s ? managed::Utf8Of(std::u16string_view(s->GetChars(), size_t(s->GetLength()))) : std::string();
}
VelmoraGame::ActorPoolRequest Load(const VelmoraRuntime::AssetID& id)
{
    ActorFixture& fx = *ActorFixture::Current();
    const std::string name = Text(id.AssetName.Get());
    fx.loads.push_back(name);
    VelmoraGame::ActorPoolRequest r;
    auto it = fx.prefabs.find(name);
    if (it == fx.prefabs.end())
    {
        r.error = [] { return std::string("missing"); };
        r.instance = [] { return managed::Ref<QuarnEngine::Object>(); };
        return r;
    }
    std::function<GameObject*()> make = it->second;
    r.error = [] { return std::string(); };
    r.instance = [make] { return managed::Ref<QuarnEngine::Object>(Wrapper<QuarnEngine::Object>(make())); };
    return r;
}
void Release(QuarnEngine::Object* go)
{
    ActorFixture::Current()->released.push_back(static_cast<GameObject*>(go->m_CachedPtr));
}
managed::Ref<QuarnEngine::Object> SpawnComponent(QuarnEngine::Object* prefab, managed::Class*)
{
    // The dust prefab's component stands for its pooled copy.
    ActorFixture::Current()->loads.push_back("spawn");
    return managed::Ref<QuarnEngine::Object>(prefab);
}
const VelmoraGame::ActorPoolServices kPool = {&Load, &Release, &SpawnComponent};

std::string NameOf(QuarnEngine::Transform* t)
{
    if (t == nullptr || t->m_CachedPtr == nullptr)
        return "null";
    return static_cast<::Component*>(t->m_CachedPtr)->GetGameObjectPtr()->GetName();
}
const VelmoraGame::ActorSoundServices kSounds = {
    [](const VelmoraRuntime::AssetID& id, QuarnEngine::Transform* at) {
        ActorFixture::Current()->sounds.push_back("at " + NameOf(at) + " " + Text(id.AssetName.Get()));
    },
    [](const VelmoraRuntime::AssetID& id, QuarnEngine::Transform*, std::function<void(const char*)> loaded,
       std::function<void()> finished) {
        ActorFixture& fx = *ActorFixture::Current();
        if (fx.soundLoadFails)
        {
            loaded("the sound did not load");
            return;
        }
        fx.sounds.push_back("counted " + Text(id.AssetName.Get()));
        loaded(nullptr);
        fx.playing.push_back(finished);
    },
};
} // namespace actortestsupport_detail

void ActorFixture::UseFakePool() { VelmoraGame::SetActorPoolServices(&actortestsupport_detail::kPool); }
void ActorFixture::UseFakeSounds() { VelmoraGame::SetActorSoundServices(&actortestsupport_detail::kSounds); }

ActorFixture::ActorFixture()
{
    Current() = this;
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
    VelmoraGame::SetActorPoolServices(nullptr);
    VelmoraGame::SetActorSoundServices(nullptr);
    Current() = nullptr;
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
