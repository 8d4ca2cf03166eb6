#include "framework/bundles/BundleLoader.h"

#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const BundleLoader::kNoHashError = "A bundle download needs a hash";

namespace bundleloader_detail
{
std::string MessageOf(const managed::ManagedExceptionThrow& thrown, const std::string& url)
{
    managed::Ref<managed::String> text = managed::GetExceptionMessage(thrown.exception.Get());
    return "Download of " + url + " failed: " + (text ? managed::Utf8Of(managed::ViewOf(text.Get())) : std::string());
}

// A download-only request whose file is written but that is still listed: a caller now wants
// the bundle, so its device load starts (else it would wait for a bundle nothing loads).
void ResumeLoad(BundleRequest* request)
{
    request->m_DownloadOnly = false;
    if (request->m_Started && !request->m_WebRequest && !request->m_LoadOperation && !request->m_Bundle &&
        request->m_Error.empty())
        request->StartDeviceLoad();
}
} // namespace bundleloader_detail

bool BundleOperation::IsDone() const
{
    return !m_Request || m_Request->IsDone();
}

managed::Ref<QuarnEngine::Object> BundleOperation::GetBundle() const
{
    return m_Request ? m_Request->m_Bundle : m_Bundle;
}

std::string BundleOperation::GetError() const
{
    if (!m_Request)
        return m_Error;
    // A load whose request was turned into a download only (the asset manager's reset) ends
    // with its file written and no bundle: that is a failure to its waiter, not a success.
    if (m_Request->m_Error.empty() && !m_Request->m_Bundle && m_Request->IsDone())
        return "Bundle " + m_Request->m_Name + " was not loaded: only its download was kept";
    return m_Request->m_Error;
}

bool DownloadOperation::IsDone() const
{
    return !m_Request || m_Request->IsDone();
}

std::string DownloadOperation::GetError() const
{
    return m_Request ? m_Request->m_Error : m_Error;
}

BundleLoader::BundleLoader(BundlePathResolver* resolver, BundleFetchQueue* queue) : m_Resolver(resolver), m_Queue(queue)
{
}

BundlePathResolver* BundleLoader::GetResolver() const
{
    return m_Resolver.Get();
}

BundleFetchQueue* BundleLoader::GetQueue() const
{
    return m_Queue.Get();
}

