#pragma once
// The process's resident memory as the system counts it (/proc/self/statm), for tests that
// measure what a load or a draw really holds rather than what an allocator counts.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace testsupport
{
inline size_t ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (f != nullptr)
    {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// The resident set's high-water mark since the last call (the kernel's peak, reset each time
// through clear_refs).
inline size_t PeakResidentBytesSinceReset()
{
    size_t peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), f) != nullptr)
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak = size_t(std::strtoull(line + 6, nullptr, 10)) * 1024;
        std::fclose(f);
    }
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
    return peak;
}

// Under the thread sanitizer every page the program touches has shadow pages of its own (several
// times its size) and its allocator keeps what is freed: resident memory is not the program's
// there, so bounds on it are checked only elsewhere (what the allocators count still is).
inline constexpr bool kResidentIsTheProgramsOwn =
#if defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// Under the address checker freed blocks wait in its quarantine (a quarter of a gigabyte) before
// they are used again and are not given back to the system: a test that frees and allocates much
// over its run sees resident memory grow that the program no longer holds. Bounds on growth after
// such churn are checked only elsewhere (what the allocators count, and every bound on memory
// held at one moment, still are).
inline constexpr bool kResidentFallsBackAfterChurn =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    kResidentIsTheProgramsOwn;
#endif
#else
    kResidentIsTheProgramsOwn;
#endif
} // namespace testsupport
