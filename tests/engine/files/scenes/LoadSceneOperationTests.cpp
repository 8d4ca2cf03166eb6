#include <pthread.h>
#include <cstdio>
#include <set>
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/PreloadData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/BuildSettings.h"
#include "tests/support/SmallStack.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace loadscenetest
{
GameObject* FindRoot(Scene* scene, const char* name)
{
    for (Transform* t : scene->GetRoots())
        if (t->GetGameObjectPtr() != nullptr && std::string(t->GetGameObjectPtr()->GetName()) == name)
            return t->GetGameObjectPtr();
    return nullptr;
}

const std::vector<std::string>& StandardBuildScenes()
{
    static const std::vector<std::string> scenes = {"Assets/Scenes/First.quarn", "Assets/Scenes/Second.quarn",
                                                    "Assets/Missing.quarn", "Assets/Corrupt.quarn"};
    return scenes;
}

// The build list for a table of levels: the first two scenes, then from build index `first` on
// (the gap filled with unused scenes) one scene a row, `prefix` and the row's number; the
// standard list is put back when it ends.
class RowScenesScope
{
public:
    RowScenesScope(const char* prefix, size_t rows, size_t first)
    {
        std::vector<std::string> scenes(StandardBuildScenes().begin(), StandardBuildScenes().begin() + 2);
        while (scenes.size() < first)
            scenes.push_back("Assets/Unused/Unused" + std::to_string(scenes.size()) + ".quarn");
        for (size_t r = 0; r < rows; ++r)
            scenes.push_back(prefix + std::to_string(r) + ".quarn");
        scenetest::SetBuildScenes(scenes);
    }
    ~RowScenesScope() { scenetest::SetBuildScenes(StandardBuildScenes()); }
    RowScenesScope(const RowScenesScope&) = delete;
    RowScenesScope& operator=(const RowScenesScope&) = delete;
};

class LoadSceneTest : public SceneTest
{
protected:
    static void SetUpTestSuite()
    {
        scenetest::WriteLevel("level0", "first", 0);
        scenetest::WriteSharedAssets("sharedassets0.assets", true);
        scenetest::WriteLevel("level1", "second", 2);
        scenetest::WriteSharedAssets("sharedassets1.assets", false);
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        scenetest::SetBuildScenes(StandardBuildScenes());
    }
    // Loads scene 0 as the player's first scene.
    Scene* LoadFirst()
    {
        M().CreateAndActivateEmptyScene();
        LoadSceneOperation* op = M().LoadSceneAsync("", 0, kSceneLoadFirstScene, false);
        EXPECT_NE(op, nullptr);
        if (op == nullptr)
            return nullptr;
        GetPreloadManager().WaitForAll();
        EXPECT_TRUE(op->IsDone());
        Scene* scene = op->GetScene();
        op->Release();
        return scene;
    }
};

TEST_F(LoadSceneTest, FirstSceneLoadsWithItsPreloadListAndDefaults)
{
    const int buildSettingsBefore = scenetest::CountObjectsOf<BuildSettings>();
    Scene* scene = LoadFirst();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetLoadingState(), Scene::kLoaded);
    EXPECT_EQ(scene->GetName(), "First");
    EXPECT_EQ(scene->GetSharedAssetsName(), "sharedassets0.assets");
    EXPECT_EQ(M().GetActiveScene(), scene);
    EXPECT_EQ(M().GetLoadingScenes().size(), 0u);
    ASSERT_EQ(scene->GetRootCount(), 1u);
    GameObject* root = FindRoot(scene, "first");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsActive());
    EXPECT_EQ(root->QueryTransform()->GetChildren().size(), 1u);
    // The level's mesh and the preloaded mesh are in memory; project-wide managers are not read.
    EXPECT_EQ(scenetest::CountObjectsNamed("first mesh"), 1);
    EXPECT_EQ(scenetest::CountObjectsNamed("preloaded mesh"), 1);
    EXPECT_EQ(scenetest::CountObjectsOf<BuildSettings>(), buildSettingsBefore);
    // The level has no RenderSettings: a default one named after its class is current.
    Object* render = Scene::GetManager(*scene, kRenderSettingsSlot);
    ASSERT_NE(render, nullptr);
    EXPECT_STREQ(render->GetName(), "RenderSettings");
    EXPECT_EQ(GetGameManager(kRenderSettingsSlot), render);
    // No "OnLevelWasLoaded" for the first scene; the empty start scene was replaced.
    EXPECT_TRUE(scenetest::LevelMessages().empty());
    EXPECT_EQ(scenetest::CountLogged("UnloadTime: "), 1);
    EXPECT_EQ(M().GetSceneCount(), 1u);
}

TEST_F(LoadSceneTest, SingleLoadKeepsDontDestroyOnLoadAndReplacesTheRest)
{
    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    const int32_t oldRoot = FindRoot(first, "first")->GetInstanceID();
    GameObject* keeper = MakeGO("keeper");
    GameObject* keeperChild = MakeGO("keeper child", keeper);
    ASSERT_TRUE(M().DontDestroyOnLoad(keeper));
    // An object that already carries the keep flag keeps it.
    constexpr uint32_t kKeep = 4;
    keeperChild->Object::SetHideFlags(kKeep);
    scenetest::ClearLog();

    Scene* second = M().LoadSceneSync("second", -1, kSceneLoadSingle);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBuildIndex(), 1);
    EXPECT_FALSE(Alive(oldRoot));
    EXPECT_TRUE(Alive(keeper->GetInstanceID()));
    EXPECT_TRUE(Alive(keeperChild->GetInstanceID()));
    EXPECT_EQ(keeper->GetHideFlags() & kKeep, 0u);
    EXPECT_EQ(keeper->QueryTransform()->GetHideFlags() & kKeep, 0u);
    EXPECT_EQ(keeperChild->GetHideFlags() & kKeep, kKeep);
    EXPECT_EQ(M().GetSceneCount(), 1u);
    EXPECT_EQ(M().GetActiveScene(), second);
    EXPECT_NE(FindRoot(second, "second"), nullptr);
    // "OnLevelWasLoaded" with the build index reaches the new scene's probe.
    ASSERT_EQ(scenetest::LevelMessages().size(), 1u);
    EXPECT_EQ(scenetest::LevelMessages()[0], std::make_pair(1, std::string("second")));
    EXPECT_EQ(scenetest::CountLogged("UnloadTime: "), 1);
    // Two RenderSettings in the level: the first is taken, the second reported.
    EXPECT_EQ(scenetest::CountLogged("Multiple managers are loaded of type: RenderSettings"), 1);
    // The single load queued one unused-asset collection behind it.
    EXPECT_EQ(scenetest::CountLogged("Unused Serialized files"), 1);
    keeperChild->Object::SetHideFlags(0);
}

