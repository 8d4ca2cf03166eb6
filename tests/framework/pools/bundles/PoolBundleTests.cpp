// The prefab pool and the game object pools over real prefab bundles: archives written with the
// content tools (game objects with transforms, a child, a PoolStrategy script component), opened
// by the engine's bundle loading through the asset manager (manifest, bundle table, delayed
// unloading), instantiated and pooled on the real object model with the core bindings. The
// test's own parts are the clock, the folders and the coroutine stepper (the cache seam's run
// call; loads, unloads and the local test stay the asset manager's).
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/Hash128.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Format.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"
#include "tests/framework/assets/realbundles/RealBundleSupport.h"

namespace poolbundletests
{
using VelmoraRuntime::AssetID;
using VelmoraRuntime::AssetManager;
using VelmoraRuntime::GameObjectPool;
using VelmoraRuntime::PoolManager;
using VelmoraRuntime::PrefabPool;

// ---- the test's clock, folders and coroutine stepper ---------------------------------------
struct Environment : realbundlesupport::Folders
{
    std::vector<managed::Enumerator> routines;
    int bundles = 0;
};
const int kMaxTests = 8;
Environment& Env()
{
    static Environment env;
    return env;
}

std::string Utf8(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
managed::Ref<VelmoraRuntime::LoadObjectRequest> ManagerLoad(const AssetID& id, managed::TypeObject* type, bool now)
{
    if (now)
        return AssetManager::LoadObjectNowRequest(Utf8(id.BundleName.Get()), Utf8(id.AssetName.Get()), type);
    return AssetManager::LoadObject(id, type);
}
// The stepper runs a routine to its first yield when it starts it.
managed::Ref<managed::Object> StepperRun(managed::IEnumerator* routine)
{
    managed::Ref<managed::IEnumerator> r(routine);
    if (routine->MoveNext())
        Env().routines.push_back(managed::Enumerator(r));
    return managed::Ref<managed::Object>(routine);
}
bool ManagerUnload(const std::string& bundle) { return AssetManager::UnloadAssetBundle(bundle); }
bool ManagerIsLocal(const std::string& bundle) { return AssetManager::IsBundleLocal(bundle); }
const VelmoraRuntime::CacheSupport::Calls kCalls = {&ManagerLoad, &StepperRun, &ManagerUnload, &ManagerIsLocal};

void StepRoutines()
{
    realbundlesupport::StepRoutines(Env().routines);
}

void StartEngine()
{
    static bool started = [] {
        InitializeObjectModelRuntime();
        RegisterAssetBundleClasses();
        bindingstest::EnsureBindings(); // the object model, script behaviours, core bindings
        InstallTransformTransfers();
        InstallGameObjectTransfers();
        realbundlesupport::StartBundleManagers();
        SetScriptingClassForRuntimeType(TypeStorage::GameObject.GetRuntimeTypeIndex(),
                                        QuarnEngine::RegisterGameObjectClass());
        VelmoraRuntime::RegisterPoolStrategyClass();
        VelmoraRuntime::RegisterInstanceHandleClass();
        VelmoraRuntime::RegisterPrefabInstanceHolderClass();
        VelmoraRuntime::RegisterSchedulerClass();
        ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
        // Again, now that the bundle classes exist (optional core classes this program lacks log).
        ::testing::internal::CaptureStdout();
        BuildCoreScriptingClasses();
        RebuildScriptingClassCaches();
        fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        realbundlesupport::RegisterFolderCalls(&Env());
        return true;
    }();
    (void)started;
}

// ---- prefab bundles written with the content tools ----------------------------------------
using realbundlesupport::LocalPath;
using realbundlesupport::NodeName;
using realbundlesupport::StreamOf;
using realbundlesupport::WriteArchive;
using realbundlesupport::WrittenObjects;

const char* const kScriptsFile = "scripts.assets";
int32_t ResidentStrategyScript()
{
    static int32_t id = [] {
        const int32_t made = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kScriptsFile, 1);
        ManagedScript* script = static_cast<ManagedScript*>(
            Object::Produce(&TypeStorage::ManagedScript, made, kMemBaseObject, kCreateObjectDefault));
        script->Reset();
        script->InitFromClass(VelmoraRuntime::RegisterPoolStrategyClass());
        script->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return made;
    }();
    return id;
}

struct PrefabSpec
{
    std::string path; // container path
    std::string name;
    Vector3f localPosition;
    bool strategy = false; // a PoolStrategy {40, 50, 2} on the root
};

// Each prefab: a root game object with its transform (and a PoolStrategy behaviour when asked)
// and one child with its transform; the container entry preloads all of them.
bool WritePrefabBundle(const std::string& path, const std::string& bundleName, const std::vector<PrefabSpec>& prefabs)
{
    // No scene may take these roots while they are built.
    const TransformSceneHooks saved = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    bool ok = false;
    {
        WrittenObjects objects(StreamOf(bundleName));
        AssetBundle* bundle = objects.Make<AssetBundle>(&TypeStorage::AssetBundle, 1);
        bundle->Reset();
        bundle->SetName(bundleName.c_str());
        bundle->m_AssetBundleName.assign(bundleName.c_str(), kMemString);
        // The behaviours' script is resident (as the player's scripts are) and referenced from
        // the bundle as an external: reading a behaviour needs its script's class at once.
        const int32_t scriptID = ResidentStrategyScript();

        SerializedFileWriter writer;
        writer.SetStreamPathName(StreamOf(bundleName).c_str());
        const int16_t scriptType = writer.AddScriptType(1, 1);
        std::vector<std::pair<long long, Object*>> written;
        std::vector<int16_t> types;
        long long next = 10;
        for (const PrefabSpec& spec : prefabs)
        {
            const long long first = next;
            GameObject* root = objects.Make<GameObject>(&TypeStorage::GameObject, next++);
            root->Reset();
            root->SetName(spec.name.c_str());
            root->SetSelfActive(true);
            Transform* rootT = objects.Make<Transform>(&TypeStorage::Transform, next++);
            rootT->Reset();
            root->AddComponentInternal(rootT);
            rootT->SetLocalPosition(spec.localPosition);
            rootT->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
            GameObject* child = objects.Make<GameObject>(&TypeStorage::GameObject, next++);
            child->Reset();
            child->SetName((spec.name + " Child").c_str());
            child->SetSelfActive(true);
            Transform* childT = objects.Make<Transform>(&TypeStorage::Transform, next++);
            childT->Reset();
            child->AddComponentInternal(childT);
            childT->SetParent(rootT, LocalValuesStay);
            written.push_back({first, root});
            written.push_back({first + 1, rootT});
            written.push_back({first + 2, child});
            written.push_back({first + 3, childT});
            types.insert(types.end(), {-1, -1, -1, -1});
            if (spec.strategy)
            {
                ManagedBehaviour* b = objects.Make<ManagedBehaviour>(&TypeStorage::ManagedBehaviour, next++);
                root->AddComponentInternal(b);
                b->SetScript(scriptID, nullptr);
                if (!b->HasInstance())
                    return false;
                auto* s = static_cast<VelmoraRuntime::PoolStrategy*>(static_cast<managed::Object*>(b->GetInstance()));
                s->PrefabReleaseTime = 40.0f;
                s->InstanceReleaseTime = 50.0f;
                s->InstanceMaxCount = 2;
                written.push_back({first + 4, b});
                types.push_back(scriptType);
            }
            AssetInfo info;
            info.preloadIndex = int32_t(bundle->m_PreloadTable.size());
            info.preloadSize = int32_t(next - first);
            info.asset.SetInstanceID(root->GetInstanceID());
            for (long long local = first; local < next; ++local)
                bundle->m_PreloadTable.push_back(PPtr<Object>(objects.IdOf(local)));
            bundle->m_Container.insert(AssetBundle::AssetMap::value_type(core::string(spec.path.c_str()), info));
        }
        writer.AddObject(1, *bundle);
        for (size_t i = 0; i < written.size(); ++i)
        {
            if (types[i] >= 0)
                writer.AddObject(written[i].first, *written[i].second, types[i]);
            else
                writer.AddObject(written[i].first, *written[i].second);
        }
        ok = WriteArchive(path, NodeName(bundleName), writer);
    }
    SetTransformSceneHooks(&saved);
    return ok;
}

// The manifest bundle listing `names` (no dependencies; each hash is the hash of the name).
bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<std::string>& names)
{
    std::vector<realbundlesupport::ManifestEntry> entries;
    for (const std::string& name : names)
        entries.push_back({name, {}});
    return realbundlesupport::WriteManifestBundle(path, bundleName, entries);
}

