// The engine and its baseline timed in one benchmark, alternating: each iteration runs both, the
// side that goes first swapped every iteration, so a change of clock speed or machine load
// during the run weighs on both sides alike (run back to back as two benchmarks, a pair of
// microsecond cases swings by up to 2x between runs). Each side is timed by the wall clock
// (work on other threads counts); the untimed `prepare` runs before every side's turn. The
// iteration's manual time is both sides' sum (register with UseManualTime()); the counters give
// each side's mean time per iteration and their ratio, engine over baseline.
//
// A pair carries its target, the largest ratio it may have: `BenchPair(state, 1.5, ...)` and
// `BenchRatio(state, "ratio", value, 1.5)` report it as the counter "<ratio name>_target" beside
// the ratio, so that scripts/bench-pairs prints met or not from the program's own output and a
// regression shows as a row that was met and is not. A ratio that must stay above a value (a
// speed-up) carries "<ratio name>_target_min" instead (`BenchRatioAtLeast`).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// A ratio counter (engine over baseline) and its target side by side.
inline void BenchRatio(benchmark::State& state, const std::string& name, double ratio, double target)
{
    state.counters[name] = ratio;
    state.counters[name + "_target"] = target;
}

// The size of a pair's work (characters, objects, agents...) for a pair run at several sizes:
// scripts/bench-pairs gathers a pair's cases that differ only in it and prints how the ratio grows
// from the smallest to the largest.
inline void BenchWorkSize(benchmark::State& state, double size)
{
    state.counters["work_size"] = size;
}

// The target of a ratio already reported, for cases where only some of a benchmark's arguments
// have one (a pair on one processor, say): nothing when the ratio is missing (a skipped case).
inline void BenchTarget(benchmark::State& state, const std::string& name, double target)
{
    if (state.counters.find(name) != state.counters.end())
        state.counters[name + "_target"] = target;
}

// A ratio whose target is a least value, as a speed-up of the engine over a slower baseline
// ("at least 20x faster than the scan"): reported as "<name>_target_min".
inline void BenchRatioAtLeast(benchmark::State& state, const std::string& name, double ratio, double least)
{
    state.counters[name] = ratio;
    state.counters[name + "_target_min"] = least;
}

// For a pair that times its sides itself (each returns the seconds it took, say over many frames
// or calls a turn): runs them in every iteration, the side that goes first swapped every
// iteration, and adds each side's seconds to its total.
template <class Engine, class Baseline>
void BenchAlternating(benchmark::State& state, Engine&& engine, Baseline&& baseline, double& engineSeconds,
                      double& baselineSeconds)
{
    bool engineFirst = true;
    for (auto _ : state)
    {
        if (engineFirst)
        {
            engineSeconds += engine();
            baselineSeconds += baseline();
        }
        else
        {
            baselineSeconds += baseline();
            engineSeconds += engine();
        }
        engineFirst = !engineFirst;
    }
}

template <class Prepare, class Engine, class Baseline>
void BenchPair(benchmark::State& state, Prepare&& prepare, Engine&& engine, Baseline&& baseline)
{
    using Clock = std::chrono::steady_clock;
    double engineSeconds = 0.0;
    double baselineSeconds = 0.0;
    bool engineFirst = true;
    auto timed = [&prepare](auto& side) {
        prepare();
        const Clock::time_point start = Clock::now();
        side();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state)
    {
        double e = 0.0;
        double b = 0.0;
        if (engineFirst)
        {
            e = timed(engine);
            b = timed(baseline);
        }
        else
        {
            b = timed(baseline);
            e = timed(engine);
        }
        engineFirst = !engineFirst;
        engineSeconds += e;
        baselineSeconds += b;
        state.SetIterationTime(e + b);
    }
    if (state.iterations() == 0)
        return;
    const double n = double(state.iterations());
    state.counters["engine_us"] = engineSeconds / n * 1e6;
    state.counters["baseline_us"] = baselineSeconds / n * 1e6;
    if (baselineSeconds > 0.0)
        state.counters["ratio"] = engineSeconds / baselineSeconds;
}

// The same with the pair's target reported beside its ratio.
template <class Prepare, class Engine, class Baseline>
void BenchPair(benchmark::State& state, double target, Prepare&& prepare, Engine&& engine, Baseline&& baseline)
{
    BenchPair(state, prepare, engine, baseline);
    if (state.counters.find("ratio") != state.counters.end())
        state.counters["ratio_target"] = target;
}