TEST_F(LoadSceneTest, AdditiveLoadHeldAtNinetyPercentUntilActivationIsAllowed)
{
    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    scenetest::ClearLog();
    LoadSceneOperation* op = M().LoadSceneAsync("Assets/Scenes/Second.quarn", -1, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    op->SetAllowSceneActivation(false);
    float last = 0.0f;
    ASSERT_TRUE(StepUntil([&] {
        EXPECT_GE(op->GetProgress(), last);
        last = op->GetProgress();
        return op->GetState() == 1;
    }));
    for (int i = 0; i < 20; ++i)
        StepPreload();
    EXPECT_FLOAT_EQ(op->GetProgress(), 0.9f);
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(op->GetScene()->GetLoadingState(), Scene::kLoading);
    op->SetAllowSceneActivation(true);
    StepPreload();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_EQ(M().GetSceneCount(), 2u);
    EXPECT_EQ(M().GetActiveScene(), first); // an additive load does not take over
    EXPECT_NE(FindRoot(first, "first"), nullptr);
    EXPECT_NE(FindRoot(op->GetScene(), "second"), nullptr);
    EXPECT_EQ(scenetest::CountLogged("UnloadTime: "), 0);
    EXPECT_TRUE(scenetest::LevelMessages().empty());
    GetPreloadManager().WaitForAll();
    EXPECT_EQ(scenetest::CountLogged("Unused Serialized files"), 0);

    // The unload operation removes it again.
    Scene* second = op->GetScene();
    op->Release();
    UnloadSceneOperation* unload = CreateUnloadSceneOperation(second);
    ASSERT_NE(unload, nullptr);
    GetPreloadManager().WaitForAll();
    EXPECT_TRUE(unload->IsDone());
    EXPECT_EQ(unload->GetProgress(), 1.0f);
    unload->Release();
    EXPECT_EQ(M().GetSceneCount(), 1u);
    EXPECT_EQ(M().GetSceneAt(0), first);
    // The last loaded scene cannot be unloaded.
    EXPECT_EQ(CreateUnloadSceneOperation(first), nullptr);
}

// An unload queued behind a single load: the single load takes the scene with the rest, announced
// once, its per-scene managers destroyed then (not left to the unused-asset collection), and the
// unload then finds nothing left to do.
TEST_F(LoadSceneTest, AnUnloadQueuedBehindASingleLoadIsCarriedOut)
{
    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    Scene* second = M().LoadSceneSync("second", -1, kSceneLoadAdditive);
    ASSERT_NE(second, nullptr);
    const int32_t manager = second->GetManagerID(kRenderSettingsSlot);
    ASSERT_TRUE(Alive(manager));
    const int32_t secondRoot = FindRoot(second, "second")->GetInstanceID();
    LoadSceneOperation* single = M().LoadSceneAsync("First", -1, kSceneLoadSingle, false);
    ASSERT_NE(single, nullptr);
    UnloadSceneOperation* unload = CreateUnloadSceneOperation(second);
    ASSERT_NE(unload, nullptr);
    static int32_t secondHandle;
    static int announced;
    static bool managerAliveAtLoad;
    secondHandle = second->GetHandle();
    announced = 0;
    managerAliveAtLoad = true;
    static int32_t watched;
    watched = manager;
    auto onUnloaded = [](int32_t handle) { announced += handle == secondHandle ? 1 : 0; };
    auto onLoaded = [] { managerAliveAtLoad = FindObjectInInstanceIDMap(watched) != nullptr; };
    GetSceneEvents().sceneUnloaded.Register(+onUnloaded);
    EngineCallbacks::Get()[kSceneLoadedCallbacks].Register(+onLoaded);
    GetPreloadManager().WaitForAll();
    GetSceneEvents().sceneUnloaded.Unregister(+onUnloaded);
    EngineCallbacks::Get()[kSceneLoadedCallbacks].Unregister(+onLoaded);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(managerAliveAtLoad);
    EXPECT_TRUE(single->IsDone());
    EXPECT_TRUE(unload->IsDone());
    EXPECT_FALSE(Alive(manager));
    EXPECT_FALSE(Alive(secondRoot));
    ASSERT_EQ(M().GetSceneCount(), 1u);
    EXPECT_EQ(M().GetSceneAt(0), single->GetScene());
    EXPECT_EQ(M().GetActiveScene(), single->GetScene());
    single->Release();
    unload->Release();
}

TEST_F(LoadSceneTest, CompletionComesOneStepAfterTheLastIntegration)
{
    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    LoadSceneOperation* op = M().LoadSceneAsync("second", -1, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    GetPreloadManager().IntegrateOne(0, 0); // starts the thread
    for (int i = 0; i < 4000 && op->GetState() != 1; ++i)
        Thread::Sleep(0.0005);
    ASSERT_EQ(op->GetState(), 1);
    // This step integrates everything (a handful of objects) but does not complete.
    GetPreloadManager().IntegrateOne(0, 1000);
    EXPECT_FALSE(op->IsDone());
    GetPreloadManager().IntegrateOne(0, 1000);
    EXPECT_TRUE(op->IsDone());
    op->Release();
}

TEST_F(LoadSceneTest, UnknownScenesAndUnreadableLevels)
{
    EXPECT_EQ(M().LoadSceneAsync("", 7, kSceneLoadSingle, false), nullptr);
    EXPECT_EQ(scenetest::CountLogged("Scene with build index: 7 couldn't be loaded"), 1);
    EXPECT_EQ(M().LoadSceneAsync("Nowhere", -1, kSceneLoadAdditive, false), nullptr);
    EXPECT_EQ(scenetest::CountLogged("Scene 'Nowhere' couldn't be loaded"), 1);
    EXPECT_EQ(M().GetSceneCount(), 0u);

    // Build index 2 has no files: the load still completes with an empty scene.
    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    scenetest::ClearLog();
    LoadSceneOperation* op = M().LoadSceneAsync("", 2, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    GetPreloadManager().WaitForAll();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetScene()->GetLoadingState(), Scene::kLoaded);
    EXPECT_EQ(op->GetScene()->GetRootCount(), 0u);
    op->Release();

    // An unreadable level file is reported; the scene still completes.
    FILE* junk = fopen((scenetest::DataFolder() + "/level3").c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    fputs("xx", junk); // shorter than any header
    fclose(junk);
    op = M().LoadSceneAsync("Corrupt", -1, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    GetPreloadManager().WaitForAll();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(scenetest::CountLogged("Unknown error occurred while loading 'level3'."), 1);
    EXPECT_EQ(op->GetScene()->GetLoadingState(), Scene::kLoaded);
    op->Release();
}
TEST_F(LoadSceneTest, StreamedSceneOfABundleLoadsFromItsLevelFile)
{
    // The bundle's archive names the level file; the level file itself is an explicitly
    // loaded stream of the persistent manager, as the bundle file system provides it.
    const char* level = "archive:/BuildPlayer-Forest/BuildPlayer-Forest";
    scenetest::WriteLevel(level, "bundled", 0, "forest-level");
    PersistentManager& pm = GetPersistentManager();
    ASSERT_TRUE(pm.LoadStream(level, (scenetest::DataFolder() + "/forest-level").c_str()));
    const std::string archivePath = scenetest::DataFolder() + "/scenes.archive";
    ArchiveWriter writer(0, 65536);
    const char data[] = "level";
    writer.AddNode("BuildPlayer-Forest", data, sizeof(data));
    ASSERT_TRUE(writer.WriteFile(archivePath.c_str()));
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    ASSERT_EQ(reader->Open(archivePath.c_str(), 0), 0);
    reader->SetNodePrefix("BuildPlayer-Forest/");
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&TypeStorage::AssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(bundle, nullptr);
    bundle->m_IsStreamedSceneAssetBundle = true;
    AssetInfo info;
    bundle->m_Container.insert(AssetBundle::AssetMap::value_type(core::string("Assets/Levels/Forest.quarn"), info));
    bundle->RebuildLookups();
    bundle->m_ArchiveStorage = reader;
    GetAssetBundleManager().RegisterBundle(*bundle);

    Scene* first = LoadFirst();
    ASSERT_NE(first, nullptr);
    LoadSceneOperation* op = M().LoadSceneAsync("Forest", -1, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    GetPreloadManager().WaitForAll();
    Scene* forest = op->GetScene();
    EXPECT_EQ(forest->GetPath(), "Assets/Levels/Forest.quarn");
    EXPECT_EQ(std::string(forest->GetSharedAssetsName().c_str()), std::string(level) + ".sharedAssets");
    EXPECT_EQ(forest->GetBuildIndex(), -1);
    EXPECT_NE(FindRoot(forest, "bundled"), nullptr);
    EXPECT_TRUE(pm.IsStreamLoadedExplicitly(level)); // a bundle's file stays open
    op->Release();

    GetAssetBundleManager().UnregisterBundle(*bundle);
    bundle->m_ArchiveStorage = nullptr;
    reader->Release();
    DestroyObjectImmediate(bundle, true);
    pm.UnloadStream(level);
}

// The references between a level's objects (a game object's components, each component's game
// object, a Transform's father and children) come out as written whether they point within the
// load's batch of objects, into a later one or an earlier one: chains of nodes over batch edges
// in three file layouts.
TEST_F(LoadSceneTest, ReferencesBetweenALevelsObjectsResolveAcrossItsBatches)
{
    struct Row
    {
        int count;
        scenetest::ChainLayout layout;
    };
    const Row rows[] = {
        {1, scenetest::ChainLayout::kComponentsBeside},     {21, scenetest::ChainLayout::kComponentsBeside},
        {22, scenetest::ChainLayout::kComponentsBeside},    {200, scenetest::ChainLayout::kComponentsBeside},
        {21, scenetest::ChainLayout::kComponentsAfterAll},  {65, scenetest::ChainLayout::kComponentsAfterAll},
        {200, scenetest::ChainLayout::kComponentsAfterAll}, {64, scenetest::ChainLayout::kComponentsBeforeAll},
        {200, scenetest::ChainLayout::kComponentsBeforeAll},
    };
    const std::vector<std::string> before = {"Assets/Scenes/First.quarn", "Assets/Scenes/Second.quarn",
                                             "Assets/Missing.quarn", "Assets/Corrupt.quarn"};
    std::vector<std::string> scenes(before.begin(), before.begin() + 2);
    for (size_t r = 0; r < std::size(rows); ++r)
        scenes.push_back("Assets/Chains/Chain" + std::to_string(r) + ".quarn");
    scenetest::SetBuildScenes(scenes);
    // The build list is the process's: the later tests see the fixture's again.
    struct Restore
    {
        const std::vector<std::string>& scenes;
        ~Restore() { scenetest::SetBuildScenes(scenes); }
    } restore{before};
    ASSERT_NE(LoadFirst(), nullptr);
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r) + ": " + std::to_string(row.count) + " nodes");
        const std::string file = "level" + std::to_string(r + 2);
        scenetest::WriteChainLevel(file.c_str(), row.count, row.layout);
        Scene* scene = M().LoadSceneSync("", int(r + 2), kSceneLoadSingle);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->GetRootCount(), size_t((row.count + 6) / 7));
        // Every node, walked down from the roots in order.
        int seen = 0;
        for (Transform* root : scene->GetRoots())
        {
            // Bounded: wrong references could make a cycle.
            for (Transform* t = root; t != nullptr && seen <= row.count;)
            {
                GameObject* go = t->GetGameObjectPtr();
                ASSERT_NE(go, nullptr);
                const std::string name = go->GetName();
                ASSERT_EQ(name.rfind("node ", 0), 0u) << name;
                const int i = std::stoi(name.substr(5));
                ASSERT_EQ(go->GetComponentCount(), 2) << name;
                EXPECT_EQ(&go->GetComponentAtIndex(0), t) << name;
                const Component& probe = go->GetComponentAtIndex(1);
                EXPECT_EQ(probe.GetTypeRecord(), &TypeStorage::MeshFilter) << name;
                EXPECT_EQ(probe.GetGameObjectPtr(), go) << name;
                EXPECT_EQ(t->GetLocalPosition(), Vector3f(float(i), 0.5f, -float(i))) << name;
                if (i % 7 == 0)
                    EXPECT_EQ(t->GetParent(), nullptr) << name;
                else
                {
                    ASSERT_NE(t->GetParent(), nullptr) << name;
                    EXPECT_EQ(std::string(t->GetParent()->GetGameObjectPtr()->GetName()), "node " + std::to_string(i - 1));
                }
                ++seen;
                const bool last = i + 1 == row.count || (i + 1) % 7 == 0;
                ASSERT_EQ(t->GetChildren().size(), last ? 0u : 1u) << name;
                t = last ? nullptr : t->GetChildren()[0];
            }
        }
        EXPECT_EQ(seen, row.count);
    }
}

// A level whose Transform links disagree (a Transform its own father, fathers round a loop within
// a batch and over a batch's edge, children round a loop, a child listed twice, by another father
// or not at all, a child or father that is a probe) loads without hanging, and what it leaves is
// a hierarchy that can be walked: every father chain ends, every child is a Transform whose
// father is the one listing it, and every Transform sits in its whole tree's hierarchy.
namespace wronglinks
{
using scenetest::ChainLinks;
void OwnFather(ChainLinks& l)
{
    l.transforms[1]->m_Father = l.transforms[1];
}
void LoopOfThree(ChainLinks& l)
{
    l.transforms[0]->m_Father = l.transforms[2];
    l.transforms[2]->m_Children.push_back(l.transforms[0]);
}
void LoopOfSeven(ChainLinks& l)
{
    l.transforms[0]->m_Father = l.transforms[6];
    l.transforms[6]->m_Children.push_back(l.transforms[0]);
}
void ChildrenLoop(ChainLinks& l)
{
    l.transforms[2]->m_Children.push_back(l.transforms[0]);
}
void ChildTwice(ChainLinks& l)
{
    l.transforms[0]->m_Children.push_back(l.transforms[1]);
}
void ChildOfAnother(ChainLinks& l)
{
    l.transforms[3]->m_Children.push_back(l.transforms[1]);
}
void ChildUnlisted(ChainLinks& l)
{
    l.transforms[1]->m_Children.clear();
}
void ProbeAsChild(ChainLinks& l)
{
    l.transforms[1]->m_Children.push_back(reinterpret_cast<Transform*>(l.probes[4]));
}
void ProbeAsFather(ChainLinks& l)
{
    l.transforms[2]->m_Father = reinterpret_cast<Transform*>(l.probes[1]);
}
} // namespace wronglinks

TEST_F(LoadSceneTest, ALevelsWrongTransformLinksLeaveAHierarchyThatEnds)
{
    using scenetest::ChainLayout;
    struct Row
    {
        const char* what;
        int count;
        ChainLayout layout;
        void (*edit)(scenetest::ChainLinks&);
    };
    const Row rows[] = {
        {"a Transform its own father", 2, ChainLayout::kComponentsBeside, wronglinks::OwnFather},
        {"fathers round a loop of three", 7, ChainLayout::kComponentsBeside, wronglinks::LoopOfThree},
        {"fathers round a loop over a batch's edge", 60, ChainLayout::kComponentsBeforeAll, wronglinks::LoopOfSeven},
        {"fathers round a loop, game objects first", 30, ChainLayout::kComponentsAfterAll, wronglinks::LoopOfSeven},
        {"children round a loop, the fathers not", 5, ChainLayout::kComponentsBeside, wronglinks::ChildrenLoop},
        {"a child listed twice", 4, ChainLayout::kComponentsBeside, wronglinks::ChildTwice},
        {"a child listed by another father too", 7, ChainLayout::kComponentsBeside, wronglinks::ChildOfAnother},
        {"a child its father does not list", 5, ChainLayout::kComponentsBeside, wronglinks::ChildUnlisted},
        {"a child that is a probe", 6, ChainLayout::kComponentsBeside, wronglinks::ProbeAsChild},
        {"a father that is a probe", 5, ChainLayout::kComponentsBeside, wronglinks::ProbeAsFather},
    };
    RowScenesScope scenes("Assets/Wrong/Wrong", std::size(rows), 2);
    ASSERT_NE(LoadFirst(), nullptr);
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "level" + std::to_string(r + 2);
        scenetest::WriteChainLevel(file.c_str(), row.count, row.layout, row.edit);
        M().LoadSceneSync("", int(r + 2), kSceneLoadSingle);
        ObjectArray all(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Transform>(), all, false);
        const size_t bound = all.size();
        for (Object* o : all)
        {
            Transform* t = static_cast<Transform*>(o);
            size_t steps = 0;
            for (Transform* f = t->GetParent(); f != nullptr && steps <= bound; f = f->GetParent())
                ++steps;
            EXPECT_LE(steps, bound) << "a father chain that loops";
            // In a hierarchy, the whole tree's.
            ASSERT_NE(t->GetHierarchy(), nullptr);
            if (t->GetParent() == nullptr)
            {
                EXPECT_EQ(t->GetHierarchyCount(), uint32_t(t->CountTransformsInTree()));
            }
            for (Transform* child : t->GetChildren())
            {
                ASSERT_NE(child, nullptr);
                EXPECT_EQ(child->GetParent(), t);
            }
            if (GameObject* go = t->GetGameObjectPtr())
            {
                EXPECT_TRUE(go->IsDerivedFrom(TypeOf<GameObject>()));
            }
        }
    }
}
// The same chain level loaded again and again beside itself (single, then additive twice, the
// last through the loading thread): each load makes its own objects, and every reference of a
// copy (father, children, components and their game object) stays within that copy's scene.
TEST_F(LoadSceneTest, ALevelLoadedAgainBesideItselfKeepsEachCopysReferencesInItsOwnScene)
{
    const std::vector<std::string> before = {"Assets/Scenes/First.quarn", "Assets/Scenes/Second.quarn",
                                             "Assets/Missing.quarn", "Assets/Corrupt.quarn"};
    scenetest::SetBuildScenes({before[0], before[1], "Assets/Chains/Again.quarn"});
    struct Restore
    {
        const std::vector<std::string>& scenes;
        ~Restore() { scenetest::SetBuildScenes(scenes); }
    } restore{before};
    const int count = 150;
    scenetest::WriteChainLevel("level2", count, scenetest::ChainLayout::kComponentsAfterAll);
    ASSERT_NE(LoadFirst(), nullptr);
    std::vector<Scene*> copies;
    copies.push_back(M().LoadSceneSync("", 2, kSceneLoadSingle));
    copies.push_back(M().LoadSceneSync("", 2, kSceneLoadAdditive));
    LoadSceneOperation* op = M().LoadSceneAsync("", 2, kSceneLoadAdditive, false);
    ASSERT_NE(op, nullptr);
    GetPreloadManager().WaitForAll();
    copies.push_back(op->GetScene());
    op->Release();
    std::set<const Object*> seen;
    for (size_t c = 0; c < copies.size(); ++c)
    {
        SCOPED_TRACE("copy " + std::to_string(c));
        Scene* scene = copies[c];
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->GetRootCount(), size_t((count + 6) / 7));
        int nodes = 0;
        for (Transform* root : scene->GetRoots())
            for (Transform* t = root; t != nullptr && nodes <= count; ++nodes)
            {
                GameObject* go = t->GetGameObjectPtr();
                ASSERT_NE(go, nullptr);
                EXPECT_TRUE(seen.insert(t).second && seen.insert(go).second) << "shared with another copy";
                ASSERT_EQ(go->GetComponentCount(), 2);
                EXPECT_EQ(&go->GetComponentAtIndex(0), t);
                EXPECT_EQ(go->GetComponentAtIndex(1).GetGameObjectPtr(), go);
                EXPECT_EQ(t->GetRoot(), root);
                EXPECT_EQ(root->GetScene(), static_cast<SceneHandle>(scene));
                ASSERT_LE(t->GetChildren().size(), 1u);
                t = t->GetChildren().empty() ? nullptr : t->GetChildren()[0];
            }
        EXPECT_EQ(nodes, count);
    }
}

