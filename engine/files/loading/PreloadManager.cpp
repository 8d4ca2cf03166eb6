#include "engine/files/loading/PreloadManager.h"
#include <time.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace preload_manager_detail
{
PreloadManager* gPreloadManager = nullptr;
PreloadManagerHooks gHooks;

uint64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
std::atomic<PreloadClockFunction> gClock{nullptr};

float TicksToMilliseconds(uint64_t ticks)
{
    return float(double(ticks) * 1e-9 * 1000.0);
}

void RunPreloadStep()
{
    GetPreloadManager().RunMainThreadStep();
}
} // namespace preload_manager_detail

PreloadManagerHooks& GetPreloadManagerHooks()
{
    return preload_manager_detail::gHooks;
}

void SetPreloadManagerClock(PreloadClockFunction clock)
{
    preload_manager_detail::gClock.store(clock, std::memory_order_release);
}

uint64_t PreloadManagerNow()
{
    PreloadClockFunction clock = preload_manager_detail::gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : preload_manager_detail::MonotonicNanoseconds();
}

void PreloadManagerOperation::CompleteImmediately()
{
    SetProgress(1.0f);
    SetState(1);
    SetState(2);
}

PreloadManager::PreloadManager() : m_Waiting(kMemFile), m_Integrating(kMemFile)
{
    m_Thread.SetName("QuarnPreload");
}

PreloadManager::~PreloadManager()
{
    Stop();
}

int PreloadManager::BudgetForPriority(int32_t priority)
{
    switch (priority)
    {
        case 0: return 2;
        case 1: return 4;
        case 2: return 10;
        case 3: return 4;
        case 4: return 50;
        default: return 4;
    }
}

void PreloadManager::SetPriority(int32_t priority)
{
    m_Priority.store(priority, std::memory_order_relaxed);
    if (m_Thread.IsRunning())
        m_Thread.SetPriority(ThreadPriority(priority));
}

void PreloadManager::Enqueue(PreloadManagerOperation* operation)
{
    operation->Retain();
    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_Waiting.push_back(operation);
    }
    m_WorkSemaphore.Signal();
}

bool PreloadManager::HasPendingWork()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_Waiting.empty() || !m_Integrating.empty();
}

PreloadManagerOperation* PreloadManager::PeekIntegrationHead()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return m_Integrating.empty() ? nullptr : m_Integrating[0];
}

void* PreloadManager::ThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->ThreadMain();
    return nullptr;
}

void PreloadManager::StartThreadIfNeeded(int flags)
{
    if (m_Thread.IsRunning() || (flags & kIntegrateStopping) != 0)
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_Waiting.empty())
            return;
    }
    // A thread that ended is joined before it is started again.
    m_Thread.WaitForExit(false);
    m_Domain = ScriptingDomainGet();
    m_Thread.SetTempAllocatorSize(0x40000);
    m_Thread.SetPriority(ThreadPriority(GetPriority()));
    m_Thread.Run(&PreloadManager::ThreadEntry, this, 0x20000);
}

void PreloadManager::ThreadMain()
{
    ScriptingThreadAttach(static_cast<ScriptingDomainPtr>(m_Domain));
    for (;;)
    {
        m_WorkSemaphore.WaitForSignal();
        if (m_Thread.IsQuitSignaled())
        {
            ScriptingThreadDetach(ScriptingThreadCurrent());
            m_PerformedSemaphore.Signal();
            return;
        }
        ProcessOne();
        GetMemoryManager().TempAllocatorFrameMaintenance();
    }
}

PreloadManagerOperation* PreloadManager::PickNext()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (m_Waiting.empty())
        return nullptr;
    size_t best = 0;
    int32_t bestPriority = m_Waiting[0]->GetPriority();
    for (size_t i = 1; i < m_Waiting.size(); ++i)
    {
        const int32_t priority = m_Waiting[i]->GetPriority();
        if (priority > bestPriority)
        {
            best = i;
            bestPriority = priority;
        }
    }
    PreloadManagerOperation* operation = m_Waiting[best];
    m_Waiting.erase(m_Waiting.begin() + best);
    m_Integrating.push_back(operation);
    return operation;
}

void PreloadManager::ProcessOne()
{
    PreloadManagerOperation* operation = PickNext();
    if (operation == nullptr)
        return;
    operation->m_StartTime = PreloadManagerNow();
    operation->RunOnLoadingThread();
    operation->m_PerformTime = PreloadManagerNow() - operation->m_StartTime;
    const bool releases = operation->ReleasesLoadingThread();
    operation->SetState(1);
    m_PerformedSemaphore.Signal();
    // The operation may be completed and freed by the main thread from here on.
    if (!releases)
        m_IntegrationDoneSemaphore.WaitForSignal();
}

bool PreloadManager::IntegrateOne(int flags, int budgetMs)
{
    StartThreadIfNeeded(flags);
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    if (hooks.advanceTextureUploads != nullptr)
        hooks.advanceTextureUploads();
    if (hooks.proceduralMaterialsExist != nullptr && hooks.proceduralMaterialsExist() &&
        hooks.proceduralMaterialsPending != nullptr && hooks.proceduralMaterialsPending() &&
        hooks.updateProceduralMaterials != nullptr)
        hooks.updateProceduralMaterials((flags & kIntegrateStopping) != 0);

    PreloadManagerOperation* operation;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_Integrating.empty())
            return false;
        operation = m_Integrating[0];
    }
    const int32_t earlierState = operation->GetState();
    const uint64_t t0 = PreloadManagerNow();
    const bool finished = operation->IntegrateSlice(budgetMs);
    operation->m_IntegrationTime += PreloadManagerNow() - t0;
    if (!finished)
        return false;
    if (earlierState != 1 || (!operation->GetAllowSceneActivation() && flags == 0))
        return false;

    const uint64_t t1 = PreloadManagerNow();
    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_Integrating.erase(m_Integrating.begin());
    }
    operation->CompleteOnMainThread();
    if (!operation->ReleasesLoadingThread())
        m_IntegrationDoneSemaphore.Signal();
    const uint64_t end = PreloadManagerNow();
    using preload_manager_detail::TicksToMilliseconds;
    operation->RecordTimings(TicksToMilliseconds(operation->m_PerformTime), TicksToMilliseconds(end - t1),
                             TicksToMilliseconds(operation->m_IntegrationTime),
                             TicksToMilliseconds(end - operation->m_StartTime));
    operation->SetState(2);
    operation->InvokeCoroutine();
    operation->Release();
    return true;
}