// ---- reading the engine's side of an instance ---------------------------------------------
::GameObject* NativeOf(QuarnEngine::Object* o)
{
    Object* native = o != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(o)) : nullptr;
    return native != nullptr && native->IsDerivedFrom(&TypeStorage::GameObject) ? static_cast<::GameObject*>(native)
                                                                                : nullptr;
}
Transform* TransformOf(QuarnEngine::Object* o)
{
    ::GameObject* go = NativeOf(o);
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// The program's folder goes when the tests end.
class FolderCleanup : public ::testing::Environment
{
public:
    void TearDown() override
    {
        realbundlesupport::RemoveFolders(Env());
    }
};
::testing::Environment* const gFolderCleanup = ::testing::AddGlobalTestEnvironment(new FolderCleanup);

class PoolBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngine();
        world = std::make_unique<behaviourtest::World>();
        Env().routines.clear();
        VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
        VelmoraRuntime::BundleRequest::WritesThisFrame = 0;
        VelmoraRuntime::CacheSupport::SetCalls(&kCalls);
        // The shared prefab pool's frame listener stays registered from test to test.
        VelmoraRuntime::AssetReferenceTracker::Reset();
        prefabs = PrefabPool::Instance();
        prefabs->Clear();
        manager = managed::New<PoolManager>();
        ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    }
    void TearDown() override
    {
        if (manager)
            manager->Clear();
        manager = nullptr;
        prefabs->Clear();
        Env().routines.clear();
        VelmoraRuntime::CacheSupport::SetCalls(nullptr);
        GetPreloadManager().WaitForAll();
        world.reset();
        ScriptingGarbageCollect();
    }
    // One frame: the engine's loading step, the asset manager, the coroutines, the framework's
    // drain (the pools' frame listeners, the tracker's release step), then the player loop.
    void Frame(float seconds = 0.02f)
    {
        Env().time += seconds;
        GetPreloadManager().RunMainThreadStep();
        AssetManager::Update();
        StepRoutines();
        VelmoraRuntime::Scheduler::Drain();
        world->Frame(seconds);
    }
    template <typename Done>
    bool FramesUntil(Done done, int limit = 2000)
    {
        for (int i = 0; i < limit && !done(); ++i)
        {
            Frame();
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    void WritePackageList(const std::string& text) { ASSERT_TRUE(realbundlesupport::WritePackageList(Env(), text)); }
    // The shipped manifest names the prefab bundle (a hero with a PoolStrategy and a plain prop) and
    // "broken" (a file that is no archive).
    // Once for the program (objects loaded from a bundle outlive its unloading, so a second
    // manifest under the same name would read as the first): it lists a prefab bundle per test.
    void LoadManifestAndWriteBundles()
    {
        if (!AssetManager::HasManifest())
        {
            AssetManager::Shutdown();
            VelmoraRuntime::BundleTable::SetManifestCalls(nullptr);
            ASSERT_TRUE(realbundlesupport::MakeFolders(Env(), "poolbundles"));
            std::vector<std::string> names = {"broken"};
            for (int i = 1; i <= kMaxTests; ++i)
                names.push_back("prefabs" + std::to_string(i));
            const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
            ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder, names));
            WritePackageList(folder + "/" + folder + "\n");
            managed::Ref<VelmoraRuntime::ManifestRequest> manifest = AssetManager::LoadManifest(folder);
            ASSERT_TRUE(manifest);
            ASSERT_TRUE(FramesUntil([&] { return !manifest->KeepWaiting(); }));
            ASSERT_EQ("", manifest->Error);
            AssetManager::SetLocalOnly(true);
        }
        ASSERT_LE(Env().bundles, kMaxTests);
        ASSERT_TRUE(WritePrefabBundle(LocalPath(bundle), bundle,
                                      {{"assets/prefabs/hero.template", "Hero", Vector3f(1.0f, 2.0f, 3.0f), true},
                                       {"assets/prefabs/prop.template", "Prop", Vector3f(4.0f, 5.0f, 6.0f), false}}));
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(LocalPath("broken")).parent_path(), ec);
        FILE* file = fopen(LocalPath("broken").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("this is not an archive", file);
        fclose(file);
    }
    int32_t BundleRefs(const std::string& name)
    {
        auto* entry = AssetManager::Table()->Find(name);
        return entry != nullptr ? entry->RefCount : 0;
    }

    std::unique_ptr<behaviourtest::World> world;
    // A new name per test: objects loaded from an earlier test's bundle outlive its unloading.
    std::string bundle = "prefabs" + std::to_string(++Env().bundles);
    PrefabPool* prefabs = nullptr;
    managed::Ref<PoolManager> manager;
};

