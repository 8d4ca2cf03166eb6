#include "framework/assets/AssetManager.h"

#include <cstdio>
#include <list>
#include <memory>
#include "engine/core/log/CallbackArray.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/assets/RemoteIndex.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/LinkedListHandle.h"
#include "framework/utility/StreamingAssets.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "framework/bundles/BundleNames.h"

namespace VelmoraRuntime
{
const char* const AssetManager::kChannelName = "AssetManager";
const char* const AssetManager::kManifestAssetName = bundlenames::kManifestAssetName;
const char* const AssetManager::kAliasFile = bundlenames::kAliasFile;
const char* const AssetManager::kAliasPrefix = bundlenames::kAliasPrefix;

namespace assetmanager_detail
{
struct State
{
    managed::Ref<LogChannel> log;
    BundlePathResolver::AliasTable aliases;
    managed::Ref<BundlePathResolver> resolver;
    managed::Ref<BundleFetchQueue> queue;
    managed::Ref<BundleLoader> loader;
    managed::Ref<BundleTable> table;
    managed::Ref<RemoteIndex> remoteIndex;
    // Asset and scene requests that still need per-frame work.
    std::list<managed::Ref<managed::Object>> pending;
    managed::Ref<LinkedListNode> frameListener;
    std::vector<std::string> storedNames;
    // The wait of the latest Initialize that started a manifest load.
    managed::Ref<InitializeRequest> initializing;
};

std::unique_ptr<State>& Holder()
{
    static std::unique_ptr<State> state;
    return state;
}

void ShutdownAtQuit()
{
    VelmoraRuntime::AssetManager::Shutdown();
    // The engine operations the state's requests held go now, while their allocators live.
    managed::CollectGarbage();
}

State& Get()
{
    std::unique_ptr<State>& holder = Holder();
    if (!holder)
    {
        // The state holds engine objects and requests: it must go while the engine still
        // runs, not with the process's static destructors after the engine's memory is gone.
        static const bool registered =
            EngineCallbacks::Get()[kWillQuitCallbacks].Register(&ShutdownAtQuit);
        (void)registered;
        holder = std::make_unique<State>();
        State& s = *holder;
        s.log = LogChannel::Get(AssetManager::kChannelName);
        s.resolver = managed::New<BundlePathResolver>();
        s.queue = managed::New<BundleFetchQueue>();
        s.loader = managed::New<BundleLoader>(s.resolver.Get(), s.queue.Get());
        s.table = managed::New<BundleTable>(s.loader.Get());
        s.remoteIndex = managed::New<RemoteIndex>();
        // The aliases must be in place before the first streaming-assets look-up.
        AssetManager::LoadStreamingAliases();
    }
    return *holder;
}

void LogError(const std::string& text)
{
    State& s = Get();
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str(), text.size());
    if (s.log)
        s.log->Error(message.Get());
}

void EngineLog(bool error, const std::string& text)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str(), text.size());
    if (error)
        QuarnEngine::Debug::LogError(message.Get());
    else
        QuarnEngine::Debug::Log(message.Get());
}

std::string Utf8(const managed::Ref<managed::String>& s)
{
    return s ? managed::Utf8Of(managed::ViewOf(s.Get())) : std::string();
}

bool StepRequest(managed::Object* request)
{
    try
    {
        if (auto* object = dynamic_cast<VelmoraRuntime::LoadObjectRequest*>(request))
            return object->Update();
        if (auto* scene = dynamic_cast<LoadSceneRequest*>(request))
            return scene->Update();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        // An engine call that raised (an empty asset name, a null type) ends only this
        // request; letting it out would stop the per-frame update and every later load.
        std::string error = Utf8(managed::GetExceptionMessage(thrown.exception.Get()));
        if (error.empty())
            error = "The asset request raised an exception";
        if (auto* object = dynamic_cast<VelmoraRuntime::LoadObjectRequest*>(request))
        {
            if (object->Error.empty())
                object->Error = error;
        }
        else if (auto* scene = dynamic_cast<LoadSceneRequest*>(request))
        {
            if (scene->Error.empty())
                scene->Error = error;
        }
    }
    return false;
}

void AbandonRequest(managed::Object* request)
{
    if (auto* object = dynamic_cast<VelmoraRuntime::LoadObjectRequest*>(request))
        object->Abandon();
    else if (auto* scene = dynamic_cast<LoadSceneRequest*>(request))
        scene->Abandon();
}

