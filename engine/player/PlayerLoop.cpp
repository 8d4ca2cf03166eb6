#include "engine/player/PlayerLoop.h"

#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/Object.h"
#include "engine/player/input/TimeManager.h"

// Zero-initialised before any static initialiser runs: every slot is null at program start.
constinit PlayerLoopCallbacksRecord PlayerLoopCallbacks = {};

const uint8_t kPlayerLoopOrderBeforeFixed[36] = {
    0,  1,  3,  2,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};
const uint8_t kPlayerLoopOrderFixed[14] = {37, 50, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
const uint8_t kPlayerLoopOrderAfterFixed[62] = {
    51, 52, 53, 54, 59, 55, 56,  57, 58, 60, 61, 62, 63, 64,  65, 66, 67, 68, 69, 70,  71,
    72, 73, 74, 79, 80, 112, 75, 76, 77, 81, 82, 83, 84, 85,  86, 87, 88, 89, 90, 78,  91,
    92, 93, 113, 94, 95, 96, 97, 98, 99, 111, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
};

namespace
{
bool s_RecursionGuard = false;
bool s_WorldPlayingThisFrame = false;
bool s_PlayerRenderingEnabled = false;
int32_t s_TargetFrameRate = -1;
FramerateChangeCallback s_FramerateChangeCallback = nullptr;

bool StepFixedTimeOfTimeManager()
{
    TimeManager* timeManager = GetTimeManagerPtr();
    return timeManager != nullptr && timeManager->StepFixedTime();
}
FixedStepQuery s_FixedStepQuery = StepFixedTimeOfTimeManager;

PlayerLoopSlotGuard s_PlayerLoopSlotGuard = nullptr;

void RunPlainPlayerLoopSlot(void* context)
{
    (*static_cast<PlayerLoopCallback*>(context))();
}

struct PlayerLoopDisplaySlotCall
{
    PlayerLoopDisplayCallback callback;
    int32_t displayIndex;
};
void RunDisplayPlayerLoopSlot(void* context)
{
    const PlayerLoopDisplaySlotCall* call = static_cast<const PlayerLoopDisplaySlotCall*>(context);
    call->callback(call->displayIndex);
}

inline void CallPlayerLoopSlotGuarded(int32_t slot, PlayerLoopCallback callback)
{
    if (s_PlayerLoopSlotGuard != nullptr)
        s_PlayerLoopSlotGuard(slot, &RunPlainPlayerLoopSlot, &callback);
    else
        callback();
}

template <size_t N>
inline void CallSlots(const uint8_t (&order)[N])
{
    for (size_t i = 0; i < N; ++i)
    {
        PlayerLoopCallback callback = PlayerLoopCallbacks.slots[order[i]];
        if (callback != nullptr)
            CallPlayerLoopSlotGuarded(order[i], callback);
    }
}

// Clears the guard however the frame ends, also when a slot throws.
struct RecursionGuardScope
{
    RecursionGuardScope() { s_RecursionGuard = true; }
    ~RecursionGuardScope() { s_RecursionGuard = false; }
};
} // namespace

void SetPlayerLoopDisplaySlot(int32_t slot, PlayerLoopDisplayCallback callback)
{
    PlayerLoopCallbacks.slots[slot] = reinterpret_cast<PlayerLoopCallback>(callback);
}

void CallPlayerLoopDisplaySlot(int32_t slot, int32_t displayIndex)
{
    PlayerLoopCallback callback = PlayerLoopCallbacks.slots[slot];
    if (callback == nullptr)
        return;
    PlayerLoopDisplaySlotCall call{reinterpret_cast<PlayerLoopDisplayCallback>(callback), displayIndex};
    if (s_PlayerLoopSlotGuard != nullptr)
        s_PlayerLoopSlotGuard(slot, &RunDisplayPlayerLoopSlot, &call);
    else
        call.callback(displayIndex);
}

void CallPlayerLoopSlot(int32_t slot)
{
    PlayerLoopCallback callback = PlayerLoopCallbacks.slots[slot];
    if (callback != nullptr)
        CallPlayerLoopSlotGuarded(slot, callback);
}

void SetPlayerLoopSlotGuard(PlayerLoopSlotGuard guard)
{
    s_PlayerLoopSlotGuard = guard;
}

PlayerLoopSlotGuard GetPlayerLoopSlotGuard()
{
    return s_PlayerLoopSlotGuard;
}

void PlayerLoop()
{
    if (s_RecursionGuard)
    {
        WriteLogEntry("An abnormal situation has occurred: the PlayerLoop internal function has been called "
                      "recursively. Please contact Customer Support with a sample project so that we can reproduce "
                      "the problem and troubleshoot it.",
                      0, "", __LINE__, kLogModeError, 0);
        return;
    }
    RecursionGuardScope guard;
    s_WorldPlayingThisFrame = IsPlayMode();

    CallSlots(kPlayerLoopOrderBeforeFixed);
    while (s_FixedStepQuery())
        CallSlots(kPlayerLoopOrderFixed);
    CallSlots(kPlayerLoopOrderAfterFixed);
}

bool IsWorldPlayingThisFrame()
{
    return s_WorldPlayingThisFrame;
}

bool IsPlayerRenderingEnabled()
{
    return s_PlayerRenderingEnabled;
}

void SetPlayerRenderingEnabled(bool enabled)
{
    s_PlayerRenderingEnabled = enabled;
}

void SetTargetFrameRate(int32_t frameRate)
{
    s_TargetFrameRate = frameRate;
    if (s_FramerateChangeCallback != nullptr)
        s_FramerateChangeCallback(frameRate);
}

int32_t GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetFramerateChangeCallback(FramerateChangeCallback callback)
{
    s_FramerateChangeCallback = callback;
}

void PlayerSleepForLoad()
{
    Thread::Sleep(static_cast<double>(0.01f));
}

void SetPlayerLoopFixedStepQuery(FixedStepQuery query)
{
    s_FixedStepQuery = query != nullptr ? query : StepFixedTimeOfTimeManager;
}
