#include "engine/web/DataDispatcher.h"

#include <cstdio>
#include <cstring>
#include "engine/core/utility/SpookyHash.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/web/CloudClock.h"
#include "engine/web/CloudJobScheduler.h"
#include "engine/web/CloudServiceConfig.h"
#include "engine/web/CloudServiceEvent.h"

namespace QuarnEngine { namespace CloudWebService {
namespace dispatcher_detail {
bool IsValidEvent(const core::string& text)
{
    return !text.empty() && text[0] == '{' && text[text.size() - 1] == '}';
}

void AppendQuoted(core::string& out, const core::string& key)
{
    out.append("\"");
    out.append(key);
    out.append("\"");
}

core::string Number(uint64_t value)
{
    // Written with "%u".
    return Format("%u", static_cast<unsigned>(value));
}

uint32_t StartupNow()
{
    return static_cast<uint32_t>(static_cast<uint64_t>(CloudStartupSeconds()));
}
} // namespace dispatcher_detail

DataDispatcher::DataDispatcher(Client& client) : restClient(&client), downloader(this)
{
}

DataDispatcher::~DataDispatcher()
{
}

bool DataDispatcher::Init(const core::string& folder, char* buffer, size_t bufferSize, CloudJobScheduler* jobScheduler)
{
    if (GetState() != kUninitialised)
        return false;
    archiveFolder = folder;
    readBuffer = buffer;
    readBufferSize = bufferSize;
    scheduler = jobScheduler;
    current = nullptr;
    loadContainer.Reset();
    loadContainer.archiveFolder = folder;
    fillingFolderName.clear();
    {
        Mutex::AutoLock lock(m_ArchivedLock);
        m_ArchivedFolderName.clear();
    }
    restClient->SetDownloader(&downloader);
    state.store(kStopped);
    return true;
}

bool DataDispatcher::Shutdown()
{
    if (GetState() == kUninitialised)
        return false;
    state.store(kUninitialised);
    // Cancels the request in flight and waits for a completion in progress (the client's
    // download handler is detached under its forwarding lock), so no completion reads the
    // scheduler below or the dispatcher once it goes. The caller joins the worker first.
    restClient->Abort();
    scheduler = nullptr;
    return true;
}

bool DataDispatcher::Start(const CloudServiceConfig* serviceConfig)
{
    uint32_t s = GetState();
    if (s == kUninitialised)
        return false;
    if (s == kRunning)
        return true;
    config = serviceConfig;
    if (serviceConfig != nullptr)
        SetRetryIntervals(serviceConfig->retryIntervals);
    state.store(kRunning);
    if (IsIdle())
        Schedule(&DataDispatcher::DispatchJob);
    return true;
}

void DataDispatcher::RequestDispatch()
{
    if (GetState() != kUninitialised)
        Schedule(&DataDispatcher::DispatchJob);
}

bool DataDispatcher::Stop()
{
    if (!IsActive())
        return false;
    state.store(kStopped);
    return true;
}

void DataDispatcher::SetRetryIntervals(const dynamic_array<int32_t>& intervals)
{
    Mutex::AutoLock lock(m_RetryLock);
    m_RetryIntervals.assign(intervals.begin(), intervals.end());
}

bool DataDispatcher::RetryInterval(uint64_t index, int32_t& entry, size_t& count)
{
    Mutex::AutoLock lock(m_RetryLock);
    count = m_RetryIntervals.size();
    if (count == 0)
        return false;
    entry = m_RetryIntervals[static_cast<size_t>(index < count ? index : count - 1)];
    return true;
}

void DataDispatcher::ResetRetryWait()
{
    retryIndex.store(0);
    int32_t first = 0;
    size_t count = 0;
    if (retryWait.load() != 0 && RetryInterval(0, first, count))
        retryWait.store(static_cast<uint32_t>(first > 0 ? first : 1));
}

void DataDispatcher::Schedule(void (*job)(void*))
{
    CloudJobScheduler* target = scheduler;
    if (target != nullptr && target->IsStarted())
        target->Schedule(job, this);
}

void DataDispatcher::DispatchJob(void* self)
{
    static_cast<DataDispatcher*>(self)->DispatchNext();
}

void DataDispatcher::RetryJob(void* self)
{
    static_cast<DataDispatcher*>(self)->RetryNow();
}

void DataDispatcher::AfterDeliveredJob(void* self)
{
    static_cast<DataDispatcher*>(self)->AfterDelivered();
}

void DataDispatcher::Tick()
{
    if (GetState() != kRunning)
        return;
    if (restClient->NeedsPump())
        restClient->Pump();
    uint32_t wait = retryWait.load();
    if (wait == 0)
        return;
    if (static_cast<int32_t>(dispatcher_detail::StartupNow() - retryStamp.load()) >= static_cast<int32_t>(wait))
    {
        retryWait.store(0);
        if (GetState() != kUninitialised)
            Schedule(&DataDispatcher::RetryJob);
    }
}

void DataDispatcher::OnContainerSaved(SessionContainer* container)
{
    fillingFolderName = container->folderName;
}

void DataDispatcher::OnContainerClosed(SessionContainer* container)
{
    fillingFolderName.clear();
    if (IsIdle())
        BeginContainer(container);
}

void DataDispatcher::OnContainerArchived(SessionContainer* container)
{
    {
        Mutex::AutoLock lock(m_ArchivedLock);
        m_ArchivedFolderName = container->folderName;
    }
    RequestDispatch();
}

void DataDispatcher::OnDownloadDone(RestDownloader* finished)
{
    if (!IsActive())
        return;
    uint32_t code = restClient->GetResponseCode();
    if (finished->HasFailed() && !(code >= 400 && code <= 499))
    {
        uint64_t index = retryIndex.load();
        int32_t entry = 0;
        size_t count = 0;
        uint32_t wait = 60;
        if (RetryInterval(index + 1, entry, count))
        {
            if (index + 1 < count)
                retryIndex.store(++index);
            // 0 would mean "no wait pending" and the batch would never be resent.
            wait = entry > 0 ? static_cast<uint32_t>(entry) : 1;
        }
        retryStamp.store(dispatcher_detail::StartupNow());
        retryWait.store(wait);
        return;
    }
    retryWait.store(0);
    retryIndex.store(0);
    Schedule(&DataDispatcher::AfterDeliveredJob);
}

void DataDispatcher::DispatchNext()
{
    {
        // Taken here, stopped or busy, by the job its own close queued: no later container of
        // the worker's can have become the filling one before. Compared by name all the same.
        Mutex::AutoLock lock(m_ArchivedLock);
        if (!m_ArchivedFolderName.empty() && m_ArchivedFolderName == fillingFolderName)
            fillingFolderName.clear();
        m_ArchivedFolderName.clear();
    }
    while (current == nullptr)
    {
        SessionContainer* next = IsActive() ? FindNextArchived() : nullptr;
        if (next == nullptr)
        {
            idle.store(true);
            continuousRequests = 0;
            return;
        }
        BeginContainer(next);
    }
}

bool DataDispatcher::IsExpired(uint32_t createdTime, uint64_t now) const
{
    uint32_t expiry = config != nullptr ? config->expirySeconds : 0;
    return createdTime != 0 && createdTime <= now && expiry != 0 && now - createdTime >= expiry;
}

void DataDispatcher::DeleteArchivedFolder(const core::string& name)
{
    if (loadContainer.DeleteFolder(name))
        failures.erase(name);
    else
    {
        auto it = failures.find(name);
        if (it == failures.end())
            failures[name] = 1;
        else
            ++it->second;
    }
}

SessionContainer* DataDispatcher::FindNextArchived()
{
    uint64_t now = CloudEpochSeconds();
    for (int pass = 0; pass < 2; ++pass)
    {
        FileEnumerationRecords records(kMemCloudService);
        if (!GetFileSystem().Enumerate(archiveFolder.c_str(), records, false, kEnumerateSkipVisibleFiles | kEnumerateSkipHiddenFiles))
            return nullptr;
        if (records.empty())
            return nullptr;
        for (size_t i = 0; i < records.size(); ++i)
        {
            const char* path = records[i].path;
            const char* slash = strrchr(path, '/');
            core::string name(slash != nullptr ? slash + 1 : path, kMemCloudService);
            // Names the file layer would misread could lead outside the archive: left alone.
            if (!IsSafeArchiveName(name.c_str()))
                continue;
            FileEntryData entry(path);
            bool isLink = records[i].isSymbolicLink ||
                          (entry.GetHandler() != nullptr && entry.GetHandler()->IsSymbolicLink(entry));
            if (!records[i].isDirectory && !isLink)
                continue;
            if (name == fillingFolderName)
                return nullptr;
            if (failures.find(name) == failures.end())
            {
                uint32_t created = static_cast<uint32_t>(SessionContainer::BlockIdFromName(name) / 100000u);
                if (IsExpired(created, now))
                    ++expiredDropped;
                else
                {
                    loadContainer.Reset();
                    // A link is never followed into another folder: it is removed like a folder
                    // that does not load.
                    if (!isLink && !HasDeleteMarker(archiveFolder, name) &&
                        loadContainer.Load(name, readBuffer, readBufferSize))
                        return &loadContainer;
                    loadContainer.Reset();
                }
            }
            DeleteArchivedFolder(name);
        }
    }
    return nullptr;
}

bool DataDispatcher::BeginContainer(SessionContainer* container)
{
    if (!IsActive())
        return false;
    idle.store(false);
    container->inUse = true;
    container->heldByDispatcher = true;
    current = container;
    if (SendNextBatch(container) != 0)
        return true;
    if (!container->folderName.empty())
        DeleteArchivedFolder(container->folderName);
    container->Reset();
    current = nullptr;
    idle.store(true);
    return false;
}

uint32_t DataDispatcher::FormatOf(const SessionContainer& container) const
{
    if (container.formatMarker.empty())
        return config != nullptr ? config->defaultFormat : 1;
    return static_cast<uint32_t>(SessionContainer::BlockIdFromName(container.formatMarker));
}

void DataDispatcher::SetBatchUrl(const SessionContainer& container, uint32_t format)
{
    if (format == 1)
        restClient->SetUrl(config->eventsUrl);
    else if (format == 3)
    {
        const core::string& marker = container.formatMarker;
        const char* bar = strchr(marker.c_str(), '|');
        if (bar != nullptr && bar[1] != 0)
            restClient->SetUrl(core::string(bar + 1, kMemCloudService));
        else
            restClient->SetUrl(marker);
    }
    else
        restClient->SetUrl(config->lineEventsUrl);
}

void DataDispatcher::SetBatchHeaders()
{
    restClient->SetRequestHeader("Accept", "*/*");
    restClient->SetRequestHeader("Content-Type", "application/json");
    restClient->SetRequestHeader("event_count", dispatcher_detail::Number(batchCount));
    uint64_t words[2] = {0, 0};
    SpookyHash::Hash128(body.c_str(), body.size(), &words[0], &words[1]);
    unsigned char bytes[16];
    memcpy(bytes, words, sizeof(bytes));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + i * 2, 3, "%02x", bytes[i]);
    restClient->SetRequestHeader("data_block_id", core::string(hex, 32, kMemCloudService));
    restClient->SetRequestHeader("expired_session_dropped", dispatcher_detail::Number(static_cast<uint32_t>(expiredDropped)));
    expiredDropped = 0;
    attempt = 0;
}

void DataDispatcher::SendCurrentRequest()
{
    ++attempt;
    restClient->SetRequestHeader("data_retry_count", dispatcher_detail::Number(attempt));
    restClient->SetRequestHeader("continuous_request", dispatcher_detail::Number(continuousRequests));
    downloader.Reset();
    if (restClient->Post())
    {
        // Not even started: waits like a request that failed on the way.
        downloader.OnFailed();
    }
}

uint64_t DataDispatcher::SendNextBatch(SessionContainer* container)
{
    for (;;)
    {
        size_t n = container->events.size();
        if (config->maxEventsPerRequest != 0 && config->maxEventsPerRequest < n)
            n = config->maxEventsPerRequest;
        if (n == 0)
            return 0;
        uint32_t format = FormatOf(*container);
        SetBatchUrl(*container, format);
        body.clear();
        if (format == 3)
        {
            body = container->events[0]->text;
            batchCount = 1;
            skippedCount = 0;
        }
        else
        {
            batchCount = 0;
            skippedCount = 0;
            if (format == 1)
            {
                body.append("{");
                if (!container->header.empty())
                {
                    dispatcher_detail::AppendQuoted(body, config->headerKey);
                    body.append(":");
                    body.append(container->header);
                    body.append(",");
                }
                dispatcher_detail::AppendQuoted(body, config->eventsKey);
                body.append(":[");
            }
            else if (!container->header.empty())
            {
                body.append("{");
                dispatcher_detail::AppendQuoted(body, config->commonKey);
                body.append(":");
                body.append(container->header);
                body.append("}\n");
            }
            for (size_t i = 0; i < n; ++i)
            {
                const core::string& text = container->events[i]->text;
                if (!dispatcher_detail::IsValidEvent(text))
                {
                    ++skippedCount;
                    continue;
                }
                if (format == 1)
                {
                    if (batchCount != 0)
                        body.append(",");
                    body.append(text);
                }
                else
                {
                    body.append(text);
                    body.append("\n");
                }
                ++batchCount;
            }
            if (format == 1)
                body.append("]}");
            if (batchCount == 0)
            {
                container->RemoveFirst(n);
                continue;
            }
        }
        SetBatchHeaders();
        restClient->SetPostData(body.c_str(), body.size());
        ++continuousRequests;
        if (config->maxContinuousRequests != 0 && continuousRequests > config->maxContinuousRequests &&
            config->pauseSeconds != 0)
        {
            retryStamp.store(dispatcher_detail::StartupNow());
            retryWait.store(config->pauseSeconds);
            continuousRequests = 1;
            return batchCount;
        }
        SendCurrentRequest();
        return batchCount;
    }
}

void DataDispatcher::RetryNow()
{
    if (current == nullptr || !IsActive())
        return;
    if (IsExpired(current->createdTime, CloudEpochSeconds()))
    {
        ++expiredDropped;
        if (FinishContainer(current, true))
            DispatchNext();
        return;
    }
    SendCurrentRequest();
}

void DataDispatcher::AfterDelivered()
{
    if (current != nullptr)
    {
        size_t before = current->events.size();
        current->RemoveFirst(static_cast<size_t>(batchCount + skippedCount));
        bool removed = current->events.size() != before;
        if (!IsActive())
        {
            if (removed && !current->folderName.empty())
            {
                if (current->events.empty())
                    current->DeleteFolder(current->folderName);
                else
                    current->SaveEvents();
            }
            current->Reset();
            current = nullptr;
            idle.store(true);
            return;
        }
        if (SendNextBatch(current) != 0)
            return;
        if (!FinishContainer(current, true))
            return;
    }
    DispatchNext();
}

bool DataDispatcher::FinishContainer(SessionContainer* container, bool markOnFailure)
{
    // A container never saved has no folder: nothing to delete (an empty name would name the
    // archive folder itself).
    bool deleted = container->folderName.empty() || container->DeleteFolder(container->folderName);
    if (!deleted && markOnFailure)
    {
        WriteDeleteMarker(archiveFolder, container->folderName);
        SendDeleteFailedReport(container);
        return false;
    }
    container->Reset();
    if (current == container)
        current = nullptr;
    idle.store(true);
    return true;
}

void DataDispatcher::SendDeleteFailedReport(SessionContainer* container)
{
    uint32_t format = FormatOf(*container);
    failures[container->folderName] = 1;
    skippedCount = 0;
    if (format == 3)
    {
        // No report form exists for single-event requests: the folder stays marked and counted,
        // and nothing is sent (the previous body must not go out again).
        batchCount = 0;
        container->Reset();
        current = nullptr;
        idle.store(true);
        Schedule(&DataDispatcher::DispatchJob);
        return;
    }
    DataErrorEvent report;
    report.customParams.path = container->archiveFolder;
    report.customParams.folder = container->folderName;
    report.customParams.files[0].name = "e";
    report.customParams.files[0].result = container->eventsResult;
    report.customParams.files[0].locked = container->eventsLocked;
    report.customParams.files[1].name = "s";
    report.customParams.files[1].result = container->headerResult;
    report.customParams.files[1].locked = container->headerLocked;
    core::string text(kMemCloudService);
    ToJson(report, text, 0, nullptr);
    body.clear();
    if (format == 1)
    {
        body.append("{");
        if (!container->header.empty())
        {
            dispatcher_detail::AppendQuoted(body, config->headerKey);
            body.append(":");
            body.append(container->header);
            body.append(",");
        }
        dispatcher_detail::AppendQuoted(body, config->eventsKey);
        body.append(":[");
        body.append(text);
        body.append("]}");
    }
    else
    {
        if (!container->header.empty())
        {
            body.append("{");
            dispatcher_detail::AppendQuoted(body, config->commonKey);
            body.append(":");
            body.append(container->header);
            body.append("}\n");
        }
        body.append(text);
    }
    SetBatchUrl(*container, format);
    batchCount = 1;
    container->Reset();
    current = nullptr;
    idle.store(true);
    SetBatchHeaders();
    restClient->SetPostData(body.c_str(), body.size());
    SendCurrentRequest();
}
}} // namespace QuarnEngine::CloudWebService
