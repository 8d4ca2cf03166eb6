// The framework's effect control against a hand loop, in one run: the per-frame update of 500
// looping effects (the pair also 2,000 and 8,000) that play (their clocks scaled by speed, the delay, duration and fade-out
// tests), against a minimal loop advancing the same clocks with the same comparisons (goal: at
// most 1.5x its time). The effects drive no components (the component calls answer none); their
// frame time is the engine's: a time manager in its slot, stepped once per frame (that step is
// counted on the effects' side) by a clock that moves 1/60 s per frame. The same hand loop
// reading that frame time per effect, as each effect's own update does, is the reference for
// what the update itself adds, and the same over records each in an allocation of 192 bytes (the
// component's size before its play-time parts moved out) for what such a layout costs; the hand
// loop making a call per effect for the frame time shows what the former call through the table
// cost.
#include "bench/BenchPrograms.h"
#include <cmath>
#include "BenchPair.h"
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/player/input/TimeManager.h"
#include "framework/animation/EffectControl.h"
#include "platform/managed/Runtime.h"

namespace bencheffectcontrol
{
constexpr int kEffects = 500;
// The pair also runs at 4x and 16x; the first kEffects are the other cases' effects.
constexpr int kMostEffects = kEffects * 16;

void NoComponents(QuarnEngine::Object*, int32_t, std::vector<managed::Ref<QuarnEngine::Object>>&) {}
float FrameTime() { return 1.0f / 60.0f; }
void Nothing(QuarnEngine::Object*) {}
void NothingFloat(QuarnEngine::Object*, float) {}
void NothingBool(QuarnEngine::Object*, bool) {}
bool No(QuarnEngine::Object*) { return false; }

// No frame-time entry: the effects read the time manager's, as with the engine's table.
const VelmoraRuntime::EffectControlCalls kCalls = {&NoComponents, nullptr,       &Nothing,      &Nothing,
                                                   &Nothing,      &NothingFloat, &NothingBool,  &NothingFloat,
                                                   &No,           &No,           &NothingFloat, &Nothing,
                                                   &Nothing};

double g_Clock = 0.0;
double FrameClock() { return g_Clock; }

// The project's time manager, its frames 1/60 s apart (the reset's hold frame already stepped).
TimeManager& Time()
{
    static TimeManager* time = [] {
        auto* t = new TimeManager(kMemDefault, &FrameClock);
        t->Reset();
        t->ResetTime(true);
        t->Update();
        SetManagerPtr(kTimeManagerSlot, t);
        return t;
    }();
    return *time;
}
void StepFrame(TimeManager& time)
{
    g_Clock += 1.0 / 60.0;
    time.Update();
}

std::vector<managed::Ref<VelmoraRuntime::EffectControl>>& Effects()
{
    static std::vector<managed::Ref<VelmoraRuntime::EffectControl>>* effects = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("BenchDomain");
        VelmoraRuntime::RegisterEffectControlClass();
        VelmoraRuntime::SetEffectControlCalls(&kCalls);
        auto* list = new std::vector<managed::Ref<VelmoraRuntime::EffectControl>>();
        for (int i = 0; i < kMostEffects; ++i)
        {
            managed::Ref<VelmoraRuntime::EffectControl> e = managed::New<VelmoraRuntime::EffectControl>();
            e->looping = true;
            e->delay = 0.1f;
            e->Awake();
            e->SetSpeed(1.0f + float(i % 3) * 0.5f);
            e->Reset();
            e->Play();
            list->push_back(e);
        }
        return list;
    }();
    return *effects;
}