// The wait Reset answers: ends once no bundle record is loading, then tears the table down.
class ResetWait : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(ResetWait)
public:
    bool m_Finished = false;
    bool KeepWaiting() override
    {
        if (m_Finished)
            return false;
        State& s = Get();
        if (s.table->AnyLoading())
            return true;
        if (s.frameListener)
        {
            if (s.frameListener->GetList() != nullptr)
                Scheduler::RemoveFrameListener(s.frameListener.Get());
            s.frameListener = nullptr;
        }
        s.table->UnloadAll();
        m_Finished = true;
        return false;
    }
};
} // namespace assetmanager_detail

BundlePathResolver* AssetManager::Resolver()
{
    return assetmanager_detail::Get().resolver.Get();
}
BundleFetchQueue* AssetManager::Queue()
{
    return assetmanager_detail::Get().queue.Get();
}
BundleLoader* AssetManager::Loader()
{
    return assetmanager_detail::Get().loader.Get();
}
BundleTable* AssetManager::Table()
{
    return assetmanager_detail::Get().table.Get();
}
LogChannel* AssetManager::Log()
{
    return assetmanager_detail::Get().log.Get();
}
size_t AssetManager::PendingCount()
{
    return assetmanager_detail::Get().pending.size();
}
bool AssetManager::HasFrameListener()
{
    return bool(assetmanager_detail::Get().frameListener);
}

void AssetManager::Shutdown()
{
    std::unique_ptr<assetmanager_detail::State>& holder = assetmanager_detail::Holder();
    if (!holder)
        return;
    if (holder->frameListener && holder->frameListener->GetList() != nullptr)
        Scheduler::RemoveFrameListener(holder->frameListener.Get());
    holder.reset();
}

int32_t AssetManager::AddDownloadStarted(UrlCallback callback)
{
    return Queue()->AddStartedHandler(std::move(callback));
}
void AssetManager::RemoveDownloadStarted(int32_t id)
{
    Queue()->RemoveStartedHandler(id);
}
int32_t AssetManager::AddDownloadFinished(UrlCallback callback)
{
    return Queue()->AddFinishedHandler(std::move(callback));
}
void AssetManager::RemoveDownloadFinished(int32_t id)
{
    Queue()->RemoveFinishedHandler(id);
}
std::string AssetManager::LocalBundleFolder()
{
    return Resolver()->Root();
}
std::string AssetManager::GetBaseUrl()
{
    return Loader()->GetBaseUrl();
}
void AssetManager::SetBaseUrl(const std::string& value)
{
    Loader()->SetBaseUrl(value);
}
std::string AssetManager::GetVersionTag()
{
    return Loader()->GetDefaultVersion();
}
void AssetManager::SetVersionTag(const std::string& value)
{
    Loader()->SetDefaultVersion(value);
}
bool AssetManager::GetLocalOnly()
{
    return Loader()->GetAnyVersion();
}
void AssetManager::SetLocalOnly(bool value)
{
    Loader()->SetAnyVersion(value);
}
const std::vector<std::string>& AssetManager::GetStoredNames()
{
    return assetmanager_detail::Get().storedNames;
}
void AssetManager::SetStoredNames(std::vector<std::string> value)
{
    assetmanager_detail::Get().storedNames = std::move(value);
}
managed::Ref<managed::Object> AssetManager::Manifest()
{
    return Table()->Manifest;
}
bool AssetManager::HasManifest()
{
    return bool(Table()->Manifest);
}
void AssetManager::SetLoadLimits(int32_t maxLoads, int32_t maxWritesPerFrame)
{
    Table()->MaxLoads = maxLoads;
    BundleRequest::MaxWritesPerFrame = maxWritesPerFrame;
}
void AssetManager::DeleteLocalBundles()
{
    Resolver()->ClearLocal();
}
std::string AssetManager::ReadBundleFolderText()
{
    return Resolver()->ReadIndex();
}
void AssetManager::WriteBundleFolderText(const std::string& text)
{
    Resolver()->WriteIndex(text);
}
bool AssetManager::IsInStreamingIndex(const std::string& path)
{
    return Resolver()->InPackage(path);
}
bool AssetManager::IsBundleLocal(const std::string& name)
{
    return IsBundleLocal(name, Table()->ManifestHash(name));
}
bool AssetManager::IsBundleLocal(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return Loader()->Exists(name, hash);
}
std::vector<std::string> AssetManager::GetAllDependencies(const std::string& name)
{
    return Table()->ManifestDependencies(name);
}
std::vector<std::string> AssetManager::GetBundlesToDownload(const std::string& name)
{
    return Table()->BundlesToDownload(name);
}