// A level whose game objects' component lists and components' game-object links disagree
// (each case below) is repaired as it loads, before anything wakes: every game object lists
// only components that name it, once each, and every component naming a game object is listed
// by it; one error is logged per repair. Unloading it (by loading the next) then destroys only
// live objects.
namespace wrongowners
{
using scenetest::ChainLinks;
using scenetest::SwapTransformBodies;
void SwappedFirstTwo(ChainLinks& l)
{
    SwapTransformBodies(l, 0, 1);
}
void SwappedOverABatchsEdge(ChainLinks& l)
{
    SwapTransformBodies(l, 3, 4);
}
void NameEachOthersGameObject(ChainLinks& l)
{
    l.transforms[0]->SetGameObjectInternal(l.gameObjects[1]);
    l.transforms[1]->SetGameObjectInternal(l.gameObjects[0]);
}
void ListedByTwo(ChainLinks& l)
{
    l.gameObjects[1]->GetComponentContainerInternal().push_back(MakeComponentPair(l.probes[0]));
}
// Game object 0 lists its probe twice, game object 2 its Transform twice.
void ListsItsOwnTwice(ChainLinks& l)
{
    l.gameObjects[0]->GetComponentContainerInternal().push_back(MakeComponentPair(l.probes[0]));
    l.gameObjects[2]->GetComponentContainerInternal().push_back(MakeComponentPair(l.transforms[2]));
}
void NamesOneNotListingIt(ChainLinks& l)
{
    l.gameObjects[1]->GetComponentContainerInternal().resize_uninitialized(1);
}
void ListsAnothersInsteadOfItsOwn(ChainLinks& l)
{
    l.gameObjects[0]->GetComponentContainerInternal()[1] = MakeComponentPair(l.probes[1]);
}
// Node 1's Transform names no game object, and node 1 does not list it: it stays a child of node
// 0's and the father of node 2's.
void TransformOfNoGameObject(ChainLinks& l)
{
    l.transforms[1]->SetGameObjectInternal(nullptr);
    GameObject::Container& list = l.gameObjects[1]->GetComponentContainerInternal();
    list.erase(list.begin());
}
// Node 1 lists node 3's Transform too, which names node 1: node 3's Transform lies under node
// 1's, so node 1 would be met again below itself.
void ASecondTransformBelowTheFirst(ChainLinks& l)
{
    l.gameObjects[1]->GetComponentContainerInternal().push_back(MakeComponentPair(l.transforms[3]));
    l.transforms[3]->SetGameObjectInternal(l.gameObjects[1]);
}
void NamesNone(ChainLinks& l)
{
    l.probes[0]->SetGameObjectInternal(nullptr);
    l.transforms[2]->SetGameObjectInternal(nullptr);
}
// Written as a reference to game object 1, which the reader stores as an entry naming no object.
void ListsANonComponent(ChainLinks& l)
{
    GameObject* other = l.gameObjects[1];
    l.gameObjects[0]->GetComponentContainerInternal().push_back(
        ComponentPair{int32_t(other->GetRuntimeTypeIndex()), reinterpret_cast<Component*>(other)});
}
// Real content: an entry stored as a reference to nothing, kept as it is (the sample's actor
// lists one among its behaviours).
void ListsNothingBetweenItsOwn(ChainLinks& l)
{
    GameObject::Container& list = l.gameObjects[0]->GetComponentContainerInternal();
    list.insert(list.begin() + 1, ComponentPair{-1, nullptr});
}
// Node 1's Transform names game object 0, which does not list it (node 1 lists it): a child of
// game object 0's own Transform naming game object 0.
void TransformNamesTheGameObjectAbove(ChainLinks& l)
{
    l.transforms[1]->SetGameObjectInternal(l.gameObjects[0]);
}
// Node 0's and 1's Transform bodies swapped, node 1's (now the root, naming game object 0) names
// none instead, and game object 1 lists node 0's Transform, which names it, after its own.
void SwappedAndListedAfterOneNamingNone(ChainLinks& l)
{
    SwapTransformBodies(l, 0, 1);
    l.transforms[1]->SetGameObjectInternal(nullptr);
    l.gameObjects[1]->GetComponentContainerInternal().push_back(MakeComponentPair(l.transforms[0]));
}
// Node 2's and 3's Transform bodies swapped, node 2's then naming its own game object again:
// node 4's Transform names node 3's its father but node 2's lists it, and node 1's lists node
// 2's, which names node 3's.
void SwappedAndNamedBack(ChainLinks& l)
{
    SwapTransformBodies(l, 2, 3);
    l.transforms[2]->SetGameObjectInternal(l.gameObjects[2]);
}
// Game object 3 does not list its Transform, the father of node 4's and a child of node 2's.
void MiddleTransformNotListed(ChainLinks& l)
{
    GameObject::Container& list = l.gameObjects[3]->GetComponentContainerInternal();
    list.erase(list.begin());
}
int RepairsLogged()
{
    return scenetest::CountLogged("entry is removed") + scenetest::CountLogged("adopts it") +
           scenetest::CountLogged("it is detached");
}
// Every game object lists only components naming it, once each (and entries naming no object);
// every component naming a game object is listed by it.
void ExpectListsAndLinksAgree()
{
    ObjectArray gameObjects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), gameObjects, false);
    for (Object* o : gameObjects)
    {
        GameObject* go = static_cast<GameObject*>(o);
        for (int i = 0; i < go->GetComponentCount(); ++i)
        {
            Component* c = go->GetComponentPtrAtIndex(i);
            if (c == nullptr)
                continue;
            ASSERT_TRUE(c->IsDerivedFrom(TypeOf<Component>()));
            EXPECT_EQ(c->GetGameObjectPtr(), go) << "a listed component naming another game object";
            EXPECT_EQ(go->GetComponentIndex(c), i) << "a component listed twice";
        }
    }
    ObjectArray components(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Component>(), components, false);
    for (Object* o : components)
    {
        GameObject* go = static_cast<Component*>(o)->GetGameObjectPtr();
        if (go != nullptr)
        {
            EXPECT_NE(go->GetComponentIndex(static_cast<Component*>(o)), -1)
                << "a component its game object does not list";
        }
    }
}
// Entries naming no object in the loaded game objects' lists.
int NullEntries()
{
    ObjectArray gameObjects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), gameObjects, false);
    int n = 0;
    for (Object* o : gameObjects)
        for (int i = 0; i < static_cast<GameObject*>(o)->GetComponentCount(); ++i)
            n += static_cast<GameObject*>(o)->GetComponentPtrAtIndex(i) == nullptr ? 1 : 0;
    return n;
}
// Every Transform's children name it their father and its father lists it, and every Transform
// in a hierarchy block is the block's node at its index, under the node of its father (a block
// that kept a detached Transform, or lost one, disagrees with the links).
void ExpectBlocksMatchLinks()
{
    ObjectArray transforms(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Transform>(), transforms, false);
    for (Object* o : transforms)
    {
        Transform* t = static_cast<Transform*>(o);
        for (Transform* child : t->GetChildren())
            EXPECT_EQ(child->GetParent(), t) << "a child listed by another than its father";
        if (Transform* father = t->GetParent())
        {
            EXPECT_NE(father->FindChild(t), father->GetChildren().data() + father->GetChildren().size())
                << "a Transform its father does not list";
        }
        const TransformHierarchy* h = t->GetHierarchy();
        if (h == nullptr)
        {
            EXPECT_EQ(t->GetGameObjectPtr(), nullptr) << "a game object's Transform with no block";
            continue;
        }
        ASSERT_LT(t->GetNodeIndex(), h->capacity);
        EXPECT_EQ(h->transforms[t->GetNodeIndex()], t) << "a block whose node is another Transform";
        const int32_t parent = h->parentIndices[t->GetNodeIndex()];
        EXPECT_EQ(parent == -1 ? nullptr : h->transforms[parent], t->GetParent())
            << "a block placing a Transform under another than its father";
    }
}
// A chain file read outside a scene (components beside their game object): its game objects
// destroyed, then the file unloaded.
void DestroyChainFile(const std::string& file, int count)
{
    PersistentManager& pm = GetPersistentManager();
    for (int i = 0; i < count; ++i)
        if (Object* go = FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(file.c_str(), 3 * i + 1)))
            DestroyObjectImmediate(go, true);
    pm.UnloadStream(file.c_str());
}
} // namespace wrongowners

