#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/ResourceManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"

namespace assetbundlebindingstest
{
using bundletest::BundleFile;
using bundletest::TempFolder;

// A serialized file with an AssetBundle object (unless left out) and a mesh holding `value`,
// stored in an archive under `name`.
dynamic_array<uint8_t> ArchiveBytes(const char* name, bool withBundle, int32_t value)
{
    SerializedFileWriter writer;
    AssetBundle* bundle = nullptr;
    if (withBundle)
    {
        bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        bundle->SetName(name);
        bundle->m_AssetBundleName.assign(name, kMemString);
        writer.AddObject(1, *bundle);
    }
    BundleTestMesh* mesh = QUARN_NEW(BundleTestMesh, kMemBaseObject)(kMemBaseObject);
    mesh->m_Value = value;
    writer.AddObject(2, *mesh);
    dynamic_array<uint8_t> serialized(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(serialized));
    if (bundle != nullptr)
        QUARN_DELETE(bundle, kMemBaseObject);
    QUARN_DELETE(mesh, kMemBaseObject);
    ArchiveWriter archive(2, 0x4000, false);
    archive.AddNode(name, serialized.data(), serialized.size(), kArchiveNodeSerializedFile);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    EXPECT_TRUE(archive.Write(out));
    return out;
}

bool WriteBytes(const std::string& path, const dynamic_array<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::Ref<managed::String>(static_cast<managed::String*>(ScriptingStringNew(utf8)));
}

managed::Ref<managed::TypeObject> TypeOf(managed::Class* klass)
{
    return managed::TypeObject::Of(klass);
}

std::vector<std::string> Strings(managed::Array* array)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; array != nullptr && i < ScriptingArrayLength(array); ++i)
        out.push_back(
            ScriptingStringToCoreString(static_cast<managed::String*>(ScriptingArrayGetRef(array, int32_t(i))))
                .c_str());
    return out;
}

template <typename F> std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr)
            *message = thrown.exception->m_Message
                           ? std::string(ScriptingStringToCoreString(thrown.exception->m_Message.Get()).c_str())
                           : std::string();
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

::AssetBundle* NativeOf(const managed::Ref<QuarnEngine::Object>& wrapper)
{
    return static_cast<::AssetBundle*>(ScriptingObjectGetCachedPtr(wrapper.Get()));
}

::AsyncOperation* OperationOf(managed::Object* request)
{
    return static_cast<::AsyncOperation*>(static_cast<QuarnEngine::AsyncOperation*>(request)->m_Ptr);
}

// An operation the test completes by hand (the unused-asset hook's stand-in).
class ManualOperation : public PreloadManagerOperation
{
public:
    ManualOperation() : PreloadManagerOperation(kMemFile) {}
    void RunOnLoadingThread() override {}
};
ManualOperation* g_LastUnloadOperation = nullptr;
PreloadManagerOperation* CreateManualUnload()
{
    g_LastUnloadOperation = QUARN_NEW(ManualOperation, kMemFile)();
    return g_LastUnloadOperation;
}
} // namespace assetbundlebindingstest

namespace abt = assetbundlebindingstest;

class AssetBundleBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::EnsureStarted();
        static bool registered = []
        {
            RegisterAssetBundleBindings();
            QuarnEngine::RegisterAssetBundleScriptingClasses();
            SetScriptingClassForRuntimeType(TypeStorage::AssetBundle.GetRuntimeTypeIndex(),
                                            QuarnEngine::AssetBundle::StaticClass());
            SetScriptingClassForRuntimeType(TypeStorage::AssetBundleManifest.GetRuntimeTypeIndex(),
                                            QuarnEngine::AssetBundleManifest::StaticClass());
            // The test program lacks many optional core classes; their lookups log.
            bundletest::CaptureLogOf([] { RebuildScriptingClassCaches(); });
            return true;
        }();
        (void)registered;
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        for (AssetBundle* b : m_Registered)
            GetAssetBundleManager().UnregisterBundle(*b);
        for (const std::string& s : m_Streams)
            bundletest::UnloadBundleStream(s);
        ScriptingGarbageCollect();
    }
    std::string WriteArchive(const char* name, bool withBundle, int32_t value)
    {
        const std::string path = m_Folder.Path((std::string(name) + ".bundle").c_str());
        EXPECT_TRUE(abt::WriteBytes(path, abt::ArchiveBytes(name, withBundle, value)));
        return path;
    }
    AssetBundle* Finish(bundletest::BundleFile& file)
    {
        EXPECT_TRUE(file.Finish());
        m_Streams.push_back(file.StreamPath());
        AssetBundle* bundle = file.Load();
        if (bundle != nullptr)
        {
            GetAssetBundleManager().RegisterBundle(*bundle);
            m_Registered.push_back(bundle);
        }
        return bundle;
    }
    static int32_t MeshValue(const std::string& stream)
    {
        Object* o = PPtrDereference(GetPersistentManager().GetInstanceIDFromPathAndLocalID(stream.c_str(), 2));
        return o != nullptr ? static_cast<BundleTestMesh*>(o)->m_Value : -1;
    }

    bundletest::TempFolder m_Folder;
    std::vector<AssetBundle*> m_Registered;
    std::vector<std::string> m_Streams;
};

TEST_F(AssetBundleBindingsTest, SynchronousLoadsAnswerTheRegisteredBundleOrNull)
{
    const std::string path = WriteArchive("CAB-bind-sync", true, 31);
    managed::Ref<QuarnEngine::Object> bundle;
    std::string log = bundletest::CaptureLogOf(
        [&] { bundle = QuarnEngine::AssetBundle::LoadFromFile(abt::Text(path.c_str()).Get()); });
    ASSERT_TRUE(bundle) << log;
    EXPECT_EQ(abt::NativeOf(bundle), GetAssetBundleManager().FindBundleByName("CAB-bind-sync"));
    EXPECT_EQ(MeshValue("archive:/CAB-bind-sync/CAB-bind-sync"), 31);
    static_cast<QuarnEngine::AssetBundle*>(bundle.Get())->Unload(true);
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("archive:/CAB-bind-sync/CAB-bind-sync"));

    // A wrong CRC and a missing file fail with the operation's own log and answer null.
    log = bundletest::CaptureLogOf(
        [&] { EXPECT_FALSE(QuarnEngine::AssetBundle::LoadFromFile(abt::Text(path.c_str()).Get(), 1)); });
    EXPECT_EQ(bundletest::Count(log, "CRC Mismatch."), 1) << log;
    log = bundletest::CaptureLogOf(
        [&] {
            EXPECT_FALSE(QuarnEngine::AssetBundle::LoadFromFile(abt::Text(m_Folder.Path("none.bundle").c_str()).Get()));
        });
    EXPECT_NE(log, "");

    // From memory; a null array answers null and logs nothing.
    log = bundletest::CaptureLogOf([&] { EXPECT_FALSE(QuarnEngine::AssetBundle::LoadFromMemory(nullptr)); });
    EXPECT_EQ(log, "");
    const dynamic_array<uint8_t> bytes = abt::ArchiveBytes("CAB-bind-memory", true, 32);
    ScriptingClassPtr byteClass = managed::GetCorlib()->FindClass("System", "Byte");
    managed::Ref<managed::Array> array(ScriptingArrayNew(byteClass, 1, bytes.size()));
    std::memcpy(ScriptingArrayElementAddress(array.Get(), 0, 1), bytes.data(), bytes.size());
    managed::Ref<QuarnEngine::Object> fromMemory = QuarnEngine::AssetBundle::LoadFromMemory(array.Get());
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ(MeshValue("archive:/CAB-bind-memory/CAB-bind-memory"), 32);
    // Unloading without the objects keeps the mesh alive.
    const int32_t meshId =
        GetPersistentManager().GetInstanceIDFromPathAndLocalID("archive:/CAB-bind-memory/CAB-bind-memory", 2);
    static_cast<QuarnEngine::AssetBundle*>(fromMemory.Get())->Unload(false);
    EXPECT_NE(FindObjectInInstanceIDMap(meshId), nullptr);
    DestroyObjectFromInstanceID(meshId);

    // A dead bundle wrapper raises the null-reference error with an empty message.
    std::string message = "?";
    EXPECT_EQ(abt::Raised([&] { static_cast<QuarnEngine::AssetBundle*>(bundle.Get())->Unload(true); }, &message),
              "NullReferenceException");
    EXPECT_EQ(message, "");
}

