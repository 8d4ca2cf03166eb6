#pragma once
// The preload manager: one background thread ("QuarnPreload") runs the loading part of one
// operation at a time, the waiting one of highest priority (earliest among equals), and the
// main thread integrates finished operations once per frame within a time budget chosen by
// the background loading priority.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/services/AsyncOperation.h"

class Object;

// An operation the preload manager runs: the loading-thread step, then main-thread
// integration in slices and completion.
class PreloadManagerOperation : public AsyncOperation
{
public:
    explicit PreloadManagerOperation(MemLabelId label) : AsyncOperation(label) {}
    ~PreloadManagerOperation() override {}

    bool IsDone() override { return GetState() == 2; }
    float GetProgress() override { return std::atomic_ref<float>(m_Progress).load(std::memory_order_relaxed); }
    int32_t GetPriority() override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int32_t priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    // Milliseconds of: the loading-thread step, completion, integration, and in total.
    virtual void RecordTimings(float performMs, float completeMs, float integrateMs, float totalMs)
    {
        (void)performMs;
        (void)completeMs;
        (void)integrateMs;
        (void)totalMs;
    }
    virtual void RunOnLoadingThread() = 0;
    // True when nothing is left to integrate.
    virtual bool IntegrateSlice(int budgetMs)
    {
        (void)budgetMs;
        return true;
    }
    virtual void CompleteOnMainThread() {}
    virtual bool NeedsImmediateCompletion() { return false; }
    // False keeps the loading thread from starting another operation until this one is
    // completed on the main thread.
    virtual bool ReleasesLoadingThread() { return true; }
    virtual const char* GetLoadName() { return ""; }

    // 0 waiting or being performed, 1 performed on the loading thread, 2 done.
    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    // Sequentially consistent: what the operation did is published with it, and the store is
    // ordered with the manager's other sequentially consistent operations.
    void SetState(int32_t state)
    {
        m_State.store(state, std::memory_order_seq_cst);
    }
    // For an operation that never needs the thread: progress 1, then state 1 and state 2.
    void CompleteImmediately();

    // The progress value the persistent manager's progress record writes (atomically).
    float* GetProgressTarget() { return &m_Progress; }
    void SetProgress(float value) { std::atomic_ref<float>(m_Progress).store(value, std::memory_order_relaxed); }

    uint64_t m_StartTime = 0;
    uint64_t m_IntegrationTime = 0;
    uint64_t m_PerformTime = 0;

private:
    std::atomic<int32_t> m_State{0};
    std::atomic<int32_t> m_Priority{0};
    // Written by the loading thread and read by the main thread, always through atomic_ref.
    alignas(std::atomic_ref<float>::required_alignment) float m_Progress = 0.0f;
};

// What the preload manager reaches in modules built elsewhere (texture uploads, procedural
// materials); a null entry means the module is absent.
struct PreloadManagerHooks
{
    // The asynchronous texture upload manager's per-step advance (with the quality settings'
    // time slice and buffer size).
    void (*advanceTextureUploads)() = nullptr;
    // Procedural materials: whether the system exists, whether it has work pending, its
    // update (told whether the manager is stopping) and its count of started loads.
    bool (*proceduralMaterialsExist)() = nullptr;
    bool (*proceduralMaterialsPending)() = nullptr;
    void (*updateProceduralMaterials)(bool stopping) = nullptr;
    void (*proceduralLoadStarted)() = nullptr;
    // Blocks until the procedural-material system has no work left (Resources.Load's wait).
    void (*waitForProceduralMaterials)() = nullptr;
    // A texture whose pixel data is still being uploaded: fills its upload record.
    bool (*pendingTextureUpload)(Object& object, uint64_t upload[2]) = nullptr;
    // Whether that upload has finished.
    bool (*textureUploadFinished)(const uint64_t upload[2]) = nullptr;
};
PreloadManagerHooks& GetPreloadManagerHooks();

// The clock the manager reads, in nanoseconds; tests replace it (null restores the default).
typedef uint64_t (*PreloadClockFunction)();
void SetPreloadManagerClock(PreloadClockFunction clock);
uint64_t PreloadManagerNow();

class PreloadManager
{
public:
    enum
    {
        kIntegrateStopping = 1,
        kIntegrateBlocking = 2,
    };

    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Any thread. Takes a reference; the caller keeps its own.
    void Enqueue(PreloadManagerOperation* operation);
    // Main thread: the per-frame step (player-loop slot 21).
    void RunMainThreadStep();
    bool IntegrateOne(int flags, int budgetMs);
    void WaitForAll();
    bool HasPendingWork();
    int32_t GetPriority() const { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int32_t priority);
    void Stop();

    // The budget of a background loading priority, in milliseconds.
    static int BudgetForPriority(int32_t priority);
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    // The operation being integrated or next to integrate (for tests), or null.
    PreloadManagerOperation* PeekIntegrationHead();

private:
    static void* ThreadEntry(void* self);
    void ThreadMain();
    void StartThreadIfNeeded(int flags);
    PreloadManagerOperation* PickNext();
    void ProcessOne();
    // Whether the next operation to integrate is still with the loading thread (or not yet
    // picked by it), so a blocking wait has nothing to do until the thread signals.
    bool HeadAwaitsLoadingThread();
    void WaitForLoadingThread();

    Thread m_Thread;
    Semaphore m_WorkSemaphore;
    Semaphore m_IntegrationDoneSemaphore;
    // Signalled by the loading thread after each operation it performs and when it ends.
    Semaphore m_PerformedSemaphore;
    Mutex m_QueueMutex;
    dynamic_array<PreloadManagerOperation*> m_Waiting;
    dynamic_array<PreloadManagerOperation*> m_Integrating;
    void* m_Domain = nullptr;
    std::atomic<int32_t> m_Priority{kNormalPriority};
};

PreloadManager& GetPreloadManager();
PreloadManager* GetPreloadManagerPtr();
void StopPreloadManager();
void DestroyPreloadManager();
// Fills player-loop slot 21 with the manager's main-thread step (and clears it).
void InstallPreloadManagerPlayerLoopSlot();
void RemovePreloadManagerPlayerLoopSlot();