void EffectControlUpdate(benchmark::State& state)
{
    auto& effects = Effects();
    TimeManager& time = Time();
    for (auto _ : state)
    {
        StepFrame(time);
        for (int i = 0; i < kEffects; ++i)
            effects[size_t(i)]->Update();
    }
    benchmark::DoNotOptimize(effects[0]->Elapsed());
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(EffectControlUpdate)->Unit(benchmark::kMicrosecond);

// The baseline: the same clocks, states and comparisons in plain records.
struct HandEffect
{
    int32_t state = 1;
    float elapsed = 0.0f, speed = 1.0f, delay = 0.1f, duration = 5.0f, fadeOut = 1.0f;
    bool looping = true;
};

std::vector<HandEffect> HandEffects(int count = kEffects)
{
    std::vector<HandEffect> effects(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        effects[size_t(i)].speed = 1.0f + float(i % 3) * 0.5f;
    return effects;
}

// A record inside an allocation of the component's former size (192 bytes), at its fields'
// former offset.
struct HandEffectObject
{
    char head[24];
    HandEffect record;
    char tail[192 - 24 - sizeof(HandEffect)];
};
inline HandEffect& Record(HandEffect& e) { return e; }
inline HandEffect& Record(HandEffectObject* o) { return o->record; }

// One frame of the hand loop; each effect gets its frame time from frameTime (inlined).
template <typename Effects, typename FrameTimeOf> inline void HandFrame(Effects& effects, FrameTimeOf frameTime)
{
    for (auto& item : effects)
    {
        HandEffect& e = Record(item);
        if (e.state == 0 || e.state == 3)
            continue;
        e.elapsed += frameTime() * e.speed;
        if (e.state == 1 && e.elapsed >= e.delay)
            e.state = 2;
        if (!e.looping && e.state == 2 && e.elapsed >= e.duration)
            e.state = 4;
        if (e.state == 4 && e.elapsed >= e.duration + e.fadeOut)
            e.state = 0;
    }
}

void HandLoopClocks(benchmark::State& state)
{
    std::vector<HandEffect> effects = HandEffects();
    for (auto _ : state)
        HandFrame(effects, [] { return FrameTime(); });
    benchmark::DoNotOptimize(effects[0].elapsed);
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(HandLoopClocks)->Unit(benchmark::kMicrosecond);

// For reference: the same loop reading the time manager's frame step per effect, as each
// effect's update does (its own read from the behaviour update, not one per frame).
void HandLoopClocksReadingTheFrameTime(benchmark::State& state)
{
    TimeManager& time = Time();
    std::vector<HandEffect> effects = HandEffects();
    for (auto _ : state)
    {
        StepFrame(time);
        HandFrame(effects, [] { return GetActiveDeltaTime(); });
    }
    benchmark::DoNotOptimize(effects[0].elapsed);
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(HandLoopClocksReadingTheFrameTime)->Unit(benchmark::kMicrosecond);

// For reference: the loop reading the frame time as above over records that each sit in an
// allocation of their own the size of the component (what the effects' layout alone costs), at
// the pair's smallest and largest size (the argument).
void HandLoopClocksOverSeparateObjects(benchmark::State& state)
{
    TimeManager& time = Time();
    const int count = int(state.range(0));
    std::vector<HandEffectObject*> effects;
    for (const HandEffect& e : HandEffects(count))
    {
        effects.push_back(new HandEffectObject());
        effects.back()->record = e;
    }
    for (auto _ : state)
    {
        StepFrame(time);
        HandFrame(effects, [] { return GetActiveDeltaTime(); });
    }
    benchmark::DoNotOptimize(effects[0]->record.elapsed);
    state.SetItemsProcessed(state.iterations() * count);
    for (HandEffectObject* o : effects)
        delete o;
}
BENCHMARK(HandLoopClocksOverSeparateObjects)->Arg(kEffects)->Arg(kMostEffects)->Unit(benchmark::kMicrosecond);

// For reference: the same loop making a call per effect for the frame time, as the update did
// before it read the time manager in place.
float (*volatile g_FrameTimeCall)() = &FrameTime;
void HandLoopClocksCallingForTheFrameTime(benchmark::State& state)
{
    std::vector<HandEffect> effects = HandEffects();
    for (auto _ : state)
        HandFrame(effects, [] { return g_FrameTimeCall(); });
    benchmark::DoNotOptimize(effects[0].elapsed);
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(HandLoopClocksCallingForTheFrameTime)->Unit(benchmark::kMicrosecond);

// The effects' update and the hand loop reading the frame time alternating in one run (each
// steps its own frame): "ratio" is the update's time over the hand loop's. Its target is the
// goal of 1.5x, stated against the minimal loop; this one also reads the frame time per effect,
// as each effect does. The argument is the effects updated (the first of the list), checked
// first to keep the hand loop's clocks and states.
void EffectControlOverHandLoop(benchmark::State& state)
{
    auto& effects = Effects();
    TimeManager& time = Time();
    const int count = int(state.range(0));
    std::vector<HandEffect> hand = HandEffects(count);
    // A time manager made just now (this case run alone) gives its first step another length:
    // it goes to neither side.
    StepFrame(time);
    // Both sides advance the same clocks through the same states: from a fresh play, 30 frames
    // each (past the delay), every effect's time and state compared.
    for (int i = 0; i < count; ++i)
    {
        effects[size_t(i)]->Reset();
        effects[size_t(i)]->Play();
    }
    for (int f = 0; f < 30; ++f)
    {
        StepFrame(time);
        for (int i = 0; i < count; ++i)
            effects[size_t(i)]->Update();
        StepFrame(time);
        HandFrame(hand, [] { return GetActiveDeltaTime(); });
    }
    for (int i = 0; i < count; ++i)
    {
        const VelmoraRuntime::EffectControl& e = *effects[size_t(i)];
        const HandEffect& h = hand[size_t(i)];
        if (int32_t(e.State()) != h.state || !(std::fabs(e.Elapsed() - h.elapsed) <= 1e-4f * (1.0f + h.elapsed)) ||
            h.state != 2)
        {
            state.SkipWithError("the effects and the hand loop advance different clocks");
            return;
        }
    }
    BenchPair(
        state, 1.5, [] {},
        [&] {
            StepFrame(time);
            for (int i = 0; i < count; ++i)
                effects[size_t(i)]->Update();
        },
        [&] {
            StepFrame(time);
            HandFrame(hand, [] { return GetActiveDeltaTime(); });
        });
    benchmark::DoNotOptimize(effects[0]->Elapsed());
    benchmark::DoNotOptimize(hand[0].elapsed);
    BenchWorkSize(state, double(count));
}
BENCHMARK(EffectControlOverHandLoop)
    ->Arg(kEffects)
    ->Arg(kEffects * 4)
    ->Arg(kMostEffects)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bencheffectcontrol

BENCHMARK_MAIN();