TEST_F(AssetBundleBindingsTest, AsynchronousRequestCompletesInTheSameFrameAndOwnsOneReference)
{
    const std::string path = WriteArchive("CAB-bind-async", true, 41);
    managed::Ref<managed::Object> request = QuarnEngine::AssetBundle::LoadFromFileAsync(abt::Text(path.c_str()).Get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetClass(), QuarnEngine::AssetBundleCreateRequest::StaticClass());
    auto* create = static_cast<QuarnEngine::AssetBundleCreateRequest*>(request.Get());
    ::AsyncOperation* operation = abt::OperationOf(create);
    ASSERT_NE(operation, nullptr);
    operation->Retain(); // the test's own, to watch the request's

    // Read at once: the getter drives the preload manager until the load is done.
    managed::Ref<QuarnEngine::Object> bundle = create->get_assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(abt::NativeOf(bundle), GetAssetBundleManager().FindBundleByName("CAB-bind-async"));
    EXPECT_TRUE(create->get_isDone());
    EXPECT_FLOAT_EQ(create->get_progress(), 1.0f);
    EXPECT_TRUE(create->get_allowSceneActivation());

    std::string log = bundletest::CaptureLogOf([&] { create->set_priority(-5); });
    EXPECT_EQ(bundletest::Count(log, "Priority can't be set to negative value"), 1) << log;
    EXPECT_EQ(create->get_priority(), 0);
    create->set_priority(3);
    EXPECT_EQ(create->get_priority(), 3);

    // The request and the test hold the operation; the finaliser gives the request's back.
    EXPECT_EQ(operation->GetRefCount(), 2);
    create = nullptr;
    request = nullptr;
    ScriptingGarbageCollect();
    EXPECT_EQ(operation->GetRefCount(), 1);
    operation->Release();
    static_cast<QuarnEngine::AssetBundle*>(bundle.Get())->Unload(true);

    // A request without its operation: "GetRef", except for the destroy call.
    managed::Ref<managed::Object> empty(
        static_cast<managed::Object*>(ScriptingObjectNew(GetCoreScriptingClasses().AsyncOperation)));
    std::string message;
    EXPECT_EQ(abt::Raised([&] { static_cast<QuarnEngine::AsyncOperation*>(empty.Get())->get_isDone(); }, &message),
              "NullReferenceException");
    EXPECT_EQ(message, "GetRef");
    log = bundletest::CaptureLogOf(
        [&]
        {
            EXPECT_EQ(abt::Raised([&] { static_cast<QuarnEngine::AsyncOperation*>(empty.Get())->set_priority(-1); }),
                      "NullReferenceException");
        });
    // The negative priority is reported before the missing operation.
    EXPECT_EQ(bundletest::Count(log, "Priority can't be set to negative value"), 1) << log;
    static managed::InternalCall<void (*)(QuarnEngine::AsyncOperation*)> destroy(
        "QuarnEngine.AsyncOperation::InternalDestroy()");
    EXPECT_EQ(abt::Raised(
                  [&]
                  {
                      destroy(static_cast<QuarnEngine::AsyncOperation*>(empty.Get()));
                      destroy(nullptr);
                  }),
              "");
}

