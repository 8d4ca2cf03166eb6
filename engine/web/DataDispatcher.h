#pragma once
// Delivers a cloud service's closed session containers to the server in batches, from memory
// or from the archive on disk, with back-off, pauses, expiry and deletion of what was sent.
#include <atomic>
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/web/RestClient.h"
#include "engine/web/SessionContainer.h"
#include "engine/web/SessionEventStore.h"

namespace QuarnEngine { namespace CloudWebService {
class CloudJobScheduler;
struct CloudServiceConfig;

class DataDispatcher : public SessionContainerListener, public DownloadCompletionListener
{
public:
    enum State : uint32_t
    {
        kUninitialised = 0,
        kRunning = 1,
        kRunning2 = 2,
        kStopped = 3,
    };
    typedef RestClient<WebRequestRestHeaderMap> Client;

    explicit DataDispatcher(Client& client);
    ~DataDispatcher() override;
    DataDispatcher(const DataDispatcher&) = delete;
    DataDispatcher& operator=(const DataDispatcher&) = delete;

    bool Init(const core::string& folder, char* buffer, size_t bufferSize, CloudJobScheduler* jobScheduler);
    // Cancels the request in flight and waits for its completion; call with the worker joined.
    bool Shutdown();
    // The settings are read on the worker: call on the worker, or with the worker not started,
    // and change them there only. Their retry intervals are copied for the completions.
    bool Start(const CloudServiceConfig* serviceConfig);
    // The back-off the completions and ResetRetryWait use, from any thread.
    void SetRetryIntervals(const dynamic_array<int32_t>& intervals);
    void RequestDispatch();
    bool Stop();
    void ResetRetryWait();
    void Tick();

    void OnContainerSaved(SessionContainer* container) override;
    void OnContainerClosed(SessionContainer* container) override;
    // The archive scan stops at the container still filling: one closed after its session
    // ended no longer is, and its events go out from the archive in this run.
    void OnContainerArchived(SessionContainer* container) override;
    void OnDownloadDone(RestDownloader* finished) override;

    // Worker-thread steps (public for the jobs and tests).
    void DispatchNext();
    SessionContainer* FindNextArchived();
    bool BeginContainer(SessionContainer* container);
    uint64_t SendNextBatch(SessionContainer* container);
    void RetryNow();
    void AfterDelivered();
    bool FinishContainer(SessionContainer* container, bool markOnFailure);

    uint32_t GetState() const { return state.load(std::memory_order_acquire); }
    bool IsIdle() const { return idle.load(std::memory_order_acquire); }
    uint32_t GetRetryWait() const { return retryWait.load(std::memory_order_acquire); }
    const core::string& GetBody() const { return body; }

    std::atomic<uint32_t> state{kUninitialised};
    const CloudServiceConfig* config = nullptr;
    core::string archiveFolder{kMemCloudService};
    CloudJobScheduler* scheduler = nullptr;
    core::string fillingFolderName{kMemCloudService};
    std::atomic<bool> idle{true};
    char* readBuffer = nullptr;
    size_t readBufferSize = 0;
    uint64_t batchCount = 0;
    uint64_t skippedCount = 0;
    uint32_t attempt = 0;
    std::atomic<uint64_t> retryIndex{0};
    std::atomic<uint32_t> retryStamp{0};
    std::atomic<uint32_t> retryWait{0};
    uint32_t continuousRequests = 0;
    int32_t expiredDropped = 0;
    Client* restClient;
    RestDownloader downloader;
    core::string body{kMemCloudService};
    SessionContainer* current = nullptr;
    SessionContainer loadContainer;
    std::map<core::string, int32_t, std::less<core::string>,
             stl_allocator<std::pair<const core::string, int32_t>, kMemCloudService>>
        failures;

private:
    // The completions run on the transport's threads and ResetRetryWait on the main thread:
    // they read this copy, not the worker's settings. Held only to copy or index it.
    Mutex m_RetryLock;
    dynamic_array<int32_t> m_RetryIntervals = dynamic_array<int32_t>(kMemCloudService);
    // The wait after the failure number `index` (0 when none is configured), under the lock.
    bool RetryInterval(uint64_t index, int32_t& entry, size_t& count);
    // The folder of the container closed last after its session ended, for the worker's scan.
    Mutex m_ArchivedLock;
    core::string m_ArchivedFolderName{kMemCloudService};

    bool IsActive() const
    {
        uint32_t s = GetState();
        return s == kRunning || s == kRunning2;
    }
    uint32_t FormatOf(const SessionContainer& container) const;
    void SetBatchUrl(const SessionContainer& container, uint32_t format);
    void SetBatchHeaders();
    void SendCurrentRequest();
    bool IsExpired(uint32_t createdTime, uint64_t now) const;
    void DeleteArchivedFolder(const core::string& name);
    void SendDeleteFailedReport(SessionContainer* container);
    void Schedule(void (*job)(void*));
    static void DispatchJob(void* self);
    static void RetryJob(void* self);
    static void AfterDeliveredJob(void* self);
};
}} // namespace QuarnEngine::CloudWebService
