#pragma once
// The framework's single entry point to asset bundles: a static facade whose state (log
// channel, alias map, path resolver, download queue, bundle loader, bundle table, remote index,
// pending requests, frame-listener handle) is made on first use. Assets are named by AssetID;
// requests are yield objects (AssetRequests.h); all bundle work runs from one per-frame update
// (Update), which LoadManifest registers with the scheduler. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Hash128.h"
#include "framework/assets/AssetID.h"
#include "platform/managed/Enumerator.h"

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
class BundleFetchQueue;
class BundleLoader;
class BundlePathResolver;
class BundleTable;
class DownloadRequest;
class LoadObjectRequest;
class LoadSceneRequest;
class LogChannel;
class ManifestRequest;
class RemoteIndex;
class RemoteIndexRequest;

class AssetManager
{
public:
    static const char* const kChannelName;
    static const char* const kManifestAssetName;
    static const char* const kAliasFile;
    static const char* const kAliasPrefix;

    typedef std::function<void(const std::string& url)> UrlCallback;
    // progress, bytes per second, downloaded bytes, and a fourth value that is always 0.
    typedef std::function<void(float, int32_t, int32_t, int32_t)> ProgressCallback;
    typedef std::function<void(const std::string& error)> ErrorCallback;
    typedef std::function<void(QuarnEngine::Object* asset)> AssetCallback;

    // Configuration and state.
    static int32_t AddDownloadStarted(UrlCallback callback);
    static void RemoveDownloadStarted(int32_t id);
    static int32_t AddDownloadFinished(UrlCallback callback);
    static void RemoveDownloadFinished(int32_t id);
    static std::string LocalBundleFolder();
    static std::string GetBaseUrl();
    static void SetBaseUrl(const std::string& value);
    static std::string GetVersionTag();
    static void SetVersionTag(const std::string& value);
    static bool GetLocalOnly();
    static void SetLocalOnly(bool value);
    static const std::vector<std::string>& GetStoredNames();
    static void SetStoredNames(std::vector<std::string> value);
    static managed::Ref<managed::Object> Manifest();
    static bool HasManifest();
    static void SetLoadLimits(int32_t maxLoads, int32_t maxWritesPerFrame);
    static void DeleteLocalBundles();
    static std::string ReadBundleFolderText();
    static void WriteBundleFolderText(const std::string& text);
    static bool IsInStreamingIndex(const std::string& path);
    // Without a manifest: System.NullReferenceException.
    static bool IsBundleLocal(const std::string& name);
    static bool IsBundleLocal(const std::string& name, const QuarnEngine::Hash128& hash);
    static std::vector<std::string> GetAllDependencies(const std::string& name);
    static std::vector<std::string> GetBundlesToDownload(const std::string& name);
    // 397, then h = h * 397 ^ (xor of the hash's words) per bundle (plain names, then names
    // with variants), as 8 lowercase hex digits.
    static std::string ManifestDigest(managed::Object* manifest);

    // What the game's start-up waits on.
    // Starts loading the manifest of the bundle folder (the manifest bundle is named after the
    // folder) and answers an InitializeRequest that keeps a coroutine waiting until the
    // manifest is installed or its load failed. While a load runs the same wait is answered;
    // once ready, a finished one; nothing is loaded a second time.
    static managed::Ref<managed::Object> Initialize();
    // A bundle the manifest lists: its load (and its dependencies') is started with one
    // reference that belongs to the caller (UnloadAssetBundle drops it), and a
    // BundleLoadRequest queued with the manager answers (an error request when the bundle table
    // could not take it). A bundle the manifest does not list, or no manifest: one error on
    // the manager's log channel, null.
    static managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadAssetBundle(const std::string& name);
    // The loader's any-version path resolution (the same flag as LocalOnly): bundles are found
    // by their exact version, else any local version, and never downloaded.
    static void SetPathMode(bool value);
    static bool GetPathMode();