TEST_F(AssetBundleBindingsTest, AsynchronousRequestOnTheBackgroundWorkerIsCompletedByTheGetter)
{
    if (GetBackgroundWorker() == nullptr)
        CreateJobSystem();
    const std::string path = WriteArchive("CAB-bind-worker", true, 42);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        managed::Ref<managed::Object> request =
            QuarnEngine::AssetBundle::LoadFromFileAsync(abt::Text(path.c_str()).Get());
        ASSERT_TRUE(request);
        auto* create = static_cast<QuarnEngine::AssetBundleCreateRequest*>(request.Get());
        managed::Ref<QuarnEngine::Object> bundle = create->get_assetBundle();
        ASSERT_TRUE(bundle);
        EXPECT_TRUE(create->get_isDone());
        EXPECT_EQ(MeshValue("archive:/CAB-bind-worker/CAB-bind-worker"), 42);
        static_cast<QuarnEngine::AssetBundle*>(bundle.Get())->Unload(true);
    }
}

TEST_F(AssetBundleBindingsTest, DisablingCompatibilityChecksBeforeCompletionLetsABundlelessArchiveLoad)
{
    const std::string path = WriteArchive("CAB-bind-nobundle", false, 51);
    for (int disable = 0; disable < 2; ++disable)
    {
        SCOPED_TRACE(disable);
        managed::Ref<managed::Object> request =
            QuarnEngine::AssetBundle::LoadFromFileAsync(abt::Text(path.c_str()).Get());
        auto* create = static_cast<QuarnEngine::AssetBundleCreateRequest*>(request.Get());
        if (disable)
            create->DisableCompatibilityChecks();
        managed::Ref<QuarnEngine::Object> bundle;
        const std::string log = bundletest::CaptureLogOf([&] { bundle = create->get_assetBundle(); });
        EXPECT_TRUE(create->get_isDone());
        if (!disable)
        {
            EXPECT_FALSE(bundle);
            EXPECT_EQ(bundletest::Count(log, "is not compatible with this newer version of the Quarn runtime"), 1)
                << log;
            continue;
        }
        ASSERT_TRUE(bundle) << log;
        EXPECT_EQ(abt::NativeOf(bundle)->m_RuntimeCompatibility, 0u);
        EXPECT_EQ(MeshValue("archive:/CAB-bind-nobundle/CAB-bind-nobundle"), 51);
        static_cast<QuarnEngine::AssetBundle*>(bundle.Get())->Unload(true);
    }
}

TEST_F(AssetBundleBindingsTest, AssetsLoadFromABundleSynchronouslyAndThroughRequests)
{
    bundletest::BundleFile file("cab-bind-assets", m_Folder);
    file.AddMesh(2, 20);
    file.AddMesh(3, 30);
    file.AddTexture(4, 40);
    file.AddEntry("assets/a.mesh", file.Id(2));
    file.AddEntry("assets/b.mesh", file.Id(3));
    file.AddEntry("assets/c.png", file.Id(4));
    AssetBundle* native = Finish(file);
    ASSERT_NE(native, nullptr);
    managed::Ref<QuarnEngine::AssetBundle> bundle(
        static_cast<QuarnEngine::AssetBundle*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native))));
    ASSERT_TRUE(bundle);
    managed::Ref<managed::TypeObject> meshType = abt::TypeOf(bundletest::MeshClass());

    EXPECT_EQ(abt::Strings(bundle->GetAllAssetNames().Get()),
              (std::vector<std::string>{"assets/a.mesh", "assets/b.mesh", "assets/c.png"}));
    managed::Ref<QuarnEngine::Object> a = bundle->LoadAsset(abt::Text("assets/a.mesh").Get(), meshType.Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(static_cast<BundleTestMesh*>(ScriptingObjectGetCachedPtr(a.Get()))->m_Value, 20);
    // The texture entry is not a mesh.
    EXPECT_FALSE(bundle->LoadAsset(abt::Text("assets/c.png").Get(), meshType.Get()));

    managed::Ref<managed::Object> request = bundle->LoadAssetAsync(abt::Text("assets/b.mesh").Get(), meshType.Get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetClass(), QuarnEngine::AssetBundleRequest::StaticClass());
    auto* assetRequest = static_cast<QuarnEngine::AssetBundleRequest*>(request.Get());
    managed::Ref<QuarnEngine::Object> b = assetRequest->get_asset();
    ASSERT_TRUE(b);
    EXPECT_EQ(static_cast<BundleTestMesh*>(ScriptingObjectGetCachedPtr(b.Get()))->m_Value, 30);
    managed::Ref<managed::Array> all = assetRequest->get_allAssets();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetClass()->elementClass, GetCoreScriptingClasses().Object);
    ASSERT_EQ(ScriptingArrayLength(all.Get()), 1u);
    EXPECT_EQ(ScriptingArrayGetRef(all.Get(), 0), static_cast<ScriptingObjectPtr>(b.Get()));

    // A streamed-scene bundle refuses asset loads even for names it lacks, and lists no names.
    native->m_IsStreamedSceneAssetBundle = true;
    for (int async = 0; async < 2; ++async)
    {
        std::string message;
        EXPECT_EQ(abt::Raised(
                      [&]
                      {
                          if (async)
                              bundle->LoadAssetAsync(abt::Text("nothing").Get(), meshType.Get());
                          else
                              bundle->LoadAsset(abt::Text("nothing").Get(), meshType.Get());
                      },
                      &message),
                  "InvalidOperationException");
        EXPECT_EQ(message, "This method cannot be used on a streamed scene AssetBundle.");
    }
    managed::Ref<managed::Array> names = bundle->GetAllAssetNames();
    ASSERT_TRUE(names);
    EXPECT_EQ(ScriptingArrayLength(names.Get()), 0u);
    native->m_IsStreamedSceneAssetBundle = false;
}

