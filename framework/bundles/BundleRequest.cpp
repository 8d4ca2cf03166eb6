#include "framework/bundles/BundleRequest.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <filesystem>
#include <system_error>
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundlePathResolver.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class AssetBundleCreateRequest;
}

namespace VelmoraRuntime
{
int32_t BundleRequest::MaxWritesPerFrame = 5;
int32_t BundleRequest::WritesThisFrame = 0;
bool BundleRequest::AllowPlainHttp = false;

namespace bundlerequest_detail
{
float (*g_DeltaTimeSource)() = nullptr;

float UnscaledDeltaTime()
{
    if (g_DeltaTimeSource != nullptr)
        return g_DeltaTimeSource();
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_unscaledDeltaTime");
    return call();
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
    {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string Utf8(const managed::Ref<managed::String>& s)
{
    return s ? managed::Utf8Of(managed::ViewOf(s.Get())) : std::string();
}

// AssetBundleCreateRequest.assetBundle, reached by name (the bundle module is not linked here).
managed::Ref<QuarnEngine::Object> CreatedBundle(managed::Object* operation)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(QuarnEngine::AssetBundleCreateRequest*)> call(
        "QuarnEngine.AssetBundleCreateRequest::get_assetBundle()");
    return managed::Ref<QuarnEngine::Object>(
        call(reinterpret_cast<QuarnEngine::AssetBundleCreateRequest*>(static_cast<QuarnEngine::AsyncOperation*>(
            static_cast<managed::Object*>(operation)))));
}
// The bundles device loads gave, by name and hash text, while they stay loaded: a later load of
// the same file is refused by the engine (the same files are loaded), which is no damaged file.
// Held for the process (never destroyed: the runtime may be gone at exit); entries whose bundle
// was unloaded are dropped as the list is used.
std::vector<std::pair<std::string, managed::Ref<QuarnEngine::Object>>>& LoadedBundles()
{
    static auto* list = new std::vector<std::pair<std::string, managed::Ref<QuarnEngine::Object>>>();
    return *list;
}

void PruneLoaded()
{
    auto& list = LoadedBundles();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const auto& e) { return !QuarnEngine::ObjectIdentity::IsAlive(e.second.Get()); }),
               list.end());
}

managed::Ref<QuarnEngine::Object> FindLoaded(const std::string& key)
{
    PruneLoaded();
    for (const auto& e : LoadedBundles())
        if (e.first == key)
            return e.second;
    return nullptr;
}

void RememberLoaded(const std::string& key, const managed::Ref<QuarnEngine::Object>& bundle)
{
    PruneLoaded();
    LoadedBundles().emplace_back(key, bundle);
}

std::string LoadedKey(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return name + '\n' + (hash.get_isValid() ? BundlePathResolver::HashText(hash) : "");
}
} // namespace bundlerequest_detail

BundleRequest::BundleRequest() = default;
BundleRequest::~BundleRequest() = default;

void BundleRequest::SetDeltaTimeSource(float (*source)())
{
    bundlerequest_detail::g_DeltaTimeSource = source;
}

bool BundleRequest::IsAllowedUrl(const std::string& url)
{
    if (url.empty() || bundlerequest_detail::StartsWithNoCase(url, "https://"))
        return true;
    return AllowPlainHttp && bundlerequest_detail::StartsWithNoCase(url, "http://");
}

void BundleRequest::DisposeWebRequest()
{
    if (m_WebRequest)
    {
        m_WebRequest->Dispose();
        m_WebRequest = nullptr;
    }
}

void BundleRequest::Begin()
{
    DisposeWebRequest();
    m_LocalPath = m_Hash.get_isValid() ? m_Resolver->GetLocalPath(m_Name, m_Hash) : m_Resolver->GetLocalPath(m_Name);
    m_QueueReleased = false;
    managed::Ref<managed::String> url = managed::String::NewUTF8(m_Url.c_str());
    m_WebRequest = QuarnEngine::Networking::QuarnWebRequest::Get(url.Get());
    m_WebRequest->BeginSend();
    m_Started = true;
}

