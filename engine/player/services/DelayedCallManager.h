#pragma once
// Callbacks run at a later time, once or repeatedly, for an object: delayed invocations,
// coroutine resumption and delayed destruction rest on it. Calls are kept in due-time order
// (a call due at the same time as others goes after them); an update with mode mask M runs
// the due calls whose mode shares a bit with M. Main thread only; no locks.
#include <cstdint>
#include "engine/object/GameManager.h"

class TimeManager;

typedef int (*DelayedCallFunction)(Object* object, void* userData);
typedef void (*DelayedCallCleanup)(void* userData);
typedef bool (*ShouldCancelCall)(void* userData, void* cancelData);

// Mode bits of a call.
enum DelayedCallMode
{
    kRunFixedFrameRate = 1,   // due time measured from the fixed-step clock
    kRunDynamicFrameRate = 2, // from the frame clock (with bit 1: the smaller of the two)
    kRunStartupFrame = 4,
    kWaitForNextFrame = 8,    // not before the frame after the one it was scheduled (or last ran) in
    kAfterLoadingCompleted = 16,
    kEndOfFrame = 32,
    kRunOnClearAll = 64,      // also runs when the manager is cleared
};

struct DelayedCall
{
    double time;
    int32_t frame;
    float repeatRate;
    bool repeat;
    void* userData;
    DelayedCallFunction callback;
    DelayedCallCleanup cleanup;
    int32_t objectInstanceID;
    int32_t modeMask;
    int32_t timeStamp;
};

// Addresses a call's run will read, requested from memory a few calls before it comes due.
struct DelayedCallHints
{
    static const size_t kLines = 5;
    static const size_t kIDs = 3;
    const void* lines[kLines];
    // Other objects the run removes from the instance-id map (a game object's components):
    // their map buckets are requested too.
    int32_t ids[kIDs];
};

class DelayedCallManager : public GlobalGameManager
{
public:
    explicit DelayedCallManager(MemLabelId label);
    ~DelayedCallManager() override;

    // Runs ClearAll, then leaves the manager table.
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    // Schedules a call. A repeat rate of 0 schedules a single call; a non-zero rate of
    // 0.00001 s or less would make one update run the call without end, so the call is
    // refused: the error is logged, its cleanup runs and the answer is false; so is a call
    // the memory manager has no room for (nothing is kept of it). The hints (where
    // the object and what its run reads lie now, if at hand) are only prefetched when the call
    // comes due, never read.
    bool CallDelayed(DelayedCallFunction callback, int32_t objectInstanceID, void* userData,
                     DelayedCallCleanup cleanup, int32_t modeMask, float delaySeconds, float repeatRate,
                     const DelayedCallHints* hints = nullptr);
    // Called from the callback of a single call that Update runs now, for the same callback,
    // object, user data and cleanup: schedules that call again as CallDelayed would (no repeat
    // rate), keeping its record. The call's hold on its user data goes on to the call made
    // again: its cleanup does not run for the step. False, with nothing done, when no such
    // call runs, or when a clear since it began left no memory to index it again (the caller
    // then schedules a new call).
    bool CallRunningAgain(DelayedCallFunction callback, int32_t objectInstanceID, void* userData,
                          DelayedCallCleanup cleanup, int32_t modeMask, float delaySeconds);
    // Removes every call of the object and callback that `match` accepts (all without a
    // match function), running each one's cleanup.
    void CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callback, ShouldCancelCall match,
                           void* matchData);
    // Removes every call of the object whose callback is A or B, running each one's cleanup.
    void CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callbackA, DelayedCallFunction callbackB);
    bool HasDelayedCall(int32_t objectInstanceID, DelayedCallFunction callback, ShouldCancelCall match,
                        void* matchData) const;

    // Runs the due calls sharing a bit with the mask, each once, never one scheduled during this
    // update. A callback may run an update of its own: it runs the due calls of its mask not yet
    // run, and this update then goes on from its place.
    void Update(int32_t modeMask);
    // In time order: calls with bit 64 whose object exists run; every cleanup runs; all
    // calls are freed.
    void ClearAll();

    size_t GetCallCount() const;
    // The work of cancels and finds since the manager was made: one for each cancel or find
    // asked for and one for each call it looked at. Each looks only at its object's own calls,
    // so a frame that cancels for N objects costs their calls alone, however many others wait.
    uint64_t GetCancelVisits() const { return m_CancelVisits; }
    int32_t GetUpdateCounter() const { return m_UpdateCounter; }
    // The call at position i in due-time order (for inspection), or null.
    const DelayedCall* GetCallAt(size_t index) const;

    // Where the manager reads its clocks; by default the process time manager.
    void SetTimeManager(TimeManager* timeManager) { m_TimeManager = timeManager; }

    static void RegisterClassImplementation();

private:
    struct Calls;
    double GetBaseTime(int32_t modeMask) const;
    // The due time, frame and time stamp of a call scheduled now.
    void SetDue(DelayedCall& call, int32_t modeMask, float delaySeconds) const;
    template <typename Matches>
    void RemoveCalls(int32_t objectInstanceID, Matches matches);
    const TimeManager& Time() const;

    Calls* m_Calls;
    int32_t m_UpdateCounter;
    TimeManager* m_TimeManager;
    mutable uint64_t m_CancelVisits = 0;
};

// Test seam: asked before the manager takes memory of its own (a block of call nodes, a larger
// object index) from the memory manager; true refuses it as an out-of-memory answer does.
// Null (the default) asks nothing.
enum DelayedCallMemory
{
    kDelayedCallNodeBlock,
    kDelayedCallObjectTable,
};
typedef bool (*DelayedCallMemoryRefusal)(DelayedCallMemory what);
namespace delayed_call_detail
{
extern DelayedCallMemoryRefusal g_RefuseDelayedCallMemory;
}

// The manager of project-wide slot 8 (the manager table); null when none exists.
DelayedCallManager* GetDelayedCallManagerPtr();
DelayedCallManager& GetDelayedCallManager();

// Schedules the object's destruction after the delay with mode 67 (fixed and frame clocks,
// and run when the manager is cleared), so it is destroyed at the latest with the manager.
// Without memory for the call the error is logged against the object, which stays (destroyed
// at once it could pull a running script from under its caller): false.
bool DestroyObjectDelayed(Object* object, float delaySeconds);
// Whether a destroy scheduled for the object (any delay) is still to run: the object is alive
// until then, yet going.
bool IsDestroyPending(const Object& object);