TEST_F(AssetBundleBindingsTest, ManifestQueriesAnswerManagedArraysAndTheHashBytes)
{
    ::AssetBundleManifest* manifest = static_cast<::AssetBundleManifest*>(
        Object::Produce(&TypeStorage::AssetBundleManifest, 0, kMemBaseObject, kCreateObjectDefault));
    const char* names[] = {"ui", "maps/level1", "core.hd"};
    for (int32_t i = 0; i < 3; ++i)
    {
        manifest->m_AssetBundleNames.push_back(std::make_pair(i, InternedString(names[i], kMemString)));
        AssetBundleInfo info;
        for (int b = 0; b < 16; ++b)
            info.AssetBundleHash.hashData.bytes[b] = uint8_t(i * 16 + b);
        if (i == 1)
            info.AssetBundleDependencies.push_back(0);
        if (i == 0)
            info.AssetBundleDependencies.push_back(2);
        manifest->m_AssetBundleInfos.push_back(std::make_pair(i, info));
    }
    manifest->m_AssetBundlesWithVariant.push_back(2);
    managed::Ref<QuarnEngine::AssetBundleManifest> wrapper(static_cast<QuarnEngine::AssetBundleManifest*>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(manifest))));
    ASSERT_TRUE(wrapper);

    EXPECT_EQ(abt::Strings(wrapper->GetAllAssetBundles().Get()),
              (std::vector<std::string>{"core.hd", "maps/level1", "ui"}));
    EXPECT_EQ(abt::Strings(wrapper->GetAllAssetBundlesWithVariant().Get()), (std::vector<std::string>{"core.hd"}));
    EXPECT_EQ(abt::Strings(wrapper->GetDirectDependencies(abt::Text("maps/level1").Get()).Get()),
              (std::vector<std::string>{"ui"}));
    EXPECT_EQ(abt::Strings(wrapper->GetAllDependencies(abt::Text("maps/level1").Get()).Get()),
              (std::vector<std::string>{"core.hd", "ui"}));
    const QuarnEngine::Hash128 hash = wrapper->GetAssetBundleHash(abt::Text("maps/level1").Get());
    uint8_t bytes[16];
    std::memcpy(bytes, &hash, 16);
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(bytes[b], uint8_t(16 + b)) << b;

    // An unknown name: empty arrays (never null) and the manifest's warning for the hash.
    managed::Ref<managed::Array> none = wrapper->GetAllDependencies(abt::Text("missing").Get());
    ASSERT_TRUE(none);
    EXPECT_EQ(ScriptingArrayLength(none.Get()), 0u);
    QuarnEngine::Hash128 missing(1, 1, 1, 1);
    const std::string log =
        bundletest::CaptureLogOf([&] { missing = wrapper->GetAssetBundleHash(abt::Text("missing").Get()); });
    EXPECT_FALSE(missing.get_isValid());
    EXPECT_NE(log.find("doesn't exist in the AssetBundleManifest."), std::string::npos) << log;

    DestroyObjectFromInstanceID(manifest->GetInstanceID());
    std::string message = "?";
    EXPECT_EQ(abt::Raised([&] { wrapper->GetAllAssetBundles(); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "");
}

TEST_F(AssetBundleBindingsTest, ResourcesLoadByPathAndTypeAndReportBadArguments)
{
    bundletest::BundleFile file("cab-bind-resources", m_Folder);
    file.AddMesh(2, 70);
    file.AddText(3, "hello");
    AssetBundle* native = Finish(file);
    ASSERT_NE(native, nullptr);
    ResourceManager* resources = QUARN_NEW(ResourceManager, kMemBaseObject)(kMemBaseObject);
    resources->AddResource("textures/icon", file.Id(2));
    resources->AddResource("textures/icon", file.Id(3));
    SetManagerPtr(kResourceManagerSlot, resources);

    managed::Ref<managed::TypeObject> meshType = abt::TypeOf(bundletest::MeshClass());
    managed::Ref<managed::TypeObject> textType = abt::TypeOf(bundletest::TextAssetClass());
    // Separators are turned into slashes and the manager lowers the case; the first resource
    // of the asked type wins.
    managed::Ref<QuarnEngine::Object> mesh =
        QuarnEngine::Resources::Load(abt::Text("Textures\\Icon").Get(), meshType.Get());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(mesh.Get()), PPtrDereference(file.Id(2)));
    managed::Ref<QuarnEngine::Object> text =
        QuarnEngine::Resources::Load(abt::Text("textures/icon").Get(), textType.Get());
    ASSERT_TRUE(text);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(text.Get()), PPtrDereference(file.Id(3)));
    // Any object: the first one.
    managed::Ref<QuarnEngine::Object> any = QuarnEngine::Resources::Load(abt::Text("textures/icon").Get());
    EXPECT_EQ(any.Get(), mesh.Get());
    EXPECT_FALSE(QuarnEngine::Resources::Load(abt::Text("textures/other").Get(), meshType.Get()));

    std::string message;
    EXPECT_EQ(abt::Raised([&] { QuarnEngine::Resources::Load(abt::Text("textures/icon").Get(), nullptr); }, &message),
              "NullReferenceException");
    EXPECT_EQ(message, "(null)");
    EXPECT_EQ(abt::Raised([&] { QuarnEngine::Resources::GetBuiltinResource(nullptr, abt::Text("x").Get()); }, &message),
              "NullReferenceException");
    EXPECT_EQ(message, "(null)");
    EXPECT_EQ(
        abt::Raised([&] { QuarnEngine::Resources::GetBuiltinResource(meshType.Get(), abt::Text("").Get()); }, &message),
        "ArgumentException");
    EXPECT_EQ(message, "Invalid path");
    // A null asset is passed on as null.
    EXPECT_EQ(abt::Raised([&] { QuarnEngine::Resources::UnloadAsset(nullptr); }), "");

    SetManagerPtr(kResourceManagerSlot, nullptr);
    QUARN_DELETE(resources, kMemBaseObject);
}

