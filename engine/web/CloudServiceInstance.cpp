#include "engine/web/CloudServiceInstance.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/web/CloudWebServicesManager.h"
#include "engine/web/RestFileDownloader.h"

namespace QuarnEngine { namespace CloudWebService {
namespace cloudinstance_detail {
const char* const kTypeNames[3] = {"UnknownType", "Analytics", "Editor"};

struct ReadJobRecord
{
    core::string name{kMemCloudService};
    CloudServiceInstance* instance = nullptr;
    std::atomic<int32_t> refCount{1};
};

struct ConfigureJobRecord
{
    CloudServiceInstance* instance = nullptr;
    CloudServiceConfig config;
    CloudHeaderList headers;
    uint32_t stopsBefore = 0;
};

void CopyConfig(CloudServiceConfig& to, const CloudServiceConfig& from)
{
    to.defaultFormat = from.defaultFormat;
    to.maxEventsPerRequest = from.maxEventsPerRequest;
    to.expirySeconds = from.expirySeconds;
    to.maxContinuousRequests = from.maxContinuousRequests;
    to.pauseSeconds = from.pauseSeconds;
    to.headerKey = from.headerKey;
    to.commonKey = from.commonKey;
    to.eventsKey = from.eventsKey;
    to.eventsUrl = from.eventsUrl;
    to.lineEventsUrl = from.lineEventsUrl;
    to.retryIntervals.assign(from.retryIntervals.begin(), from.retryIntervals.end());
}

// A plain file name below the service folder: no separators, no "." or "..".
bool IsPlainName(const core::string& name)
{
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == 0)
            return false;
    return IsSafeArchiveName(name.c_str());
}
} // namespace cloudinstance_detail

const char* GetCloudServiceTypeName(int32_t type)
{
    return type >= 0 && type < 3 ? cloudinstance_detail::kTypeNames[type] : nullptr;
}

CloudServiceInstance::CloudServiceInstance(int32_t serviceType)
    : type(serviceType), dispatcher(restClient)
{
    const char* typeName = GetCloudServiceTypeName(serviceType);
    serviceName = typeName != nullptr ? typeName : "";
}

CloudServiceInstance::~CloudServiceInstance()
{
    Shutdown();
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->EraseService(type, this);
    // The dispatcher's requests end before the dispatcher goes.
    restClient.Cleanup();
}

void CloudServiceInstance::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        CloudServiceInstance* self = this;
        QUARN_DELETE(self, kMemCloudService);
    }
}

core::string CloudServiceInstance::PathOf(const core::string& name) const
{
    core::string path(rootFolder);
    path.append("/");
    path.append(name);
    return path;
}

bool CloudServiceInstance::Initialize(const core::string& project, uint32_t flags)
{
    if (IsInitialized())
        return false;
    projectId = project;
    core::string base = GetPersistentDataPath();
    if (base.empty())
        base = GetTemporaryCachePath();
    rootFolder = Format("%s%c%s%c%s%c%s", base.c_str(), '/', "Quarn", '/', projectId.c_str(), '/', serviceName.c_str());
    if (flags & 2u)
        DeleteArchiveTree(rootFolder);
    archiveFolder = rootFolder;
    archiveFolder.append("/ArchivedEvents");
    if (flags & 1u)
        DeleteArchiveTree(archiveFolder);
    if (!IsDirectoryAtPath(archiveFolder))
        CreateDirectoryRecursive(archiveFolder);
    scheduler.Start();
    readBuffer = static_cast<char*>(QUARN_MALLOC(kMemCloudService, kReadBufferSize));
    eventStore.Init(archiveFolder, &scheduler);
    dispatcher.Init(archiveFolder, readBuffer, kReadBufferSize, &scheduler);
    eventStore.SetListener(&dispatcher);
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->AddToUpdateList(this);
    initialised.store(true, std::memory_order_release);
    return true;
}

bool CloudServiceInstance::Shutdown()
{
    if (!IsInitialized())
        return false;
    initialised.store(false, std::memory_order_release);
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->RemoveFromUpdateList(this);
    eventStore.Shutdown();
    // A download finishing now must not reach a dispatcher being released: the dispatcher stops
    // starting requests, the worker (whose jobs use the client) is joined, and only then does
    // the dispatcher cancel the request in flight and wait for a completion in progress. A
    // configuration still queued leaves the dispatcher stopped.
    {
        Mutex::AutoLock lock(m_DispatchLock);
        dispatchStops.fetch_add(1, std::memory_order_acq_rel);
        m_DispatchRequested = false;
        dispatcher.Stop();
    }
    scheduler.Stop();
    dispatcher.Shutdown();
    restClient.Cleanup();
    QUARN_FREE(kMemCloudService, readBuffer);
    readBuffer = nullptr;
    for (WebFileDownloader* downloader : downloads)
    {
        downloader->client.Abort();
        QUARN_DELETE(downloader, kMemCloudService);
    }
    downloads.clear();
    return true;
}

