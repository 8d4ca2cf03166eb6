#include "engine/animation/timeline/TimeTicks.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include "engine/scripting/ScriptingException.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace timeticks_detail
{
// 2^63 exactly, in both precisions.
const double kTwo63 = 9223372036854775808.0;
const float kTwo63f = 9223372036854775808.0f;

[[noreturn]] void RaiseOutOfRange(const char* argumentName)
{
    RaiseManagedException("System", "ArgumentOutOfRangeException", "%s",
                          argumentName != nullptr ? argumentName : "seconds");
}
} // namespace timeticks_detail

bool TimeTicks::FitsSeconds(double seconds)
{
    const double value = seconds / kTickSeconds + 0.5;
    // NaN fails both comparisons and is refused with the rest.
    return value > -timeticks_detail::kTwo63 && value < timeticks_detail::kTwo63;
}

TimeTicks TimeTicks::FromSeconds(double seconds, const char* argumentName)
{
    if (!FitsSeconds(seconds))
        timeticks_detail::RaiseOutOfRange(argumentName);
    return TimeTicks(int64_t(seconds / kTickSeconds + 0.5));
}

TimeTicks TimeTicks::FromSecondsFloat(float seconds, const char* argumentName)
{
    const float value = seconds / float(kTickSeconds) + 0.5f;
    if (!(value > -timeticks_detail::kTwo63f && value < timeticks_detail::kTwo63f))
        timeticks_detail::RaiseOutOfRange(argumentName);
    return TimeTicks(int64_t(value));
}

void TimeTicks::Format(char (&out)[24]) const
{
    std::snprintf(out, sizeof(out), "%" PRId64, m_Ticks);
}

int32_t CompareTimeTicksToObject(const TimeTicks& self, const void* boxedTicksOrNull, bool sameType)
{
    if (boxedTicksOrNull == nullptr || !sameType)
        return 1;
    return self.CompareTo(*static_cast<const TimeTicks*>(boxedTicksOrNull));
}

int32_t HashMix::HashArray(const int32_t* values, size_t count)
{
    if (values == nullptr || count == 0)
        return 0;
    int32_t h = values[0];
    for (size_t i = 1; i < count; ++i)
        h = Combine(h, values[i]);
    return h;
}

int32_t HashOfDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return int32_t(uint32_t(bits) ^ uint32_t(bits >> 32));
}
} // namespace Timeline
} // namespace QuarnEngine