    // Loading and unloading.
    static managed::Ref<QuarnEngine::ConditionalYield> Reset();
    static managed::Ref<ManifestRequest> LoadManifest(const std::string& bundleName);
    static managed::Ref<ManifestRequest> LoadManifestFromServer(const std::string& bundleName);
    static managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadObject(const AssetID& id, managed::TypeObject* type);
    static managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadObjectRequest(const std::string& bundle, const std::string& asset,
                                                             managed::TypeObject* type);
    static managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadObjectNowRequest(const std::string& bundle,
                                                                                const std::string& asset,
                                                                                managed::TypeObject* type);
    static managed::Ref<QuarnEngine::Object> LoadObjectNow(const std::string& bundle, const std::string& asset,
                                                           managed::TypeObject* type);
    static managed::Ref<QuarnEngine::Object> LoadAssetBundleNow(const std::string& name);
    static std::vector<std::string> GetAssetNames(const std::string& bundle, bool fullPaths);
    static managed::Ref<LoadSceneRequest> LoadScene(const std::string& bundle, const std::string& scene, int32_t mode);
    static managed::Ref<LoadSceneRequest> LoadSceneNow(const std::string& bundle, const std::string& scene,
                                                       int32_t mode);
    static managed::Ref<DownloadRequest> DownloadBundle(const std::string& name);
    static managed::Ref<DownloadRequest> DownloadBundle(const std::string& name, const QuarnEngine::Hash128& hash);
    static bool UnloadAssetBundle(const std::string& name);
    static void UnloadUnusedBundles();
    static void LoadStreamingAliases();

    // Remote index and the coroutine helpers (each routine is what the helper runs on the
    // scheduler; WithCallback forms start it there and answer the coroutine).
    static managed::Ref<RemoteIndexRequest> FetchRemoteIndex();
    static managed::Ref<VelmoraRuntime::RemoteIndex> GetRemoteIndex();
    static managed::Enumerator LoadManifestRoutine(std::string bundleName, ErrorCallback done);
    static managed::Enumerator FetchRemoteIndexRoutine(std::function<void(const std::string&, RemoteIndex*)> done);
    static managed::Enumerator DownloadBundleRoutine(std::string name, QuarnEngine::Hash128 hash, bool useManifestHash,
                                                     ProgressCallback progress, ErrorCallback done);
    static managed::Enumerator LoadObjectRoutine(AssetID id, managed::Ref<managed::TypeObject> type, bool now,
                                                 AssetCallback done);
    static managed::Enumerator LoadSceneRoutine(AssetID id, int32_t mode, bool now, std::function<void()> done,
                                                std::function<void(float)> progress);
    static managed::Ref<managed::Object> LoadManifestWithCallback(const std::string& bundleName, ErrorCallback done);
    static managed::Ref<managed::Object> FetchRemoteIndexWithCallback(
        std::function<void(const std::string&, RemoteIndex*)> done);
    static managed::Ref<managed::Object> DownloadBundleWithCallback(const std::string& name, ProgressCallback progress,
                                                                    ErrorCallback done);
    static managed::Ref<managed::Object> DownloadBundleWithCallback(const std::string& name,
                                                                    const QuarnEngine::Hash128& hash,
                                                                    ProgressCallback progress, ErrorCallback done);
    static managed::Ref<managed::Object> LoadObjectWithCallback(const AssetID& id, managed::TypeObject* type,
                                                                AssetCallback done);
    static managed::Ref<managed::Object> LoadObjectNowWithCallback(const AssetID& id, managed::TypeObject* type,
                                                                   AssetCallback done);
    // The AssetID form passes no progress callback.
    static managed::Ref<managed::Object> LoadSceneWithCallback(const AssetID& id, int32_t mode,
                                                               std::function<void()> done,
                                                               std::function<void(float)> progress = nullptr);
    static managed::Ref<managed::Object> LoadSceneNowWithCallback(const AssetID& id, int32_t mode,
                                                                  std::function<void()> done);

    // The per-frame update.
    static void Update();

    // The collaborators (made on first use).
    static BundlePathResolver* Resolver();
    static BundleFetchQueue* Queue();
    static BundleLoader* Loader();
    static BundleTable* Table();
    static LogChannel* Log();
    static size_t PendingCount();
    static bool HasFrameListener();
    // Forgets the whole state (the next use makes it anew).
    static void Shutdown();

private:
    AssetManager() = delete;
};
} // namespace VelmoraRuntime
