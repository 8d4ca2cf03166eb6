#pragma once
// The actor components' test world: the world fixture with the actor classes listed as run-time
// scripts, an actor object carrying a trigger set whose arrays are filled before its awake, and
// its animator event dispatcher to raise events on.
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/assets/AssetID.h"
#include "game/world/actor/ActorTrigger.h"
#include "tests/game/world/WorldTestSupport.h"

namespace VelmoraRuntime
{
class AnimatorEventDispatcher;
}

namespace actortestsupport
{
// Once: scripts for the actor behaviour classes and the framework ones they add.
void Start();
// A managed array of the kind holding the triggers.
managed::Ref<managed::Array> Triggers(managed::Class* kind, std::initializer_list<VelmoraGame::ActorTrigger*> items);
// An asset id "actors:<name>".
VelmoraRuntime::AssetID Id(const char* asset);
// A state record with the speed multiplier.
QuarnEngine::AnimatorStateInfo State(float speedMultiplier);
// The managed wrapper of a native object.
template <typename T> T* Wrapper(::Object* o) { return static_cast<T*>(GetScriptingWrapperForObject(o)); }

// A stand-in for the framework renderer: a behaviour that keeps what the renderer services set.
class FakeRenderer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FakeRenderer)
public:
    uint32_t flags = 0;
    std::vector<std::pair<int32_t, float>> floats;
    std::vector<std::pair<int32_t, QuarnEngine::Color>> colors;
    managed::Ref<managed::Array> materials;
    int drops = 0;
    float LastFloat() const { return floats.empty() ? -100.0f : floats.back().second; }
    QuarnEngine::Color LastColor() const { return colors.empty() ? QuarnEngine::Color{-1, -1, -1, -1} : colors.back().second; }
};

class ActorFixture : public worldtestsupport::WorldFixture
{
public:
    ActorFixture();
    ~ActorFixture();
    // An inactive actor object with a trigger set; `fill` sets its arrays; then it is activated
    // (awake runs) and the dispatcher found.
    template <typename F> VelmoraGame::ActorTriggerSet* MakeActor(F fill, const char* name = "Actor")
    {
        actor = Make(name);
        actor->Deactivate();
        set = Add<VelmoraGame::ActorTriggerSet>(actor);
        fill(*set);
        actor->Activate();
        dispatcher = FindDispatcher(actor);
        return set;
    }
    void Raise(const char* name, float speedMultiplier = 1.0f);
    // Fills the renderer services with the stand-in renderer (undone by the fixture).
    void UseFakeRenderers();
    // Fills the pool services: a load of an asset named in `prefabs` answers a new object made
    // by its factory (an unknown one the error "missing"); releases are counted (undone by the
    // fixture).
    void UseFakePool();
    std::map<std::string, std::function<GameObject*()>> prefabs;
    std::vector<std::string> loads;
    std::vector<GameObject*> released;
    // Fills the sound services: plays are written down as "at <object name>" and
    // "counted <asset>"; counted sounds end when the test says (undone by the fixture).
    void UseFakeSounds();
    std::vector<std::string> sounds;
    std::vector<std::function<void()>> playing;
    bool soundLoadFails = false;
    static ActorFixture*& Current();
    static VelmoraRuntime::AnimatorEventDispatcher* FindDispatcher(GameObject* go);

    GameObject* actor = nullptr;
    VelmoraGame::ActorTriggerSet* set = nullptr;
    VelmoraRuntime::AnimatorEventDispatcher* dispatcher = nullptr;
};
} // namespace actortestsupport