void PreloadManager::RunMainThreadStep()
{
    bool immediate = false;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        for (PreloadManagerOperation* o : m_Waiting)
            immediate = immediate || o->NeedsImmediateCompletion();
        for (PreloadManagerOperation* o : m_Integrating)
            immediate = immediate || o->NeedsImmediateCompletion();
    }
    if (immediate)
    {
        WaitForAll();
        return;
    }
    const int budget = BudgetForPriority(GetPriority());
    const uint64_t start = PreloadManagerNow();
    if (!IntegrateOne(0, budget))
        return;
    for (;;)
    {
        const int elapsed = int((PreloadManagerNow() - start) / 1000000ull);
        const int remaining = budget - elapsed;
        if (remaining <= 0 || !IntegrateOne(0, remaining))
            return;
    }
}

bool PreloadManager::HeadAwaitsLoadingThread()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (m_Integrating.empty())
        return !m_Waiting.empty();
    return m_Integrating[0]->GetState() == 0;
}

// Sleeps until the loading thread signals a performed operation, at most 10 ms: the wait
// still comes round as often as the old poll did, so the texture-upload and
// procedural-material hooks each integration step drives keep advancing.
void PreloadManager::WaitForLoadingThread()
{
    m_PerformedSemaphore.WaitForSignalFor(10);
}

void PreloadManager::WaitForAll()
{
    const int32_t remembered = GetPriority();
    SetPriority(kHighPriority);
    // Signals of operations nobody waited for; the states are read after this, so none of
    // the ones this wait needs is lost.
    while (m_PerformedSemaphore.WaitForSignalFor(0))
    {
    }
    while (HasPendingWork())
    {
        // Integration goes on without a pause; only while the loading thread still works on
        // the next operation does this thread wait, and it wakes on that thread's signal.
        if (!IntegrateOne(kIntegrateBlocking, 16) && HeadAwaitsLoadingThread())
            WaitForLoadingThread();
    }
    SetPriority(remembered);
}

void PreloadManager::Stop()
{
    // The semaphore's post publishes the quit request to the thread its wait wakes.
    m_Thread.SignalQuit();
    m_WorkSemaphore.Signal();
    for (;;)
    {
        bool integrating;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            integrating = !m_Integrating.empty();
        }
        if (!m_Thread.IsRunning() && !integrating)
            break;
        if (!IntegrateOne(kIntegrateStopping, 2147483647))
            WaitForLoadingThread();
    }
    m_Thread.WaitForExit(false);
    m_WorkSemaphore.Reset();
    m_PerformedSemaphore.Reset();
    // Same label as the queue: the swap exchanges labels, and a temporary one left on the
    // queue would serve later enqueues from whatever thread's temporary block.
    dynamic_array<PreloadManagerOperation*> dropped(kMemFile);
    {
        Mutex::AutoLock lock(m_QueueMutex);
        dropped.swap(m_Waiting);
        m_Domain = nullptr;
    }
    // Outside the lock: a cleanup hook may release the last reference.
    for (PreloadManagerOperation* o : dropped)
    {
        o->ReleaseCompletionHook();
        o->Release();
    }
}

PreloadManager& GetPreloadManager()
{
    if (preload_manager_detail::gPreloadManager == nullptr)
        preload_manager_detail::gPreloadManager = QUARN_NEW(PreloadManager, kMemFile)();
    return *preload_manager_detail::gPreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
    return preload_manager_detail::gPreloadManager;
}

void StopPreloadManager()
{
    if (preload_manager_detail::gPreloadManager != nullptr)
        preload_manager_detail::gPreloadManager->Stop();
}

void DestroyPreloadManager()
{
    if (preload_manager_detail::gPreloadManager == nullptr)
        return;
    preload_manager_detail::gPreloadManager->Stop();
    QUARN_DELETE(preload_manager_detail::gPreloadManager, kMemFile);
    preload_manager_detail::gPreloadManager = nullptr;
}

void InstallPreloadManagerPlayerLoopSlot()
{
    PlayerLoopCallbacks[kUpdatePreloading] = &preload_manager_detail::RunPreloadStep;
}

void RemovePreloadManagerPlayerLoopSlot()
{
    if (PlayerLoopCallbacks[kUpdatePreloading] == &preload_manager_detail::RunPreloadStep)
        PlayerLoopCallbacks[kUpdatePreloading] = nullptr;
}

namespace preload_manager_detail
{
// The module fills its player-loop slot when the runtime starts and clears it at clean-up.
void InstallSlotAtStartUp(void*)
{
    InstallPreloadManagerPlayerLoopSlot();
}
void RemoveSlotAtCleanup(void*)
{
    RemovePreloadManagerPlayerLoopSlot();
}
RegisterRuntimeInitializeAndCleanup gPreloadSlotRegistration(InstallSlotAtStartUp, RemoveSlotAtCleanup);
} // namespace preload_manager_detail