TEST_F(PoolBundleTest, PrefabPoolLoadsAPrefabWithItsStrategyAndGivesTheBundleBack)
{
    ASSERT_TRUE(AssetManager::IsBundleLocal(bundle));
    // Two loads before the first finishes share one entry; the name is suffixed and lowered.
    std::vector<QuarnEngine::Object*> got;
    auto keep = [&](QuarnEngine::Object* o) { got.push_back(o); };
    prefabs->LoadAsync(AssetID(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8("Assets/Prefabs/Hero").Get()),
                       keep);
    prefabs->LoadAsync(AssetID(managed::String::NewUTF8(bundle.c_str()).Get(),
                               managed::String::NewUTF8("assets/prefabs/HERO.template").Get()),
                       keep);
    EXPECT_EQ(2, prefabs->PendingCount()) << "a local bundle: throttled";
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 2; }));
    ASSERT_NE(nullptr, got[0]);
    EXPECT_EQ(got[0], got[1]);
    ::GameObject* prefab = NativeOf(got[0]);
    ASSERT_NE(nullptr, prefab);
    EXPECT_STREQ("Hero", prefab->GetName());
    EXPECT_EQ(1u, TransformOf(got[0])->GetChildren().size());
    VelmoraRuntime::CacheEntry* entry = prefabs->FindEntry(got[0]);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ("assets/prefabs/hero.template", Utf8(entry->Id.AssetName.Get()));
    EXPECT_EQ(2, entry->RefCount);
    // The script component came through the bundle with its fields.
    ASSERT_TRUE(entry->Strategy);
    auto* strategy = static_cast<VelmoraRuntime::PoolStrategy*>(entry->Strategy.Get());
    EXPECT_EQ(40.0f, strategy->PrefabReleaseTime);
    EXPECT_EQ(50.0f, strategy->InstanceReleaseTime);
    EXPECT_EQ(2, strategy->InstanceMaxCount);
    EXPECT_EQ(50.0f, entry->CurrentDelay) << "the strategy's instance time after a load";
    EXPECT_EQ(1, BundleRefs(bundle));

    // An instance holds one more reference while it lives; destroyed, the tracker gives it back
    // in the first drain after its holder died.
    managed::Ref<QuarnEngine::Object> copy = prefabs->Instantiate(got[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(3, entry->RefCount);
    // Its holder component (found among its script components, the copied PoolStrategy being
    // the first) keeps the holder, so a collection and a drain leave the count as it is.
    managed::Ref<QuarnEngine::Object> handle = PrefabPool::FindComponent(copy.Get(), VelmoraRuntime::RegisterInstanceHandleClass());
    auto* instanceHandle = dynamic_cast<VelmoraRuntime::InstanceHandle*>(handle.Get());
    ASSERT_NE(nullptr, instanceHandle);
    ASSERT_TRUE(instanceHandle->Tracker);
    EXPECT_EQ(got[0], instanceHandle->Tracker->m_Asset.Get());
    handle = nullptr;
    ScriptingGarbageCollect();
    Frame();
    EXPECT_EQ(3, entry->RefCount) << "the instance's holder lives with it";
    EXPECT_NE(nullptr, NativeOf(copy.Get())->QueryComponentByType(&TypeStorage::ManagedBehaviour));
    static managed::InternalCall<void (*)(managed::Object*, bool)> destroyNow("QuarnEngine.Object::DestroyImmediate");
    destroyNow(copy.Get(), false);
    copy = nullptr;
    ScriptingGarbageCollect();
    Frame();
    EXPECT_EQ(2, entry->RefCount);

    // Released to zero: kept for the strategy's 50 s, then the sweep gives the bundle back and
    // the asset manager unloads it a second later.
    prefabs->Release(got[0], false);
    prefabs->Release(got[0], false);
    EXPECT_EQ(0, entry->RefCount);
    Frame(40.0f);
    EXPECT_NE(nullptr, prefabs->FindEntry(got[0]));
    got.clear();
    Frame(11.0f);
    EXPECT_EQ(0, prefabs->EntryCount());
    EXPECT_EQ(0, BundleRefs(bundle));
    Frame(1.5f);
    Frame(0.1f);
    EXPECT_EQ(nullptr, AssetManager::Table()->Find(bundle));
    EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName(bundle.c_str()));
}

