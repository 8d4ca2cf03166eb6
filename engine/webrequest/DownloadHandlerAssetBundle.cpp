#include "engine/webrequest/DownloadHandlerAssetBundle.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"

namespace bundlehooks_detail
{
WebBundleLoadHooks g_Hooks = {nullptr, nullptr};
Mutex g_HooksLock;
} // namespace bundlehooks_detail

void SetWebBundleLoadHooks(const WebBundleLoadHooks* hooks)
{
    Mutex::AutoLock lock(bundlehooks_detail::g_HooksLock);
    bundlehooks_detail::g_Hooks = hooks != nullptr ? *hooks : WebBundleLoadHooks{nullptr, nullptr};
}

WebBundleLoadHooks GetWebBundleLoadHooks()
{
    Mutex::AutoLock lock(bundlehooks_detail::g_HooksLock);
    return bundlehooks_detail::g_Hooks;
}

core::string MakeBundleCacheEntryName(const core::string& url, const core::string& bundleName, const Hash128& hash)
{
    core::string name(kMemWebRequest);
    if (!bundleName.empty())
        name = DeletePathNameExtension(bundleName);
    else
    {
        core::string path(url.c_str(), url.size(), kMemWebRequest);
        for (size_t i = 0; i < path.size(); ++i)
            if (path[i] == '\\')
                path[i] = '/';
        core::string last = GetLastPathNameComponent(path);
        size_t query = last.find("?");
        if (query != core::string::npos)
            last = core::string(last.c_str(), query, kMemWebRequest);
        name = DeletePathNameExtension(last);
    }
    name.append("/");
    name.append(Hash128ToString(hash));
    return name;
}

DownloadHandlerAssetBundle::DownloadHandlerAssetBundle(const core::string& url, const core::string& bundleName,
                                                       const Hash128& hash, uint32_t crc)
    : m_CacheEntry(MakeBundleCacheEntryName(url, bundleName, hash))
{
    WebBundleLoadParameters parameters;
    parameters.url = url;
    parameters.bundleName = bundleName;
    parameters.hash = hash;
    parameters.crc = crc;
    parameters.fedFromWebStream = true;
    parameters.cacheEntry = m_CacheEntry;
    IWebBundleLoadOperation* (*create)(const WebBundleLoadParameters&) = nullptr;
    {
        Mutex::AutoLock lock(bundlehooks_detail::g_HooksLock);
        create = bundlehooks_detail::g_Hooks.CreateOperation;
    }
    if (create != nullptr)
        m_Operation = create(parameters);
}

DownloadHandlerAssetBundle::~DownloadHandlerAssetBundle()
{
    if (m_Operation != nullptr)
        m_Operation->Release();
}

bool DownloadHandlerAssetBundle::HasOperation() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Operation != nullptr;
}

int32_t DownloadHandlerAssetBundle::GetStreamState() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_StreamState;
}

int32_t DownloadHandlerAssetBundle::OnStart()
{
    DownloadHandler::OnStart();
    Mutex::AutoLock lock(m_Lock);
    if (m_Operation == nullptr)
    {
        // No bundle loader: nothing can receive the stream.
        m_StreamState = kStreamFailed;
        return 0;
    }
    if (m_Operation->LoadFromCache())
    {
        m_StreamState = kStreamComplete;
        return 1;
    }
    m_StreamState = kStreaming;
    return 0;
}

size_t DownloadHandlerAssetBundle::OnReceiveData(const void* bytes, size_t length)
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Operation == nullptr || m_AssetBundle != nullptr || m_StreamState == kStreamFailed ||
        m_StreamState == kBundleHandedOut)
        return 0;
    if (m_StreamState != kStreaming)
        return length;
    if (m_Operation->FeedStream(bytes, length))
    {
        AddReceivedBytes(length);
        return length;
    }
    core::string error = m_Operation->GetErrorText();
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Error while downloading Asset Bundle: %s",
                        error.c_str());
    m_StreamState = kStreamFailed;
    return 0;
}

void DownloadHandlerAssetBundle::OnCompleteContent()
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Operation == nullptr || m_AssetBundle != nullptr || m_StreamState != kStreaming)
        return;
    if (GetReceivedBytes() == 0)
    {
        m_StreamState = kStreamFailed;
        WriteLogEntry("Asset Bundle download is complete, but no data have been received", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    if (m_Operation->FinishStream())
        m_StreamState = kStreamComplete;
    else
    {
        core::string error = m_Operation->GetErrorText();
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Error while downloading Asset Bundle: %s",
                            error.c_str());
        m_StreamState = kStreamFailed;
    }
}

int32_t DownloadHandlerAssetBundle::GetErrorCode()
{
    Mutex::AutoLock lock(m_Lock);
    return (m_StreamState == kStreamFailed && GetReceivedBytes() == 0) ? 19 : 0;
}

bool DownloadHandlerAssetBundle::IsDone() const
{
    Mutex::AutoLock lock(m_Lock);
    if (m_StreamState == kStreamComplete || m_StreamState == kBundleHandedOut)
        return true;
    return m_Operation != nullptr && m_Operation->IsDone();
}

float DownloadHandlerAssetBundle::GetProgress()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Operation != nullptr ? m_Operation->GetProgress() : 0.0f;
}

uint64_t DownloadHandlerAssetBundle::GetCapacity()
{
    return GetDataLength();
}

uint64_t DownloadHandlerAssetBundle::GetDataLength()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Operation != nullptr ? m_Operation->GetStreamedSize() : 0;
}

AssetBundle* DownloadHandlerAssetBundle::GetAssetBundle()
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Operation != nullptr && m_AssetBundle == nullptr && m_StreamState == kStreamComplete &&
        !m_OperationOwnReferenceDropped)
    {
        m_Operation->IntegrateAndRelease();
        m_OperationOwnReferenceDropped = true;
        m_AssetBundle = m_Operation->GetLoadedBundle();
        if (m_Operation->GetFailureCode() != 0)
        {
            m_StreamState = kStreamFailed;
            core::string error = m_Operation->GetErrorText();
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Error while getting Asset Bundle: %s",
                                error.c_str());
        }
        else
            m_StreamState = kBundleHandedOut;
    }
    return m_AssetBundle;
}

void DownloadHandlerAssetBundle::OnAbort()
{
    Mutex::AutoLock lock(m_Lock);
    if (m_StreamState == kBundleHandedOut)
        return;
    if (m_AssetBundle != nullptr)
    {
        void (*unload)(AssetBundle*) = nullptr;
        {
            Mutex::AutoLock hooksLock(bundlehooks_detail::g_HooksLock);
            unload = bundlehooks_detail::g_Hooks.UnloadBundle;
        }
        if (unload != nullptr)
            unload(m_AssetBundle);
        m_AssetBundle = nullptr;
    }
    if (m_Operation != nullptr)
    {
        m_Operation->Cancel();
        if (!m_OperationOwnReferenceDropped)
            m_Operation->Release();
        m_Operation->Release();
        m_Operation = nullptr;
    }
}
