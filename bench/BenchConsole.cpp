// Linked into every benchmark program: the engine's console text goes to standard error, so
// standard output holds the benchmark report alone (--benchmark_format=json stays parseable).
// The reference is weak: programs that measure only the platform layer have no engine console.
#include "engine/core/log/Log.h"

extern void SetConsoleToStandardError(bool toStandardError) __attribute__((weak));

namespace
{
const bool s_BenchConsoleOnStandardError = [] {
    if (&SetConsoleToStandardError != nullptr)
        SetConsoleToStandardError(true);
    return true;
}();
} // namespace
