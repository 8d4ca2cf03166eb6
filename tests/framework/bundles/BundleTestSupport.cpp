#include "tests/framework/bundles/BundleTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "engine/scripting/api/EngineRecords.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

namespace QuarnEngine
{
class AssetBundleCreateRequest;
class AssetBundleRequest;
}

namespace bundletest
{
namespace bundlesupport_detail
{
char g_Native[16];
std::map<const void*, std::string> g_BundlePaths;
struct PendingLoad
{
    std::string path;
};
std::map<const void*, PendingLoad> g_Loads;
std::string g_Folder;

managed::String* KeepText(const std::string& text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str());
    return static_cast<managed::String*>(managed::KeepLocal(s.Get()));
}
managed::String* PersistentPath()
{
    return KeepText(Fake().persistentPath);
}
managed::String* StreamingPath()
{
    return KeepText(Fake().streamingPath);
}
float UnscaledDeltaTime()
{
    return Fake().unscaledDeltaTime;
}

managed::Ref<QuarnEngine::Object> OpenBundle(const std::string& path)
{
    if (ReadFile(path).rfind("BUNDLE", 0) != 0)
        return nullptr;
    managed::Ref<QuarnEngine::AssetBundle> bundle = managed::New<QuarnEngine::AssetBundle>();
    bundle->m_CachedPtr = g_Native;
    g_BundlePaths[bundle.Get()] = path;
    return managed::Ref<QuarnEngine::Object>(bundle.Get());
}

std::string Describe(const char* kind, managed::String* path, uint32_t crc, uint64_t offset)
{
    return std::string(kind) + ":" + managed::Utf8Of(managed::ViewOf(path)) + ":" + std::to_string(crc) + ":" +
           std::to_string(offset);
}

QuarnEngine::Object* LoadFromFile(managed::String* path, uint32_t crc, uint64_t offset)
{
    Fake().loads.push_back(Describe("sync", path, crc, offset));
    managed::Ref<QuarnEngine::Object> bundle = OpenBundle(managed::Utf8Of(managed::ViewOf(path)));
    return static_cast<QuarnEngine::Object*>(managed::KeepLocal(bundle.Get()));
}
managed::Object* LoadFromFileAsync(managed::String* path, uint32_t crc, uint64_t offset)
{
    Fake().loads.push_back(Describe("async", path, crc, offset));
    managed::Ref<QuarnEngine::AsyncOperation> operation = managed::New<QuarnEngine::AsyncOperation>();
    g_Loads[operation.Get()] = PendingLoad{managed::Utf8Of(managed::ViewOf(path))};
    return managed::KeepLocal(operation.Get());
}
bool IsDone(QuarnEngine::AsyncOperation*)
{
    return Fake().loadsDone;
}
QuarnEngine::Object* CreatedBundle(QuarnEngine::AssetBundleCreateRequest* request)
{
    auto it = g_Loads.find(request);
    if (it == g_Loads.end())
        return nullptr;
    std::string path = it->second.path;
    g_Loads.erase(it);
    managed::Ref<QuarnEngine::Object> bundle = OpenBundle(path);
    return static_cast<QuarnEngine::Object*>(managed::KeepLocal(bundle.Get()));
}
float GameTime()
{
    return Fake().time;
}
void UnloadBundle(QuarnEngine::AssetBundle* bundle, bool all)
{
    Fake().unloads.push_back(BundlePath(bundle) + (all ? ":1" : ":0"));
}
std::map<const void*, std::string> g_AssetNames;
std::map<const void*, managed::Ref<QuarnEngine::Object>> g_AssetLoads;

managed::Ref<QuarnEngine::Object> FindAsset(QuarnEngine::AssetBundle* bundle, managed::String* name)
{
    std::string asset = managed::Utf8Of(managed::ViewOf(name));
    if (ReadFile(BundlePath(bundle)).find(" asset:" + asset) == std::string::npos)
        return nullptr;
    managed::Ref<QuarnEngine::Shader> made = managed::New<QuarnEngine::Shader>();
    made->m_CachedPtr = g_Native;
    g_AssetNames[made.Get()] = asset;
    return managed::Ref<QuarnEngine::Object>(made.Get());
}
QuarnEngine::Object* LoadAsset(QuarnEngine::AssetBundle* bundle, managed::String* name, managed::TypeObject*)
{
    return static_cast<QuarnEngine::Object*>(managed::KeepLocal(FindAsset(bundle, name).Get()));
}
managed::Object* LoadAssetAsync(QuarnEngine::AssetBundle* bundle, managed::String* name, managed::TypeObject*)
{
    managed::Ref<QuarnEngine::AsyncOperation> operation = managed::New<QuarnEngine::AsyncOperation>();
    g_AssetLoads[operation.Get()] = FindAsset(bundle, name);
    return managed::KeepLocal(operation.Get());
}
QuarnEngine::Object* RequestedAsset(QuarnEngine::AssetBundleRequest* request)
{
    auto it = g_AssetLoads.find(request);
    return it != g_AssetLoads.end() ? static_cast<QuarnEngine::Object*>(managed::KeepLocal(it->second.Get())) : nullptr;
}
managed::Object* LoadScene(managed::String* name, int32_t, bool additive, bool mustComplete)
{
    Fake().scenes.push_back(managed::Utf8Of(managed::ViewOf(name)) + ":" + (additive ? "1" : "0") + ":" +
                            (mustComplete ? "1" : "0"));
    if (Fake().refuseScenes)
        return nullptr;
    managed::Ref<QuarnEngine::AsyncOperation> operation = managed::New<QuarnEngine::AsyncOperation>();
    return managed::KeepLocal(operation.Get());
}
float OperationProgress(QuarnEngine::AsyncOperation*)
{
    return Fake().operationProgress;
}
managed::String* HashText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    core::string text = Hash128ToStringFromWords(w0, w1, w2, w3);
    return KeepText(std::string(text.c_str(), text.size()));
}
} // namespace bundlesupport_detail