TEST_F(LoadSceneTest, ALevelsDisagreeingComponentListsAreRepairedBeforeItWakes)
{
    using scenetest::ChainLayout;
    struct Row
    {
        const char* what;
        int count;
        ChainLayout layout;
        void (*edit)(scenetest::ChainLinks&);
        int repairs;
        int nullEntries = 0;
    };
    const Row rows[] = {
        // Each game object drops its Transform, which names the other, and each is detached.
        {"two Transforms' bodies swapped", 2, ChainLayout::kComponentsBeside, wrongowners::SwappedFirstTwo, 4},
        {"bodies swapped over a batch's edge", 60, ChainLayout::kComponentsBeforeAll,
         wrongowners::SwappedOverABatchsEdge, 4},
        {"bodies swapped, game objects first", 30, ChainLayout::kComponentsAfterAll,
         wrongowners::SwappedOverABatchsEdge, 4},
        {"two Transforms naming each other's game object", 2, ChainLayout::kComponentsBeside,
         wrongowners::NameEachOthersGameObject, 4},
        {"a component listed by two game objects", 5, ChainLayout::kComponentsBeside, wrongowners::ListedByTwo, 1},
        {"game objects listing their own component twice", 5, ChainLayout::kComponentsBeside,
         wrongowners::ListsItsOwnTwice, 2},
        {"a component naming a game object not listing it", 5, ChainLayout::kComponentsBeside,
         wrongowners::NamesOneNotListingIt, 1},
        {"a game object listing another's component for its own", 5, ChainLayout::kComponentsBeside,
         wrongowners::ListsAnothersInsteadOfItsOwn, 2},
        {"components naming no game object", 5, ChainLayout::kComponentsAfterAll, wrongowners::NamesNone, 2},
        {"a Transform of no game object in a hierarchy", 5, ChainLayout::kComponentsBeside,
         wrongowners::TransformOfNoGameObject, 1},
        {"a second Transform below a game object's own", 5, ChainLayout::kComponentsBeforeAll,
         wrongowners::ASecondTransformBelowTheFirst, 2},
        // The reader already stores it as an entry naming no object, which stays.
        {"a game object listed as a component", 5, ChainLayout::kComponentsBeside, wrongowners::ListsANonComponent,
         0, 1},
        // Levels as made: nothing to repair.
        {"an entry naming no object among a game object's own", 5, ChainLayout::kComponentsBeside,
         wrongowners::ListsNothingBetweenItsOwn, 0, 1},
        {"links that agree", 60, ChainLayout::kComponentsBeforeAll, nullptr, 0},
    };
    // Build indices (and so level files) of their own from 20 on: other tests' levels stay apart.
    constexpr int kFirst = 20;
    RowScenesScope scenes("Assets/Owners/Owners", std::size(rows), kFirst);
    ASSERT_NE(LoadFirst(), nullptr);
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "level" + std::to_string(kFirst + int(r));
        scenetest::WriteChainLevel(file.c_str(), row.count, row.layout, row.edit);
        scenetest::ClearLog();
        M().LoadSceneSync("", kFirst + int(r), kSceneLoadSingle);
        EXPECT_EQ(wrongowners::RepairsLogged(), row.repairs);
        scenetest::ClearLog();
        wrongowners::ExpectListsAndLinksAgree();
        EXPECT_EQ(wrongowners::NullEntries(), row.nullEntries);
    }
    // The last level unloaded too.
    scenetest::ClearLog();
    M().LoadSceneSync("", 1, kSceneLoadSingle);
    EXPECT_EQ(wrongowners::RepairsLogged(), 0);
}