// Paths as a game writes them, against the lookup rule: separators turned into slashes, A-Z
// lowered, the rest exact (no trimming, no extension, no folder listing); a wrong type is null.
TEST_F(AssetBundleBindingsTest, ResourcesLoadAnswersThePathsAndTypesAGameAsksAndReloadsAnUnloadedAsset)
{
    bundletest::BundleFile file("cab-bind-resources-walk", m_Folder);
    file.AddMesh(2, 70);
    file.AddTexture(3, 41);
    AssetBundle* native = Finish(file);
    ASSERT_NE(native, nullptr);
    ResourceManager* resources = QUARN_NEW(ResourceManager, kMemBaseObject)(kMemBaseObject);
    resources->AddResource("models/rock", file.Id(2));
    resources->AddResource("ui/icon", file.Id(3));
    resources->AddResource("ui/stra\xC3\x9F" "e \xE6\xB0\xB4", file.Id(3)); // non-ASCII text in a stored path
    SetManagerPtr(kResourceManagerSlot, resources);

    managed::Ref<managed::TypeObject> meshType = abt::TypeOf(bundletest::MeshClass());
    managed::Ref<managed::TypeObject> textureType = abt::TypeOf(bundletest::TextureClass());
    managed::Ref<managed::TypeObject> objectType = abt::TypeOf(bundletest::ObjectClass());
    struct Row
    {
        const char* path;
        managed::TypeObject* type;
        int64_t expected; // local id found, 0 for none
    } rows[] = {
        {"models/rock", meshType.Get(), 2},   {"Models/ROCK", meshType.Get(), 2},
        {"models\\rock", objectType.Get(), 2}, {"models/rock", textureType.Get(), 0},
        {"models/rock/", meshType.Get(), 0},  {"models/rock.asset", meshType.Get(), 0},
        {"/models/rock", meshType.Get(), 0},  {"models", objectType.Get(), 0},
        {"models/", objectType.Get(), 0},     {"", objectType.Get(), 0},
        {"UI/Icon", textureType.Get(), 3},    {"ui/icon", meshType.Get(), 0},
        {"ui/icon ", textureType.Get(), 0},
        {"ui/stra\xC3\x9F" "e \xE6\xB0\xB4", textureType.Get(), 3}, {"UI\\Stra\xC3\x9F" "e \xE6\xB0\xB4", textureType.Get(), 3},
        {"ui/strasse \xE6\xB0\xB4", textureType.Get(), 0},
    };
    for (const Row& row : rows)
    {
        managed::Ref<QuarnEngine::Object> found = QuarnEngine::Resources::Load(abt::Text(row.path).Get(), row.type);
        Object* object = found ? static_cast<Object*>(ScriptingObjectGetCachedPtr(found.Get())) : nullptr;
        EXPECT_EQ(object, row.expected != 0 ? PPtrDereference(file.Id(row.expected)) : nullptr) << row.path;
    }
    // Twice: the same object and the same wrapper.
    managed::Ref<QuarnEngine::Object> a = QuarnEngine::Resources::Load(abt::Text("ui/icon").Get(), textureType.Get());
    managed::Ref<QuarnEngine::Object> b = QuarnEngine::Resources::Load(abt::Text("UI/icon").Get(), textureType.Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    // Unloaded then loaded again: the old wrapper reads as gone, the new object has the stored value.
    Object* first = static_cast<Object*>(ScriptingObjectGetCachedPtr(a.Get()));
    ASSERT_NE(first, nullptr);
    static_cast<BundleTestTexture*>(first)->m_Value = 5; // a change in memory only
    QuarnEngine::Resources::UnloadAsset(a.Get());
    EXPECT_EQ(FindObjectInInstanceIDMap(file.Id(3)), nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(a.Get()), nullptr);
    managed::Ref<QuarnEngine::Object> again = QuarnEngine::Resources::Load(abt::Text("ui/icon").Get(), textureType.Get());
    ASSERT_TRUE(again);
    Object* reloaded = static_cast<Object*>(ScriptingObjectGetCachedPtr(again.Get()));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetInstanceID(), file.Id(3));
    EXPECT_EQ(static_cast<BundleTestTexture*>(reloaded)->m_Value, 41);

    SetManagerPtr(kResourceManagerSlot, nullptr);
    QUARN_DELETE(resources, kMemBaseObject);
}

