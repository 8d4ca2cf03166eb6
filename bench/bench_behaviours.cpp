// Script behaviours: 10,000 behaviours with Update over 100 frames through the behaviour
// manager against calling each script's Update through its cached method in a plain loop;
// 10,000 coroutines yielding null stepped through the delayed-call manager against direct
// "InvokeMoveNext" calls (also 2,500 and 40,000); SendMessage to a game object with 8 script components. The
// comparisons time both sides in the same run and report the ratio. The growth rows make one
// public call (Instantiate, activation of a hierarchy, AddComponent, StartCoroutine, AddListener)
// 1,000, 4,000 and 16,000 times in a frame against a hand loop doing the same, and report the ratio
// and the cost of one.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <vector>
#include "BenchPair.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "engine/object/Object.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"

namespace benchbehaviours
{
class Ticker : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Ticker)
public:
    int64_t ticks = 0;
    void Update() { ++ticks; }
    void Ping() { ++ticks; }
};

// A behaviour whose class has a Start method: every removal of one used to cancel its start.
class Starter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Starter)
public:
    static inline int64_t starts = 0;
    void Start() { ++starts; }
    void Update() {}
};

// A coroutine yielding null for ever, counting its steps into `steps` (the coroutine pair's check
// that both sides step every coroutine alike).
managed::Enumerator CountingForever(int64_t* steps)
{
    for (;;)
    {
        ++*steps;
        co_yield nullptr;
    }
}

double gNow = 0;
double Clock()
{
    return gNow;
}

void RegisterBench(managed::Image& image)
{
    managed::ClassBuilder<Ticker>(image, "Bench", "Ticker")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Update", &Ticker::Update)
        .Method("Ping", &Ticker::Ping);
    managed::ClassBuilder<Starter>(image, "Bench", "Starter")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Start", &Starter::Start)
        .Method("Update", &Starter::Update);
}

TimeManager* gTime = nullptr;
DelayedCallManager* gDelayed = nullptr;

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        // The allocators as the client sets them up (objects on the game object heap, not the
        // memory manager's fallback heap).
        GetMemoryManager().InitializeMainThread();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterCoroutine();
        QuarnEngine::RegisterSetupCoroutine();
        managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterBench);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        BuildCoreScriptingClasses();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
        manager->PostLoad(0);
        CreateManagedScriptForClass(Ticker::StaticClass());
        CreateManagedScriptForClass(Starter::StaticClass());
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        gTime = QUARN_NEW(TimeManager, kMemManager)(kMemManager, &Clock);
        gTime->Reset();
        gTime->ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, gTime);
        gDelayed = QUARN_NEW(DelayedCallManager, kMemManager)(kMemManager);
        gDelayed->SetTimeManager(gTime);
        SetManagerPtr(kDelayedCallManagerSlot, gDelayed);
        return true;
    }();
    (void)started;
}

void NextFrame()
{
    gNow += 0.016;
    gTime->Update();
}

// One active game object per behaviour, so each Update runs the full per-behaviour path.
struct Population
{
    explicit Population(int count, int scriptsPerObject = 1, managed::Class* klass = Ticker::StaticClass())
    {
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("bench", "Transform", nullptr);
            for (int s = 0; s < scriptsPerObject; ++s)
            {
                ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
                    Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
                go->AddComponentInternal(b);
                b->SetClass(klass, nullptr);
                behaviours.push_back(b);
            }
            objects.push_back(go);
        }
        // Past Start: it runs before the first update call.
        GetBehaviourManager().Update();
        gDelayed->ClearAll();
        ScriptingGarbageCollect();
    }
    ~Population()
    {
        for (GameObject* go : objects)
            if (go != nullptr)
                DestroyObjectImmediate(go);
        gDelayed->ClearAll();
        ScriptingGarbageCollect();
    }
    std::vector<GameObject*> objects;
    std::vector<ManagedBehaviour*> behaviours;
};