void BundleRequest::Update()
{
    if (m_WebRequest)
        DownloadStep();
    else
        DeviceLoadStep();
}

bool BundleRequest::Poll()
{
    Update();
    if (!m_Error.empty())
        return true;
    if (m_DownloadOnly && m_Started && !m_WebRequest)
        return true;
    return bool(m_Bundle);
}

bool BundleRequest::IsDone() const
{
    return !m_Error.empty() || bool(m_Bundle) || (m_DownloadOnly && m_Started && !m_WebRequest);
}

float BundleRequest::GetProgress() const
{
    if (IsDone())
        return 1.0f;
    if (m_WebRequest)
        return m_DownloadProgress * 0.9f;
    if (m_LoadOperation)
        return 0.9f;
    return 0.0f;
}

void BundleRequest::SampleSpeed(uint64_t delta)
{
    float dt = bundlerequest_detail::UnscaledDeltaTime();
    m_SecondsToSample -= dt;
    m_SecondsAccumulated += dt;
    m_BytesAccumulated += delta;
    if (m_SecondsToSample <= 0.0f)
    {
        float rate = m_SecondsAccumulated > 0.0f ? float(m_BytesAccumulated) / m_SecondsAccumulated : 0.0f;
        m_BytesPerSecond = rate > 0.0f ? uint64_t(rate) : 0;
        ResetSpeedWindow(m_BytesPerSecond != 0 ? 0.5f : 0.05f);
    }
}

void BundleRequest::ResetSpeedWindow(float seconds)
{
    m_SecondsToSample = seconds;
    m_SecondsAccumulated = 0.0f;
    m_BytesAccumulated = 0;
}

bool BundleRequest::WriteFile(std::string& error)
{
    // Checked again here: the path must stay inside the local folder whatever made the request.
    if (!BundlePathResolver::IsSafeName(m_Name))
    {
        error = "Refused bundle name \"" + m_Name + "\"";
        return false;
    }
    managed::Ref<QuarnEngine::Networking::DownloadHandler> handler = m_WebRequest->get_downloadHandler();
    managed::Ref<managed::Array> data = handler ? handler->ReadData() : nullptr;
    std::filesystem::path target(m_LocalPath);
    std::error_code ec;
    if (target.has_parent_path() && !std::filesystem::is_directory(target.parent_path(), ec))
    {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
        {
            error = "Could not create folder \"" + target.parent_path().string() + "\": " + ec.message();
            return false;
        }
    }
    // Written beside the target and renamed over it, so a reader never sees half a file.
    std::string temporary = m_LocalPath + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        error = "Could not write file \"" + m_LocalPath + "\"";
        return false;
    }
    size_t size = data ? size_t(data->GetLength()) : 0;
    bool ok = size == 0 || fwrite(data->GetData(), 1, size, file) == size;
    ok = fclose(file) == 0 && ok;
    if (ok)
        std::filesystem::rename(temporary, m_LocalPath, ec);
    if (!ok || ec)
    {
        std::filesystem::remove(temporary, ec);
        error = "Could not write file \"" + m_LocalPath + "\"";
        return false;
    }
    return true;
}