TEST_F(AssetBundleBindingsTest, UnloadUnusedAssetsHandsItsOperationToANewAsyncOperation)
{
    AssetBundleBindingHooks& hooks = GetAssetBundleBindingHooks();
    const AssetBundleBindingHooks saved = hooks;
    hooks = AssetBundleBindingHooks();
    // Without the scene module there is nothing to start.
    EXPECT_FALSE(QuarnEngine::Resources::UnloadUnusedAssets());

    hooks.createUnloadUnusedAssetsOperation = &abt::CreateManualUnload;
    managed::Ref<QuarnEngine::AsyncOperation> operation = QuarnEngine::Resources::UnloadUnusedAssets();
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->GetClass(), GetCoreScriptingClasses().AsyncOperation);
    abt::ManualOperation* native = abt::g_LastUnloadOperation;
    ASSERT_EQ(operation->m_Ptr, static_cast<void*>(static_cast<::AsyncOperation*>(native)));
    EXPECT_FALSE(operation->get_isDone());
    native->CompleteImmediately();
    EXPECT_TRUE(operation->get_isDone());
    native->Retain();
    operation = nullptr;
    ScriptingGarbageCollect();
    EXPECT_EQ(native->GetRefCount(), 1);
    native->Release();
    hooks = saved;
}