// The same links read outside a scene (as an asset bundle's objects are: the persistent manager
// integrating what it read) are repaired too, and destroying the game objects then frees only
// live ones.
TEST_F(LoadSceneTest, DisagreeingComponentListsReadOutsideAScene)
{
    using scenetest::ChainLayout;
    struct Row
    {
        const char* what;
        int count;
        void (*edit)(scenetest::ChainLinks&);
        int repairs;
        int nullEntries = 0;
    };
    const Row rows[] = {
        {"two Transforms' bodies swapped", 2, wrongowners::SwappedFirstTwo, 4},
        {"a component listed by two game objects", 5, wrongowners::ListedByTwo, 1},
        {"game objects listing their own component twice", 5, wrongowners::ListsItsOwnTwice, 2},
        {"a component naming a game object not listing it", 5, wrongowners::NamesOneNotListingIt, 1},
        {"components naming no game object", 5, wrongowners::NamesNone, 2},
        {"a Transform of no game object in a hierarchy", 5, wrongowners::TransformOfNoGameObject, 1},
        {"a second Transform below a game object's own", 5, wrongowners::ASecondTransformBelowTheFirst, 2},
        {"a game object listed as a component", 5, wrongowners::ListsANonComponent, 0, 1},
        {"an entry naming no object among a game object's own", 5, wrongowners::ListsNothingBetweenItsOwn, 0, 1},
        {"links that agree", 5, nullptr, 0},
    };
    PersistentManager& pm = GetPersistentManager();
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "owners" + std::to_string(r) + ".assets";
        scenetest::WriteChainLevel(file.c_str(), row.count, ChainLayout::kComponentsBeside, row.edit);
        scenetest::ClearLog();
        ASSERT_EQ(pm.LoadFileAndIntegrate(file.c_str()), 0);
        EXPECT_EQ(wrongowners::RepairsLogged(), row.repairs);
        wrongowners::ExpectListsAndLinksAgree();
        EXPECT_EQ(wrongowners::NullEntries(), row.nullEntries);
        wrongowners::DestroyChainFile(file, row.count);
    }
}
} // namespace loadscenetest