void BundleRequest::DownloadStep()
{
    QuarnEngine::Networking::QuarnWebRequest* web = m_WebRequest.Get();
    uint64_t received = web->get_downloadedBytes();
    uint64_t delta = received >= m_DownloadedBytes ? received - m_DownloadedBytes : 0;
    m_DownloadedBytes = received;
    m_DownloadProgress = web->get_downloadProgress();
    SampleSpeed(delta);

    // Done is read before the error states: the request's thread stores its final state last, so
    // what is read after a done is final. Read the other way round, a connection failing between
    // the reads (no error yet, then done) passed for a finished download of nothing.
    if (!web->get_isDone())
        return;
    std::string failure;
    if (web->get_isNetworkError())
        failure = "Download of " + m_Url + " failed: " + bundlerequest_detail::Utf8(web->get_error());
    else if (web->get_isHttpError() || web->get_responseCode() < 0 || web->get_responseCode() >= 400)
        failure = "Download of " + m_Url + " failed with HTTP code " + std::to_string(web->get_responseCode());
    else if (WritesThisFrame >= MaxWritesPerFrame)
    {
        // Put off to a later frame; the queue is told once that the download ended.
        if (!m_QueueReleased && m_Queue != nullptr)
        {
            m_QueueReleased = true;
            m_Queue->Finish(this, false);
        }
        return;
    }
    else
    {
        ++WritesThisFrame;
        std::string error;
        if (WriteFile(error))
        {
            DisposeWebRequest();
            StartDeviceLoad();
            if (!m_QueueReleased && m_Queue != nullptr)
                m_Queue->Finish(this, false);
            m_QueueReleased = true;
            return;
        }
        failure = error;
    }
    Fail(failure);
}

void BundleRequest::Fail(const std::string& text)
{
    DisposeWebRequest();
    ++m_FailedAttempts;
    bool released = m_QueueReleased;
    if (m_FailedAttempts <= m_MaxAttempts)
    {
        m_Error.clear();
        if (m_Queue == nullptr)
            Begin();
        else if (released)
            m_Queue->Enqueue(this); // its slot went to another download: it waits for a free one
        else
            m_Queue->Finish(this, true);
        return;
    }
    m_Error = text.empty() ? std::string("Download of ") + m_Url + " failed" : text;
    if (m_Queue != nullptr && !released)
        m_Queue->Finish(this, false);
    m_QueueReleased = true;
}

void BundleRequest::StartDeviceLoad()
{
    if (m_DownloadOnly)
        return;
    if (m_Hash.get_isValid())
    {
        m_LoadOperation = m_Resolver->LoadBundleAsync(m_Name, m_Hash, false);
        if (!m_LoadOperation)
            m_Error = "Downloaded bundle " + m_Url + " with hash " + BundlePathResolver::HashText(m_Hash) +
                      " was not found on the device";
    }
    else
    {
        m_LoadOperation = m_Resolver->LoadBundleAsync(m_Name);
        if (!m_LoadOperation)
            m_Error = "Downloaded bundle " + m_Url + " was not found on the device";
    }
}

void BundleRequest::DeviceLoadStep()
{
    if (!m_LoadOperation)
        return;
    QuarnEngine::AsyncOperation* operation = dynamic_cast<QuarnEngine::AsyncOperation*>(m_LoadOperation.Get());
    if (operation == nullptr)
    {
        m_Error = "Bundle " + m_Name + " has no load operation";
        m_LoadOperation = nullptr;
        return;
    }
    if (!operation->get_isDone())
        return;
    managed::Ref<QuarnEngine::Object> bundle = bundlerequest_detail::CreatedBundle(operation);
    m_LoadOperation = nullptr;
    const std::string key = bundlerequest_detail::LoadedKey(m_Name, m_Hash);
    if (bundle)
    {
        m_Bundle = bundle;
        bundlerequest_detail::RememberLoaded(key, bundle);
        return;
    }
    // Refused because an earlier load of this file is still loaded: that bundle is the answer,
    // and the file stays.
    if (managed::Ref<QuarnEngine::Object> loaded = bundlerequest_detail::FindLoaded(key))
    {
        m_Bundle = loaded;
        return;
    }
    // Damaged or not a bundle: the local copy goes, so the next request downloads it again.
    if (m_Hash.get_isValid())
    {
        m_Resolver->DeleteLocal(m_Name, m_Hash);
        m_Error = "Bundle " + m_Name + " with hash " + BundlePathResolver::HashText(m_Hash) + " could not be loaded";
    }
    else
    {
        m_Resolver->DeleteLocal(m_Name);
        m_Error = "Bundle " + m_Name + " could not be loaded";
    }
}
} // namespace VelmoraRuntime
