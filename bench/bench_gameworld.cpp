// The game's containers and the tween kit against their baselines, in one run:
// - GrowableList: 10^6 ints added then popped, against a managed int array with its count and
//   capacity grown by hand (doubling), the same writes (goal: at least 0.8x its speed);
// - PooledArrayCache: Get/Return cycles of mixed lengths, against allocating each array anew
//   (goal: at least 3x);
// - 1,000 running tweens stepped per frame, against a hand loop doing the same interpolation and
//   setter calls (goal: at least 0.5x).
#include "bench/BenchPrograms.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "game/world/GrowableList.h"
#include "game/world/PooledArrayCache.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"

namespace benchgameworld
{
constexpr int kItems = 1000000;
constexpr int kTweens = 1000;

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("BenchDomain");
        return true;
    }();
    (void)started;
}

void GrowableListAddPop(benchmark::State& state)
{
    Start();
    for (auto _ : state)
    {
        VelmoraGame::GrowableList<int32_t> list;
        for (int i = 0; i < kItems; ++i)
            list.Add(i);
        int64_t sum = 0;
        while (list.Count() > 0)
            sum += list.Pop();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(GrowableListAddPop)->Unit(benchmark::kMillisecond);

// The baseline: a managed int array with its count and capacity beside it, grown by doubling
// where it fills up, written and emptied from the back by hand.
struct HandList
{
    managed::Ref<managed::Array> items;
    int32_t count = 0;
    int32_t capacity = 0;
};

void ManagedArrayManualDoubling(benchmark::State& state)
{
    Start();
    managed::Class* intClass = managed::ClassOf<int32_t>();
    for (auto _ : state)
    {
        HandList list;
        for (int i = 0; i < kItems; ++i)
        {
            if (list.count == list.capacity)
            {
                const int32_t grown = list.capacity == 0 ? 64 : list.capacity * 2;
                managed::Ref<managed::Array> bigger = managed::Array::New(intClass, uint64_t(grown));
                if (list.items)
                    std::memcpy(bigger->GetData(), list.items->GetData(), size_t(list.count) * sizeof(int32_t));
                list.items = bigger;
                list.capacity = grown;
            }
            list.items->Data<int32_t>()[list.count++] = i;
        }
        int64_t sum = 0;
        while (list.count > 0)
        {
            --list.count;
            sum += list.items->Data<int32_t>()[list.count];
            list.items->Data<int32_t>()[list.count] = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(ManagedArrayManualDoubling)->Unit(benchmark::kMillisecond);

const int32_t kLengths[] = {3, 17, 100, 250, 1000, 4000, 60, 9};

void PooledArrayGetReturn(benchmark::State& state)
{
    Start();
    VelmoraGame::PooledArrayCache<char16_t> cache;
    for (auto _ : state)
        for (int32_t n : kLengths)
        {
            managed::Ref<managed::Array> a = cache.Get(n);
            a->Data<char16_t>()[0] = u'x';
            cache.Return(std::move(a));
        }
    state.SetItemsProcessed(state.iterations() * int64_t(sizeof(kLengths) / sizeof(kLengths[0])));
}
BENCHMARK(PooledArrayGetReturn);

void ArrayAllocatedEachTime(benchmark::State& state)
{
    Start();
    managed::Class* charClass = managed::ClassOf<char16_t>();
    for (auto _ : state)
        for (int32_t n : kLengths)
        {
            managed::Ref<managed::Array> a = managed::Array::New(charClass, uint64_t(n));
            a->Data<char16_t>()[0] = u'x';
            benchmark::DoNotOptimize(a.Get());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(sizeof(kLengths) / sizeof(kLengths[0])));
}
BENCHMARK(ArrayAllocatedEachTime);

std::vector<float>& Values()
{
    static std::vector<float> values(kTweens, 0.0f);
    return values;
}

// One frame of 1,000 running tweens; each tween restarts when it ends so the count holds.
void TweensSteppedPerFrame(benchmark::State& state)
{
    Start();
    std::vector<float>& values = Values();
    DG::Tweening::DOTween::KillAll();
    std::function<void(int)> start = [&](int i) {
        values[size_t(i)] = 0.0f;
        DG::Tweening::DOTween::To([&values, i] { return values[size_t(i)]; },
                                  [&values, i](float v) { values[size_t(i)] = v; }, 1.0f, 1.0f)
            ->SetEase(DG::Tweening::Ease::InOutQuad);
    };
    for (int i = 0; i < kTweens; ++i)
        start(i);
    int frame = 0;
    for (auto _ : state)
    {
        DG::Tweening::DOTween::Tick(1.0f / 1024.0f, 1.0f / 1024.0f);
        if (++frame == 1000)
        {
            state.PauseTiming();
            DG::Tweening::DOTween::KillAll();
            for (int i = 0; i < kTweens; ++i)
                start(i);
            frame = 0;
            state.ResumeTiming();
        }
    }
    DG::Tweening::DOTween::KillAll();
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(TweensSteppedPerFrame);

// The same work by hand: elapsed time, the eased value and a setter call through a callable.
void HandInterpolationLoop(benchmark::State& state)
{
    Start();
    std::vector<float>& values = Values();
    struct Running
    {
        std::function<void(float)> set;
        float start, end, elapsed, duration;
    };
    std::vector<Running> running;
    for (int i = 0; i < kTweens; ++i)
        running.push_back({[&values, i](float v) { values[size_t(i)] = v; }, 0.0f, 1.0f, 0.0f, 1.0f});
    int frame = 0;
    for (auto _ : state)
    {
        for (Running& r : running)
        {
            r.elapsed += 1.0f / 1024.0f;
            const float t = r.elapsed >= r.duration ? 1.0f : r.elapsed / r.duration;
            r.set(r.start + (r.end - r.start) * DG::Tweening::EaseValue(DG::Tweening::Ease::InOutQuad, t));
        }
        if (++frame == 1000)
        {
            for (Running& r : running)
                r.elapsed = 0.0f;
            frame = 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(HandInterpolationLoop);
} // namespace benchgameworld

BENCHMARK_MAIN();