bool CloudServiceInstance::StartEventSession(const core::string& header, int32_t maxEventsPerContainer, int32_t flushSeconds)
{
    return IsInitialized() && eventStore.Start(header, maxEventsPerContainer, flushSeconds);
}

bool CloudServiceInstance::PauseEventSession(bool closeCurrent)
{
    return IsInitialized() && eventStore.Pause(closeCurrent);
}

bool CloudServiceInstance::EndEventSession()
{
    return IsInitialized() && eventStore.End();
}

bool CloudServiceInstance::QueueEvent(SessionEventRecord* record)
{
    return IsInitialized() && eventStore.QueueEvent(record);
}

bool CloudServiceInstance::Configure(const CloudServiceConfig& newConfig, const CloudHeaderList& headers)
{
    if (!IsInitialized())
        return false;
    cloudinstance_detail::CopyConfig(config, newConfig);
    // Applied on the worker, after the jobs already queued: a batch being built there reads the
    // settings and the client's headers, and a string rewritten meanwhile would tear.
    cloudinstance_detail::ConfigureJobRecord* record =
        QUARN_NEW(cloudinstance_detail::ConfigureJobRecord, kMemCloudService)();
    record->instance = this;
    cloudinstance_detail::CopyConfig(record->config, newConfig);
    record->headers = headers;
    record->stopsBefore = dispatchStops.load(std::memory_order_acquire);
    m_DispatchRequested = true;
    // Without a worker nothing else reads them: applied here.
    if (!scheduler.Schedule(&CloudServiceInstance::ConfigureJob, record))
        ConfigureJob(record);
    return true;
}

void CloudServiceInstance::ConfigureJob(void* userData)
{
    cloudinstance_detail::ConfigureJobRecord* record = static_cast<cloudinstance_detail::ConfigureJobRecord*>(userData);
    CloudServiceInstance* instance = record->instance;
    cloudinstance_detail::CopyConfig(instance->workerConfig, record->config);
    instance->dispatcher.SetRetryIntervals(instance->workerConfig.retryIntervals);
    for (const auto& header : record->headers)
        instance->restClient.SetRequestHeader(header.first, header.second);
    // A stop the main thread asked for after this configuration was given stands. Checked and
    // started under the lock a stop takes: a stop between the two would find the dispatcher
    // still stopped, and the start after it would run it again.
    {
        Mutex::AutoLock lock(instance->m_DispatchLock);
        if (instance->dispatchStops.load(std::memory_order_acquire) == record->stopsBefore)
            instance->dispatcher.Start(&instance->workerConfig);
    }
    QUARN_DELETE(record, kMemCloudService);
}

bool CloudServiceInstance::StopDispatching()
{
    if (!IsInitialized())
        return false;
    Mutex::AutoLock lock(m_DispatchLock);
    dispatchStops.fetch_add(1, std::memory_order_acq_rel);
    // Answers as if the configuration given last had been applied already.
    const bool wasRequested = m_DispatchRequested;
    m_DispatchRequested = false;
    return dispatcher.Stop() || wasRequested;
}

void CloudServiceInstance::ResetRetryWait()
{
    if (IsInitialized())
        dispatcher.ResetRetryWait();
}

bool CloudServiceInstance::Flush()
{
    if (!IsInitialized())
        return false;
    dispatcher.RequestDispatch();
    return eventStore.RequestClose();
}

void CloudServiceInstance::StartDownload(WebFileDownloader* downloader)
{
    bool failed;
    if (!downloader->body.empty())
    {
        downloader->client.SetPostData(downloader->body.c_str(), downloader->body.size());
        failed = downloader->client.Post();
    }
    else
        failed = downloader->client.Get();
    if (failed)
        downloader->OnFailed();
}

bool CloudServiceInstance::DownloadFile(const core::string& name, const core::string& downloadUrl,
                                        const CloudHeaderList& headers, const core::string& requestBody)
{
    if (!IsInitialized() || !cloudinstance_detail::IsPlainName(name))
        return false;
    WebFileDownloader* downloader = QUARN_NEW(WebFileDownloader, kMemCloudService)();
    downloader->client.SetUrl(downloadUrl);
    downloader->client.SetDownloader(downloader);
    if (!downloader->BeginDownload(PathOf(name)))
    {
        QUARN_DELETE(downloader, kMemCloudService);
        return false;
    }
    // Reported under the name the caller gave.
    downloader->name = name;
    for (const auto& header : headers)
        downloader->client.SetRequestHeader(header.first, header.second);
    downloader->body = requestBody;
    downloads.push_back(downloader);
    if (downloads.size() == 1)
        StartDownload(downloader);
    return true;
}

