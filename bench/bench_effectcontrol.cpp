// The framework's effect control against a hand loop, in one run: the per-frame update of 500
// looping effects that play (their clocks scaled by speed, the delay, duration and fade-out
// tests), against a minimal loop advancing the same clocks with the same comparisons (goal: at
// most 1.5x its time). The effects drive no components (the engine calls answer none). The
// same loop asking for the frame time per effect, as each effect's own update does, is the
// reference for what the update itself adds.
#include <benchmark/benchmark.h>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "framework/animation/EffectControl.h"
#include "platform/managed/Runtime.h"

namespace bencheffectcontrol
{
constexpr int kEffects = 500;

void NoComponents(QuarnEngine::Object*, int32_t, std::vector<managed::Ref<QuarnEngine::Object>>&) {}
float FrameTime() { return 1.0f / 60.0f; }
void Nothing(QuarnEngine::Object*) {}
void NothingFloat(QuarnEngine::Object*, float) {}
void NothingBool(QuarnEngine::Object*, bool) {}
bool No(QuarnEngine::Object*) { return false; }

const VelmoraRuntime::EffectControlCalls kCalls = {&NoComponents, &FrameTime,    &Nothing,      &Nothing,
                                                   &Nothing,      &NothingFloat, &NothingBool,  &NothingFloat,
                                                   &No,           &No,           &NothingFloat, &Nothing,
                                                   &Nothing};

std::vector<managed::Ref<VelmoraRuntime::EffectControl>>& Effects()
{
    static std::vector<managed::Ref<VelmoraRuntime::EffectControl>>* effects = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("BenchDomain");
        VelmoraRuntime::RegisterEffectControlClass();
        VelmoraRuntime::SetEffectControlCalls(&kCalls);
        auto* list = new std::vector<managed::Ref<VelmoraRuntime::EffectControl>>();
        for (int i = 0; i < kEffects; ++i)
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
    for (auto _ : state)
        for (auto& e : effects)
            e->Update();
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

void HandLoopClocks(benchmark::State& state)
{
    std::vector<HandEffect> effects(kEffects);
    for (int i = 0; i < kEffects; ++i)
        effects[size_t(i)].speed = 1.0f + float(i % 3) * 0.5f;
    for (auto _ : state)
        for (HandEffect& e : effects)
        {
            if (e.state == 0 || e.state == 3)
                continue;
            e.elapsed += FrameTime() * e.speed;
            if (e.state == 1 && e.elapsed >= e.delay)
                e.state = 2;
            if (!e.looping && e.state == 2 && e.elapsed >= e.duration)
                e.state = 4;
            if (e.state == 4 && e.elapsed >= e.duration + e.fadeOut)
                e.state = 0;
        }
    benchmark::DoNotOptimize(effects[0].elapsed);
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(HandLoopClocks)->Unit(benchmark::kMicrosecond);

// For reference: the same loop asking for the frame time per effect through the calls table, as
// each effect's update must (its own call from the behaviour update, not one per frame).
void HandLoopClocksAskingTheFrameTime(benchmark::State& state)
{
    Effects(); // the calls table in place
    std::vector<HandEffect> effects(kEffects);
    for (int i = 0; i < kEffects; ++i)
        effects[size_t(i)].speed = 1.0f + float(i % 3) * 0.5f;
    for (auto _ : state)
        for (HandEffect& e : effects)
        {
            if (e.state == 0 || e.state == 3)
                continue;
            e.elapsed += VelmoraRuntime::GetEffectControlCalls().deltaTime() * e.speed;
            if (e.state == 1 && e.elapsed >= e.delay)
                e.state = 2;
            if (!e.looping && e.state == 2 && e.elapsed >= e.duration)
                e.state = 4;
            if (e.state == 4 && e.elapsed >= e.duration + e.fadeOut)
                e.state = 0;
        }
    benchmark::DoNotOptimize(effects[0].elapsed);
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(HandLoopClocksAskingTheFrameTime)->Unit(benchmark::kMicrosecond);
} // namespace bencheffectcontrol

BENCHMARK_MAIN();
