#pragma once
// One cloud service: its worker, folders, event store, dispatcher, REST client and download
// queue. Reference counted; the manager's map holds one reference.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/web/CloudJobScheduler.h"
#include "engine/web/CloudServiceConfig.h"
#include "engine/web/DataDispatcher.h"
#include "engine/web/SessionEventStore.h"
#include "engine/web/WebRequestRestClient.h"

namespace QuarnEngine { namespace CloudWebService {
class WebFileDownloader;

enum CloudServiceType : int32_t
{
    kCloudServiceUnknownType = 0,
    kCloudServiceAnalytics = 1,
    kCloudServiceEditor = 2,
};
// "UnknownType", "Analytics", "Editor"; null outside 0..2.
const char* GetCloudServiceTypeName(int32_t type);

class CloudServiceListener
{
public:
    virtual void OnFileDownloaded(const core::string& name, const core::string& etag, bool modified,
                                  uint32_t responseCode) = 0;
    virtual void OnFileRead(const core::string& name, const core::string& content, bool ok) = 0;
    virtual ~CloudServiceListener() {}
};

typedef std::vector<std::pair<core::string, core::string>,
                    stl_allocator<std::pair<core::string, core::string>, kMemCloudService>>
    CloudHeaderList;

class CloudServiceInstance
{
public:
    static constexpr size_t kReadBufferSize = 2048;

    explicit CloudServiceInstance(int32_t serviceType);
    ~CloudServiceInstance();
    CloudServiceInstance(const CloudServiceInstance&) = delete;
    CloudServiceInstance& operator=(const CloudServiceInstance&) = delete;

    void AddRef() { refCount.fetch_add(1, std::memory_order_acq_rel); }
    // The release that reaches 0 shuts the instance down and destroys it.
    void Release();

    bool Initialize(const core::string& project, uint32_t flags);
    bool Shutdown();
    void SetListener(CloudServiceListener* serviceListener) { listener = serviceListener; }
    bool StartEventSession(const core::string& header, int32_t maxEventsPerContainer, int32_t flushSeconds);
    bool PauseEventSession(bool closeCurrent);
    bool EndEventSession();
    bool QueueEvent(SessionEventRecord* record);
    bool Configure(const CloudServiceConfig& newConfig, const CloudHeaderList& headers);
    bool StopDispatching();
    void ResetRetryWait();
    bool Flush();
    bool DownloadFile(const core::string& name, const core::string& downloadUrl, const CloudHeaderList& headers,
                      const core::string& requestBody);
    bool WriteFile(const core::string& name, const core::string& content);
    bool ReadFile(const core::string& name, core::string& out);
    bool ReadFileAsync(const core::string& name);
    // Removes a cached file (a plain name in the service's folder); false when there was none.
    bool RemoveFile(const core::string& name);
    // True: the instance leaves the update list.
    bool Update();

    bool IsInitialized() const { return initialised.load(std::memory_order_acquire); }
    size_t GetDownloadCount() const { return downloads.size(); }

    int32_t type;
    core::string projectId{kMemCloudService};
    core::string serviceName{kMemCloudService};
    core::string rootFolder{kMemCloudService};
    core::string archiveFolder{kMemCloudService};
    // What Configure was last given, for the main thread.
    CloudServiceConfig config;
    // The dispatcher's settings: only the worker touches them (or Configure with the worker not
    // started), since the batches read them there.
    CloudServiceConfig workerConfig;
    // Counts StopDispatching and Shutdown: a configuration still queued when the dispatcher was
    // stopped after it was given does not start the dispatcher again.
    std::atomic<uint32_t> dispatchStops{0};
    CloudJobScheduler scheduler;
    SessionEventStore eventStore;
    // Before the dispatcher, which is built over it; the destructor cleans it up first.
    WebRequestRestClient restClient;
    DataDispatcher dispatcher;
    char* readBuffer = nullptr;
    std::atomic<bool> initialised{false};
    std::atomic<int32_t> refCount{1};
    std::vector<WebFileDownloader*, stl_allocator<WebFileDownloader*, kMemCloudService>> downloads;
    CloudServiceListener* listener = nullptr;

private:
    // Whether the main thread's last word to the dispatcher was a configuration (it may still be
    // queued for the worker); main thread only.
    bool m_DispatchRequested = false;
    // Held by a stop and by a queued configuration's check and start.
    Mutex m_DispatchLock;
    void StartDownload(WebFileDownloader* downloader);
    void StepDownloads();
    core::string PathOf(const core::string& name) const;
    static void ReadFileJob(void* userData);
    static void ConfigureJob(void* userData);
};
}} // namespace QuarnEngine::CloudWebService
