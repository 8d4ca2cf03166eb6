// The asset manager's bootstrap road on real bundle files: archives written with the content
// tools (an AssetBundle object and text assets, or the manifest), opened by the engine's own
// bundle loading (the AssetBundle bindings, the preload manager, the bundle manager), with the
// manifest read through the engine's AssetBundleManifest. Only the clock and the two folders
// are the test's own.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/Compression.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/files/archive/ArchiveStorageWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tools/content/SerializedFileWriter.h"

namespace realbundletests
{
using VelmoraRuntime::AssetID;
using VelmoraRuntime::AssetManager;

// ---- the test's engine: folders and clock only --------------------------------------------
struct Environment
{
    std::string root;
    std::string persistent;
    std::string streaming;
    float time = 0.0f;
};
Environment& Env()
{
    static Environment env;
    return env;
}

managed::String* KeepText(const std::string& text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str());
    return static_cast<managed::String*>(managed::KeepLocal(s.Get()));
}
managed::String* PersistentPath()
{
    return KeepText(Env().persistent);
}
managed::String* StreamingPath()
{
    return KeepText(Env().streaming);
}
float GameTime()
{
    return Env().time;
}
float DeltaTime()
{
    return 0.02f;
}
managed::String* HashText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    core::string text = Hash128ToStringFromWords(w0, w1, w2, w3);
    return KeepText(std::string(text.c_str(), text.size()));
}

void StartEngine()
{
    static bool started = [] {
        webscriptingtest::EnsureStarted(); // the managed runtime, the log calls
        InitializeObjectModelRuntime();
        RegisterScriptingNativeClasses();
        RegisterAssetBundleClasses();
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        SetScriptingClassForRuntimeType(TypeStorage::TextAsset.GetRuntimeTypeIndex(),
                                        QuarnEngine::RegisterTextAssetClass());
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        CreateAssetBundleManager();
        RegisterAsyncOperationBindings();
        RegisterAssetBundleBindings();
        QuarnEngine::RegisterAssetBundleScriptingClasses();
        SetScriptingClassForRuntimeType(TypeStorage::AssetBundle.GetRuntimeTypeIndex(),
                                        QuarnEngine::AssetBundle::StaticClass());
        SetScriptingClassForRuntimeType(TypeStorage::AssetBundleManifest.GetRuntimeTypeIndex(),
                                        QuarnEngine::AssetBundleManifest::StaticClass());
        ::testing::internal::CaptureStdout(); // optional core classes this program lacks log
        GetCoreScriptingClasses();
        RebuildScriptingClassCaches();
        fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &PersistentPath);
        RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &StreamingPath);
        RegisterTypedInternalCall("QuarnEngine.Time::get_time", &GameTime);
        RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &GameTime);
        if (managed::FindInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString") == nullptr)
            RegisterTypedInternalCall("QuarnEngine.Hash128::Internal_Hash128ToString", &HashText);
        VelmoraRuntime::BundleRequest::SetDeltaTimeSource(&DeltaTime);
        return true;
    }();
    (void)started;
}

// ---- bundle files written with the content tools ------------------------------------------
struct TextEntry
{
    std::string path; // container path
    std::string name; // the text asset's object name
    std::string text;
};

// Objects made under a stream name for writing only; destroyed with their stream afterwards.
class WrittenObjects
{
public:
    explicit WrittenObjects(std::string stream) : m_Stream(std::move(stream)) {}
    ~WrittenObjects()
    {
        for (auto it = m_IDs.rbegin(); it != m_IDs.rend(); ++it)
            if (Object* o = FindObjectInInstanceIDMap(*it))
                DeleteObject(o);
        GetPersistentManager().UnloadStream(m_Stream.c_str());
    }
    Object* Make(const Type* type, long long localID)
    {
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(m_Stream.c_str(), localID);
        Object* object = Object::Produce(type, id, kMemBaseObject, kCreateObjectDefault);
        if (object != nullptr)
        {
            object->Reset();
            m_IDs.push_back(id);
        }
        return object;
    }

private:
    std::string m_Stream;
    std::vector<int32_t> m_IDs;
};