std::string AssetManager::ManifestDigest(managed::Object* manifest)
{
    if (manifest == nullptr)
        managed::ThrowNullReference();
    const BundleTable::ManifestCalls& calls = BundleTable::GetManifestCalls();
    uint32_t h = 397u;
    for (bool withVariant : {false, true})
        for (const std::string& name : calls.getAllBundles(manifest, withVariant))
        {
            QuarnEngine::Hash128 hash = calls.getHash(manifest, name);
            h = (h * 397u) ^ (hash.m_u32_0 ^ hash.m_u32_1 ^ hash.m_u32_2 ^ hash.m_u32_3);
        }
    char text[16];
    snprintf(text, sizeof(text), "%08x", h);
    return text;
}

managed::Ref<QuarnEngine::ConditionalYield> AssetManager::Reset()
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    s.loader->KeepDownloadsOnly();
    // A start-up wait whose manifest is installed ends now, before the manifest goes; one
    // still loading ends with its abandoned request below.
    if (s.initializing)
        (void)s.initializing->KeepWaiting();
    s.initializing = nullptr;
    s.table->Manifest = nullptr;
    // Dropped requests that never started end with an error instead of waiting for ever.
    std::list<managed::Ref<managed::Object>> dropped;
    dropped.swap(s.pending);
    for (const managed::Ref<managed::Object>& request : dropped)
        assetmanager_detail::AbandonRequest(request.Get());
    return managed::New<assetmanager_detail::ResetWait>();
}

managed::Ref<ManifestRequest> AssetManager::LoadManifest(const std::string& bundleName)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.frameListener && s.frameListener->GetList() != nullptr)
        Scheduler::RemoveFrameListener(s.frameListener.Get());
    s.frameListener = Scheduler::AddFrameListener([] { AssetManager::Update(); });
    if (!s.table->LoadManifestBundle(bundleName))
    {
        assetmanager_detail::LogError("Cannot load the manifest bundle " + bundleName);
        return nullptr;
    }
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    managed::Ref<ManifestRequest> request =
        managed::New<ManifestRequest>(s.table.Get(), bundleName, kManifestAssetName, type.Get());
    s.pending.emplace_back(request.Get());
    return request;
}

managed::Ref<managed::Object> AssetManager::Initialize()
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.initializing && s.initializing->KeepWaiting())
        return managed::Ref<managed::Object>(s.initializing.Get());
    if (s.table->Manifest)
        return managed::Ref<managed::Object>(managed::New<InitializeRequest>().Get());
    const std::string folder = BundlePathResolver::kPackageSubFolder;
    managed::Ref<ManifestRequest> manifest = LoadManifest(folder);
    managed::Ref<InitializeRequest> wait = managed::New<InitializeRequest>(s.table.Get(), manifest.Get());
    if (!manifest)
        wait->m_Error = "Cannot load the manifest bundle " + folder;
    s.initializing = wait;
    return managed::Ref<managed::Object>(wait.Get());
}

managed::Ref<VelmoraRuntime::LoadObjectRequest> AssetManager::LoadAssetBundle(const std::string& name)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (!s.table->Manifest)
    {
        assetmanager_detail::LogError("Cannot load bundle " + name + ": no manifest is installed");
        return nullptr;
    }
    if (!s.table->ManifestHash(name).get_isValid())
    {
        assetmanager_detail::LogError("Cannot load bundle " + name + ": the manifest does not list it");
        return nullptr;
    }
    if (s.table->Request(name, false) == nullptr)
        return managed::New<VelmoraRuntime::LoadObjectRequest>("Cannot load bundle " + name);
    managed::Ref<BundleLoadRequest> request = managed::New<BundleLoadRequest>(s.table.Get(), name);
    s.pending.emplace_back(request.Get());
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(request.Get());
}

void AssetManager::SetPathMode(bool value)
{
    SetLocalOnly(value);
}