// A prefab the pool holds is reached through the pool's managed references only, which an
// unused-asset sweep (a scene load's, the game's restart) does not follow: while cached it
// survives sweeps, and the same live prefab is handed out after one; once the pool gave it back
// the flag that kept it is off again.
TEST_F(PoolBundleTest, APooledPrefabSurvivesUnusedAssetSweepsUntilThePoolGivesItBack)
{
    const AssetID id(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8("Assets/Prefabs/Hero").Get());
    std::vector<QuarnEngine::Object*> got;
    auto keep = [&](QuarnEngine::Object* o) { got.push_back(o); };
    prefabs->LoadAsync(id, keep);
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 1; }));
    ASSERT_NE(nullptr, got[0]);
    ::GameObject* prefab = NativeOf(got[0]);
    ASSERT_NE(nullptr, prefab);
    const int32_t prefabID = prefab->GetInstanceID();
    EXPECT_NE(0u, prefab->GetHideFlags() & 32u);

    // Held (one reference) and released (waiting for its release time): kept both ways.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "held" : "released, not yet given back");
        if (round == 1)
            prefabs->Release(got[0], false);
        CollectUnusedAssets(true);
        EXPECT_NE(nullptr, FindObjectInInstanceIDMap(prefabID)) << "the sweep freed the pooled prefab";
        EXPECT_TRUE(QuarnEngine::ObjectIdentity::IsAlive(got[0]));
    }
    std::vector<QuarnEngine::Object*> again;
    prefabs->LoadAsync(id, [&](QuarnEngine::Object* o) { again.push_back(o); });
    ASSERT_TRUE(FramesUntil([&] { return again.size() == 1; }));
    EXPECT_EQ(got[0], again[0]) << "the cached prefab again";
    EXPECT_TRUE(QuarnEngine::ObjectIdentity::IsAlive(again[0]));
    prefabs->Release(again[0], false);

    // Past its release time the sweep gives the bundle back: the prefab is no longer kept.
    Frame(60.0f);
    Frame(0.1f);
    EXPECT_EQ(0, prefabs->EntryCount());
    if (::Object* left = FindObjectInInstanceIDMap(prefabID))
    {
        EXPECT_EQ(0u, left->GetHideFlags() & 32u);
    }
}

