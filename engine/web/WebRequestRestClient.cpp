#include "engine/web/WebRequestRestClient.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/WebRequestResult.h"

namespace QuarnEngine { namespace CloudWebService {
size_t RestDownloader::OnReceiveData(const void*, size_t size)
{
    return size;
}

void RestDownloader::OnComplete()
{
    failed.store(false, std::memory_order_release);
    done.store(true, std::memory_order_release);
    if (listener != nullptr)
        listener->OnDownloadDone(this);
}

void RestDownloader::OnFailed()
{
    failed.store(true, std::memory_order_release);
    done.store(true, std::memory_order_release);
    if (listener != nullptr)
        listener->OnDownloadDone(this);
}

void RestDownloader::Reset()
{
    done.store(false, std::memory_order_release);
    failed.store(false, std::memory_order_release);
}

uint64_t WebRequestUploadHandler::Read(void* destination, size_t elementSize, size_t count)
{
    if (data == nullptr || size == 0)
        return kReadFailed;
    uint64_t at = position.load(std::memory_order_acquire);
    if (at >= size)
        return 0;
    uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    uint64_t n = wanted < size - at ? wanted : size - at;
    memcpy(destination, data + at, static_cast<size_t>(n));
    position.store(at + n, std::memory_order_release);
    return n;
}

uint64_t WebRequestUploadHandler::GetRemaining()
{
    uint64_t at = position.load(std::memory_order_acquire);
    return at >= size ? 0 : size - at;
}

float WebRequestUploadHandler::GetProgress()
{
    if (size == 0)
        return 1.0f;
    return static_cast<float>(position.load(std::memory_order_acquire)) / static_cast<float>(size);
}

size_t WebRequestDownloadHandler::OnReceiveData(const void* bytes, size_t length)
{
    Mutex::AutoLock lock(m_ForwardLock);
    if (aborted.load(std::memory_order_acquire))
        return 0;
    AddReceivedBytes(length);
    if (downloader != nullptr)
        downloader->OnReceiveData(bytes, length);
    return length;
}

void WebRequestDownloadHandler::OnReceiveContentLength(uint64_t length)
{
    Mutex::AutoLock lock(m_ForwardLock);
    if (aborted.load(std::memory_order_acquire))
        return;
    expectedLength.store(length, std::memory_order_release);
    if (downloader != nullptr)
        downloader->OnReceiveContentLength(length);
}

void WebRequestDownloadHandler::OnCompleteContent()
{
    Mutex::AutoLock lock(m_ForwardLock);
    if (aborted.load(std::memory_order_acquire) || m_Ended)
        return;
    m_Ended = true;
    SetDone();
    if (downloader != nullptr)
        downloader->OnComplete();
}

void WebRequestDownloadHandler::OnFailed()
{
    Mutex::AutoLock lock(m_ForwardLock);
    // An abort reports once, even though the request tells the handler again when it ends.
    if (aborted.load(std::memory_order_acquire) || m_Ended)
        return;
    m_Ended = true;
    if (downloader != nullptr)
        downloader->OnFailed();
}

float WebRequestDownloadHandler::GetProgress()
{
    if (aborted.load(std::memory_order_acquire))
        return 0.0f;
    if (IsDone())
        return 1.0f;
    uint64_t expected = expectedLength.load(std::memory_order_acquire);
    if (expected != 0)
        return ProgressBeforeDone(GetReceivedBytes(), expected);
    return 0.5f;
}

void WebRequestDownloadHandler::Detach()
{
    Mutex::AutoLock lock(m_ForwardLock);
    aborted.store(true, std::memory_order_release);
}

WebRequestRestClient::~WebRequestRestClient()
{
    Cleanup();
}

void WebRequestRestClient::Cleanup()
{
    // Detached first: a late callback from the transport must not reach the downloader.
    if (downloadHandler != nullptr)
        downloadHandler->Detach();
    if (request != nullptr)
    {
        request->Release();
        request = nullptr;
    }
    if (uploadHandler != nullptr)
    {
        uploadHandler->Release();
        uploadHandler = nullptr;
    }
    if (downloadHandler != nullptr)
    {
        downloadHandler->Release();
        downloadHandler = nullptr;
    }
}

bool WebRequestRestClient::Prepare(int32_t method)
{
    Cleanup();
    responseCode.store(0, std::memory_order_release);
    responseHeaders.clear();
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    request = manager != nullptr ? manager->CreateRequest() : nullptr;
    if (request == nullptr)
        return false;
    if (request->GetState() == kWebRequestCreated)
        request->SetUrl(url);
    if (postData != nullptr && postSize != 0)
    {
        uploadHandler = QUARN_NEW(WebRequestUploadHandler, kMemWebRequest)(postData, postSize);
        uploadHandler->SetContentType(contentType);
    }
    if (downloader != nullptr)
        downloadHandler = QUARN_NEW(WebRequestDownloadHandler, kMemWebRequest)(downloader);
    if (request->GetState() == kWebRequestCreated)
    {
        if (uploadHandler != nullptr)
            request->SetUploadHandler(uploadHandler);
        if (downloadHandler != nullptr)
            request->SetDownloadHandler(downloadHandler);
        request->SetCustomMethod(core::string());
        request->SetMethod(method);
    }
    return true;
}

bool WebRequestRestClient::Get()
{
    if (!Prepare(QuarnWebRequest::kHttpVerbGET))
        return true;
    return Send();
}

bool WebRequestRestClient::Post()
{
    if (!Prepare(QuarnWebRequest::kHttpVerbPOST))
        return true;
    return Send();
}

bool WebRequestRestClient::Send()
{
    if (request == nullptr)
        return true;
    if (request->GetState() == kWebRequestCreated)
        for (WebRequestRestHeaderMap::iterator it = requestHeaders.begin(); it != requestHeaders.end(); ++it)
            request->SetRequestHeader(it->first, it->second, true);
    return request->Send() != 0;
}

bool WebRequestRestClient::IsDone()
{
    return request != nullptr && IsWebRequestStateFinished(request->GetState());
}

void WebRequestRestClient::Abort()
{
    if (request != nullptr && request->GetState() == kWebRequestInProgress)
    {
        if (downloadHandler != nullptr)
            downloadHandler->Detach();
        request->Abort();
    }
    Cleanup();
}

uint32_t WebRequestRestClient::GetResponseCode()
{
    uint32_t cached = responseCode.load(std::memory_order_acquire);
    if (cached != 0 || request == nullptr)
        return cached;
    int64_t code = request->GetResponseCode();
    uint32_t value = code > 0 ? static_cast<uint32_t>(code) : 0;
    if (value != 0)
        responseCode.store(value, std::memory_order_release);
    return value;
}

void WebRequestRestClient::SetRequestHeader(const core::string& name, const core::string& value)
{
    RestClient<WebRequestRestHeaderMap>::SetRequestHeader(name, value);
    if (name == "Content-Type")
        contentType = value;
}

WebRequestRestHeaderMap& WebRequestRestClient::GetResponseHeaders()
{
    if (IsDone() && responseHeaders.empty())
    {
        HeaderHelper headers = request->GetResponseHeaders();
        for (size_t i = 0; i < headers.Count(); ++i)
            responseHeaders[headers.At(i).name] = headers.At(i).value;
    }
    return responseHeaders;
}
}} // namespace QuarnEngine::CloudWebService