bool AssetManager::GetPathMode()
{
    return GetLocalOnly();
}

managed::Ref<ManifestRequest> AssetManager::LoadManifestFromServer(const std::string& bundleName)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (!s.table->LoadManifestBundleFromServer(bundleName))
    {
        assetmanager_detail::LogError("Cannot download the manifest bundle " + bundleName);
        return nullptr;
    }
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    managed::Ref<ManifestRequest> request =
        managed::New<ManifestRequest>(s.table.Get(), bundleName, kManifestAssetName, type.Get());
    s.pending.emplace_back(request.Get());
    return request;
}

managed::Ref<LoadObjectRequest> AssetManager::LoadObject(const AssetID& id, managed::TypeObject* type)
{
    return LoadObjectRequest(assetmanager_detail::Utf8(id.BundleName), assetmanager_detail::Utf8(id.AssetName), type);
}

managed::Ref<VelmoraRuntime::LoadObjectRequest> AssetManager::LoadObjectRequest(const std::string& bundle,
                                                                                const std::string& asset,
                                                                                managed::TypeObject* type)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.table->Request(bundle, false) == nullptr)
        return managed::New<VelmoraRuntime::LoadObjectRequest>("Cannot load asset " + asset + " of bundle " + bundle);
    managed::Ref<AsyncObjectRequest> request = managed::New<AsyncObjectRequest>(s.table.Get(), bundle, asset, type);
    s.pending.emplace_back(request.Get());
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(request.Get());
}

managed::Ref<VelmoraRuntime::LoadObjectRequest> AssetManager::LoadObjectNowRequest(const std::string& bundle,
                                                                                   const std::string& asset,
                                                                                   managed::TypeObject* type)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.table->Request(bundle, true) == nullptr)
        return managed::New<VelmoraRuntime::LoadObjectRequest>("Cannot load asset " + asset + " of bundle " + bundle);
    managed::Ref<SyncObjectRequest> request = managed::New<SyncObjectRequest>(s.table.Get(), bundle, asset, type);
    s.pending.emplace_back(request.Get());
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(request.Get());
}

managed::Ref<QuarnEngine::Object> AssetManager::LoadObjectNow(const std::string& bundle, const std::string& asset,
                                                              managed::TypeObject* type)
{
    BundleRecord* record = Table()->LoadNow(bundle);
    if (record == nullptr || !record->Bundle)
        return nullptr;
    managed::Ref<managed::String> name = managed::String::NewUTF8(asset.c_str(), asset.size());
    return static_cast<QuarnEngine::AssetBundle*>(record->Bundle.Get())->LoadAsset(name.Get(), type);
}

managed::Ref<QuarnEngine::Object> AssetManager::LoadAssetBundleNow(const std::string& name)
{
    BundleRecord* record = Table()->LoadNow(name);
    return record != nullptr ? record->Bundle : nullptr;
}

std::vector<std::string> AssetManager::GetAssetNames(const std::string& bundle, bool fullPaths)
{
    std::vector<std::string> out;
    managed::Ref<QuarnEngine::Object> loaded = LoadAssetBundleNow(bundle);
    if (!loaded)
        return out;
    managed::Ref<managed::Array> names = static_cast<QuarnEngine::AssetBundle*>(loaded.Get())->GetAllAssetNames();
    if (!names)
        return out;
    for (uint64_t i = 0; i < names->GetLength(); ++i)
    {
        managed::String* entry = names->Data<managed::String*>()[i];
        std::string text = entry != nullptr ? managed::Utf8Of(managed::ViewOf(entry)) : std::string();
        size_t slash = text.rfind('/');
        out.push_back(fullPaths || slash == std::string::npos ? text : text.substr(slash + 1));
    }
    return out;
}

managed::Ref<LoadSceneRequest> AssetManager::LoadScene(const std::string& bundle, const std::string& scene, int32_t mode)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.table->Request(bundle, false) == nullptr)
        return managed::New<LoadSceneRequest>("Cannot load scene " + scene + " of bundle " + bundle);
    managed::Ref<AsyncSceneRequest> request = managed::New<AsyncSceneRequest>(s.table.Get(), bundle, scene, mode);
    s.pending.emplace_back(request.Get());
    return managed::Ref<LoadSceneRequest>(request.Get());
}

