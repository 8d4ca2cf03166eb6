#pragma once
// Turns requests for asset bundles into BundleRequest objects: a bundle on the device is loaded
// from its file; one that is not is downloaded from the bundle server into the local folder
// (through BundleFetchQueue) and then loaded. A running request for the same name and hash is
// reused. The asset manager calls Update once per frame. Main thread only.
//
// URLs: base URL + "/" + name + "/" + version text, where the version text is the hash's
// 32-digit text, or the default version when there is no hash; the name and version are
// percent-encoded (unreserved characters and '/' kept). A name that could leave the local
// folder gives a request that fails at once with an error and is never downloaded.
#include <cstdint>
#include <list>
#include <string>
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/ConditionalYield.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class BundleFetchQueue;
class BundlePathResolver;
class BundleRequest;

// A bundle operation: a request on its way, or a bundle loaded at once (which may be none).
class BundleOperation : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(BundleOperation)
public:
    BundleOperation() = default;
    managed::Ref<BundleRequest> m_Request;
    managed::Ref<QuarnEngine::Object> m_Bundle;
    // A synchronous load that found no bundle names it here.
    std::string m_Error;

    bool IsDone() const;
    bool KeepWaiting() override { return !IsDone(); }
    // The request's bundle once loaded, or the bundle given at once.
    managed::Ref<QuarnEngine::Object> GetBundle() const;
    // Empty unless the request (or the synchronous load) failed, or its request ended as a
    // download only (no bundle).
    std::string GetError() const;
};

// A download operation: a request, an error text, or nothing (the bundle is already present).
class DownloadOperation : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(DownloadOperation)
public:
    DownloadOperation() = default;
    managed::Ref<BundleRequest> m_Request;
    std::string m_Error;

    bool IsDone() const;
    bool KeepWaiting() override { return !IsDone(); }
    std::string GetError() const;
};

class BundleLoader : public managed::Object
{
    MANAGED_OBJECT(BundleLoader)
public:
    static const char* const kNoHashError;

    BundleLoader(BundlePathResolver* resolver, BundleFetchQueue* queue);

    managed::Ref<DownloadOperation> Download(const std::string& name, const QuarnEngine::Hash128& hash);
    managed::Ref<BundleOperation> Load(const std::string& name, bool synchronous);
    managed::Ref<BundleOperation> LoadHashed(const std::string& name, const QuarnEngine::Hash128& hash,
                                             bool synchronous);
    managed::Ref<BundleOperation> LoadOrDownload(const std::string& name, const QuarnEngine::Hash128& hash,
                                                 bool synchronous);
    managed::Ref<BundleOperation> LoadLatest(const std::string& name);
    managed::Ref<QuarnEngine::Object> LoadLocal(const std::string& name);
    managed::Ref<QuarnEngine::Object> LoadLocal(const std::string& name, const QuarnEngine::Hash128& hash);
    bool Exists(const std::string& name, const QuarnEngine::Hash128& hash);
    void KeepDownloadsOnly();
    void Update();

    // The URL of a request (empty when the base URL is empty).
    std::string MakeUrl(const std::string& name, const std::string& versionText) const;
    // Percent-encoding keeping unreserved characters and '/'.
    static std::string EscapeUrlPart(const std::string& text);

    const std::string& GetBaseUrl() const { return m_BaseUrl; }
    void SetBaseUrl(const std::string& value) { m_BaseUrl = value; }
    const std::string& GetDefaultVersion() const { return m_DefaultVersion; }
    void SetDefaultVersion(const std::string& value) { m_DefaultVersion = value; }
    bool GetAnyVersion() const { return m_AnyVersion; }
    void SetAnyVersion(bool value) { m_AnyVersion = value; }

    BundlePathResolver* GetResolver() const;
    BundleFetchQueue* GetQueue() const;
    const std::list<managed::Ref<BundleRequest>>& GetActive() const { return m_Active; }

private:
    // A load at once (an invalid hash: the file without one), remembered like a request's device
    // load; refused while a bundle of the same file that the loader gave is still loaded (the
    // engine loads the same files once), it answers that bundle.
    managed::Ref<QuarnEngine::Object> LoadAtOnce(const std::string& name, const QuarnEngine::Hash128& hash);
    BundleRequest* FindActive(const std::string& name, const QuarnEngine::Hash128& hash) const;
    // A download request (queued) or, for a refused name or URL, one that fails at once.
    managed::Ref<BundleRequest> NewDownload(const std::string& name, const QuarnEngine::Hash128& hash,
                                            const std::string& versionText, bool downloadOnly);

    managed::Ref<BundlePathResolver> m_Resolver;
    managed::Ref<BundleFetchQueue> m_Queue;
    std::list<managed::Ref<BundleRequest>> m_Active;
    std::string m_BaseUrl;
    std::string m_DefaultVersion;
    bool m_AnyVersion = false;
};
} // namespace VelmoraRuntime