namespace loadscenetest
{
namespace longlists
{
// Game object 0 lists every node's probe, each naming it (the others list only their
// Transforms), node 5's twice, and game object 1 lists node 0's probe too: two repairs, and a pass
// over the components.
void OneListsEveryProbe(scenetest::ChainLinks& l)
{
    GameObject::Container& first = l.gameObjects[0]->GetComponentContainerInternal();
    for (size_t i = 1; i < l.gameObjects.size(); ++i)
    {
        l.gameObjects[i]->GetComponentContainerInternal().resize_uninitialized(1);
        l.probes[i]->SetGameObjectInternal(l.gameObjects[0]);
        first.push_back(MakeComponentPair(l.probes[i]));
    }
    l.gameObjects[1]->GetComponentContainerInternal().push_back(MakeComponentPair(l.probes[0]));
    // And one of them twice, far down the list.
    first.push_back(MakeComponentPair(l.probes[5]));
}
// Game object 0 lists every other node's probe as well as its own: one bad entry a node.
void OneListsEveryOthersProbe(scenetest::ChainLinks& l)
{
    GameObject::Container& first = l.gameObjects[0]->GetComponentContainerInternal();
    for (size_t i = 1; i < l.gameObjects.size(); ++i)
        first.push_back(MakeComponentPair(l.probes[i]));
}
// Links to another file's objects, loaded before: `gOther` holds its nodes.
scenetest::ChainLinks* gOther = nullptr;
// Node 0's probe names the other file's game object 0, which does not list it.
void NamesAnotherFilesGameObject(scenetest::ChainLinks& l)
{
    l.probes[0]->SetGameObjectInternal(gOther->gameObjects[0]);
}
// Game object 1 lists the other file's node 1's probe, which names its own game object.
void ListsAnotherFilesComponent(scenetest::ChainLinks& l)
{
    l.gameObjects[1]->GetComponentContainerInternal().push_back(MakeComponentPair(gOther->probes[1]));
}
// Node 2's Transform names the other file's game object 2 (which keeps its own), and node 2
// does not list it.
void TransformNamesAnotherFilesGameObject(scenetest::ChainLinks& l)
{
    l.transforms[2]->SetGameObjectInternal(gOther->gameObjects[2]);
    l.gameObjects[2]->GetComponentContainerInternal().erase(l.gameObjects[2]->GetComponentContainerInternal().begin());
}
} // namespace longlists

// Long lists: a game object with thousands of components of its own comes through whole, and a
// hostile file's thousands of bad entries are each repaired but logged a bounded number of lines
// (the first repairs, then one line with the count).
TEST_F(LoadSceneTest, LongComponentListsAreRepairedWithABoundedLog)
{
    struct Row
    {
        const char* what;
        int count;
        void (*edit)(scenetest::ChainLinks&);
        int repairs; // repairs made, each logged while the bound allows
        int firstEntries; // game object 0's entries after the load
    };
    const Row rows[] = {
        // Real content: one game object holding many components.
        {"a game object listing 3,000 components of its own, one twice, one also listed by another", 3000,
         longlists::OneListsEveryProbe, 2, 3001},
        {"a game object listing 20,000 other game objects' probes", 20000, longlists::OneListsEveryOthersProbe,
         19999, 2},
        {"links that agree", 3000, nullptr, 0, 2},
    };
    PersistentManager& pm = GetPersistentManager();
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "long" + std::to_string(r) + ".assets";
        scenetest::WriteChainLevel(file.c_str(), row.count, scenetest::ChainLayout::kComponentsBeside, row.edit);
        scenetest::ClearLog();
        ASSERT_EQ(pm.LoadFileAndIntegrate(file.c_str()), 0);
        const int logged = wrongowners::RepairsLogged();
        EXPECT_EQ(logged, std::min(row.repairs, kLoggedComponentLinkRepairs));
        EXPECT_EQ(scenetest::CountLogged("repairs of component links not logged"),
                  row.repairs > kLoggedComponentLinkRepairs ? 1 : 0);
        if (row.repairs > kLoggedComponentLinkRepairs)
        {
            EXPECT_EQ(scenetest::CountLogged(std::to_string(row.repairs) + " in all"), 1);
        }
        EXPECT_EQ(int(scenetest::Log().size()), std::min(row.repairs, kLoggedComponentLinkRepairs + 1));
        wrongowners::ExpectListsAndLinksAgree();
        const auto* first = static_cast<GameObject*>(
            FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(file.c_str(), 1)));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetComponentCount(), row.firstEntries);
        wrongowners::DestroyChainFile(file, row.count);
    }
}
} // namespace loadscenetest