managed::Ref<LoadSceneRequest> AssetManager::LoadSceneNow(const std::string& bundle, const std::string& scene,
                                                          int32_t mode)
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    if (s.table->Request(bundle, true) == nullptr)
        return managed::New<LoadSceneRequest>("Cannot load scene " + scene + " of bundle " + bundle);
    managed::Ref<SyncSceneRequest> request = managed::New<SyncSceneRequest>(s.table.Get(), bundle, scene, mode);
    s.pending.emplace_back(request.Get());
    return managed::Ref<LoadSceneRequest>(request.Get());
}

managed::Ref<DownloadRequest> AssetManager::DownloadBundle(const std::string& name)
{
    return DownloadBundle(name, Table()->ManifestHash(name));
}

managed::Ref<DownloadRequest> AssetManager::DownloadBundle(const std::string& name, const QuarnEngine::Hash128& hash)
{
    managed::Ref<DownloadOperation> operation = Loader()->Download(name, hash);
    managed::Ref<DownloadRequest> request = managed::New<DownloadRequest>();
    request->m_Record = operation->m_Request;
    request->m_Error = operation->m_Error;
    return request;
}

bool AssetManager::UnloadAssetBundle(const std::string& name)
{
    return Table()->Release(name);
}

void AssetManager::UnloadUnusedBundles()
{
    Table()->UnloadUnused();
}

void AssetManager::LoadStreamingAliases()
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    managed::Ref<managed::String> file = managed::String::NewUTF8(kAliasFile);
    if (!StreamingAssets::Exists(file.Get()))
        return;
    assetmanager_detail::EngineLog(false, "Reading bundle aliases from " + StreamingAssets::ResolvePath(file.Get()));
    std::string text = assetmanager_detail::Utf8(StreamingAssets::ReadText(file.Get()));
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= line.size())
        {
            size_t space = line.find(' ', at);
            if (space == std::string::npos)
                space = line.size();
            parts.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        // Aliases name packaged files: a part that could leave the streaming assets is refused.
        if (parts.size() == 2 && BundlePathResolver::IsSafeName(parts[0]) && BundlePathResolver::IsSafeName(parts[1]))
            s.aliases[std::string(kAliasPrefix) + parts[0]] = parts[1];
        else
            assetmanager_detail::EngineLog(true, "Bad bundle alias line: \"" + line + "\"");
    }
    s.resolver->SetAliases(s.aliases);
    assetmanager_detail::EngineLog(false, "Bundle aliases: " + std::to_string(s.aliases.size()));
}

managed::Ref<RemoteIndexRequest> AssetManager::FetchRemoteIndex()
{
    return assetmanager_detail::Get().remoteIndex->Fetch(GetBaseUrl());
}

managed::Ref<RemoteIndex> AssetManager::GetRemoteIndex()
{
    return assetmanager_detail::Get().remoteIndex;
}

void AssetManager::Update()
{
    assetmanager_detail::State& s = assetmanager_detail::Get();
    s.loader->Update();
    s.table->Update();
    for (auto it = s.pending.begin(); it != s.pending.end();)
    {
        managed::Ref<managed::Object> request = *it;
        if (assetmanager_detail::StepRequest(request.Get()))
            ++it;
        else
            it = s.pending.erase(it);
    }
}

managed::Enumerator AssetManager::LoadManifestRoutine(std::string bundleName, ErrorCallback done)
{
    managed::Ref<ManifestRequest> request = LoadManifestFromServer(bundleName);
    if (!request)
    {
        done("Cannot download the manifest bundle " + bundleName);
        co_return;
    }
    co_yield managed::Ref<managed::Object>(request.Get());
    done(request->Error);
}

managed::Enumerator AssetManager::FetchRemoteIndexRoutine(std::function<void(const std::string&, RemoteIndex*)> done)
{
    managed::Ref<RemoteIndexRequest> request = FetchRemoteIndex();
    co_yield managed::Ref<managed::Object>(request.Get());
    done(request->GetError(), GetRemoteIndex().Get());
}

