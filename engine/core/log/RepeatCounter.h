#pragma once
// How often one kind of log line is written when outside data chooses how many times it occurs
// (a peer's refused messages, a stored list's broken entries): the first occurrence, then the
// occurrences whose count is a power of ten, each naming its count, so a million occurrences
// write seven lines and cost nothing more.
#include <cstdint>

namespace core
{
struct LogRepeatCounter
{
    uint32_t count = 0;

    static bool IsPowerOfTen(uint32_t n)
    {
        while (n >= 10 && n % 10 == 0)
            n /= 10;
        return n == 1;
    }
    // Counts one occurrence; true when it is to be written (count 1: as it is; more: with the count).
    bool Next()
    {
        if (count != ~0u)
            ++count;
        return count == 1 || IsPowerOfTen(count);
    }
    // Whether a closing line with the total is due: the last count written was not the total.
    bool TotalUnwritten() const { return count > 1 && !IsPowerOfTen(count); }
};
} // namespace core