TEST_F(PoolBundleTest, PoolManagerSpawnsAndReusesInstancesOfABundlePrefab)
{
    // SpawnAsync by bundle and asset name, twice before the load ends: one pool, one prefab load.
    std::vector<managed::Ref<QuarnEngine::Object>> got;
    auto keep = [&](QuarnEngine::Object* o) { got.push_back(managed::Ref<QuarnEngine::Object>(o)); };
    manager->SpawnAsyncByName(bundle, "Assets/Prefabs/Hero", keep);
    manager->SpawnAsyncByName(bundle, "Assets/Prefabs/Hero", keep);
    AssetID heroId(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8("Assets/Prefabs/Hero").Get());
    GameObjectPool* pool = manager->FindPool(heroId);
    ASSERT_NE(nullptr, pool);
    EXPECT_TRUE(pool->Pending.load());
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 2; }));
    ASSERT_TRUE(got[0] && got[1]);
    EXPECT_NE(got[0].Get(), got[1].Get());
    EXPECT_EQ(2, pool->SpawnedCount);
    EXPECT_EQ(2, pool->EffectiveMaxCount) << "the bundle prefab's strategy";
    EXPECT_EQ(50.0f, pool->EffectiveReleaseTime);
    QuarnEngine::Object* prefab = pool->Prefab.Get();
    ASSERT_NE(nullptr, prefab);
    // The pool's load reference plus one per instance.
    EXPECT_EQ(3, prefabs->FindEntry(prefab)->RefCount);
    for (auto& o : got)
    {
        EXPECT_TRUE(NativeOf(o.Get())->IsActive());
        EXPECT_EQ(nullptr, TransformOf(o.Get())->GetParent());
        EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), TransformOf(o.Get())->GetLocalPosition());
    }

    // Release: inactive under the manager's root; reused through the asset pool it takes the
    // prefab's local values again.
    QuarnEngine::Object* first = got[0].Get();
    TransformOf(first)->SetLocalPosition(Vector3f(9.0f, 9.0f, 9.0f));
    manager->Release(first, false);
    EXPECT_FALSE(NativeOf(first)->IsActive());
    EXPECT_EQ(TransformOf(manager->Root()), TransformOf(first)->GetParent());
    EXPECT_EQ(1, pool->FreeCount());
    EXPECT_EQ(1, pool->SpawnedCount);
    managed::Ref<VelmoraRuntime::PoolHandle> handle = manager->LoadAsync(heroId);
    EXPECT_FALSE(handle->KeepWaiting()) << "the prefab is loaded";
    managed::Ref<QuarnEngine::Object> reused = handle->GetInstance();
    EXPECT_EQ(first, reused.Get());
    EXPECT_TRUE(NativeOf(first)->IsActive());
    EXPECT_EQ(nullptr, TransformOf(first)->GetParent());
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), TransformOf(first)->GetLocalPosition());
    EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), TransformOf(first)->GetLocalScale());
    EXPECT_EQ(3, prefabs->FindEntry(prefab)->RefCount) << "reuse takes no new reference";

    // Spawn by prefab object under a parent (a prefab pool of its own): a new copy keeps its
    // local values under the parent; reused, it gets them again.
    ::GameObject* parentGO = world->MakeGameObject("parent", true);
    parentGO->Activate();
    parentGO->QueryTransform()->SetLocalPosition(Vector3f(100.0f, 0.0f, 0.0f));
    managed::Ref<QuarnEngine::Object> parent(static_cast<QuarnEngine::Object*>(bindingstest::WrapperOf(parentGO)));
    managed::Ref<QuarnEngine::Object> byPrefab = manager->Spawn(prefab, parent.Get());
    ASSERT_TRUE(byPrefab);
    EXPECT_EQ(TransformOf(parent.Get()), TransformOf(byPrefab.Get())->GetParent());
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), TransformOf(byPrefab.Get())->GetLocalPosition());
    EXPECT_EQ(Vector3f(101.0f, 2.0f, 3.0f), TransformOf(byPrefab.Get())->GetPosition());
    QuarnEngine::Object* byPrefabRaw = byPrefab.Get();
    manager->Release(byPrefabRaw, false);
    managed::Ref<QuarnEngine::Object> byPrefabAgain = manager->Spawn(prefab, parent.Get());
    EXPECT_EQ(byPrefabRaw, byPrefabAgain.Get());
    EXPECT_TRUE(NativeOf(byPrefabRaw)->IsActive());
    EXPECT_EQ(Vector3f(101.0f, 2.0f, 3.0f), TransformOf(byPrefabRaw)->GetPosition());
    manager->Release(byPrefabRaw, false);
    byPrefab = byPrefabAgain = nullptr;

    // The strategy keeps two free instances: the third release destroys its instance.
    managed::Ref<QuarnEngine::Object> third = handle->GetInstance();
    managed::Ref<VelmoraRuntime::PoolHandle> more = manager->LoadAsync(heroId);
    managed::Ref<QuarnEngine::Object> fourth = more->GetInstance();
    ASSERT_TRUE(fourth);
    for (QuarnEngine::Object* o : {first, got[1].Get(), fourth.Get()})
        manager->Release(o, false);
    EXPECT_EQ(2, pool->FreeCount());
    EXPECT_EQ(0, pool->SpawnedCount);
    got.clear();
    reused = third = fourth = nullptr;
    handle = more = nullptr;

    // Free instances expire after the strategy's 50 s of real time; the pools with nothing
    // left are dropped and give their prefab back; the prefab pool gives the bundle back after
    // the prefab's delay (the strategy's 50 s) and the asset manager unloads it.
    Frame(20.0f);
    EXPECT_EQ(pool, manager->FindPool(heroId));
    Frame(31.0f);
    EXPECT_EQ(nullptr, manager->FindPool(heroId));
    EXPECT_EQ(nullptr, manager->FindPool(prefab));
    Frame(0.1f);
    ScriptingGarbageCollect();
    Frame(0.1f);
    ASSERT_NE(nullptr, prefabs->FindEntry(prefab));
    EXPECT_EQ(0, prefabs->FindEntry(prefab)->RefCount) << "the destroyed instances' references came back";
    EXPECT_EQ(1, BundleRefs(bundle));
    Frame(51.0f);
    Frame(1.1f);
    EXPECT_EQ(0, prefabs->EntryCount());
    EXPECT_EQ(0, BundleRefs(bundle));
    Frame(1.5f);
    Frame(0.1f);
    EXPECT_EQ(nullptr, AssetManager::Table()->Find(bundle));
}