void CloudServiceInstance::StepDownloads()
{
    if (downloads.empty())
        return;
    WebFileDownloader* head = downloads.front();
    if (head->client.NeedsPump())
        head->client.Pump();
    // The request's own state ends after the handler's completion: its headers are ready then.
    if (!head->IsDone() || (head->client.request != nullptr && !head->client.IsDone()))
        return;
    head->modified = true;
    core::string etag(kMemCloudService);
    if (head->client.GetResponseHeader("ETag", etag))
    {
        head->etag = etag;
        core::string ifNoneMatch(kMemCloudService);
        if (head->client.GetRequestHeader("If-None-Match", ifNoneMatch))
            head->modified = !(etag == ifNoneMatch);
    }
    if (listener != nullptr)
        listener->OnFileDownloaded(head->name, head->etag, head->modified, head->client.GetResponseCode());
    downloads.erase(downloads.begin());
    QUARN_DELETE(head, kMemCloudService);
    if (!downloads.empty())
        StartDownload(downloads.front());
}

bool CloudServiceInstance::WriteFile(const core::string& name, const core::string& content)
{
    if (!IsInitialized() || !cloudinstance_detail::IsPlainName(name))
        return false;
    // Replaced whole, beside the earlier file: the values are written on the main thread, at the
    // player's pause and its quit, where the file system's replacement does not wait for a
    // loaded disk during the end.
    const core::string path = PathOf(name);
    const core::string parent = DeleteLastPathNameComponent(path);
    if (!parent.empty() && !IsDirectoryAtPath(parent) && !CreateDirectoryRecursive(parent))
        return false;
    if (IsDirectoryAtPath(path) || !ReplaceFileWithBytes(content.c_str(), content.size(), path))
        return false;
    // Excluded from device backups.
    SetFileAttributes(path, 10, 10);
    return true;
}

bool CloudServiceInstance::ReadFile(const core::string& name, core::string& out)
{
    if (!IsInitialized() || !cloudinstance_detail::IsPlainName(name))
        return false;
    core::string path = PathOf(name);
    if (IsDirectoryAtPath(path))
        return false;
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileOpenRead, 0))
        return false;
    uint64_t size = file.Size();
    bool ok = false;
    if (size != 0 && size < (1ull << 31))
    {
        core::string text(kMemCloudService);
        text.resize(static_cast<size_t>(size));
        uint64_t got = 0;
        ok = file.Read(size, text.data(), &got) && got == size;
        if (ok)
            out = text;
    }
    file.Close();
    return ok;
}

bool CloudServiceInstance::RemoveFile(const core::string& name)
{
    if (!IsInitialized() || !cloudinstance_detail::IsPlainName(name))
        return false;
    core::string path = PathOf(name);
    if (IsDirectoryAtPath(path))
        return false;
    return DeletePath(path, false);
}

bool CloudServiceInstance::ReadFileAsync(const core::string& name)
{
    if (!IsInitialized())
        return false;
    cloudinstance_detail::ReadJobRecord* record = QUARN_NEW(cloudinstance_detail::ReadJobRecord, kMemCloudService)();
    record->name = name;
    record->instance = this;
    if (scheduler.Schedule(&CloudServiceInstance::ReadFileJob, record))
        return true;
    QUARN_DELETE(record, kMemCloudService);
    return false;
}

void CloudServiceInstance::ReadFileJob(void* userData)
{
    cloudinstance_detail::ReadJobRecord* record = static_cast<cloudinstance_detail::ReadJobRecord*>(userData);
    CloudServiceInstance* instance = record->instance;
    core::string content(kMemCloudService);
    // Read directly: the instance may be shutting down, which clears the initialised flag first.
    bool ok = false;
    if (cloudinstance_detail::IsPlainName(record->name))
    {
        core::string path = instance->PathOf(record->name);
        FileAccessor file;
        if (!IsDirectoryAtPath(path) && file.Open(path.c_str(), kFileOpenRead, 0))
        {
            uint64_t size = file.Size();
            if (size != 0 && size < (1ull << 31))
            {
                content.resize(static_cast<size_t>(size));
                uint64_t got = 0;
                ok = file.Read(size, content.data(), &got) && got == size;
            }
            file.Close();
        }
        if (!ok)
            content.clear();
    }
    if (instance->listener != nullptr && instance->IsInitialized())
        instance->listener->OnFileRead(record->name, content, ok);
    if (record->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QUARN_DELETE(record, kMemCloudService);
}

bool CloudServiceInstance::Update()
{
    if (!IsInitialized() || type == kCloudServiceEditor)
        return true;
    StepDownloads();
    eventStore.Tick();
    dispatcher.Tick();
    return false;
}
}} // namespace QuarnEngine::CloudWebService
