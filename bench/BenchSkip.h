// A case that cannot run on this machine (no display or device, fewer processors than it asks
// for, a library or file not installed) is skipped, not failed. The installed Google Benchmark
// has no skip with a message, so a skip goes through SkipWithError too: its message starts with
// "skipped: " and its label is "skipped", while a failure (an output check that does not hold, a
// step that did not work) keeps a plain message and no label. A reader of the JSON output tells
// the two apart by "label" (or the message's prefix).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

inline void BenchSkip(benchmark::State& state, const std::string& reason)
{
    state.SetLabel("skipped");
    state.SkipWithError(("skipped: " + reason).c_str());
}