TEST_F(PoolBundleTest, APrefabBundleThatFailsToLoadFailsItsEntryAndEveryWaitingRequest)
{
    // Waiting on the prefab pool (two callbacks and a request) and on the pool manager (two
    // spawns and a handle), all on the same broken bundle.
    std::vector<QuarnEngine::Object*> loaded, spawned;
    AssetID thing(managed::String::NewUTF8("broken").Get(), managed::String::NewUTF8("Thing").Get());
    prefabs->LoadAsync(thing, [&](QuarnEngine::Object* o) { loaded.push_back(o); });
    prefabs->LoadAsync(thing, [&](QuarnEngine::Object* o) { loaded.push_back(o); }, true);
    manager->SpawnAsync(thing, [&](QuarnEngine::Object* o) { spawned.push_back(o); });
    managed::Ref<GameObjectPool> pool(manager->FindPool(thing));
    ASSERT_TRUE(pool);
    manager->SpawnAsyncByName("broken", "Thing", [&](QuarnEngine::Object* o) { spawned.push_back(o); });
    managed::Ref<VelmoraRuntime::PoolHandle> handle = manager->LoadAsync(thing);
    EXPECT_EQ(1, manager->PoolCount());
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 2 && spawned.size() == 2 && !handle->KeepWaiting(); }));
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{nullptr, nullptr}), loaded);
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{nullptr, nullptr}), spawned);
    AssetID lowered(managed::String::NewUTF8("broken").Get(), managed::String::NewUTF8("thing.template").Get());
    VelmoraRuntime::CacheEntry* entry = prefabs->FindEntry(lowered);
    ASSERT_NE(nullptr, entry);
    EXPECT_NE(std::string::npos, entry->Error.find("broken")) << entry->Error;
    EXPECT_FALSE(entry->Asset);
    // A later load of the failed entry ends at once with the same error.
    managed::Ref<VelmoraRuntime::WaitForRequest> request = prefabs->Load(lowered, false);
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_EQ(entry->Error, request->GetError());
    EXPECT_NE(std::string::npos, pool->Error.find("broken:Thing")) << pool->Error;
    EXPECT_EQ(pool->Error, handle->GetError());
    EXPECT_EQ(nullptr, handle->GetInstance().Get());
    EXPECT_FALSE(pool->Pending.load());
    // The manager's sweep (every frame) dropped the failed pool, so a later request tries again;
    // the prefab pool's (once a second) drops the failed entry.
    EXPECT_EQ(nullptr, manager->FindPool(thing));
    Frame(1.1f);
    EXPECT_EQ(nullptr, prefabs->FindEntry(lowered));
    EXPECT_EQ(0, BundleRefs("broken"));
}
} // namespace poolbundletests