managed::Enumerator AssetManager::DownloadBundleRoutine(std::string name, QuarnEngine::Hash128 hash,
                                                        bool useManifestHash, ProgressCallback progress,
                                                        ErrorCallback done)
{
    managed::Ref<DownloadRequest> request = useManifestHash ? DownloadBundle(name) : DownloadBundle(name, hash);
    if (!request->GetError().empty())
    {
        done(request->GetError());
        co_return;
    }
    managed::Ref<LinkedListNode> listener;
    if (progress)
        listener = Scheduler::AddFrameListener([request, progress] {
            progress(request->DownloadProgress(), int32_t(request->BytesPerSecond()), int32_t(request->DownloadedBytes()),
                     0);
        });
    co_yield managed::Ref<managed::Object>(request.Get());
    if (listener && listener->GetList() != nullptr)
        Scheduler::RemoveFrameListener(listener.Get());
    done(request->GetError());
}

managed::Enumerator AssetManager::LoadObjectRoutine(AssetID id, managed::Ref<managed::TypeObject> type, bool now,
                                                    AssetCallback done)
{
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request =
        now ? LoadObjectNowRequest(assetmanager_detail::Utf8(id.BundleName), assetmanager_detail::Utf8(id.AssetName),
                                   type.Get())
            : LoadObject(id, type.Get());
    co_yield managed::Ref<managed::Object>(request.Get());
    if (!request->Error.empty())
        assetmanager_detail::LogError(request->Error);
    managed::Ref<QuarnEngine::Object> asset = request->GetAsset();
    done(asset.Get());
}

managed::Enumerator AssetManager::LoadSceneRoutine(AssetID id, int32_t mode, bool now, std::function<void()> done,
                                                   std::function<void(float)> progress)
{
    std::string bundle = assetmanager_detail::Utf8(id.BundleName), scene = assetmanager_detail::Utf8(id.AssetName);
    managed::Ref<LoadSceneRequest> request = now ? LoadSceneNow(bundle, scene, mode) : LoadScene(bundle, scene, mode);
    managed::Ref<LinkedListNode> listener;
    if (progress && !now)
        listener = Scheduler::AddFrameListener([request, progress] { progress(request->Progress()); });
    co_yield managed::Ref<managed::Object>(request.Get());
    if (listener && listener->GetList() != nullptr)
        Scheduler::RemoveFrameListener(listener.Get());
    if (!request->Error.empty())
        assetmanager_detail::LogError(request->Error);
    if (done)
        done();
}

managed::Ref<managed::Object> AssetManager::LoadObjectWithCallback(const AssetID& id, managed::TypeObject* type,
                                                                   AssetCallback done)
{
    managed::Enumerator routine = LoadObjectRoutine(id, managed::Ref<managed::TypeObject>(type), false, std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::LoadManifestWithCallback(const std::string& bundleName, ErrorCallback done)
{
    managed::Enumerator routine = LoadManifestRoutine(bundleName, std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::FetchRemoteIndexWithCallback(
    std::function<void(const std::string&, RemoteIndex*)> done)
{
    managed::Enumerator routine = FetchRemoteIndexRoutine(std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::DownloadBundleWithCallback(const std::string& name,
                                                                       ProgressCallback progress, ErrorCallback done)
{
    managed::Enumerator routine =
        DownloadBundleRoutine(name, QuarnEngine::Hash128(0, 0, 0, 0), true, std::move(progress), std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::DownloadBundleWithCallback(const std::string& name,
                                                                       const QuarnEngine::Hash128& hash,
                                                                       ProgressCallback progress, ErrorCallback done)
{
    managed::Enumerator routine = DownloadBundleRoutine(name, hash, false, std::move(progress), std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::LoadObjectNowWithCallback(const AssetID& id, managed::TypeObject* type,
                                                                      AssetCallback done)
{
    managed::Enumerator routine = LoadObjectRoutine(id, managed::Ref<managed::TypeObject>(type), true, std::move(done));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::LoadSceneWithCallback(const AssetID& id, int32_t mode,
                                                                  std::function<void()> done,
                                                                  std::function<void(float)> progress)
{
    managed::Enumerator routine = LoadSceneRoutine(id, mode, false, std::move(done), std::move(progress));
    return Scheduler::RunCoroutine(routine.Get());
}

managed::Ref<managed::Object> AssetManager::LoadSceneNowWithCallback(const AssetID& id, int32_t mode,
                                                                     std::function<void()> done)
{
    managed::Enumerator routine = LoadSceneRoutine(id, mode, true, std::move(done), nullptr);
    return Scheduler::RunCoroutine(routine.Get());
}
} // namespace VelmoraRuntime
