// Actor triggers on animator events against a hand loop, in one run: 200 actors (the pair also
// 800 and 3,200) with 10 triggers each (two per event name) receive 5 animator events per frame
// through their event dispatchers (the trigger's registration, its enabled test, the target look-up and Fire),
// against a loop doing the same tests and Fire calls by hand (HandLoopFireChecked; goal: at
// least 0.5x its speed). The events go by id as the state behaviours' records send them; the
// by-name form, the bare Fire loop (no tests, no actor or target) and the handler called by hand
// are for reference.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <string>
#include <vector>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/core/threads/Thread.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "game/world/actor/ActorTrigger.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace benchactortriggers
{
constexpr int kActors = 200;
// The pair also runs at 4x and 16x the actors; the first kActors are the other cases' actors.
constexpr int kMostActors = kActors * 16;
constexpr int kTriggers = 10;
constexpr int kEvents = 5;
const char* const kNames[kEvents] = {"Hit", "Step", "Cast", "Shake", "Dark"};

// A trigger whose Fire does a little arithmetic on what it is handed.
class CountingTrigger : public VelmoraGame::ActorTrigger
{
    MANAGED_OBJECT(CountingTrigger)
public:
    double sum = 0.0;
    void Fire(QuarnEngine::Transform*, QuarnEngine::Transform* target, const QuarnEngine::AnimatorStateInfo& state) override
    {
        sum += double(state.m_SpeedMultiplier) * 0.5 + double(state.m_NormalizedTime) + (target != nullptr ? 1.0 : 0.0);
    }
};

struct World
{
    std::vector<managed::Ref<VelmoraRuntime::AnimatorEventDispatcher>> dispatchers;
    // Each actor's triggers have its set as their target provider, as the set's awake wires them.
    std::vector<managed::Ref<VelmoraGame::ActorTriggerSet>> sets;
    std::vector<managed::Ref<CountingTrigger>> triggers;
    // For the hand loops: per actor and event, its triggers.
    std::vector<std::vector<CountingTrigger*>> byEvent;
};

World& Get()
{
    static World* world = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("BenchDomain");
        VelmoraRuntime::RegisterAnimatorEventDispatcherClass();
        managed::Image& image = *managed::GetOrCreateImage("BenchActors.dll");
        VelmoraGame::RegisterActorTriggerClasses(image);
        VelmoraGame::RegisterActorTriggerSetClass(image);
        managed::ClassBuilder<CountingTrigger>(image, "BenchActors", "CountingTrigger")
            .Parent(VelmoraGame::ActorTrigger::StaticClass());
        auto* w = new World();
        for (int a = 0; a < kMostActors; ++a)
        {
            managed::Ref<VelmoraRuntime::AnimatorEventDispatcher> d = managed::New<VelmoraRuntime::AnimatorEventDispatcher>();
            w->dispatchers.push_back(d);
            managed::Ref<VelmoraGame::ActorTriggerSet> set = managed::New<VelmoraGame::ActorTriggerSet>();
            w->sets.push_back(set);
            for (int e = 0; e < kEvents; ++e)
                w->byEvent.emplace_back();
            for (int t = 0; t < kTriggers; ++t)
            {
                managed::Ref<CountingTrigger> trigger = managed::New<CountingTrigger>();
                trigger->eventName = managed::String::NewUTF8(kNames[t % kEvents]);
                trigger->Init(set.Get(), d.Get(), set.Get());
                w->triggers.push_back(trigger);
                w->byEvent[size_t(a * kEvents + t % kEvents)].push_back(trigger.Get());
            }
        }
        return w;
    }();
    return *world;
}

QuarnEngine::AnimatorStateInfo State()
{
    QuarnEngine::AnimatorStateInfo s;
    s.m_SpeedMultiplier = 1.0f;
    s.m_NormalizedTime = 0.25f;
    return s;
}

// As the state behaviours' event records dispatch: by the name's id, resolved once.
void TriggersThroughDispatchers(benchmark::State& state)
{
    World& w = Get();
    const QuarnEngine::AnimatorStateInfo info = State();
    int32_t ids[kEvents];
    for (int e = 0; e < kEvents; ++e)
        ids[e] = VelmoraRuntime::AnimatorEventDispatcher::EventId(kNames[e]);
    const std::string parameter;
    for (auto _ : state)
        for (size_t a = 0; a < size_t(kActors); ++a)
            for (int32_t id : ids)
                w.dispatchers[a]->Dispatch(id, parameter, info);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    state.SetItemsProcessed(state.iterations() * kActors * kEvents);
}
BENCHMARK(TriggersThroughDispatchers)->Unit(benchmark::kMicrosecond);

// The same events by name (a name looked up per event, as scripts raise them).
void TriggersThroughDispatchersByName(benchmark::State& state)
{
    World& w = Get();
    const QuarnEngine::AnimatorStateInfo info = State();
    const std::string names[kEvents] = {kNames[0], kNames[1], kNames[2], kNames[3], kNames[4]};
    const std::string parameter;
    for (auto _ : state)
        for (size_t a = 0; a < size_t(kActors); ++a)
            for (const std::string& name : names)
                w.dispatchers[a]->Dispatch(name, parameter, info);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    state.SetItemsProcessed(state.iterations() * kActors * kEvents);
}
BENCHMARK(TriggersThroughDispatchersByName)->Unit(benchmark::kMicrosecond);

