// The asset manager's bootstrap road on real bundle files: archives written with the content
// tools (an AssetBundle object and text assets, or the manifest), opened by the engine's own
// bundle loading (the AssetBundle bindings, the preload manager, the bundle manager), with the
// manifest read through the engine's AssetBundleManifest. Only the clock and the two folders
// are the test's own.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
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
#include "engine/files/bundles/AssetBundleUnload.h"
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
#include "framework/logging/LogChannel.h"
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
TEST_F(RealBundleTest, ARequestWhoseEngineLoadRaisesFailsAloneAndLaterLoadsStillComplete)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    // An empty asset name and a null type make the engine's load raise an argument error.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> emptyName =
        AssetManager::LoadObjectRequest("ui", "", textType.Get());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> noType =
        AssetManager::LoadObjectRequest("ui", "assets/ui/greeting.txt", nullptr);
    ASSERT_TRUE(emptyName && noType);
    ASSERT_TRUE(FramesUntilDone(emptyName));
    ASSERT_TRUE(FramesUntilDone(noType));
    EXPECT_NE("", emptyName->Error);
    EXPECT_NE("", noType->Error);
    EXPECT_FALSE(emptyName->GetAsset());
    EXPECT_EQ(0u, AssetManager::PendingCount());

    managed::Ref<VelmoraRuntime::LoadObjectRequest> later =
        AssetManager::LoadObjectRequest("ui", "assets/ui/farewell.txt", textType.Get());
    ASSERT_TRUE(FramesUntilDone(later));
    EXPECT_EQ("", later->Error);
    EXPECT_EQ("goodbye", TextOf(later->GetAsset().Get()));
    for (int i = 0; i < 3; ++i)
        AssetManager::UnloadAssetBundle("ui");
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

// ---- the start-up operations: Initialize, LoadAssetBundle, SetPathMode ---------------------

// Error records of every channel, as "<channel>|<message>".
class ErrorCollector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(ErrorCollector)
public:
    void OnLog(VelmoraRuntime::LogItem item) override
    {
        if (item.Level != VelmoraRuntime::LogLevel::Error)
            return;
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(Utf8(item.ChannelName.Get()) + "|" + Utf8(item.Message.Get()));
    }
    static std::string Utf8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
    std::mutex lock;
    std::vector<std::string> seen;
};