TEST_F(AssetBundleBindingsTest, StreamedLevelByNameNeedsABuildSceneOrALoadedStreamedSceneBundle)
{
    static managed::InternalCall<bool (*)(managed::String*)> canLoad(
        "QuarnEngine.Application::CanStreamedLevelBeLoadedByName(System.String)");
    EXPECT_FALSE(canLoad(abt::Text("Level1").Get()));
    EXPECT_FALSE(canLoad(nullptr));
    EXPECT_FALSE(canLoad(abt::Text("").Get()));

    GameManager* saved = GetGameManager(kBuildSettingsSlot);
    BuildSettings* settings = QUARN_NEW(BuildSettings, kMemBaseObject)(kMemBaseObject);
    settings->scenes.push_back(core::string("Assets/Scenes/Level1.quarn"));
    settings->RebuildLevelNames();
    SetManagerPtr(kBuildSettingsSlot, settings);
    EXPECT_TRUE(canLoad(abt::Text("Level1").Get()));
    EXPECT_TRUE(canLoad(abt::Text("Assets/Scenes/Level1.quarn").Get()));
    EXPECT_FALSE(canLoad(abt::Text("Level2").Get()));
    SetManagerPtr(kBuildSettingsSlot, saved);
    QUARN_DELETE(settings, kMemBaseObject);

    // A loaded streamed-scene bundle whose level file is loaded provides its scene.
    const std::string path = WriteArchive("BuildPlayer-Level9", true, 9);
    managed::Ref<QuarnEngine::Object> wrapper = QuarnEngine::AssetBundle::LoadFromFile(abt::Text(path.c_str()).Get());
    ASSERT_TRUE(wrapper);
    ::AssetBundle* bundle = abt::NativeOf(wrapper);
    EXPECT_FALSE(canLoad(abt::Text("Level9").Get()));
    GetAssetBundleManager().UnregisterBundle(*bundle);
    bundle->m_IsStreamedSceneAssetBundle = true;
    bundle->m_Container.insert(std::make_pair(core::string("Assets/Scenes/Level9.quarn"), AssetInfo()));
    GetAssetBundleManager().RegisterBundle(*bundle);
    EXPECT_TRUE(canLoad(abt::Text("Level9").Get()));
    EXPECT_TRUE(canLoad(abt::Text("Scenes/Level9").Get()));
    EXPECT_FALSE(canLoad(abt::Text("Level8").Get()));
    static_cast<QuarnEngine::AssetBundle*>(wrapper.Get())->Unload(true);
    EXPECT_FALSE(canLoad(abt::Text("Level9").Get()));
}
