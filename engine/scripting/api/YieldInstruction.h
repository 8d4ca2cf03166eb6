#pragma once
// The yield markers the native coroutine stepper recognises by class: YieldInstruction,
// WaitForEndOfFrame, WaitForFixedUpdate and WaitForSeconds (namespace QuarnEngine). The
// stepper reads WaitForSeconds.m_Delay in place, so it stays the first field after the
// 16-byte header.
#include <cstddef>
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class YieldInstruction : public managed::Object
{
    MANAGED_OBJECT(YieldInstruction)
public:
    YieldInstruction() = default;
};

class WaitForEndOfFrame : public YieldInstruction
{
    MANAGED_OBJECT(WaitForEndOfFrame)
public:
    WaitForEndOfFrame() = default;
};

class WaitForFixedUpdate : public YieldInstruction
{
    MANAGED_OBJECT(WaitForFixedUpdate)
public:
    WaitForFixedUpdate() = default;
};

// The 4-byte native form of WaitForSeconds: the delay alone.
struct WaitForSecondsNative
{
    float m_Delay;
};
static_assert(sizeof(WaitForSecondsNative) == 4, "the native form of WaitForSeconds is one float");

class WaitForSeconds : public YieldInstruction
{
    MANAGED_OBJECT(WaitForSeconds)
public:
    WaitForSeconds() = default;
    // Stored unchanged: zero, negative, infinite and NaN delays included.
    explicit WaitForSeconds(float seconds) : m_Delay(seconds) {}
    float m_Delay = 0;

    void ConvertToNative(WaitForSecondsNative& native) const { native.m_Delay = m_Delay; }
    void ConvertFromNative(const WaitForSecondsNative& native) { m_Delay = native.m_Delay; }
    static void CleanupNative(WaitForSecondsNative&) {}
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(WaitForSeconds, m_Delay) == 16, "the stepper reads m_Delay right after the header");
#pragma GCC diagnostic pop

// Makes the four class records in "QuarnEngine.dll" (once).
void RegisterYieldInstructions();
} // namespace QuarnEngine