std::string NodeName(const std::string& bundleName)
{
    return std::string("CAB-") + Hash128ToString(ComputeHash128(bundleName.data(), bundleName.size())).c_str();
}
std::string StreamOf(const std::string& bundleName)
{
    const std::string node = NodeName(bundleName);
    return "archive:/" + node + "/" + node;
}

AssetBundle* MakeBundleObject(WrittenObjects& objects, const std::string& bundleName)
{
    AssetBundle* bundle = static_cast<AssetBundle*>(objects.Make(&TypeStorage::AssetBundle, 1));
    if (bundle != nullptr)
    {
        bundle->SetName(bundleName.c_str());
        bundle->m_AssetBundleName.assign(bundleName.c_str(), kMemString);
    }
    return bundle;
}

void AddContainerEntry(AssetBundle& bundle, const std::string& path, int32_t asset)
{
    AssetInfo info;
    info.preloadIndex = int32_t(bundle.m_PreloadTable.size());
    info.preloadSize = 1;
    info.asset.SetInstanceID(asset);
    bundle.m_PreloadTable.push_back(PPtr<Object>(asset));
    bundle.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path.c_str()), info));
}

bool WriteArchive(const std::string& path, const std::string& node, SerializedFileWriter& writer)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.Write(bytes))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ArchiveStorageWriter archive;
    if (!archive.Open(path.c_str(), true))
        return false;
    if (!archive.BeginBlock(false, kCompressionLZ4, 1, 128 * 1024) || !archive.AddData(bytes.data(), bytes.size()) ||
        !archive.EndBlock(true))
        return false;
    if (!archive.AddNode(node.c_str(), kArchiveNodeSerializedFile, 0, bytes.size()))
        return false;
    uint32_t crc = 0;
    return archive.Finalize(&crc);
}

bool WriteTextBundle(const std::string& path, const std::string& bundleName, const std::vector<TextEntry>& entries)
{
    WrittenObjects objects(StreamOf(bundleName));
    AssetBundle* bundle = MakeBundleObject(objects, bundleName);
    if (bundle == nullptr)
        return false;
    SerializedFileWriter writer;
    writer.SetStreamPathName(StreamOf(bundleName).c_str());
    writer.AddObject(1, *bundle);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        TextAsset* text = static_cast<TextAsset*>(objects.Make(&TypeStorage::TextAsset, 2 + (long long)i));
        if (text == nullptr)
            return false;
        text->SetName(entries[i].name.c_str());
        core::string bytes;
        bytes.assign(entries[i].text.data(), entries[i].text.size());
        text->SetScript(bytes);
        AddContainerEntry(*bundle, entries[i].path, text->GetInstanceID());
        writer.AddObject(2 + (long long)i, *text);
    }
    return WriteArchive(path, NodeName(bundleName), writer);
}

struct ManifestEntry
{
    std::string name;
    std::vector<int32_t> dependencies; // indices into the entries
};

// Each bundle's hash is the hash of its name.
bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<ManifestEntry>& entries)
{
    WrittenObjects objects(StreamOf(bundleName));
    AssetBundle* bundle = MakeBundleObject(objects, bundleName);
    AssetBundleManifest* manifest =
        bundle != nullptr ? static_cast<AssetBundleManifest*>(objects.Make(&TypeStorage::AssetBundleManifest, 2)) : nullptr;
    if (manifest == nullptr)
        return false;
    manifest->SetName("AssetBundleManifest");
    for (size_t i = 0; i < entries.size(); ++i)
    {
        manifest->m_AssetBundleNames.push_back(
            std::make_pair(int32_t(i), InternedString(entries[i].name.c_str(), kMemString)));
        AssetBundleInfo info;
        info.AssetBundleHash = ComputeHash128(entries[i].name.data(), entries[i].name.size());
        for (int32_t d : entries[i].dependencies)
            info.AssetBundleDependencies.push_back(d);
        manifest->m_AssetBundleInfos.push_back(std::make_pair(int32_t(i), info));
    }
    AddContainerEntry(*bundle, AssetManager::kManifestAssetName, manifest->GetInstanceID());
    SerializedFileWriter writer;
    writer.SetStreamPathName(StreamOf(bundleName).c_str());
    writer.AddObject(1, *bundle);
    writer.AddObject(2, *manifest);
    return WriteArchive(path, NodeName(bundleName), writer);
}

