#pragma once
// The memory a fuzz target may spend on one input. Targets use their real caller's bounds
// (picture sides, pixel counts, body sizes), never a smaller clamp; where an input within those
// bounds needs more than this run can hold, it is skipped instead of reported as running out of
// memory. The run's limit is libFuzzer's -malloc_limit_mb (else -rss_limit_mb, else its default
// of 2048), read from the command line; the corpus replay runs with that default.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzbudget
{
inline uint64_t ReadLimitMegabytes()
{
    uint64_t rss = 0, malloc = 0;
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb"))
    {
        char argument[256];
        size_t n = 0;
        for (int c = std::fgetc(f);; c = std::fgetc(f))
        {
            if (c != EOF && c != 0)
            {
                if (n + 1 < sizeof(argument))
                    argument[n++] = char(c);
                continue;
            }
            argument[n] = 0;
            if (std::strncmp(argument, "-rss_limit_mb=", 14) == 0)
                rss = std::strtoull(argument + 14, nullptr, 10);
            else if (std::strncmp(argument, "-malloc_limit_mb=", 17) == 0)
                malloc = std::strtoull(argument + 17, nullptr, 10);
            n = 0;
            if (c == EOF)
                break;
        }
        std::fclose(f);
    }
    // 0 means no limit to libFuzzer; the default stands in for it.
    const uint64_t limit = malloc != 0 ? malloc : rss;
    return limit != 0 ? limit : 2048;
}

// Bytes one input's buffers may take in all: a quarter of the run's limit, leaving the rest to
// the sanitizer's shadow and quarantine, the decoder's own allocations and the fuzzer.
inline uint64_t Bytes()
{
    static const uint64_t bytes = (ReadLimitMegabytes() << 20) / 4;
    return bytes;
}
} // namespace fuzzbudget