namespace loadscenetest
{
// A file whose components name the game objects of a file loaded before it, or whose game objects
// list that file's components: the earlier file's objects stay as they are, and the new file's
// links are repaired.
TEST_F(LoadSceneTest, ComponentLinksIntoAnotherLoadedFileAreRepaired)
{
    struct Row
    {
        const char* what;
        void (*edit)(scenetest::ChainLinks&);
        int repairs;
    };
    const Row rows[] = {
        // The game object lists it and it names another: the entry removed, then the probe detached.
        {"a probe naming the other file's game object", longlists::NamesAnotherFilesGameObject, 2},
        {"a game object listing the other file's component", longlists::ListsAnotherFilesComponent, 1},
        {"a Transform naming the other file's game object", longlists::TransformNamesAnotherFilesGameObject, 1},
    };
    PersistentManager& pm = GetPersistentManager();
    constexpr int kNodes = 4;
    const char* earlier = "crossfile_earlier.assets";
    scenetest::WriteChainLevel(earlier, kNodes, scenetest::ChainLayout::kComponentsBeside);
    ASSERT_EQ(pm.LoadFileAndIntegrate(earlier), 0);
    scenetest::ChainLinks other;
    for (int i = 0; i < kNodes; ++i)
    {
        auto* go = static_cast<GameObject*>(
            FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(earlier, 3 * i + 1)));
        ASSERT_NE(go, nullptr);
        ASSERT_EQ(go->GetComponentCount(), 2);
        other.gameObjects.push_back(go);
        other.transforms.push_back(go->QueryTransform());
        other.probes.push_back(go->GetComponentPtrAtIndex(1));
    }
    longlists::gOther = &other;
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "crossfile" + std::to_string(r) + ".assets";
        scenetest::WriteChainLevel(file.c_str(), kNodes, scenetest::ChainLayout::kComponentsBeside, row.edit);
        scenetest::ClearLog();
        ASSERT_EQ(pm.LoadFileAndIntegrate(file.c_str()), 0);
        EXPECT_EQ(wrongowners::RepairsLogged(), row.repairs);
        wrongowners::ExpectListsAndLinksAgree();
        for (int i = 0; i < kNodes; ++i)
        {
            EXPECT_EQ(other.gameObjects[i]->GetComponentCount(), 2);
            EXPECT_EQ(other.gameObjects[i]->GetComponentPtrAtIndex(0), other.transforms[i]);
            EXPECT_EQ(other.gameObjects[i]->GetComponentPtrAtIndex(1), other.probes[i]);
            EXPECT_EQ(other.probes[i]->GetGameObjectPtr(), other.gameObjects[i]);
            EXPECT_EQ(other.transforms[i]->GetGameObjectPtr(), other.gameObjects[i]);
        }
        wrongowners::DestroyChainFile(file, kNodes);
    }
    longlists::gOther = nullptr;
    // By id: destroying a root destroys the nodes below it, which `other` still points at.
    for (int i = 0; i < kNodes; ++i)
        if (Object* go = FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(earlier, 3 * i + 1)))
            DestroyObjectImmediate(go, true);
    pm.UnloadStream(earlier);
}
} // namespace loadscenetest

namespace loadscenetest
{
// The same links read on the loading thread and integrated one object at a time, as a load
// operation's queue integrates them (LoadObjects, then IntegrateObjectAndUnlockIntegrationMutex
// an object each, game objects first or components first): when every object is integrated
// the lists and links agree.
TEST_F(LoadSceneTest, DisagreeingComponentListsIntegratedObjectByObject)
{
    using scenetest::ChainLayout;
    struct Row
    {
        const char* what;
        ChainLayout layout;
        void (*edit)(scenetest::ChainLinks&);
        int adopted = 0; // components naming none that the game object listing them adopts
    };
    const Row rows[] = {
        // Node 0's probe and node 2's Transform: each stays its game object's.
        {"components naming no game object, game objects first", ChainLayout::kComponentsAfterAll,
         wrongowners::NamesNone, 2},
        {"components naming no game object, components first", ChainLayout::kComponentsBeforeAll,
         wrongowners::NamesNone, 2},
        {"two Transforms' bodies swapped, game objects first", ChainLayout::kComponentsAfterAll,
         wrongowners::SwappedFirstTwo},
        {"a component listed by two game objects, components first", ChainLayout::kComponentsBeforeAll,
         wrongowners::ListedByTwo},
        {"a component naming a game object not listing it, game objects first", ChainLayout::kComponentsAfterAll,
         wrongowners::NamesOneNotListingIt},
        {"a Transform of no game object in a hierarchy, game objects first", ChainLayout::kComponentsAfterAll,
         wrongowners::TransformOfNoGameObject},
        // Node 0's Transform, integrated ahead of game object 1, names it: game object 1 does
        // not list it, and drops its own (which names game object 0). Components first, game
        // object 1 then adopts its own, detached from game object 0 by then.
        {"two Transforms' bodies swapped, components beside", ChainLayout::kComponentsBeside,
         wrongowners::SwappedFirstTwo},
        {"two Transforms' bodies swapped, components first", ChainLayout::kComponentsBeforeAll,
         wrongowners::SwappedFirstTwo, 1},
        {"a child Transform naming the game object above it, components first", ChainLayout::kComponentsBeforeAll,
         wrongowners::TransformNamesTheGameObjectAbove, 1},
        {"a child Transform naming the game object above it, components beside", ChainLayout::kComponentsBeside,
         wrongowners::TransformNamesTheGameObjectAbove},
        // Game object 1's first entry, the root naming none, is not adopted beside the Transform
        // it lists after it.
        {"a Transform naming none listed ahead of one naming it", ChainLayout::kComponentsBeside,
         wrongowners::SwappedAndListedAfterOneNamingNone},
        // Detached after their trees woke: the blocks are built again around them. Components
        // first, a Transform detached from the game object it named is adopted by the one
        // listing it when that one comes.
        {"a Transform in a chain's middle its game object does not list, components first",
         ChainLayout::kComponentsBeforeAll, wrongowners::MiddleTransformNotListed},
        {"a second Transform below a game object's own, components first", ChainLayout::kComponentsBeforeAll,
         wrongowners::ASecondTransformBelowTheFirst, 1},
        // A Transform whose father's father does not list its father: the repair of its tree
        // lists each one up to the root, so the walk down meets them.
        {"bodies swapped and one named back, game objects first", ChainLayout::kComponentsAfterAll,
         wrongowners::SwappedAndNamedBack},
        {"bodies swapped and one named back, components beside", ChainLayout::kComponentsBeside,
         wrongowners::SwappedAndNamedBack},
        {"links that agree, game objects first", ChainLayout::kComponentsAfterAll, nullptr},
    };
    PersistentManager& pm = GetPersistentManager();
    constexpr int kNodes = 5;
    for (size_t r = 0; r < std::size(rows); ++r)
    {
        const Row& row = rows[r];
        SCOPED_TRACE(std::string("row ") + std::to_string(r) + ": " + row.what);
        const std::string file = "onebyone" + std::to_string(r) + ".assets";
        scenetest::WriteChainLevel(file.c_str(), kNodes, row.layout, row.edit);
        std::vector<int32_t> ids;
        for (int local = 1; local <= 3 * kNodes; ++local)
            ids.push_back(pm.GetInstanceIDFromPathAndLocalID(file.c_str(), local));
        pm.LoadObjects(ids.data(), int(ids.size()), false);
        dynamic_array<int32_t> waiting(kMemTempAlloc);
        pm.MoveLoadedObjectsToIntegrationQueue(waiting);
        EXPECT_EQ(waiting.size(), ids.size());
        scenetest::ClearLog();
        for (int32_t id : waiting)
        {
            pm.LockIntegrationMutex();
            pm.IntegrateObjectAndUnlockIntegrationMutex(id);
        }
        wrongowners::ExpectListsAndLinksAgree();
        wrongowners::ExpectBlocksMatchLinks();
        EXPECT_EQ(scenetest::CountLogged("adopts it"), row.adopted);
        for (int32_t id : ids)
            if (Object* o = FindObjectInInstanceIDMap(id); o != nullptr && o->Is<GameObject>())
                DestroyObjectImmediate(o, true);
        pm.UnloadStream(file.c_str());
    }
}
} // namespace loadscenetest

