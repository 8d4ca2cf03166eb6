#include "framework/assets/AssetRequests.h"

#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class AssetBundleRequest;
}

namespace VelmoraRuntime
{
namespace assetrequests_detail
{
const char* const kAbandoned = "The request was dropped by the asset manager's reset before it started";

QuarnEngine::AsyncOperation* AsOperation(managed::Object* object)
{
    return dynamic_cast<QuarnEngine::AsyncOperation*>(object);
}

managed::Ref<QuarnEngine::Object> RequestedAsset(managed::Object* request)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(QuarnEngine::AssetBundleRequest*)> call(
        "QuarnEngine.AssetBundleRequest::get_asset()");
    return managed::Ref<QuarnEngine::Object>(
        call(reinterpret_cast<QuarnEngine::AssetBundleRequest*>(AsOperation(request))));
}

managed::Ref<managed::Object> LoadScene(const std::string& name, int32_t mode, bool mustCompleteNextFrame)
{
    static managed::InternalCall<managed::Object* (*)(managed::String*, int32_t, bool, bool)> call(
        "QuarnEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str(), name.size());
    return managed::Ref<managed::Object>(
        call(text.Get(), -1, mode == LoadSceneRequest::kModeAdditive, mustCompleteNextFrame));
}

// The error of a scene load the engine refused (it answered no operation).
std::string SceneLoadError(const std::string& scene, const std::string& bundle)
{
    return "Scene " + scene + " of bundle " + bundle + " could not be loaded";
}

QuarnEngine::AssetBundle* BundleOf(BundleRecord* record)
{
    return static_cast<QuarnEngine::AssetBundle*>(record->Bundle.Get());
}

// The request's bundle once it is loaded: null while it still loads (error left empty, the
// request keeps waiting) or when it failed (its error copied into `error`, ending the request).
// Callers reach this only while their own error is empty.
BundleRecord* ReadyRecord(BundleTable* table, const std::string& bundleName, std::string& error)
{
    BundleRecord* record = table->GetReady(bundleName);
    if (record != nullptr && !record->Error.empty())
    {
        error = record->Error;
        return nullptr;
    }
    return record;
}
} // namespace assetrequests_detail

void LoadObjectRequest::Abandon()
{
    if (Error.empty())
        Error = assetrequests_detail::kAbandoned;
}

AsyncObjectRequest::AsyncObjectRequest(BundleTable* table, const std::string& bundleName, const std::string& assetName,
                                       managed::TypeObject* assetType)
    : BundleName(bundleName), AssetName(assetName), AssetType(assetType), Table(table)
{
}
AsyncObjectRequest::~AsyncObjectRequest() = default;

bool AsyncObjectRequest::IsEngineDone() const
{
    QuarnEngine::AsyncOperation* operation = assetrequests_detail::AsOperation(m_EngineRequest.Get());
    return operation == nullptr || operation->get_isDone();
}

bool AsyncObjectRequest::KeepWaiting()
{
    if (!m_EngineRequest)
        return Error.empty();
    return !IsEngineDone();
}

bool AsyncObjectRequest::Update()
{
    if (m_EngineRequest || !Error.empty())
        return false;
    BundleRecord* record = assetrequests_detail::ReadyRecord(Table.Get(), BundleName, Error);
    if (record == nullptr)
        return Error.empty();
    managed::Ref<managed::String> name = managed::String::NewUTF8(AssetName.c_str(), AssetName.size());
    m_EngineRequest = assetrequests_detail::BundleOf(record)->LoadAssetAsync(name.Get(), AssetType.Get());
    if (!m_EngineRequest)
        Error = "Asset " + AssetName + " of bundle " + BundleName + " could not be requested";
    return false;
}

managed::Ref<QuarnEngine::Object> AsyncObjectRequest::GetAsset()
{
    if (!m_EngineRequest || !IsEngineDone())
        return nullptr;
    return assetrequests_detail::RequestedAsset(m_EngineRequest.Get());
}

SyncObjectRequest::SyncObjectRequest(BundleTable* table, const std::string& bundleName, const std::string& assetName,
                                     managed::TypeObject* assetType)
    : BundleName(bundleName), AssetName(assetName), AssetType(assetType), Table(table)
{
}
SyncObjectRequest::~SyncObjectRequest() = default;

bool SyncObjectRequest::Update()
{
    if (m_Done || !Error.empty())
        return false;
    BundleRecord* record = assetrequests_detail::ReadyRecord(Table.Get(), BundleName, Error);
    if (record == nullptr)
        return Error.empty();
    managed::Ref<managed::String> name = managed::String::NewUTF8(AssetName.c_str(), AssetName.size());
    m_Asset = assetrequests_detail::BundleOf(record)->LoadAsset(name.Get(), AssetType.Get());
    m_Done = true;
    return false;
}

bool ManifestRequest::Update()
{
    if (!m_EngineRequest && Error.empty() && AsyncObjectRequest::Update())
        return true;
    if (!Error.empty())
    {
        Table->Unload(BundleName, false);
        return false;
    }
    if (!IsEngineDone())
        return true;
    managed::Ref<QuarnEngine::Object> manifest = GetAsset();
    Table->Unload(BundleName, false);
    if (!manifest)
    {
        Error = "Bundle " + BundleName + " holds no manifest " + AssetName;
        return false;
    }
    Table->Manifest = managed::Ref<managed::Object>(manifest.Get());
    return false;
}

BundleLoadRequest::BundleLoadRequest(BundleTable* table, const std::string& bundleName)
    : BundleName(bundleName), Table(table)
{
}
BundleLoadRequest::~BundleLoadRequest() = default;

bool BundleLoadRequest::Update()
{
    if (m_Done || !Error.empty())
        return false;
    BundleRecord* record = assetrequests_detail::ReadyRecord(Table.Get(), BundleName, Error);
    if (record == nullptr)
        return Error.empty();
    m_Bundle = record->Bundle;
    m_Done = true;
    return false;
}

InitializeRequest::InitializeRequest(BundleTable* table, ManifestRequest* manifest) : Table(table), m_Manifest(manifest)
{
}
InitializeRequest::~InitializeRequest() = default;

bool InitializeRequest::KeepWaiting()
{
    if (m_Ended)
        return false;
    // The manifest request's engine load may end a frame before its update installs the
    // manifest: ready means installed.
    m_Ended = !m_Manifest || !m_Error.empty() || !m_Manifest->Error.empty() || (Table && Table->Manifest);
    return !m_Ended;
}

std::string InitializeRequest::GetError() const
{
    if (!m_Error.empty())
        return m_Error;
    return m_Manifest ? m_Manifest->Error : std::string();
}

void LoadSceneRequest::Abandon()
{
    if (Error.empty())
        Error = assetrequests_detail::kAbandoned;
}

std::string LoadSceneRequest::SceneNameOf(const std::string& assetName)
{
    size_t slash = assetName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? assetName : assetName.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

AsyncSceneRequest::AsyncSceneRequest(BundleTable* table, const std::string& bundleName, const std::string& sceneAsset,
                                     int32_t mode)
{
    Table = table;
    BundleName = bundleName;
    SceneName = SceneNameOf(sceneAsset);
    Mode = mode;
}
AsyncSceneRequest::~AsyncSceneRequest() = default;

bool AsyncSceneRequest::KeepWaiting()
{
    if (!m_Operation)
        return Error.empty();
    QuarnEngine::AsyncOperation* operation = assetrequests_detail::AsOperation(m_Operation.Get());
    return operation != nullptr && !operation->get_isDone();
}

bool AsyncSceneRequest::Update()
{
    if (m_Operation || !Error.empty())
        return false;
    BundleRecord* record = assetrequests_detail::ReadyRecord(Table.Get(), BundleName, Error);
    if (record == nullptr)
        return Error.empty();
    m_Operation = assetrequests_detail::LoadScene(SceneName, Mode, false);
    if (!m_Operation)
        Error = assetrequests_detail::SceneLoadError(SceneName, BundleName);
    return false;
}

float AsyncSceneRequest::Progress()
{
    QuarnEngine::AsyncOperation* operation = assetrequests_detail::AsOperation(m_Operation.Get());
    return operation != nullptr ? operation->get_progress() : 0.0f;
}

SyncSceneRequest::SyncSceneRequest(BundleTable* table, const std::string& bundleName, const std::string& sceneAsset,
                                   int32_t mode)
{
    Table = table;
    BundleName = bundleName;
    SceneName = SceneNameOf(sceneAsset);
    Mode = mode;
}
SyncSceneRequest::~SyncSceneRequest() = default;

bool SyncSceneRequest::Update()
{
    if (m_Done || !Error.empty())
        return false;
    BundleRecord* record = assetrequests_detail::ReadyRecord(Table.Get(), BundleName, Error);
    if (record == nullptr)
        return Error.empty();
    if (!assetrequests_detail::LoadScene(SceneName, Mode, true))
        Error = assetrequests_detail::SceneLoadError(SceneName, BundleName);
    m_Done = true;
    return false;
}

DownloadRequest::DownloadRequest() = default;
DownloadRequest::~DownloadRequest() = default;

std::string DownloadRequest::GetError() const
{
    if (!m_Error.empty())
        return m_Error;
    return m_Record ? m_Record->m_Error : std::string();
}

bool DownloadRequest::KeepWaiting()
{
    if (!GetError().empty() || !m_Record)
        return false;
    return !(m_Record->m_Started && !m_Record->m_WebRequest);
}

uint32_t DownloadRequest::DownloadedBytes() const
{
    return m_Record ? uint32_t(m_Record->m_DownloadedBytes) : 0;
}

float DownloadRequest::DownloadProgress() const
{
    return m_Record ? m_Record->m_DownloadProgress : 0.0f;
}

uint32_t DownloadRequest::BytesPerSecond() const
{
    return m_Record ? uint32_t(m_Record->m_BytesPerSecond) : 0;
}
} // namespace VelmoraRuntime