BundleFake& Fake()
{
    static BundleFake fake;
    return fake;
}

void Start()
{
    static bool started = [] {
        namespace d = bundlesupport_detail;
        webscriptingtest::EnsureStarted();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &d::PersistentPath);
        RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &d::StreamingPath);
        RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFile", &d::LoadFromFile);
        RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadFromFileAsync", &d::LoadFromFileAsync);
        RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_isDone", &d::IsDone);
        RegisterTypedInternalCall("QuarnEngine.AssetBundleCreateRequest::get_assetBundle", &d::CreatedBundle);
        RegisterTypedInternalCall("QuarnEngine.Time::get_time", &d::GameTime);
        RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &d::GameTime);
        RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAsset_Internal", &d::LoadAsset);
        RegisterTypedInternalCall("QuarnEngine.AssetBundle::LoadAssetAsync_Internal", &d::LoadAssetAsync);
        RegisterTypedInternalCall("QuarnEngine.AssetBundleRequest::get_asset", &d::RequestedAsset);
        RegisterTypedInternalCall("QuarnEngine.AsyncOperation::get_progress", &d::OperationProgress);
        managed::RegisterInternalCall("QuarnEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal",
                                      reinterpret_cast<const void*>(&d::LoadScene));
        RegisterTypedInternalCall("QuarnEngine.AssetBundle::Unload", &d::UnloadBundle);
        if (managed::FindInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString") == nullptr)
            RegisterTypedInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString", &d::HashText);
        VelmoraRuntime::BundleRequest::SetDeltaTimeSource(&d::UnscaledDeltaTime);
        return true;
    }();
    (void)started;
    namespace d = bundlesupport_detail;
    std::error_code ec;
    if (!d::g_Folder.empty())
        std::filesystem::remove_all(d::g_Folder, ec);
    std::string pattern = (std::filesystem::temp_directory_path() / "fwbundles-XXXXXX").string();
    d::g_Folder = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    BundleFake& f = Fake();
    f = BundleFake();
    f.persistentPath = d::g_Folder + "/persistent";
    f.streamingPath = d::g_Folder + "/streaming";
    std::filesystem::create_directories(f.persistentPath, ec);
    std::filesystem::create_directories(f.streamingPath, ec);
    d::g_Loads.clear();
    d::g_AssetLoads.clear();
    VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
    VelmoraRuntime::BundleRequest::WritesThisFrame = 0;
    VelmoraRuntime::BundleRequest::AllowPlainHttp = true;
}

std::string BundlePath(const QuarnEngine::Object* bundle)
{
    auto it = bundlesupport_detail::g_BundlePaths.find(bundle);
    return it != bundlesupport_detail::g_BundlePaths.end() ? it->second : std::string();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::string ReadFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string();
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, got);
    fclose(file);
    return text;
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}
} // namespace bundletest

namespace bundletest
{
std::string AssetName(const QuarnEngine::Object* asset)
{
    auto it = bundlesupport_detail::g_AssetNames.find(asset);
    return it != bundlesupport_detail::g_AssetNames.end() ? it->second : std::string();
}
} // namespace bundletest