namespace loadscenetest
{
namespace deeplevel
{
// Every node's Transform under the one before it: a single chain as deep as the level is long.
void OneChain(scenetest::ChainLinks& l)
{
    for (size_t i = 7; i < l.transforms.size(); i += 7)
    {
        l.transforms[i]->m_Father = l.transforms[i - 1];
        l.transforms[i - 1]->m_Children.push_back(l.transforms[i]);
    }
}


GameObject* Node(const char* file, int i)
{
    return static_cast<GameObject*>(FindObjectInInstanceIDMap(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(file, 3 * i + 1)));
}
} // namespace deeplevel

// A level whose hierarchy is one chain far deeper than a small stack's frames: loading it (each
// Transform's block built, each game object's activity found), deactivating and activating its
// root, broadcasting a message down it, copying it and destroying it each walk the whole chain
// without a stack frame a level. Each step runs on a thread of 256 KiB of stack.
TEST_F(LoadSceneTest, AHierarchyFarDeeperThanTheStackLoadsWalksCopiesAndDies)
{
    static constexpr int kDepth = 20000;
    const char* file = "deepchain.assets";
    scenetest::WriteChainLevel(file, kDepth, scenetest::ChainLayout::kComponentsBeside, deeplevel::OneChain);
    PersistentManager& pm = GetPersistentManager();
    GameObject* root = nullptr;
    GameObject* deepest = nullptr;
    struct Step
    {
        const char* what;
        void (*run)(GameObject*& root, GameObject*& deepest, const char* file);
        // Then: game objects alive, whether the deepest is active, its depth (-1: none).
        int gameObjects;
        bool deepestActive;
        int deepestDepth;
    };
    const Step steps[] = {
        {"load",
         [](GameObject*& r, GameObject*& d, const char* f) {
             PersistentManager& pm = GetPersistentManager();
             EXPECT_EQ(pm.LoadFileAndIntegrate(f), 0);
             r = deeplevel::Node(f, 0);
             d = deeplevel::Node(f, kDepth - 1);
             ASSERT_NE(r, nullptr);
             ASSERT_NE(d, nullptr);
             // Scene objects, not assets (never active): each game object's activity then found
             // again, the deepest's first, up the whole chain.
             std::vector<GameObject*> nodes;
             for (int i = 0; i < kDepth; ++i)
                 nodes.push_back(deeplevel::Node(f, i));
             for (int i = 0; i < kDepth; ++i)
                 for (int k = 1; k <= 3; ++k)
                     pm.MakeObjectUnpersistent(pm.GetInstanceIDFromPathAndLocalID(f, 3 * i + k), 0);
             for (GameObject* go : nodes)
                 go->InvalidateActiveCache();
             EXPECT_TRUE(d->IsActive());
         },
         kDepth, true, kDepth - 1},
        {"deactivate the root", [](GameObject*& r, GameObject*&, const char*) { r->Deactivate(kNormalDeactivate); },
         kDepth, false, kDepth - 1},
        {"activate the root", [](GameObject*& r, GameObject*&, const char*) { r->Activate(); }, kDepth, true,
         kDepth - 1},
        {"broadcast a message down the chain",
         [](GameObject*& r, GameObject*&, const char*) {
             scenetest::LevelMessages().clear();
             MessageData data;
             data.type = Messages::kOnLevelWasLoaded.parameterType;
             data.intValue = 7;
             r->QueryTransform()->BroadcastMessage(Messages::kOnLevelWasLoaded, data);
             EXPECT_EQ(int(scenetest::LevelMessages().size()), kDepth);
             if (!scenetest::LevelMessages().empty())
             {
                 EXPECT_EQ(scenetest::LevelMessages().back().second, "node " + std::to_string(kDepth - 1));
             }
         },
         kDepth, true, kDepth - 1},
        {"copy the chain and destroy the copy",
         [](GameObject*& r, GameObject*&, const char*) {
             Object* copy = CloneObject(*r);
             ASSERT_NE(copy, nullptr);
             ASSERT_TRUE(copy->Is<GameObject>());
             EXPECT_EQ(scenetest::CountObjectsOf<GameObject>(), 2 * kDepth);
             Transform* t = static_cast<GameObject*>(copy)->QueryTransform();
             int depth = 0;
             while (t->GetChildren().size() == 1)
             {
                 t = t->GetChildren()[0];
                 ++depth;
             }
             EXPECT_EQ(depth, kDepth - 1);
             EXPECT_TRUE(t->GetGameObjectPtr()->IsActive());
             DestroyObjectImmediate(copy, true);
         },
         kDepth, true, kDepth - 1},
        {"destroy the root",
         [](GameObject*& r, GameObject*& d, const char*) {
             DestroyObjectImmediate(r, true);
             r = d = nullptr;
         },
         0, false, -1},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        auto body = [&] { step.run(root, deepest, file); };
        testsupport::RunOnASmallStack(body);
        EXPECT_EQ(scenetest::CountObjectsOf<GameObject>(), step.gameObjects);
        if (step.deepestDepth < 0)
            continue;
        ASSERT_NE(deepest, nullptr);
        EXPECT_EQ(deepest->IsActive(), step.deepestActive);
        EXPECT_EQ(deepest->QueryTransform()->GetDepth(), step.deepestDepth);
        EXPECT_EQ(deepest->QueryTransform()->GetRoot(), root->QueryTransform());
    }
    pm.UnloadStream(file);
}
} // namespace loadscenetest