void HandLoopFire(benchmark::State& state)
{
    World& w = Get();
    const QuarnEngine::AnimatorStateInfo info = State();
    for (auto _ : state)
        for (size_t a = 0; a < size_t(kActors); ++a)
            for (size_t e = 0; e < size_t(kEvents); ++e)
                for (CountingTrigger* t : w.byEvent[a * kEvents + e])
                    t->Fire(nullptr, nullptr, info);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    state.SetItemsProcessed(state.iterations() * kActors * kEvents);
}
BENCHMARK(HandLoopFire)->Unit(benchmark::kMicrosecond);

// The baseline: the same work written as a plain loop over each actor's triggers of the event
// (the enabled test, the actor and its set's current target handed to Fire, the delay test,
// which no trigger here takes), so it gives the same sums as the dispatchers; the first `actors`.
inline void FireChecked(World& w, size_t actors, const std::string& parameter, const QuarnEngine::AnimatorStateInfo& info)
{
    for (size_t a = 0; a < actors; ++a)
    {
        QuarnEngine::Transform* target = w.sets[a]->target.Get();
        for (size_t e = 0; e < size_t(kEvents); ++e)
            for (CountingTrigger* t : w.byEvent[a * kEvents + e])
            {
                if (!t->enabled)
                    continue;
                if (t->delay > 0.0f)
                    t->OnEvent(parameter, info);
                else
                    t->Fire(t->actorTransform.Get(), target, info);
            }
    }
}

void HandLoopFireChecked(benchmark::State& state)
{
    World& w = Get();
    const QuarnEngine::AnimatorStateInfo info = State();
    const std::string parameter;
    for (auto _ : state)
        FireChecked(w, size_t(kActors), parameter, info);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    state.SetItemsProcessed(state.iterations() * kActors * kEvents);
}
BENCHMARK(HandLoopFireChecked)->Unit(benchmark::kMicrosecond);

// The triggers' own handler (enabled test, target look-up, delay test, Fire) called by hand: what
// a dispatcher that cost nothing would reach.
void HandLoopOnEvent(benchmark::State& state)
{
    World& w = Get();
    const QuarnEngine::AnimatorStateInfo info = State();
    const std::string parameter;
    for (auto _ : state)
        for (size_t a = 0; a < size_t(kActors); ++a)
            for (size_t e = 0; e < size_t(kEvents); ++e)
                for (CountingTrigger* t : w.byEvent[a * kEvents + e])
                    t->OnEvent(parameter, info);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    state.SetItemsProcessed(state.iterations() * kActors * kEvents);
}
BENCHMARK(HandLoopOnEvent)->Unit(benchmark::kMicrosecond);

// The dispatchers (by id) and the checked hand loop alternating in one run: "ratio" is the
// dispatchers' time over the hand loop's. The argument is the actors (the first of the world's),
// and both sides are first checked to give every trigger the same sum.
void DispatchersOverHandLoop(benchmark::State& state)
{
    World& w = Get();
    const size_t actors = size_t(state.range(0));
    const QuarnEngine::AnimatorStateInfo info = State();
    int32_t ids[kEvents];
    for (int e = 0; e < kEvents; ++e)
        ids[e] = VelmoraRuntime::AnimatorEventDispatcher::EventId(kNames[e]);
    const std::string parameter;
    auto dispatchers = [&] {
        for (size_t a = 0; a < actors; ++a)
            for (int32_t id : ids)
                w.dispatchers[a]->Dispatch(id, parameter, info);
    };
    auto handLoop = [&] { FireChecked(w, actors, parameter, info); };
    const size_t triggers = actors * kTriggers;
    auto sums = [&](auto&& side) {
        for (size_t t = 0; t < triggers; ++t)
            w.triggers[t]->sum = 0.0;
        side();
        std::vector<double> out(triggers);
        for (size_t t = 0; t < triggers; ++t)
            out[t] = w.triggers[t]->sum;
        return out;
    };
    const std::vector<double> byDispatchers = sums(dispatchers);
    if (byDispatchers != sums(handLoop) || byDispatchers[triggers - 1] == 0.0)
    {
        state.SkipWithError("the dispatchers and the hand loop fire different triggers");
        return;
    }
    // The goal is at least half the hand loop's speed: at most twice its time.
    BenchPair(state, 2.0, [] {}, dispatchers, handLoop);
    benchmark::DoNotOptimize(w.triggers[0]->sum);
    BenchWorkSize(state, double(actors));
}
BENCHMARK(DispatchersOverHandLoop)
    ->Arg(kActors)
    ->Arg(kActors * 4)
    ->Arg(kMostActors)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace benchactortriggers

BENCHMARK_MAIN();