double TimeManagerFrames(int frames)
{
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        GetBehaviourManager().Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeDirectFrames(const std::vector<ManagedBehaviour*>& behaviours, ScriptingMethodPtr update, int frames)
{
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        for (ManagedBehaviour* b : behaviours)
        {
            // The cheapest call through the cached method: its invoker, the exception checked.
            managed::Ref<managed::Exception> e;
            update->Invoke(b->GetInstance(), nullptr, e);
            if (e)
                LogManagedException(e.Get(), b->GetInstanceID(), nullptr);
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same loop through the engine's general invocation (argument block, then the invoker).
double TimeInvocationFrames(const std::vector<ManagedBehaviour*>& behaviours, ScriptingMethodPtr update, int frames)
{
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        for (ManagedBehaviour* b : behaviours)
        {
            ScriptingInvocation call(b->GetInstance(), update);
            call.objectInstanceIDContextForException = b->GetInstanceID();
            ScriptingExceptionPtr e = nullptr;
            call.Invoke(&e, false);
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// At 2,500, 10,000 and 40,000 behaviours, a million calls a side each round (at least 25 frames).
void BM_UpdateThroughManagerVsDirect(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    const int frames = std::max(25, 1000000 / count);
    Population population(count);
    ScriptingMethodPtr update = population.behaviours[0]->GetMethod(kScriptMethodUpdate);
    double manager = 0, direct = 0, invocation = 0;
    // Every side must call each behaviour's Update once a frame: the scripts count their calls.
    auto ticks = [&] {
        int64_t sum = 0;
        for (ManagedBehaviour* b : population.behaviours)
            sum += static_cast<Ticker*>(static_cast<managed::Object*>(b->GetInstance()))->ticks;
        return sum;
    };
    int64_t managerTicks = 0, directTicks = 0, invocationTicks = 0;
    auto counted = [&](int64_t& into, auto&& side) {
        const int64_t before = ticks();
        const double seconds = side();
        into += ticks() - before;
        return seconds;
    };
    // The manager and the direct loop take turns at going first (the caches as the other left
    // them), the general invocation after both.
    bool managerFirst = true;
    for (auto _ : state)
    {
        if (managerFirst)
            manager += counted(managerTicks, [&] { return TimeManagerFrames(frames); });
        direct += counted(directTicks, [&] { return TimeDirectFrames(population.behaviours, update, frames); });
        if (!managerFirst)
            manager += counted(managerTicks, [&] { return TimeManagerFrames(frames); });
        managerFirst = !managerFirst;
        invocation +=
            counted(invocationTicks, [&] { return TimeInvocationFrames(population.behaviours, update, frames); });
    }
    const int64_t expected = int64_t(state.iterations()) * frames * count;
    if (managerTicks != expected || directTicks != expected || invocationTicks != expected)
    {
        state.SkipWithError("the manager and the loops called the behaviours' Update a different number of times");
        return;
    }
    const double calls = double(state.iterations()) * frames * count;
    state.counters["manager_ns_per_call"] = manager * 1e9 / calls;
    state.counters["direct_ns_per_call"] = direct * 1e9 / calls;
    state.counters["invocation_ns_per_call"] = invocation * 1e9 / calls;
    BenchRatio(state, "ratio", manager / direct, 1.5);
    state.counters["ratio_vs_invocation"] = manager / invocation;
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_UpdateThroughManagerVsDirect)
    ->Arg(10000)
    ->Arg(2500)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The argument is the coroutines on each side (2,500, 10,000, 40,000), 200,000 steps a side each
// round; the side that goes first swaps every round. Both sides' coroutines count their steps:
// each side must have stepped every coroutine once a frame.
void BM_CoroutineStepsVsDirectMoveNext(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    const int steps = std::max(5, 200000 / count);
    Population population(1);
    ManagedBehaviour* owner = population.behaviours[0];
    int64_t managerSteps = 0, directSteps = 0;
    for (int i = 0; i < count; ++i)
    {
        managed::Enumerator e = CountingForever(&managerSteps);
        owner->StartCoroutineManaged(e.Get());
    }
    std::vector<managed::Enumerator> direct;
    for (int i = 0; i < count; ++i)
        direct.push_back(CountingForever(&directSteps));
    ScriptingMethodPtr moveNext = GetCoreScriptingClasses().SetupCoroutine_InvokeMoveNext;
    const int64_t managerBefore = managerSteps, directBefore = directSteps;
    auto viaManager = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < steps; ++s)
        {
            NextFrame();
            gDelayed->Update(kRunDynamicFrameRate);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto viaDirect = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < steps; ++s)
            for (managed::Enumerator& e : direct)
            {
                uint8_t more = 0;
                ScriptingInvocation call(moveNext);
                call.AddObject(e.Get());
                call.AddIntPtr(reinterpret_cast<intptr_t>(&more));
                ScriptingExceptionPtr ex = nullptr;
                call.Invoke(&ex, false);
            }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double managerSeconds = 0, directSeconds = 0;
    BenchAlternating(state, viaManager, viaDirect, managerSeconds, directSeconds);
    owner->StopAllCoroutines();
    const int64_t expected = int64_t(state.iterations()) * steps * count;
    if (managerSteps - managerBefore != expected || directSteps - directBefore != expected)
    {
        state.SkipWithError("the manager and the direct calls stepped the coroutines differently");
        return;
    }
    const double calls = double(expected);
    state.counters["coroutine_ns_per_step"] = managerSeconds * 1e9 / calls;
    state.counters["direct_ns_per_step"] = directSeconds * 1e9 / calls;
    BenchRatio(state, "ratio", managerSeconds / directSeconds, 2.0);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_CoroutineStepsVsDirectMoveNext)
    ->Arg(10000)
    ->Arg(2500)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The objects still in the instance-id map (0 once a side has destroyed them all).
int CountAlive(const std::vector<int32_t>& ids)
{
    int alive = 0;
    for (int32_t id : ids)
        alive += FindObjectInInstanceIDMap(id) != nullptr ? 1 : 0;
    return alive;
}

// A level clear: every object destroyed in one frame through Object.Destroy (each behaviour
// disabled at once, the object destroyed by the frame's delayed calls) against a hand loop that
// destroys each object at once. Each turn destroys its own population of `count` objects, built
// (and past Start) untimed; both must leave none of their objects and no delayed call behind.
void DestroyInOneFrame(benchmark::State& state, managed::Class* klass, double target)
{
    Start();
    const int count = int(state.range(0));
    bool ok = true;
    auto turn = [&](bool engine) {
        const int64_t startsBefore = Starter::starts;
        Population population(count, 1, klass);
        ok = ok && Starter::starts - startsBefore == (klass == Starter::StaticClass() ? count : 0);
        // The script's references: every game object has its wrapper on both sides (each
        // side's destruction then also lets its wrapper go).
        std::vector<int32_t> ids;
        std::vector<ScriptingObjectPtr> wrappers;
        for (GameObject* go : population.objects)
        {
            ids.push_back(go->GetInstanceID());
            wrappers.push_back(GetScriptingWrapperForObject(go));
        }
        const size_t callsBefore = gDelayed->GetCallCount();
        const auto start = std::chrono::steady_clock::now();
        if (engine)
        {
            // Object.Destroy is refused outside play mode (set only here: in play mode a
            // behaviour added before its class is given warns of a missing script).
            const bool playing = IsPlayMode();
            SetPlayMode(true);
            for (ScriptingObjectPtr wrapper : wrappers)
                DestroyWrappedObjectFromScripting(wrapper, 0.0f);
            NextFrame();
            gDelayed->Update(kRunDynamicFrameRate);
            SetPlayMode(playing);
        }
        else
            for (GameObject* go : population.objects)
                DestroyObjectImmediate(go);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ok = ok && CountAlive(ids) == 0 && gDelayed->GetCallCount() == callsBefore;
        for (ScriptingObjectPtr wrapper : wrappers)
            ok = ok && ScriptingObjectGetCachedPtr(wrapper) == nullptr;
        population.objects.assign(population.objects.size(), nullptr);
        return seconds;
    };
    double engineSeconds = 0, handSeconds = 0;
    BenchAlternating(state, [&] { return turn(true); }, [&] { return turn(false); }, engineSeconds, handSeconds);
    if (!ok)
    {
        state.SkipWithError("a side left objects or delayed calls behind");
        return;
    }
    const double objects = double(state.iterations()) * count;
    state.counters["destroy_ns_per_object"] = engineSeconds * 1e9 / objects;
    state.counters["hand_ns_per_object"] = handSeconds * 1e9 / objects;
    BenchRatio(state, "ratio", engineSeconds / handSeconds, target);
    BenchWorkSize(state, double(count));
}

void BM_DestroyInOneFrameWithStartVsHandLoop(benchmark::State& state)
{
    DestroyInOneFrame(state, Starter::StaticClass(), 2.0);
}
BENCHMARK(BM_DestroyInOneFrameWithStartVsHandLoop)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_DestroyInOneFrameVsHandLoop(benchmark::State& state)
{
    DestroyInOneFrame(state, Ticker::StaticClass(), 2.0);
}
BENCHMARK(BM_DestroyInOneFrameVsHandLoop)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// A wave clear: `count` objects deactivated in one frame, each behaviour running a coroutine
// (yielding null) that ends with it, against a hand loop deactivating objects whose behaviours
// run none and dropping each object's enumerator (a careful programmer's own coroutine list).
// Both populations step their coroutines once before, and must not step any after.
void BM_DeactivateWithCoroutinesVsHandLoop(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    bool ok = true;
    auto turn = [&](bool engine) {
        Population population(count);
        int64_t steps = 0;
        std::vector<managed::Enumerator> own;
        for (GameObject* go : population.objects)
            go->Activate();
        for (ManagedBehaviour* b : population.behaviours)
        {
            managed::Enumerator e = CountingForever(&steps);
            if (engine)
                b->StartCoroutineManaged(e.Get());
            else
            {
                e->MoveNext();
                own.push_back(std::move(e));
            }
        }
        const size_t callsBefore = gDelayed->GetCallCount();
        const auto start = std::chrono::steady_clock::now();
        if (engine)
            for (GameObject* go : population.objects)
                go->Deactivate();
        else
        {
            for (GameObject* go : population.objects)
                go->Deactivate();
            own.clear();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int64_t stepsAfter = steps;
        NextFrame();
        gDelayed->Update(kRunDynamicFrameRate);
        ok = ok && steps == count && stepsAfter == count &&
             (engine ? callsBefore == size_t(count) && gDelayed->GetCallCount() == 0 : callsBefore == 0);
        for (ManagedBehaviour* b : population.behaviours)
            ok = ok && b->GetCoroutineList().next == &b->GetCoroutineList();
        return seconds;
    };
    double engineSeconds = 0, handSeconds = 0;
    BenchAlternating(state, [&] { return turn(true); }, [&] { return turn(false); }, engineSeconds, handSeconds);
    if (!ok)
    {
        state.SkipWithError("the sides stepped or ended the coroutines differently");
        return;
    }
    const double objects = double(state.iterations()) * count;
    state.counters["deactivate_ns_per_object"] = engineSeconds * 1e9 / objects;
    state.counters["hand_ns_per_object"] = handSeconds * 1e9 / objects;
    BenchRatio(state, "ratio", engineSeconds / handSeconds, 2.0);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_DeactivateWithCoroutinesVsHandLoop)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// How a public call's cost grows with the calls a frame makes: each row below makes `count` of
// one call in one timed frame (1,000, 4,000 and 16,000: a game's wave, four and sixteen of
// them), every turn on objects built untimed, against the hand loop a careful programmer would
// write for the same result, the two sides alternating ("ratio", engine over hand). The pair is
// linear where its ratio stays within 25 % from 1x to 16x; each row checks that both sides did
// the same work. The cost of one call is reported too ("ns_per_item", the hand's "hand_ns_per_item").
// A target of 0 is none: a coroutine or an event listener does far more than a hand-kept list of
// enumerators or delegates (a coroutine object and its delayed call, the event's call list), and
// those pairs are there for their growth.
// `rounds` is the turns each side took an iteration (a pair whose turn is too short to time alone
// takes several).
void ReportGrowthPair(benchmark::State& state, double engineSeconds, double handSeconds, int count, bool ok,
                      const char* what, double target, int rounds = 1)
{
    if (!ok)
    {
        state.SkipWithError(what);
        return;
    }
    const double calls = double(state.iterations()) * count * rounds;
    state.counters["ns_per_item"] = engineSeconds * 1e9 / calls;
    state.counters["hand_ns_per_item"] = handSeconds * 1e9 / calls;
    if (target > 0)
        BenchRatio(state, "ratio", engineSeconds / handSeconds, target);
    else
        state.counters["ratio"] = engineSeconds / handSeconds;
    BenchWorkSize(state, double(count));
}

// Both sides alternating, after one untimed turn of each (the first turn of a program's first
// row pays for pages and pools the others find made).
template <class Turn>
void GrowthTurns(benchmark::State& state, Turn&& turn, double& engineSeconds, double& handSeconds)
{
    turn(true);
    turn(false);
    BenchAlternating(state, [&] { return turn(true); }, [&] { return turn(false); }, engineSeconds, handSeconds);
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The script behaviour of `go` (its second component), or null.
ManagedBehaviour* ScriptOf(GameObject* go)
{
    return go != nullptr && go->GetComponentCount() == 2 ? dynamic_cast<ManagedBehaviour*>(go->GetComponentPtrAtIndex(1))
                                                         : nullptr;
}

// StartCoroutine: `count` coroutines started in one frame; the argument after the count says
// whose: 0 one script each (a wave's enemies), 1 all on one script (a director's). The hand loop
// steps each enumerator to its first yield and keeps it in its own list (then drops them all).
// These run before the rows making thousands of objects: after one of those the 1,000 case's
// fresh enumerators lie scattered in the heap they left, both sides 1.5-3x slower a call.
// Each side starts 16,000 coroutines an iteration at every size (16 turns of 1,000, 4 of 4,000,
// one of 16,000), over 20 iterations: the hand loop's turn of 1,000 takes about 3 us, and with
// ten such turns a side one timer interrupt or a neighbour's burst on the shared cache moved the
// ratio by a third (20.5-33.2 at 1,000, 29.1-54.5 at 16,000 in one table).
void BM_GrowthStartCoroutine(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    const bool oneOwner = state.range(1) != 0;
    const int rounds = std::max(1, 16000 / count);
    Population population(oneOwner ? 1 : count);
    bool ok = true;
    auto oneTurn = [&](bool engine) {
        int64_t steps = 0;
        std::vector<managed::Enumerator> routines;
        for (int i = 0; i < count; ++i)
            routines.push_back(CountingForever(&steps));
        std::vector<managed::Enumerator> own;
        own.reserve(size_t(count));
        const size_t callsBefore = gDelayed->GetCallCount();
        const auto start = std::chrono::steady_clock::now();
        if (engine)
            for (int i = 0; i < count; ++i)
                population.behaviours[oneOwner ? 0 : size_t(i)]->StartCoroutineManaged(routines[size_t(i)].Get());
        else
            for (managed::Enumerator& e : routines)
            {
                e->MoveNext();
                own.push_back(std::move(e));
            }
        const double s = Since(start);
        // Each ran to its first yield and waits for the next frame (the engine's in the delayed calls).
        ok = ok && steps == count && gDelayed->GetCallCount() == callsBefore + (engine ? size_t(count) : 0) &&
             own.size() == (engine ? 0 : size_t(count));
        for (ManagedBehaviour* b : population.behaviours)
            b->StopAllCoroutines();
        own.clear();
        ok = ok && gDelayed->GetCallCount() == callsBefore;
        return s;
    };
    auto turn = [&](bool engine) {
        double s = 0;
        for (int r = 0; r < rounds; ++r)
            s += oneTurn(engine);
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    GrowthTurns(state, turn, engineSeconds, handSeconds);
    ReportGrowthPair(state, engineSeconds, handSeconds, count, ok, "the coroutines did not start or stop as asked",
                     0.0, rounds);
}
BENCHMARK(BM_GrowthStartCoroutine)
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({16000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({16000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A copy as made by hand: a new root with a Transform at `position` and the script added to it
// (its Awake and OnEnable paths), as a careful programmer builds a spawned object.
GameObject* HandMadeCopy(const Vector3f& position)
{
    GameObject* go = CreateGameObjectWithComponents("bench", "Transform", nullptr);
    go->QueryTransform()->SetPosition(position);
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(b);
    b->SetClass(Ticker::StaticClass(), nullptr);
    return go;
}

// A copy (either side's) is right when it is active, holds its Transform and the script, the
// script enabled in the behaviour manager, at its place.
bool CopyIsRight(GameObject* go, float x)
{
    ManagedBehaviour* b = ScriptOf(go);
    return b != nullptr && go->IsActive() && b->IsAddedToManager() && b->GetClass() == Ticker::StaticClass() &&
           go->QueryTransform()->GetPosition().x == x;
}

// Instantiate: `count` copies of an object with a Transform and a script (its Awake and
// OnEnable paths), each a new root, against making each copy by hand.
void BM_GrowthInstantiate(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    Population source(1);
    bool ok = true;
    auto turn = [&](bool engine) {
        std::vector<GameObject*> copies;
        copies.reserve(size_t(count));
        const auto start = std::chrono::steady_clock::now();
        if (engine)
            for (int i = 0; i < count; ++i)
                copies.push_back(dynamic_cast<GameObject*>(
                    InstantiateObject(*source.objects[0], Vector3f(float(i), 0, 0), Quaternionf::identity())));
        else
            for (int i = 0; i < count; ++i)
                copies.push_back(HandMadeCopy(Vector3f(float(i), 0, 0)));
        const double s = Since(start);
        for (int i = 0; i < count; ++i)
        {
            ok = ok && CopyIsRight(copies[size_t(i)], float(i));
            if (copies[size_t(i)] != nullptr)
                DestroyObjectImmediate(copies[size_t(i)]);
        }
        gDelayed->ClearAll();
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    GrowthTurns(state, turn, engineSeconds, handSeconds);
    ReportGrowthPair(state, engineSeconds, handSeconds, count, ok,
                     "a copy is missing, inactive, misplaced or without its script enabled", 2.0);
}
BENCHMARK(BM_GrowthInstantiate)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Activate a hierarchy: a root whose `count` children each carry a script, made inactive
// untimed, then activated (every script's OnEnable and its entry in the behaviour manager),
// against activating `count` objects of the same make that are roots of their own one by one.
void BM_GrowthActivateHierarchy(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    Population root(1);
    Population children(count);
    Population roots(count);
    for (GameObject* go : children.objects)
        go->QueryTransform()->SetParent(root.objects[0]->QueryTransform());
    bool ok = true;
    auto turn = [&](bool engine) {
        if (engine)
            root.objects[0]->Deactivate();
        else
            for (GameObject* go : roots.objects)
                go->Deactivate();
        const auto start = std::chrono::steady_clock::now();
        if (engine)
            root.objects[0]->Activate();
        else
            for (GameObject* go : roots.objects)
                go->Activate();
        const double s = Since(start);
        for (ManagedBehaviour* b : engine ? children.behaviours : roots.behaviours)
            ok = ok && b->IsAddedToManager();
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    GrowthTurns(state, turn, engineSeconds, handSeconds);
    ReportGrowthPair(state, engineSeconds, handSeconds, count, ok, "a script was not enabled", 2.0);
}
BENCHMARK(BM_GrowthActivateHierarchy)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(10);

// AddComponent with a script class, once on each of `count` objects, against adding the script
// natively (produced, attached, its class set).
void BM_GrowthAddComponent(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    managed::Ref<managed::Object> type(Ticker::StaticClass()->GetTypeObject());
    bool ok = true;
    auto turn = [&](bool engine) {
        std::vector<GameObject*> objects;
        for (int i = 0; i < count; ++i)
            objects.push_back(CreateGameObjectWithComponents("bench", "Transform", nullptr));
        const auto start = std::chrono::steady_clock::now();
        if (engine)
            for (GameObject* go : objects)
                ok = AddComponentFromScripting(*go, type.Get()) != nullptr && ok;
        else
            for (GameObject* go : objects)
            {
                ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
                    Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
                go->AddComponentInternal(b);
                b->SetClass(Ticker::StaticClass(), nullptr);
            }
        const double s = Since(start);
        for (GameObject* go : objects)
        {
            ManagedBehaviour* b = ScriptOf(go);
            ok = ok && b != nullptr && b->IsAddedToManager() && b->GetClass() == Ticker::StaticClass();
            DestroyObjectImmediate(go);
        }
        gDelayed->ClearAll();
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    GrowthTurns(state, turn, engineSeconds, handSeconds);
    ReportGrowthPair(state, engineSeconds, handSeconds, count, ok, "a script was not added or not enabled", 2.0);
}
BENCHMARK(BM_GrowthAddComponent)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(10);

// AddListener: `count` listeners added to one event, then the event invoked once (each listener
// called once, in order of adding), against a list of the delegates kept by hand and each called.
void BM_GrowthAddListener(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    Population population(1);
    Ticker* target = static_cast<Ticker*>(static_cast<managed::Object*>(population.behaviours[0]->GetInstance()));
    managed::Method* ping = managed::FindMethod(Ticker::StaticClass(), "Ping", 0);
    bool ok = true;
    auto turn = [&](bool engine) {
        managed::Ref<QuarnEngine::QuarnEvent> event = managed::New<QuarnEngine::QuarnEvent>();
        std::vector<managed::Ref<managed::Delegate>> actions;
        for (int i = 0; i < count; ++i)
            actions.push_back(QuarnEngine::MakeEventAction(managed::Ref<managed::Object>(target), ping));
        std::vector<managed::Ref<managed::Delegate>> own;
        const int64_t before = target->ticks;
        const auto start = std::chrono::steady_clock::now();
        if (engine)
        {
            for (const managed::Ref<managed::Delegate>& action : actions)
                event->AddListener(action);
            event->Invoke();
        }
        else
        {
            for (const managed::Ref<managed::Delegate>& action : actions)
                own.push_back(action);
            for (const managed::Ref<managed::Delegate>& action : own)
            {
                managed::Ref<managed::Exception> e;
                action->Invoke(nullptr, e);
                ok = ok && !e;
            }
        }
        const double s = Since(start);
        ok = ok && target->ticks - before == count;
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    GrowthTurns(state, turn, engineSeconds, handSeconds);
    ReportGrowthPair(state, engineSeconds, handSeconds, count, ok, "the event did not call every listener once", 0.0);
}
BENCHMARK(BM_GrowthAddListener)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SendMessageToEightScripts(benchmark::State& state)
{
    Start();
    Population population(1, 8);
    GameObject& go = *population.objects[0];
    go.Activate();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(go, "Ping", nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageToEightScripts);
} // namespace benchbehaviours

BENCHMARK_MAIN();
