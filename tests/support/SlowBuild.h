#pragma once
// Time bounds stretch under the sanitizers' unoptimised builds: a test's bound catches a path gone
// quadratic, not a slow machine or an instrumented one.

namespace testsupport
{
inline constexpr double kSlowBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    6.0;
#else
    1.0;
#endif
} // namespace testsupport
