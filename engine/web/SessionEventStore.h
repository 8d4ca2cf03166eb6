#pragma once
// Collects a cloud service's events on its worker thread in at most four session containers
// and decides when a container is closed and handed to the dispatcher.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/web/SessionContainer.h"

namespace QuarnEngine { namespace CloudWebService {
class CloudJobScheduler;

class SessionContainerListener
{
public:
    virtual void OnContainerSaved(SessionContainer* container) = 0;
    virtual void OnContainerClosed(SessionContainer* container) = 0;
    // A container closed after its session ended, saved in the archive and not handed over; on
    // the thread that ended the session or on the worker.
    virtual void OnContainerArchived(SessionContainer* container) { (void)container; }
    virtual ~SessionContainerListener() {}
};

class SessionEventStore
{
public:
    enum State : uint32_t
    {
        kUninitialised = 0,
        kRunning = 1,
        kPausing = 2,
        kIdle = 3,
    };
    static constexpr uint32_t kContainerCount = 4;

    SessionEventStore() = default;
    SessionEventStore(const SessionEventStore&) = delete;
    SessionEventStore& operator=(const SessionEventStore&) = delete;

    bool Init(const core::string& archiveFolder, CloudJobScheduler* jobScheduler);
    bool Shutdown();
    bool Start(const core::string& header, int32_t maxEvents, int32_t flushAfterSeconds);
    bool Pause(bool closeCurrent);
    bool RequestClose();
    bool End();
    bool QueueEvent(SessionEventRecord* record);
    void Tick();
    void SetListener(SessionContainerListener* containerListener) { listener = containerListener; }

    uint32_t GetState() const { return state.load(std::memory_order_acquire); }
    SessionContainer& GetContainer(uint32_t i) { return containers[i]; }
    uint32_t GetCurrentIndex() const { return currentIndex.load(std::memory_order_acquire); }

    // Worker-thread work (the jobs call these).
    bool AddToCurrent(SessionEventRecord* record);
    void Close(SessionContainer* container);
    void CloseCurrent();

    std::atomic<uint32_t> state{kUninitialised};
    // Set by a session start on the main thread while the worker may still add events queued
    // during a pause.
    std::atomic<int32_t> maxEventsPerContainer{0};
    int32_t flushSeconds = 0;
    core::string sessionHeader{kMemCloudService};
    Mutex mutex;
    CloudJobScheduler* scheduler = nullptr;
    SessionContainerListener* listener = nullptr;
    SessionContainer containers[kContainerCount];
    std::atomic<uint32_t> currentIndex{kContainerCount};
    std::atomic<int32_t> pendingEvents{0};
    std::atomic<uint32_t> timerArmed{0};
    std::atomic<uint64_t> flushStamp{0};
    uint64_t lastStamp = 0;
    uint32_t stampTime = 0;

private:
    bool IsActive() const
    {
        uint32_t s = GetState();
        return s == kRunning || s == kPausing;
    }
    bool OpenContainer();
    static void AddEventJob(void* userData);
    static void CloseCurrentJob(void* userData);
    static void FlushDueJob(void* userData);
};
}} // namespace QuarnEngine::CloudWebService
