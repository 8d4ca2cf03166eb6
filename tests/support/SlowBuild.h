#pragma once
// Time bounds stretch under the sanitizers' unoptimised builds: a test's bound catches a path gone
// quadratic, not a slow machine or an instrumented one. Bounds are on the process's processor
// time, not the wall clock, so a loaded machine (other tests, two busy processors) does not count:
// only the work the test's own threads did.
#include <ctime>

namespace testsupport
{
inline constexpr double kSlowBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    6.0;
#else
    1.0;
#endif

// The processor time of the whole process, in seconds.
inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace testsupport