std::string TextOf(QuarnEngine::Object* asset)
{
    Object* native = asset != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(asset)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::TextAsset))
        return std::string();
    const core::string& text = static_cast<TextAsset*>(native)->GetScript();
    return std::string(text.c_str(), text.size());
}

managed::Ref<managed::String> S(const char* text)
{
    return managed::String::NewUTF8(text);
}

class RealBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngine();
        AssetManager::Shutdown();
        VelmoraRuntime::BundleTable::SetManifestCalls(nullptr); // the engine's manifest
        std::string pattern = (std::filesystem::temp_directory_path() / "realbundles-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Env() = Environment();
        Env().root = pattern;
        Env().persistent = pattern + "/persistent";
        Env().streaming = pattern + "/streaming";
        std::filesystem::create_directories(Env().persistent);
        std::filesystem::create_directories(Env().streaming);
        VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
        VelmoraRuntime::BundleRequest::WritesThisFrame = 0;
        webscriptingtest::ScriptLog().clear();
        textType = managed::TypeObject::Of(QuarnEngine::RegisterTextAssetClass());
    }
    void TearDown() override
    {
        AssetManager::Shutdown();
        GetPreloadManager().WaitForAll();
        ScriptingGarbageCollect();
        std::error_code ec;
        std::filesystem::remove_all(Env().root, ec);
    }
    // One frame: the engine's main-thread loading step, then the manager's update.
    void Frame()
    {
        GetPreloadManager().RunMainThreadStep();
        AssetManager::Update();
        ScriptingGarbageCollect();
    }
    template <typename R>
    bool FramesUntilDone(R& request, int limit = 500)
    {
        for (int i = 0; i < limit && request->KeepWaiting(); ++i)
        {
            Frame();
            if (request->KeepWaiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !request->KeepWaiting();
    }
    // The streaming assets' package list (what the application package holds).
    void WritePackageList(const std::string& text)
    {
        FILE* file = fopen((Env().streaming + "/packages.txt").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    // The shipped manifest bundle (named after the bundle folder, in the streaming assets)
    // loaded through LoadManifest, then the content bundles written under name + separator +
    // the hash the manifest gives: "ui" (two text assets) depending on "common".
    void LoadManifestAndWriteBundles()
    {
        const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
        ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder,
                                        {{"common", {}}, {"ui", {0}}}));
        WritePackageList(folder + "/" + folder + "\n");
        managed::Ref<VelmoraRuntime::ManifestRequest> manifest = AssetManager::LoadManifest(folder);
        ASSERT_TRUE(manifest);
        ASSERT_TRUE(FramesUntilDone(manifest));
        EXPECT_EQ("", manifest->Error);
        ASSERT_TRUE(AssetManager::HasManifest());
        AssetManager::SetLocalOnly(true);
        ASSERT_TRUE(WriteTextBundle(LocalPath("ui"), "ui",
                                    {{"assets/ui/greeting.txt", "greeting", "hello from a real bundle"},
                                     {"assets/ui/farewell.txt", "farewell", "goodbye"}}));
        ASSERT_TRUE(
            WriteTextBundle(LocalPath("common"), "common", {{"assets/common/shared.txt", "shared", "shared"}}));
    }
    std::string LocalPath(const std::string& name)
    {
        QuarnEngine::Hash128 hash =
            VelmoraRuntime::BundleTable::GetManifestCalls().getHash(AssetManager::Manifest().Get(), name);
        return AssetManager::Resolver()->GetLocalPath(name, hash);
    }
    managed::Ref<managed::TypeObject> textType;
};

TEST_F(RealBundleTest, ManifestBundleThenATextAssetByAssetIDWithReferenceCountsAndDelayedUnloading)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    EXPECT_EQ(AssetManager::Manifest()->GetClass(), QuarnEngine::AssetBundleManifest::StaticClass());
    EXPECT_EQ(AssetManager::GetAllDependencies("ui"), std::vector<std::string>{"common"});
    EXPECT_TRUE(AssetManager::IsBundleLocal("ui"));

    // An asset by AssetID: the bundle and its dependency load through the engine.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> first =
        AssetManager::LoadObject(AssetID::Parse(S("ui:assets/ui/greeting.txt").Get()), textType.Get());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> second =
        AssetManager::LoadObjectRequest("ui", "assets/ui/farewell.txt", textType.Get());
    ASSERT_TRUE(FramesUntilDone(first));
    ASSERT_TRUE(FramesUntilDone(second));
    EXPECT_EQ("", first->Error);
    EXPECT_EQ("hello from a real bundle", TextOf(first->GetAsset().Get()));
    EXPECT_EQ("goodbye", TextOf(second->GetAsset().Get()));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(2, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(1, AssetManager::Table()->Find("common")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    EXPECT_EQ(0u, AssetManager::PendingCount());

    // The synchronous forms on the loaded bundle: one more reference each.
    EXPECT_EQ("goodbye", TextOf(AssetManager::LoadObjectNow("ui", "assets/ui/farewell.txt", textType.Get()).Get()));
    EXPECT_EQ(3, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_FALSE(AssetManager::LoadObjectNow("ui", "assets/ui/absent.txt", textType.Get()));
    std::vector<std::string> names = AssetManager::GetAssetNames("ui", true);
    EXPECT_EQ(names, (std::vector<std::string>{"assets/ui/farewell.txt", "assets/ui/greeting.txt"}));

    // Released to zero: the bundle stays until a second after, then the engine unloads it.
    const int held = AssetManager::Table()->Find("ui")->RefCount;
    for (int i = 0; i < held; ++i)
        EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    Env().time += 0.5f;
    Frame();
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    Env().time += 0.8f;
    Frame();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(StreamOf("ui").c_str()));

    // The dependency went with it in the same way.
    Env().time += 1.5f;
    Frame();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common"));

    // Reset: the table empties and the manifest bundle is unloaded too.
    managed::Ref<QuarnEngine::ConditionalYield> wait = AssetManager::Reset();
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_FALSE(AssetManager::HasManifest());
}
TEST_F(RealBundleTest, AnAssetIDParsedByTheScriptsLoadsATextAssetThroughTheCallbackRoutine)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());

    // AssetID.Parse as the scripts call it: a boxed value, the only holder of its two names.
    managed::Class* idClass = VelmoraRuntime::RegisterAssetClasses() != nullptr ? managed::ClassOf<AssetID>() : nullptr;
    ASSERT_NE(nullptr, idClass);
    const managed::Method* parse = managed::FindMethod(idClass, "Parse", 1);
    ASSERT_NE(nullptr, parse);
    managed::Ref<managed::Object> boxed;
    {
        managed::Ref<managed::String> text = S("ui:assets/ui/greeting.txt");
        void* args[] = {text.Get()};
        managed::Ref<managed::Exception> error;
        boxed = parse->Invoke(nullptr, args, error);
        ASSERT_FALSE(error);
    }
    ScriptingGarbageCollect();
    ASSERT_TRUE(boxed);

    std::string loaded;
    int calls = 0;
    managed::Enumerator routine = AssetManager::LoadObjectRoutine(
        managed::Unbox<AssetID>(boxed.Get()), textType, false, [&](QuarnEngine::Object* asset) {
            ++calls;
            loaded = TextOf(asset);
        });
    boxed = nullptr;
    ScriptingGarbageCollect();
    for (int i = 0; i < 500 && routine->MoveNext(); ++i)
    {
        managed::Ref<managed::Object> current = routine->get_Current();
        auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
        // The loads finish on loading threads: frames with short waits, as in FramesUntilDone.
        for (int j = 0; j < 5000 && wait != nullptr && wait->KeepWaiting(); ++j)
        {
            Frame();
            if (wait->KeepWaiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(1, calls);
    EXPECT_EQ("hello from a real bundle", loaded);
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_EQ(1, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
}
} // namespace realbundletests