class StartUpTest : public RealBundleTest
{
protected:
    void SetUp() override
    {
        RealBundleTest::SetUp();
        UnloadContentBundles();
        errors = managed::New<ErrorCollector>();
        VelmoraRuntime::LogChannel::AddListener(errors.Get());
    }
    void TearDown() override
    {
        VelmoraRuntime::LogChannel::RemoveListener(errors.Get());
        UnloadContentBundles();
        RealBundleTest::TearDown();
    }
    // The engine refuses a second bundle of a loaded name: bundles the tests above (or this one)
    // left loaded go first.
    static void UnloadContentBundles()
    {
        for (const char* name : {"ui", "common"})
            if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName(name))
                UnloadAssetBundle(*bundle, true);
    }
    // The shipped manifest bundle ("ui" depends on "common") and the content bundles written
    // locally under name + separator + manifest hash ("common" optional). The same files as
    // above: the engine keeps what it read of a bundle's stream for the process.
    void WriteProject(bool withCommon = true)
    {
        const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
        ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder,
                                        {{"common", {}}, {"ui", {0}}}));
        WritePackageList(folder + "/" + folder + "\n");
        ASSERT_TRUE(WriteTextBundle(HashedLocalPath("ui"), "ui",
                                    {{"assets/ui/greeting.txt", "greeting", "hello from a real bundle"},
                                     {"assets/ui/farewell.txt", "farewell", "goodbye"}}));
        if (withCommon)
        {
            ASSERT_TRUE(WriteTextBundle(HashedLocalPath("common"), "common",
                                        {{"assets/common/shared.txt", "shared", "shared"}}));
        }
    }
    std::string HashedLocalPath(const std::string& name)
    {
        ::Hash128 h = ComputeHash128(name.data(), name.size());
        QuarnEngine::Hash128 hash(h.hashData.u32[0], h.hashData.u32[1], h.hashData.u32[2], h.hashData.u32[3]);
        return AssetManager::Resolver()->GetLocalPath(name, hash);
    }
    // Runs the routine as the scheduler would: each yielded wait is polled once per frame.
    bool Drive(managed::Enumerator& routine, int frameLimit = 5000)
    {
        int frames = 0;
        while (routine->MoveNext())
        {
            managed::Ref<managed::Object> current = routine->get_Current();
            auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
            while (wait != nullptr && wait->KeepWaiting())
            {
                if (++frames > frameLimit)
                    return false;
                Frame();
                if (wait->KeepWaiting())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> hold(errors->lock);
        return errors->seen;
    }
    managed::Ref<ErrorCollector> errors;
};

// The start-up coroutine's road: wait for the manager, switch the path mode, wait for a bundle
// with a dependency.
managed::Enumerator StartUpRoutine(std::vector<std::string>& steps, managed::Ref<VelmoraRuntime::LoadObjectRequest>& out)
{
    co_yield AssetManager::Initialize();
    steps.push_back(AssetManager::HasManifest() ? "ready" : "not ready");
    AssetManager::SetPathMode(true);
    out = AssetManager::LoadAssetBundle("ui");
    if (!out)
        co_return;
    co_yield managed::Ref<managed::Object>(out.Get());
    steps.push_back(out->Error.empty() ? "loaded" : "failed: " + out->Error);
}

TEST_F(StartUpTest, ACoroutineWaitsForTheManagerThenForABundleWithItsDependency)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    EXPECT_FALSE(AssetManager::GetPathMode());
    std::vector<std::string> steps;
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request;
    managed::Enumerator routine = StartUpRoutine(steps, request);
    ASSERT_TRUE(Drive(routine));
    EXPECT_EQ(steps, (std::vector<std::string>{"ready", "loaded"}));
    EXPECT_TRUE(AssetManager::GetPathMode());
    EXPECT_TRUE(AssetManager::GetLocalOnly()) << "one flag";
    ASSERT_TRUE(request);
    managed::Ref<QuarnEngine::Object> bundle = request->GetAsset();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetClass(), QuarnEngine::AssetBundle::StaticClass());
    // One reference on the bundle, the caller's; the dependency is held by the bundle.
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(1, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(1, AssetManager::Table()->Find("common")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    EXPECT_EQ(0u, AssetManager::PendingCount());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // The bundle's assets are there.
    EXPECT_EQ("hello from a real bundle",
              TextOf(AssetManager::LoadObjectNow("ui", "assets/ui/greeting.txt", textType.Get()).Get()));
    EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    EXPECT_EQ(0, AssetManager::Table()->Find("ui")->RefCount);
}

TEST_F(StartUpTest, InitializeLoadsTheManifestOnceAndAfterAResetAgain)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    managed::Ref<managed::Object> second = AssetManager::Initialize();
    EXPECT_EQ(first.Get(), second.Get()) << "a load in progress is answered, not started again";
    EXPECT_EQ(1u, AssetManager::PendingCount());
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    EXPECT_TRUE(wait->KeepWaiting());
    ASSERT_TRUE(FramesUntilDone(wait));
    EXPECT_EQ("", wait->GetError());
    ASSERT_TRUE(AssetManager::HasManifest());
    managed::Ref<managed::Object> manifest = AssetManager::Manifest();

    // Ready: a finished wait, no second load, the same manifest.
    managed::Ref<managed::Object> third = AssetManager::Initialize();
    auto* ready = dynamic_cast<VelmoraRuntime::InitializeRequest*>(third.Get());
    ASSERT_NE(nullptr, ready);
    EXPECT_FALSE(ready->KeepWaiting());
    EXPECT_EQ(0u, AssetManager::PendingCount());
    EXPECT_EQ(nullptr, AssetManager::Table()->Find(VelmoraRuntime::BundlePathResolver::kPackageSubFolder));
    EXPECT_EQ(manifest.Get(), AssetManager::Manifest().Get());

    // A reset forgets the manifest; the finished waits stay finished and the next call loads anew.
    managed::Ref<QuarnEngine::ConditionalYield> reset = AssetManager::Reset();
    EXPECT_FALSE(reset->KeepWaiting());
    EXPECT_FALSE(wait->KeepWaiting());
    managed::Ref<managed::Object> again = AssetManager::Initialize();
    EXPECT_NE(again.Get(), first.Get());
    auto* reload = dynamic_cast<VelmoraRuntime::InitializeRequest*>(again.Get());
    ASSERT_NE(nullptr, reload);
    EXPECT_TRUE(reload->KeepWaiting());
    ASSERT_TRUE(FramesUntilDone(reload));
    EXPECT_TRUE(AssetManager::HasManifest());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(StartUpTest, AResetWhileInitializingEndsTheWaitWithAnError)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    managed::Ref<QuarnEngine::ConditionalYield> reset = AssetManager::Reset();
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_NE("", wait->GetError());
    ASSERT_TRUE(FramesUntilDone(reset));
    EXPECT_FALSE(AssetManager::HasManifest());
}

TEST_F(StartUpTest, WithoutAManifestBundleTheWaitEndsAtOnceWithAnError)
{
    WritePackageList("");
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_EQ("Cannot load the manifest bundle bundles", wait->GetError());
    EXPECT_FALSE(AssetManager::HasManifest());
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load the manifest bundle bundles"});
}

TEST_F(StartUpTest, UnknownBundlesGiveNullAndOneErrorAMissingFileAFailedRequest)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject(false));
    // No manifest yet: nothing is known.
    EXPECT_FALSE(AssetManager::LoadAssetBundle("ui"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load bundle ui: no manifest is installed"});
    managed::Ref<managed::Object> init = AssetManager::Initialize();
    auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(init.Get());
    ASSERT_NE(nullptr, wait);
    ASSERT_TRUE(FramesUntilDone(wait));
    ASSERT_TRUE(AssetManager::HasManifest());
    AssetManager::SetPathMode(true);

    errors->seen.clear();
    EXPECT_FALSE(AssetManager::LoadAssetBundle("nowhere"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load bundle nowhere: the manifest does not list it"});
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("nowhere"));
    EXPECT_EQ(0u, AssetManager::PendingCount());

    // Listed, but its file is on the device nowhere: the request ends with the record's
    // error, and so does one for a bundle that depends on it.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> common = AssetManager::LoadAssetBundle("common");
    managed::Ref<VelmoraRuntime::LoadObjectRequest> ui = AssetManager::LoadAssetBundle("ui");
    ASSERT_TRUE(common);
    ASSERT_TRUE(ui);
    ASSERT_TRUE(FramesUntilDone(common));
    ASSERT_TRUE(FramesUntilDone(ui));
    EXPECT_NE("", common->Error);
    EXPECT_NE("", ui->Error);
    EXPECT_FALSE(common->GetAsset());
    EXPECT_FALSE(ui->GetAsset());
}
} // namespace realbundletests