std::string BundleLoader::EscapeUrlPart(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
    {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep)
            out += char(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string BundleLoader::MakeUrl(const std::string& name, const std::string& versionText) const
{
    if (m_BaseUrl.empty())
        return std::string();
    std::string base = m_BaseUrl;
    if (base.back() != '/')
        base += '/';
    return base + EscapeUrlPart(name) + "/" + EscapeUrlPart(versionText);
}

BundleRequest* BundleLoader::FindActive(const std::string& name, const QuarnEngine::Hash128& hash) const
{
    for (const managed::Ref<BundleRequest>& r : m_Active)
        if (r->m_Name == name && QuarnEngine::Hash128::Equal(r->m_Hash, hash))
            return r.Get();
    return nullptr;
}

managed::Ref<BundleRequest> BundleLoader::NewDownload(const std::string& name, const QuarnEngine::Hash128& hash,
                                                      const std::string& versionText, bool downloadOnly)
{
    managed::Ref<BundleRequest> request = managed::New<BundleRequest>();
    request->m_Queue = m_Queue.Get();
    request->m_Url = MakeUrl(name, versionText);
    request->m_Resolver = m_Resolver;
    request->m_Name = name;
    request->m_Hash = hash;
    request->m_DownloadOnly = downloadOnly;
    m_Active.push_back(request);
    if (!BundlePathResolver::IsSafeName(name))
        request->m_Error = "Refused bundle name \"" + name + "\"";
    else if (!BundleRequest::IsAllowedUrl(request->m_Url))
        request->m_Error = "Refused bundle URL \"" + request->m_Url + "\": bundles are downloaded over https only";
    else
    {
        try
        {
            m_Queue->Enqueue(request.Get());
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            // A URL the web request refuses fails this request, not the caller.
            request->m_Error = bundleloader_detail::MessageOf(thrown, request->m_Url);
        }
    }
    return request;
}

managed::Ref<DownloadOperation> BundleLoader::Download(const std::string& name, const QuarnEngine::Hash128& hash)
{
    managed::Ref<DownloadOperation> operation = managed::New<DownloadOperation>();
    if (!hash.get_isValid())
    {
        operation->m_Error = kNoHashError;
        return operation;
    }
    if (BundlePathResolver::IsSafeName(name) && Exists(name, hash))
        return operation;
    if (BundleRequest* running = FindActive(name, hash))
    {
        operation->m_Request = running;
        return operation;
    }
    operation->m_Request = NewDownload(name, hash, BundlePathResolver::HashText(hash), true);
    return operation;
}

managed::Ref<BundleOperation> BundleLoader::LoadOrDownload(const std::string& name, const QuarnEngine::Hash128& hash,
                                                           bool synchronous)
{
    if (!m_AnyVersion && m_Resolver->FindHashedFile(name, hash).empty())
    {
        managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
        if (BundleRequest* running = FindActive(name, hash))
        {
            bundleloader_detail::ResumeLoad(running);
            operation->m_Request = running;
        }
        else
            operation->m_Request = NewDownload(name, hash, BundlePathResolver::HashText(hash), false);
        return operation;
    }
    return LoadHashed(name, hash, synchronous);
}

managed::Ref<BundleOperation> BundleLoader::LoadHashed(const std::string& name, const QuarnEngine::Hash128& hash,
                                                       bool synchronous)
{
    if (synchronous)
    {
        managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
        operation->m_Bundle = LoadAtOnce(name, hash);
        if (!operation->m_Bundle)
            operation->m_Error = "Bundle " + name + " with hash " + BundlePathResolver::HashText(hash) +
                                 " could not be loaded from the device";
        return operation;
    }
    // A second engine load of the same file is refused ("already loaded"), and a refused load
    // deletes the file as damaged: a running request for it is shared instead.
    if (BundleRequest* running = FindActive(name, hash))
    {
        bundleloader_detail::ResumeLoad(running);
        managed::Ref<BundleOperation> shared = managed::New<BundleOperation>();
        shared->m_Request = running;
        return shared;
    }
    managed::Ref<managed::Object> load = m_Resolver->LoadBundleAsync(name, hash, m_AnyVersion);
    if (!load)
        return nullptr;
    managed::Ref<BundleRequest> request = managed::New<BundleRequest>();
    request->m_Resolver = m_Resolver;
    request->m_LoadOperation = load;
    request->m_Name = name;
    request->m_Hash = hash;
    m_Active.push_back(request);
    managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
    operation->m_Request = request;
    return operation;
}

managed::Ref<BundleOperation> BundleLoader::Load(const std::string& name, bool synchronous)
{
    if (synchronous)
    {
        managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
        operation->m_Bundle = LoadAtOnce(name, QuarnEngine::Hash128(0, 0, 0, 0));
        if (!operation->m_Bundle)
            operation->m_Error = "Bundle " + name + " could not be loaded from the device";
        return operation;
    }
    if (BundleRequest* running = FindActive(name, QuarnEngine::Hash128(0, 0, 0, 0)))
    {
        bundleloader_detail::ResumeLoad(running);
        managed::Ref<BundleOperation> shared = managed::New<BundleOperation>();
        shared->m_Request = running;
        return shared;
    }
    managed::Ref<managed::Object> load = m_Resolver->LoadBundleAsync(name);
    if (!load)
        return nullptr;
    managed::Ref<BundleRequest> request = managed::New<BundleRequest>();
    request->m_Resolver = m_Resolver;
    request->m_LoadOperation = load;
    request->m_Name = name;
    m_Active.push_back(request);
    managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
    operation->m_Request = request;
    return operation;
}

managed::Ref<BundleOperation> BundleLoader::LoadLatest(const std::string& name)
{
    managed::Ref<BundleOperation> operation = managed::New<BundleOperation>();
    for (const managed::Ref<BundleRequest>& r : m_Active)
        if (r->m_Name == name)
        {
            bundleloader_detail::ResumeLoad(r.Get());
            operation->m_Request = r;
            return operation;
        }
    operation->m_Request = NewDownload(name, QuarnEngine::Hash128(0, 0, 0, 0), m_DefaultVersion, false);
    return operation;
}

managed::Ref<QuarnEngine::Object> BundleLoader::LoadLocal(const std::string& name)
{
    return LoadAtOnce(name, QuarnEngine::Hash128(0, 0, 0, 0));
}

managed::Ref<QuarnEngine::Object> BundleLoader::LoadLocal(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return LoadAtOnce(name, hash);
}

managed::Ref<QuarnEngine::Object> BundleLoader::LoadAtOnce(const std::string& name, const QuarnEngine::Hash128& hash)
{
    const bool hashed = hash.get_isValid();
    const std::string key = bundlerequest_detail::LoadedKey(name, hash);
    managed::Ref<QuarnEngine::Object> bundle =
        hashed ? m_Resolver->LoadBundle(name, hash, m_AnyVersion) : m_Resolver->LoadBundle(name);
    if (bundle)
    {
        bundlerequest_detail::RememberLoaded(key, bundle);
        return bundle;
    }
    // No file: nothing to answer. A file the engine refused: the bundle it gave before, if loaded.
    const std::string path = !hashed      ? m_Resolver->FindFile(name)
                             : m_AnyVersion ? m_Resolver->FindAnyVersion(name, hash)
                                            : m_Resolver->FindHashedFile(name, hash);
    return path.empty() ? nullptr : bundlerequest_detail::FindLoaded(key);
}

bool BundleLoader::Exists(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return m_Resolver->Exists(name, hash);
}

void BundleLoader::KeepDownloadsOnly()
{
    for (const managed::Ref<BundleRequest>& r : m_Active)
        if (r->m_WebRequest)
            r->m_DownloadOnly = true;
}

void BundleLoader::Update()
{
    for (auto it = m_Active.begin(); it != m_Active.end();)
    {
        auto next = std::next(it);
        managed::Ref<BundleRequest> request = *it;
        bool ended;
        try
        {
            ended = request->Poll();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            // A file-system error ends this request; the other requests keep their frame.
            request->m_Error = bundleloader_detail::MessageOf(thrown, request->m_Url);
            ended = true;
        }
        if (ended)
            m_Active.erase(it);
        it = next;
    }
    BundleRequest::WritesThisFrame = 0;
}
} // namespace VelmoraRuntime
