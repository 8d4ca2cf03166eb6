#pragma once
// The request objects the asset manager answers with; each is a yield object a coroutine waits
// on (KeepWaiting) and scripts may poll. Asset and scene requests do their per-frame work
// (Update, true while more is needed) while they sit in the asset manager's pending list: they
// wait for the bundle table's ready record of their bundle, then start the engine's load.
// A request dropped by the asset manager's reset before it started ends with an error
// (Abandon), so nothing waits for ever. Main thread only.
#include <cstdint>
#include <string>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/assets/BundleTable.h"

namespace managed
{
class TypeObject;
}

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class BundleRequest;
class BundleTable;

// The base of asset requests; on its own it is the error request (never queued).
class LoadObjectRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(LoadObjectRequest)
public:
    LoadObjectRequest() = default;
    explicit LoadObjectRequest(const std::string& error) : Error(error) {}

    std::string Error;

    bool KeepWaiting() override { return false; }
    virtual bool Update() { return false; }
    virtual managed::Ref<QuarnEngine::Object> GetAsset() { return nullptr; }
    // Called when the pending list drops the request before it started.
    virtual void Abandon();
};

class AsyncObjectRequest : public LoadObjectRequest
{
    MANAGED_OBJECT(AsyncObjectRequest)
public:
    AsyncObjectRequest() = default;
    AsyncObjectRequest(BundleTable* table, const std::string& bundleName, const std::string& assetName,
                       managed::TypeObject* assetType);
    ~AsyncObjectRequest() override;

    std::string BundleName;
    std::string AssetName;
    managed::Ref<managed::TypeObject> AssetType;
    managed::Ref<BundleTable> Table;
    // The engine's AssetBundleRequest once started.
    managed::Ref<managed::Object> m_EngineRequest;

    bool KeepWaiting() override;
    bool Update() override;
    managed::Ref<QuarnEngine::Object> GetAsset() override;
    bool IsStarted() const { return bool(m_EngineRequest); }
    bool IsEngineDone() const;
};

class SyncObjectRequest : public LoadObjectRequest
{
    MANAGED_OBJECT(SyncObjectRequest)
public:
    SyncObjectRequest() = default;
    SyncObjectRequest(BundleTable* table, const std::string& bundleName, const std::string& assetName,
                      managed::TypeObject* assetType);
    ~SyncObjectRequest() override;

    std::string BundleName;
    std::string AssetName;
    managed::Ref<managed::TypeObject> AssetType;
    managed::Ref<BundleTable> Table;
    managed::Ref<QuarnEngine::Object> m_Asset;
    bool m_Done = false;

    bool KeepWaiting() override { return Error.empty() && !m_Done; }
    bool Update() override;
    managed::Ref<QuarnEngine::Object> GetAsset() override { return m_Asset; }
};

// Loads the manifest object from the manifest bundle and installs it in the bundle table.
class ManifestRequest : public AsyncObjectRequest
{
    MANAGED_OBJECT(ManifestRequest)
public:
    ManifestRequest() = default;
    ManifestRequest(BundleTable* table, const std::string& bundleName, const std::string& assetName,
                    managed::TypeObject* manifestType)
        : AsyncObjectRequest(table, bundleName, assetName, manifestType)
    {
    }
    bool Update() override;
};

// A bundle load (the bundle and its dependencies) the bootstrap waits on: ends when the
// bundle table's record is ready (GetAsset is then the engine bundle) or failed (Error).
class BundleLoadRequest : public LoadObjectRequest
{
    MANAGED_OBJECT(BundleLoadRequest)
public:
    BundleLoadRequest() = default;
    BundleLoadRequest(BundleTable* table, const std::string& bundleName);
    ~BundleLoadRequest() override;

    std::string BundleName;
    managed::Ref<BundleTable> Table;
    managed::Ref<QuarnEngine::Object> m_Bundle;
    bool m_Done = false;

    bool KeepWaiting() override { return Error.empty() && !m_Done; }
    bool Update() override;
    managed::Ref<QuarnEngine::Object> GetAsset() override { return m_Bundle; }
};

// What the asset manager's Initialize answers: waits until the manifest its request loads is
// installed in the bundle table, or until that request failed (GetError then says why). Made
// without a request it is finished (already ready, or no request could be made).
class InitializeRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(InitializeRequest)
public:
    InitializeRequest() = default;
    InitializeRequest(BundleTable* table, ManifestRequest* manifest);
    ~InitializeRequest() override;

    managed::Ref<BundleTable> Table;
    managed::Ref<ManifestRequest> m_Manifest;
    std::string m_Error;
    // Once ended it stays ended (a later reset clears the manifest it waited for).
    bool m_Ended = false;

    bool KeepWaiting() override;
    // Empty while waiting and once the manifest is installed.
    std::string GetError() const;
};

// The base of scene requests; on its own it is the error request.
class LoadSceneRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(LoadSceneRequest)
public:
    static const int32_t kModeAdditive = 1;
    LoadSceneRequest() = default;
    explicit LoadSceneRequest(const std::string& error) : Error(error) {}

    std::string Error;
    managed::Ref<BundleTable> Table;
    std::string BundleName;
    // The asset name without folders and extension.
    std::string SceneName;
    int32_t Mode = 0;

    bool KeepWaiting() override { return false; }
    virtual bool Update() { return false; }
    virtual float Progress() { return 0.0f; }
    virtual void Abandon();
    // "Assets/Scenes/Level.quarn" -> "Level".
    static std::string SceneNameOf(const std::string& assetName);
};

class AsyncSceneRequest : public LoadSceneRequest
{
    MANAGED_OBJECT(AsyncSceneRequest)
public:
    AsyncSceneRequest() = default;
    AsyncSceneRequest(BundleTable* table, const std::string& bundleName, const std::string& sceneAsset, int32_t mode);
    ~AsyncSceneRequest() override;
    managed::Ref<managed::Object> m_Operation;

    bool KeepWaiting() override;
    bool Update() override;
    float Progress() override;
};

class SyncSceneRequest : public LoadSceneRequest
{
    MANAGED_OBJECT(SyncSceneRequest)
public:
    SyncSceneRequest() = default;
    SyncSceneRequest(BundleTable* table, const std::string& bundleName, const std::string& sceneAsset, int32_t mode);
    ~SyncSceneRequest() override;
    bool m_Done = false;

    bool KeepWaiting() override { return Error.empty() && !m_Done; }
    bool Update() override;
    float Progress() override { return 1.0f; }
};

// What the download operations answer: a per-file record (which may be absent: the file is
// already present) or an error of its own.
class DownloadRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(DownloadRequest)
public:
    DownloadRequest();
    ~DownloadRequest() override;

    managed::Ref<BundleRequest> m_Record;
    std::string m_Error;

    std::string GetError() const;
    // Waits while the record is queued or downloading (not only while its web request runs:
    // a queued download has none yet).
    bool KeepWaiting() override;
    uint32_t DownloadedBytes() const;
    float DownloadProgress() const;
    uint32_t BytesPerSecond() const;
    uint32_t Fourth() const { return 0; }
};
} // namespace VelmoraRuntime
