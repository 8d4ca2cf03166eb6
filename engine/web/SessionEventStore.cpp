#include "engine/web/SessionEventStore.h"

#include "engine/core/utility/StringUtils.h"
#include "engine/web/CloudClock.h"
#include "engine/web/CloudJobScheduler.h"

namespace QuarnEngine { namespace CloudWebService {
bool SessionEventStore::Init(const core::string& archiveFolder, CloudJobScheduler* jobScheduler)
{
    if (GetState() != kUninitialised)
        return false;
    scheduler = jobScheduler;
    currentIndex.store(kContainerCount);
    for (uint32_t i = 0; i < kContainerCount; ++i)
    {
        containers[i].Reset();
        containers[i].index = static_cast<uint16_t>(i);
        containers[i].owner = this;
        containers[i].archiveFolder = archiveFolder;
    }
    state.store(kIdle);
    return true;
}

bool SessionEventStore::Shutdown()
{
    if (GetState() == kUninitialised)
        return false;
    state.store(kUninitialised);
    return true;
}

bool SessionEventStore::Start(const core::string& header, int32_t maxEvents, int32_t flushAfterSeconds)
{
    uint32_t s = GetState();
    if (s == kUninitialised)
        return false;
    if (s == kRunning)
        return true;
    {
        Mutex::AutoLock lock(mutex);
        sessionHeader = header;
    }
    maxEventsPerContainer.store(maxEvents);
    flushSeconds = flushAfterSeconds;
    timerArmed.store(0);
    flushStamp.store(0);
    lastStamp = 0;
    state.store(kRunning);
    return true;
}

bool SessionEventStore::Pause(bool closeCurrent)
{
    if (GetState() != kRunning)
        return false;
    state.store(kPausing);
    if (closeCurrent)
        scheduler->Schedule(&SessionEventStore::CloseCurrentJob, this);
    return true;
}

bool SessionEventStore::RequestClose()
{
    if (GetState() == kUninitialised)
        return false;
    scheduler->Schedule(&SessionEventStore::CloseCurrentJob, this);
    return true;
}

bool SessionEventStore::End()
{
    if (!IsActive())
        return false;
    state.store(kIdle);
    timerArmed.store(0);
    uint32_t current = currentIndex.load();
    if (pendingEvents.load() == 0 && current != kContainerCount)
        Close(&containers[current]);
    return true;
}

namespace eventstore_detail {
struct AddEventJobData
{
    SessionEventStore* store;
    SessionEventRecord* record;
};
}

bool SessionEventStore::QueueEvent(SessionEventRecord* record)
{
    if (!IsActive() || record == nullptr)
        return false;
    pendingEvents.fetch_add(1);
    record->owner = this;
    record->AddRef();
    // The record's owner field carries the store; the job needs nothing else.
    if (scheduler->Schedule(&SessionEventStore::AddEventJob, record))
        return true;
    // The worker stopped meanwhile (a shutdown on another thread): nothing will add it.
    record->Release();
    pendingEvents.fetch_sub(1);
    return false;
}

void SessionEventStore::AddEventJob(void* userData)
{
    SessionEventRecord* record = static_cast<SessionEventRecord*>(userData);
    SessionEventStore* store = record->owner;
    store->AddToCurrent(record);
    record->Release();
    store->pendingEvents.fetch_sub(1);
}

void SessionEventStore::CloseCurrentJob(void* userData)
{
    static_cast<SessionEventStore*>(userData)->CloseCurrent();
}

void SessionEventStore::CloseCurrent()
{
    uint32_t current = currentIndex.load();
    if (current == kContainerCount)
        return;
    timerArmed.store(0);
    Close(&containers[current]);
}

void SessionEventStore::FlushDueJob(void* userData)
{
    SessionContainer* container = static_cast<SessionContainer*>(userData);
    SessionEventStore* store = container->owner;
    if (container->flushPending.load() && container->flushDue.load() && store->IsActive())
        store->Close(container);
}

bool SessionEventStore::OpenContainer()
{
    for (uint32_t i = 0; i < kContainerCount; ++i)
    {
        SessionContainer& container = containers[i];
        if (container.inUse)
            continue;
        {
            Mutex::AutoLock lock(mutex);
            container.inUse = true;
            container.header = sessionHeader;
            container.headerDirty = true;
        }
        currentIndex.store(i);
        return true;
    }
    currentIndex.store(kContainerCount);
    return false;
}

bool SessionEventStore::AddToCurrent(SessionEventRecord* record)
{
    core::string marker(kMemCloudService);
    if (record->format == 3)
        marker = Format("%u|%s", 3u, record->url.c_str());
    else if (record->format == 2)
        marker = "2";
    SessionContainer* container = nullptr;
    for (;;)
    {
        if (currentIndex.load() == kContainerCount && !OpenContainer())
            return false;
        container = &containers[currentIndex.load()];
        if (marker.empty() && container->formatMarker.empty())
            break;
        if (container->events.empty())
        {
            container->formatMarker = marker;
            container->headerDirty = true;
            break;
        }
        if (record->format != 3 && marker == container->formatMarker)
            break;
        timerArmed.store(0);
        Close(container);
    }
    container->AddEvent(record);
    bool full = static_cast<int64_t>(container->events.size()) >= static_cast<int64_t>(maxEventsPerContainer.load());
    if (IsActive())
    {
        bool closeNow = full || (record->flags & 1u) != 0;
        if ((record->flags & 1u) == 0 && (record->flags & 2u) != 0)
        {
            container->Save();
            if (container->events.size() == 1 && listener != nullptr)
                listener->OnContainerSaved(container);
        }
        // Also re-armed when a restarted session cleared the timer of a container still waiting,
        // which would otherwise wait until it fills.
        if ((container->flushPending.load() == 0 || timerArmed.load() == 0) && !closeNow)
        {
            container->flushPending.store(1);
            container->flushDue.store(0);
            flushStamp.store(static_cast<uint64_t>(container->index) | (static_cast<uint64_t>(container->createdTime) << 16));
            timerArmed.store(1);
        }
        if (closeNow)
        {
            timerArmed.store(0);
            Close(container);
        }
    }
    else if (full || pendingEvents.load() == 1)
    {
        timerArmed.store(0);
        Close(container);
    }
    return true;
}

void SessionEventStore::Close(SessionContainer* container)
{
    // Two closers can reach one container, each having read it as the current one (a session
    // end on the main thread and a close job on the worker): the one that takes it off the
    // current index closes it, the other would save and hand over a container being reset.
    uint32_t expected = container->index;
    if (!currentIndex.compare_exchange_strong(expected, kContainerCount))
        return;
    container->flushPending.store(0);
    container->flushDue.store(0);
    if (container->dirty || container->headerDirty)
        container->Save();
    if (listener != nullptr && IsActive())
        listener->OnContainerClosed(container);
    else if (listener != nullptr && GetState() == kIdle && !container->folderName.empty())
        listener->OnContainerArchived(container);
    if (!container->heldByDispatcher)
        container->Reset();
}

void SessionEventStore::Tick()
{
    if (GetState() != kRunning || timerArmed.load() == 0)
        return;
    uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(CloudStartupSeconds()));
    uint64_t stamp = flushStamp.load();
    if (stamp != lastStamp)
    {
        lastStamp = stamp;
        stampTime = now;
    }
    if (static_cast<int32_t>(now - stampTime) < flushSeconds)
        return;
    timerArmed.store(0);
    SessionContainer& container = containers[stamp & 0xFFFFu & (kContainerCount - 1)];
    container.flushDue.store(1);
    scheduler->Schedule(&SessionEventStore::FlushDueJob, &container);
}
}} // namespace QuarnEngine::CloudWebService
